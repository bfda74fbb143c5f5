/*
 * Backs the home page: gives the view its tab, user, register and shift values, and reacts to
 * auto-lock, access loss and a newly opened shift. These values are not stored here but read from
 * the shared holders at each call, and `changed` tells the view to ask again. `start` has to run
 * before holder changes reach the view. Longer work runs as detached coroutines, which hold a weak
 * pointer to `_alive` and test it after waking, before they touch the controller. Actions that
 * open a dialog need `host`, the item they are shown over.
 */
#include "presentation/screens/home/home_placeholder_controller.h"

#include "presentation/screens/shift/staff_shifts_controller.h"
#include "presentation/screens/terminals/pos_terminal_connect_controller.h"

#include "core/errors/entry_guard.h"
#include "core/errors/exceptions.h"
#include "core/routing/app_router.h"
#include "core/utils/detached_task.h"
#include "core/utils/logger.h"
#include "presentation/providers/app_container.h"
#include "presentation/providers/auto_lock_provider.h"
#include "presentation/providers/offline_sync_provider.h"
#include "presentation/providers/pos_terminal_provider.h"
#include "presentation/providers/session_provider.h"
#include "presentation/providers/shift_dialog_providers.h"
#include "presentation/screens/auth/lock_prompts.h"
#include "presentation/screens/auth/shift_dialogs.h"
#include "presentation/screens/fiscal/fiscal_banners.h"
#include "presentation/providers/shift_dialog_providers.h"
#include "core/utils/clock.h"

#include <QCoroSignal>
#include "presentation/screens/printers/printer_connect_controller.h"
#include "state/state_notifier.h"

namespace quenla {

namespace {
const Logger kLog(QStringLiteral("HomeScreen"));
// From the check after a shift was opened to the problem list.
constexpr int kProblemsAfterOpenMs = 2000;
}

HomePlaceholderController::HomePlaceholderController(QObject* parent)
    : HomePlaceholderController(appContainer(), parent) {}

HomePlaceholderController::HomePlaceholderController(state::ProviderContainer& container, QObject* parent)
    : QObject(parent), _container(container) {}

// Destroying `_alive` with the controller is what stops suspended coroutines: they hold weak
// pointers, so `lock()` gives null when they wake and they return.
HomePlaceholderController::~HomePlaceholderController() { *_alive = false; }

void HomePlaceholderController::setHost(QQuickItem* host) {
    // Setting the same item again emits nothing, so a binding that writes it back does not loop.
    if (_host == host) return;
    _host = host;
    emit hostChanged();
}

// The position in the list is the tab index held by `currentTabProvider`, and the list's length is
// the upper bound in `selectTab`. Reordering the keys changes which tab an index names.
QStringList HomePlaceholderController::tabKeys() {
    return {QStringLiteral("home.tabs.dashboard"), QStringLiteral("home.tabs.products"), QStringLiteral("home.tabs.tickets"),
            QStringLiteral("home.tabs.tables"),    QStringLiteral("home.tabs.bookings"), QStringLiteral("home.tabs.delivery"),
            QStringLiteral("home.tabs.qrOrders"),  QStringLiteral("home.tabs.more"),     QStringLiteral("home.tabs.siteOrders")};
}

int HomePlaceholderController::currentTab() const {
    try {
        return _container.read(currentTabProvider).state();
    } catch (...) {
        // Without the holder the view still gets a valid index, the first tab.
        return 0;
    }
}

namespace {
// A holder that cannot be read counts as no session, so the getters below have one empty case to
// handle instead of two.
std::optional<SessionContext> sessionOf(state::ProviderContainer& container) {
    try {
        return container.read(currentSessionProvider).state();
    } catch (...) {
        return std::nullopt;
    }
}
}  // namespace

QString HomePlaceholderController::userName() const {
    const auto session = sessionOf(_container);
    // The trim removes the joining space when either name is empty.
    return session ? (session->user.name + u' ' + session->user.surname).trimmed() : QString();
}

QString HomePlaceholderController::cashRegisterName() const { return cashRegisterDisplayName(sessionOf(_container)); }

bool HomePlaceholderController::shiftOpen() const {
    const auto session = sessionOf(_container);
    return session && session->shift && session->shift->isOpen();
}

QString HomePlaceholderController::shiftId() const {
    const auto session = sessionOf(_container);
    // `shiftOpen` reads the session anew; the dereference relies on nothing changing the holder
    // between the two reads, which run back to back without suspending.
    return shiftOpen() ? QString::number(session->shift->id) : QString();
}

bool HomePlaceholderController::shown() const {
    try {
        return _container.read(routerProvider).path() == paths::home;
    } catch (...) {
        return false;
    }
}

void HomePlaceholderController::start() {
    // A second call would add a second set of connections and lock requests, so it ends here.
    if (_started) return;
    _started = true;
    // Work kept while offline goes out by itself: on a connection event and every 15 s. The
    // listener belongs to the container and lives on when this page closes.
    try {
        OfflineSyncService::initConnectivityListener(_container);
    } catch (...) {
        kLog.info(QStringLiteral("No offline sync listener"));
    }
    try {
        // The callback captures `this`, therefore the subscription is kept in a member and not
        // left to the container. Every holder has its own `try`, so a missing one does not keep
        // the later ones from being watched.
        _sessionSubscription = std::make_unique<state::Subscription>(
            _container.read(currentSessionProvider).listen([this](const auto&, const auto&) { emit changed(); }));
    } catch (...) {
        kLog.info(QStringLiteral("No session holder"));
    }
    try {
        _tabSubscription = std::make_unique<state::Subscription>(
            _container.read(currentTabProvider).listen([this](const auto&, const auto&) { emit changed(); }));
    } catch (...) {
    }
    try {
        SessiyaOborvana& oborvana = _container.read(sessiyaOborvanaProvider);
        // With `this` as context object Qt drops the connection when the controller is destroyed.
        connect(&oborvana, &SessiyaOborvana::changed, this, [this, &oborvana] {
            if (oborvana.value()) {
                kLog.info(QStringLiteral("Access lost, locking"));
                goToLock();
            }
        });
        // A loss that came before this page was shown.
        if (oborvana.value()) goToLock();
    } catch (...) {
        kLog.info(QStringLiteral("No access-loss signal"));
    }
    try {
        _lockSubscription = std::make_unique<state::Subscription>(
            _container.read(autoLockProvider).listen([this](const AutoLockState& previous, const AutoLockState& next) {
                // Only the step from unlocked to locked counts; other changes of the state while
                // it stays locked do not ask for the lock screen again.
                if (next.isLocked && !previous.isLocked) {
                    kLog.info(QStringLiteral("Auto-lock, locking"));
                    goToLock();
                }
            }));
    } catch (...) {
        kLog.info(QStringLiteral("No auto-lock holder"));
    }
    // Card terminals: the saved one that answers first is connected, once per opening.
    try {
        startDetached(_container.read(posTerminalProvider).connectSavedTerminals(),
                      QStringLiteral("Home: connecting the saved terminals"));
    } catch (...) {
        kLog.info(QStringLiteral("No terminal holder"));
    }
    try {
        // Subscribing comes before the direct call below, so a flag raised earlier and one raised
        // later are both handled by the same method.
        _shiftOpenedSubscription = std::make_unique<state::Subscription>(
            _container.read(zminuVidkrytoProvider).listen([this](const bool&, const bool&) { shiftOpenedFlagChanged(); }));
        // A shift opened before this page was shown.
        shiftOpenedFlagChanged();
    } catch (...) {
        kLog.info(QStringLiteral("No shift-opened flag"));
    }
}

void HomePlaceholderController::shiftOpenedFlagChanged() {
    guardEntry("Home.shiftOpened", [&] {
        state::ValueNotifier<bool>& opened = _container.read(zminuVidkrytoProvider);
        if (!opened.state()) return;
        // Cleared before the check starts, so one opening gives one check. Should clearing call
        // the listener again, that nested call reads false and returns above.
        opened.set(false);
        startDetached(checkAfterShiftOpened(), QStringLiteral("Home: fiscal check after the shift opened"));
    });
}

QCoro::Task<void> HomePlaceholderController::checkAfterShiftOpened() {
    std::weak_ptr<bool> alive = _alive;
    // Taken by reference before the first suspension, so that later code reaches the container
    // without going through `this`.
    state::ProviderContainer& container = _container;
    co_await container.read(shiftProvider).checkPendingFiscalShifts();
    if (!alive.lock()) co_return;
    std::unique_ptr<AppTimer> pause = appClock().createTimer();
    pause->setSingleShot(true);
    pause->start(kProblemsAfterOpenMs);
    // The timer is owned by the coroutine frame and so lives until its timeout has resumed this
    // coroutine.
    co_await qCoro(pause.get(), &AppTimer::timeout);
    // In the two seconds the till may have been locked or the page closed, so the route and the
    // host are tested again, and `_alive` first because the other two read members.
    if (!alive.lock() || !shown() || !_host) co_return;
    if (!prochytatyProblemyPrro(container).isNotEmpty()) co_return;
    // Emitted before the wait, since the next line returns only when the list is closed.
    emit fiscalProblemsOffered();
    co_await pokazatyProblemyPrro(_host, true);
}

void HomePlaceholderController::goToLock() {
    guardEntry("Home.goToLock", [&] {
        // A request that comes while another route is current is dropped, so this page does not
        // pull the user out of a different screen.
        if (shown()) _container.read(routerProvider).go(paths::lock);
    });
}

void HomePlaceholderController::selectTab(int index) {
    guardEntry("Home.selectTab", [&] {
        // With the nine keys, 0 to 8 are accepted; -1 and 9 leave the tab as it is.
        if (index < 0 || index >= tabKeys().size()) return;
        _container.read(currentTabProvider).set(index);
    });
}

void HomePlaceholderController::lock() {
    kLog.info(QStringLiteral("Locked by the staff member"));
    goToLock();
}

void HomePlaceholderController::staffShifts() {
    guardEntry("Home.staffShifts", [&] {
        if (!_host) return;
        startDetached(pokazatZminyPersonalu(_host), QStringLiteral("Home: staff shifts"));
    });
}

void HomePlaceholderController::reports() {
    guardEntry("Home.reports", [&] {
        if (_host) _container.read(reportsScreenProvider).show(_host);
    });
}

void HomePlaceholderController::terminals() {
    guardEntry("Home.terminals", [&] {
        if (!_host) return;
        startDetached(showPosTerminalConnectDialog(_host), QStringLiteral("Home: terminal settings"));
    });
}

void HomePlaceholderController::closeShift() {
    guardEntry("Home.closeShift", [&] {
        // A QCoro task runs at once up to its first suspension, so `_closing` is already true when
        // this method returns and a second tap stops here.
        if (_closing) return;
        startDetached(runCloseShift(), QStringLiteral("Home: closing the shift"));
    });
}

QCoro::Task<void> HomePlaceholderController::runCloseShift() {
    std::weak_ptr<bool> alive = _alive;
    _closing = true;
    emit changed();
    bool closed = false;
    try {
        closed = co_await _container.read(shiftDialogsProvider).closeShift(_host, true);
    } catch (...) {
        // A dialog that throws is treated as a shift not closed; the code below still runs and
        // clears `_closing`, without which the button would stay blocked.
        kLog.warning(QStringLiteral("Close-shift dialog failed: ") + describeError(std::current_exception()));
    }
    // The dialog may outlast the page, so this test comes before the writes to members and the
    // signals.
    if (!alive.lock()) co_return;
    _closing = false;
    kLog.info(closed ? QStringLiteral("Shift closed") : QStringLiteral("Shift not closed"));
    emit changed();
    emit closeShiftEnded();
}

void HomePlaceholderController::printers() {
    guardEntry("HomePlaceholderController.printers", [&] {
        if (_host) startDetached(showPrinterConnectDialog(_host), QStringLiteral("printers dialog"));
    });
}

}  // namespace quenla
