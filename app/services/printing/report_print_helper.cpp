/*
 * Builds the printer bytes of two reports: sales over a period and a single shift. The sales
 * report first gathers its numbers in SalesFigures, from the report's totals, and in ShiftTotals,
 * summed over its shifts; the shift report reads its one row directly. Both then append to a
 * ReportJob, where the order of calls is the order on paper and finish() must come last. The
 * coroutine builders only wrap the synchronous ones.
 */
#include "services/printing/report_print_helper.h"

#include "core/localization/localization.h"
#include "core/utils/clock.h"
#include "escpos/generator.h"
#include "i18n/date_skeleton.h"
#include "services/currency/currency_service.h"
#include "services/printing/locale_print_helper.h"
#include "services/printing/print_text.h"

#include <algorithm>
#include <cmath>

namespace quenla {

namespace {

using escpos::Align;
using escpos::Styles;

constexpr int kPictureWidth = 384;
// Printing, opening and closing times use this fixed 24-hour pattern; only the period line of the
// sales report follows the locale.
const QString kStamp = QStringLiteral("dd.MM.yyyy HH:mm");

const Styles kTitle = scaled(Align::center, true, 2);
const Styles kHeading = styled(Align::center, true);
const Styles kCentred = styled(Align::center, false);
const Styles kSection = styled(Align::left, true);
const Styles kLine = styled(Align::left, false);
const Styles kStrong = styled(Align::left, true);

QString reportLabel(const char* key) { return translate(QString::fromLatin1(key)); }

// One report job: every text line through the script-aware output.
class ReportJob {
public:
    // One generator serves the whole job: text, rules, blank lines and the cut all go through it
    // into the same byte array.
    ReportJob() : _generator(escpos::PaperSize::mm80) {}

    void text(const QString& line, const Styles& styles) {
        _bytes += LocalePrintHelper::smartTextBytesNow(line, _generator, kPictureWidth, styles, false);
    }
    // The separator is passed in because the shift number uses ": #", which prints 12 as "#12"
    // after its label.
    void figure(const char* key, const QString& separator, const QString& value, const Styles& styles = kLine) {
        text(reportLabel(key) + separator + value, styles);
    }
    void money(const char* key, double amount, const Styles& styles = kLine) {
        figure(key, QStringLiteral(": "), ReportPrintHelper::amountText(amount), styles);
    }
    // A sum taken away: one minus, whatever sign it was booked with; none on a zero.
    void minus(const char* key, double amount) { figure(key, QStringLiteral(": "), paperMoney(amount, true)); }
    // A sum added: one plus; none on a zero.
    void plus(const char* key, double amount) { figure(key, QStringLiteral(": "), paperPlus(amount)); }
    // The cash counted against the cash expected: a shortage, a surplus or none; no line unknown.
    void difference(const std::optional<double>& amount) {
        if (!amount) return;
        // The label tells the direction: -5 prints as a shortage and 5 as a surplus. The last
        // branch passes a literal 0, so a negative zero never reaches the formatting.
        if (*amount < 0) minus("printReceipt.cashShortage", *amount);
        else if (*amount > 0) plus("printReceipt.cashSurplus", *amount);
        else money("printReceipt.cashDifference", 0);
    }
    // Draws its own rule above the title, so callers need none between sections.
    void section(const char* key) {
        rule();
        text(reportLabel(key), kSection);
    }
    void rule() { _bytes += _generator.hr(); }
    void empty(int lines) { _bytes += _generator.emptyLines(lines); }
    void header(const QString& institution, const char* titleKey) {
        text(institution, kTitle);
        empty(1);
        text(reportLabel(titleKey), kHeading);
    }
    // The time comes from the application's clock, not straight from the system, and is shown in
    // local time.
    void printedAt() {
        figure("printReceipt.printed", QStringLiteral(": "), appClock().now().toLocalTime().toString(kStamp), kCentred);
    }
    // Adds the footer and the cut, then returns the bytes. A second call would append both again.
    QByteArray finish() {
        empty(1);
        rule();
        // This line is plain ASCII, so it goes to the generator without the script-aware output.
        _bytes += _generator.text(QStringLiteral("QUENLA POS"), kCentred);
        empty(2);
        _bytes += _generator.cut();
        return _bytes;
    }

private:
    escpos::Generator _generator;
    QByteArray _bytes;
};

// Locale dates carry no-break spaces that the printer's code tables lack.
QString paperSpaces(QString text) {
    // Each character is replaced by one plain space, so the length stays the same. The third one
    // is the thin space.
    for (QChar& c : text)
        if (c == QChar(0x00A0) || c == QChar(0x202F) || c == QChar(0x2009)) c = u' ';
    return text;
}

// A running balance is set into a translated phrase that marks it as such; otherwise the amount
// stands alone.
QString cashBalanceText(const ShownCashBalance& balance) {
    const QString amount = ReportPrintHelper::amountText(balance.amount);
    return balance.running ? translate(QStringLiteral("reports.cashBalanceRunning"), {{QStringLiteral("amount"), amount}}) : amount;
}

}  // namespace

// The sign does not matter and anything under half a hundredth counts as zero: 0.004 is zero,
// -0.01 is not. This keeps rounding remains of double sums from printing lines of their own.
bool nonZeroAmount(double amount) { return std::abs(amount) >= 0.005; }

// The parts are tested one by one, because a sum could hide them: 10 and -10 would cancel out.
bool SalesFigures::hasRefunds() const {
    return nonZeroAmount(refundCash) || nonZeroAmount(refundCard) || nonZeroAmount(refundUnassigned);
}

bool SalesFigures::hasUnassignedRefund() const { return nonZeroAmount(refundUnassigned); }

// The names shift here: the report's totalSales becomes netSales, and its netSales becomes
// turnover. Total sales of 900 with discounts of 100 give gross sales of 1000 and net sales of
// 900.
SalesFigures SalesFigures::fromReport(const SalesReport& report) {
    SalesFigures figures;
    figures.grossSales = report.totalSales + report.totalDiscount;
    figures.netSales = report.totalSales;
    figures.refundCash = report.cashRefunds;
    figures.refundCard = report.cardRefunds;
    figures.refundUnassigned = report.otherRefunds;
    figures.turnover = report.netSales;
    return figures;
}

ShiftTotals ShiftTotals::fromShifts(const QList<ShiftSalesSummary>& rows) {
    ShiftTotals sums;
    // The end sum is known only if every shift has one. The empty test is needed because all_of is
    // true for an empty list.
    sums.endSumKnown = !rows.isEmpty() && std::all_of(rows.begin(), rows.end(), [](const ShiftSalesSummary& r) { return r.endSum.has_value(); });
    for (const ShiftSalesSummary& row : rows) {
        sums.qrSum += row.ticketQrSum;
        sums.institutionPaySum += row.ticketInstitutionPaySum;
        sums.unassignedPaySum += row.ticketUnassignedPaySum;
        // A shift without an opening sum adds nothing to the total.
        sums.startSum += row.startSum.value_or(0);
        sums.cashSales += row.ticketCashSum;
        sums.refundCash += row.transactionRefundCashSum;
        sums.incomeSum += row.transactionIncomeSum;
        sums.costSum += row.transactionCostSum;
        sums.incasationSum += row.transactionIncasationSum;
        // One shift without a balance makes the total unknown: after the reset this test fails for
        // all later rows, so a partial sum is never kept.
        if (sums.cashBalance && row.cashBalance)
            *sums.cashBalance += *row.cashBalance;
        else
            sums.cashBalance.reset();
        // The balance for the paper is summed apart from cashBalance, which serves the difference.
        // It has an amount even when cashBalance is unknown, and one running shift marks the whole
        // sum as running.
        const ShownCashBalance shown = shownCashBalance(row);
        sums.shownBalance.amount += shown.amount;
        sums.shownBalance.running = sums.shownBalance.running || shown.running;
        sums.endSum += row.endSum.value_or(0);
    }
    return sums;
}

QString ReportPrintHelper::amountText(double amount) { return paperMoney(amount); }

// The last day comes first in the parameter list and the first day near the end. Both are
// QDateTime, so swapped arguments would still compile.
QByteArray ReportPrintHelper::buildSalesReportReceiptNow(const QDateTime& lastDay, const QString& institutionName,
                                                         const QString& locale, const SalesReport& report,
                                                         const QDateTime& firstDay, std::optional<qint64> shiftId) {
    const SalesFigures g = SalesFigures::fromReport(report);
    const ShiftTotals i = ShiftTotals::fromShifts(report.shifts);
    ReportJob job;
    job.header(institutionName, "printReceipt.salesReport");
    // The year stands only after the last day, as in "Mar 1 - Mar 31, 2025" for English.
    job.text(paperSpaces(i18n::formatSkeleton(firstDay, QStringLiteral("MMMd"), locale) + QStringLiteral(" - ") +
                         i18n::formatSkeleton(lastDay, QStringLiteral("yMMMd"), locale)),
             kCentred);
    // Figures of one shift say so under the days they fall in.
    if (shiftId) job.text(translate(QStringLiteral("shift.shiftId"), {{QStringLiteral("id"), QString::number(*shiftId)}}), kCentred);
    job.printedAt();

    job.section("printReceipt.summary");
    job.money("printReceipt.totalSales", report.totalSales);
    job.figure("printReceipt.tickets", QStringLiteral(": "), QString::number(report.ticketsCount));
    job.figure("printReceipt.shifts", QStringLiteral(": "), QString::number(report.shifts.size()));

    job.section("printReceipt.discountsAndTaxes");
    // Gross sales less the discount give net sales: 1000 - 100 = 900.
    job.money("printReceipt.grossSales", g.grossSales);
    job.minus("printReceipt.discount", report.totalDiscount);
    job.money("printReceipt.netSales", g.netSales, kStrong);
    // Without refunds the whole block is left out, turnover included.
    if (g.hasRefunds()) {
        job.minus("printReceipt.refundCash", g.refundCash);
        job.minus("printReceipt.refundCard", g.refundCard);
        if (g.hasUnassignedRefund()) job.minus("printReceipt.refundUnassigned", g.refundUnassigned);
        job.money("printReceipt.turnover", g.turnover, kStrong);
    }
    job.money("printReceipt.tax", report.totalTax);

    job.section("printReceipt.paymentBreakdown");
    job.money("printReceipt.cash", report.cashSales);
    job.money("printReceipt.card", report.cardSales);
    // QR and on-the-house sums come from the shifts, while cash and card above come from the
    // report's own totals.
    job.money("printReceipt.qr", i.qrSum);
    job.money("printReceipt.onTheHouse", i.institutionPaySum);
    // The rest of the total, so that the lines add up to it.
    if (nonZeroAmount(otherPayments(report))) job.money("printReceipt.otherPayments", otherPayments(report));

    // The drawer's cash line by line, so that they add up to the balance.
    job.section("printReceipt.cashSummary");
    // For example, an opening of 100, cash sales of 250, deposits of 50, withdrawals of 30, a
    // collection of 200 and refunds of 20 leave 150. The balance printed below them is taken from
    // the shifts, not worked out from these lines.
    job.money("printReceipt.opening", i.startSum);
    job.plus("printReceipt.cashSales", i.cashSales);
    job.plus("printReceipt.deposits", i.incomeSum);
    job.minus("printReceipt.withdrawals", i.costSum);
    job.minus("printReceipt.collection", i.incasationSum);
    // This is the shifts' cash refund; the refund line further up uses the report's figure.
    if (nonZeroAmount(i.refundCash)) job.minus("printReceipt.refundCash", i.refundCash);
    job.figure("printReceipt.cashInDrawer", QStringLiteral(": "), cashBalanceText(i.shownBalance));
    job.rule();
    job.money("printReceipt.endBalance", i.endSum, kStrong);
    // Shifts without an end sum count as 0 in the total above. An incomplete total is therefore
    // passed as nullopt, since comparing it would show the uncounted cash as missing.
    job.difference(cashDifference(i.cashBalance, i.endSumKnown ? std::optional<double>(i.endSum) : std::nullopt));
    return job.finish();
}

// xReport chooses the title only; the figures are built the same way for both kinds.
QByteArray ReportPrintHelper::buildShiftReportReceiptNow(const ShiftSalesSummary& s, const QString& institutionName,
                                                         bool xReport, const QString&) {
    // The part of the refunds booked neither to cash nor to card: 50 in all, with 30 in cash and
    // 15 by card, leaves 5.
    const double unassignedRefund = s.refundSum - s.transactionRefundCashSum - s.transactionRefundCardSum;
    const bool refunds = nonZeroAmount(s.transactionRefundCashSum) || nonZeroAmount(s.transactionRefundCardSum) ||
                         nonZeroAmount(unassignedRefund);
    ReportJob job;
    job.header(institutionName, xReport ? "printReceipt.xReport" : "printReceipt.zReport");
    job.printedAt();

    job.section("printReceipt.shiftInfo");
    job.figure("printReceipt.shiftId", QStringLiteral(": #"), QString::number(s.shiftId));
    // A time that is not set gets no line, so a shift without a closing time shows only its
    // opening.
    if (s.openedAt) job.figure("printReceipt.opened", QStringLiteral(": "), s.openedAt->toLocalTime().toString(kStamp));
    if (s.closedAt) job.figure("printReceipt.closed", QStringLiteral(": "), s.closedAt->toLocalTime().toString(kStamp));

    job.section("printReceipt.summary");
    job.money("printReceipt.totalSales", s.ticketSum);
    job.figure("printReceipt.tickets", QStringLiteral(": "), QString::number(s.ticketCount));

    job.section("printReceipt.discountsAndTaxes");
    job.minus("printReceipt.discount", s.ticketDiscountSum);
    job.money("printReceipt.tax", s.ticketTax);

    job.section("printReceipt.paymentBreakdown");
    job.money("printReceipt.cash", s.ticketCashSum);
    job.money("printReceipt.card", s.ticketCardSum);
    job.money("printReceipt.qr", s.ticketQrSum);
    job.money("printReceipt.onTheHouse", s.ticketInstitutionPaySum);
    // The rest of the total, so that the lines add up to it.
    if (nonZeroAmount(otherPayments(s))) job.money("printReceipt.otherPayments", otherPayments(s));
    // Here the refunds and the turnover follow the payments, not the discounts as in the sales
    // report.
    if (refunds) {
        job.minus("printReceipt.refundCash", s.transactionRefundCashSum);
        job.minus("printReceipt.refundCard", s.transactionRefundCardSum);
        if (nonZeroAmount(unassignedRefund)) job.minus("printReceipt.refundUnassigned", unassignedRefund);
        job.money("printReceipt.turnover", s.ticketNetSum, kStrong);
    }

    // The drawer's cash line by line, so that they add up to the balance.
    job.section("printReceipt.cashSummary");
    // An unknown opening sum gets no line here, whereas the sales report adds it as 0.
    if (s.startSum) job.money("printReceipt.opening", *s.startSum);
    job.plus("printReceipt.cashSales", s.ticketCashSum);
    job.plus("printReceipt.deposits", s.transactionIncomeSum);
    job.minus("printReceipt.withdrawals", s.transactionCostSum);
    job.minus("printReceipt.collection", s.transactionIncasationSum);
    if (nonZeroAmount(s.transactionRefundCashSum)) job.minus("printReceipt.refundCash", s.transactionRefundCashSum);
    job.figure("printReceipt.cashBalance", QStringLiteral(": "), cashBalanceText(shownCashBalance(s)));
    job.rule();
    // Without an end sum the line is left out, and the missing value is passed on as it is to the
    // difference below.
    if (s.endSum) job.money("printReceipt.endBalance", *s.endSum, kStrong);
    job.difference(cashDifference(s.cashBalance, s.endSum));
    return job.finish();
}

// The parameters are taken by value so that the coroutine owns them, however long the caller's
// objects live. Nothing is awaited inside.
QCoro::Task<QByteArray> ReportPrintHelper::buildSalesReportReceipt(QDateTime lastDay, QString institutionName,
                                                                   QString locale, SalesReport report,
                                                                   QDateTime firstDay, std::optional<qint64> shiftId) {
    QByteArray bytes = buildSalesReportReceiptNow(lastDay, institutionName, locale, report, firstDay, shiftId);
    co_return bytes;
}

QCoro::Task<QByteArray> ReportPrintHelper::buildShiftReportReceipt(ShiftSalesSummary shift, QString institutionName,
                                                                   bool xReport, QString locale) {
    QByteArray bytes = buildShiftReportReceiptNow(shift, institutionName, xReport, locale);
    co_return bytes;
}

}  // namespace quenla
