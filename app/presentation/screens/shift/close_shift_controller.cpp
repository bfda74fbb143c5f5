/*
 * Closes a cash register shift from a dialog: it checks that closing is allowed, closes, prints
 * the chosen reports and then logs out or moves on. bind() stores the container, watches its
 * holders and starts refreshAll(); the getters read those holders live. submit() makes the
 * immediate checks and starts close(), which reloads tickets and pending sales and checks them
 * again before asking for the close. close() is a coroutine that may outlive its dialog, so it
 * holds a QPointer to itself and tests it after waits before touching members. The free functions
 * word errors, print reports and show the dialog.
 */
#include "presentation/screens/shift/close_shift_controller.h"

#include "core/errors/entry_guard.h"
#include "core/localization/localization.h"
#include "core/routing/app_router.h"
#include "core/utils/clock.h"
#include "core/utils/date_time_utils.h"
#include "core/utils/detached_task.h"
#include "core/utils/logger.h"
#include "domain/access/staff_permissions.h"
#include "core/utils/money_input.h"
#include "core/utils/ticket_utils.h"
#include "presentation/providers/app_container.h"
#include "presentation/providers/auth_provider.h"
#include "presentation/providers/session_provider.h"
#include "presentation/providers/shift_dialog_providers.h"
#include "presentation/providers/shift_provider.h"
#include "presentation/providers/payment/payment_memo.h"
#include "presentation/widgets/common/toast_notification.h"

#include <QCoroSignal>
#include <QRegularExpression>

#include <algorithm>
#include <exception>
#include <optional>
#include <vector>

namespace quenla {

namespace {
const Logger kCloseShiftDialogLog(QStringLiteral("CloseShiftDialog"));

// Wraps one placeholder and its value in the map that translate() and ShiftNotice take.
QHash<QString, QString> named(const QString& name, const QString& value) { return {{name, value}}; }

// Opens a listed ticket in the ticket panel and shows the Products tab; a ticket that cannot be
// opened is said so.
QCoro::Task<void> openListedTicket(state::ProviderContainer& container, QString id) {
    // `id` is taken by value and so lives in the coroutine frame: openTicket() starts this
    // detached and returns, and a reference to its argument would dangle after the await.
    const bool opened = co_await container.read(ticketListProvider).openTicket(id);
    if (!opened) {
        ToastNotification::error(translate(QStringLiteral("tickets.openFailed")));
        co_return;
    }
    container.read(currentTabProvider).set(1);
}

// Call it only inside a catch block: the bare `throw` raises the exception being handled again to
// learn its type, and with none active the program terminates.
QString describeCurrent() {
    try {
        throw;
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}
}  // namespace

// Turns a raw error text into a message key by searching it for known codes. The first match wins,
// so the order is a priority: a text holding both NETWORK_ERROR and VALIDATION_ERROR is told as a
// network error. No text at all and a text with no known code both give the general
// shift.errorClosing.
ShiftNotice closeShiftErrorNotice(const std::optional<QString>& error) {
    if (!error) return {QStringLiteral("shift.errorClosing"), {}};
    const QString& e = *error;
    // The parts are decoded as UTF-8 because one of them has Cyrillic letters. The search is
    // case-sensitive.
    auto any = [&e](std::initializer_list<const char*> parts) {
        for (const char* part : parts)
            if (e.contains(QString::fromUtf8(part))) return true;
        return false;
    };
    // Said first: whatever the answer was, the register list could not tell whether it closed.
    if (e.contains(kShiftOutcomeUnknown)) return {QStringLiteral("errors.outcomeUnknown"), {}};
    if (any({"LastDocumentMustBeZRep", "Z-звіт", "424"})) return {QStringLiteral("shift.fiscal.sendZReportFirst"), {}};
    if (any({"SERVER_ERROR_500"})) return {QStringLiteral("shift.errors.serverError"), {}};
    if (any({"SERVER_UNAVAILABLE"})) return {QStringLiteral("shift.errors.serverUnavailable"), {}};
    if (any({"NETWORK_ERROR"})) return {QStringLiteral("shift.errors.networkError"), {}};
    if (any({"REQUEST_TIMEOUT"})) return {QStringLiteral("shift.errors.timeout"), {}};
    if (any({"UNAUTHORIZED"})) return {QStringLiteral("shift.errors.unauthorized"), {}};
    if (any({"OPEN_TICKETS"})) {
        // Takes the number from the code: "OPEN_TICKETS:3" gives count "3". Without digits after
        // the colon the message is the same, with an empty count.
        static const QRegularExpression count(QStringLiteral("OPEN_TICKETS:(\\d+)"));
        const QRegularExpressionMatch match = count.match(e);
        return {QStringLiteral("shift.closeOpenTicketsFirst"),
                named(QStringLiteral("count"), match.hasMatch() ? match.captured(1) : QString())};
    }
    if (any({"SHIFT_CONFLICT", "SHIFT_NOT_OPEN", "alreadyClosed"})) return {QStringLiteral("shift.alreadyClosed"), {}};
    if (any({"PERMISSION_DENIED"})) return {QStringLiteral("shift.errors.permissionDenied"), {}};
    if (any({"VALIDATION_ERROR"})) return {QStringLiteral("shift.errors.validationError"), {}};
    return {QStringLiteral("shift.errorClosing"), {}};
}

// Prints what was asked for and tells whether all of it came out. Asking for nothing is a success;
// a printer that is not connected is a failure, found before any report is fetched. `request` is a
// copy, so it stays valid across the awaits whatever happens to the dialog.
QCoro::Task<bool> printSelectedReports(state::ProviderContainer& container, ReportPrintRequest request) {
    if (!request.zReport && !request.salesReport) co_return true;
    const QDateTime now = appClock().now();
    const QString startText = request.shiftStartTime.value_or(QString());
    const QDateTime periodStart = DateTimeUtils::shiftPeriodStart(startText, now);
    ReceiptPrinter& printer = container.read(receiptPrinterProvider);
    if (!printer.isConnected()) co_return false;
    const QString institution = container.read(institutionDisplayNameProvider).state();
    const QString locale = translator().locale();
    ReportReceiptBuilder& receipts = container.read(reportReceiptProvider);

    // A part that was not asked for counts as done. A requested one is set to false first and
    // becomes true only from the printer's own result, so an exception or a missing row leaves it
    // false.
    bool zPart = true;
    if (request.zReport) {
        zPart = false;
        try {
            SessionRemoteDataSource& client = container.read(shiftClientProvider);
            const SalesReport report = co_await client.getSalesReport(now, periodStart, request.cashRegisterId);
            std::optional<ShiftSalesSummary> row;
            // This request names the register but no shift, so the report can hold several shifts
            // and the wanted one is picked by id.
            for (const ShiftSalesSummary& summary : report.shifts)
                if (summary.shiftId == request.shiftId) row = summary;
            if (row) {
                const QByteArray bytes = co_await receipts.buildShiftReportReceipt(*row, institution, false, locale);
                zPart = co_await printer.printRawBytes(bytes);
            } else {
                kCloseShiftDialogLog.warning(QStringLiteral("No report row for shift %1").arg(request.shiftId));
            }
        } catch (...) {
            // Swallowed after logging so that a failed Z report does not keep the sales report
            // from being tried.
            kCloseShiftDialogLog.warning(QStringLiteral("Z report not printed - ") + describeCurrent());
        }
    }
    bool salesPart = true;
    if (request.salesReport) {
        salesPart = false;
        try {
            const QDate today = now.date();
            // The printed period begins at the shift's start, or at midnight today if the start is
            // missing or cannot be parsed, and ends with today's last millisecond. A shift opened
            // yesterday at 18:00 and closed today at 09:00 is printed from yesterday 18:00 to
            // today 23:59:59.999.
            const QDateTime from = DateTimeUtils::parseUtcToLocal(startText).value_or(QDateTime(today, QTime(0, 0)));
            const QDateTime to(today, QTime(23, 59, 59, 999));
            SessionRemoteDataSource& client = container.read(shiftClientProvider);
            const SalesReport report =
                co_await client.getSalesReport(to, periodStart, request.cashRegisterId, request.shiftId);
            const QByteArray bytes =
                co_await receipts.buildSalesReportReceipt(to, institution, locale, report, from, request.shiftId);
            salesPart = co_await printer.printRawBytes(bytes);
        } catch (...) {
            kCloseShiftDialogLog.warning(QStringLiteral("Sales report not printed - ") + describeCurrent());
        }
    }
    co_return zPart && salesPart;
}

CloseShiftController::CloseShiftController(QObject* parent) : ShiftDialogController(parent) {}

CloseShiftController::~CloseShiftController() = default;

// Call it once, before the form is used: submit() and the other actions do nothing without a
// container, and refreshAll() dereferences it unchecked, which is why it is started last.
void CloseShiftController::bind(state::ProviderContainer& container, QQuickItem* host, bool navigateAfterClose) {
    _container = &container;
    _host = host;
    _navigateAfterClose = navigateAfterClose;
    auto changedAlways = [this](const auto&, const auto&) { emit changed(); };
    _watches.push_back(container.read(currentSessionProvider).listen(changedAlways));
    _watches.push_back(container.read(currencySymbolProvider).listen(changedAlways));
    _watches.push_back(container.read(ticketListProvider).listen(changedAlways));
    _watches.push_back(container.read(pendingSyncProvider).listen(changedAlways));
    // Wakes the printers: those of the last run reconnect while the form is filled in.
    (void)container.read(receiptPrinterProvider).isConnected();
    emit changed();
    startDetached(refreshAll(), QStringLiteral("CloseShiftDialog: refreshing"));
}

// Empty before bind() as well as when the holder has no session, so the getters built on it need
// no container check of their own.
std::optional<SessionContext> CloseShiftController::session() const {
    if (!_container) return std::nullopt;
    return _container->read(currentSessionProvider).state();
}

std::optional<Shift> CloseShiftController::currentShift() const {
    const auto s = session();
    return s ? s->shift : std::nullopt;
}

// Closing is granted by the same rule as opening. close() asks it again, since the session can
// change while the form is open.
bool CloseShiftController::allowed() const { return mayOpenShifts(session()); }

bool CloseShiftController::fiscal() const {
    const auto s = session();
    return s && s->cashRegister.isFiscal;
}

QString CloseShiftController::shiftId() const {
    const auto shift = currentShift();
    return shift ? QString::number(shift->id) : QString();
}

QString CloseShiftController::openedAt() const {
    const auto shift = currentShift();
    return shift ? DateTimeUtils::formatUtcToLocalDateTime(shift->startTime.value_or(QString())) : QString();
}

bool CloseShiftController::zReportFiled() const {
    const auto shift = currentShift();
    return shift && shift->zReportFiled;
}

// While the list loads its count may be out of date, so blocked() treats loading as a reason to
// wait.
bool CloseShiftController::ticketsLoading() const {
    return _container && _container->read(ticketListProvider).state().isLoading;
}

int CloseShiftController::openTickets() const {
    return _container ? openTicketCount(_container->read(ticketListProvider).state().tickets) : 0;
}

QVariantList CloseShiftController::openTicketList() const {
    QVariantList list;
    if (!_container) return list;
    for (const TicketBrief& t : _container->read(ticketListProvider).state().tickets)
        if (isOpenTicketStatus(t.status))
            list.append(QVariantMap{{QStringLiteral("id"), t.id}, {QStringLiteral("number"), TicketUtils::shortNumber(t.number)}});
    return list;
}

// Counts characters, not value: open tickets shown as "7" and "105" give 3. With no open ticket it
// is 0.
int CloseShiftController::longestTicketNumber() const {
    qsizetype longest = 0;
    if (!_container) return 0;
    for (const TicketBrief& t : _container->read(ticketListProvider).state().tickets)
        if (isOpenTicketStatus(t.status)) longest = std::max(longest, TicketUtils::shortNumber(t.number).size());
    return int(longest);
}

void CloseShiftController::openTicket(const QString& id) {
    guardEntry("CloseShiftDialog.openTicket", [&] {
        // Refused while a close is running, because finish(false) below would end the dialog in
        // the middle of it.
        if (!_container || _closing || isFinished()) return;
        kCloseShiftDialogLog.info(QStringLiteral("Opening ticket %1 from the close-shift dialog").arg(id));
        // The task gets the container and the id, nothing of this controller, so it can go on
        // after the dialog has finished.
        startDetached(openListedTicket(*_container, id), QStringLiteral("CloseShiftDialog: opening a ticket"));
        finish(false);
    });
}

int CloseShiftController::pendingCount() const {
    return _container ? _container->read(pendingSyncProvider).state().pendingCount : 0;
}

bool CloseShiftController::canSyncNow() const {
    if (!_container) return false;
    const PendingSyncState& sync = _container->read(pendingSyncProvider).state();
    return sync.isOnline && !sync.isSyncing;
}

bool CloseShiftController::syncing() const { return _container && _container->read(pendingSyncProvider).state().isSyncing; }

// True for an empty list too, as all_of is. close() therefore also refuses a session whose fiscal
// readiness is unknown.
bool CloseShiftController::cashierKeyForAll() const {
    const QList<LegalEntity> active = activeLegalEntities(session());
    return std::all_of(active.begin(), active.end(), [](const LegalEntity& e) { return e.cashier.has_value(); });
}

// Any one reason is enough: a non-fiscal register with no open tickets and one pending sale is
// blocked, while missing cashier keys matter only on a fiscal one. This works on what the holders
// show now; close() reloads tickets and pending sales before relying on them.
bool CloseShiftController::blocked() const {
    return (fiscal() && !cashierKeyForAll()) || openTickets() > 0 || ticketsLoading() || pendingCount() > 0;
}

QString CloseShiftController::currencySymbol() const {
    return _container ? _container->read(currencySymbolProvider).state() : QString();
}

// Typing never raises a new message: _endSumError stays empty until submit() finds the amount
// wrong, and only from then on is it worked out again with each edit.
void CloseShiftController::setEndSum(const QString& text) {
    // Unchanged text sends no signal, so a field that writes back the value it has just been given
    // does not start another round of updates.
    if (_endSum == text) return;
    _endSum = text;
    // A message already shown follows the amount: it goes as soon as the amount is valid.
    if (!_endSumError.isEmpty()) _endSumError = amountRuleKey(_endSum);
    emit changed();
}

void CloseShiftController::setComment(const QString& text) {
    if (_comment == text) return;
    _comment = text;
    emit changed();
}

void CloseShiftController::setLogoutAfterClose(bool on) {
    if (_logoutAfterClose == on) return;
    _logoutAfterClose = on;
    emit changed();
}

void CloseShiftController::setPrintZReport(bool on) {
    if (_printZReport == on) return;
    _printZReport = on;
    emit changed();
}

void CloseShiftController::setPrintSalesReport(bool on) {
    if (_printSalesReport == on) return;
    _printSalesReport = on;
    emit changed();
}

// While this is on, submit(), cancel() and openTicket() refuse, so a path of close() that leaves
// the dialog open has to turn it off again.
void CloseShiftController::setClosing(bool on) {
    if (_closing == on) return;
    _closing = on;
    emit changed();
}

// The common way out of close() after setClosing(true). The form is unlocked before attemptEnded
// is emitted, so a listener finds it ready for another try. It returns nothing, which lets close()
// write `co_return stop(...)`.
void CloseShiftController::stop(const QString& errorText) {
    setClosing(false);
    ToastNotification::error(errorText);
    emit attemptEnded();
}

QCoro::Task<void> CloseShiftController::refreshAll() {
    QPointer<CloseShiftController> self(this);
    // Held as a local reference because the member cannot be reached once the controller is gone,
    // while the loads may still be running.
    state::ProviderContainer& container = *_container;
    _refreshing = true;
    emit changed();
    // Started together, awaited together; a load that fails is logged and the others still count.
    const auto start = [&container](int which) -> QCoro::Task<void> {
        if (which == 0) return container.read(sessionProvider).refreshSession();
        if (which == 1) return container.read(ticketListProvider).loadTickets();
        return container.read(pendingSyncProvider).refreshPendingCount();
    };
    // Indexed by the same number as the branches of `start`: keep both in one order, or the log
    // names the wrong load.
    static const char* const kLoads[] = {"session", "tickets", "pending count"};
    std::vector<std::optional<QCoro::Task<void>>> loads;
    for (int i = 0; i < 3; ++i) {
        try {
            // A QCoro task begins to run when it is created, so the three loads overlap and the
            // second loop merely collects their ends.
            loads.emplace_back(start(i));
        } catch (...) {
            // An empty slot keeps loads[i] in step with kLoads[i] when a load throws before giving
            // a task.
            loads.emplace_back(std::nullopt);
            kCloseShiftDialogLog.warning(QStringLiteral("Refresh of the %1 failed - ").arg(QString::fromUtf8(kLoads[i])) + describeCurrent());
        }
    }
    for (int i = 0; i < 3; ++i) {
        if (!loads[i]) continue;
        try {
            co_await std::move(*loads[i]);
        } catch (...) {
            kCloseShiftDialogLog.warning(QStringLiteral("Refresh of the %1 failed - ").arg(QString::fromUtf8(kLoads[i])) + describeCurrent());
        }
    }
    // The dialog may have been destroyed during the waits; its members and signals are then out of
    // reach.
    if (!self) co_return;
    _refreshing = false;
    emit changed();
}

void CloseShiftController::sendPendingNow() {
    guardEntry("CloseShiftDialog.sendPendingNow", [&] {
        // Checked again here because the connection or a running sync may have changed since the
        // button was drawn.
        if (!_container || !canSyncNow()) return;
        startDetached(sendPending(), QStringLiteral("CloseShiftDialog: sending pending"));
    });
}

QCoro::Task<void> CloseShiftController::sendPending() {
    QPointer<CloseShiftController> self(this);
    const bool synced = co_await _container->read(pendingSyncProvider).syncNow();
    // A failure is told only while the dialog is still there. `self` is tested before
    // isFinished(), which is a call on this object.
    if (!synced && self && !isFinished()) ToastNotification::error(translate(QStringLiteral("sync.panel.syncNowFailed")));
}

void CloseShiftController::cancel() {
    guardEntry("CloseShiftDialog.cancel", [&] {
        if (_closing) return;
        finish(false);
    });
}

// Empty when no wait is running. The seconds left are rounded up: 2400 ms gives (2400 + 999) /
// 1000 = 3, and 0 ms gives 0. A deadline already passed is held at 0 rather than shown as
// negative.
QString CloseShiftController::printerWait() const {
    if (!_printerTick) return {};
    const qint64 left = std::max<qint64>(0, appClock().now().msecsTo(_printerWaitEnds));
    return translate(QStringLiteral("shift.waitingForPrinter"), named(QStringLiteral("seconds"), QString::number((left + 999) / 1000)));
}

void CloseShiftController::setPrinterWait(bool on) {
    if (on) {
        // The end is kept as a point in time and the timer only makes QML read printerWait()
        // again, so a late or missed tick does not make the countdown wrong.
        _printerWaitEnds = appClock().now().addMSecs(kPrinterWaitMs);
        _printerTick = appClock().createTimer();
        connect(_printerTick.get(), &AppTimer::timeout, this, &CloseShiftController::changed);
        _printerTick->start(1000);
    } else {
        _printerTick.reset();
    }
    emit changed();
}

void CloseShiftController::answerZReport(bool goToReports) {
    guardEntry("CloseShiftDialog.answerZReport", [&] {
        // One answer per question: the waiting flow resumes later, from the event loop.
        if (!_zQuestionOpen) return;
        // Cleared before the signals and before the waiting flow is told, so a second press meets
        // the check above.
        _zQuestionOpen = false;
        emit changed();
        emit zReportAnswered(goToReports);
        if (_answer) _answer->give(goToReports);
    });
}

void CloseShiftController::submit() {
    guardEntry("CloseShiftDialog.submit", [&] {
        // blocked() is asked here as well as by the form, so a call that reaches submit() in
        // another way is held to the same conditions.
        if (!_container || _closing || isFinished() || blocked()) return;
        // No road to a logout while a payment runs: the shift is not closed either.
        if (_logoutAfterClose && paymentRunning(*_container)) {
            ToastNotification::error(translate(QStringLiteral("auth.paymentRunning")));
            return;
        }
        // An empty key means that the amount is accepted. The signal goes out before the return so
        // that the message appears under the field.
        _endSumError = amountRuleKey(_endSum);
        emit changed();
        if (!_endSumError.isEmpty()) return;
        // Passing here does not yet close the shift: close() repeats the permission check and
        // loads fresh data first.
        startDetached(close(), QStringLiteral("CloseShiftDialog: closing"));
    });
}

// Runs in this order: permission and fiscal readiness, fresh tickets, fresh pending sales, the Z
// report and cashier keys, the close itself, printing, and last the session refresh with logout or
// navigation. A check that fails ends the attempt before closeShift() is called, so the shift is
// left as it was.
QCoro::Task<void> CloseShiftController::close() {
    QPointer<CloseShiftController> self(this);
    state::ProviderContainer& container = *_container;
    const std::optional<SessionContext> s = session();
    // The form shows the refusal; nothing closes a shift past it.
    if (!mayOpenShifts(s)) {
        emit attemptEnded();
        co_return;
    }
    // Decided before setClosing(true), so there is no lock to undo and stop() is not needed.
    if (fiscalReadiness(s) == FiscalReadiness::unknown) {
        ToastNotification::error(translate(QStringLiteral("shift.fiscal.entitiesUnknown")));
        emit attemptEnded();
        co_return;
    }
    // Reading through `s` relies on the checks above having turned an empty session away.
    const bool isFiscal = s->cashRegister.isFiscal;
    const QString name = staffFullName(s);
    setClosing(true);

    TicketListSource& tickets = container.read(ticketListProvider);
    // The list on the form may be old, and another till may have opened a ticket since. If the
    // reload fails the close is refused, as the old list proves nothing.
    const bool reloaded = co_await tickets.refreshTicketsStrict();
    // `self` must be tested first: isFinished() on a destroyed controller would be invalid. The
    // same pair follows the later waits.
    if (!self || isFinished()) co_return;
    if (!reloaded) co_return stop(translate(QStringLiteral("shift.ticketsCheckFailed")));
    if (const int open = openTicketCount(tickets.state().tickets); open > 0)
        co_return stop(translate(QStringLiteral("shift.closeOpenTicketsFirst"), named(QStringLiteral("count"), QString::number(open))));

    PendingSyncSource& sync = container.read(pendingSyncProvider);
    co_await sync.refreshPendingCount();
    if (!self || isFinished()) co_return;
    // Sales that cannot go are told before the general pending count, since waiting does not clear
    // them: with 1 held and 4 pending the message names the 1.
    if (const qsizetype held = sync.state().cannotGo.size(); held >= 1)
        co_return stop(translate(QStringLiteral("shift.closeSalesCannotGoFirst"), named(QStringLiteral("count"), QString::number(held))));
    if (const int pending = sync.state().pendingCount; pending >= 1)
        co_return stop(
            translate(QStringLiteral("shift.closePendingTicketsFirst"), named(QStringLiteral("count"), QString::number(pending))));

    if (isFiscal) {
        // Read from the live session rather than from `s`, so a Z report filed and refreshed since
        // the start of this attempt is seen.
        if (!zReportFiled()) {
            // The form is unlocked while the question waits for the user, since nothing is being
            // sent during that time.
            setClosing(false);
            _zQuestionOpen = true;
            emit changed();
            auto* answer = new OneAnswer(this);
            _answer = answer;
            // The coroutine is suspended here until answerZReport() passes the answer on.
            // Whichever answer comes, this attempt ends without closing; after the Z report is
            // filed the user submits again.
            const bool goToReports = (co_await qCoro(answer, &OneAnswer::given)).toBool();
            answer->deleteLater();
            if (!self) co_return;
            if (goToReports && !isFinished()) {
                // Copied before finish(), so that opening the reports page needs nothing from the
                // dialog that is ending.
                QPointer<QQuickItem> host = _host;
                finish(false);
                container.read(reportsScreenProvider).show(host);
            }
            emit attemptEnded();
            co_return;
        }
        if (!cashierKeyForAll())
            co_return stop(translate(QStringLiteral("shift.fiscal.noCashierKeyClose"), named(QStringLiteral("name"), name)));
    }

    // submit() has already put the text through amountRuleKey(); a text that still does not parse
    // counts as 0.
    const double endSum = MoneyInput::parse(_endSum).value_or(0);
    const QString trimmed = _comment.trimmed();
    // A comment of spaces only is sent as none at all, not as an empty string.
    const std::optional<QString> comment = trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
    // From here the choices are copied into locals: the tail of this coroutine runs after the
    // dialog has finished, when the members may no longer exist.
    const bool logout = _logoutAfterClose;
    const bool navigate = _navigateAfterClose;
    const std::optional<Shift> shift = currentShift();
    // The shift's id and start are taken before the close, because the session may no longer have
    // a current shift when the reports are fetched.
    ReportPrintRequest print{_printZReport, _printSalesReport, s->cashRegister.id, shift ? shift->id : 0,
                             shift ? shift->startTime : std::nullopt};
    // The router is read only when it will be used, so a caller that does not navigate needs none.
    router::Router* router = navigate ? &container.read(routerProvider) : nullptr;

    ShiftNotifier& shifts = container.read(shiftProvider);
    const bool closed = co_await shifts.closeShift(logout, comment, endSum);
    if (!self || isFinished()) co_return;
    // The reason is read from the notifier's state, as closeShift() itself returns only yes or no.
    if (!closed) co_return stop(closeShiftErrorNotice(shifts.state().error).text());

    if (print.zReport || print.salesReport) {
        // After a start the printer of the last run may still be reconnecting: wait for it, a
        // while at most, rather than find it missing.
        ReceiptPrinter& printer = container.read(receiptPrinterProvider);
        // Shows the countdown in the form, which is still locked by _closing.
        setPrinterWait(true);
        (void)co_await printer.waitUntilReady(kPrinterWaitMs);
        if (!self) co_return;
        // Comes before the isFinished() check so that the timer is stopped even when the dialog
        // ended during the wait.
        setPrinterWait(false);
        if (isFinished()) co_return;
    }
    // The shift is already closed at this point, so a failed print leads to a warning below and
    // not to stop(). With no report chosen this returns true at once.
    const bool printed = co_await printSelectedReports(container, print);
    if (!self || isFinished()) co_return;
    setClosing(false);
    finish(true);
    // An answer lost while the register list shows the shift closed: it may be another till's close.
    if (shifts.state().doneHereOrElsewhere)
        ToastNotification::warning(translate(QStringLiteral("shift.closedHereOrElsewhere")));
    else
        ToastNotification::success(translate(QStringLiteral("shift.closedSuccessfully")), QStringLiteral("stop_circle"));
    if (!printed) ToastNotification::warning(translate(QStringLiteral("shift.reportsNotPrinted")));
    emit attemptEnded();
    // The dialog is going away: from here on only what was captured is used.
    co_await container.read(sessionProvider).refreshSession();
    // Without navigation the flow ends here, so neither the logout nor the move to register
    // selection below is made.
    if (!navigate) co_return;
    if (logout && paymentRunning(container)) {
        // A payment begun meanwhile: the till stays logged in until it has ended.
        ToastNotification::error(translate(QStringLiteral("auth.paymentRunning")));
    } else if (logout) {
        co_await container.read(authProvider).logout();
    } else {
        router->go(paths::cashRegisterSelection);
    }
}

// Opens the dialog and hands its answer to the caller. The controller finishes with true after a
// successful close, and with false on cancel, on opening a ticket or on going to the reports.
QCoro::Task<std::optional<bool>> showCloseShift(QQuickItem* host, bool navigateAfterClose) {
    // A named function: a temporary inside the awaited call is destroyed twice by g++ 12.
    const std::function<void(ShiftDialogController&)> prepare = [host, navigateAfterClose](ShiftDialogController& c) {
        // The binding is done through the callback because the dialog creates the controller
        // itself; one of another type is left unbound.
        if (auto* controller = qobject_cast<CloseShiftController*>(&c)) controller->bind(appContainer(), host, navigateAfterClose);
    };
    const std::optional<bool> answer = co_await showShiftDialog(host, QStringLiteral("CloseShiftDialog.qml"), prepare);
    co_return answer;
}

}  // namespace quenla
