/*
 * Keeps one state about connectivity and unsent tickets up to date and runs the replay of those
 * tickets on demand. Three inputs change that state: the network's online signal, the shift-wait
 * notifier, and a count taken from the repository at construction and on each timer tick. Handlers
 * copy the current state, change their own fields and hand the copy to publish, which goes quiet
 * after dispose. Coroutines hold a weak reference to the alive flag and test it after waiting,
 * before they touch the object again. The banner function at the end turns plain values into at
 * most one message.
 */
#include "presentation/providers/sync_provider.h"

#include "core/di/service_locator.h"
#include "core/errors/entry_guard.h"
#include "core/network/network_info_service.h"
#include "core/utils/detached_task.h"
#include "data/repositories/ticket_repository.h"

#include <algorithm>

namespace quenla {

// The shift wait, the refusals and the sales that cannot go are not part of this text.
QString toString(const SyncState& state) {
    const auto flag = [](bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); };
    return QStringLiteral("SyncState(isSyncing: %1, isOnline: %2, pendingCount: %3, lastSyncTime: %4)")
        .arg(flag(state.isSyncing), flag(state.isOnline))
        .arg(state.pendingCount)
        .arg(state.lastSyncTime ? state.lastSyncTime->toString(Qt::ISODateWithMs) : QStringLiteral("null"));
}

// Without a registered ShiftHold the notifier gets a null pointer, and its waitsForShift flag then
// stays false.
std::shared_ptr<SyncNotifier> makeLocatorSyncNotifier(state::ProviderContainer&) {
    locator::Locator& locator = serviceLocator();
    return std::make_shared<SyncNotifier>(locator.get<NetworkInfoService>(), locator.get<TicketRepository>(),
                                          locatorSalesGate(),
                                          locator.isRegistered<ShiftHold>() ? &locator.get<ShiftHold>().waitsForShift() : nullptr);
}

std::shared_ptr<PendingSyncSource> makePendingSyncSource(state::ProviderContainer& container) {
    const locator::Locator& locator = serviceLocator();
    // A view loaded without start-up has no repository: nothing is pending there.
    if (!locator.isRegistered<NetworkInfoService>() || !locator.isRegistered<TicketRepository>())
        return std::make_shared<NothingPending>();
    // The deleter does nothing because the container owns the notifier. The returned pointer must
    // not be used after the container has let go of it.
    return std::shared_ptr<PendingSyncSource>(&container.read(syncProvider), [](PendingSyncSource*) {});
}

SyncNotifier::SyncNotifier(NetworkInfoService& network, TicketRepository& repository, SalesGate gate,
                           state::StateNotifier<bool>* waitsForShift)
    : _repository(repository), _gate(std::move(gate)), _timer(appClock().createTimer()) {
    SyncState initial = state();
    initial.isOnline = network.isOnline();
    // The current value is read once here; later changes come through the subscription below.
    initial.waitsForShift = waitsForShift && waitsForShift->state();
    setState(initial);
    if (waitsForShift)
        _waitsForShift = waitsForShift->listen([this](const bool&, const bool& waits) {
            SyncState next = state();
            next.waitsForShift = waits;
            publish(next);
        });
    // No context object limits this connection, so the handle is kept: dispose has to disconnect
    // it before the captured object is gone.
    _online = QObject::connect(&network, &NetworkInfoService::onlineStatusChanged, [this](bool online) {
        guardEntry("SyncNotifier.online", [&] {
            SyncState next = state();
            next.isOnline = online;
            publish(next);
        });
    });
    // The first count starts now, because the timer's first tick comes only after a full period.
    startDetached(_refreshPendingCount(), QStringLiteral("SyncNotifier: counting pending tickets"));
    _timer->setSingleShot(false);
    // The timer is its own context object, so the connection ends with the timer this notifier
    // owns.
    QObject::connect(_timer.get(), &AppTimer::timeout, _timer.get(), [this] {
        guardEntry("SyncNotifier.tick", [this] {
            startDetached(_refreshPendingCount(), QStringLiteral("SyncNotifier: counting pending tickets"));
        });
    });
    _timer->start(kPeriodMs);
}

SyncNotifier::~SyncNotifier() {
    dispose();
    *_alive = false;
}

// Can run twice, as the destructor calls it again. A replay already under way still runs to its
// end, but its result is no longer published.
void SyncNotifier::dispose() {
    QObject::disconnect(_online);
    _waitsForShift = {};
    if (_timer) _timer->stop();
    _disposed = true;
}

void SyncNotifier::publish(SyncState next) {
    if (!_disposed) setState(std::move(next));
}

QCoro::Task<void> SyncNotifier::refreshPendingCount() { return _refreshPendingCount(); }

// A failed count or an exception leaves the state as it was, so a caller can await this without
// handling errors.
QCoro::Task<void> SyncNotifier::_refreshPendingCount() {
    std::weak_ptr<bool> alive = _alive;
    try {
        const Result<int> count = co_await _repository.getPendingSyncCount();
        if (!count || !alive.lock()) co_return;
        // The state is read after the wait, so an online change that arrived meanwhile is not
        // overwritten.
        SyncState next = state();
        next.pendingCount = *count;
        next.cannotGo = cannotGo();
        publish(next);
    } catch (...) {
        // The count stays as it was until the next refresh.
    }
}

// Asks the gate, replays, recounts, then publishes the outcome in one step. Each path that ends
// with the object alive clears isSyncing, otherwise the banner would go on showing a sync.
QCoro::Task<bool> SyncNotifier::syncNow() {
    std::weak_ptr<bool> alive = _alive;
    SyncState started = state();
    started.isSyncing = true;
    publish(started);
    try {
        // Kept sales go only into a shift the back office holds.
        bool held = true;
        // An empty gate lets the replay go ahead.
        if (_gate) {
            QCoro::Task<bool> asked = _gate();
            held = co_await std::move(asked);
            if (!alive.lock()) co_return false;
        }
        // The replay is skipped and the last sync time stays. The answer is true only if the
        // recount leaves nothing pending.
        if (!held) {
            co_await _refreshPendingCount();
            if (!alive.lock()) co_return false;
            SyncState waiting = state();
            waiting.isSyncing = false;
            publish(waiting);
            co_return waiting.pendingCount == 0;
        }
        const Result<int> replay = co_await _repository.syncPendingTickets();
        if (!alive.lock()) co_return false;
        co_await _refreshPendingCount();
        if (!alive.lock()) co_return false;
        SyncState done = state();
        done.isSyncing = false;
        // A run that sent nothing while tickets still wait is no sync.
        const bool synced = replay && (*replay > 0 || done.pendingCount == 0);
        // With 0 sent and 3 waiting this is no sync; 0 sent and 0 waiting is one, and so is 2 sent
        // with 1 still waiting.
        if (synced) done.lastSyncTime = appClock().now().toLocalTime();
        done.refusals = _repository.refusals();
        done.cannotGo = cannotGo();
        publish(done);
        co_return synced;
    } catch (...) {
        if (!alive.lock()) co_return false;
        SyncState failed = state();
        failed.isSyncing = false;
        publish(failed);
        co_return false;
    }
}

QList<SaleThatCannotGoView> SyncNotifier::cannotGo() const {
    QList<SaleThatCannotGoView> sales;
    for (const TicketRepository::SaleThatCannotGo& sale : _repository.salesThatCannotGo())
        sales << SaleThatCannotGoView{sale.ticketUuid, sale.number, sale.reason, sale.linesRefused, sale.lines, sale.unsentSince};
    return sales;
}

// When the repository declines, nothing is published. Otherwise both lists are read again from it,
// as the change can affect either.
bool SyncNotifier::sendWithoutRefusedLines(const QString& ticketUuid) {
    if (!_repository.sendWithoutRefusedLines(ticketUuid)) return false;
    SyncState next = state();
    next.cannotGo = cannotGo();
    next.refusals = _repository.refusals();
    publish(next);
    return true;
}

bool SyncNotifier::setAsideForAPerson(const QString& ticketUuid, const QString& reason) {
    if (!_repository.setAsideForAPerson(ticketUuid, reason)) return false;
    SyncState next = state();
    next.cannotGo = cannotGo();
    // Lowered at once so the screen follows the action, and never below 0; the recount started
    // below then brings the repository's own number.
    next.pendingCount = std::max(0, next.pendingCount - 1);
    publish(next);
    startDetached(_refreshPendingCount(), QStringLiteral("SyncNotifier: counting pending tickets"));
    return true;
}

// The order of the tests sets the priority. Online and idle with 1 sale that cannot go and 3
// pending gives the cannotGo line with 1; offline, the same numbers give offlinePending with 3.
std::optional<SyncBannerLine> buildSyncBannerLine(bool isOnline, bool isSyncing, int pendingCount, qsizetype refused,
                                                  qsizetype cannotGo, bool waitsForShift) {
    if (isOnline && !isSyncing && cannotGo > 0)
        return SyncBannerLine{QStringLiteral("sync.banner.cannotGo"), {{QStringLiteral("count"), QString::number(cannotGo)}}};
    if (isOnline && !isSyncing && pendingCount == 0 && refused > 0)
        return SyncBannerLine{QStringLiteral("sync.banner.refused"), {{QStringLiteral("count"), QString::number(refused)}}};
    // From here on, being online means at least one ticket is pending, so the last three lines
    // carry a count above 0.
    if (isOnline && pendingCount == 0) return std::nullopt;
    const QHash<QString, QString> args{{QStringLiteral("count"), QString::number(pendingCount)}};
    if (!isOnline) {
        if (pendingCount > 0) return SyncBannerLine{QStringLiteral("sync.banner.offlinePending"), args};
        return SyncBannerLine{QStringLiteral("sync.banner.offline"), {}};
    }
    if (isSyncing) return SyncBannerLine{QStringLiteral("sync.banner.syncing"), args};
    if (waitsForShift) return SyncBannerLine{QStringLiteral("sync.banner.waitingForShift"), args};
    return SyncBannerLine{QStringLiteral("sync.banner.pending"), args};
}

const state::Provider<SyncNotifier> syncProvider{QStringLiteral("syncProvider"), &makeLocatorSyncNotifier};

}  // namespace quenla
