/*
 * Backs the dashboard and the more tab with objects that read shared state from a provider
 * container and start the cashier's actions. HomeTabModel holds what both tabs need, and
 * DashboardController and MoreTabController add their own readings and actions to it. Getters ask
 * the container afresh, while the watches merely emit changed() so that the view asks again.
 * Longer actions run as detached coroutines: they take a weak pointer to _alive before the first
 * wait and test it before touching members afterwards, because the tab may be destroyed meanwhile.
 * Flags such as _closing, _refreshing and _loggingOut turn away a second press while the first is
 * running.
 */
#include "presentation/screens/home/home_tabs.h"

#include "core/config/app_version.h"
#include "core/errors/entry_guard.h"
#include "core/localization/localization.h"
#include "core/routing/app_router.h"
#include "core/utils/clock.h"
#include "core/utils/date_time_utils.h"
#include "core/utils/detached_task.h"
#include "core/utils/logger.h"
#include "i18n/date_skeleton.h"
#include "presentation/providers/app_container.h"
#include "presentation/providers/auth_provider.h"
#include "presentation/providers/booking_notifier.h"
#include "presentation/providers/booking_openers.h"
#include "presentation/providers/offline_sync_provider.h"
#include "presentation/providers/online_order_counts.h"
#include "presentation/providers/page_openers.h"
#include "presentation/providers/payment/payment_memo.h"
#include "presentation/providers/pos_terminal_provider.h"
#include "presentation/providers/printer_provider.h"
#include "presentation/providers/session_provider.h"
#include "presentation/providers/shift_dialog_providers.h"
#include "presentation/providers/table_provider.h"
#include "presentation/providers/table_selection_provider.h"
#include "presentation/providers/ticket/ticket_provider.h"
#include "presentation/providers/transactions_modal_provider.h"
#include "presentation/screens/auth/lock_prompts.h"
#include "presentation/screens/auth/shift_dialogs.h"
#include "presentation/screens/bookings/booking_form.h"
#include "presentation/screens/printers/printer_connect_controller.h"
#include "presentation/screens/shift/staff_shifts_controller.h"
#include "presentation/screens/terminals/pos_terminal_connect_controller.h"
#include "presentation/screens/tickets/new_ticket.h"
#include "presentation/widgets/common/sale_refusal_notice.h"
#include "presentation/widgets/common/toast_notification.h"
#include "presentation/widgets/products/product_add_flow.h"
#include "presentation/widgets/products/product_add_ui.h"

#include <algorithm>
#include <cmath>

namespace quenla {

namespace {
// Held by the file and not by an object, so a coroutine can still log after its controller has
// been destroyed.
const Logger kTabsLog(QStringLiteral("HomeTabs"));

}  // namespace

// ---- HomeTabModel ----

HomeTabModel::HomeTabModel(state::ProviderContainer& container, QObject* parent) : QObject(parent), _container(container) {
    // Each lambda spells out an auto& return type because plain deduction would try to copy the
    // holder, and a listener must sit on the container's own object.
    watch([&]() -> auto& { return _container.read(currentShiftProvider); });
    watch([&]() -> auto& { return _container.read(isShiftOpenProvider); });
    watch([&]() -> auto& { return _container.read(cashRegisterDisplayNameProvider); });
    watch([&]() -> auto& { return _container.read(offlineSyncProvider); });
}

// The coroutines hold weak pointers to this flag and test whether it has expired, not the value
// set here. Expiry comes when the shared pointer is released with the object, so a long-lived
// shared copy elsewhere would make a destroyed tab look alive.
HomeTabModel::~HomeTabModel() { *_alive = false; }

// Takes a callable instead of the holder so that the container is read inside the try. With the
// holder as argument, a failing read would throw at the call and abort the constructor, taking the
// remaining watches with it.
template <class Read>
void HomeTabModel::watch(Read read) {
    try {
        // The values are ignored, so one generic listener fits holders of different state types.
        // It captures this, so the subscriptions kept in _watches must not outlive the model.
        _watches.push_back(read().listen([this](const auto&, const auto&) { emit changed(); }));
    } catch (...) {
        // No holder in this container: that part of the view stays as it is.
    }
}

// The host is the item on which dialogs and screens are opened. Setting the same item again emits
// nothing, which keeps a QML binding from being evaluated needlessly.
void HomeTabModel::setHost(QQuickItem* host) {
    if (_host == host) return;
    _host = host;
    emit hostChanged();
}

// The first argument of quietly is the fallback: a container without this holder looks the same as
// a till without a shift.
std::optional<Shift> HomeTabModel::shift() const {
    return quietly(std::optional<Shift>(), [&] { return _container.read(currentShiftProvider).state(); });
}

// Comes from a different holder than shift(), so a shift can be present without being open.
// Callers that need a running shift must ask this and not hasShift().
bool HomeTabModel::shiftOpen() const {
    return quietly(false, [&] { return _container.read(isShiftOpenProvider).state(); });
}

bool HomeTabModel::hasShift() const { return shift().has_value(); }

QString HomeTabModel::shiftId() const {
    const std::optional<Shift> current = shift();
    return current ? QString::number(current->id) : QString();
}

// Needs a start time but no open shift, unlike duration(), so the start of a closed shift that is
// still held can be shown.
QString HomeTabModel::startedAt() const {
    const std::optional<Shift> current = shift();
    if (!current || !current->startTime || current->startTime->isEmpty()) return {};
    return DateTimeUtils::formatUtcToLocalMoment(*current->startTime);
}

// Measured against the clock at the moment of the call, so the text moves on when the property is
// read again. No open shift, no start time or one that cannot be parsed gives an empty string.
QString HomeTabModel::duration() const {
    const std::optional<Shift> current = shift();
    if (!shiftOpen() || !current || !current->startTime) return {};
    const std::optional<QDateTime> start = DateTimeUtils::parseUtcToLocal(*current->startTime);
    return start ? shiftDuration(*start, appClock().now()) : QString();
}

// The time is a parameter, so the limit can be checked for any chosen moment without touching the
// clock. A missing, closed or unreadable shift counts as not over a day.
bool HomeTabModel::overDayAt(const std::optional<Shift>& shift, const QDateTime& now) {
    if (!shift || !shift->isOpen() || !shift->startTime) return false;
    const std::optional<QDateTime> start = DateTimeUtils::parseUtcToLocal(*shift->startTime);
    return start && shiftLongerThanDay(*start, now);
}

// Two sources must agree that the shift is open: the holder behind shiftOpen() and the shift's own
// isOpen() inside overDayAt().
bool HomeTabModel::overDay() const { return shiftOpen() && overDayAt(shift(), appClock().now()); }

QString HomeTabModel::cashRegisterName() const {
    return quietly(QString(), [&] { return _container.read(cashRegisterDisplayNameProvider).state(); });
}

bool HomeTabModel::preparing() const {
    return quietly(false, [&] { return _container.read(offlineSyncProvider).state().isSyncing; });
}

double HomeTabModel::progress() const {
    return quietly(0.0, [&] { return _container.read(offlineSyncProvider).state().overallProgress; });
}

bool HomeTabModel::prepared() const {
    return quietly(false, [&] { return _container.read(offlineSyncProvider).state().isComplete(); });
}

// Truncates, so 0.999 gives 99 and 100 is not shown early; 1.2 is clamped to 100 and -0.1 to 0.
// The finite test must come first: clamp lets NaN through, and converting NaN to int is undefined.
// Infinity therefore gives 0, not 100.
int HomeTabModel::percentOf(double progress) {
    if (!std::isfinite(progress)) return 0;
    return int(std::trunc(std::clamp(progress, 0.0, 1.0) * 100.0));
}

void HomeTabModel::openShift() {
    guardEntry("HomeTab.openShift", [&] {
        if (!_host) return;
        // The lambda captures nothing and takes its values as parameters, because parameters are
        // copied into the coroutine frame while captures die with the temporary lambda at the
        // first suspension. It uses nothing of this model, so it needs no check of _alive.
        startDetached(
            [](state::ProviderContainer& container, QPointer<QQuickItem> on) -> QCoro::Task<void> {
                co_await container.read(shiftDialogsProvider).offerOpenShift(on);
            }(_container, _host),
            QStringLiteral("Home: open shift"));
    });
}

void HomeTabModel::closeShift() {
    guardEntry("HomeTab.closeShift", [&] {
        if (_closing || !_host) return;
        // A QCoro task runs at once up to its first real wait, so _closing is already set when
        // this call returns and a second press is turned away.
        startDetached(runCloseShift(), QStringLiteral("Home: closing the shift"));
    });
}

QCoro::Task<void> HomeTabModel::runCloseShift() {
    std::weak_ptr<bool> alive = _alive;
    _closing = true;
    emit changed();
    // Stays false when the dialog throws, so a failure ends like a cancelled dialog: the flag is
    // released and closeShiftEnded still goes out.
    bool closed = false;
    try {
        closed = co_await _container.read(shiftDialogsProvider).closeShift(_host, true);
    } catch (...) {
        kTabsLog.warning(QStringLiteral("Close-shift dialog failed: ") + describeError(std::current_exception()));
    }
    // Nothing of this object may be read before this test, since the dialog can stay open longer
    // than the tab exists.
    if (!alive.lock()) co_return;
    _closing = false;
    kTabsLog.info(closed ? QStringLiteral("Shift closed") : QStringLiteral("Shift not closed"));
    emit changed();
    emit closeShiftEnded();
}

void HomeTabModel::reports() {
    guardEntry("HomeTab.reports", [&] {
        if (_host) _container.read(reportsScreenProvider).show(_host);
    });
}

void HomeTabModel::staffShifts() {
    guardEntry("HomeTab.staffShifts", [&] {
        // This dialog is a coroutine, unlike the screens opened with show(). An error after its
        // first suspension cannot reach guardEntry, which has returned by then, so the task goes
        // to startDetached with a label of its own.
        if (_host) startDetached(showStaffShifts(_host), QStringLiteral("Home: staff shifts"));
    });
}

void HomeTabModel::cashOperations() {
    guardEntry("HomeTab.cashOperations", [&] {
        if (_host) _container.read(transactionsModalProvider).show(_host);
    });
}

void HomeTabModel::printers() {
    guardEntry("HomeTab.printers", [&] {
        if (_host) startDetached(showPrinterConnectDialog(_host), QStringLiteral("Home: printers dialog"));
    });
}

void HomeTabModel::terminals() {
    guardEntry("HomeTab.terminals", [&] {
        if (_host) startDetached(showPosTerminalConnectDialog(_host), QStringLiteral("Home: terminal settings"));
    });
}

void HomeTabModel::settings() {
    guardEntry("HomeTab.settings", [&] {
        if (_host) _container.read(settingsScreenProvider).show(_host);
    });
}

void HomeTabModel::language() {
    guardEntry("HomeTab.language", [&] {
        if (_host) _container.read(languageScreenProvider).show(_host);
    });
}

void HomeTabModel::help() {
    guardEntry("HomeTab.help", [&] {
        if (_host) _container.read(helpSupportScreenProvider).show(_host);
    });
}

void HomeTabModel::bookings() {
    guardEntry("HomeTab.bookings", [&] {
        if (_host) _container.read(bookingsScreenProvider).show(_host);
    });
}

void HomeTabModel::prepareOffline() {
    guardEntry("HomeTab.prepareOffline", [&] {
        // Asks the sync holder instead of a local flag, so a preparation started from elsewhere
        // also blocks this one.
        if (preparing()) return;
        // The host is not required here, unlike in the neighbouring actions; without one a null
        // pointer is passed on.
        startDetached(startOfflineSync(QPointer<QObject>(_host.data()), _container),
                      QStringLiteral("Home: offline preparation"));
    });
}

void HomeTabModel::selectTab(int index) {
    guardEntry("HomeTab.selectTab", [&] {
        // Indexes 0 to 8 are accepted and others are ignored. The 9 has to match
        // HomeScreenController::kTabCount, or a tab added there could not be selected from here.
        if (index >= 0 && index < 9) _container.read(currentTabProvider).set(index);
    });
}

// ---- DashboardController ----

DashboardController::DashboardController(QObject* parent) : DashboardController(appContainer(), parent) {}

DashboardController::DashboardController(state::ProviderContainer& container, QObject* parent) : HomeTabModel(container, parent) {
    watch([&]() -> auto& { return _container.read(authProvider); });
    watch([&]() -> auto& { return _container.read(pendingSyncProvider); });
    // The count is brought up to date right after the dashboard is made.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Queued, so it runs from the event loop once the constructor has returned. With this
            // object as context, Qt drops the call if the dashboard is destroyed first.
            guardEntry("Dashboard.pendingCount", [&] {
                startDetached(_container.read(pendingSyncProvider).refreshPendingCount(), QStringLiteral("Dashboard: pending count"));
            });
        },
        Qt::QueuedConnection);
}

QDateTime DashboardController::now() const { return appClock().now().toLocalTime(); }

// The limits belong to the later greeting: 11:59 is morning, 12:00 and 16:59 are afternoon, 17:00
// is evening. Half past midnight counts as morning.
QString DashboardController::greetingKeyAt(const QTime& time) {
    if (time.hour() < 12) return QStringLiteral("dashboard.goodMorning");
    if (time.hour() < 17) return QStringLiteral("dashboard.goodAfternoon");
    return QStringLiteral("dashboard.goodEvening");
}

QString DashboardController::firstName() const {
    const QString first = quietly(QString(), [&] {
        // Empty parts are skipped, so leading spaces do not produce an empty first name. value(0)
        // gives an empty string for a blank name, where at(0) would fail on the empty list.
        const std::optional<UserModel>& user = _container.read(authProvider).state().user;
        return user ? user->name.split(u' ', Qt::SkipEmptyParts).value(0) : QString();
    });
    return first.isEmpty() ? QStringLiteral("User") : first;
}

// The skeleton names the fields and the locale decides their order and separators, in contrast to
// the fixed pattern of timeText().
QString DashboardController::dateText() const { return i18n::formatSkeleton(now(), QStringLiteral("MMMEd"), translator().locale()); }

QString DashboardController::timeText() const { return now().toString(QStringLiteral("HH:mm")); }

bool DashboardController::online() const {
    // Falls back to true, so a container without the sync holder does not present the till as
    // offline.
    return quietly(true, [&] { return _container.read(pendingSyncProvider).state().isOnline; });
}

bool DashboardController::syncing() const {
    return quietly(false, [&] { return _container.read(pendingSyncProvider).state().isSyncing; });
}

int DashboardController::pendingCount() const {
    return quietly(0, [&] { return _container.read(pendingSyncProvider).state().pendingCount; });
}

void DashboardController::refresh() {
    guardEntry("Dashboard.refresh", [&] {
        if (_refreshing) return;
        startDetached(runRefresh(), QStringLiteral("Dashboard: refresh"));
    });
}

QCoro::Task<void> DashboardController::runRefresh() {
    std::weak_ptr<bool> alive = _alive;
    // Taken as a local reference because the second step runs even if the dashboard was destroyed
    // during the first; reaching _container through this would then be invalid.
    state::ProviderContainer& container = _container;
    _refreshing = true;
    emit changed();
    // Each reports nothing: the session keeps its last context, the count its last value.
    try {
        co_await container.read(sessionProvider).refreshSession();
    } catch (...) {
        kTabsLog.info(QStringLiteral("Session not refreshed: ") + describeError(std::current_exception()));
    }
    // Has its own try, so a session that could not be refreshed does not keep the pending count
    // from being updated.
    try {
        co_await container.read(pendingSyncProvider).refreshPendingCount();
    } catch (...) {
        kTabsLog.info(QStringLiteral("Pending count not refreshed: ") + describeError(std::current_exception()));
    }
    if (!alive.lock()) co_return;
    _refreshing = false;
    emit changed();
    emit refreshEnded();
}

void DashboardController::newTicket() {
    guardEntry("Dashboard.newTicket", [&] { startDetached(createTicket(), QStringLiteral("Dashboard: new ticket")); });
}

QCoro::Task<void> DashboardController::createTicket() {
    std::weak_ptr<bool> alive = _alive;
    const QPointer<DashboardController> self(this);
    // The refused, cancelled and completed exits below report through this, so a listener learns
    // of the end even when no ticket was made. The QPointer makes it a no-op once the dashboard is
    // gone.
    const auto ended = [&] {
        if (self) emit self->newTicketEnded();
    };
    TicketNotifier* store = readOrNone(_container, ticketProvider, kTabsLog);
    OpenShiftOpener* openShift = readOrNone(_container, openShiftOpenerProvider, kTabsLog);
    // The store's guard, before any choice: a role without the right, no open shift.
    auto* session = readOrNone(_container, currentSessionProvider, kTabsLog);
    // Without a ticket store the same question is answered from the session alone, and a missing
    // session holder is passed on as no session.
    const std::optional<SaleRefusal> refusal =
        store ? store->openingRefusal() : ticketOpeningRefusalOf(session ? session->state() : std::nullopt);
    if (refusal) {
        saySaleRefusal(*refusal, openShift, _host);
        ended();
        co_return;
    }
    auto* institution = readOrNone(_container, currentInstitutionProvider, kTabsLog);
    // Checked before the chooser opens, which would otherwise have nothing to offer.
    if (offeredTicketTypes(institution ? institution->state() : std::nullopt).isEmpty()) {
        ToastNotification::warning(translate(QStringLiteral("tickets.noTypesEnabled")));
        ended();
        co_return;
    }
    // Gathered before the wait, so the steps after the choice do not go through this object, which
    // may no longer exist. Entries read with readOrNone may be null.
    NewTicketSources sources{store, readOrNone(_container, tableProvider, kTabsLog),
                             readOrNone(_container, tableSelectionProvider, kTabsLog), readOrNone(_container, currentTabProvider, kTabsLog),
                             openShift};
    const QPointer<QQuickItem> host = _host;
    auto choosing = chooseTicketType(host.data(), institution, TicketTypeTexts::newTicket());
    const std::optional<TicketType> type = co_await std::move(choosing);
    // Stops on a dismissed chooser and also when the tab went away during the choice, so no ticket
    // is created for a screen the cashier has left.
    if (!type || alive.expired()) {
        ended();
        co_return;
    }
    auto creating = createNewTicket(sources, host, *type, alive);
    co_await std::move(creating);
    ended();
}

void DashboardController::newBooking() {
    guardEntry("Dashboard.newBooking", [&] {
        if (!_host) return;
        QPointer<DashboardController> self(this);
        // The form may submit after the dashboard is gone, and the booking then counts as not
        // created. The captured pointer is read before the first suspension, so the coroutine does
        // not depend on the lambda surviving the wait.
        startDetached(_container.read(bookingFormProvider).show(_host, now(), [self](QVariantMap values) -> QCoro::Task<bool> {
            if (!self) co_return false;
            auto submitting = self->submitBooking(std::move(values));
            co_return co_await std::move(submitting);
        }), QStringLiteral("Dashboard: new booking"));
    });
}

QCoro::Task<bool> DashboardController::submitBooking(QVariantMap values) {
    std::weak_ptr<bool> alive = _alive;
    // The form's values are converted before the wait, but the map itself stays in the coroutine
    // frame because the notice after it needs them again.
    auto creating = _container.read(bookingProvider).createBooking(bookingFromForm(values));
    const bool created = co_await std::move(creating);
    // Told only while the dashboard is still the tab shown.
    if (alive.lock() && quietly(true, [&] { return _container.read(currentTabProvider).state() == 0; }))
        tellBookingCreated(&_container.read(bookingProvider), values, created, QStringLiteral("bookings.createSuccess"));
    // The result goes back to the form whether or not a notice was shown, so leaving the tab
    // changes the message and not the outcome.
    co_return created;
}

// ---- MoreTabController ----

MoreTabController::MoreTabController(QObject* parent) : MoreTabController(appContainer(), parent) {}

MoreTabController::MoreTabController(state::ProviderContainer& container, QObject* parent) : HomeTabModel(container, parent) {
    watch([&]() -> auto& { return _container.read(deliveryPendingCountProvider); });
    watch([&]() -> auto& { return _container.read(sitePendingCountProvider); });
    watch([&]() -> auto& { return _container.read(printerProvider); });
    watch([&]() -> auto& { return _container.read(posTerminalProvider); });
}

int MoreTabController::deliveryCount() const {
    return quietly(0, [&] { return _container.read(deliveryPendingCountProvider).state(); });
}

int MoreTabController::siteCount() const {
    return quietly(0, [&] { return _container.read(sitePendingCountProvider).state(); });
}

bool MoreTabController::printerConnected() const {
    return quietly(false, [&] { return _container.read(printerProvider).state().isConnected(); });
}

// An empty string stands both for no connected printer and for a container without the printer
// holder.
QString MoreTabController::printerName() const {
    return quietly(QString(), [&] {
        const std::optional<PosPrinterDevice>& printer = _container.read(printerProvider).state().connectedPrinter;
        return printer ? printer->name : QString();
    });
}

bool MoreTabController::terminalConnected() const {
    return quietly(false, [&] { return _container.read(posTerminalProvider).state().connectedTerminal.has_value(); });
}

QString MoreTabController::terminalName() const {
    return quietly(QString(), [&] {
        const std::optional<PosTerminalDevice>& terminal = _container.read(posTerminalProvider).state().connectedTerminal;
        return terminal ? terminal->name : QString();
    });
}

QString MoreTabController::version() { return AppVersion::version(); }

// None and one printer share the plain text; 3 printers give the text for many with "3" as its
// count.
QString MoreTabController::testPrintTextFor(qsizetype printers) {
    if (printers < 2) return translate(QStringLiteral("printer.printingTestPage"));
    return translate(QStringLiteral("printer.printingToMany"), {{QStringLiteral("count"), QString::number(printers)}}, int(printers));
}

void MoreTabController::testPrint() {
    guardEntry("MoreTab.testPrint", [&] {
        // The text doubles as the running flag: while it is non-empty a test print is under way.
        // It must be cleared at the end, or further presses would be ignored.
        if (!_testPrintText.isEmpty()) return;
        startDetached(runTestPrint(), QStringLiteral("More: test print"));
    });
}

QCoro::Task<void> MoreTabController::runTestPrint() {
    std::weak_ptr<bool> alive = _alive;
    PrinterNotifier& printers = _container.read(printerProvider);
    // The number of printers is taken once at the start, so the text does not follow printers that
    // connect or drop out during the print.
    _testPrintText = testPrintTextFor(printers.state().connectedPrinterIds.size());
    emit changed();
    // Stays false on an exception, so the cashier sees the same error for a throw as for a
    // reported failure; the log tells them apart.
    bool printed = false;
    try {
        printed = co_await printers.printTestPageToAll();
    } catch (...) {
        kTabsLog.warning(QStringLiteral("Test print failed: ") + describeError(std::current_exception()));
    }
    if (!alive.lock()) co_return;
    _testPrintText.clear();
    emit changed();
    if (printed)
        ToastNotification::success(translate(QStringLiteral("printer.testPrintSuccess")), QStringLiteral("check_circle"));
    else
        ToastNotification::error(translate(QStringLiteral("printer.testPrintFailed")));
    emit testPrintEnded();
}

void MoreTabController::logout() {
    guardEntry("MoreTab.logout", [&] {
        if (_loggingOut) return;
        // Tested before any prompt, so a running payment refuses the logout outright. logoutEnded
        // is still emitted, because a view waiting for the end would otherwise wait on.
        if (paymentRunning(_container)) {
            ToastNotification::error(translate(QStringLiteral("auth.paymentRunning")));
            emit logoutEnded();
            return;
        }
        startDetached(runLogout(), QStringLiteral("More: logout"));
    });
}

QCoro::Task<void> MoreTabController::runLogout() {
    std::weak_ptr<bool> alive = _alive;
    state::ProviderContainer& container = _container;
    const QPointer<MoreTabController> self(this);
    _loggingOut = true;
    // Both declined prompts, a failed logout and a successful one pass through here. An exit that
    // skipped it would leave _loggingOut set, and later presses would do nothing.
    const auto ended = [&] {
        if (!self) return;
        self->_loggingOut = false;
        emit self->logoutEnded();
    };
    LockPrompts& prompts = container.read(lockPromptsProvider);
    const bool allowed = co_await prompts.confirmPin(_host, translate(QStringLiteral("pinPidtverdzhennya.dlyaVyhodu")));
    // The order matters: _alive is tested first because the next prompt reads _host, a member of
    // this object.
    if (!alive.lock() || !allowed) {
        ended();
        co_return;
    }
    std::optional<SessionContext> session;
    try {
        // Read after the PIN prompt, so the question describes the shift as it is now and not as
        // it was at the press. Without a session holder, session stays empty and the logout goes
        // on.
        session = container.read(currentSessionProvider).state();
    } catch (...) {
    }
    // One value serves both the question and the logout call, so what the cashier confirmed is
    // what is carried out: with a shift left open, logout receives true.
    const std::optional<ShiftLeftOpen> open = shiftLeftOpen(session);
    const bool yes = co_await prompts.ask(_host, LockPrompts::Question::menuLogout, open);
    if (!alive.lock() || !yes) {
        ended();
        co_return;
    }
    // The router takes the till off the home screen once nobody is logged in; a failure stays
    // logged in and reaches the log of the started task. A shift left open keeps its register
    // this till's for the next login.
    try {
        co_await container.read(authProvider).logout(open.has_value());
    } catch (...) {
        // The flag is released before the rethrow, so the cashier can try again after a failure.
        ended();
        throw;
    }
    // The controller may already be gone here, since a logout takes the home screen away; what
    // follows uses just the file's logger and the guarded ended().
    kTabsLog.info(QStringLiteral("Logged out from the more tab"));
    ended();
}

}  // namespace quenla
