/*
 * Sends the delivery calls through ApiClient, datasource and repository to a scripted HTTP server,
 * and checks both what goes out and how the answers come back. The first test turns reads and
 * actions into one Call type and walks a table against a default reply. The second queues
 * particular replies with enqueue(), which are used up in order, so they must be queued just
 * before the call that consumes them. A failed read ends in an error of the task, while a failed
 * action ends in a Result that holds the failure.
 */
#include "data/datasources/remote/delivery_remote_datasource.h"
#include "data/repositories/delivery_repository.h"

#include "core/errors/exceptions.h"
#include "core/network/api_client.h"
#include "support/api_settings.h"
#include "support/log_capture.h"
#include "support/scripted_http_server.h"
#include "support/task_result.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>

namespace quenla {
namespace {

using test::ScriptedReply;

class DeliveryWireTest : public ::testing::Test {
protected:
    void SetUp() override {
        // One body serves every call in the table: success answers the actions, the empty orders
        // answer the lists.
        server.setHandler([](const test::RecordedRequest&) {
            return ScriptedReply::json(200, QJsonObject{{"success", true}, {"orders", QJsonArray{}}});
        });
    }

    // Declared in the order they depend on each other: the client needs the server's address, the
    // datasource the client, and the repository the datasource.
    test::LogCapture logs;
    test::ScriptedHttpServer server;
    ApiClient client{test::settingsFor(server.baseUrl())};
    DeliveryRemoteDatasource source{client};
    DeliveryRepository repository{source};
};

using Call = std::function<QCoro::Task<bool>(DeliveryRepository&)>;

// True for the reads.
template <class T>
Call deliveryCall(std::function<QCoro::Task<T>(DeliveryRepository&)> call) {
    // A coroutine lambda reads its captures from the closure, not from its own frame, so the Call
    // must live until the task is done. In the table below it does, as rows outlasts each run.
    return [call](DeliveryRepository& r) -> QCoro::Task<bool> {
        co_await call(r);
        co_return true;
    };
}

// Whether the action was made.
Call deliveryAction(std::function<QCoro::Task<Result<DeliveryOrderActionResponse>>(DeliveryRepository&)> call) {
    return [call](DeliveryRepository& r) -> QCoro::Task<bool> {
        // A failed action doesn't throw, so without this look at the Result a refusal would pass
        // for a finished call.
        const Result<DeliveryOrderActionResponse> done = co_await call(r);
        co_return done.has_value();
    };
}

TEST_F(DeliveryWireTest, EachCallGoesOutAsSpecified) {
    const QString base = QStringLiteral("/pos-api/pos/delivery/orders");
    // No body at all differs from an empty object: accept sends {}, while prepare and ready send
    // not a single byte.
    const QJsonValue none(QJsonValue::Undefined);
    const struct {
        const char* name;
        Call call;
        QString path;
        QString query;
        QJsonValue body;  // Undefined: no body
    } rows[] = {
        {"last orders", deliveryCall<QList<DeliveryOrder>>([](DeliveryRepository& r) { return r.getOrders(); }), base, "limit=100", none},
        {"pending", deliveryCall<QList<DeliveryOrder>>([](DeliveryRepository& r) { return r.getPendingOrders(); }), base + "/pending", "", none},
        {"active", deliveryCall<QList<DeliveryOrder>>([](DeliveryRepository& r) { return r.getActiveOrders(); }), base + "/active", "", none},
        {"stats", deliveryCall<DeliveryOrderStats>([](DeliveryRepository& r) { return r.getOrderStats(); }), base + "/stats/summary", "", none},
        {"accept", deliveryAction([](DeliveryRepository& r) { return r.acceptOrder("d-1"); }),
         base + "/d-1/accept", "", QJsonObject{}},
        {"prepare", deliveryAction([](DeliveryRepository& r) { return r.startPreparing("d-1"); }),
         base + "/d-1/prepare", "", none},
        {"ready", deliveryAction([](DeliveryRepository& r) { return r.markOrderReady("d-1"); }),
         base + "/d-1/ready", "", none},
        {"reject", deliveryAction([](DeliveryRepository& r) {
             // Without a comment the key is missing from the body, not null.
             return r.rejectOrder("d-1", OrderCancellationReason::TOO_BUSY, std::nullopt);
         }),
         base + "/d-1/reject", "", QJsonObject{{"reason", "TOO_BUSY"}}},
        {"cancel with a comment", deliveryAction([](DeliveryRepository& r) {
             // Blanks are a comment too and go out untrimmed.
             return r.cancelOrder("d-1", OrderCancellationReason::OTHER, QStringLiteral("   "));
         }),
         base + "/d-1/cancel", "", QJsonObject{{"reason", "OTHER"}, {"comment", "   "}}},
        {"an id with a slash", deliveryAction([](DeliveryRepository& r) { return r.acceptOrder("a/../b"); }),
         base + "/a%2F..%2Fb/accept", "", QJsonObject{}},
    };
    int seen = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const test::Got<bool> got = test::run(row.call(repository));
        ASSERT_FALSE(got.error) << describeError(got.error).toStdString();
        EXPECT_EQ(got.value, true);
        // Exactly one more request per row, so a hidden retry or an extra read would fail here.
        ASSERT_EQ(server.requests().size(), ++seen);
        const test::RecordedRequest& request = server.requests().last();
        // The expected method comes from the end of the path: the four reads are GET, everything
        // else is POST. A new read with another ending has to be added here.
        EXPECT_EQ(request.method, row.path.endsWith("orders") || row.path.endsWith("pending") || row.path.endsWith("active") ||
                                          row.path.endsWith("summary")
                                      ? QByteArray("GET")
                                      : QByteArray("POST"));
        // The path is compared still encoded: the id a/../b must stay one segment, a%2F..%2Fb, and
        // not climb out of orders.
        EXPECT_EQ(request.path, row.path);
        EXPECT_EQ(request.query.toString(QUrl::FullyDecoded), row.query);
        if (row.body.isUndefined())
            EXPECT_TRUE(request.body.isEmpty()) << request.body.toStdString();
        else
            EXPECT_EQ(request.json(), row.body);
    }
}

// Reads fail as they came; an answer to an order ends in its closed outcome: made, may have been
// made, refused with the back office's words, refused here.
TEST_F(DeliveryWireTest, ReadsFailAsTheyCameAndAnswersEndInTheirOutcome) {
    // An array where an object is due: the read ends in its FormatException unchanged, and both
    // layers log it on the way.
    server.enqueue(ScriptedReply::json(200, QJsonArray{}));
    const test::Got<QList<DeliveryOrder>> list = test::run(repository.getPendingOrders());
    ASSERT_TRUE(list.error);
    EXPECT_EQ(describeError(list.error), QStringLiteral("FormatException: Expected a JSON object but got array"));
    EXPECT_TRUE(logs.contains("DeliveryRemoteDatasource: Failed to fetch pending orders: FormatException: Expected a JSON object"));
    EXPECT_TRUE(logs.contains("DeliveryRepository: Repository: Failed to get pending orders: FormatException"));

    // One unreadable order fails the list.
    server.enqueue(ScriptedReply::json(200, QJsonObject{{"orders", QJsonArray{QJsonObject{{"id", "a"}},
                                                                              QJsonObject{{"id", "b"}, {"total", "9"}}}}}));
    EXPECT_TRUE(test::run(repository.getActiveOrders()).error);

    // A 503 may hide the answer given: the order list tells, and nothing is sent blind again; a
    // list that cannot be read leaves it unknown.
    // The order in the status the answer sets may be another till's doing: it may have been made.
    server.enqueue(ScriptedReply::json(503, QJsonObject{{"message", "down"}}));
    server.enqueue(ScriptedReply::json(200, QJsonObject{{"orders", QJsonArray{QJsonObject{{"id", "d-3"}, {"status", "REJECTED"}}}}}));
    // The two replies serve one call: the 503 answers the POST, the list answers the read that
    // follows. REJECTED for d-3 matches what was asked, yet doesn't prove whose answer it was, so
    // the outcome stays unknown.
    const auto readBack = test::run(repository.rejectOrder("d-3", OrderCancellationReason::OUT_OF_STOCK, std::nullopt));
    // The outer value says the task ended without throwing, the inner one that its Result holds a
    // failure.
    ASSERT_TRUE(readBack.value && !*readBack.value);
    EXPECT_TRUE(is<OutcomeUnknownFailure>(readBack.value->error()));
    EXPECT_EQ(server.requests().last().path, "/pos-api/pos/delivery/orders");
    server.enqueue(ScriptedReply::json(503, QJsonObject{{"message", "down"}}));
    server.enqueue(ScriptedReply::json(503, QJsonObject{{"message", "down"}}));
    const auto refused = test::run(repository.rejectOrder("d-3", OrderCancellationReason::OUT_OF_STOCK, std::nullopt));
    ASSERT_TRUE(refused.value && !*refused.value);
    EXPECT_TRUE(is<OutcomeUnknownFailure>(refused.value->error()));
    EXPECT_TRUE(logs.contains("DeliveryRemoteDatasource: Failed to reject order d-3: OutcomeUnknownException"));
    EXPECT_TRUE(logs.contains("DeliveryRepository: Failed to reject order d-3: OutcomeUnknownException"));

    // success false is the back office refusing, in its words; a refusal of the transport too.
    server.enqueue(ScriptedReply::json(200, QJsonObject{{"success", false}, {"message", "Too late"}}));
    const auto answer = test::run(repository.markOrderReady("d-4"));
    ASSERT_TRUE(answer.value && !*answer.value);
    EXPECT_TRUE(is<ServerFailure>(answer.value->error()));
    EXPECT_EQ(answer.value->error().message(), QStringLiteral("Too late"));
    server.enqueue(ScriptedReply::json(409, QJsonObject{{"message", "Taken by the platform"}}));
    const auto conflict = test::run(repository.markOrderReady("d-4"));
    ASSERT_TRUE(conflict.value && !*conflict.value);
    EXPECT_TRUE(is<ServerFailure>(conflict.value->error()));
    EXPECT_EQ(conflict.value->error().message(), QStringLiteral("Taken by the platform"));

    // An id that cannot be one path segment sends nothing.
    const qsizetype before = server.requests().size();
    // Dots are not percent-encoded, so this id would remain a step up in the path. Unlike a/../b
    // in the first test, encoding can't make it a plain segment, and it is refused before sending.
    const auto unsent = test::run(repository.acceptOrder(".."));
    ASSERT_TRUE(unsent.value && !*unsent.value);
    EXPECT_TRUE(is<ValidationFailure>(unsent.value->error()));
    EXPECT_EQ(server.requests().size(), before);
}

}  // namespace
}  // namespace quenla
