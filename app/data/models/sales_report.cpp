/*
 * Turns the sales figures' JSON into shift rows or a report, and derives the cash and payment
 * figures shown beside them. One field table describes a shift row, another an answer that is
 * already summed. A report is built either by summing rows, which it keeps, or from the summed
 * answer, which brings no rows. The free functions at the end work only on parsed figures and
 * change nothing, so they can be called in any order. Money is summed in plain doubles and rounded
 * only when a derived figure is returned.
 */
#include "data/models/sales_report.h"

#include "core/errors/exceptions.h"
#include "core/utils/date_time_utils.h"
#include "core/utils/money_input.h"
#include "data/models/record_table.h"

#include <QVariant>

#include <cmath>

namespace quenla {

namespace record {
namespace {

// Text read as a local date-time; nothing when it is none.
std::optional<QDateTime> dateTime(const QJsonValue& value, const QString& key) {
    return DateTimeUtils::parseUtcToLocal(json::text(value, key));
}

// A number as it is, a text parsed as a decimal number (0 when it is none), anything else 0.
double amount(const QJsonValue& value, const QString&) {
    if (value.isDouble()) return value.toDouble();
    if (value.isString()) {
        bool ok = false;
        const double parsed = value.toString().trimmed().toDouble(&ok);
        return ok && std::isfinite(parsed) ? parsed : 0.0;
    }
    return 0.0;
}

// The whole trimmed text has to be one number: " 42 " gives 42, while "42.0", an empty text or a
// value beyond 64 bits gives nothing.
std::optional<qint64> decimalInteger(const QString& text) {
    bool ok = false;
    const qint64 parsed = text.trimmed().toLongLong(&ok, 10);
    return ok ? std::optional(parsed) : std::nullopt;
}

// Whole numbers held as 64-bit integers are printed from that integer, so large ones keep every
// digit that a double would lose. Other numbers are printed with up to 17 significant digits.
QString numberText(const QJsonValue& value) {
    const QVariant variant = value.toVariant();
    return variant.typeId() == QMetaType::LongLong ? QString::number(variant.toLongLong())
                                                   : QString::number(value.toDouble(), 'g', 17);
}

// A whole number written as text or as a number; 0 for anything else.
qint64 count(const QJsonValue& value, const QString&) {
    // A fraction is neither rounded nor cut: 2.5 becomes the text "2.5", which is no whole number,
    // so the count is 0.
    const QString text = value.isString() ? value.toString() : value.isDouble() ? numberText(value) : QString();
    return decimalInteger(text).value_or(0);
}

// A whole number, or text holding one; nothing for anything else.
std::optional<qint64> registerId(const QJsonValue& value, const QString& key) {
    if (value.isString()) return decimalInteger(value.toString());
    if (!value.isDouble()) return std::nullopt;
    try {
        // The exception stops here so that an unreadable register id only leaves this field empty;
        // let through, it would reject the whole row.
        return json::integer(value, key);
    } catch (const FormatException&) {
        return std::nullopt;
    }
}

using S = ShiftSalesSummary;

// The net sum is read by hand: without one, it is the ticket sum.
constexpr Keys kNetSum{"ticketNetSum", "ticket_net_sum"};

// The reader chosen for a field decides what a bad value does. The plain integer and number
// readers reject the row, while count and amount turn a bad value into 0 and registerId turns it
// into nothing. Keys are tried in the order given, so "shiftId" wins over "id". The net sum has no
// reader here and is filled in afterwards.
constexpr auto kSummary = table("ShiftSalesSummary",
    field("shiftId", &S::shiftId, {"shiftId", "shift_id", "id"}, integer),
    field("openedAt", &S::openedAt, {"openedAt", "opened_at"}, dateTime),
    field("closedAt", &S::closedAt, {"closedAt", "closed_at"}, dateTime),
    field("startSum", &S::startSum, {"startSum", "start_sum"}, number),
    field("endSum", &S::endSum, {"endSum", "end_sum"}, number),
    field("ticketCount", &S::ticketCount, {"ticketCount", "ticket_count"}, count),
    field("ticketSum", &S::ticketSum, {"ticketSum", "ticket_sum"}, amount),
    field("ticketDiscountSum", &S::ticketDiscountSum, {"ticketDiscountSum", "ticket_discount_sum"}, amount),
    field("ticketTax", &S::ticketTax, {"ticketTax", "ticket_tax"}, amount),
    field("ticketCashSum", &S::ticketCashSum, {"ticketCashSum", "ticket_cash_sum"}, amount),
    field("ticketCardSum", &S::ticketCardSum, {"ticketCardSum", "ticket_card_sum"}, amount),
    field("ticketQrSum", &S::ticketQrSum, {"ticketQrSum", "ticket_qr_sum"}, amount),
    field("ticketInstitutionPaySum", &S::ticketInstitutionPaySum,
          {"ticketInstitutionPaySum", "ticket_institution_pay_sum"}, amount),
    field("ticketUnassignedPaySum", &S::ticketUnassignedPaySum,
          {"ticketUnassignedPaySum", "ticket_unassigned_pay_sum"}, amount),
    field("transactionIncomeSum", &S::transactionIncomeSum, {"transactionIncomeSum", "transaction_income_sum"}, amount),
    field("transactionCostSum", &S::transactionCostSum, {"transactionCostSum", "transaction_cost_sum"}, amount),
    field("transactionIncasationSum", &S::transactionIncasationSum,
          {"transactionIncasationSum", "transaction_incasation_sum"}, amount),
    field("transactionRefundCashSum", &S::transactionRefundCashSum,
          {"transactionRefundCashSum", "transaction_refund_cash_sum"}, amount),
    field("transactionRefundCardSum", &S::transactionRefundCardSum,
          {"transactionRefundCardSum", "transaction_refund_card_sum"}, amount),
    field("refundSum", &S::refundSum, {"refundSum", "refund_sum"}, amount),
    field("ticketNetSum", &S::ticketNetSum, kNetSum),
    field("cashBalance", &S::cashBalance, {"cashBalance", "cash_balance"}, amount),
    field("cashRegisterId", &S::cashRegisterId, {"cashRegisterId", "cashregister_id", "cash_register_id"},
          registerId));

// Refunds, net sales and rows have no entry, so they keep their defaults until the caller sets
// them.
constexpr auto kReport = table("SalesReport",
    field("ticketsCount", &SalesReport::ticketsCount, "tickets_count", integer),
    field("totalSales", &SalesReport::totalSales, "total_sales", number),
    field("cashSales", &SalesReport::cashSales, "cash_sales", number),
    field("cardSales", &SalesReport::cardSales, "card_sales", number),
    field("totalTax", &SalesReport::totalTax, "total_tax", number),
    field("totalDiscount", &SalesReport::totalDiscount, "total_discount", number));

}  // namespace
}  // namespace record

ShiftSalesSummary ShiftSalesSummary::fromJson(const QJsonObject& json) {
    ShiftSalesSummary row = record::kSummary.fromJson(json);
    // This has to follow the table, since the fallback is the ticket sum just read. Only an absent
    // or null key falls back: a net sum that is present but unreadable goes through amount and
    // becomes 0.
    row.ticketNetSum = json::read(json, record::kNetSum, record::amount).value_or(row.ticketSum);
    return row;
}

SalesReport SalesReport::fromShiftSummaries(const QList<ShiftSalesSummary>& rows) {
    SalesReport report;
    for (const ShiftSalesSummary& row : rows) {
        report.ticketsCount += row.ticketCount;
        report.totalSales += row.ticketSum;
        report.cashSales += row.ticketCashSum;
        report.cardSales += row.ticketCardSum;
        report.totalTax += row.ticketTax;
        report.totalDiscount += row.ticketDiscountSum;
        report.cashRefunds += row.transactionRefundCashSum;
        report.cardRefunds += row.transactionRefundCardSum;
        // What the total refund holds beyond cash and card: 100 refunded, 60 in cash and 30 by
        // card, leaves 10.
        report.otherRefunds += row.refundSum - row.transactionRefundCashSum - row.transactionRefundCardSum;
        report.netSales += row.ticketNetSum;
    }
    // otherPayments needs the rows later, because the report has no totals of its own for QR,
    // on-the-house and unassigned payments.
    report.shifts = rows;
    return report;
}

// A summed answer: its dates are checked, not kept.
SalesReport SalesReport::fromJson(const QJsonObject& json) {
    // A missing or null date passes; a text that does not parse rejects the whole answer and names
    // its key.
    for (const char* key : {"start_date", "end_date"}) {
        const auto text = json::read(json, key, json::text);
        if (text && !DateTimeUtils::parseUtcToLocal(*text))
            throw FormatException(QStringLiteral("Expected a date-time under \"%1\"").arg(QLatin1String(key)));
    }
    SalesReport report = record::kReport.fromJson(json);
    report.netSales = report.totalSales;
    return report;
}

namespace {

// The back office's own unassigned figure when it gives one; otherwise what the named figures
// leave of the total. A total the named figures exceed (the house's share counted beside the
// total) leaves nothing.
double salesReportRest(double unassigned, double rest) {
    // Half a kopeck is the limit below which a figure counts as not given, so 0.004 falls through
    // to the rest. The sign is kept: -3 is returned as -3.
    if (std::abs(unassigned) >= 0.005) return MoneyInput::roundToKopecks(unassigned);
    // Rounding comes before the comparison so that the tiny remainders of double subtraction do
    // not show up as a payment. 9.9999999 becomes 10, 0.0000001 becomes 0, and -5 gives 0.
    rest = MoneyInput::roundToKopecks(rest);
    return rest >= 0.005 ? rest : 0;
}

}  // namespace

std::optional<double> cashDifference(const std::optional<double>& cashBalance, const std::optional<double>& endSum) {
    if (!cashBalance || !endSum) return std::nullopt;
    // 950 counted against a balance of 1000 gives -50. A missing figure gives nothing instead of
    // 0, because 0 means that the drawer matches.
    return double(std::llround((*endSum - *cashBalance) * 100.0)) / 100.0;
}

double cashByLines(const ShiftSalesSummary& row) {
    // An opening of 500, sales of 1200, a deposit of 100, a withdrawal booked as -200, a
    // collection of 300 and refunds of 50 give 1250. The opening alone keeps its sign, and counts
    // as 0 when missing.
    return MoneyInput::roundToKopecks(row.startSum.value_or(0) + std::abs(row.ticketCashSum) + std::abs(row.transactionIncomeSum) -
                                      std::abs(row.transactionCostSum) - std::abs(row.transactionIncasationSum) -
                                      std::abs(row.transactionRefundCashSum));
}

ShownCashBalance shownCashBalance(const ShiftSalesSummary& row) {
    // Presence decides, not the value: a given balance of 0 is shown as it is, and a given balance
    // is never marked running, even for an open shift.
    if (row.cashBalance) return {*row.cashBalance, false};
    return {cashByLines(row), !row.closedAt.has_value()};
}

std::optional<double> lastCountedCash(const QList<ShiftSalesSummary>& rows, std::optional<qint64> cashRegisterId) {
    const ShiftSalesSummary* last = nullptr;
    for (const ShiftSalesSummary& row : rows) {
        // The comparison and the result below read both values without asking again, so this check
        // has to come first.
        if (!row.closedAt || !row.endSum) continue;
        // A row is dropped only when both ids are known and differ; a row without a register id
        // still takes part, and without a requested id every register does.
        if (cashRegisterId && row.cashRegisterId && *row.cashRegisterId != *cashRegisterId) continue;
        // The rows may come in any order. Of two shifts closed at the same moment, the one earlier
        // in the list stays.
        if (!last || *row.closedAt > *last->closedAt) last = &row;
    }
    if (!last) return std::nullopt;
    return last->endSum;
}

double otherPayments(const ShiftSalesSummary& row) {
    // A ticket sum of 500 with 200 cash, 150 card, 50 QR and 40 on the house leaves 60; with an
    // unassigned figure of 25 the result is 25.
    return salesReportRest(row.ticketUnassignedPaySum, row.ticketSum - row.ticketCashSum - row.ticketCardSum - row.ticketQrSum -
                                                           row.ticketInstitutionPaySum);
}

// Cash and card come from the report's totals, the other named figures from its rows. A report
// without rows therefore leaves QR and on-the-house payments inside the rest: 1000 in total with
// 600 cash and 300 card gives 100. The choice between the unassigned figure and the rest is made
// once, on the sums, not row by row.
double otherPayments(const SalesReport& report) {
    double named = report.cashSales + report.cardSales;
    double unassigned = 0;
    for (const ShiftSalesSummary& row : report.shifts) {
        named += row.ticketQrSum + row.ticketInstitutionPaySum;
        unassigned += row.ticketUnassignedPaySum;
    }
    return salesReportRest(unassigned, report.totalSales - named);
}

}  // namespace quenla
