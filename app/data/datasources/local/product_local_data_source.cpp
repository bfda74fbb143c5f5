#include "data/datasources/local/product_local_data_source.h"

#include "boxstore/box.h"
#include "core/errors/exceptions.h"
#include "data/datasources/local/box_rows.h"
#include "data/datasources/local/box_store_service.h"

#include <QCoroFuture>
#include <QFuture>
#include <QJsonArray>
#include <QSet>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <utility>

namespace quenla {

namespace {

const QString kProducts = QStringLiteral("products");
const QString kCategories = QStringLiteral("categories");

}  // namespace

QList<ProductModel> ProductLocalDataSourceImpl::getProducts() {
    return box_rows::readBox<ProductModel>(_boxes, _log, kProducts, kProducts,
                                           [](const QJsonArray& rows) { return ProductModel::parseList(rows); });
}

QCoro::Task<QList<ProductModel>> ProductLocalDataSource::readProducts() { co_return getProducts(); }

QCoro::Task<void> ProductLocalDataSource::storeProducts(QList<ProductModel> products) {
    saveProducts(products);
    co_return;
}

std::function<bool()> ProductLocalDataSource::watchProducts() {
    return [] { return true; };
}

std::function<bool()> ProductLocalDataSource::watchCategories() {
    return [] { return true; };
}

namespace {

// What a worker made of its part: the rows skipped, and the products written at the start of
// its room.
struct Decoded {
    int skipped = 0;
    qsizetype written = 0;
};

// The products of one part of the box, parsed a few rows at a time as they are read and moved
// into `room` (room for `count`): no more than a few texts of it are alive at once. The
// category texts many products repeat are held once per part.
Decoded decodePart(const boxstore::Box::EncodedReader& reader, qsizetype from, qsizetype count, ProductModel* room) {
    constexpr qsizetype kRowsPerParse = 256;
    Decoded decoded;
    QList<QByteArray> rows;
    rows.reserve(kRowsPerParse);
    QSet<QString> categoryTexts;
    const auto shared = [&](QString& text) { text = *categoryTexts.insert(text); };
    const auto parse = [&] {
        auto [skipped, products] = ProductModel::parseList(std::span<const QByteArray>(rows.constData(), size_t(rows.size())));
        decoded.skipped += skipped;
        for (ProductModel& product : products) {
            if (decoded.written == count) break;
            shared(product.categoryId);
            if (product.categoryName) shared(*product.categoryName);
            room[decoded.written++] = std::move(product);
        }
        rows.clear();
    };
    reader.read(from, count, [&](const QByteArray& text) {
        rows.append(text);
        if (rows.size() == kRowsPerParse) parse();
    });
    parse();
    return decoded;
}

}  // namespace

QCoro::Task<QList<ProductModel>> ProductLocalDataSourceImpl::readProducts() {
    // The rows are read and parsed on workers, a part each, straight into their places in one
    // list, so the catalogue is never held twice. A write to the box meanwhile starts the read
    // again: the parts must be of one state.
    for (;;) {
        std::shared_ptr<const boxstore::Box::EncodedReader> reader;
        std::shared_ptr<const boxstore::Box> box;
        try {
            box = _boxes.getBox(kProducts);
            if (_kept && _kept->box.lock() == box && !_kept->changed()) {
                _log.info(QStringLiteral("Fetched %1 products from local, as last read").arg(_kept->products.size()));
                // A copy sharing the list: QCoro's promise moves from a named value it is given.
                co_return QList<ProductModel>(_kept->products);
            }
            _kept.reset();
            reader = std::make_shared<const boxstore::Box::EncodedReader>(box->encodedReader());
        } catch (const std::exception& error) {
            _log.error(QStringLiteral("Error fetching products - %1").arg(errorText(error)));
            throw CacheException(QStringLiteral("Failed to fetch products from local storage"));
        }
        constexpr qsizetype kRowsPerPart = 2500;
        const qsizetype parts =
            std::clamp<qsizetype>(reader->size / kRowsPerPart, 1, std::max(1, QThread::idealThreadCount()));
        // The workers share the list with this frame: it outlives them even if the frame goes.
        // Nothing here touches it until every worker is done.
        const auto target = std::make_shared<QList<ProductModel>>(reader->size);
        ProductModel* const room = target->data();
        QList<QFuture<std::optional<Decoded>>> decoding;
        QList<qsizetype> starts;
        for (qsizetype part = 0; part < parts; ++part) {
            const qsizetype from = reader->size * part / parts;
            const qsizetype to = reader->size * (part + 1) / parts;
            starts << from;
            decoding.append(QtConcurrent::run([reader, target, from, to, room]() -> std::optional<Decoded> {
                try {
                    return decodePart(*reader, from, to - from, room + from);
                } catch (...) {
                    return std::nullopt;
                }
            }));
        }
        QList<Decoded> decoded;
        bool failed = false;
        for (QFuture<std::optional<Decoded>>& future : decoding) {
            std::optional<Decoded> part = co_await std::move(future);
            decoded.append(part.value_or(Decoded{}));
            if (!part) failed = true;
        }
        if (reader->changed()) {
            _log.info(QStringLiteral("The cached products changed while read; reading them again"));
            continue;
        }
        if (failed) {
            _log.error(QStringLiteral("Error decoding the cached products"));
            throw CacheException(QStringLiteral("Failed to fetch products from local storage"));
        }
        // Rows skipped leave room at the end of their part: the later parts move up over it.
        QList<ProductModel> products = std::move(*target);
        int skipped = 0;
        qsizetype end = 0;
        for (qsizetype part = 0; part < decoded.size(); ++part) {
            skipped += decoded[part].skipped;
            const qsizetype from = starts[part];
            if (end != from) std::move(products.begin() + from, products.begin() + from + decoded[part].written, products.begin() + end);
            end += decoded[part].written;
        }
        if (end != products.size()) products.resize(end);
        if (skipped > 0) _log.warning(QStringLiteral("skipped %1 unparsable cached products").arg(skipped));
        _log.info(QStringLiteral("Fetched %1 products from local").arg(products.size()));
        _kept = Kept{box, reader->changed, products};
        co_return products;
    }
}

QList<CategoryModel> ProductLocalDataSourceImpl::getCategories() {
    return box_rows::readBox<CategoryModel>(_boxes, _log, kCategories, kCategories,
                                            [](const QJsonArray& rows) { return CategoryModel::parseList(rows); });
}

void ProductLocalDataSourceImpl::saveProducts(const QList<ProductModel>& products) {
    _kept.reset();
    box_rows::replaceBox(_boxes, _log, kProducts, kProducts, products,
                         [](const ProductModel& product) { return product.toStoredJson(); });
}

QCoro::Task<void> ProductLocalDataSourceImpl::storeProducts(QList<ProductModel> products) {
    _kept.reset();
    const qsizetype count = products.size();
    _log.info(QStringLiteral("Saving %1 products to local").arg(count));
    std::shared_ptr<boxstore::Box::Rewrite> rewrite;
    try {
        rewrite = _boxes.getBox(kProducts)->rewrite();
    } catch (const std::exception& error) {
        _log.error(QStringLiteral("Error saving products - %1").arg(errorText(error)));
        throw CacheException(QStringLiteral("Failed to save products to local storage"));
    }
    // The worker takes the list: it is let go there once its stored forms are made. A later
    // product of an id takes the place of an earlier one, as in a save.
    QFuture<QString> writing = QtConcurrent::run([rewrite, products = std::move(products)]() mutable -> QString {
        try {
            QMap<QString, QByteArray> entries;
            for (const ProductModel& product : std::as_const(products))
                entries.insert(product.id, boxstore::Box::encode(product.toStoredJson()));
            products = {};
            rewrite->write(std::move(entries));
            return {};
        } catch (const std::exception& error) {
            return errorText(error);
        } catch (...) {
            return QStringLiteral("unknown error");
        }
    });
    const QString failed = co_await std::move(writing);
    if (!failed.isEmpty()) {
        _log.error(QStringLiteral("Error saving products - %1").arg(failed));
        throw CacheException(QStringLiteral("Failed to save products to local storage"));
    }
    rewrite->land();
    _log.info(QStringLiteral("Saved %1 products to local").arg(count));
}

void ProductLocalDataSourceImpl::saveCategories(const QList<CategoryModel>& categories) {
    box_rows::replaceBox(_boxes, _log, kCategories, kCategories, categories);
}

namespace {

std::function<bool()> watchBox(BoxStoreService& boxes, const QString& name) {
    try {
        return boxes.getBox(name)->encodedReader().changed;
    } catch (const std::exception&) {
        return [] { return true; };
    }
}

}  // namespace

std::function<bool()> ProductLocalDataSourceImpl::watchProducts() { return watchBox(_boxes, kProducts); }
std::function<bool()> ProductLocalDataSourceImpl::watchCategories() { return watchBox(_boxes, kCategories); }

}  // namespace quenla
