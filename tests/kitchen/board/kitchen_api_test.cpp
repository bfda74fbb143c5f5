/*
 * Checks KitchenApi at the level of HTTP requests and answers, first against a scripted server and
 * then against the demo back office run as a process. The scripted tests fix the paths, bodies and
 * headers sent, and how statuses, odd bodies, lost answers and stalls turn into exceptions or
 * pairing refusals. test::run and test::runVoid hand an exception back as a pointer, which the
 * tests rethrow to check its type. The api asks for the key through a lambda over the fixture's
 * key member, so setting that member between calls changes what the next call sends.
 */
#include "data/datasources/remote/kitchen_api.h"

#include "core/errors/exceptions.h"
#include "core/network/api_types.h"
#include "support/api_settings.h"
#include "support/backoffice_process.h"
#include "support/fake_clock.h"
#include "support/log_capture.h"
#include "support/waits.h"
#include "support/scripted_http_server.h"
#include "support/task_result.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

#include <gtest/gtest.h>

namespace quenla {
namespace {

using test::ScriptedReply;

// Both limits are 15 s because the stall test below counts on that figure to the millisecond.
ApiSettings kitchenSettings(const QUrl& base) {
    ApiSettings settings = test::settingsFor(base);
    settings.connectTimeoutMs = 15000;
    settings.receiveTimeoutMs = 15000;
    return settings;
}

// Gives none both for no error and for an error that is not PairingFailed, so a test that expects
// success must check the value as well.
std::optional<PairingRefusal> refusalOf(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const PairingFailed& failed) {
        return failed.refusal();
    } catch (...) {
    }
    return std::nullopt;
}

class KitchenApiWire : public ::testing::Test {
protected:
    // Must stay declared before api, whose initializer asks the server for its address.
    test::ScriptedHttpServer server;
    std::optional<QString> key = QStringLiteral("k-secret");
    KitchenApi api{[this] { return key; }, kitchenSettings(server.baseUrl())};

    const QJsonObject board{{"ekran", QJsonObject{{"id", 1}}}, {"pozicii", QJsonArray{}}};
};

TEST_F(KitchenApiWire, TheKeyGoesOnlyWithBoardCalls) {
    server.setHandler([this](const test::RecordedRequest& request) {
        if (request.path.endsWith(QStringLiteral("/pair"))) return ScriptedReply::json(200, QJsonObject{{"klyuch", "new"}});
        if (request.path.endsWith(QStringLiteral("/board"))) return ScriptedReply::json(200, board);
        // The status and dismiss calls succeed on a JSON null: they need no content in the answer.
        return ScriptedReply::json(200, QJsonValue(QJsonValue::Null));
    });
    ASSERT_FALSE(test::run(api.board()).error);
    ASSERT_FALSE(test::runVoid(api.changeStatus({3, 4}, QStringLiteral("cooking"))));
    ASSERT_FALSE(test::runVoid(api.removeCancelled({5})));
    // The key is set at this point, yet pairing must go without it, as the fourth row below
    // expects.
    const test::Got<PairingResult> paired = test::run(api.pair(QStringLiteral("ABC2D9")));
    ASSERT_FALSE(paired.error) << describeError(paired.error).toStdString();
    EXPECT_EQ(paired.value, (PairingResult{QStringLiteral("new"), QString()}));
    // With no key the board is still asked for, just without the Authorization value; refusing is
    // left to the server.
    key.reset();
    ASSERT_FALSE(test::run(api.board()).error);
    key = QString();
    ASSERT_FALSE(test::runVoid(api.removeCancelled({6})));

    const struct {
        QByteArray method;
        QString path;
        QJsonValue body;
        QByteArray authorization;
    } rows[] = {
        {"GET", "/pos-api/kds/board", QJsonValue(QJsonValue::Undefined), "Bearer k-secret"},
        {"POST", "/pos-api/kds/items/status", QJsonObject{{"ids", QJsonArray{3, 4}}, {"status", "cooking"}}, "Bearer k-secret"},
        {"POST", "/pos-api/kds/items/dismiss", QJsonObject{{"ids", QJsonArray{5}}}, "Bearer k-secret"},
        {"POST", "/pos-api/kds/pair", QJsonObject{{"kod", "ABC2D9"}}, ""},
        {"GET", "/pos-api/kds/board", QJsonValue(QJsonValue::Undefined), ""},
        {"POST", "/pos-api/kds/items/dismiss", QJsonObject{{"ids", QJsonArray{6}}}, ""},
    };
    // Fatal on a wrong count, since the loop reaches into the list by index. The six rows stand in
    // the order of the calls above.
    ASSERT_EQ(server.requests().size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(i);
        const test::RecordedRequest& request = server.requests().at(qsizetype(i));
        EXPECT_EQ(request.method, rows[i].method);
        EXPECT_EQ(request.path, rows[i].path);
        EXPECT_EQ(request.header("Authorization"), rows[i].authorization);
        EXPECT_EQ(request.header("Content-Type"), "application/json");
        EXPECT_FALSE(request.headers.contains("client-version"));
        // An undefined body marks the two GET rows, where there is nothing to compare.
        if (!rows[i].body.isUndefined()) {
            EXPECT_EQ(request.json(), rows[i].body);
        }
    }
}

TEST_F(KitchenApiWire, PairingAnswersAndRefusals) {
    const struct {
        const char* name;
        ScriptedReply reply;
        // Each row sets either refusal or result and leaves the other as none, so both comparisons
        // below count in each row.
        std::optional<PairingRefusal> refusal;
        std::optional<PairingResult> result;
    } rows[] = {
        {"429", ScriptedReply::json(429, QJsonObject{}), PairingRefusal::tooManyAttempts, std::nullopt},
        {"404", ScriptedReply::json(404, QJsonObject{}), PairingRefusal::wrongCode, std::nullopt},
        {"400", ScriptedReply::json(400, QJsonObject{}), PairingRefusal::wrongCode, std::nullopt},
        {"401", ScriptedReply::json(401, QJsonObject{}), PairingRefusal::wrongCode, std::nullopt},
        {"500", ScriptedReply::json(500, QJsonObject{}), PairingRefusal::noConnection, std::nullopt},
        {"503", ScriptedReply::json(503, QJsonObject{}), PairingRefusal::noConnection, std::nullopt},
        {"empty key", ScriptedReply::json(200, QJsonObject{{"klyuch", ""}}), PairingRefusal::wrongCode, std::nullopt},
        {"numeric key", ScriptedReply::json(200, QJsonObject{{"klyuch", 5}}), PairingRefusal::wrongCode, std::nullopt},
        {"empty body", ScriptedReply{200, {}, {}, 0, false}, PairingRefusal::wrongCode, std::nullopt},
        {"named 5", ScriptedReply::json(200, QJsonObject{{"klyuch", "k"}, {"ekran", QJsonObject{{"nazvanie", 5}}}}), std::nullopt,
         PairingResult{"k", "5"}},
        {"no screen", ScriptedReply::json(200, QJsonObject{{"klyuch", "k"}, {"ekran", QJsonValue::Null}}), std::nullopt,
         PairingResult{"k", ""}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A 429 means too many tries, the other 4xx statuses here a wrong code, and a 5xx no
        // connection. A 200 whose klyuch is missing or a number also counts as a wrong code. The
        // screen name is read more loosely: the number 5 becomes the text "5", and a null screen
        // still pairs.
        server.enqueue(row.reply);
        const test::Got<PairingResult> got = test::run(api.pair(QStringLiteral("ABC2D9")));
        EXPECT_EQ(refusalOf(got.error), row.refusal) << describeError(got.error).toStdString();
        EXPECT_EQ(got.value, row.result);
    }
    // No answer at all (Qt repeats a dropped request once: every answer is dropped).
    server.setHandler([](const test::RecordedRequest&) { return ScriptedReply::dropped(); });
    EXPECT_EQ(refusalOf(test::run(api.pair(QStringLiteral("ABC2D9"))).error), PairingRefusal::noConnection);
    server.setHandler({});
    // A screen that is no object is a format error, no pairing failure.
    server.enqueue(ScriptedReply::json(200, QJsonObject{{"klyuch", "k"}, {"ekran", "Hot"}}));
    const test::Got<PairingResult> odd = test::run(api.pair(QStringLiteral("ABC2D9")));
    EXPECT_THROW(std::rethrow_exception(odd.error), FormatException);
}

TEST_F(KitchenApiWire, APairingThatStallsEndsAfterFifteenSeconds) {
    test::FakeClock clock;
    ScriptedReply slow = ScriptedReply::json(200, QJsonObject{{"klyuch", "k"}});
    // Four times the receive limit, so the answer cannot come first and the call has to end by its
    // time-out.
    slow.delayMs = 60000;
    server.enqueue(slow);
    auto pending = test::capture(api.pair(QStringLiteral("ABC2D9")));
    ASSERT_TRUE(server.waitForRequests(1, test::kWaitBoundMs));
    // The receive time-out runs from when Qt's network thread tells this one that the request is
    // out, which leaves nothing here to wait for: a moment for that word to come.
    QTest::qWait(50);
    // One millisecond short of the 15000 limit: the timer must still be waiting and the task
    // unfinished. The next single millisecond ends it, and the stall is reported like a lost
    // connection.
    clock.advance(14999);
    EXPECT_TRUE(clock.timerDueIn(1)) << "the time-out is still to come";
    EXPECT_FALSE(pending.isReady());
    clock.advance(1);
    const test::Got<PairingResult> got = QCoro::waitFor(std::move(pending));
    EXPECT_EQ(refusalOf(got.error), PairingRefusal::noConnection);
}

TEST_F(KitchenApiWire, Only401MeansUnpaired) {
    const struct {
        int status;
        bool unpaired;
    } rows[] = {{401, true}, {403, false}, {500, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.status);
        server.setHandler([&row](const test::RecordedRequest&) { return ScriptedReply::json(row.status, QJsonObject{{"message", "no"}}); });
        const std::exception_ptr read = test::run(api.board()).error;
        const std::exception_ptr action = test::runVoid(api.changeStatus({1}, QStringLiteral("ready")));
        // What comes back depends on the call as well as the status. A 401 gives ScreenUnpaired
        // for both and a 403 gives ApiError for both. A 500 gives ApiError for the read, which
        // changes nothing on the server, but leaves the outcome of the action unknown.
        for (const std::exception_ptr& error : {read, action}) {
            try {
                std::rethrow_exception(error);
            } catch (const ScreenUnpaired&) {
                EXPECT_TRUE(row.unpaired);
            } catch (const OutcomeUnknownException&) {
                // An action answered 500 may have been made: sent once more, answered 500 again.
                EXPECT_EQ(row.status, 500);
                // Exception pointers are equal when they refer to the same exception object, so
                // this shows that the error came from the action and not from the read.
                EXPECT_EQ(error, action);
            } catch (const ApiError& failed) {
                EXPECT_FALSE(row.unpaired);
                EXPECT_EQ(failed.status(), row.status);
            } catch (...) {
                ADD_FAILURE() << describeError(std::current_exception()).toStdString();
            }
        }
    }
    // The queued reply goes ahead of the handler still set by the loop. A 200 without a body is a
    // format error, not a board without items.
    server.enqueue(ScriptedReply{200, {}, {}, 0, false});
    EXPECT_THROW(std::rethrow_exception(test::run(api.board()).error), FormatException);
}

TEST_F(KitchenApiWire, A401IsAskedAgainOnceAfterAPause) {
    test::FakeClock clock;
    const struct {
        const char* name;
        // Gives the three calls one type. board() returns a value, so its lambda awaits it and
        // drops the result. The api is passed by reference and belongs to the fixture, so it
        // outlives the task.
        std::function<QCoro::Task<void>(KitchenApi&)> call;
        QString path;
    } calls[] = {
        {"read", [](KitchenApi& a) -> QCoro::Task<void> { co_await a.board(); }, "/pos-api/kds/board"},
        {"status", [](KitchenApi& a) { return a.changeStatus({7}, QStringLiteral("ready")); }, "/pos-api/kds/items/status"},
        {"dismiss", [](KitchenApi& a) { return a.removeCancelled({8}); }, "/pos-api/kds/items/dismiss"},
    };
    const struct {
        int secondStatus;
        bool unpaired;
    } answers[] = {{200, false}, {401, true}};
    for (const auto& call : calls) {
        for (const auto& answer : answers) {
            SCOPED_TRACE(std::string(call.name) + " then " + std::to_string(answer.secondStatus));
            // The server keeps its requests over all six runs, so positions are counted from the
            // total at the start of each run.
            const qsizetype before = server.requests().size();
            server.enqueue(ScriptedReply::json(401, QJsonObject{{"message", "Unauthorized"}}));
            server.enqueue(ScriptedReply::json(answer.secondStatus, board));
            auto pending = test::captureVoid(call.call(api));
            ASSERT_TRUE(server.waitForRequests(before + 1, test::kWaitBoundMs));
            // The refusal has come once the pause before asking again runs.
            ASSERT_TRUE(QTest::qWaitFor([&] { return clock.timerDueIn(KitchenApi::kRefusalRetryMs); }, test::kWaitBoundMs));
            EXPECT_EQ(server.requests().size(), before + 1) << "asked again without a pause";
            EXPECT_FALSE(pending.isReady());
            // Moving the clock is what lets the second request out, so 5000 must not be less than
            // kRefusalRetryMs.
            clock.advance(5000);
            ASSERT_TRUE(server.waitForRequests(before + 2, test::kWaitBoundMs));
            // The second answer decides. After a 200 the caller does not learn of the first
            // refusal; after another 401 it gets ScreenUnpaired.
            const std::exception_ptr error = QCoro::waitFor(std::move(pending)).error;
            if (answer.unpaired) {
                EXPECT_THROW(std::rethrow_exception(error), ScreenUnpaired);
            } else {
                EXPECT_FALSE(error) << describeError(error).toStdString();
            }
            // Two requests in both cases: a second 401 is not followed by a third try.
            ASSERT_EQ(server.requests().size(), before + 2);
            const test::RecordedRequest& first = server.requests().at(before);
            const test::RecordedRequest& again = server.requests().at(before + 1);
            EXPECT_EQ(again.path, call.path);
            // The repeat carries the same body, so an action names the same ids and status again.
            EXPECT_EQ(again.body, first.body);
            EXPECT_EQ(again.header("Authorization"), QByteArray("Bearer k-secret"));
        }
    }
}

// Against the demo back office: its pairing, its keys and its board.
class KitchenApiBackoffice : public ::testing::Test {
protected:
    // gtest calls this once, before it builds the first fixture. The api member below depends on
    // that, as its initializer asks the running process for its address.
    static void SetUpTestSuite() {
        backoffice = new test::BackofficeProcess;
        backoffice->setArguments({QStringLiteral("--test-hooks")});
        ASSERT_TRUE(backoffice->start());
    }
    static void TearDownTestSuite() {
        delete backoffice;
        backoffice = nullptr;
    }
    // The process outlives a single test, so its kitchen state is reset before each one.
    void SetUp() override { backoffice->hook("POST", QStringLiteral("kds"), QJsonObject{{"reset", true}}); }

    static test::BackofficeProcess* backoffice;
    std::optional<QString> key;
    KitchenApi api{[this] { return key; }, kitchenSettings(backoffice->baseUrl())};
};
test::BackofficeProcess* KitchenApiBackoffice::backoffice = nullptr;

TEST_F(KitchenApiBackoffice, PairsReadsAndIsUnpaired) {
    // Created before the first call, so that the check at the end covers the log lines of the
    // whole test.
    test::LogCapture logs;
    // No key is set yet: a screen that was never paired gets the same error as one that was
    // unpaired.
    EXPECT_THROW(std::rethrow_exception(test::run(api.board()).error), ScreenUnpaired);
    // Tries 1 to 4 are refused as wrong codes, and the fifth is refused as one too many.
    for (int wrong = 1; wrong <= 5; ++wrong) {
        const auto got = test::run(api.pair(QStringLiteral("ABCDEF")));
        EXPECT_EQ(refusalOf(got.error), wrong < 5 ? PairingRefusal::wrongCode : PairingRefusal::tooManyAttempts) << wrong;
    }
    // The right code pairs straight after that fifth refusal, so the count of wrong tries does not
    // hold it back here.
    const test::Got<PairingResult> paired = test::run(api.pair(QStringLiteral("ABC2D9")));
    ASSERT_TRUE(paired.value) << describeError(paired.error).toStdString();
    EXPECT_FALSE(paired.value->key.isEmpty());
    EXPECT_EQ(paired.value->name, QStringLiteral("Hot kitchen"));
    key = paired.value->key;

    const test::Got<KitchenBoard> board = test::run(api.board());
    ASSERT_TRUE(board.value) << describeError(board.error).toStdString();
    EXPECT_EQ(board.value->screen.workshops.size(), 2);
    EXPECT_FALSE(board.value->items.isEmpty());
    EXPECT_FALSE(board.value->recentlyReady.isEmpty());
    const qint64 first = board.value->items.at(0).id;
    ASSERT_FALSE(test::runVoid(api.changeStatus({first}, QStringLiteral("ready"))));
    const test::Got<KitchenBoard> after = test::run(api.board());
    ASSERT_TRUE(after.value);
    // The list already had entries, so the item just marked ready must come in at its head.
    EXPECT_EQ(after.value->recentlyReady.at(0).id, first);
    EXPECT_EQ(after.value->recentlyReady.at(0).status, KitchenStatus::ready);

    // A second pairing gets a key of its own; unpairing the first leaves the second working.
    const test::Got<PairingResult> again = test::run(api.pair(QStringLiteral("ABC2D9")));
    ASSERT_TRUE(again.value);
    EXPECT_NE(again.value->key, *key);
    // key still holds the first pairing's key here, so the next read is refused. It is switched to
    // the second key only after that check.
    backoffice->hook("POST", QStringLiteral("kds"), QJsonObject{{"unpair", *key}});
    EXPECT_THROW(std::rethrow_exception(test::run(api.board()).error), ScreenUnpaired);
    key = again.value->key;
    EXPECT_FALSE(test::run(api.board()).error);
    // paired keeps the first key although key has moved on, so the log can still be searched for
    // it.
    EXPECT_FALSE(logs.contains(paired.value->key)) << "the key reached a log line";
}

}  // namespace
}  // namespace quenla
