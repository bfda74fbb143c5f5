/*
 * Hands lists of picture addresses to an ImageCache ahead of display, so that one failed picture
 * does not stop the rest. Both kinds of run first drop empty and repeated addresses, then pass
 * each through cacheImage, which turns an exception into false. precacheAll works in batches and
 * publishes its progress in state shared by the process; precacheOneByOne leaves that state alone.
 */
#include "services/images/image_precache_service.h"

#include "core/errors/exceptions.h"
#include "core/utils/logger.h"

#include <exception>
#include <vector>

namespace quenla {

namespace {

const Logger kImagePrecacheServiceLog(QStringLiteral("ImagePrecacheService"));

struct RunState {
    bool running = false;
    int done = 0;
    int total = 0;
};

// Plain fields without a lock: runs and readers of the progress belong on one thread.
RunState& runState() {
    static RunState state;
    return state;
}

}  // namespace

bool ImagePrecacheService::isRunning() { return runState().running; }
int ImagePrecacheService::doneCount() { return runState().done; }
int ImagePrecacheService::totalCount() { return runState().total; }

// Keeps the first of each address in its order: "a", "", "b", "a" gives "a", "b".
QStringList ImagePrecacheService::distinct(const QStringList& addresses) {
    QStringList result;
    for (const QString& address : addresses)
        if (!address.isEmpty() && !result.contains(address)) result << address;
    return result;
}

// `address` is a copy held by the coroutine, but `cache` is a reference and must outlive the wait.
QCoro::Task<bool> ImagePrecacheService::cacheImage(ImageCache& cache, QString address) {
    try {
        co_await cache.cacheImage(address);
        co_return true;
    } catch (...) {
        kImagePrecacheServiceLog.debug(QStringLiteral("Failed to cache image: ") + address + QStringLiteral(" - ") +
                   describeError(std::current_exception()));
        co_return false;
    }
}

QCoro::Task<void> ImagePrecacheService::precacheAll(ImageCache& cache, QStringList productImages,
                                                    QStringList categoryImages) {
    RunState& run = runState();
    // No co_await lies between this check and setting the flag, so a second call on the thread
    // cannot slip in; it returns at once and its pictures are not queued.
    if (run.running) {
        kImagePrecacheServiceLog.warning(QStringLiteral("Pre-caching already in progress, skipping"));
        co_return;
    }
    run.running = true;
    run.done = 0;
    run.total = 0;
    try {
        const QStringList addresses = distinct(productImages + categoryImages);
        run.total = addresses.size();
        kImagePrecacheServiceLog.info(QStringLiteral("Pre-caching %1 total images").arg(run.total));
        if (addresses.isEmpty()) {
            kImagePrecacheServiceLog.info(QStringLiteral("No images to pre-cache"));
        } else {
            // mid() cuts the last batch short: were kBatchSize 5, 12 addresses would go as 5, 5
            // and 2.
            for (qsizetype start = 0; start < addresses.size(); start += kBatchSize) {
                const QStringList batch = addresses.mid(start, kBatchSize);
                // All of a batch start before any is awaited.
                std::vector<QCoro::Task<bool>> loads;
                for (const QString& address : batch) loads.push_back(cacheImage(cache, address));
                for (QCoro::Task<bool>& load : loads) co_await std::move(load);
                // Counts pictures tried, failed ones included, and moves by a whole batch.
                run.done += batch.size();
            }
            kImagePrecacheServiceLog.info(QStringLiteral("Completed caching %1/%2 images").arg(run.done).arg(run.total));
        }
    } catch (...) {
        kImagePrecacheServiceLog.error(QStringLiteral("Error during pre-caching - ") + describeError(std::current_exception()));
    }
    // Reached after an exception too, since the catch swallows it; a flag left set would make
    // every later run skip.
    run.running = false;
}

QCoro::Task<void> ImagePrecacheService::precacheOneByOne(ImageCache& cache, QStringList images, QString kind,
                                                         QString label) {
    const QStringList addresses = distinct(images);
    kImagePrecacheServiceLog.info(QStringLiteral("Pre-caching %1 %2 images").arg(addresses.size()).arg(kind));
    int loaded = 0;
    int failed = 0;
    for (const QString& address : addresses) {
        // The next picture is asked for only once this one has ended, so at most one load of this
        // run is under way.
        if (co_await cacheImage(cache, address)) ++loaded;
        else ++failed;
    }
    kImagePrecacheServiceLog.info(QStringLiteral("Cached %1/%2 %3 images (%4 failed)").arg(loaded).arg(addresses.size()).arg(label).arg(failed));
}

}  // namespace quenla
