#include "data/datasources/local/product_local_data_source.h"

#include "core/errors/exceptions.h"
#include "data/datasources/local/box_store_service.h"

#include <QCoroFuture>
#include <QFuture>
#include <QJsonArray>
#include <QtConcurrent/QtConcurrentRun>

#include <optional>
#include <utility>
#include <QSet>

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
    QList<QJsonObject> rows;
    try {
        rows = _boxes.getBox(kProducts)->values();
    } catch (const std::exception& error) {
        _log.error(QStringLiteral("Error fetching products - %1").arg(errorText(error)));
        throw CacheException(QStringLiteral("Failed to fetch products from local storage"));
    }
    // The rows are the box's own values, only read on the worker.
    using Decoded = std::pair<int, QList<ProductModel>>;
    QFuture<std::optional<Decoded>> decoding = QtConcurrent::run([rows = std::move(rows)]() -> std::optional<Decoded> {
        try {
            return ProductModel::parseList(rows);
        } catch (...) {
            return std::nullopt;
        }
    });
    std::optional<Decoded> decoded = co_await std::move(decoding);
    if (!decoded) {
        _log.error(QStringLiteral("Error decoding the cached products"));
        throw CacheException(QStringLiteral("Failed to fetch products from local storage"));
    }
    if (decoded->first > 0) _log.warning(QStringLiteral("skipped %1 unparsable cached products").arg(decoded->first));
    _log.info(QStringLiteral("Fetched %1 products from local").arg(decoded->second.size()));
    co_return std::move(decoded->second);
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
