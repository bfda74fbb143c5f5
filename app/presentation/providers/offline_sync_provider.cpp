/*
 * Copies the catalogue, tickets, tables, bookings and pictures from the back office into the local
 * stores, and sends work recorded on the till the other way. A full sync runs its steps one after
 * another and a quick sync only the first three; each step catches its own errors and records them
 * as a status, so one failure does not stop the next. `isSyncing` in the shared state keeps the
 * two from overlapping. Sending pending changes is a separate path that does not touch this state:
 * the service starts it on connection events and on a timer. Coroutines hold a weak pointer to the
 * notifier's life and leave quietly when it has expired.
 */
#include "presentation/providers/offline_sync_provider.h"

#include "core/di/service_locator.h"
#include "core/errors/entry_guard.h"
#include "core/errors/exceptions.h"
#include "core/localization/localization.h"
#include "core/utils/detached_task.h"
#include "data/datasources/local/product_local_data_source.h"
#include "data/datasources/local/ticket_local_data_source.h"
#include "data/datasources/offline/floor_and_booking_sources.h"
#include "data/datasources/remote/ticket_remote_data_source.h"
#include "data/repositories/ticket_repository.h"
#include "presentation/providers/notices.h"
#include "services/images/image_cache.h"
#include "services/images/image_precache_service.h"

#include <utility>

namespace quenla {

// A quick sync sets only the product, category and ticket statuses, so after one the answer also
// depends on what an earlier full sync left in the other three.
bool OfflineSyncState::isComplete() const {
    for (SyncStatus status :
         {productsStatus, categoriesStatus, ticketsStatus, tablesStatus, bookingsStatus, imagesStatus})
        if (status != SyncStatus::success) return false;
    return true;
}

// Pictures are left out on purpose of the result: a failed picture step makes `isComplete` false
// but does not make the sync count as failed. With products and tables in error the list is
// "products", "tables", in the order of the steps.
QStringList OfflineSyncState::failedSteps() const {
    QStringList failed;
    const std::pair<SyncStatus, const char*> steps[] = {{productsStatus, "products"},
                                                        {categoriesStatus, "categories"},
                                                        {ticketsStatus, "tickets"},
                                                        {tablesStatus, "tables"},
                                                        {bookingsStatus, "bookings"}};
    for (const auto& [status, name] : steps)
        if (status == SyncStatus::error) failed << QString::fromLatin1(name);
    return failed;
}

namespace {

// Throws instead of returning nothing, so a step that lacks its source ends in its own catch with
// a message that names what is missing.
template <class T>
T& fromLocator(const char* what) {
    locator::Locator& locator = serviceLocator();
    if (!locator.isRegistered<T>())
        throw StateError(QStringLiteral("%1 is not available in this build").arg(QString::fromLatin1(what)));
    return locator.get<T>();
}

}  // namespace

// The source functions look in the locator at each call, not when this record is built. A notifier
// can therefore be made before the sources are registered, and only the step that needs a missing
// one fails.
OfflineSyncSources locatorOfflineSyncSources() {
    return OfflineSyncSources{
        [] () -> NetworkInfoService& { return fromLocator<NetworkInfoService>("Connectivity"); },
        [] () -> ProductRepository& { return fromLocator<ProductRepository>("The catalogue"); },
        [] () -> ProductLocalDataSource& { return fromLocator<ProductLocalDataSource>("The catalogue store"); },
        [] () -> TicketRemoteDataSource& { return fromLocator<TicketRemoteDataSource>("The ticket client"); },
        [] () -> TicketLocalDataSource& { return fromLocator<TicketLocalDataSource>("The ticket store"); },
        [] () -> OfflineTableSource& { return fromLocator<OfflineTableSource>("The floor plan"); },
        [] () -> OfflineBookingSource& { return fromLocator<OfflineBookingSource>("Bookings"); },
        [] () -> TicketRepository& { return fromLocator<TicketRepository>("The ticket repository"); },
        [] () -> ImageCache& { return NetworkImageCache::instance(); },
        locatorSalesGate(),
    };
}

OfflineSyncNotifier::OfflineSyncNotifier(OfflineSyncSources sources)
    : StateNotifier(OfflineSyncState{}), _sources(std::move(sources)) {}

// Coroutines still waiting find their weak pointer expired once the members are gone, and return
// without using the notifier.
OfflineSyncNotifier::~OfflineSyncNotifier() { *_alive = false; }

// Every change publishes a copy without the error message unless the change sets one.
// g++ 12 at -O3 takes the emptied optional<QString> for uninitialised (a known false alarm).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
template <class Change>
void OfflineSyncNotifier::publish(Change change) {
    OfflineSyncState next = state();
    next.errorMessage.reset();
    change(next);
    setState(std::move(next));
}
#pragma GCC diagnostic pop

// The pointer to member names the status to change, which lets one `syncList` serve both products
// and categories.
void OfflineSyncNotifier::setStatus(SyncStatus OfflineSyncState::*field, SyncStatus status) {
    publish([&](OfflineSyncState& s) { s.*field = status; });
}

void OfflineSyncNotifier::setProgress(double progress) {
    publish([&](OfflineSyncState& s) { s.overallProgress = progress; });
}

// Runs the six steps in a fixed order and publishes progress between them. `context` only decides
// whether the picture step runs; the other steps do not need it.
QCoro::Task<void> OfflineSyncNotifier::fullOfflineSync(QPointer<QObject> context) {
    // The flag is set below before the first wait, so a second call on the same thread already
    // finds it and is turned away.
    if (state().isSyncing) {
        _log.warning(QStringLiteral("Sync already in progress"));
        co_return;
    }
    if (!_sources.network().isOnline()) {
        _log.warning(QStringLiteral("No internet connection, cannot prepare for offline work"));
        publish([](OfflineSyncState& s) {
            s.errorMessage = QStringLiteral("No internet connection");
            s.isSyncing = false;
        });
        co_return;
    }
    _log.info(QStringLiteral("Starting full offline sync"));
    // Starts from a fresh record, so that `failedSteps` at the end speaks of this run and not of
    // an earlier one.
    publish([](OfflineSyncState& s) { s = OfflineSyncState{}; s.isSyncing = true; });

    std::weak_ptr<bool> alive = _alive;
    try {
        co_await syncProducts(ProductRepository::Take::fresh);
        if (!alive.lock()) co_return;
        // One of six steps is done, 1/6 being about 0.166. The figure counts steps finished, not
        // steps that succeeded: it rises after a failed one too.
        setProgress(0.166);
        co_await syncCategories(ProductRepository::Take::fresh);
        if (!alive.lock()) co_return;
        // The pictures step reads the boxes; what the steps kept is not held meanwhile.
        _keptProducts = {};
        _keptCategories = {};
        setProgress(0.333);
        co_await syncTickets();
        if (!alive.lock()) co_return;
        setProgress(0.5);
        co_await syncTables();
        if (!alive.lock()) co_return;
        setProgress(0.666);
        co_await syncBookings();
        if (!alive.lock()) co_return;
        setProgress(0.833);
        // When the context is gone the picture step is skipped and its status stays as the fresh
        // record had it, yet the run still ends at full progress.
        if (context) {
            // Built first: g++ 12 may destroy a parameter copied inside co_await twice.
            QCoro::Task<void> images = syncImages(context);
            co_await std::move(images);
            if (!alive.lock()) co_return;
        }
        setProgress(1.0);

        // The steps do not throw their failures up to here, so the statuses are the only trace of
        // them. Failed products and tables give the message "Sync failed: products, tables".
        const QString failed = state().failedSteps().join(QStringLiteral(", "));
        if (!failed.isEmpty())
            _log.error(QStringLiteral("Sync steps failed - ") + failed);
        else
            _log.info(QStringLiteral("Full offline sync finished"));
        publish([&](OfflineSyncState& s) {
            s.isSyncing = false;
            s.overallProgress = 1.0;
            if (!failed.isEmpty()) s.errorMessage = QStringLiteral("Sync failed: ") + failed;
        });
    } catch (...) {
        // Steps handle what fails inside their own try blocks; this takes the rest. `isSyncing`
        // must be lowered here as well, or every later full or quick sync would be refused.
        if (!alive.lock()) co_return;
        const QString error = describeError(std::current_exception());
        _log.error(QStringLiteral("Sync failed - ") + error);
        publish([&](OfflineSyncState& s) {
            s.isSyncing = false;
            s.errorMessage = QStringLiteral("Sync failed: ") + error;
        });
    }
}

// Refreshes products, categories and tickets only. When a sync runs or the till is offline it
// returns without a message, and a failed step shows in its status but sets no error message.
QCoro::Task<void> OfflineSyncNotifier::quickSync(QPointer<QObject> context) {
    if (state().isSyncing || !_sources.network().isOnline()) co_return;
    _log.info(QStringLiteral("Starting quick sync"));
    // The record is not reset as in a full sync: the statuses of tables, bookings and pictures
    // keep their earlier values.
    publish([](OfflineSyncState& s) { s.isSyncing = true; });

    std::weak_ptr<bool> alive = _alive;
    try {
        // The catalogue the products tab fetched at this login is the one kept, not fetched again.
        co_await syncProducts(ProductRepository::Take::sinceLastStep);
        if (!alive.lock()) co_return;
        co_await syncCategories(ProductRepository::Take::sinceLastStep);
        if (!alive.lock()) co_return;
        co_await syncTickets();
        if (!alive.lock()) co_return;
        // The pictures of what the steps kept: the boxes are not read again for them.
        const QList<ProductModel> products = std::exchange(_keptProducts, {});
        // Taking the lists out empties the members even when no context is left, so the notifier
        // does not go on holding the catalogue. The pictures load detached, and `isSyncing` falls
        // without waiting for them.
        const QList<CategoryModel> categories = std::exchange(_keptCategories, {});
        if (context)
            startDetached(ImagePrecacheService::precacheAllImages(_sources.images(), categories, products),
                          QStringLiteral("OfflineSyncService: pre-caching images"));
        publish([](OfflineSyncState& s) { s.isSyncing = false; });
    } catch (...) {
        if (!alive.lock()) co_return;
        _log.error(QStringLiteral("Quick sync failed - ") + describeError(std::current_exception()));
        publish([](OfflineSyncState& s) { s.isSyncing = false; });
    }
}

// Sends what the till recorded while it could not reach the back office. It neither reads nor sets
// `isSyncing`, and its outcome goes to the log alone; whatever is not sent waits for the next
// call.
QCoro::Task<void> OfflineSyncNotifier::syncPendingChanges() {
    try {
        std::weak_ptr<bool> alive = _alive;
        NetworkInfoService& network = _sources.network();
        // A back office found unreachable is asked again; its answer makes the till online.
        if (!network.isOnline()) co_await network.recheckBackOffice();
        // The connection is asked for again, because the recheck above may have changed the
        // answer. If the till is still offline, nothing is sent.
        if (!alive.lock() || !_sources.network().isOnline()) co_return;
        // The gate asks the back office only while work waits here.
        bool nothingWaits = false;
        // Only a successful count of zero skips the gate. A count of 3, an error result or an
        // exception all leave `nothingWaits` false, so the gate is asked.
        try {
            const Result<int> waiting = co_await _sources.repository().getPendingSyncCount();
            nothingWaits = waiting && *waiting == 0;
        } catch (...) {
            // Unknown: the gate decides.
        }
        if (!alive.lock()) co_return;
        // Without a gate the work is sent unasked. With no work waiting the gate is passed over,
        // but the repository is still called below.
        if (_sources.salesGate && !nothingWaits) {
            QCoro::Task<bool> asked = _sources.salesGate();
            const bool held = co_await std::move(asked);
            if (!alive.lock()) co_return;
            // A refusal is not an error: the pending work stays where it is, and the next event or
            // tick asks again.
            if (!held) {
                _log.info(QStringLiteral("Pending changes wait for a shift the back office holds"));
                co_return;
            }
        }
        _log.info(QStringLiteral("Syncing pending changes"));
        TicketRepository& repository = _sources.repository();
        const Result<int> result = co_await repository.syncPendingTickets();
        // A failure may come back as an error result or as an exception. The first is logged here,
        // the second in the catch below.
        if (result)
            _log.info(QStringLiteral("Pending changes synced: %1").arg(*result));
        else
            _log.info(QStringLiteral("Pending changes not synced: ") + result.error().toString());
    } catch (...) {
        _log.error(QStringLiteral("Failed to sync pending changes - ") + describeError(std::current_exception()));
    }
}

// The shared course of the product and category steps. Strings and `keep` are taken by value so
// that they live in the coroutine's frame through the waits. `kept` refers to a member of the
// notifier, so it may be written only after the life test.
template <class T>
QCoro::Task<void> OfflineSyncNotifier::syncList(SyncStatus OfflineSyncState::*status, QString step, QString what,
                                                std::function<QCoro::Task<Result<QList<T>>>()> keep, QList<T>& kept) {
    std::weak_ptr<bool> alive = _alive;
    _log.info(QStringLiteral("Syncing ") + what);
    setStatus(status, SyncStatus::syncing);
    QString failed;
    try {
        // Called inside the try, since looking up the source may already throw; that too then ends
        // as a failed step.
        QCoro::Task<Result<QList<T>>> keeping = keep();
        const Result<QList<T>> got = co_await std::move(keeping);
        if (!alive.lock()) co_return;
        if (got) {
            // Written only on success. After a failure the list holds what it held before, and the
            // status tells the two cases apart.
            kept = *got;
            _log.info(QStringLiteral("Synced %1 %2").arg(got->size()).arg(what));
            setStatus(status, SyncStatus::success);
            co_return;
        }
        // An error result and a thrown exception meet in this text, so both are logged and marked
        // in one place below.
        failed = got.error().toString();
    } catch (...) {
        if (!alive.lock()) co_return;
        failed = describeError(std::current_exception());
    }
    _log.error(step + QStringLiteral(" sync failed - ") + failed);
    setStatus(status, SyncStatus::error);
}

// Not a coroutine itself: it hands on the task and returns. The lambda therefore captures `take`
// by value, because a reference to the parameter would dangle once this function has returned.
QCoro::Task<void> OfflineSyncNotifier::syncProducts(ProductRepository::Take take) {
    return syncList<ProductModel>(&OfflineSyncState::productsStatus, QStringLiteral("Products"), QStringLiteral("products"),
                                  [this, take] { return _sources.catalogue().keepProducts(take); }, _keptProducts);
}

QCoro::Task<void> OfflineSyncNotifier::syncCategories(ProductRepository::Take take) {
    return syncList<CategoryModel>(&OfflineSyncState::categoriesStatus, QStringLiteral("Categories"),
                                   QStringLiteral("categories"),
                                   [this, take] { return _sources.catalogue().keepCategories(take); }, _keptCategories);
}

int OfflineSyncNotifier::storeTickets(const QList<TicketModel>& fetched) {
    TicketLocalDataSource& local = _sources.ticketLocal();
    for (const TicketModel& ticket : fetched) {
        // Decided as each copy is written: the till may have closed the ticket, or recorded
        // work for it, while the lists were on their way. Such a copy stays until the replay.
        if (local.keepsCachedCopy(ticket.uuid, ticket.status)) continue;
        local.saveTicket(ticket);
    }
    // Counts the tickets received, not those written: 10 fetched with 2 local copies kept still
    // gives 10, and that is the number logged.
    return fetched.size();
}

// Fetches open tickets first, then the recently completed ones, and stores each list as it
// arrives. If the second request fails, the open tickets are already saved although the step is
// marked as an error.
QCoro::Task<void> OfflineSyncNotifier::syncTickets() {
    std::weak_ptr<bool> alive = _alive;
    _log.info(QStringLiteral("Syncing tickets"));
    setStatus(&OfflineSyncState::ticketsStatus, SyncStatus::syncing);
    try {
        TicketRemoteDataSource& remote = _sources.ticketRemote();
        const std::optional<QString> open = QStringLiteral("OPEN");
        const std::optional<QDateTime> noDate;
        QCoro::Task<QList<TicketModel>> openRequest = remote.getTickets(open, noDate, noDate);
        const QList<TicketModel> openTickets = co_await std::move(openRequest);
        if (!alive.lock()) co_return;
        const int openCount = storeTickets(openTickets);

        // Read after the open tickets have arrived, so the range ends at the time of the second
        // request. It reaches back `kWeekSeconds` from there; older completed tickets are not
        // asked for.
        const QDateTime now = appClock().now();
        const std::optional<QString> completed = QStringLiteral("COMPLETED");
        const std::optional<QDateTime> start = now.addSecs(-kWeekSeconds);
        const std::optional<QDateTime> end = now;
        QCoro::Task<QList<TicketModel>> completedRequest = _sources.ticketRemote().getTickets(completed, start, end);
        const QList<TicketModel> completedTickets = co_await std::move(completedRequest);
        if (!alive.lock()) co_return;
        // Stored after the open list. A ticket closed elsewhere between the two requests can come
        // in both, and its completed copy is then the later one.
        const int completedCount = storeTickets(completedTickets);

        _log.info(QStringLiteral("Synced %1 open + %2 completed tickets").arg(openCount).arg(completedCount));
        setStatus(&OfflineSyncState::ticketsStatus, SyncStatus::success);
    } catch (...) {
        if (!alive.lock()) co_return;
        _log.error(QStringLiteral("Tickets sync failed - ") + describeError(std::current_exception()));
        setStatus(&OfflineSyncState::ticketsStatus, SyncStatus::error);
    }
}

// Fetching and saving share one try block, so a store that cannot be written marks the step as
// failed just like a request that did not get through.
QCoro::Task<void> OfflineSyncNotifier::syncTables() {
    std::weak_ptr<bool> alive = _alive;
    _log.info(QStringLiteral("Syncing tables"));
    setStatus(&OfflineSyncState::tablesStatus, SyncStatus::syncing);
    try {
        OfflineTableSource& source = _sources.tables();
        const QList<QJsonObject> tables = co_await source.getTables();
        if (!alive.lock()) co_return;
        // The source is looked up again after the wait instead of keeping the earlier reference.
        _sources.tables().saveTables(tables);
        _log.info(QStringLiteral("Synced %1 tables").arg(tables.size()));
        setStatus(&OfflineSyncState::tablesStatus, SyncStatus::success);
    } catch (...) {
        if (!alive.lock()) co_return;
        _log.error(QStringLiteral("Tables sync failed - ") + describeError(std::current_exception()));
        setStatus(&OfflineSyncState::tablesStatus, SyncStatus::error);
    }
}

QCoro::Task<void> OfflineSyncNotifier::syncBookings() {
    std::weak_ptr<bool> alive = _alive;
    _log.info(QStringLiteral("Syncing bookings"));
    setStatus(&OfflineSyncState::bookingsStatus, SyncStatus::syncing);
    try {
        OfflineBookingSource& source = _sources.bookings();
        const QDateTime now = appClock().now();
        // The range looks forward from now by the same `kWeekSeconds` that the ticket step looks
        // back, so bookings already past are not requested.
        const QDateTime end = now.addSecs(kWeekSeconds);
        QCoro::Task<QList<QJsonObject>> request = source.getBookings(now, end);
        const QList<QJsonObject> bookings = co_await std::move(request);
        if (!alive.lock()) co_return;
        _sources.bookings().saveBookings(bookings);
        _log.info(QStringLiteral("Synced %1 bookings").arg(bookings.size()));
        setStatus(&OfflineSyncState::bookingsStatus, SyncStatus::success);
    } catch (...) {
        if (!alive.lock()) co_return;
        _log.error(QStringLiteral("Bookings sync failed - ") + describeError(std::current_exception()));
        setStatus(&OfflineSyncState::bookingsStatus, SyncStatus::error);
    }
}

// Takes products and categories from the local store, not from this run's answers. If the product
// step has just failed, pictures are still fetched for the products stored earlier.
QCoro::Task<void> OfflineSyncNotifier::syncImages(QPointer<QObject> context) {
    std::weak_ptr<bool> alive = _alive;
    _log.info(QStringLiteral("Pre-caching images"));
    setStatus(&OfflineSyncState::imagesStatus, SyncStatus::syncing);
    try {
        // The products decoded off the event loop, as every read of the large box is.
        ProductLocalDataSource& catalogue = _sources.productLocal();
        QCoro::Task<QList<ProductModel>> reading = catalogue.readProducts();
        const QList<ProductModel> products = co_await std::move(reading);
        if (!alive.lock()) co_return;
        const QList<CategoryModel> categories = _sources.productLocal().getCategories();
        // The context may have gone while the products were read. The download is then left out,
        // and the step still counts as a success.
        if (context) {
            QCoro::Task<void> precache = ImagePrecacheService::precacheAllImages(_sources.images(), categories, products);
            co_await std::move(precache);
        }
        if (!alive.lock()) co_return;
        _log.info(QStringLiteral("Images pre-cached"));
        setStatus(&OfflineSyncState::imagesStatus, SyncStatus::success);
    } catch (...) {
        if (!alive.lock()) co_return;
        _log.error(QStringLiteral("Image pre-caching failed - ") + describeError(std::current_exception()));
        setStatus(&OfflineSyncState::imagesStatus, SyncStatus::error);
    }
}

// Connection events and the timer both lead to `deliver`. The timer repeats, and its first tick
// comes one full period after the start, so only an event can cause an earlier delivery. Passing
// `this` as the receiver ends both connections with the service. The container is held by
// reference and must outlive it.
OfflineSyncService::OfflineSyncService(state::ProviderContainer& container, ConnectivitySource& events)
    : _container(container), _timer(appClock().createTimer()) {
    connect(&events, &ConnectivitySource::changed, this,
            [this](const QList<ConnectionKind>& kinds) { guardEntry("OfflineSyncService.event", [&] { onEvent(kinds); }); });
    _timer->setSingleShot(false);
    connect(_timer.get(), &AppTimer::timeout, this, [this] { guardEntry("OfflineSyncService.tick", [this] { deliver(); }); });
    _timer->start(kPeriodMs);
}

void OfflineSyncService::initConnectivityListener(state::ProviderContainer& container) {
    // A view loaded without start-up has nothing to send.
    if (!container.exists(offlineSyncProvider) && !serviceLocator().isRegistered<TicketRepository>()) return;
    // The read is made for its effect: it creates the service, whose constructor connects the
    // events and starts the timer.
    container.read(offlineSyncListenerProvider);
}

void OfflineSyncService::onEvent(const QList<ConnectionKind>& kinds) {
    if (_lastEvent && *_lastEvent == kinds) return;
    // Remembered before the online test, so that going offline is recorded too. Wi-Fi reported
    // twice delivers once; Wi-Fi, nothing, Wi-Fi delivers twice, because the last report differs
    // from the one before it.
    _lastEvent = kinds;
    if (!NetworkInfoService::online(kinds)) return;
    _log.info(QStringLiteral("Connection available, syncing pending changes"));
    deliver();
}

// Returns at once: the sending runs detached, so neither the event nor the tick waits for the
// network.
void OfflineSyncService::deliver() {
    OfflineSyncNotifier& notifier = _container.read(offlineSyncProvider);
    startDetached(notifier.syncPendingChanges(), QStringLiteral("OfflineSyncService: pending changes"));
}

// Runs a full sync and tells the person how it ended. The outcome is read from the state, since
// the task itself returns nothing and does not report a failed step.
QCoro::Task<void> startOfflineSync(QPointer<QObject> context, state::ProviderContainer& container) {
    OfflineSyncNotifier& notifier = container.read(offlineSyncProvider);
    QCoro::Task<void> run = notifier.fullOfflineSync(context);
    co_await std::move(run);
    // Whoever asked for the sync is gone, so no notice is given; the result remains in the state.
    if (!context) co_return;
    const OfflineSyncState& state = notifier.state();
    // Still syncing here means that another run was under way and this call was turned away. Its
    // outcome is not known yet, so neither notice would be true.
    if (state.isSyncing) co_return;
    // An offline till and a failed step both set the message and lead to the error notice. A
    // failed picture step alone does not, so it ends with the success notice.
    if (!state.errorMessage)
        NoticeBoard::publish(translate(QStringLiteral("sync.syncComplete")), NoticeKind::success);
    else
        NoticeBoard::publish(translate(QStringLiteral("sync.offlineSyncFailed")), NoticeKind::error);
}

const state::Provider<OfflineSyncNotifier> offlineSyncProvider{
    QStringLiteral("offlineSyncProvider"),
    [](state::ProviderContainer&) { return std::make_shared<OfflineSyncNotifier>(locatorOfflineSyncSources()); }};
const state::Provider<ConnectivitySource> connectivityEventsProvider{
    QStringLiteral("connectivityEventsProvider"),
    [](state::ProviderContainer&) -> std::shared_ptr<ConnectivitySource> { return std::make_shared<PlatformConnectivitySource>(); }};
// Reading the events provider inside the factory makes the connectivity source first, so it exists
// when the service's constructor connects to it.
const state::Provider<OfflineSyncService> offlineSyncListenerProvider{
    QStringLiteral("offlineSyncListenerProvider"), [](state::ProviderContainer& container) {
        return std::make_shared<OfflineSyncService>(container, container.read(connectivityEventsProvider));
    }};

}  // namespace quenla
