#include "core/localization/localization.h"
#include "data/models/sales_report.h"
#include "escpos_dump.h"
#include "services/printing/report_print_helper.h"
#include "support/fake_clock.h"

#include <QJsonObject>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace quenla;
using namespace quenla::tools;

namespace {

const QString kReportRule = QString(48, u'-');

QDateTime kyiv(int day, int hour, int minute) {
    return QDateTime(QDate(2026, 3, day), QTime(hour, minute), QTimeZone(QByteArrayLiteral("Europe/Kyiv")));
}

// Text lines only, without commands and empty lines.
QStringList reportTextOf(const QByteArray& job) {
    QStringList text;
    for (const QString& line : dumpJob(job).split(u'\n'))
        if (!line.isEmpty() && !line.startsWith(u'[')) text << line;
    return text;
}

QStringList salesLines(const SalesReport& report) {
    return reportTextOf(ReportPrintHelper::buildSalesReportReceiptNow(kyiv(14, 23, 59), QStringLiteral("Demo Cafe"),
                                                                QStringLiteral("en_US"), report, kyiv(12, 0, 0)));
}

QStringList shiftLines(const ShiftSalesSummary& row, bool x = false) {
    return reportTextOf(ReportPrintHelper::buildShiftReportReceiptNow(row, QStringLiteral("Demo Cafe"), x, QStringLiteral("en_US")));
}

bool hasLineStarting(const QStringList& lines, const QString& start) {
    return std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(start); });
}

ShiftSalesSummary row(qint64 id) {
    ShiftSalesSummary s;
    s.shiftId = id;
    s.openedAt = kyiv(14, 8, 0);
    s.closedAt = kyiv(14, 20, 30);
    s.startSum = 100;
    s.endSum = 400;
    s.ticketCount = 4;
    s.ticketSum = 300;
    s.ticketNetSum = 300;
    s.ticketCashSum = 300;
    s.cashBalance = 400;
    return s;
}

class ReportPrint : public ::testing::Test {
protected:
    void SetUp() override { switchLocale(QStringLiteral("en_US")); }
    test::FakeClock clock{kyiv(14, 21, 5)};
};

TEST_F(ReportPrint, TotalsOnlyAnswerPrintsZerosAndNoRefunds) {
    const SalesReport report = SalesReport::fromJson(
        {{"tickets_count", 7}, {"total_sales", 700.5}, {"cash_sales", 500.5}, {"card_sales", 200}, {"total_tax", 116.75},
         {"total_discount", 20}});
    const QStringList lines = salesLines(report);
    const QStringList expected = {
        "Demo Cafe", "SALES REPORT", "Mar 12 - Mar 14, 2026", "Printed: 14.03.2026 21:05", kReportRule, "SUMMARY",
        "Total sales: 700.50", "Tickets: 7", "Shifts: 0", kReportRule, "DISCOUNTS AND TAXES", "Gross sales: 720.50",
        "Discount: -20.00", "Net sales: 700.50", "Tax: 116.75", kReportRule, "PAYMENTS", "Cash: 500.50", "Card: 200.00",
        "QR: 0.00", "On the house: 0.00", kReportRule, "CASH", "Opening balance: 0.00", "Cash sales: 0.00", "Deposits: 0.00",
        "Withdrawals: 0.00", "Collection: 0.00", "Cash in drawer: 0.00", kReportRule, "End balance: 0.00", kReportRule,
        "QUENLA POS"};
    EXPECT_EQ(lines, expected);
}

// An open shift's balance, which the back office gives only at the close, is the running figure
// of its lines, marked so: on the X and Z of the shift and on a sales report over it.
TEST_F(ReportPrint, AnOpenShiftsBalanceIsTheRunningFigureOfItsLines) {
    ShiftSalesSummary open = row(2);
    open.cashBalance.reset();
    open.closedAt.reset();
    open.endSum.reset();
    open.startSum = 100;
    open.ticketCashSum = 300;
    open.transactionIncomeSum = 50;
    open.transactionCostSum = -20;  // taken away whatever sign it was booked with
    open.transactionIncasationSum = 0;
    open.transactionRefundCashSum = 0;
    ShiftSalesSummary closedWithout = row(3);
    closedWithout.cashBalance.reset();
    const QStringList x = shiftLines(open, true);
    EXPECT_TRUE(x.contains("Cash balance: 430.00 so far")) << x.join(u'\n').toStdString();
    EXPECT_FALSE(hasLineStarting(x, "Difference"));
    EXPECT_TRUE(shiftLines(open).contains("Cash balance: 430.00 so far"));
    // Closed, the lines give the figure as it stays.
    EXPECT_TRUE(shiftLines(closedWithout).contains("Cash balance: 400.00"));
    // Over a closed and an open shift: their sum, running.
    const QStringList both = salesLines(SalesReport::fromShiftSummaries({row(1), open}));
    EXPECT_TRUE(both.contains("Cash in drawer: 830.00 so far")) << both.join(u'\n').toStdString();
    EXPECT_FALSE(hasLineStarting(both, "Difference"));
    EXPECT_TRUE(salesLines(SalesReport::fromShiftSummaries({row(1)})).contains("Cash in drawer: 400.00"));
    EXPECT_EQ(shownCashBalance(open), (ShownCashBalance{430, true}));
    EXPECT_EQ(shownCashBalance(closedWithout), (ShownCashBalance{400, false}));
    EXPECT_EQ(shownCashBalance(row(1)), (ShownCashBalance{400, false}));
}

TEST_F(ReportPrint, CashInDrawerNeedsEveryShiftsBalance) {
    ShiftSalesSummary open = row(2);
    open.cashBalance.reset();
    open.closedAt.reset();
    const QStringList lines = salesLines(SalesReport::fromShiftSummaries({row(1), open}));
    EXPECT_TRUE(lines.contains("Cash in drawer: 800.00 so far"));
    EXPECT_TRUE(lines.contains("Shifts: 2"));
    EXPECT_TRUE(lines.contains("Opening balance: 200.00"));
    EXPECT_TRUE(lines.contains("End balance: 800.00"));
    EXPECT_EQ(ShiftTotals::fromShifts({}).cashBalance, std::optional<double>(0.0));
    EXPECT_EQ(ShiftTotals::fromShifts({row(1), row(3)}).cashBalance, std::optional<double>(800.0));
}

// A sales report narrowed to one shift (today's with a shift open, the close's) names the shift
// under its days; a report of days does not.
TEST_F(ReportPrint, ASalesReportOfOneShiftNamesIt) {
    const SalesReport report = SalesReport::fromShiftSummaries({row(101)});
    const QStringList narrowed = reportTextOf(ReportPrintHelper::buildSalesReportReceiptNow(
        kyiv(14, 23, 59), QStringLiteral("Demo Cafe"), QStringLiteral("en_US"), report, kyiv(14, 0, 0), 101));
    const qsizetype days = narrowed.indexOf(QStringLiteral("Mar 14 - Mar 14, 2026"));
    ASSERT_GE(days, 0) << narrowed.join(u'\n').toStdString();
    EXPECT_EQ(narrowed.value(days + 1), QStringLiteral("Shift #101"));
    EXPECT_FALSE(salesLines(report).join(u'\n').contains(QStringLiteral("Shift #")));
}

// Refunds count from half a cent by their absolute value; the minus prints once.
TEST_F(ReportPrint, RefundLinesOnSalesAndShiftReports) {
    struct Case {
        const char* name;
        double cash;
        double card;
        double refundSum;
        QStringList present;
        QStringList absent;
    };
    const Case cases[] = {
        {"below half a cent", 0.004, 0, 0.004, {}, {"Cash refunds", "Card refunds", "Other refunds", "Turnover"}},
        {"cash refund booked negative", -3, 0, -3, {"Cash refunds: -3.00", "Card refunds: 0.00", "Turnover: 300.00"},
         {"Other refunds", "Cash refunds: --3.00"}},
        {"unassigned part", 20, 20, 50, {"Cash refunds: -20.00", "Card refunds: -20.00", "Other refunds: -10.00"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShiftSalesSummary s = row(5);
        s.transactionRefundCashSum = c.cash;
        s.transactionRefundCardSum = c.card;
        s.refundSum = c.refundSum;
        const SalesReport report = SalesReport::fromShiftSummaries({s});
        EXPECT_EQ(SalesFigures::fromReport(report).hasRefunds(), !c.present.isEmpty());
        for (const QStringList& lines : {salesLines(report), shiftLines(s)}) {
            for (const QString& line : c.present) EXPECT_TRUE(lines.contains(line)) << line.toStdString();
            for (const QString& start : c.absent) EXPECT_FALSE(hasLineStarting(lines, start)) << start.toStdString();
        }
    }
}

// The shift report prints a cash refund twice: among the refunds and in the cash movement.
TEST_F(ReportPrint, ShiftReportLaysOutTheShift) {
    ShiftSalesSummary s = row(77);
    s.transactionRefundCashSum = 20;
    s.transactionRefundCardSum = 20;
    s.refundSum = 50;
    s.ticketNetSum = 250;
    s.ticketDiscountSum = 15;
    s.transactionIncomeSum = 30;
    const QStringList expected = {
        "Demo Cafe", "Z REPORT", "Printed: 14.03.2026 21:05", kReportRule, "SHIFT", "Shift: #77", "Opened: 14.03.2026 08:00",
        "Closed: 14.03.2026 20:30", kReportRule, "SUMMARY", "Total sales: 300.00", "Tickets: 4", kReportRule,
        "DISCOUNTS AND TAXES", "Discount: -15.00", "Tax: 0.00", kReportRule, "PAYMENTS", "Cash: 300.00", "Card: 0.00",
        "QR: 0.00", "On the house: 0.00", "Cash refunds: -20.00", "Card refunds: -20.00", "Other refunds: -10.00",
        "Turnover: 250.00", kReportRule, "CASH", "Opening balance: 100.00", "Cash sales: +300.00", "Deposits: +30.00", "Withdrawals: 0.00",
        "Collection: 0.00", "Cash refunds: -20.00", "Cash balance: 400.00", kReportRule, "End balance: 400.00", "Difference: 0.00",
        kReportRule, "QUENLA POS"};
    EXPECT_EQ(shiftLines(s), expected);
}

// The cash section reads line by line to the drawer's balance, on the X and Z and on the sales
// report (over all its shifts): the opening, the cash sales, what was put in, taken out and
// collected, the cash refunds.
TEST_F(ReportPrint, TheCashLinesAddUpToTheBalance) {
    ShiftSalesSummary a = row(5);
    a.startSum = 100;
    a.ticketCashSum = 300;
    a.transactionIncomeSum = 30;
    a.transactionCostSum = 10;
    a.transactionIncasationSum = 50;
    a.transactionRefundCashSum = 20;
    a.refundSum = 20;
    a.cashBalance = 350;
    ShiftSalesSummary b = row(6);
    b.startSum = 350;
    b.ticketCashSum = 125.5;
    b.cashBalance = 475.5;
    // The amount of a cash line, signed as it counts; none for a line that is no amount.
    const auto amountOf = [](const QString& line) -> std::optional<double> {
        const qsizetype colon = line.lastIndexOf(QStringLiteral(": "));
        bool ok = false;
        const double value = line.mid(colon + 2).toDouble(&ok);
        return colon > 0 && ok ? std::optional<double>(value) : std::nullopt;
    };
    const struct Case {
        const char* name;
        QStringList lines;
        const char* balance;
        double expected;
    } cases[] = {
        {"the Z report", shiftLines(a), "Cash balance", 350},
        {"the X report", shiftLines(a, true), "Cash balance", 350},
        {"the sales report", salesLines(SalesReport::fromShiftSummaries({a, b})), "Cash in drawer", 825.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype from = c.lines.indexOf(QStringLiteral("CASH"));
        ASSERT_GE(from, 0) << c.lines.join(u'\n').toStdString();
        double sum = 0;
        qsizetype at = from + 1;
        for (; at < c.lines.size() && !c.lines.at(at).startsWith(QLatin1String(c.balance)); ++at) {
            const std::optional<double> amount = amountOf(c.lines.at(at));
            ASSERT_TRUE(amount) << c.lines.at(at).toStdString();
            sum += *amount;
        }
        ASSERT_LT(at, c.lines.size()) << c.lines.join(u'\n').toStdString();
        EXPECT_NEAR(sum, c.expected, 0.001) << c.lines.join(u'\n').toStdString();
        EXPECT_EQ(amountOf(c.lines.at(at)), std::optional<double>(c.expected));
        EXPECT_TRUE(hasLineStarting(c.lines.mid(from), QStringLiteral("Cash sales: +")));
        EXPECT_TRUE(c.lines.mid(from).contains(QStringLiteral("Cash refunds: -20.00")));
    }
}

// Where the cash expected in the drawer and the cash counted at the close are both printed, their
// difference follows them: a shortage, a surplus or none, on the X and Z and on the sales report
// (over all its shifts); without either figure no difference is printed.
TEST_F(ReportPrint, TheCashCountedAtTheCloseIsComparedWithTheBalance) {
    const struct Row {
        const char* name;
        std::optional<double> counted;   // the end balance
        std::optional<double> expected;  // the cash balance
        const char* line;                // none: no difference line
    } rows[] = {
        {"counted less", 395, 400, "Shortage: -5.00"},
        {"counted more", 412.5, 400, "Surplus: +12.50"},
        {"counted as expected", 400, 400, "Difference: 0.00"},
        {"a kopeck short", 399.99, 400, "Shortage: -0.01"},
        {"not closed", std::nullopt, 400, nullptr},
        {"balance not known", 400, std::nullopt, nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ShiftSalesSummary s = row(5);
        s.endSum = r.counted;
        s.cashBalance = r.expected;
        SalesReport report = SalesReport::fromShiftSummaries({s});
        for (const QStringList& lines : {shiftLines(s), shiftLines(s, true), salesLines(report)}) {
            const bool printed = hasLineStarting(lines, QStringLiteral("Shortage")) || hasLineStarting(lines, QStringLiteral("Surplus")) ||
                                 hasLineStarting(lines, QStringLiteral("Difference"));
            if (!r.line) {
                EXPECT_FALSE(printed) << lines.join(u'\n').toStdString();
                continue;
            }
            const qsizetype end = lines.indexOf(QStringLiteral("End balance: ") + ReportPrintHelper::amountText(*r.counted));
            ASSERT_GE(end, 0) << lines.join(u'\n').toStdString();
            EXPECT_EQ(lines.value(end + 1), QString::fromLatin1(r.line)) << lines.join(u'\n').toStdString();
        }
    }
    // Over several shifts, one still open: no end balance for all of them, no difference.
    ShiftSalesSummary open = row(6);
    open.endSum.reset();
    EXPECT_FALSE(hasLineStarting(salesLines(SalesReport::fromShiftSummaries({row(5), open})), QStringLiteral("Difference")));
}

TEST_F(ReportPrint, ShiftRowWithoutOptionalValuesKeepsRuleAndBranding) {
    ShiftSalesSummary s;
    s.shiftId = 9;
    const QStringList lines = shiftLines(s, true);
    EXPECT_EQ(lines.at(1), "X REPORT");
    for (const char* start : {"Opened", "Closed", "Opening balance", "End balance"})
        EXPECT_FALSE(hasLineStarting(lines, start)) << start;
    EXPECT_TRUE(lines.contains("Cash balance: 0.00 so far")) << lines.join(u'\n').toStdString();
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines.mid(lines.size() - 3), (QStringList{kReportRule, kReportRule, "QUENLA POS"}));
}

// Reports are laid out for 80 mm paper and start with their first line: no reset of their own.
TEST_F(ReportPrint, AlwaysEightyMillimetresWithoutReset) {
    const QByteArray sales = ReportPrintHelper::buildSalesReportReceiptNow(kyiv(14, 0, 0), QStringLiteral("Demo"),
                                                                           QStringLiteral("en_US"), {}, kyiv(14, 0, 0));
    const QByteArray shift = ReportPrintHelper::buildShiftReportReceiptNow(row(1), QStringLiteral("Demo"), false,
                                                                           QStringLiteral("en_US"));
    for (const QByteArray& job : {sales, shift}) {
        EXPECT_FALSE(job.startsWith("\x1b@"));
        EXPECT_TRUE(reportTextOf(job).contains(kReportRule));
        EXPECT_TRUE(job.endsWith(QByteArray("\x1d\x56\x30", 3)));
    }
}

}  // namespace
