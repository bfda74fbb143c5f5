#include "data/repositories/product_repository.h"

#include "core/errors/exceptions.h"
#include "core/errors/failed_request.h"
#include "core/network/network_info_service.h"
#include "data/datasources/local/product_local_data_source.h"
#include "data/datasources/remote/product_remote_data_source.h"

#include <functional>
#include <optional>

namespace quenla {

namespace {

// What differs between the products and the categories.
struct Words {
    QString what;                // "products" or "categories"
    bool timeoutFallsBack;       // a time-out of this request is answered from the boxes
};

// A fetched list is kept; a failed save is only warned about, the list is shown anyway.
template <class T>
void remember(const Logger& log, const std::function<void(const QList<T>&)>& save, const QList<T>& list,
              const QString& what) {
    try {
        save(list);
    } catch (const CacheException& e) {
        log.warning(what + QStringLiteral(" not cached, shown anyway - ") + e.message());
    }
}

template <class T>
QCoro::Task<Result<QList<T>>> load(const Logger& log, NetworkInfoService& network,
                                   std::function<QCoro::Task<QList<T>>()> fetch,
                                   std::function<QCoro::Task<QList<T>>()> readCache,
                                   std::function<void(const QList<T>&)> save, Words words) {
    log.info(QStringLiteral("Loading ") + words.what);
    try {
        if (network.isOnline()) {
            std::optional<QList<T>> fetched;
            bool fromCache = false;
            try {
                QCoro::Task<QList<T>> request = fetch();
                fetched = co_await std::move(request);
            } catch (const ServerException& e) {
                log.warning(QStringLiteral("Remote fetch failed, falling back to cache - ") + e.message());
                fromCache = true;
            } catch (const NetworkException& e) {
                log.warning(QStringLiteral("Network error, falling back to cache - ") + e.message());
                fromCache = true;
            } catch (const TimeoutException& e) {
                // A link that broke under the read is a network error; a read that timed out is not.
                if (!words.timeoutFallsBack && !linkBroke(e)) throw;
                log.warning(QStringLiteral("No answer, falling back to cache - ") + e.message());
                fromCache = true;
            }
            if (!fromCache) {
                remember(log, save, *fetched, words.what);
                log.info(QStringLiteral("Fetched %1 %2 from remote").arg(fetched->size()).arg(words.what));
                Result<QList<T>> result(std::move(*fetched));
                co_return result;
            }
        }
        QCoro::Task<QList<T>> reading = readCache();
        QList<T> cached = co_await std::move(reading);
        if (cached.isEmpty() && !network.isOnline()) {
            log.warning(QStringLiteral("Offline with no cached ") + words.what);
            Result<QList<T>> failure = std::unexpected(NetworkFailure(QStringLiteral("No internet connection and no cached ") + words.what));
            co_return failure;
        }
        log.info(QStringLiteral("Fetched %1 %2 from cache").arg(cached.size()).arg(words.what));
        Result<QList<T>> result(std::move(cached));
        co_return result;
    } catch (const CacheException& e) {
        log.error(QStringLiteral("Cache error - ") + e.message());
        Result<QList<T>> failure = std::unexpected(CacheFailure(e.message()));
        co_return failure;
    } catch (...) {
        log.error(QStringLiteral("Unexpected error - ") + describeError(std::current_exception()));
        Result<QList<T>> failure = std::unexpected(ServerFailure(QStringLiteral("Failed to fetch ") + words.what));
        co_return failure;
    }
}

QCoro::Task<QList<CategoryModel>> readCategories(ProductLocalDataSource& local) { co_return local.getCategories(); }

}  // namespace

QCoro::Task<Result<QList<ProductModel>>> ProductRepositoryImpl::getProducts() {
    std::function<QCoro::Task<QList<ProductModel>>()> fetch = [this] { return _remote.getProducts(); };
    std::function<QCoro::Task<QList<ProductModel>>()> readCache = [this] { return _local.readProducts(); };
    std::function<void(const QList<ProductModel>&)> save = [this](const QList<ProductModel>& list) { _local.saveProducts(list); };
    Words words{QStringLiteral("products"), true};
    auto result = co_await load<ProductModel>(_log, _network, fetch, readCache, save, words);
    co_return result;
}

QCoro::Task<Result<QList<CategoryModel>>> ProductRepositoryImpl::getCategories() {
    std::function<QCoro::Task<QList<CategoryModel>>()> fetch = [this] { return _remote.getCategories(); };
    std::function<QCoro::Task<QList<CategoryModel>>()> readCache = [this] { return readCategories(_local); };
    std::function<void(const QList<CategoryModel>&)> save = [this](const QList<CategoryModel>& list) {
        _local.saveCategories(list);
    };
    // A time-out of the categories request is a failure, not a cache read.
    Words words{QStringLiteral("categories"), false};
    auto result = co_await load<CategoryModel>(_log, _network, fetch, readCache, save, words);
    co_return result;
}

QCoro::Task<Result<void>> ProductRepositoryImpl::syncProducts() {
    if (!_network.isOnline()) {
        _log.warning(QStringLiteral("Sync skipped: offline"));
        Result<void> failure = std::unexpected(NetworkFailure(QStringLiteral("No internet connection")));
        co_return failure;
    }
    _log.info(QStringLiteral("Syncing the catalogue"));
    try {
        const QList<ProductModel> products = co_await _remote.getProducts();
        _local.saveProducts(products);
        const QList<CategoryModel> categories = co_await _remote.getCategories();
        _local.saveCategories(categories);
        _log.info(QStringLiteral("Sync completed - %1 products, %2 categories").arg(products.size()).arg(categories.size()));
        co_return Result<void>();
    } catch (const ServerException& e) {
        _log.error(QStringLiteral("Sync failed - ") + e.message());
        Result<void> failure = std::unexpected(ServerFailure(e.message()));
        co_return failure;
    } catch (const NetworkException& e) {
        _log.error(QStringLiteral("Network error during sync - ") + e.message());
        Result<void> failure = std::unexpected(NetworkFailure(e.message()));
        co_return failure;
    } catch (const TimeoutException& e) {
        // A link broken under the read is a network error; a time-out is not.
        _log.error(QStringLiteral("No answer during sync - ") + e.message());
        Result<void> failure = std::unexpected(linkBroke(e) ? Failure(NetworkFailure(e.message()))
                                                            : Failure(ServerFailure(QStringLiteral("Failed to sync products"))));
        co_return failure;
    } catch (const CacheException& e) {
        _log.error(QStringLiteral("Cache error during sync - ") + e.message());
        Result<void> failure = std::unexpected(CacheFailure(e.message()));
        co_return failure;
    } catch (...) {
        _log.error(QStringLiteral("Unexpected error during sync - ") + describeError(std::current_exception()));
        Result<void> failure = std::unexpected(ServerFailure(QStringLiteral("Failed to sync products")));
        co_return failure;
    }
}

}  // namespace quenla
