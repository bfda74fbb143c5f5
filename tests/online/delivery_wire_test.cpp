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
        server.setHandler([](const test::RecordedRequest&) {
            return ScriptedReply::json(200, QJsonObject{{"success", true}, {"orders", QJsonArray{}}});
        });
    }

    test::LogCapture logs;
    test::ScriptedHttpServer server;
    ApiClient client{test::settingsFor(server.baseUrl())};
    DeliveryRemoteDatasource source{client};
    DeliveryRepository repository{source};
};

using Call = std::function<QCoro::Task<bool>(DeliveryRepository&)>;

// The action's success, or true for the reads.
template <class T>
Call deliveryCall(std::function<QCoro::Task<T>(DeliveryRepository&)> call) {
    return [call](DeliveryRepository& r) -> QCoro::Task<bool> {
        co_await call(r);
        co_return true;
    };
}

TEST_F(DeliveryWireTest, EachCallGoesOutAsSpecified) {
    const QString base = QStringLiteral("/pos-api/pos/delivery/orders");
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
        {"accept", deliveryCall<DeliveryOrderActionResponse>([](DeliveryRepository& r) { return r.acceptOrder("d-1"); }),
         base + "/d-1/accept", "", QJsonObject{}},
        {"prepare", deliveryCall<DeliveryOrderActionResponse>([](DeliveryRepository& r) { return r.startPreparing("d-1"); }),
         base + "/d-1/prepare", "", none},
        {"ready", deliveryCall<DeliveryOrderActionResponse>([](DeliveryRepository& r) { return r.markOrderReady("d-1"); }),
         base + "/d-1/ready", "", none},
        {"reject", deliveryCall<DeliveryOrderActionResponse>([](DeliveryRepository& r) {
             return r.rejectOrder("d-1", OrderCancellationReason::TOO_BUSY, std::nullopt);
         }),
         base + "/d-1/reject", "", QJsonObject{{"reason", "TOO_BUSY"}}},
        {"cancel with a comment", deliveryCall<DeliveryOrderActionResponse>([](DeliveryRepository& r) {
             return r.cancelOrder("d-1", OrderCancellationReason::OTHER, QStringLiteral("   "));
         }),
         base + "/d-1/cancel", "", QJsonObject{{"reason", "OTHER"}, {"comment", "   "}}},
        {"an id with a slash", deliveryCall<DeliveryOrderActionResponse>([](DeliveryRepository& r) { return r.acceptOrder("a/../b"); }),
         base + "/a%2F..%2Fb/accept", "", QJsonObject{}},
    };
    int seen = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const test::Got<bool> got = test::run(row.call(repository));
        ASSERT_FALSE(got.error) << describeError(got.error).toStdString();
        ASSERT_EQ(server.requests().size(), ++seen);
        const test::RecordedRequest& request = server.requests().last();
        EXPECT_EQ(request.method, row.path.endsWith("orders") || row.path.endsWith("pending") || row.path.endsWith("active") ||
                                          row.path.endsWith("summary")
                                      ? QByteArray("GET")
                                      : QByteArray("POST"));
        EXPECT_EQ(request.path, row.path);
        EXPECT_EQ(request.query.toString(QUrl::FullyDecoded), row.query);
        if (row.body.isUndefined())
            EXPECT_TRUE(request.body.isEmpty()) << request.body.toStdString();
        else
            EXPECT_EQ(request.json(), row.body);
    }
}

TEST_F(DeliveryWireTest, AnswersAreReadStrictlyAndFailuresRethrownUnchanged) {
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
    const test::Got<DeliveryOrderActionResponse> readBack =
        test::run(repository.rejectOrder("d-3", OrderCancellationReason::OUT_OF_STOCK, std::nullopt));
    EXPECT_THROW(std::rethrow_exception(readBack.error), OutcomeUnknownException);
    EXPECT_EQ(server.requests().last().path, "/pos-api/pos/delivery/orders");
    server.enqueue(ScriptedReply::json(503, QJsonObject{{"message", "down"}}));
    server.enqueue(ScriptedReply::json(503, QJsonObject{{"message", "down"}}));
    const test::Got<DeliveryOrderActionResponse> refused =
        test::run(repository.rejectOrder("d-3", OrderCancellationReason::OUT_OF_STOCK, std::nullopt));
    ASSERT_TRUE(refused.error);
    EXPECT_THROW(std::rethrow_exception(refused.error), OutcomeUnknownException);
    EXPECT_TRUE(logs.contains("DeliveryRemoteDatasource: Failed to reject order d-3: OutcomeUnknownException"));
    EXPECT_TRUE(logs.contains("DeliveryRepository: Repository: Failed to reject order d-3: OutcomeUnknownException"));

    // success false is an answer, not a failure.
    server.enqueue(ScriptedReply::json(200, QJsonObject{{"success", false}, {"message", "Too late"}}));
    const test::Got<DeliveryOrderActionResponse> answer = test::run(repository.markOrderReady("d-4"));
    ASSERT_FALSE(answer.error);
    ASSERT_TRUE(answer.value);
    EXPECT_FALSE(answer.value->success);
    EXPECT_EQ(answer.value->message, QStringLiteral("Too late"));

    // An id that cannot be one path segment sends nothing.
    const qsizetype before = server.requests().size();
    EXPECT_TRUE(test::run(repository.acceptOrder("..")).error);
    EXPECT_EQ(server.requests().size(), before);
}

}  // namespace
}  // namespace quenla
