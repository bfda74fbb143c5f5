#pragma once

#include "core/errors/exceptions.h"
#include "core/errors/failed_request.h"
#include "core/errors/failures.h"
#include "core/network/network_info_service.h"
#include "core/utils/logger.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// The read of a list that repositories share: the back office while online (a refused or
// failed request falls back to the cache), the cache otherwise.
namespace quenla {

// What one list operation says and does besides its request.
template <class T>
struct ListRoad {
    std::function<QCoro::Task<QList<T>>()> fetch;
    std::function<QList<T>()> readCache;
    // Keeps what was fetched; none for the filtered reads.
    std::function<void(const QList<T>&)> save;
    QString fromRemote;  // "Fetched %1 floors from remote"
    QString fromCache;   // "Fetched %1 floors from cache"
    // Offline with nothing cached: this network failure; none to answer the empty list.
    std::optional<QString> offlineEmpty;
    QString general;     // "Failed to fetch floors"
    // The warning before the cache is read when the back office refused.
    QString remoteFailed = QStringLiteral("Remote fetch failed, falling back to cache - ");
};

template <class T>
QCoro::Task<Result<QList<T>>> fetchOrCache(const Logger& log, NetworkInfoService& network, ListRoad<T> road) {
    try {
        if (network.isOnline()) {
            std::optional<QList<T>> fetched;
            try {
                QCoro::Task<QList<T>> request = road.fetch();
                fetched = co_await std::move(request);
            } catch (const ServerException& e) {
                log.warning(road.remoteFailed + e.message());
            } catch (const NetworkException& e) {
                log.warning(QStringLiteral("Network error, falling back to cache - ") + e.message());
            } catch (const TimeoutException& e) {
                // The link broke under the read: a network error; a time-out goes on as a failure.
                if (!linkBroke(e)) throw;
                log.warning(QStringLiteral("Network error, falling back to cache - ") + e.message());
            }
            if (fetched) {
                if (road.save) road.save(*fetched);
                log.info(road.fromRemote.arg(fetched->size()));
                Result<QList<T>> result(std::move(*fetched));
                co_return result;
            }
        }
        QList<T> cached = road.readCache();
        if (cached.isEmpty() && road.offlineEmpty && !network.isOnline()) {
            log.warning(*road.offlineEmpty);
            Result<QList<T>> failure = std::unexpected(NetworkFailure(*road.offlineEmpty));
            co_return failure;
        }
        log.info(road.fromCache.arg(cached.size()));
        Result<QList<T>> result(std::move(cached));
        co_return result;
    } catch (const CacheException& e) {
        log.error(QStringLiteral("Cache error - ") + e.message());
        Result<QList<T>> failure = std::unexpected(CacheFailure(e.message()));
        co_return failure;
    } catch (...) {
        log.error(QStringLiteral("Unexpected error - ") + describeError(std::current_exception()));
        Result<QList<T>> failure = std::unexpected(ServerFailure(road.general));
        co_return failure;
    }
}

// A repository's sync: offline NetworkFailure "No internet connection"; else `work`, with a
// ServerException as ServerFailure of its message, a NetworkException as NetworkFailure, and
// anything else as ServerFailure `general`.
inline QCoro::Task<Result<void>> syncRoad(const Logger& log, NetworkInfoService& network, std::function<QCoro::Task<void>()> work,
                                          QString general) {
    if (!network.isOnline()) {
        log.warning(QStringLiteral("No internet connection"));
        Result<void> refused = std::unexpected(NetworkFailure(QStringLiteral("No internet connection")));
        co_return refused;
    }
    std::optional<Failure> failed;
    try {
        QCoro::Task<void> done = work();
        co_await std::move(done);
        co_return Result<void>();
    } catch (const ServerException& e) {
        log.error(QStringLiteral("Failed to sync - ") + e.message());
        failed = ServerFailure(e.message());
    } catch (const NetworkException& e) {
        log.error(QStringLiteral("Network error - ") + e.message());
        failed = NetworkFailure(e.message());
    } catch (const TimeoutException& e) {
        log.error(QStringLiteral("No answer - ") + e.message());
        failed = linkBroke(e) ? Failure(NetworkFailure(e.message())) : Failure(ServerFailure(general));
    } catch (...) {
        log.error(QStringLiteral("Unexpected error - ") + describeError(std::current_exception()));
        failed = ServerFailure(general);
    }
    Result<void> failure = std::unexpected(*failed);
    co_return failure;
}

}  // namespace quenla
