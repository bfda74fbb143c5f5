#pragma once

#include "core/utils/clock.h"
#include "presentation/providers/shift_dialog_providers.h"
#include "services/session/shift_hold.h"
#include "state/provider.h"

#include <QCoroTask>
#include <QHash>
#include <QMetaObject>
#include <QString>

#include <memory>
#include <optional>

namespace quenla {

class NetworkInfoService;
class TicketRepository;

// The online flag, the tickets waiting for replay and the last successful sync-now run.
using SyncState = PendingSyncState;

// "SyncState(isSyncing: <b>, isOnline: <b>, pendingCount: <n>, lastSyncTime: <time>)".
QString toString(const SyncState& state);

// Follows the connectivity service's online flag and counts the pending tickets at once and
// every 5 s; syncNow replays them, once `gate` lets kept sales go, and is false (the last sync
// time kept) when it sent nothing while tickets still wait; it follows `waitsForShift` (kept
// sales wait for a shift). The offline banner, the dashboard and the close-shift dialog read it.
class SyncNotifier final : public PendingSyncSource {
public:
    static constexpr int kPeriodMs = 5 * 1000;

    SyncNotifier(NetworkInfoService& network, TicketRepository& repository, SalesGate gate = {},
                 state::StateNotifier<bool>* waitsForShift = nullptr);
    ~SyncNotifier() override;

    QCoro::Task<void> refreshPendingCount() override;
    QCoro::Task<bool> syncNow() override;
    bool sendWithoutRefusedLines(const QString& ticketUuid) override;
    bool setAsideForAPerson(const QString& ticketUuid, const QString& reason) override;
    // Stops following the online flag and the count; nothing is published afterwards.
    void dispose();

private:
    QCoro::Task<void> _refreshPendingCount();
    void publish(SyncState next);
    // The repository's sales that cannot go, as the state holds them.
    QList<SaleThatCannotGoView> cannotGo() const;

    TicketRepository& _repository;
    SalesGate _gate;
    QMetaObject::Connection _online;
    state::Subscription _waitsForShift;
    std::unique_ptr<AppTimer> _timer;
    bool _disposed = false;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

// Over the locator's connectivity service and ticket repository.
std::shared_ptr<SyncNotifier> makeLocatorSyncNotifier(state::ProviderContainer& container);

extern const state::Provider<SyncNotifier> syncProvider;

// One line of the offline banner: a message key and its named arguments.
struct SyncBannerLine {
    QString key;
    QHash<QString, QString> args;
    bool operator==(const SyncBannerLine&) const = default;
};

// None while online with nothing pending or refused; else offline (with the count when
// something waits), sending or waiting with the count (waiting for a shift when kept sales wait
// for one), or, once nothing waits, the number of tickets whose changes the back office refused.
// Sales that cannot go come first while online and idle: they wait for a person.
std::optional<SyncBannerLine> buildSyncBannerLine(bool isOnline, bool isSyncing, int pendingCount, qsizetype refused = 0,
                                                  qsizetype cannotGo = 0, bool waitsForShift = false);

}  // namespace quenla
