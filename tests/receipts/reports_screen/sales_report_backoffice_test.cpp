/*
 * Runs a separate back office process, drives a cashier shift through the remote data sources, and
 * checks the sales figures it returns both as numbers and as the text of printed receipts. In each
 * test the process is started first, then an API client is built on its address with the same
 * access token, then a shift is opened, because the later report requests use that shift's id. The
 * receipts are built as ESC/POS jobs and dumped to text lines, so expectations compare whole
 * printed lines. Amounts on those lines are also parsed back and summed, to prove that the
 * sections of a report agree with their own totals.
 */
#include "core/localization/localization.h"
#include "core/network/session_cut_off.h"
#include "data/datasources/remote/session_remote_data_source.h"
#include "data/datasources/remote/ticket_remote_data_source.h"
#include "data/datasources/remote/transaction_remote_data_source.h"
#include "escpos_dump.h"
#include "services/printing/report_print_helper.h"
#include "shift_test_support.h"
#include "support/backoffice_process.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace quenla;
using namespace quenla::test;

namespace {

// One constant feeds both the process's --test-token argument and the client's LoggedIn store, so
// the two sides cannot drift apart.
const QString kReportsToken = QStringLiteral("reports-test-access-token");

// Prints the report and returns its text. The dump's blank lines and the lines starting with '['
// are dropped, so a caller can match a printed line exactly.
QStringList printedLines(const SalesReport& report, const QDateTime& from, const QDateTime& to) {
    QStringList text;
    // The builder takes the end of the period second and its start last, the reverse of this
    // function's own from, to order.
    const QByteArray job =
        ReportPrintHelper::buildSalesReportReceiptNow(to, QStringLiteral("Demo"), QStringLiteral("en_US"), report, from);
    for (const QString& line : tools::dumpJob(job).split(u'\n'))
        if (!line.isEmpty() && !line.startsWith(u'[')) text << line;
    return text;
}

// The demo back office's rows: today's open shift alone, then the days with the refunded shift.
TEST(SalesReportAgainstBackoffice, TodaysShiftAndEarlierRefunds) {
    switchLocale(kFallbackLocale);
    BackofficeProcess backoffice;
    backoffice.setArguments({QStringLiteral("--test-hooks"), QStringLiteral("--test-token"), kReportsToken});
    ASSERT_TRUE(backoffice.start()) << backoffice.output().toStdString();
    LoggedIn tokens(kReportsToken, 2);
    // The token store and the cut-off are declared before the client that is given them, so they
    // are destroyed after it.
    SessionCutOff cutOff;
    ApiClient client(settingsFor(backoffice.baseUrl()));
    client.setupAuthInterceptor(tokens, cutOff);
    SessionRemoteDataSourceImpl shifts(client);

    const auto opened = run(shifts.openShift(100, {1}));
    ASSERT_TRUE(opened.value) << thrown(opened.error).message.toStdString();
    const qint64 shiftId = opened.value->shift.id;
    const QDate today = QDate::currentDate();
    const QDateTime from(today, QTime(0, 0));
    // The last millisecond of the day, so with the midnight start the range spans the whole of
    // today.
    const QDateTime to(today, QTime(23, 59, 59, 999));

    // The end of the period comes before its start here. Passing the shift id narrows the answer
    // to the shift just opened, hence exactly one summary below.
    auto report = run(shifts.getSalesReport(to, from, 2, shiftId));
    ASSERT_TRUE(report.value) << thrown(report.error).message.toStdString();
    ASSERT_EQ(report.value->shifts.size(), 1);
    // A shift still open has neither a closing time nor a cash balance, which is why the receipt
    // has to work the drawer out from the lines and add "so far".
    EXPECT_FALSE(report.value->shifts[0].closedAt);
    EXPECT_FALSE(report.value->shifts[0].cashBalance);
    // Open: the drawer as its lines give it so far.
    EXPECT_TRUE(printedLines(*report.value, from, to)
                    .contains("Cash in drawer: " + ReportPrintHelper::amountText(cashByLines(report.value->shifts[0])) + " so far"));

    // Six days back plus today makes seven calendar days.
    const QDateTime weekAgo(today.addDays(-6), QTime(0, 0));
    // No shift id this time, so the period alone selects the shifts: the one opened above and an
    // earlier one from the demo data.
    report = run(shifts.getSalesReport(to, weekAgo, 2));
    ASSERT_TRUE(report.value);
    ASSERT_EQ(report.value->shifts.size(), 2);
    const QStringList lines = printedLines(*report.value, weekAgo, to);
    // Each literal must equal a complete printed line, including the minus sign and both decimals;
    // a partial match does not count.
    for (const char* line : {"Card refunds: -45.00", "Other refunds: -10.00", "Cash refunds: -20.00", "QR: 90.00",
                             "Shifts: 2"})
        EXPECT_TRUE(lines.contains(line)) << line << "\n" << lines.join(u'\n').toStdString();
    // Over a closed and an open shift the drawer is a running figure too.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& l) {
        // Only the start and the end of the line are checked; the amount in between is left open.
        return l.startsWith(QStringLiteral("Cash in drawer: ")) && l.endsWith(QStringLiteral(" so far"));
    })) << lines.join(u'\n').toStdString();
}

// The amount after the last ": " of a printed line ("Deposits: +100.00" reads 100).
double amountOf(const QString& line) {
    // Call it only on lines that contain ": ". Without one, lastIndexOf gives -1 and reading would
    // begin at the second character. Text that is not a number, such as a date, reads as 0 and so
    // adds nothing to a sum.
    return line.mid(line.lastIndexOf(QStringLiteral(": ")) + 2).remove(u'+').toDouble();
}

// The demo's money adds up: the drawer counts from the shift's opening cash, and the Z report of
// the closed shift prints each cash movement, so its lines sum to the cash balance.
TEST(SalesReportAgainstBackoffice, TheZReportsCashLinesAddUp) {
    switchLocale(kFallbackLocale);
    BackofficeProcess backoffice;
    backoffice.setArguments({QStringLiteral("--test-hooks"), QStringLiteral("--test-token"), kReportsToken});
    ASSERT_TRUE(backoffice.start()) << backoffice.output().toStdString();
    LoggedIn tokens(kReportsToken, 1);
    SessionCutOff cutOff;
    ApiClient client(settingsFor(backoffice.baseUrl()));
    client.setupAuthInterceptor(tokens, cutOff);
    SessionRemoteDataSourceImpl shifts(client);
    TicketRemoteDataSourceImpl tickets(client);
    TransactionRemoteDataSourceImpl cash(client);

    const auto opened = run(shifts.openShift(300, {1}));
    ASSERT_TRUE(opened.value) << thrown(opened.error).message.toStdString();
    const qint64 shiftId = opened.value->shift.id;

    // Two espressos paid in cash, one of them handed back; a card sale.
    QString cashTicket;
    QString cashLine;
    // Cash comes first on purpose: the refund below needs the ids of the first ticket made.
    for (const char* payType : {"cash", "card"}) {
        const auto made = run(tickets.createTicket(std::nullopt, QString::fromLatin1(payType), QStringLiteral("takeaway")));
        ASSERT_TRUE(made.value) << thrown(made.error).message.toStdString();
        // Two pieces at 45, so each of the two tickets comes to 90.
        const auto line = run(tickets.addProductToGuest(QStringLiteral("piece"), std::nullopt, made.value->guests.at(0).uuid,
                                                        false, 45, 101, 2, made.value->uuid, QStringLiteral("Espresso"),
                                                        std::nullopt));
        ASSERT_TRUE(line.value) << thrown(line.error).message.toStdString();
        ASSERT_TRUE(run(tickets.completeTicket(std::nullopt, false, QString::fromLatin1(payType), std::nullopt, false, 0,
                                               false, QStringLiteral("TAKEAWAY"), made.value->uuid))
                        .value);
        // True only on the first pass, so the card ticket never replaces the cash one.
        if (cashTicket.isEmpty()) {
            cashTicket = made.value->uuid;
            cashLine = line.value->uuid;
        }
    }
    // Hands back one of the two pieces, 45 of the 90 paid. The refund names both the ticket and
    // the line inside it.
    ASSERT_TRUE(run(tickets.refundTicket(QStringLiteral("cold"), {{"r-1", cashLine, 1, 45, false}},
                                         QStringLiteral("return"), QStringLiteral("refund-1"), cashTicket))
                    .value);

    // One money movement and the answer expected for it. An account left empty stands for the
    // drawer, as the rows' labels show: the expense from the bank sets from, the collections to
    // the safe set to.
    struct Operation {
        const char* what;
        TransactionType type;
        const char* amount;
        std::optional<qint64> from;
        std::optional<qint64> to;
        // The expected success flag of the answer.
        bool recorded;
        const char* message;  // of a refusal
    };
    // 300 opening + 90 cash - 45 refunded = 345 in the drawer before the operations.
    const Operation operations[] = {
        {"owner's deposit into the drawer", TransactionType::income, "100", std::nullopt, std::nullopt, true, ""},
        {"expense from the drawer", TransactionType::costs, "20", std::nullopt, std::nullopt, true, ""},
        {"expense from the bank account", TransactionType::costs, "500", 2, std::nullopt, true, ""},
        {"collection to the safe", TransactionType::incasations, "50", std::nullopt, 1, true, ""},
        {"collection above the drawer", TransactionType::incasations, "375.01", std::nullopt, 1, false,
         "NOT_ENOUGH_CASH: 375, requested 375.01"},
    };
    // The rows depend on their order, since each one starts from the drawer the previous one left:
    // 345 + 100 = 445, - 20 = 425, the bank expense changes nothing, - 50 = 375. The last row then
    // asks for 0.01 more than there is and must be refused.
    int n = 0;
    for (const Operation& o : operations) {
        SCOPED_TRACE(o.what);
        TransactionCreatePayload p;
        p.type = o.type;
        p.summ = QString::fromLatin1(o.amount);
        // Only income and costs carry a category; a collection leaves it unset.
        if (o.type != TransactionType::incasations) p.category = o.type == TransactionType::income ? 21 : 11;
        p.fromAccount = o.from;
        p.toAccount = o.to;
        // The counter gives each operation its own key, from z-adds-up-1 to z-adds-up-5.
        p.idempotencyKey = QStringLiteral("z-adds-up-%1").arg(++n);
        const auto got = run(cash.createTransaction(p));
        // Holds for the refused collection too: a refusal arrives as a normal answer with success
        // false and a message, not as an error.
        ASSERT_TRUE(got.value) << thrown(got.error).message.toStdString();
        EXPECT_EQ(got.value->success, o.recorded);
        // A missing message is read as an empty string, which is what the recorded rows expect.
        EXPECT_EQ(got.value->message.value_or(QString()).toStdString(), o.message);
    }

    // The counted cash equals the 375 worked out above, so the printed cash balance and end
    // balance agree.
    ASSERT_TRUE(run(shifts.closeShift(375, false)).value);
    const QDateTime now = QDateTime::currentDateTime();
    // Both ends of the period are the same instant; the shift is identified by its id.
    const auto report = run(shifts.getSalesReport(now, now, std::nullopt, shiftId));
    ASSERT_TRUE(report.value) << thrown(report.error).message.toStdString();
    ASSERT_EQ(report.value->shifts.size(), 1);
    QStringList lines;
    const QByteArray job = ReportPrintHelper::buildShiftReportReceiptNow(report.value->shifts.at(0), QStringLiteral("Demo"),
                                                                         false, QStringLiteral("en_US"));
    for (const QString& line : tools::dumpJob(job).split(u'\n'))
        if (!line.isEmpty() && !line.startsWith(u'[')) lines << line;
    const QString printed = lines.join(u'\n');
    for (const char* line : {"Opening balance: 300.00", "Cash: 90.00", "Deposits: +100.00", "Withdrawals: -20.00",
                             "Collection: -50.00", "Cash refunds: -45.00", "Cash balance: 375.00", "End balance: 375.00"})
        EXPECT_TRUE(lines.contains(QString::fromLatin1(line))) << line << "\n" << printed.toStdString();

    // The cash section sums to the balance printed on its own: it names the cash sales.
    const qsizetype cashSection = lines.indexOf(QStringLiteral("CASH"));
    // Must stop here when the heading is missing: indexOf gives -1, and the loop below would then
    // start at the top of the receipt and add up unrelated lines.
    ASSERT_GE(cashSection, 0) << printed.toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("Cash sales: +90.00"))) << printed.toStdString();
    double counted = 0;
    // Stays -1 if no balance line is found, so the comparison fails instead of passing on a
    // default of 0.
    double balance = -1;
    for (qsizetype i = cashSection + 1; i < lines.size(); ++i) {
        if (lines[i].startsWith(QStringLiteral("Cash balance: "))) {
            balance = amountOf(lines[i]);
            break;
        }
        // Lines without ": " carry no amount. The sum expected is 300 + 90 + 100 - 20 - 50 - 45 =
        // 375.
        if (lines[i].contains(QStringLiteral(": "))) counted += amountOf(lines[i]);
    }
    EXPECT_DOUBLE_EQ(counted, balance) << printed.toStdString();
}

// Every way of paying the demo lists lands in a row of the X and Z reports, and the rows add up to
// the total sales: a transfer, a certificate and a sale split between cash and a transfer too.
TEST(SalesReportAgainstBackoffice, EveryPaymentMethodHasARowAndTheRowsAddUpToTheTotal) {
    switchLocale(kFallbackLocale);
    BackofficeProcess backoffice;
    backoffice.setArguments({QStringLiteral("--test-hooks"), QStringLiteral("--test-token"), kReportsToken});
    ASSERT_TRUE(backoffice.start()) << backoffice.output().toStdString();
    LoggedIn tokens(kReportsToken, 1);
    SessionCutOff cutOff;
    ApiClient client(settingsFor(backoffice.baseUrl()));
    client.setupAuthInterceptor(tokens, cutOff);
    SessionRemoteDataSourceImpl shifts(client);
    TicketRemoteDataSourceImpl tickets(client);
    const auto opened = run(shifts.openShift(300, {1}));
    ASSERT_TRUE(opened.value) << thrown(opened.error).message.toStdString();
    const qint64 shiftId = opened.value->shift.id;

    // A way of paying, with its split. Empty lines mean the whole ticket is paid by the one
    // method.
    struct Sale {
        const char* payType;
        QList<PaymentLine> lines;
    };
    const Sale sales[] = {
        {"cash", {}},
        {"card", {}},
        {"transfer", {}},
        {"certificate", {}},
        {"mixed", {PaymentLine{QStringLiteral("cash"), 20}, PaymentLine{QStringLiteral("transfer"), 25}}},
    };
    for (const Sale& sale : sales) {
        SCOPED_TRACE(sale.payType);
        const auto made = run(tickets.createTicket(std::nullopt, QStringLiteral("T1"), QStringLiteral("takeaway")));
        ASSERT_TRUE(made.value) << thrown(made.error).message.toStdString();
        // One piece at 45 per ticket, which the mixed sale covers as 20 + 25.
        ASSERT_TRUE(run(tickets.addProductToGuest(QStringLiteral("piece"), std::nullopt, made.value->guests.at(0).uuid, false,
                                                  45, 101, 1, made.value->uuid, QStringLiteral("Espresso"), std::nullopt))
                        .value);
        // A sale without a split sends no list at all rather than an empty one.
        const std::optional<QList<PaymentLine>> lines =
            sale.lines.isEmpty() ? std::nullopt : std::optional<QList<PaymentLine>>(sale.lines);
        ASSERT_TRUE(run(tickets.completeTicket(std::nullopt, false, QString::fromLatin1(sale.payType), lines, false, 0, false,
                                               QStringLiteral("TAKEAWAY"), made.value->uuid))
                        .value);
    }

    const QDateTime now = QDateTime::currentDateTime();
    const auto report = run(shifts.getSalesReport(now, now, std::nullopt, shiftId));
    ASSERT_TRUE(report.value) << thrown(report.error).message.toStdString();
    ASSERT_EQ(report.value->shifts.size(), 1);
    const ShiftSalesSummary& row = report.value->shifts.at(0);
    // Five tickets of 45.
    EXPECT_DOUBLE_EQ(row.ticketSum, 225);
    // The back office's own figures add up.
    EXPECT_DOUBLE_EQ(row.ticketCashSum + row.ticketCardSum + row.ticketQrSum + row.ticketInstitutionPaySum +
                         row.ticketUnassignedPaySum, row.ticketSum);

    // The same summary is printed in both forms. This test never closes the shift, so the Z form
    // is built from an open one as well.
    for (const bool x : {true, false}) {
        SCOPED_TRACE(x ? "X report" : "Z report");
        QStringList lines;
        const QByteArray job = ReportPrintHelper::buildShiftReportReceiptNow(row, QStringLiteral("Demo"), x, QStringLiteral("en_US"));
        for (const QString& line : tools::dumpJob(job).split(u'\n'))
            if (!line.isEmpty() && !line.startsWith(u'[')) lines << line;
        const QString printed = lines.join(u'\n');
        // The payment lines, from the heading to the next rule, sum to the total.
        const qsizetype from = lines.indexOf(QStringLiteral("PAYMENTS"));
        ASSERT_GE(from, 0) << printed.toStdString();
        double paid = 0;
        // The section ends at the first line without ": ". Refund and turnover lines inside it are
        // skipped because they are not ways of paying and would distort the sum.
        for (qsizetype i = from + 1; i < lines.size() && lines[i].contains(QStringLiteral(": ")); ++i)
            if (!lines[i].contains(QStringLiteral("refunds")) && !lines[i].startsWith(QStringLiteral("Turnover")))
                paid += amountOf(lines[i]);
        EXPECT_DOUBLE_EQ(paid, 225) << printed.toStdString();
        // The cash sale's 45 plus the 20 paid in cash on the mixed ticket.
        EXPECT_TRUE(lines.contains(QStringLiteral("Cash: 65.00"))) << printed.toStdString();
        // Transfer 45, certificate 45 and the mixed ticket's transfer part of 25 share one row.
        // With 65 in cash and 45 by card that makes 225.
        EXPECT_TRUE(lines.contains(QStringLiteral("Other methods: 115.00"))) << printed.toStdString();
    }
}

}  // namespace
