#include "data/datasources/remote/qr_remote_datasource.h"
#include "data/repositories/qr_repository.h"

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

class QrWireTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.setHandler([](const test::RecordedRequest&) {
            return ScriptedReply::json(200, QJsonObject{{"success", true}, {"orders", QJsonArray{}},
                                                        {"order", QJsonObject{{"id", 1}, {"uuid", "u-1"}}}});
        });
    }

    test::LogCapture logs;
    test::ScriptedHttpServer server;
    ApiClient client{test::settingsFor(server.baseUrl())};
    QrRemoteDatasource source{client};
    QrRepository repository{source};
};

TEST_F(QrWireTest, EachCallGoesOutAsSpecified) {
    const struct {
        const char* name;
        std::function<QCoro::Task<bool>(QrRepository&)> call;
        QByteArray method;
        QString path;
        QString query;
        QJsonValue body;  // Undefined: no body
    } rows[] = {
        {"list", [](QrRepository& r) -> QCoro::Task<bool> { co_await r.getOrders(std::nullopt); co_return true; },
         "GET", "/pos-api/pos/qr-orders", "", QJsonValue(QJsonValue::Undefined)},
        {"list since", [](QrRepository& r) -> QCoro::Task<bool> { co_await r.getOrders(QStringLiteral("2024-05-01 08:00:00")); co_return true; },
         "GET", "/pos-api/pos/qr-orders", "since=2024-05-01 08:00:00", QJsonValue(QJsonValue::Undefined)},
        {"accept", [](QrRepository& r) { return r.acceptOrder(QStringLiteral("u-1")); },
         "PATCH", "/pos-api/pos/qr-orders/u-1/accept", "", QJsonValue(QJsonValue::Undefined)},
        {"link", [](QrRepository& r) { return r.updateOrderStatus(QStringLiteral("u-1"), 1042); },
         "PATCH", "/pos-api/pos/qr-orders/u-1/status", "", QJsonObject{{"status", "accepted"}, {"ticketId", 1042}}},
        {"reject", [](QrRepository& r) { return r.rejectOrder(QStringLiteral("u-1"), QStringLiteral("Closed")); },
         "PATCH", "/pos-api/pos/qr-orders/u-1/reject", "", QJsonObject{{"reason", "Closed"}}},
        {"reject without reason", [](QrRepository& r) { return r.rejectOrder(QStringLiteral("u-1"), std::nullopt); },
         "PATCH", "/pos-api/pos/qr-orders/u-1/reject", "", QJsonObject{{"reason", QJsonValue::Null}}},
        {"added items", [](QrRepository& r) { return r.rejectAddedItems(QStringLiteral("u-1"), {4, 5}); },
         "DELETE", "/pos-api/pos/qr-orders/u-1/items", "", QJsonObject{{"itemIds", QJsonArray{4, 5}}}},
        {"id with a slash", [](QrRepository& r) { return r.acceptOrder(QStringLiteral("a/../b")); },
         "PATCH", "/pos-api/pos/qr-orders/a%2F..%2Fb/accept", "", QJsonValue(QJsonValue::Undefined)},
    };
    int seen = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const test::Got<bool> got = test::run(row.call(repository));
        ASSERT_FALSE(got.error) << describeError(got.error).toStdString();
        EXPECT_EQ(got.value, true);
        ASSERT_EQ(server.requests().size(), ++seen);
        const test::RecordedRequest& request = server.requests().last();
        EXPECT_EQ(request.method, row.method);
        EXPECT_EQ(request.path, row.path);
        EXPECT_EQ(request.query.toString(QUrl::FullyDecoded), row.query);
        if (row.body.isUndefined())
            EXPECT_TRUE(request.body.isEmpty()) << request.body.toStdString();
        else
            EXPECT_EQ(request.json(), row.body);
    }
}

TEST_F(QrWireTest, IdsThatCannotBeOneSegmentSendNothing) {
    for (const QString& uuid : {QString(), QStringLiteral("."), QStringLiteral("..")}) {
        EXPECT_TRUE(test::run(repository.acceptOrder(uuid)).error) << uuid.toStdString();
        EXPECT_TRUE(test::run(repository.rejectAddedItems(uuid, {1})).error);
    }
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(logs.contains("QrRepository: Failed to accept order ..: ValidationException"));
}

TEST_F(QrWireTest, AnswersAreReadStrictlyAndFailuresRethrownUnchanged) {
    server.enqueue(ScriptedReply::json(200, QJsonArray{}));
    const test::Got<QList<QrOrder>> list = test::run(repository.getOrders(std::nullopt));
    ASSERT_TRUE(list.error);
    EXPECT_EQ(describeError(list.error), QStringLiteral("FormatException: Expected a JSON object but got array"));
    EXPECT_TRUE(logs.contains("QrRemoteDatasource: Failed to fetch QR orders: FormatException: Expected a JSON object but got array"));
    EXPECT_TRUE(logs.contains("QrRepository: Failed to get orders: FormatException: Expected a JSON object but got array"));

    // A change answered 2xx that cannot be read may have been made: the order list tells how it
    // stands, and an order in the status set may be another till's doing.
    const auto listed = [](const char* uuid, const char* status) {
        return ScriptedReply::json(200, QJsonObject{{"orders", QJsonArray{QJsonObject{{"id", 2}, {"uuid", uuid}, {"status", status}}}}});
    };
    server.enqueue(ScriptedReply::json(200, QJsonArray{}));
    server.enqueue(listed("u-2", "accepted"));
    EXPECT_THROW(std::rethrow_exception(test::run(repository.acceptOrder(QStringLiteral("u-2"))).error), OutcomeUnknownException);

    // A 503 may hide the change made: read back, never sent blind again; an order still waiting
    // takes it once more, and a list that cannot be read leaves it unknown.
    server.enqueue(ScriptedReply::json(503, QJsonObject{{"message", "down"}}));
    server.enqueue(listed("u-3", "pending"));
    server.enqueue(ScriptedReply::json(200, QJsonObject{{"success", true}}));
    EXPECT_EQ(test::run(repository.rejectOrder(QStringLiteral("u-3"), std::nullopt)).value, true);
    server.enqueue(ScriptedReply::json(503, QJsonObject{{"message", "down"}}));
    server.enqueue(ScriptedReply::json(503, QJsonObject{{"message", "down"}}));
    const qsizetype sent = server.requests().size();
    const test::Got<bool> refused = test::run(repository.rejectOrder(QStringLiteral("u-3"), std::nullopt));
    ASSERT_TRUE(refused.error);
    EXPECT_THROW(std::rethrow_exception(refused.error), OutcomeUnknownException);
    EXPECT_EQ(server.requests().size(), sent + 2);
    EXPECT_TRUE(logs.contains("QrRemoteDatasource: Failed to reject QR order u-3: OutcomeUnknownException"));
    EXPECT_TRUE(logs.contains("QrRepository: Failed to reject order u-3: OutcomeUnknownException"));

    server.enqueue(ScriptedReply::json(200, QJsonObject{{"success", "true"}}));
    EXPECT_EQ(test::run(repository.updateOrderStatus(QStringLiteral("u-4"), 7)).value, false);

    server.enqueue(ScriptedReply::json(200, QJsonObject{{"orders", QJsonArray{QJsonObject{{"id", 1}, {"uuid", "x"}},
                                                                              QJsonObject{{"id", "2"}}}}}));
    EXPECT_TRUE(test::run(repository.getOrders(std::nullopt)).error);

    server.enqueue(ScriptedReply::json(200, QJsonObject{{"orders", QJsonArray{QJsonObject{{"id", 1}, {"uuid", "x"}, {"status", "ACCEPTED"}}}}}));
    const test::Got<QList<QrOrder>> read = test::run(repository.getOrders(std::nullopt));
    ASSERT_TRUE(read.value);
    ASSERT_EQ(read.value->size(), 1);
    EXPECT_EQ(read.value->at(0).status, QrOrderStatus::accepted);
}

}  // namespace
}  // namespace quenla
