#pragma once

#include "data/models/sales_report.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace quenla {

// A report figure shows as non-zero from half a cent up, on paper and on screen alike.
bool nonZeroAmount(double amount);

// The discount and refund figures of a sales report.
struct SalesFigures {
    double grossSales = 0;  // sales before discounts
    double netSales = 0;
    double refundCash = 0;
    double refundCard = 0;
    double refundUnassigned = 0;
    double turnover = 0;

    bool hasRefunds() const;
    bool hasUnassignedRefund() const;
    bool operator==(const SalesFigures&) const = default;
    static SalesFigures fromReport(const SalesReport& report);
};

// Sums over the shift rows of a sales report.
struct ShiftTotals {
    double qrSum = 0;
    double institutionPaySum = 0;  // sales on the house
    double unassignedPaySum = 0;
    double startSum = 0;      // a row without one counts 0
    double cashSales = 0;     // sales paid in cash
    double refundCash = 0;    // refunds paid back in cash
    double incomeSum = 0;     // cash deposits
    double costSum = 0;       // cash withdrawals
    double incasationSum = 0; // cash collection
    // None as soon as one row lacks it; 0 for no rows.
    std::optional<double> cashBalance = 0.0;
    // The balance shown: each row's own, or the running figure of its lines.
    ShownCashBalance shownBalance;
    double endSum = 0;  // a row without one counts 0
    // There are rows and each has its end balance (all their shifts closed).
    bool endSumKnown = false;

    bool operator==(const ShiftTotals&) const = default;
    static ShiftTotals fromShifts(const QList<ShiftSalesSummary>& rows);
};

// The printed sales report and the X/Z shift report: whole ESC/POS jobs on the 80 mm layout,
// labels in the current language, dates in `locale` ("uk_UA"). They print nothing themselves.
// A negative figure behind a printed minus sign shows its absolute value, so no line reads "--".
// A sales report narrowed to one shift (`shiftId`) names it under its days.
class ReportPrintHelper {
public:
    [[nodiscard]] static QCoro::Task<QByteArray> buildSalesReportReceipt(QDateTime lastDay, QString institutionName,
                                                                         QString locale, SalesReport report,
                                                                         QDateTime firstDay,
                                                                         std::optional<qint64> shiftId = std::nullopt);
    [[nodiscard]] static QCoro::Task<QByteArray> buildShiftReportReceipt(ShiftSalesSummary shift, QString institutionName,
                                                                         bool xReport, QString locale);
    static QByteArray buildSalesReportReceiptNow(const QDateTime& lastDay, const QString& institutionName,
                                                 const QString& locale, const SalesReport& report,
                                                 const QDateTime& firstDay, std::optional<qint64> shiftId = std::nullopt);
    static QByteArray buildShiftReportReceiptNow(const ShiftSalesSummary& shift, const QString& institutionName,
                                                 bool xReport, const QString& locale);

    // Two decimals after a point, no grouping, no symbol.
    static QString amountText(double amount);
};

}  // namespace quenla
