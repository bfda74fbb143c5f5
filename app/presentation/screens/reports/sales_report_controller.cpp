/*
 * Loads the sales report for a range of days, turns it into formatted rows for the dialog and
 * prints it. A new range goes from selectRange() through load() to loadReport(), which stores the
 * result in _report together with the period it covers; the row getters then build their lists
 * from _report on each read. Loads may overlap, and _loadCounter lets only the newest one store
 * its result. Printing works on copies of the report and its period, so a load running meanwhile
 * cannot mix two ranges. bind() comes first, since load() and print() do nothing without a
 * container.
 */
#include "presentation/screens/reports/sales_report_controller.h"

#include "presentation/screens/reports/z_report_controller.h"

#include "core/errors/entry_guard.h"
#include "core/errors/exceptions.h"
#include "core/localization/localization.h"
#include "core/utils/clock.h"
#include "core/utils/detached_task.h"
#include "core/utils/logger.h"
#include "i18n/date_skeleton.h"
#include "presentation/providers/app_container.h"
#include "presentation/providers/payment/payment_methods_provider.h"
#include "presentation/providers/session_provider.h"
#include "presentation/providers/shift_dialog_providers.h"
#include "presentation/widgets/common/toast_notification.h"
#include "services/currency/currency_service.h"
#include "services/printing/report_print_helper.h"

#include <cmath>

namespace quenla {

namespace {
const Logger kSalesReportLog(QStringLiteral("SalesReport"));

// A range includes both of its days: it runs from 00:00 local time on the first to 23:59:59.999 on
// the last.
QDateTime dayStart(const QDate& day) { return QDateTime(day, QTime(0, 0)); }
QDateTime dayEnd(const QDate& day) { return QDateTime(day, QTime(23, 59, 59, 999)); }

QString locale() { return translator().locale(); }

// The key is a localization key left for the view to translate, while the value is already
// formatted text. Highlighting marks the result lines, such as net sales and turnover.
QVariantMap row(const QString& key, const QString& value, bool highlighted = false) {
    return {{QStringLiteral("key"), key}, {QStringLiteral("value"), value}, {QStringLiteral("highlighted"), highlighted}};
}

QVariantMap payment(const QString& key, double amount, const QString& icon, const QString& tone) {
    return {{QStringLiteral("key"), key},
            {QStringLiteral("value"), toCurrency(amount)},
            {QStringLiteral("icon"), icon},
            {QStringLiteral("tone"), tone}};
}

// A sum taken away: one minus, whatever sign it was booked with; none on a zero.
QString minus(double amount) { return toNegativeCurrency(amount); }
}  // namespace

// The range starts as today alone and is set here, so that the first load from bind() already has
// one.
SalesReportController::SalesReportController(QObject* parent) : ShiftDialogController(parent) {
    const QDate today = appClock().now().toLocalTime().date();
    _startDate = dayStart(today);
    _endDate = dayEnd(today);
}

SalesReportController::~SalesReportController() = default;

// Starts the first load as well, so the container must be stored before load() checks for it.
void SalesReportController::bind(state::ProviderContainer& container) {
    _container = &container;
    load();
}

// The order decides what wins. Loading hides an earlier error, and an error hides the report of an
// earlier load, which stays in _report.
SalesReportController::View SalesReportController::view() const {
    if (_isLoading) return View::loading;
    if (_error) return View::error;
    // A report without tickets still counts as content if it has a shift, because the shift has
    // cash rows and a card to show.
    if (!_report || (_report->ticketsCount < 1 && _report->shifts.isEmpty())) return View::empty;
    return View::content;
}

QString SalesReportController::rangeText() const {
    // Figures of one shift say so: a day's heading over them would read as the whole day's.
    if (_narrowedTo) return translate(QStringLiteral("reports.shiftToday"), {{QStringLiteral("id"), QString::number(*_narrowedTo)}});
    return i18n::formatSkeleton(_startDate, QStringLiteral("yMMMd"), locale()) + QStringLiteral(" - ") +
           i18n::formatSkeleton(_endDate, QStringLiteral("yMMMd"), locale());
}

// Counts 365 days, not a calendar year: on 1 March 2024 the earliest day is 2 March 2023, because
// 29 February lies between. Both limits are read from the clock each time, so they move on when
// the dialog stays open past midnight.
QDate SalesReportController::earliestDate() const { return appClock().now().toLocalTime().date().addDays(-365); }

QDate SalesReportController::latestDate() const { return appClock().now().toLocalTime().date(); }

// Empty before the first report, which keeps "nothing loaded" apart from a formatted zero.
QString SalesReportController::totalSales() const { return _report ? toCurrency(_report->totalSales) : QString(); }

QString SalesReportController::ticketsCount() const { return _report ? QString::number(_report->ticketsCount) : QString(); }

QVariantList SalesReportController::discountRows() const {
    if (!_report) return {};
    const SalesFigures g = SalesFigures::fromReport(*_report);
    QVariantList rows{row(QStringLiteral("reports.grossSales"), toCurrency(g.grossSales)),
                      row(QStringLiteral("reports.totalDiscount"), minus(_report->totalDiscount)),
                      row(QStringLiteral("reports.netSales"), toCurrency(g.netSales), true)};
    // Turnover is shown only when refunds set it apart from net sales. The list has four rows
    // without refunds, seven with them, and eight when part of the refunds is unassigned.
    if (g.hasRefunds()) {
        rows << row(QStringLiteral("reports.refundCash"), minus(g.refundCash))
             << row(QStringLiteral("reports.refundCard"), minus(g.refundCard));
        if (g.hasUnassignedRefund()) rows << row(QStringLiteral("reports.refundUnassigned"), minus(g.refundUnassigned));
        rows << row(QStringLiteral("reports.turnover"), toCurrency(g.turnover), true);
    }
    rows << row(QStringLiteral("reports.totalTax"), toCurrency(_report->totalTax));
    return rows;
}

// The rows draw on two sources: cash and card come from the report's own totals, QR and on the
// house from the sums over its shifts.
QVariantList SalesReportController::paymentRows() const {
    if (!_report) return {};
    const ShiftTotals i = ShiftTotals::fromShifts(_report->shifts);
    QVariantList rows{payment(QStringLiteral("reports.cashPayments"), _report->cashSales, QStringLiteral("payments"),
                              QStringLiteral("positive")),
                      payment(QStringLiteral("reports.cardPayments"), _report->cardSales, QStringLiteral("credit_card"),
                              QStringLiteral("info")),
                      payment(QStringLiteral("reports.qrPayments"), i.qrSum, QStringLiteral("qr_code"), QStringLiteral("purple")),
                      payment(QStringLiteral("reports.onTheHouse"), i.institutionPaySum, QStringLiteral("card_giftcard"),
                              QStringLiteral("warning"))};
    // The rest of the total, so that the rows add up to it.
    if (const double other = otherPayments(*_report); nonZeroAmount(other)) {
        QVariantMap rest = payment(QStringLiteral("reports.otherPayments"), other, QStringLiteral("help_outline"),
                                   QStringLiteral("muted"));
        // The payment methods serve only to word the label. If they cannot be read the list is
        // empty, and the row still appears with its amount.
        PaymentMethodsNotifier* methods = _container ? readOrNone(*_container, paymentMethodsProvider, kSalesReportLog) : nullptr;
        // This row alone carries a label beside its key, since its text depends on the payment
        // methods.
        rest.insert(QStringLiteral("label"), otherPaymentsLabel(methods ? methods->methodsOrFallback() : QList<PaymentMethod>{}));
        rows << rest;
    }
    return rows;
}

// Unlike paymentRows(), each figure here comes from the shift totals, including the cash sales.
QVariantList SalesReportController::cashRows() const {
    if (!_report) return {};
    const ShiftTotals i = ShiftTotals::fromShifts(_report->shifts);
    // The drawer's cash line by line, so that they add up to the balance.
    QVariantList rows{row(QStringLiteral("reports.openingBalance"), toCurrency(i.startSum)),
                      row(QStringLiteral("reports.cashSales"), toPositiveCurrency(i.cashSales)),
                      row(QStringLiteral("reports.deposits"), toPositiveCurrency(i.incomeSum)),
                      row(QStringLiteral("reports.withdrawals"), minus(i.costSum)),
                      row(QStringLiteral("reports.collection"), minus(i.incasationSum))};
    // Shown only when there is an amount, while deposits, withdrawals and collection keep their
    // rows even at zero.
    if (nonZeroAmount(i.refundCash)) rows << row(QStringLiteral("reports.refundCash"), minus(i.refundCash));
    // The drawer row shows shownBalance, whereas the difference below is worked out from
    // cashBalance. Keep the two apart when changing either.
    rows << row(QStringLiteral("reports.cashInDrawer"), cashBalanceValue(i.shownBalance))
         << row(QStringLiteral("reports.endOfShiftBalance"), toCurrency(i.endSum), true);
    // The cash counted at the close against the cash expected, once every shift is closed.
    if (const std::optional<CashDifferenceRow> d =
            cashDifferenceRow(i.cashBalance, i.endSumKnown ? std::optional<double>(i.endSum) : std::nullopt))
        rows << row(d->key, d->value);
    return rows;
}

QVariantList SalesReportController::shiftCards() const {
    if (!_report) return {};
    QVariantList cards;
    for (const ShiftSalesSummary& s : _report->shifts) {
        // A shift without a closing time is open. The flag also guards the card's closing text,
        // which reads closedAt only when it is false.
        const bool open = !s.closedAt.has_value();
        // A missing opening time leaves the day empty and shows the hour as "--:--", so the card
        // keeps its shape.
        const std::optional<QDateTime> opened = s.openedAt ? std::optional(s.openedAt->toLocalTime()) : std::nullopt;
        cards << QVariantMap{
            {QStringLiteral("title"), translate(QStringLiteral("shift.shiftId"), {{QStringLiteral("id"), QString::number(s.shiftId)}})},
            {QStringLiteral("day"), opened ? i18n::formatSkeleton(*opened, QStringLiteral("MMMd"), locale()) : QString()},
            {QStringLiteral("opened"), opened ? i18n::formatSkeleton(*opened, QStringLiteral("Hm"), locale()) : QStringLiteral("--:--")},
            {QStringLiteral("closed"), open ? translate(QStringLiteral("reports.shiftOpen"))
                                            : i18n::formatSkeleton(s.closedAt->toLocalTime(), QStringLiteral("Hm"), locale())},
            {QStringLiteral("open"), open},
            {QStringLiteral("sum"), toCurrency(s.ticketSum)},
            {QStringLiteral("tickets"), translate(QStringLiteral("reports.ticketsN"),
                                                  {{QStringLiteral("count"), QString::number(s.ticketCount)}}, s.ticketCount)}};
    }
    return cards;
}

// Takes the range from _startDate and _endDate, so a caller sets those first. It does not wait for
// the result; loadEnded reports it.
void SalesReportController::load() {
    guardEntry("SalesReport.load", [&] {
        if (_container) startDetached(loadReport(), QStringLiteral("SalesReport: loading"));
    });
}

void SalesReportController::selectRange(const QDate& first, const QDate& last) {
    guardEntry("SalesReport.selectRange", [&] {
        // An invalid day leaves the range and the shown report as they are, and no load starts.
        if (!first.isValid() || !last.isValid()) return;
        // The two days are put in order and then clamped. With today at 10 June, picking 15 June
        // and then 1 June gives 1 to 10 June, and a range wholly in the future shrinks to today
        // alone.
        const QDate from = std::clamp(std::min(first, last), earliestDate(), latestDate());
        const QDate to = std::clamp(std::max(first, last), earliestDate(), latestDate());
        _startDate = dayStart(from);
        _endDate = dayEnd(to);
        // Cleared before the signal, or the heading would go on naming the old shift instead of
        // the new days. loadReport() sets it again if the new range calls for it.
        _narrowedTo.reset();
        emit changed();
        load();
    });
}

void SalesReportController::selectDays(const QString& first, const QString& last) {
    // Text that is not an ISO date parses to an invalid day, which selectRange() ignores.
    selectRange(QDate::fromString(first, Qt::ISODate), QDate::fromString(last, Qt::ISODate));
}

void SalesReportController::print() {
    guardEntry("SalesReport.print", [&] {
        // _isPrinting is set before the first wait of printReport(), so a second click while a
        // print is running starts nothing.
        if (_container && !_isPrinting) startDetached(printReport(), QStringLiteral("SalesReport: printing"));
    });
}

// A load or print still running is not cancelled; it sees isFinished() after its wait and drops
// its result.
void SalesReportController::close() { finish(false); }

QCoro::Task<void> SalesReportController::loadReport() {
    QPointer<SalesReportController> self(this);
    state::ProviderContainer& container = *_container;
    // Each load takes a number, compared with the counter after the wait to tell whether a newer
    // load has started.
    const int number = ++_loadCounter;
    std::optional<qint64> registerId;
    std::optional<qint64> shiftId;
    // Copied because selectRange() may change the members during the wait, while the log, the
    // request and the stored period must name the same days.
    const QDateTime from = _startDate;
    const QDateTime to = _endDate;
    // Kept rather than handled on the spot, so that a failure while reading the session and one
    // from the request take the same path below.
    std::exception_ptr failure;
    SalesReport report;
    try {
        if (const std::optional<SessionContext> session = container.read(currentSessionProvider).state())
            registerId = session->cashRegister.id;
        const QDate today = appClock().now().toLocalTime().date();
        // Only a range of today alone is narrowed to the current shift. With shift 42 open on 10
        // June, 10 to 10 June asks for shift 42, while 9 to 10 June asks for the whole days. With
        // no current shift, today is asked for as a whole day too.
        if (from.date() == today && to.date() == today) {
            if (const std::optional<Shift> shift = container.read(currentShiftProvider).state()) shiftId = shift->id;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Set from the request, not the reply, so the heading already names the shift while the
    // figures load.
    _narrowedTo = shiftId;
    // Only the error is cleared. _report stays until a new one arrives, so hasReport() can be true
    // during a reload.
    _isLoading = true;
    _error.reset();
    emit changed();
    if (!failure) {
        try {
            const auto orNone = [](const std::optional<qint64>& v) { return v ? QString::number(*v) : QStringLiteral("none"); };
            kSalesReportLog.debug(QStringLiteral("Loading report from %1 to %2 for cashRegister: %3, shiftId: %4")
                           .arg(from.toString(Qt::ISODateWithMs), to.toString(Qt::ISODateWithMs), orNone(registerId),
                                orNone(shiftId)));
            SessionRemoteDataSource& client = container.read(shiftClientProvider);
            // Mind the order: the end of the range goes first, then the start. The result goes
            // into a local, since the controller may be gone when the reply comes.
            report = co_await client.getSalesReport(to, from, registerId, shiftId);
            kSalesReportLog.debug(QStringLiteral("Loaded %1 shifts, %2 tickets, total: %3")
                           .arg(report.shifts.size())
                           .arg(report.ticketsCount)
                           .arg(report.totalSales));
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // Logged before the check below and without touching a member, so the failure of an outdated
    // load or a closed dialog is still recorded.
    if (failure) kSalesReportLog.debug(QStringLiteral("Error loading report - ") + describeError(failure));
    // Example: load 1 is waiting when load 2 starts and the counter becomes 2. When load 1
    // returns, 1 differs from 2 and its reply is dropped. It leaves _isLoading alone too, since
    // that now belongs to load 2.
    if (!self || isFinished() || number != _loadCounter) co_return;
    if (failure) {
        _error = describeError(failure);
    } else {
        _report = std::move(report);
        // Stored in the same step as _report, so the two match whenever a print reads them.
        _reportPeriod = {from, to, shiftId};
    }
    _isLoading = false;
    emit changed();
    emit loadEnded();
}

QCoro::Task<void> SalesReportController::printReport() {
    QPointer<SalesReportController> self(this);
    // There is nothing to print until a load has succeeded once.
    if (!_report) co_return;
    state::ProviderContainer& container = *_container;
    ReceiptPrinter& printer = container.read(receiptPrinterProvider);
    // Checked before _isPrinting is set, so this early return has no flag to take back.
    if (!printer.isConnected()) {
        ToastNotification::error(translate(QStringLiteral("reports.noPrinterConnected")));
        emit printEnded();
        co_return;
    }
    _isPrinting = true;
    emit changed();
    bool printed = false;
    try {
        const QString institution = container.read(institutionDisplayNameProvider).state();
        const QString where = locale();
        // Held as locals of the coroutine: a load finishing during the waits replaces the members
        // but not these copies.
        const SalesReport report = *_report;
        const Period period = _reportPeriod;
        // As with the request, the end of the period comes first; its start follows only after the
        // report.
        const QByteArray bytes =
            co_await ReportPrintHelper::buildSalesReportReceipt(period.to, institution, where, report, period.from, period.shiftId);
        // Two waits, one to build the bytes and one to send them. An exception in either and a
        // false from the printer all end in the same error toast.
        printed = co_await printer.printRawBytes(bytes);
    } catch (...) {
        kSalesReportLog.warning(QStringLiteral("Print failed - ") + describeError(std::current_exception()));
        printed = false;
    }
    // Past this point members are used again, so the controller must still exist; a closed dialog
    // shows no toast.
    if (!self || isFinished()) co_return;
    if (printed)
        ToastNotification::success(translate(QStringLiteral("reports.printSuccess")));
    else
        ToastNotification::error(translate(QStringLiteral("reports.printError")));
    _isPrinting = false;
    emit changed();
    emit printEnded();
}

QCoro::Task<void> showSalesReport(QQuickItem* host) {
    // A named function: a temporary inside the awaited call is destroyed twice by g++ 12.
    const std::function<void(ShiftDialogController&)> prepare = [](ShiftDialogController& c) {
        // Binding also starts the first load. The cast leaves any other kind of controller
        // unbound.
        if (auto* controller = qobject_cast<SalesReportController*>(&c)) controller->bind(appContainer());
    };
    co_await showShiftDialog(host, QStringLiteral("SalesReportDialog.qml"), prepare);
}

}  // namespace quenla
