#include "data/datasources/local/product_local_data_source.h"

#include "core/errors/exceptions.h"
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

// The box's values in key order, read by `parseList`.
template <class T>
QList<T> readBox(BoxStoreService& boxes, const Logger& log, const QString& box, const QString& what) {
    try {
        QJsonArray rows;
        for (const QJsonObject& value : boxes.getBox(box)->values()) rows.append(value);
        auto [skipped, records] = T::parseList(rows);
        if (skipped > 0) log.warning(QStringLiteral("skipped %1 unparsable cached %2").arg(skipped).arg(what));
        log.info(QStringLiteral("Fetched %1 %2 from local").arg(records.size()).arg(what));
        return records;
    } catch (const std::exception& error) {
        log.error(QStringLiteral("Error fetching %1 - %2").arg(what, errorText(error)));
        throw CacheException(QStringLiteral("Failed to fetch %1 from local storage").arg(what));
    }
}

// Replaces the box's content in one batch; a later record with the same id wins.
template <class T>
void replaceBox(BoxStoreService& boxes, const Logger& log, const QString& box, const QString& what,
                const QList<T>& records) {
    log.info(QStringLiteral("Saving %1 %2 to local").arg(records.size()).arg(what));
    try {
        const auto target = boxes.getBox(box);
        boxstore::BoxBatch batch;
        for (const T& record : records) batch.puts.insert(record.id, record.toJson());
        for (const QString& key : target->keys())
            if (!batch.puts.contains(key)) batch.removes << key;
        target->apply(batch);
    } catch (const std::exception& error) {
        log.error(QStringLiteral("Error saving %1 - %2").arg(what, errorText(error)));
        throw CacheException(QStringLiteral("Failed to save %1 to local storage").arg(what));
    }
    log.info(QStringLiteral("Saved %1 %2 to local").arg(records.size()).arg(what));
}

const QString kProducts = QStringLiteral("products");
const QString kCategories = QStringLiteral("categories");

}  // namespace

QList<ProductModel> ProductLocalDataSourceImpl::getProducts() {
    return readBox<ProductModel>(_boxes, _log, kProducts, kProducts);
}

QCoro::Task<QList<ProductModel>> ProductLocalDataSource::readProducts() { co_return getProducts(); }

QCoro::Task<QList<ProductModel>> ProductLocalDataSourceImpl::readProducts() {
    QList<QByteArray> rows;
    try {
        rows = _boxes.getBox(kProducts)->encodedValues();
    } catch (const std::exception& error) {
        _log.error(QStringLiteral("Error fetching products - %1").arg(errorText(error)));
        throw CacheException(QStringLiteral("Failed to fetch products from local storage"));
    }
    // The texts are read into products on workers, a part each, and joined in key order.
    using Decoded = std::pair<int, QList<ProductModel>>;
    const auto shared = std::make_shared<const QList<QByteArray>>(std::move(rows));
    constexpr qsizetype kRowsPerPart = 2500;
    const qsizetype parts =
        std::clamp<qsizetype>(shared->size() / kRowsPerPart, 1, std::max(1, QThread::idealThreadCount()));
    QList<QFuture<std::optional<Decoded>>> decoding;
    for (qsizetype part = 0; part < parts; ++part) {
        const qsizetype from = shared->size() * part / parts;
        const qsizetype to = shared->size() * (part + 1) / parts;
        decoding.append(QtConcurrent::run([shared, from, to]() -> std::optional<Decoded> {
            try {
                return ProductModel::parseList(std::span<const QByteArray>(shared->data() + from, size_t(to - from)));
            } catch (...) {
                return std::nullopt;
            }
        }));
    }
    Decoded decoded;
    bool failed = false;
    for (QFuture<std::optional<Decoded>>& future : decoding) {
        std::optional<Decoded> part = co_await std::move(future);
        if (!part) {
            failed = true;
            continue;
        }
        decoded.first += part->first;
        if (decoded.second.isEmpty()) decoded.second = std::move(part->second);
        else decoded.second.append(std::move(part->second));
    }
    if (failed) {
        _log.error(QStringLiteral("Error decoding the cached products"));
        throw CacheException(QStringLiteral("Failed to fetch products from local storage"));
    }
    if (decoded.first > 0) _log.warning(QStringLiteral("skipped %1 unparsable cached products").arg(decoded.first));
    _log.info(QStringLiteral("Fetched %1 products from local").arg(decoded.second.size()));
    co_return std::move(decoded.second);
}

QList<CategoryModel> ProductLocalDataSourceImpl::getCategories() {
    return readBox<CategoryModel>(_boxes, _log, kCategories, kCategories);
}

void ProductLocalDataSourceImpl::saveProducts(const QList<ProductModel>& products) {
    replaceBox(_boxes, _log, kProducts, kProducts, products);
}

void ProductLocalDataSourceImpl::saveCategories(const QList<CategoryModel>& categories) {
    replaceBox(_boxes, _log, kCategories, kCategories, categories);
}

}  // namespace quenla
