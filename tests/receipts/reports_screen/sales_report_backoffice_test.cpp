#include "core/localization/localization.h"
#include "core/network/session_cut_off.h"
#include "data/datasources/remote/session_remote_data_source.h"
#include "escpos_dump.h"
#include "services/printing/report_print_helper.h"
#include "shift_test_support.h"
#include "support/backoffice_process.h"

#include <gtest/gtest.h>

using namespace quenla;
using namespace quenla::test;

namespace {

const QString kReportsToken = QStringLiteral("reports-test-access-token");

QStringList printedLines(const SalesReport& report, const QDateTime& from, const QDateTime& to) {
    QStringList text;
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
    SessionCutOff cutOff;
    ApiClient client(settingsFor(backoffice.baseUrl()));
    client.setupAuthInterceptor(tokens, cutOff);
    SessionRemoteDataSourceImpl shifts(client);

    const auto opened = run(shifts.openShift(100, {1}));
    ASSERT_TRUE(opened.value) << thrown(opened.error).message.toStdString();
    const qint64 shiftId = opened.value->shift.id;
    const QDate today = QDate::currentDate();
    const QDateTime from(today, QTime(0, 0));
    const QDateTime to(today, QTime(23, 59, 59, 999));

    auto report = run(shifts.getSalesReport(to, from, 2, shiftId));
    ASSERT_TRUE(report.value) << thrown(report.error).message.toStdString();
    ASSERT_EQ(report.value->shifts.size(), 1);
    EXPECT_FALSE(report.value->shifts[0].closedAt);
    EXPECT_FALSE(report.value->shifts[0].cashBalance);
    EXPECT_TRUE(printedLines(*report.value, from, to).contains("Cash in drawer: known after close"));

    const QDateTime weekAgo(today.addDays(-6), QTime(0, 0));
    report = run(shifts.getSalesReport(to, weekAgo, 2));
    ASSERT_TRUE(report.value);
    ASSERT_EQ(report.value->shifts.size(), 2);
    const QStringList lines = printedLines(*report.value, weekAgo, to);
    for (const char* line : {"Card refunds: -45.00", "Other refunds: -10.00", "Cash refunds: -20.00", "QR: 90.00",
                             "Shifts: 2", "Cash in drawer: known after close"})
        EXPECT_TRUE(lines.contains(line)) << line << "\n" << lines.join(u'\n').toStdString();
}

}  // namespace
