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

namespace {

using Decoded = std::pair<int, QList<ProductModel>>;

// The products of one part of the box, parsed a few rows at a time as they are read: no more
// than a few texts of it are alive at once.
Decoded decodePart(const boxstore::Box::EncodedReader& reader, qsizetype from, qsizetype count) {
    constexpr qsizetype kRowsPerParse = 256;
    Decoded decoded;
    decoded.second.reserve(count);
    QList<QByteArray> rows;
    rows.reserve(kRowsPerParse);
    const auto parse = [&] {
        auto [skipped, products] = ProductModel::parseList(std::span<const QByteArray>(rows.constData(), size_t(rows.size())));
        decoded.first += skipped;
        decoded.second.append(std::move(products));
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
    // The rows are read and parsed on workers, a part each, and joined in key order. A write to
    // the box meanwhile starts the read again: the parts must be of one state.
    for (;;) {
        std::shared_ptr<const boxstore::Box::EncodedReader> reader;
        try {
            reader = std::make_shared<const boxstore::Box::EncodedReader>(_boxes.getBox(kProducts)->encodedReader());
        } catch (const std::exception& error) {
            _log.error(QStringLiteral("Error fetching products - %1").arg(errorText(error)));
            throw CacheException(QStringLiteral("Failed to fetch products from local storage"));
        }
        constexpr qsizetype kRowsPerPart = 2500;
        const qsizetype parts =
            std::clamp<qsizetype>(reader->size / kRowsPerPart, 1, std::max(1, QThread::idealThreadCount()));
        QList<QFuture<std::optional<Decoded>>> decoding;
        for (qsizetype part = 0; part < parts; ++part) {
            const qsizetype from = reader->size * part / parts;
            const qsizetype to = reader->size * (part + 1) / parts;
            decoding.append(QtConcurrent::run([reader, from, to]() -> std::optional<Decoded> {
                try {
                    return decodePart(*reader, from, to - from);
                } catch (...) {
                    return std::nullopt;
                }
            }));
        }
        QList<Decoded> decoded;
        bool failed = false;
        for (QFuture<std::optional<Decoded>>& future : decoding) {
            std::optional<Decoded> part = co_await std::move(future);
            if (part) decoded.append(std::move(*part));
            else failed = true;
        }
        if (reader->changed()) {
            _log.info(QStringLiteral("The cached products changed while read; reading them again"));
            continue;
        }
        if (failed) {
            _log.error(QStringLiteral("Error decoding the cached products"));
            throw CacheException(QStringLiteral("Failed to fetch products from local storage"));
        }
        int skipped = 0;
        qsizetype total = 0;
        for (const Decoded& part : decoded) {
            skipped += part.first;
            total += part.second.size();
        }
        // One list of the exact size: the catalogue keeps it for as long as it is shown.
        QList<ProductModel> products;
        products.reserve(total);
        for (Decoded& part : decoded) {
            for (ProductModel& product : part.second) products.append(std::move(product));
            part.second = {};
        }
        if (skipped > 0) _log.warning(QStringLiteral("skipped %1 unparsable cached products").arg(skipped));
        _log.info(QStringLiteral("Fetched %1 products from local").arg(products.size()));
        co_return products;
    }
}

QList<CategoryModel> ProductLocalDataSourceImpl::getCategories() {
    return box_rows::readBox<CategoryModel>(_boxes, _log, kCategories, kCategories,
                                            [](const QJsonArray& rows) { return CategoryModel::parseList(rows); });
}

void ProductLocalDataSourceImpl::saveProducts(const QList<ProductModel>& products) {
    box_rows::replaceBox(_boxes, _log, kProducts, kProducts, products);
}

void ProductLocalDataSourceImpl::saveCategories(const QList<CategoryModel>& categories) {
    box_rows::replaceBox(_boxes, _log, kCategories, kCategories, categories);
}

}  // namespace quenla
