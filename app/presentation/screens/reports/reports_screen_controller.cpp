/*
 * Feeds the reports screen from the session and the card terminal's state, and starts the reports
 * opened from it. The shift's figures are not stored: each getter reads the providers afresh, so a
 * single changed signal is enough to refresh the whole screen. bind() has to run first, because
 * without a container the getters fall back to empty or false and the report actions do nothing.
 * The terminal reports run as detached coroutines, which check after each wait that the controller
 * still exists and the screen is not finished before they show a result.
 */
#include "presentation/screens/reports/reports_screen_controller.h"

#include "core/errors/entry_guard.h"
#include "core/localization/localization.h"
#include "core/utils/clock.h"
#include "core/utils/date_time_utils.h"
#include "core/utils/detached_task.h"
#include "core/utils/logger.h"
#include "presentation/providers/app_container.h"
#include "presentation/providers/report_providers.h"
#include "presentation/providers/session_provider.h"
#include "presentation/providers/shift_dialog_providers.h"
#include "presentation/screens/reports/sales_report_controller.h"
#include "presentation/widgets/common/toast_notification.h"

#include <QCoroSignal>

namespace quenla {

namespace {
const Logger kReportsScreenLog(QStringLiteral("ReportsScreen"));

class ReportsScreenWindow final : public ReportsScreenOpener {
public:
    // Does not wait for the screen to close; the task runs detached under the given label.
    void show(QQuickItem* host) override { startDetached(showReports(host), QStringLiteral("Reports screen")); }
};
}  // namespace

std::shared_ptr<ReportsScreenOpener> makeReportsScreenOpener() { return std::make_shared<ReportsScreenWindow>(); }

ReportsScreenController::ReportsScreenController(QObject* parent) : ShiftDialogController(parent) {}

ReportsScreenController::~ReportsScreenController() = default;

// The callback captures this, so the subscriptions are kept in a member and are destroyed along
// with the controller. Call it once: each call adds two more watches.
void ReportsScreenController::bind(state::ProviderContainer& container, QQuickItem* host) {
    _container = &container;
    _host = host;
    auto changedAlways = [this](const auto&, const auto&) { emit changed(); };
    _watches.push_back(container.read(currentSessionProvider).listen(changedAlways));
    _watches.push_back(container.read(terminalReportsProvider).listen(changedAlways));
    // Bindings read before this point saw no container and hold the fallback values; this makes
    // them read again.
    emit changed();
}

std::optional<Shift> ReportsScreenController::shift() const {
    if (!_container) return std::nullopt;
    const std::optional<SessionContext> session = _container->read(currentSessionProvider).state();
    if (!session) return std::nullopt;
    // The session's own shift wins. With the closed one as fallback, hasShift() can be true while
    // shiftOpen() is false.
    return session->shift ? session->shift : session->lastClosedShift;
}

bool ReportsScreenController::shiftOpen() const {
    const std::optional<Shift> s = shift();
    return s && s->isOpen();
}

QString ReportsScreenController::shiftId() const {
    const std::optional<Shift> s = shift();
    // No shift gives an empty text, so it cannot be mistaken for an id of 0.
    return s ? QString::number(s->id) : QString();
}

QString ReportsScreenController::startedAt() const {
    const std::optional<Shift> s = shift();
    if (!s || !s->startTime) return QString();
    return translate(QStringLiteral("reports.startedAt"),
                     {{QStringLiteral("time"), DateTimeUtils::formatUtcToLocalMoment(*s->startTime)}});
}

bool ReportsScreenController::fiscal() const {
    if (!_container) return false;
    const std::optional<SessionContext> session = _container->read(currentSessionProvider).state();
    // Without a session the register counts as not fiscal, which also decides the text chosen by
    // zDescriptionKey().
    return session && session->cashRegister.isFiscal;
}

QString ReportsScreenController::zDescriptionKey() const {
    return fiscal() ? QStringLiteral("reports.zReportDesc") : QStringLiteral("reports.zReportDescNefiskalna");
}

bool ReportsScreenController::terminalConnected() const {
    return _container && _container->read(terminalReportsProvider).state().connectedTerminal.has_value();
}

QString ReportsScreenController::durationText() const {
    const std::optional<Shift> s = shift();
    // A missing start time reaches the parser as an empty text, so no shift and no readable start
    // end the same way, as "-". The length is worked out for the moment of the read.
    const std::optional<QDateTime> start = s ? DateTimeUtils::parseUtcToLocal(s->startTime.value_or(QString())) : std::nullopt;
    return start ? shiftDuration(*start, appClock().now()) : QStringLiteral("-");
}

bool ReportsScreenController::durationLong() const {
    const std::optional<Shift> s = shift();
    const std::optional<QDateTime> start = s ? DateTimeUtils::parseUtcToLocal(s->startTime.value_or(QString())) : std::nullopt;
    return start && shiftLongerThanDay(*start, appClock().now());
}

QString ReportsScreenController::startTimeText() const {
    const std::optional<Shift> s = shift();
    return DateTimeUtils::formatUtcToLocalMoment(s ? s->startTime.value_or(QString()) : QString());
}

bool ReportsScreenController::zReportFiled() const {
    const std::optional<Shift> s = shift();
    return s && s->zReportFiled;
}

QString ReportsScreenController::statusKey() const {
    return shiftOpen() ? QStringLiteral("reports.shiftOpen") : QStringLiteral("reports.shiftClosed");
}

void ReportsScreenController::close() {
    // The answer comes before finish(), so a total report still waiting on its question resumes
    // with false and does not reach the terminal.
    if (_answer) _answer->give(false);
    finish(false);
}

void ReportsScreenController::openSalesReport() {
    guardEntry("Reports.openSalesReport", [&] {
        if (_host) startDetached(showSalesReport(_host), QStringLiteral("Sales report dialog"));
    });
}

void ReportsScreenController::openZReport() {
    guardEntry("Reports.openZReport", [&] {
        // hasShift() rather than shiftOpen(): the reports of a shift already closed can be opened
        // too. The flag picks the kind, false for Z and true for X.
        if (_container && hasShift()) _container->read(xzReportOpenerProvider).show(_host, false);
    });
}

void ReportsScreenController::openXReport() {
    guardEntry("Reports.openXReport", [&] {
        if (_container && hasShift()) _container->read(xzReportOpenerProvider).show(_host, true);
    });
}

void ReportsScreenController::terminalXReport() {
    guardEntry("Reports.terminalXReport", [&] {
        if (_container) startDetached(runTerminalX(), QStringLiteral("Terminal X report"));
    });
}

void ReportsScreenController::terminalTotalReport() {
    guardEntry("Reports.terminalTotalReport", [&] {
        // One question at a time: a second one would replace _answer and leave the first coroutine
        // without a reply.
        if (_container && !_confirmOpen) startDetached(runTerminalTotal(), QStringLiteral("Terminal total report"));
    });
}

void ReportsScreenController::answerTotalReport(bool confirmed) {
    // _answer is null before the first question and again once its object is deleted, so a stray
    // call then does nothing.
    if (_answer) _answer->give(confirmed);
}

QCoro::Task<void> ReportsScreenController::runTerminalX() {
    // The controller can be destroyed during the wait, so members may be touched after it only if
    // self is still set.
    QPointer<ReportsScreenController> self(this);
    // The holder lives with the container: a report running while the screen closes still ends.
    TerminalReports& terminal = _container->read(terminalReportsProvider);
    ToastNotification::info(translate(QStringLiteral("reports.posXBalanceRequested")));
    const bool done = co_await terminal.generateXReport();
    // The terminal finishes its report either way; only the toast and the signal are dropped once
    // the screen has closed.
    if (!self || isFinished()) co_return;
    if (done)
        ToastNotification::success(translate(QStringLiteral("reports.posXBalanceDone")));
    else
        ToastNotification::error(translate(QStringLiteral("reports.posXBalanceFailed")));
    emit terminalReportEnded();
}

QCoro::Task<void> ReportsScreenController::runTerminalTotal() {
    QPointer<ReportsScreenController> self(this);
    // Set before the first wait. A QCoro task runs at once up to that point, so the check in
    // terminalTotalReport() already sees it on the next click.
    _confirmOpen = true;
    emit changed();
    // Parented to the controller, so it is freed with it if the question is never answered.
    auto* answer = new OneAnswer(this);
    _answer = answer;
    // Waits here until answerTotalReport() or close() gives the answer.
    const bool confirmed = (co_await qCoro(answer, &OneAnswer::given)).toBool();
    if (!self) co_return;
    // Deleted later, not at once, because the object may still be inside the signal that resumed
    // this coroutine.
    answer->deleteLater();
    _confirmOpen = false;
    emit changed();
    // Both a refusal and a closed screen stop here, before the terminal is asked for anything.
    if (!confirmed || isFinished()) {
        emit terminalReportEnded();
        co_return;
    }
    TerminalReports& terminal = _container->read(terminalReportsProvider);
    const bool done = co_await terminal.generateTotalReport();
    if (!self || isFinished()) co_return;
    if (done)
        ToastNotification::success(translate(QStringLiteral("reports.posTotalReportDone")));
    else
        ToastNotification::error(translate(QStringLiteral("reports.posTotalReportFailed")));
    emit terminalReportEnded();
}

QCoro::Task<void> showReports(QQuickItem* host) {
    // A named function: a temporary inside the awaited call is destroyed twice by g++ 12.
    const std::function<void(ShiftDialogController&)> prepare = [host](ShiftDialogController& c) {
        // prepare binds the controller to the app's container; the host is passed on because the
        // sales, X and Z dialogs open over it.
        if (auto* controller = qobject_cast<ReportsScreenController*>(&c)) controller->bind(appContainer(), host);
    };
    co_await showShiftDialog(host, QStringLiteral("ReportsScreen.qml"), prepare);
}

}  // namespace quenla
