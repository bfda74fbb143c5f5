/*
 * Serves the catalogue's products and categories from the back office or from the local store, and
 * keeps what was fetched. Every request goes through fetchShared, which lets callers that overlap
 * join one run, saves the list and records both outcomes without throwing. load, behind the two
 * getters, then falls back to the store where it may and shows a list that could not be saved; the
 * sync and keep methods treat that same case as a failure. A list that was saved also waits as
 * untaken, so that a following keep step can take it without a second request. Each of the two
 * lists has its own shared state.
 */
#include "data/repositories/product_repository.h"

#include "core/errors/exceptions.h"
#include "core/errors/failed_request.h"
#include "core/network/network_info_service.h"
#include "data/datasources/local/product_local_data_source.h"
#include "data/datasources/remote/product_remote_data_source.h"

#include <QCoroFuture>

#include <functional>
#include <optional>
#include <utility>

namespace quenla {

namespace {

// What differs between the products and the categories.
struct Words {
    QString what;                // "products" or "categories"
    bool timeoutFallsBack;       // a time-out of this request is answered from the boxes
};

template <class T>
using Fetched = ProductRepositoryImpl::Fetched<T>;

// Puts the plain save into a coroutine, the form fetchShared expects; an exception from the save
// then surfaces where the task is awaited.
QCoro::Task<void> keepCategoriesIn(ProductLocalDataSource& local, QList<CategoryModel> categories) {
    local.saveCategories(categories);
    co_return;
}

template <class T>
QCoro::Task<Result<QList<T>>> load(const Logger& log, NetworkInfoService& network,
                                   std::function<QCoro::Task<Fetched<T>>()> fetch,
                                   std::function<QCoro::Task<QList<T>>()> readCache, Words words) {
    // The logger and the network service are held by reference across the awaits, so both must
    // outlive this coroutine.
    log.info(QStringLiteral("Loading ") + words.what);
    try {
        if (network.isOnline()) {
            QCoro::Task<Fetched<T>> request = fetch();
            Fetched<T> fetched = co_await std::move(request);
            bool fromCache = false;
            try {
                // The stored exception is thrown again only to sort it by type. A type not caught
                // here goes on to the outer handlers and ends as a CacheFailure or as "Failed to
                // fetch ...".
                if (fetched.failed) std::rethrow_exception(fetched.failed);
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
                // A fetched list that could not be kept is shown anyway.
                if (fetched.notKept)
                    log.warning(words.what + QStringLiteral(" not cached, shown anyway - ") + *fetched.notKept);
                // With no failure recorded the list is set, because fetchShared stores either a
                // list or an exception.
                log.info(QStringLiteral("Fetched %1 %2 from remote").arg(fetched.list->size()).arg(words.what));
                Result<QList<T>> result(std::move(*fetched.list));
                co_return result;
            }
        }
        // Reached when offline, or online after a failure that allows the fallback.
        QCoro::Task<QList<T>> reading = readCache();
        QList<T> cached = co_await std::move(reading);
        // The network is asked again, as it may have changed during the awaits. Online with an
        // empty store, after a refused request, the answer is a successful empty list; offline it
        // is a failure.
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

// The failure of a sync whose fetch or save failed, logged.
Failure syncFailure(const Logger& log, const std::exception_ptr& error) {
    // Throwing the stored exception again is how its type is found; it does not leave this
    // function, as the last handler takes whatever the others do not.
    try {
        std::rethrow_exception(error);
    } catch (const ServerException& e) {
        log.error(QStringLiteral("Sync failed - ") + e.message());
        return ServerFailure(e.message());
    } catch (const NetworkException& e) {
        log.error(QStringLiteral("Network error during sync - ") + e.message());
        return NetworkFailure(e.message());
    } catch (const TimeoutException& e) {
        // A link broken under the read is a network error; a time-out is not.
        log.error(QStringLiteral("No answer during sync - ") + e.message());
        return linkBroke(e) ? Failure(NetworkFailure(e.message())) : Failure(ServerFailure(QStringLiteral("Failed to sync products")));
    } catch (const CacheException& e) {
        log.error(QStringLiteral("Cache error during sync - ") + e.message());
        return CacheFailure(e.message());
    } catch (...) {
        log.error(QStringLiteral("Unexpected error during sync - ") + describeError(std::current_exception()));
        return ServerFailure(QStringLiteral("Failed to sync products"));
    }
}

// The failure of a fetch or of its save; none when the list was fetched and kept.
template <class T>
std::optional<Failure> failureOf(const Logger& log, const Fetched<T>& fetched) {
    if (fetched.failed) return syncFailure(log, fetched.failed);
    // The save error was kept as text only, so it is wrapped as a CacheException and comes out as
    // a CacheFailure, whatever type the save threw.
    if (fetched.notKept) return syncFailure(log, std::make_exception_ptr(CacheException(*fetched.notKept)));
    return std::nullopt;
}

}  // namespace

ProductRepositoryImpl::~ProductRepositoryImpl() { *_alive = false; }

template <class T>
QCoro::Task<ProductRepositoryImpl::Fetched<T>> ProductRepositoryImpl::fetchShared(
    Fetches<T>& fetches, std::function<QCoro::Task<QList<T>>()> fetch, std::function<QCoro::Task<void>(QList<T>)> keep,
    std::function<std::function<bool()>()> watch) {
    // The local shared pointer keeps the run alive for this caller even after the run has been
    // taken out of fetches.
    if (const std::shared_ptr<Run<T>> running = fetches.running) {
        QFuture<void> ended = running->ended.future();
        co_await ended;
        // A run that ended without an outcome is read as a ServerException, which load answers
        // from the store.
        Fetched<T> joined = running->outcome.value_or(
            Fetched<T>{std::nullopt, std::make_exception_ptr(ServerException(QStringLiteral("The fetch ended unanswered"))), std::nullopt});
        co_return joined;
    }
    // Taken before the first wait. Once the repository is gone this no longer locks, and then
    // neither fetches nor the callbacks that use the repository may be touched.
    const std::weak_ptr<bool> alive = _alive;
    const auto run = std::make_shared<Run<T>>();
    run->ended.start();
    // Set before the request is started, so a caller that comes while it is waiting joins this run
    // instead of sending a second request.
    fetches.running = run;
    Fetched<T> got;
    try {
        QCoro::Task<QList<T>> fetching = fetch();
        got.list = co_await std::move(fetching);
    } catch (...) {
        // Kept instead of thrown, so that the steps below still run: the run is cleared, and those
        // who joined get the same failure.
        got.failed = std::current_exception();
    }
    if (got.list && alive.lock()) {
        try {
            // The save gets a copy, since the list itself is still to be returned. A failed save
            // is noted beside the list and does not replace it.
            QCoro::Task<void> keeping = keep(*got.list);
            co_await std::move(keeping);
        } catch (const CacheException& e) {
            got.notKept = e.message();
        } catch (...) {
            got.notKept = describeError(std::current_exception());
        }
    }
    // Checked again because the repository may have gone while the save was awaited.
    if (alive.lock()) {
        // Cleared before the run is finished, so a caller that comes afterwards starts a new
        // request rather than joining an ended run.
        fetches.running.reset();
        if (got.list && !got.notKept) {
            // Only a list that was saved may wait to be taken. The watch is set up after the save,
            // so this run's own write comes before it and does not count as a later one.
            fetches.untaken = *got.list;
            fetches.writtenSince = watch();
        }
    }
    // The outcome must be in place before finish, because those who joined read it as soon as the
    // future ends. Both steps use only the run, so they work without the repository too.
    run->outcome = got;
    run->ended.finish();
    co_return got;
}

QCoro::Task<ProductRepositoryImpl::Fetched<ProductModel>> ProductRepositoryImpl::fetchProducts() {
    // The callbacks are passed by value and live in the coroutine's frame, so they last as long as
    // the fetch does.
    return fetchShared<ProductModel>(
        _products, [this] { return _remote.getProducts(); },
        [this](QList<ProductModel> products) { return _local.storeProducts(std::move(products)); },
        [this] { return _local.watchProducts(); });
}

QCoro::Task<ProductRepositoryImpl::Fetched<CategoryModel>> ProductRepositoryImpl::fetchCategories() {
    return fetchShared<CategoryModel>(
        _categories, [this] { return _remote.getCategories(); },
        [this](QList<CategoryModel> categories) { return keepCategoriesIn(_local, std::move(categories)); },
        [this] { return _local.watchCategories(); });
}

QCoro::Task<Result<QList<ProductModel>>> ProductRepositoryImpl::getProducts() {
    std::function<QCoro::Task<Fetched<ProductModel>>()> fetch = [this] { return fetchProducts(); };
    std::function<QCoro::Task<QList<ProductModel>>()> readCache = [this] { return _local.readProducts(); };
    // For products a time-out is answered from the store, whether or not the link broke.
    Words words{QStringLiteral("products"), true};
    auto result = co_await load<ProductModel>(_log, _network, fetch, readCache, words);
    co_return result;
}

QCoro::Task<Result<QList<CategoryModel>>> ProductRepositoryImpl::getCategories() {
    std::function<QCoro::Task<Fetched<CategoryModel>>()> fetch = [this] { return fetchCategories(); };
    std::function<QCoro::Task<QList<CategoryModel>>()> readCache = [this] { return readCategories(_local); };
    // A time-out of the categories request is a failure, not a cache read.
    Words words{QStringLiteral("categories"), false};
    auto result = co_await load<CategoryModel>(_log, _network, fetch, readCache, words);
    co_return result;
}

QCoro::Task<Result<void>> ProductRepositoryImpl::syncProducts() {
    if (!_network.isOnline()) {
        _log.warning(QStringLiteral("Sync skipped: offline"));
        Result<void> failure = std::unexpected(NetworkFailure(QStringLiteral("No internet connection")));
        co_return failure;
    }
    _log.info(QStringLiteral("Syncing the catalogue"));
    // Products go first, and a failure to fetch or save them ends the sync before categories are
    // requested. If only the categories fail, the products already saved stay saved.
    const Fetched<ProductModel> products = co_await fetchProducts();
    if (const std::optional<Failure> failed = failureOf(_log, products)) {
        Result<void> failure = std::unexpected(*failed);
        co_return failure;
    }
    const Fetched<CategoryModel> categories = co_await fetchCategories();
    if (const std::optional<Failure> failed = failureOf(_log, categories)) {
        Result<void> failure = std::unexpected(*failed);
        co_return failure;
    }
    // Both lists are set here: failureOf found neither a failed fetch nor a failed save.
    _log.info(QStringLiteral("Sync completed - %1 products, %2 categories").arg(products.list->size()).arg(categories.list->size()));
    co_return Result<void>();
}

template <class T>
QCoro::Task<Result<QList<T>>> ProductRepositoryImpl::keepList(Fetches<T>& fetches, Take take,
                                                             std::function<QCoro::Task<Fetched<T>>()> fetch, QString what) {
    // Comes before the waiting list is looked at, so offline this fails even when a list could
    // have been handed over.
    if (!_network.isOnline()) {
        _log.warning(QStringLiteral("Sync skipped: offline"));
        Result<QList<T>> failure = std::unexpected(NetworkFailure(QStringLiteral("No internet connection")));
        co_return failure;
    }
    // The list the products tab's load kept a moment ago is the one to keep: not fetched again.
    if (take == Take::sinceLastStep && !fetches.running && fetches.untaken && fetches.writtenSince && !fetches.writtenSince()) {
        _log.info(QStringLiteral("Keeping the %1 %2 fetched since the last sync").arg(fetches.untaken->size()).arg(what));
        // The exchange empties the slot, so a list is handed over once. After a load that saved
        // 120 products, the first such call returns those 120 without a request and the next one
        // fetches.
        Result<QList<T>> kept(*std::exchange(fetches.untaken, std::nullopt));
        co_return kept;
    }
    const std::weak_ptr<bool> alive = _alive;
    QCoro::Task<Fetched<T>> fetching = fetch();
    Fetched<T> fetched = co_await std::move(fetching);
    // The fetch just awaited has put its own list into the slot, and this call returns that list
    // itself; left there, the next step would be given it a second time. After a failed fetch an
    // older waiting list is dropped as well.
    if (alive.lock()) fetches.untaken.reset();
    // A list that was fetched but not saved fails here, since the caller is promised a kept one.
    if (const std::optional<Failure> failed = failureOf(_log, fetched)) {
        Result<QList<T>> failure = std::unexpected(*failed);
        co_return failure;
    }
    Result<QList<T>> kept(std::move(*fetched.list));
    co_return kept;
}

QCoro::Task<Result<QList<ProductModel>>> ProductRepositoryImpl::keepProducts(Take take) {
    // The same _products state serves getProducts and syncProducts, which is how a list they
    // fetched can be taken here.
    return keepList<ProductModel>(_products, take, [this] { return fetchProducts(); }, QStringLiteral("products"));
}

QCoro::Task<Result<QList<CategoryModel>>> ProductRepositoryImpl::keepCategories(Take take) {
    return keepList<CategoryModel>(_categories, take, [this] { return fetchCategories(); }, QStringLiteral("categories"));
}

}  // namespace quenla
