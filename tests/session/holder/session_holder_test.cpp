/*
 * Checks how the session holder turns stored values, login answers and shift updates into one
 * published session, and how the providers derived from it follow. The tests run a SessionNotifier
 * over a SessionRig, start a session by restore or initializeSession, and read the result through
 * the container, the storage and the scripted server's request log. The refresh tests cover a
 * shift without a start time, which is looked up in the sales report and written back into the
 * session. A reply has to be queued before the call that fetches it.
 */
#include "session_rig.h"

#include "presentation/providers/session_source_provider.h"
#include "support/fake_clock.h"

#include <gtest/gtest.h>

namespace quenla {
namespace {

using namespace storage_keys;

using test::SessionRig;

QJsonObject summary(qint64 shiftId, const QString& openedAt) {
    return QJsonObject{{"shiftId", shiftId}, {"cashRegisterId", 1}, {"openedAt", openedAt}, {"ticketSum", 10}};
}

TEST(SessionHolder, RestoresAtCreationAndTheDerivedProvidersFollow) {
    SessionRig rig;
    // Loading at first: every derived provider has nothing yet.
    rig.container.overrideWith(sessionServiceProvider, detail::borrowed(rig.service));
    // The wiring is done by hand rather than through rig.holder(), because that call waits until
    // the restore has finished and the loading state checked below would be gone.
    rig.container.overrideWith(sessionProvider, std::make_shared<SessionNotifier>(
                                                    rig.service, rig.socket, rig.auth.auth,
                                                    [&]() -> SessionRemoteDataSource& { return rig.shifts; }));
    SessionNotifier& holder = rig.container.read(sessionProvider);
    auto& institutionName = rig.container.read(institutionDisplayNameProvider);
    auto& registerName = rig.container.read(cashRegisterDisplayNameProvider);
    auto& shift = rig.container.read(currentShiftProvider);
    auto& open = rig.container.read(isShiftOpenProvider);
    auto& source = rig.container.read(sessionSourceProvider);
    EXPECT_TRUE(holder.state().isLoading());
    EXPECT_EQ(institutionName.state(), "Unknown Institution");
    EXPECT_EQ(registerName.state(), "Unknown Register");

    // Nothing stored but the login: the restore rebuilds from single values.
    rig.storage().saveUserId("17");
    // The holder already exists here and is still loading; the restore has to pick these values up
    // while the wait below runs the event loop.
    rig.storage().saveCashRegisterInfo(1, false, "Bar");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !holder.state().isLoading(); }, 20000));
    ASSERT_TRUE(holder.state().valueOrNull());
    EXPECT_EQ(registerName.state(), "Bar");
    EXPECT_EQ(institutionName.state(), "Institution");
    EXPECT_EQ(source.state(), holder.state().valueOrNull());  // the staff-shift right reads the same session
    EXPECT_FALSE(shift.state());
    EXPECT_FALSE(open.state());

    // The effective status decides what counts as open.
    struct Case {
        std::optional<QString> status;
        std::optional<QString> closedAt;
        bool open;
    };
    // Status wins over closedAt when both are set: OPEN with a closing time still counts as open.
    // Without a status the closing time decides, so neither of them means open and a closing time
    // alone means closed. The comparison is case-sensitive, which is why "open" counts as closed.
    const QList<Case> cases = {
        {std::nullopt, std::nullopt, true},
        {"OPEN", std::nullopt, true},
        {"CLOSED", std::nullopt, false},
        {"open", std::nullopt, false},
        {std::nullopt, "2024-05-01T10:00:00Z", false},
        {"OPEN", "2024-05-01T10:00:00Z", true},
    };
    // Each pass uses a new id, 201 to 206, so a provider that failed to follow the update would
    // still show the previous shift and fail the comparison.
    qint64 id = 200;
    for (const Case& c : cases) {
        Shift next = test::shiftOf(++id, c.status);
        next.closedAt = c.closedAt;
        test::runVoid(holder.updateShift(next));
        EXPECT_EQ(shift.state(), next);
        EXPECT_EQ(open.state(), c.open) << id;
    }
    EXPECT_EQ(rig.container.read(currentCashRegisterProvider).state()->name, "Bar");
    EXPECT_EQ(rig.container.read(currentUserProvider).state()->id, 17);
}

TEST(SessionHolder, InitializeSessionPublishesAndCurrencyFollowsTheInstitution) {
    SessionRig rig;
    rig.auth.secure.remove(kAccessToken);  // nothing to restore
    SessionNotifier& holder = rig.holder();
    EXPECT_EQ(holder.state(), SessionState::value(std::nullopt));
    auto& symbol = rig.container.read(currencySymbolProvider);
    auto& institution = rig.container.read(currentInstitutionProvider);

    test::runVoid(holder.initializeSession(test::kassa(), test::institution(), std::nullopt,
                                           test::loginAnswer(2, "acc-2", test::shiftOf(100))));
    ASSERT_TRUE(holder.state().valueOrNull());
    EXPECT_EQ(institution.state()->title, "Kavarnia Demo");
    EXPECT_EQ(institution.state()->token, "inst-token");  // in memory only
    EXPECT_EQ(symbol.state(), "₴");
    EXPECT_TRUE(rig.container.read(isShiftOpenProvider).state());
    EXPECT_TRUE(rig.socket.hasSocket());  // the push channel was asked to open with the login's token
}

TEST(SessionHolder, RefreshRepairsAMissingStartTimeFromTheSalesReport) {
    // The request dates are counted from this fixed moment: 8 May minus 7 days is 1 May, and a day
    // wider gives 30 April; 8 May plus a day gives 9 May.
    test::FakeClock clock(QDateTime(QDate(2024, 5, 8), QTime(9, 0), Qt::UTC));
    test::LogCapture logs;
    SessionRig rig;
    SessionNotifier& holder = rig.holder();
    test::runVoid(holder.initializeSession(test::kassa(), test::institution(), std::nullopt,
                                           test::loginAnswer(2, "acc-2", test::shiftOf(100))));

    // Row 99 belongs to another shift and must be skipped. Of the two rows for shift 100 the
    // expected start is 07:15, and it comes back with milliseconds, as 07:15:00.000Z.
    rig.server.enqueue(test::ScriptedReply::json(200, QJsonArray{summary(99, "2024-05-07T06:00:00Z"),
                                                                     summary(100, "2024-05-07T07:15:00Z"),
                                                                     summary(100, "2024-05-07T08:00:00Z")}));
    test::runVoid(holder.refreshSession());
    ASSERT_EQ(rig.server.requests().size(), 1);
    const test::RecordedRequest& asked = rig.server.requests().at(0);
    EXPECT_EQ(asked.path, "/pos-api/reports/sales-report");
    // Now minus 7 days to now, each widened by a day; no register filter.
    EXPECT_EQ(asked.json().toObject(), (QJsonObject{{"startDate", "2024-04-30"}, {"endDate", "2024-05-09"}}));
    EXPECT_EQ(holder.state().valueOrNull()->shift->startTime, "2024-05-07T07:15:00.000Z");
    EXPECT_EQ(rig.container.read(currentShiftProvider).state()->startTime, "2024-05-07T07:15:00.000Z");
    EXPECT_TRUE(logs.contains("SessionNotifier: Updated shift startTime from sales report: 2024-05-07T07:15:00.000Z"));
    // The repaired time has to reach the stored JSON too, or a restart would bring back the shift
    // without it.
    EXPECT_EQ(SessionContext::fromJson(QJsonDocument::fromJson(rig.storage().getSessionContext()->toUtf8()).object())
                  .shift->startTime,
              "2024-05-07T07:15:00.000Z");

    // With a start time nothing is fetched; the context is published again.
    test::runVoid(holder.refreshSession());
    EXPECT_EQ(rig.server.requests().size(), 1);
}

TEST(SessionHolder, ARepairThatCannotBeMadeLeavesTheShiftAlone) {
    struct Case {
        const char* name;
        test::ScriptedReply reply;
        bool shiftReplacedMeanwhile;
    };
    const QList<Case> cases = {
        {"server error", test::ScriptedReply::json(500, QJsonObject{{"message", "boom"}}), false},
        {"shift not in the report (opened before the period)", test::ScriptedReply::json(200, QJsonArray{}), false},
        {"shift replaced while the report was on its way", [] {
             auto r = test::ScriptedReply::json(200, QJsonArray{summary(100, "2024-05-07T07:15:00Z")});
             r.delayMs = 300;
             return r;
         }(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture logs;
        SessionRig rig;
        SessionNotifier& holder = rig.holder();
        test::runVoid(holder.initializeSession(test::kassa(), test::institution(), std::nullopt,
                                               test::loginAnswer(2, "acc-2", test::shiftOf(100))));
        rig.server.enqueue(c.reply);
        const Shift replacement = test::shiftOf(101);
        bool done = false;
        // A coroutine lambda reaches its captures through the lambda object, so refresh is kept in
        // a variable that outlives the task. The flag tells the wait below that the refresh has
        // ended.
        auto refresh = [&]() -> QCoro::Task<void> {
            co_await holder.refreshSession();
            done = true;
        };
        auto task = refresh();
        if (c.shiftReplacedMeanwhile) {
            // Waiting for the request proves that the refresh had already asked about shift 100
            // before shift 101 takes its place.
            ASSERT_TRUE(rig.server.waitForRequests(1));
            test::runVoid(holder.updateShift(replacement));
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 20000));
        const std::optional<Shift> shift = holder.state().valueOrNull()->shift;
        // The late start time of shift 100 must not be put on shift 101, nor bring shift 100 back.
        // In the other two cases shift 100 stays without a start time.
        EXPECT_EQ(shift, c.shiftReplacedMeanwhile ? replacement : test::shiftOf(100));
        // An empty report is a valid answer with no match, so it leaves no failure line in the
        // log; neither does a replaced shift.
        EXPECT_EQ(logs.contains("SessionNotifier: Could not fetch shift startTime from sales report: "),
                  QByteArray(c.name) == "server error");
    }
}

TEST(SessionHolder, RefreshWithoutASessionChangesNothing) {
    test::LogCapture logs;
    SessionRig rig;
    rig.auth.secure.remove(kAccessToken);
    SessionNotifier& holder = rig.holder();
    const SessionState before = holder.state();
    test::runVoid(holder.refreshSession());
    EXPECT_EQ(holder.state(), before);
    // With no session there is no shift to repair, so the sales report must not be asked.
    EXPECT_TRUE(rig.server.requests().isEmpty());
    EXPECT_FALSE(rig.socket.hasSocket());  // no session restored: the channel stays closed
}

}  // namespace
}  // namespace quenla
