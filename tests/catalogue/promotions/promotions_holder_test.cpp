/*
 * Checks the promotions client, the holder that reloads its list on a timer, and the provider that
 * ties the holder to the session. A scripted server gives whatever reply the test last stored, and
 * a fake clock moves the timer. The usual round is to set the reply, advance the clock, let the
 * detached loads finish and then compare ids and request counts. Request counts run on within a
 * test, so later expectations include the earlier loads.
 */
#include "core/utils/detached_task.h"
#include "data/datasources/remote/promotions_api.h"
#include "presentation/providers/promotions_provider.h"
#include "session/shifts/shift_test_support.h"
#include "support/fake_clock.h"
#include "support/scripted_http_server.h"
#include "support/task_result.h"

#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace quenla;
using namespace quenla::test;

namespace {

ScriptedReply answer(int status, const char* body) { return textReply(status, QByteArray(body)); }

// Keeps the order of the list, so comparisons with it check order as well as content.
QList<qint64> promotionIds(const QList<Promotion>& promotions) {
    QList<qint64> ids;
    for (const Promotion& promotion : promotions) ids << promotion.id;
    return ids;
}

// The members are built in the order they are declared: the client takes its address from the
// running server, and the API takes the client. Moving `server` below `client` would read the
// address of an object not yet built.
class Promotions : public ::testing::Test {
protected:
    FakeClock clock;
    ScriptedHttpServer server;
    ApiClient client{settingsFor(server.baseUrl())};
    PromotionsApi api{client};
    // What the back office answers now.
    ScriptedReply current = answer(200, R"([{"id":1,"procent":10}])");

    void SetUp() override {
        // `current` is read when a request arrives, not when the handler is set, so assigning to
        // it changes the next answer.
        server.setHandler([this](const RecordedRequest&) { return current; });
    }

    // Lets every started load end.
    bool settle() {
        // Runs the event loop until no detached task is left, or gives false after 20 seconds.
        // With nothing running it returns at once, so the load has to be started before this is
        // called.
        return QTest::qWaitFor([] { return runningDetachedTasks() == 0; }, 20000);
    }

    // Time moves on; whether a load started is seen at once, before the event loop runs.
    bool tickStartsLoad(qint64 ms) {
        clock.advance(ms);
        // Counts whatever is running, so an earlier load must be settled first or it would pass
        // for a new one.
        return runningDetachedTasks() > 0;
    }
};

// ---- the client ----

TEST_F(Promotions, OneGetAndTheWholeListOrAFailure) {
    struct Row {
        const char* name;
        ScriptedReply reply;
        std::optional<QList<qint64>> ids;  // none: the call fails
    };
    const Row rows[] = {
        {"a list", answer(200, R"([{"id":1,"procent":10},{"id":2,"vid":"n_plus_m","kupit":2,"besplatno":1}])"),
         QList<qint64>{1, 2}},
        {"an empty list", answer(200, "[]"), QList<qint64>{}},
        {"null is an empty list", answer(200, "null"), QList<qint64>{}},
        {"one promotion without an id fails all", answer(200, R"([{"id":1,"procent":10},{"procent":5}])"),
         std::nullopt},
        {"an element that is no map fails all", answer(200, R"([{"id":1},7])"), std::nullopt},
        {"an object instead of a list", answer(200, R"({"data":[]})"), std::nullopt},
        {"an empty body", answer(200, ""), std::nullopt},
        {"no JSON", answer(200, "<html>"), std::nullopt},
        {"a server error", answer(500, R"({"message":"down"})"), std::nullopt},
        {"unauthorised", answer(401, R"({"message":"no"})"), std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        current = row.reply;
        // The server keeps the requests of the earlier rows, so each row compares with the count
        // before its own call.
        const qsizetype before = server.requests().size();
        const Got<QList<Promotion>> got = run(api.list());
        // Exactly one more request, also for the 500 and 401 rows: the client does not repeat a
        // failed call.
        ASSERT_EQ(server.requests().size(), before + 1);
        const RecordedRequest& request = server.requests().last();
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.path, QStringLiteral("/pos-api/promotions"));
        EXPECT_TRUE(request.query.isEmpty());
        EXPECT_TRUE(request.body.isEmpty());
        // Tests whether a list is expected, not whether it has elements: the `[]` and `null` rows
        // carry an empty list and take this success branch.
        if (row.ids) {
            ASSERT_TRUE(got.value) << thrown(got.error).message.toStdString();
            EXPECT_EQ(promotionIds(*got.value), *row.ids);
        } else {
            EXPECT_FALSE(got.value);
            EXPECT_TRUE(got.error);
        }
    }
}

// ---- the holder ----

TEST_F(Promotions, LoadsAtOnceThenEveryFiveMinutes) {
    PromotionsNotifier promotions(api);
    // The load has begun, but its reply can't arrive before the event loop runs, so the list is
    // still empty.
    EXPECT_TRUE(promotions.state().isEmpty());
    ASSERT_TRUE(settle());
    EXPECT_EQ(promotionIds(promotions.state()), QList<qint64>{1});
    EXPECT_EQ(server.requests().size(), 1);

    current = answer(200, R"([{"id":2,"procent":20},{"id":3,"procent":5}])");
    // Pins the period to the millisecond: nothing starts at `kPeriodMs - 1`, and one more
    // millisecond starts the load.
    EXPECT_FALSE(tickStartsLoad(PromotionsNotifier::kPeriodMs - 1));
    EXPECT_TRUE(tickStartsLoad(1));
    ASSERT_TRUE(settle());
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(promotionIds(promotions.state()), (QList<qint64>{2, 3}));

    // The new list replaces the old one whole.
    current = answer(200, "[]");
    EXPECT_TRUE(tickStartsLoad(PromotionsNotifier::kPeriodMs));
    ASSERT_TRUE(settle());
    EXPECT_TRUE(promotions.state().isEmpty());
    // One load at creation and one for each of the two full periods.
    EXPECT_EQ(server.requests().size(), 3);
}

// Each row fails a reload in a different way and must leave id 1 in place. The timer has to
// survive as well, because the next row depends on its tick.
TEST_F(Promotions, AFailedLoadKeepsTheLastList) {
    PromotionsNotifier promotions(api);
    ASSERT_TRUE(settle());
    ASSERT_EQ(promotionIds(promotions.state()), QList<qint64>{1});

    struct Row {
        const char* name;
        ScriptedReply reply;
    };
    // In the unreadable row, id 4 is well formed but its neighbour has a text id. The whole reply
    // is dropped, so 4 must not show up in the state.
    const Row rows[] = {
        {"a server error", answer(503, "")},
        {"one unreadable promotion", answer(200, R"([{"id":4,"procent":10},{"id":"5"}])")},
        {"no list", answer(200, R"({"id":4})")},
        {"a dropped connection", ScriptedReply::dropped()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        current = row.reply;
        const qsizetype before = server.requests().size();
        EXPECT_TRUE(tickStartsLoad(PromotionsNotifier::kPeriodMs));
        ASSERT_TRUE(settle());
        // Asks for at least one more request, not exactly one, so a repeated request would pass
        // too.
        EXPECT_GT(server.requests().size(), before);
        EXPECT_EQ(promotionIds(promotions.state()), QList<qint64>{1});
    }

    // The next tick tries again.
    current = answer(200, R"([{"id":6,"procent":10}])");
    EXPECT_TRUE(tickStartsLoad(PromotionsNotifier::kPeriodMs));
    ASSERT_TRUE(settle());
    EXPECT_EQ(promotionIds(promotions.state()), QList<qint64>{6});
}

// Covers the two ways a holder can end during its first load: disposed but still in existence, and
// destroyed outright.
TEST_F(Promotions, NothingChangesAfterDisposal) {
    {
        PromotionsNotifier promotions(api);
        promotions.dispose();
        // The load started at creation ends after the disposal.
        ASSERT_TRUE(settle());
        // Disposal does not take back the request already begun; it reaches the server, but its
        // promotion with id 1 never enters the state.
        EXPECT_EQ(server.requests().size(), 1);
        EXPECT_TRUE(promotions.state().isEmpty());
        EXPECT_FALSE(tickStartsLoad(PromotionsNotifier::kPeriodMs));
    }
    {
        // Gone while its load is on the way.
        auto promotions = std::make_unique<PromotionsNotifier>(api);
        // The detached load outlives the holder here, so its ending must not touch the destroyed
        // object.
        promotions.reset();
        ASSERT_TRUE(settle());
        // One request from the disposed holder and one from this one.
        EXPECT_EQ(server.requests().size(), 2);
    }
}

// ---- the provider follows the institution ----

SessionContext sessionOf(qint64 institutionId, const char* title = "Kavarnia") {
    // The title can vary while the id stays the same, which gives a changed session for an
    // unchanged institution.
    SessionContext session;
    session.institution.id = institutionId;
    session.institution.title = QString::fromLatin1(title);
    return session;
}

// Walks one container through institutions 1, 2 and 3 and a logout. A new id must empty the list
// at once and start a load, while a new title must do neither.
TEST_F(Promotions, ProviderStartsAfreshForEveryInstitution) {
    auto session = std::make_shared<state::ValueNotifier<std::optional<SessionContext>>>(sessionOf(1));
    state::ProviderContainer container;
    // Both overrides are in place before the first read, so the holder is built on the test's
    // session and client.
    container.overrideWith(sessionSourceProvider, std::shared_ptr<SessionSource>(session));
    // The client is a member of the fixture, so the shared pointer gets a deleter that does
    // nothing; the default one would delete an object it does not own.
    container.overrideWith(promotionsApiClientProvider, std::shared_ptr<ApiClient>(&client, [](ApiClient*) {}));

    // This reference is read again after each session change below, so it must stay valid when the
    // institution changes.
    auto& promotions = container.read(promotionsProvider);
    EXPECT_TRUE(promotions.state().isEmpty());
    ASSERT_TRUE(settle());
    EXPECT_EQ(promotionIds(promotions.state()), QList<qint64>{1});

    // Another change of the session keeps the holder and its list.
    session->set(sessionOf(1, "Renamed"));
    // Checked before the event loop runs, when a load started by the rename would still be
    // counted.
    EXPECT_EQ(runningDetachedTasks(), 0);
    EXPECT_EQ(promotionIds(promotions.state()), QList<qint64>{1});

    // Another institution: its list starts empty and fills when its first load succeeds.
    current = answer(200, R"([{"id":2,"procent":20}])");
    session->set(sessionOf(2));
    EXPECT_TRUE(promotions.state().isEmpty());
    ASSERT_TRUE(settle());
    EXPECT_EQ(promotionIds(promotions.state()), QList<qint64>{2});
    EXPECT_EQ(server.requests().size(), 2);

    // Only the new holder's timer runs.
    EXPECT_TRUE(tickStartsLoad(PromotionsNotifier::kPeriodMs));
    ASSERT_TRUE(settle());
    // If the timer of institution 1 were still alive, the same tick would send two requests and
    // the count would be 4.
    EXPECT_EQ(server.requests().size(), 3);

    // A failed first load of the next institution leaves it without promotions.
    current = answer(500, "");
    session->set(sessionOf(3));
    EXPECT_TRUE(promotions.state().isEmpty());
    ASSERT_TRUE(settle());
    EXPECT_TRUE(promotions.state().isEmpty());
    current = answer(200, R"([{"id":3,"procent":30}])");
    // A failed first load does not stop the timer, so the list fills one period later.
    EXPECT_TRUE(tickStartsLoad(PromotionsNotifier::kPeriodMs));
    ASSERT_TRUE(settle());
    EXPECT_EQ(promotionIds(promotions.state()), QList<qint64>{3});

    // Logging out is a change too.
    session->set(std::nullopt);
    EXPECT_TRUE(promotions.state().isEmpty());
    ASSERT_TRUE(settle());
    // Three first loads, one tick for institution 2, one for institution 3, and the load that
    // logging out starts: 3 + 1 + 1 + 1 = 6.
    EXPECT_EQ(server.requests().size(), 6);
}

}  // namespace
