#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>

#include <optional>

namespace quenla {

// One row of the sales report: the figures of one cash-register shift. Every field accepts the
// camel-case key and its snake-case twin; the first present (not null) wins.
struct ShiftSalesSummary {
    qint64 shiftId = 0;
    std::optional<QDateTime> openedAt;
    std::optional<QDateTime> closedAt;
    std::optional<double> startSum;
    std::optional<double> endSum;
    qint64 ticketCount = 0;
    double ticketSum = 0;
    double ticketDiscountSum = 0;
    double ticketTax = 0;
    double ticketCashSum = 0;
    double ticketCardSum = 0;
    double ticketQrSum = 0;
    double ticketInstitutionPaySum = 0;
    double ticketUnassignedPaySum = 0;
    double transactionIncomeSum = 0;
    double transactionCostSum = 0;
    double transactionIncasationSum = 0;
    double transactionRefundCashSum = 0;
    double transactionRefundCardSum = 0;
    double refundSum = 0;
    double ticketNetSum = 0;
    std::optional<double> cashBalance;
    std::optional<qint64> cashRegisterId;

    bool operator==(const ShiftSalesSummary&) const = default;
    // Throws FormatException when a value has the wrong kind (a text shift id, a numeric opening
    // time, a text start sum).
    static ShiftSalesSummary fromJson(const QJsonObject& json);
};

struct SalesReport {
    qint64 ticketsCount = 0;
    double totalSales = 0;
    double cashSales = 0;
    double cardSales = 0;
    double totalTax = 0;
    double totalDiscount = 0;
    double cashRefunds = 0;
    double cardRefunds = 0;
    double otherRefunds = 0;
    double netSales = 0;
    QList<ShiftSalesSummary> shifts;

    bool operator==(const SalesReport&) const = default;
    // Plain sums in row order; the rows are kept.
    static SalesReport fromShiftSummaries(const QList<ShiftSalesSummary>& rows);
    // A summed answer: no refunds, net sales equal to total sales, no rows.
    static SalesReport fromJson(const QJsonObject& json);
};

// The payments no named figure (cash, card, QR, on the house) holds, so that the payment rows of
// a report add up to its total: the back office's unassigned figure, or else what the named
// figures leave of the total sales (never below zero). Rounded to kopecks.
double otherPayments(const ShiftSalesSummary& row);
// The same over a report's rows.
double otherPayments(const SalesReport& report);

// The cash counted at the close (the end balance) less the cash the drawer should hold (the cash
// balance): below zero a shortage, above a surplus. None without either figure. Rounded to kopecks.
std::optional<double> cashDifference(const std::optional<double>& cashBalance, const std::optional<double>& endSum);

// The cash the drawer of a shift holds by its own lines: the opening, plus the cash sales and the
// deposits, less the withdrawals, the collection and the cash refunds, each added or taken away
// whatever sign it was booked with, as the lines show them. Rounded to kopecks.
double cashByLines(const ShiftSalesSummary& row);

// The cash balance a report shows: the back office's, else (it gives none before the close) the
// figure the lines give, marked running while the shift is open.
struct ShownCashBalance {
    double amount = 0;
    bool running = false;
    bool operator==(const ShownCashBalance&) const = default;
};
ShownCashBalance shownCashBalance(const ShiftSalesSummary& row);

// The cash counted at the close of the register's shift closed last among the rows (a row that
// names another register is left out); none when no closed row has its count.
std::optional<double> lastCountedCash(const QList<ShiftSalesSummary>& rows, std::optional<qint64> cashRegisterId);

}  // namespace quenla
