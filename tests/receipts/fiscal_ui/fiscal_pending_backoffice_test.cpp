/*
 * Runs the fiscal resend client against a separate back-office process started with test hooks, so
 * counting and resending are checked over HTTP. One process serves the whole test and each step
 * builds on what the last one left waiting: the count goes from 1 to 0 after a resend, to 2 once
 * the hook replaces the list, and back to 1 because one receipt is told to fail.
 */
#include "core/network/session_cut_off.h"
#include "data/datasources/remote/fiscal_resend_api.h"
#include "data/datasources/remote/session_remote_data_source.h"
#include "shift_test_support.h"
#include "support/backoffice_process.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace quenla;
using namespace quenla::test;

namespace {

const QString kPendingToken = QStringLiteral("fiscal-pending-test-token");

// The demo's receipt waiting for fiscalisation is counted and cleared by a resend; the hooks
// steer the list, the offline state and a failing pending-shift count.
TEST(FiscalPendingAgainstBackoffice, CountResendAndHooks) {
    BackofficeProcess backoffice;
    backoffice.setArguments({QStringLiteral("--test-hooks"), QStringLiteral("--test-token"), kPendingToken});
    ASSERT_TRUE(backoffice.start()) << backoffice.output().toStdString();

    // This token equals the --test-token argument given to the process; the last block shows
    // another token being refused.
    LoggedIn tokens(kPendingToken, 2);
    SessionCutOff cutOff;
    ApiClient client(settingsFor(backoffice.baseUrl()));
    client.setupAuthInterceptor(tokens, cutOff);
    FiscalResendApi api(client);
    SessionRemoteDataSourceImpl shifts(client);

    EXPECT_EQ(run(api.pendingCount()).value, 1);
    EXPECT_EQ(run(api.resendPending()).value, (FiscalResendOutcome{1, 0, std::nullopt}));
    EXPECT_EQ(run(api.pendingCount()).value, 0);

    backoffice.hook("POST", "fiscal-pending",
                    {{"receipts", QJsonArray{QJsonObject{{"uuid", "a"}, {"fail", true}}, QJsonObject{{"uuid", "b"}}}},
                     {"offline", QJsonArray{250, 95}},
                     {"pendingCountFails", true}});
    // Only "a" carries the fail flag, so the resend clears "b" and keeps "a": one sent, one
    // refused, one still waiting.
    EXPECT_EQ(run(api.pendingCount()).value, 2);
    EXPECT_EQ(run(api.resendPending()).value, (FiscalResendOutcome{1, 1, QStringLiteral("Tax server refused the receipt")}));
    EXPECT_EQ(run(api.pendingCount()).value, 1);
    EXPECT_EQ(run(shifts.getFiscalOffline()).value, (FiscalOfflineState{true, true, 95}));
    EXPECT_TRUE(run(shifts.getPendingFiscalCount()).error);

    // Without a valid token nothing is listed.
    LoggedIn stranger(QStringLiteral("not-a-token"), 2);
    ApiClient other(settingsFor(backoffice.baseUrl()));
    other.setupAuthInterceptor(stranger, cutOff);
    FiscalResendApi refused(other);
    EXPECT_TRUE(run(refused.pendingCount()).error);
}

}  // namespace
