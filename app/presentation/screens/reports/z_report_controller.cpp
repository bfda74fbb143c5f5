/*
 * Loads the sales figures of the current shift, shows them as ready-made texts, prints them and,
 * for an open shift on a fiscal register, files its Z report. bind() must come first: it stores
 * the container that load(), printReport() and sendZ() dereference. Those three are coroutines
 * started detached, so each holds a QPointer to the controller and checks it after waiting before
 * touching members again. State lives in a few flags and optionals, and changed() tells the view
 * to read them again. sendZ() pauses in ask() until answer() supplies the user's reply.
 */
#include "presentation/screens/reports/z_report_controller.h"

#include "core/errors/entry_guard.h"
#include "core/errors/exceptions.h"
#include "core/localization/localization.h"
#include "core/utils/clock.h"
#include "core/utils/date_time_utils.h"
#include "core/utils/detached_task.h"
#include "core/utils/logger.h"
#include "presentation/providers/app_container.h"
#include "presentation/providers/payment/payment_methods_provider.h"
#include "presentation/providers/report_providers.h"
#include "presentation/providers/session_provider.h"
#include "presentation/providers/shift_dialog_providers.h"
#include "presentation/widgets/common/toast_notification.h"
#include "services/currency/currency_service.h"

#include <QCoroSignal>
#include <QLocale>

#include <cmath>
#include <exception>

namespace quenla {

namespace {
// Shared by the coroutines below and by the lookups of the payment methods.
const Logger kZReportDialogLog(QStringLiteral("ZReportDialog"));

// A figure counts from half a kopiyka on.
bool nonZero(double value) { return std::abs(value) >= 0.005; }

// Tickets in any other status keep the shift from its Z report.
int unfinishedTickets(const QList<TicketBrief>& tickets) {
    static const QStringList done = {QStringLiteral("COMPLETED"), QStringLiteral("PAID"), QStringLiteral("CANCELED")};
    return static_cast<int>(std::count_if(tickets.begin(), tickets.end(), [](const TicketBrief& t) { return !done.contains(t.status); }));
}

// An absent moment becomes "--". content() avoids this for the end time of a shift not yet closed
// and passes an empty text instead.
QString when(const std::optional<QDateTime>& at) {
    if (!at) return QStringLiteral("--");
    return DateTimeUtils::shownDateTime(at->toLocalTime());
}

// One {label, value} row for the view. The label is translated at the call, so rows built after a
// change of language carry the new one, while the value must arrive already formatted.
QVariantMap labelled(const QString& labelKey, const QString& value) {
    return {{QStringLiteral("label"), translate(labelKey)}, {QStringLiteral("value"), value}};
}
}  // namespace

// With a shift number the match must be exact: among rows 7 and 8, number 8 gives its row and
// number 9 gives no summary with `missing` set, never a neighbour's figures. Without a number the
// first row is taken. An empty list gives neither a summary nor `missing`, so the dialog can tell
// "no report" from "not this shift".
ShiftReportRow currentShiftRow(const QList<ShiftSalesSummary>& rows, std::optional<qint64> shiftId,
                               std::optional<QDateTime> openedAt) {
    // Within a second: the same moment may come written with or without its milliseconds.
    const auto sameOpening = [&openedAt](const ShiftSalesSummary& r) {
        // An opening unknown on either side does not rule the row out; the number alone then
        // decides. Openings 250 ms apart are the same shift, those a full 1000 ms apart are not.
        return !openedAt || !r.openedAt || std::abs(r.openedAt->msecsTo(*openedAt)) < 1000;
    };
    if (shiftId && !rows.isEmpty()) {
        for (const ShiftSalesSummary& r : rows)
            if (r.shiftId == *shiftId && sameOpening(r)) return {r, false};
        return {std::nullopt, true};
    }
    if (rows.isEmpty()) return {};
    return {rows.first(), false};
}

// Looks for the code anywhere in the text, in this order, and falls back to the general error,
// also for an empty text. sendZ() compares the result with reports.zReportAlreadySent to decide
// whether the report counts as filed, so that key must stay the same in both places.
QString zReportErrorKey(const QString& failure) {
    if (failure.contains(QStringLiteral("Z_REPORT_ALREADY_FILED"))) return QStringLiteral("reports.zReportAlreadySent");
    if (failure.contains(QStringLiteral("REGISTER_NOT_FISCAL"))) return QStringLiteral("reports.registerNotFiscal");
    if (failure.contains(QStringLiteral("NO_OPEN_SHIFT"))) return QStringLiteral("reports.noOpenShift");
    return QStringLiteral("reports.zReportError");
}

ZReportController::ZReportController(QObject* parent) : ShiftDialogController(parent) {}

ZReportController::~ZReportController() = default;

// Meant to be called once per controller: each call adds further subscriptions to _watches. The
// container is kept as a plain pointer and has to outlive the controller.
void ZReportController::bind(state::ProviderContainer& container, bool zReport) {
    _container = &container;
    _zReport = zReport;
    // sendBar() reads the session afresh at each call, so the view must be told when the session
    // changes or the send button would stay as it was.
    _watches.push_back(container.read(currentSessionProvider).listen([this](const auto&, const auto&) { emit changed(); }));
    // The other-methods row is named by the institution's methods, which may load after the dialog opened.
    if (PaymentMethodsNotifier* methods = readOrNone(container, paymentMethodsProvider, kZReportDialogLog))
        _watches.push_back(methods->listen([this](const auto&, const auto&) { emit changed(); }));
    emit changed();
    _loading = true;
    startDetached(load(), QStringLiteral("ZReportDialog: loading"));
}

// The order matters: retry() sets _loading while the old _error is still there, and the loading
// view has to win. Empty covers both an empty report and one without this shift; summaryMissing()
// tells them apart.
ZReportController::View ZReportController::view() const {
    if (_loading) return View::Loading;
    if (_error) return View::Error;
    if (!_summary) return View::Empty;
    return View::Content;
}

// Decides whether sending is offered, and send() asks it again, so a shift closed in the meantime
// is refused even if the button was still on screen. A loaded summary is required: nobody files a
// report whose figures were not shown.
bool ZReportController::sendBar() const {
    if (!_zReport || !_summary || !_container) return false;
    // The Z of a closed shift is read and printed again, never sent.
    const std::optional<SessionContext> session = _container->read(currentSessionProvider).state();
    return session && session->cashRegister.isFiscal && session->shift && session->shift->isOpen();
}

// The sign picks the label and the formatter, so the formatter is given the magnitude: a
// difference of -5 becomes a shortage with 5 passed to toNegativeCurrency. An exact zero still
// gives a row, while an unknown side gives none.
std::optional<CashDifferenceRow> cashDifferenceRow(const std::optional<double>& expected, const std::optional<double>& counted) {
    const std::optional<double> d = cashDifference(expected, counted);
    if (!d) return std::nullopt;
    if (*d < 0) return CashDifferenceRow{QStringLiteral("reports.cashShortage"), toNegativeCurrency(-*d)};
    if (*d > 0) return CashDifferenceRow{QStringLiteral("reports.cashSurplus"), toPositiveCurrency(*d)};
    return CashDifferenceRow{QStringLiteral("reports.cashDifference"), toCurrency(0)};
}

QString cashBalanceValue(const ShownCashBalance& balance) {
    QString amount = toCurrency(balance.amount);
    // A settled balance goes out just as formatted; the line-break handling below concerns the
    // running one alone.
    if (!balance.running) return amount;
    // The amount and the words each keep to one line: a narrow window breaks only between them.
    amount.replace(u' ', QChar::Nbsp);
    QString shown = translate(QStringLiteral("reports.cashBalanceRunning"), {{QStringLiteral("amount"), amount}});
    const qsizetype at = shown.indexOf(amount);
    for (qsizetype i = 0; i < shown.size(); ++i) {
        // Leaves the ordinary spaces right before and right after the amount as the places to
        // break. In "1 250 so far" the amount starts at 0 and is 5 long, so the space at 5 stays
        // and the one in "so far" becomes non-breaking.
        if (shown[i] == u' ' && i != at - 1 && i != at + amount.size()) shown[i] = QChar::Nbsp;
    }
    return shown;
}

// Methods whose name is blank are skipped and the others trimmed, so the joined list has no empty
// entries. An empty method list, as content() passes when the provider is unavailable, ends in the
// general label.
QString otherPaymentsLabel(const QList<PaymentMethod>& methods) {
    QStringList names;
    for (const PaymentMethod& m : methods)
        if (m.fiscalForm == FiscalForm::none && !m.name.trimmed().isEmpty()) names << m.name.trimmed();
    if (names.isEmpty()) return translate(QStringLiteral("reports.otherPayments"));
    return translate(QStringLiteral("reports.otherPaymentsOf"), {{QStringLiteral("methods"), names.join(QStringLiteral(", "))}});
}

// Rebuilt from _summary at each read and holding formatted texts, so the view does no arithmetic
// or currency formatting. Without a summary the map is empty, and the view must cope with absent
// keys.
QVariantMap ZReportController::content() const {
    if (!_summary) return {};
    const ShiftSalesSummary& s = *_summary;
    const double other = otherPayments(s);
    PaymentMethodsNotifier* methods = _container ? readOrNone(*_container, paymentMethodsProvider, kZReportDialogLog) : nullptr;
    // Either kind of refund turns the flag on, while the two refund amounts are passed in any
    // case, zero included.
    const bool refunds = nonZero(s.transactionRefundCashSum) || nonZero(s.transactionRefundCardSum);
    // The signs follow the drawer: sales and income are shown as added, costs and collection as
    // taken out. These five rows appear even at zero; the cash refund row joins them only when
    // there is something to show.
    QVariantList movement = {labelled(QStringLiteral("reports.openingCash"), toCurrency(s.startSum.value_or(0))),
                             labelled(QStringLiteral("reports.cashSales"), toPositiveCurrency(s.ticketCashSum)),
                             labelled(QStringLiteral("reports.cashIncome"), toPositiveCurrency(s.transactionIncomeSum)),
                             labelled(QStringLiteral("reports.cashCosts"), toNegativeCurrency(s.transactionCostSum)),
                             labelled(QStringLiteral("reports.cashCollection"), toNegativeCurrency(s.transactionIncasationSum))};
    if (nonZero(s.transactionRefundCashSum))
        movement << labelled(QStringLiteral("reports.refundCash"), toNegativeCurrency(s.transactionRefundCashSum));
    // What was counted at the close, against the balance.
    QVariantList counted;
    // No counted cash means an empty list. With a count but no known balance the list holds the
    // end balance without a difference row.
    if (s.endSum) {
        counted << labelled(QStringLiteral("reports.endOfShiftBalance"), toCurrency(*s.endSum));
        if (const std::optional<CashDifferenceRow> d = cashDifferenceRow(s.cashBalance, s.endSum)) counted << labelled(d->key, d->value);
    }
    return {{QStringLiteral("shiftId"), u'#' + QString::number(s.shiftId)},
            {QStringLiteral("startTime"), when(s.openedAt)},
            {QStringLiteral("endTime"), s.closedAt ? when(s.closedAt) : QString()},
            {QStringLiteral("totalSales"), toCurrency(s.ticketSum)},
            {QStringLiteral("ticketsCount"), QString::number(s.ticketCount)},
            {QStringLiteral("cashSales"), toCurrency(s.ticketCashSum)},
            {QStringLiteral("cardSales"), toCurrency(s.ticketCardSum)},
            {QStringLiteral("refunds"), refunds},
            {QStringLiteral("refundCash"), toCurrency(s.transactionRefundCashSum)},
            {QStringLiteral("refundCard"), toCurrency(s.transactionRefundCardSum)},
            {QStringLiteral("turnover"), toCurrency(s.ticketNetSum)},
            {QStringLiteral("totalTax"), toCurrency(s.ticketTax)},
            {QStringLiteral("totalDiscount"), toCurrency(s.ticketDiscountSum)},
            {QStringLiteral("cashPayments"), toCurrency(s.ticketCashSum)},
            {QStringLiteral("cardPayments"), toCurrency(s.ticketCardSum)},
            {QStringLiteral("qrPayments"), toCurrency(s.ticketQrSum)},
            {QStringLiteral("institutionPay"), toCurrency(s.ticketInstitutionPaySum)},
            // The rest of the total, so that the rows add up to it; empty when nothing is left.
            {QStringLiteral("otherPayments"), nonZero(other) ? toCurrency(other) : QString()},
            {QStringLiteral("otherPaymentsLabel"), otherPaymentsLabel(methods ? methods->methodsOrFallback() : QList<PaymentMethod>{})},
            {QStringLiteral("cashMovement"), movement},
            {QStringLiteral("cashCounted"), counted},
            {QStringLiteral("cashBalance"), cashBalanceValue(shownCashBalance(s))}};
}

// Results are gathered in locals and moved into members only after the check of `self`, because
// the dialog may be destroyed while the request is under way. Whatever the outcome, a surviving
// controller leaves the loading state and emits loadEnded().
QCoro::Task<void> ZReportController::load() {
    QPointer<ZReportController> self(this);
    // Taken before the first wait: afterwards _container may no longer be reachable through
    // `this`.
    state::ProviderContainer& container = *_container;
    _loading = true;
    _error.reset();
    emit changed();
    std::optional<ShiftReportRow> chosen;
    std::exception_ptr failure;
    try {
        // Reading the providers stands inside the try as well, so a failure there ends in the
        // error view just like a failed request.
        const std::optional<SessionContext> session = container.read(currentSessionProvider).state();
        // The session's shift, else the register's shift closed last.
        std::optional<Shift> shift = container.read(currentShiftProvider).state();
        if (!shift && session) shift = session->lastClosedShift;
        const std::optional<qint64> shiftId = shift ? std::optional<qint64>(shift->id) : std::nullopt;
        const std::optional<qint64> registerId = session ? std::optional<qint64>(session->cashRegister.id) : std::nullopt;
        const QDateTime now = appClock().now();
        // Without a shift, or without its start time, an empty text is passed and
        // shiftPeriodStart() picks the start of the period from `now`.
        const QDateTime from = DateTimeUtils::shiftPeriodStart(shift ? shift->startTime.value_or(QString()) : QString(), now);
        // A closed shift is told from a later one of its number by its opening; the open one is
        // the register's one open shift.
        const std::optional<QDateTime> openedAt = shift && !shift->isOpen()
                                                      ? DateTimeUtils::parseUtcToLocal(shift->startTime.value_or(QString()))
                                                      : std::nullopt;
        const SalesReport report = co_await container.read(shiftClientProvider).getSalesReport(now, from, registerId);
        chosen = currentShiftRow(report.shifts, shiftId, openedAt);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    _loading = false;
    // `chosen` has a value whenever the request succeeded, even if no row matched; its inner
    // summary is then empty and the view shows Empty, not Error. It stays unset only after an
    // exception, so `failure` is set in the other branch.
    if (chosen) {
        _summary = chosen->summary;
        _summaryMissing = chosen->missing;
    } else {
        _error = describeError(failure);
        kZReportDialogLog.warning(QStringLiteral("Report not loaded - ") + *_error);
    }
    emit changed();
    emit loadEnded();
}

// Works only from the error state. Setting _loading here, ahead of the coroutine, makes a second
// press return at the check above.
void ZReportController::retry() {
    guardEntry("ZReportDialog.retry", [&] {
        if (!_container || _loading || !_error) return;
        _loading = true;
        startDetached(load(), QStringLiteral("ZReportDialog: loading"));
    });
}

void ZReportController::dismiss() {
    guardEntry("ZReportDialog.dismiss", [&] { finish(false); });
}

void ZReportController::print() {
    guardEntry("ZReportDialog.print", [&] {
        // Repeated presses while printing are ignored without a signal; a missing printer, by
        // contrast, ends the attempt with printEnded().
        if (!_container || _printing || !_summary) return;
        if (!_container->read(receiptPrinterProvider).isConnected()) {
            ToastNotification::error(translate(QStringLiteral("reports.noPrinterConnected")));
            emit printEnded();
            return;
        }
        // Raised before the coroutine starts, so that the check above already holds for the next
        // press.
        _printing = true;
        emit changed();
        startDetached(printReport(), QStringLiteral("ZReportDialog: printing"));
    });
}

QCoro::Task<void> ZReportController::printReport() {
    QPointer<ZReportController> self(this);
    state::ProviderContainer& container = *_container;
    // A copy, since the controller and its _summary may be gone while the receipt is being built
    // or printed.
    const ShiftSalesSummary summary = *_summary;
    bool printed = false;
    try {
        const QString institution = container.read(institutionDisplayNameProvider).state();
        const QByteArray bytes =
            co_await container.read(reportReceiptProvider).buildShiftReportReceipt(summary, institution, !_zReport, translator().locale());
        // If the dialog was destroyed while the receipt was being built, the bytes are not sent to
        // the printer.
        if (!self) co_return;
        printed = co_await container.read(receiptPrinterProvider).printRawBytes(bytes);
    } catch (...) {
        kZReportDialogLog.warning(QStringLiteral("Report not printed - ") + describeError(std::current_exception()));
    }
    // `printed` is false both after an exception and when the printer reports failure, so one
    // error notice serves both. A dialog already finished shows no notice at all.
    if (!self || isFinished()) co_return;
    if (printed)
        ToastNotification::success(translate(QStringLiteral("reports.printSuccess")));
    else
        ToastNotification::error(translate(QStringLiteral("reports.printError")));
    _printing = false;
    emit changed();
    emit printEnded();
}

// Hands the user's reply to the coroutine waiting in ask(). A second reply to the same question
// finds Question::None and is dropped.
void ZReportController::answer(bool yes) {
    guardEntry("ZReportDialog.answer", [&] {
        if (_question == Question::None) return;
        // Cleared before give(), as the waiting coroutine may go on from there and should find no
        // question pending.
        _question = Question::None;
        emit changed();
        if (_answer) _answer->give(yes);
    });
}

// Shows the question and suspends until answer() replies. The OneAnswer is a child of the
// controller, so it goes with it; in that case the result is false, and callers still have to
// check their own `self` before using members.
QCoro::Task<bool> ZReportController::ask(Question question) {
    QPointer<ZReportController> self(this);
    _question = question;
    emit changed();
    auto* answer = new OneAnswer(this);
    _answer = answer;
    const bool yes = (co_await qCoro(answer, &OneAnswer::given)).toBool();
    if (!self) co_return false;
    answer->deleteLater();
    co_return yes;
}

// Refuses to start while a question is on screen or a report is being sent, as a second sendZ()
// would compete for the same _question and _answer.
void ZReportController::send() {
    guardEntry("ZReportDialog.send", [&] {
        if (!_container || !sendBar() || _sending || _question != Question::None) return;
        startDetached(sendZ(), QStringLiteral("ZReportDialog: sending the Z report"));
    });
}

// The steps run from cheap to final: already filed, tickets reloaded, tickets finished, user's
// consent, and only then the request. Each of the first four can end the attempt with nothing
// sent.
QCoro::Task<void> ZReportController::sendZ() {
    QPointer<ZReportController> self(this);
    state::ProviderContainer& container = *_container;
    const std::optional<Shift> before = container.read(currentShiftProvider).state();
    if (before && before->zReportFiled) {
        ToastNotification::warning(translate(QStringLiteral("reports.zReportAlreadyFiled")));
        emit sendEnded();
        co_return;
    }
    TicketListSource& tickets = container.read(ticketListProvider);
    // The count below decides whether filing may go on, so it needs a fresh list. If the reload
    // fails the attempt stops rather than trusting old tickets.
    const bool reloaded = co_await tickets.refreshTicketsStrict();
    if (!self || isFinished()) co_return;
    if (!reloaded) {
        ToastNotification::warning(translate(QStringLiteral("reports.ticketsCheckFailed")));
        emit sendEnded();
        co_return;
    }
    if (const int open = unfinishedTickets(tickets.state().tickets); open > 0) {
        _openTickets = open;
        // The reply is not used: any answer closes the notice, and the attempt ends, since these
        // tickets must be finished first. Two unfinished tickets out of five show as openTickets
        // 2.
        co_await ask(Question::OpenTickets);
        if (self) emit sendEnded();
        co_return;
    }
    const bool confirmed = co_await ask(Question::Confirm);
    if (!self || isFinished()) co_return;
    if (!confirmed) {
        emit sendEnded();
        co_return;
    }
    // Set only once the user has agreed; until then the pending question is what blocks another
    // send().
    _sending = true;
    emit changed();

    std::optional<FiscalResponse> answer;
    QString failure;
    try {
        answer = co_await container.read(shiftClientProvider).sendZReport();
    } catch (...) {
        failure = describeError(std::current_exception());
        kZReportDialogLog.warning(QStringLiteral("Z report not sent - ") + failure);
    }
    // An answer picks the key by alreadyRegistered; without one the text of the exception does. A
    // failure containing Z_REPORT_ALREADY_FILED thus gives the same key as a response saying the
    // report was registered before.
    const QString key = answer ? (answer->alreadyRegistered ? QStringLiteral("reports.zReportAlreadySent")
                                                            : QStringLiteral("reports.zReportSent"))
                               : zReportErrorKey(failure);
    // A report filed earlier counts as success: the session is marked and the dialog closes with
    // true, though the request itself may have failed.
    const bool filed = answer || key == QStringLiteral("reports.zReportAlreadySent");
    if (filed) {
        // Filed is filed: the session learns it even when the dialog has gone meanwhile.
        SessionNotifier& session = container.read(sessionProvider);
        // The flag is put on the session's shift first, then the session is refreshed. A later
        // sendZ() reads this flag at its start and stops there.
        if (std::optional<Shift> shift = container.read(currentShiftProvider).state()) {
            shift->zReportFiled = true;
            co_await session.updateShift(*shift);
        }
        co_await session.refreshSession();
    }
    if (!self || isFinished()) co_return;
    _sending = false;
    emit changed();
    if (filed) {
        finish(true);
        ToastNotification::success(translate(key));
    } else {
        ToastNotification::error(translate(key));
    }
    emit sendEnded();
}

// Opens the dialog and binds its controller to the application's container. The cast leaves a
// controller of another type unbound.
QCoro::Task<void> showShiftReport(QQuickItem* host, bool zReport) {
    const std::function<void(ShiftDialogController&)> prepare = [zReport](ShiftDialogController& c) {
        if (auto* controller = qobject_cast<ZReportController*>(&c)) controller->bind(appContainer(), zReport);
    };
    co_await showShiftDialog(host, QStringLiteral("ZReportDialog.qml"), prepare);
}

namespace {

// Lets the reports screen open the dialog through an interface. show() returns at once, the dialog
// running detached, and `xReport` is turned round on the way: true reaches bind() as zReport
// false.
class XZReportDialog final : public XZReportOpener {
public:
    void show(QQuickItem* host, bool xReport) override {
        startDetached(showShiftReport(host, !xReport),
                      xReport ? QStringLiteral("Reports: the X report dialog") : QStringLiteral("Reports: the Z report dialog"));
    }
};

}  // namespace

std::shared_ptr<XZReportOpener> makeXZReportOpener(state::ProviderContainer&) { return std::make_shared<XZReportDialog>(); }

}  // namespace quenla
