/*
 * Runs a QrRepository over a real ApiClient and a scripted HTTP server, and checks both
 * directions: the requests that leave, and the outcome made of each reply. The fixture chains
 * server, client, datasource and repository, so one call passes through all of them and its
 * request is read from the server's record. Replies put in with enqueue are used up in order, one
 * per request, so a test queues them in the order the call will ask for them. The table tests
 * share one server over their rows and cut out each row's requests by the count taken before it.
 */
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

// Members are built top to bottom and destroyed bottom to top, so the order of declaration
// matters: the client needs the server's address, the datasource the client, the repository the
// datasource.
class QrWireTest : public ::testing::Test {
protected:
    // One body serves several kinds of call: it has the success flag, an empty order list and a
    // single order. To a link's first read, the empty list means that no order u-1 is listed, so
    // no other ticket stands in its way.
    void SetUp() override {
        server.setHandler([](const test::RecordedRequest&) {
            return ScriptedReply::json(200, QJsonObject{{"success", true}, {"orders", QJsonArray{}},
                                                        {"order", QJsonObject{{"id", 1}, {"uuid", "u-1"}}}});
        });
    }

    // Declared first, so it is there before the objects whose messages the tests look for, and is
    // destroyed after them.
    test::LogCapture logs;
    test::ScriptedHttpServer server;
    ApiClient client{test::settingsFor(server.baseUrl())};
    QrRemoteDatasource source{client};
    QrRepository repository{source};
};

// Whether a change was made.
template <class T>
QCoro::Task<bool> qrMade(QCoro::Task<Result<T>> change) {
    // A refused change becomes false here, while an exception thrown by the task passes through
    // the co_await and reaches the caller as an error. The table test can tell the two apart.
    const Result<T> done = co_await std::move(change);
    co_return done.has_value();
}

// Each row makes one repository call and compares the request the server recorded with the row.
// Only success is asked of the outcome; how failures are turned into outcomes is checked further
// down.
TEST_F(QrWireTest, EachCallGoesOutAsSpecified) {
    const struct {
        const char* name;
        // One signature for calls with different results, so that they fit in one table. The list
        // rows return true themselves, since a read has no Result to look into and fails by
        // throwing.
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
        {"accept", [](QrRepository& r) { return qrMade(r.acceptOrder(QStringLiteral("u-1"))); },
         "PATCH", "/pos-api/pos/qr-orders/u-1/accept", "", QJsonValue(QJsonValue::Undefined)},
        // The order is read before and after its link.
        {"link", [](QrRepository& r) { return qrMade(r.linkOrder(QStringLiteral("u-1"), 1042)); },
         "PATCH", "/pos-api/pos/qr-orders/u-1/status", "", QJsonObject{{"status", "accepted"}, {"ticketId", 1042}}},
        {"reject", [](QrRepository& r) { return qrMade(r.rejectOrder(QStringLiteral("u-1"), QStringLiteral("Closed"))); },
         "PATCH", "/pos-api/pos/qr-orders/u-1/reject", "", QJsonObject{{"reason", "Closed"}}},
        {"reject without reason", [](QrRepository& r) { return qrMade(r.rejectOrder(QStringLiteral("u-1"), std::nullopt)); },
         "PATCH", "/pos-api/pos/qr-orders/u-1/reject", "", QJsonObject{{"reason", QJsonValue::Null}}},
        {"added items", [](QrRepository& r) { return qrMade(r.rejectAddedItems(QStringLiteral("u-1"), {4, 5})); },
         "DELETE", "/pos-api/pos/qr-orders/u-1/items", "", QJsonObject{{"itemIds", QJsonArray{4, 5}}}},
        {"id with a slash", [](QrRepository& r) { return qrMade(r.acceptOrder(QStringLiteral("a/../b"))); },
         "PATCH", "/pos-api/pos/qr-orders/a%2F..%2Fb/accept", "", QJsonValue(QJsonValue::Undefined)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The server keeps the requests of earlier rows, so those of this row start at the count
        // taken before the call.
        const qsizetype before = server.requests().size();
        const test::Got<bool> got = test::run(row.call(repository));
        ASSERT_FALSE(got.error) << describeError(got.error).toStdString();
        EXPECT_EQ(got.value, true);
        const QList<test::RecordedRequest> sent = server.requests().mid(before);
        // Linking makes three requests, a read, the change and a read again; every other row makes
        // exactly one. Only the link row's path ends in /status.
        ASSERT_EQ(sent.size(), row.method == "PATCH" && row.path.endsWith("/status") ? 3 : 1);
        // Of the link's three requests the middle one is the change, hence index 1.
        const test::RecordedRequest& request = sent.size() == 1 ? sent.first() : sent.at(1);
        EXPECT_EQ(request.method, row.method);
        // The path is compared with its escapes in place: the id a/../b must arrive as a%2F..%2Fb,
        // one segment, and not as steps through the path.
        EXPECT_EQ(request.path, row.path);
        // The query is compared decoded, so the space between date and time matches however it was
        // escaped on the way.
        EXPECT_EQ(request.query.toString(QUrl::FullyDecoded), row.query);
        // No body means no bytes at all. Even an empty JSON object would fail here, and the reason
        // that is null is still a body with a null in it.
        if (row.body.isUndefined())
            EXPECT_TRUE(request.body.isEmpty()) << request.body.toStdString();
        else
            EXPECT_EQ(request.json(), row.body);
    }
}

// An empty id would leave a gap in the path, and "." and ".." are dot segments, which URL
// resolution removes or takes as a step up. Escaping does not help as it does with a slash, so the
// call is refused before any request.
TEST_F(QrWireTest, IdsThatCannotBeOneSegmentSendNothing) {
    for (const QString& uuid : {QString(), QStringLiteral("."), QStringLiteral("..")}) {
        const auto accepted = test::run(repository.acceptOrder(uuid));
        // Two levels are checked here and below: the outer value says that the task ended without
        // throwing, the inner one is the Result, which must hold the failure.
        ASSERT_TRUE(accepted.value) << uuid.toStdString();
        EXPECT_TRUE(!*accepted.value && is<ValidationFailure>(accepted.value->error()));
        const auto removed = test::run(repository.rejectAddedItems(uuid, {1}));
        ASSERT_TRUE(removed.value);
        EXPECT_TRUE(!*removed.value && is<ValidationFailure>(removed.value->error()));
    }
    // One repository served all three ids, so this covers each of the refused accepts.
    EXPECT_TRUE(repository.acceptances().isEmpty()) << "an accept that never went left its mark";
    EXPECT_TRUE(server.requests().isEmpty());
    // The id in the message is "..", the last one of the loop, followed by the colon.
    EXPECT_TRUE(logs.contains("QrRepository: Failed to accept order ..: ValidationException"));
}

// Reads fail as they came; a change ends in its closed outcome: made, may have been made, refused
// with the back office's words, refused here.
TEST_F(QrWireTest, ReadsFailAsTheyCameAndChangesEndInTheirOutcome) {
    // A 200 whose body is an array where an object is expected. The read throws, so the failure is
    // found in the error of the run and not in a Result.
    server.enqueue(ScriptedReply::json(200, QJsonArray{}));
    const test::Got<QList<QrOrder>> list = test::run(repository.getOrders(std::nullopt));
    ASSERT_TRUE(list.error);
    EXPECT_EQ(describeError(list.error), QStringLiteral("FormatException: Expected a JSON object but got array"));
    // Both layers log the same failure, each under its own name.
    EXPECT_TRUE(logs.contains("QrRemoteDatasource: Failed to fetch QR orders: FormatException: Expected a JSON object but got array"));
    EXPECT_TRUE(logs.contains("QrRepository: Failed to get orders: FormatException: Expected a JSON object but got array"));

    // A change answered 2xx that cannot be read may have been made: the order list tells how it
    // stands, and an order in the status set may be another till's doing.
    const auto listed = [](const char* uuid, const char* status) {
        return ScriptedReply::json(200, QJsonObject{{"orders", QJsonArray{QJsonObject{{"id", 2}, {"uuid", uuid}, {"status", status}}}}});
    };
    // Two replies for one call: the unreadable answer to the accept, then the list that is read
    // back. The list shows u-2 accepted, yet the outcome stays unknown and the mark is maybeHere,
    // since the status does not say who set it.
    server.enqueue(ScriptedReply::json(200, QJsonArray{}));
    server.enqueue(listed("u-2", "accepted"));
    const auto maybe = test::run(repository.acceptOrder(QStringLiteral("u-2")));
    ASSERT_TRUE(maybe.value && !*maybe.value);
    EXPECT_TRUE(is<OutcomeUnknownFailure>(maybe.value->error()));
    EXPECT_EQ(repository.acceptances().value(QStringLiteral("u-2")), QrAcceptance::maybeHere);

    // A 503 may hide the change made: read back, never sent blind again; an order still waiting
    // takes it once more, and a list that cannot be read leaves it unknown.
    server.enqueue(ScriptedReply::json(503, QJsonObject{{"message", "down"}}));
    // The second of three replies: the reject gets 503, the list says u-3 is still pending, so the
    // reject is sent once more and the last reply confirms it.
    server.enqueue(listed("u-3", "pending"));
    server.enqueue(ScriptedReply::json(200, QJsonObject{{"success", true}}));
    EXPECT_TRUE(test::run(repository.rejectOrder(QStringLiteral("u-3"), std::nullopt)).value->has_value());
    server.enqueue(ScriptedReply::json(503, QJsonObject{{"message", "down"}}));
    server.enqueue(ScriptedReply::json(503, QJsonObject{{"message", "down"}}));
    // The count must grow by two, the reject and the failed read. A reject sent again without
    // knowing how the order stands would make it three.
    const qsizetype sent = server.requests().size();
    const auto unread = test::run(repository.rejectOrder(QStringLiteral("u-3"), std::nullopt));
    ASSERT_TRUE(unread.value && !*unread.value);
    EXPECT_TRUE(is<OutcomeUnknownFailure>(unread.value->error()));
    EXPECT_EQ(server.requests().size(), sent + 2);
    EXPECT_TRUE(logs.contains("QrRemoteDatasource: Failed to reject QR order u-3: OutcomeUnknownException"));
    EXPECT_TRUE(logs.contains("QrRepository: Failed to reject order u-3: OutcomeUnknownException"));

    // "success" as a text is no success: refused, in the back office's words.
    server.enqueue(ScriptedReply::json(200, QJsonObject{{"orders", QJsonArray{}}}));
    // The first reply, an empty list, answered the read before the link; this one answers the link
    // itself. The status is 200, so only the flag in the body can make it a refusal: the text
    // "true" is not the boolean true.
    server.enqueue(ScriptedReply::json(200, QJsonObject{{"success", "true"}, {"message", "Order is completed"}}));
    const auto linked = test::run(repository.linkOrder(QStringLiteral("u-4"), 7));
    ASSERT_TRUE(linked.value && !*linked.value);
    EXPECT_TRUE(is<ServerFailure>(linked.value->error()));
    EXPECT_EQ(linked.value->error().message(), QStringLiteral("Order is completed"));

    // One order that cannot be read fails the whole list: the first is well formed, the second has
    // a text as its id and no uuid.
    server.enqueue(ScriptedReply::json(200, QJsonObject{{"orders", QJsonArray{QJsonObject{{"id", 1}, {"uuid", "x"}},
                                                                              QJsonObject{{"id", "2"}}}}}));
    EXPECT_TRUE(test::run(repository.getOrders(std::nullopt)).error);

    // The status is read without regard to case: ACCEPTED gives accepted.
    server.enqueue(ScriptedReply::json(200, QJsonObject{{"orders", QJsonArray{QJsonObject{{"id", 1}, {"uuid", "x"}, {"status", "ACCEPTED"}}}}}));
    const test::Got<QList<QrOrder>> read = test::run(repository.getOrders(std::nullopt));
    ASSERT_TRUE(read.value);
    ASSERT_EQ(read.value->size(), 1);
    EXPECT_EQ(read.value->at(0).status, QrOrderStatus::accepted);
}

// A link never replaces another till's: the order read first names another ticket, nothing is
// sent; read back after it, the order names the ticket it is now the order of.
TEST_F(QrWireTest, ALinkReadsTheOrderBeforeAndAfterAndReplacesNoOtherTillsLink) {
    // Without a ticket the key is left out of the order altogether, not sent as null.
    const auto listed = [](std::optional<qint64> ticketId) {
        QJsonObject order{{"id", 5}, {"uuid", "u-5"}, {"status", "accepted"}};
        if (ticketId) order.insert("ticket_id", *ticketId);
        return ScriptedReply::json(200, QJsonObject{{"orders", QJsonArray{order}}});
    };
    const struct {
        const char* name;
        std::optional<qint64> before;  // the ticket the order names when read first
        // The one ticket the link may overwrite: with 3 named by the order and 3 given here the
        // change goes out, with 9 named and nothing given it does not.
        std::optional<qint64> replaces;
        bool sent;
        std::optional<qint64> after;  // when sent: the ticket it names read back
        std::optional<qint64> names;  // the ticket the outcome names
    } rows[] = {
        {"not linked, then this till's", std::nullopt, std::nullopt, true, 7, 7},
        {"not linked, then another till's at once", std::nullopt, std::nullopt, true, 9, 9},
        {"linked to another till's already", 9, std::nullopt, false, std::nullopt, 9},
        {"linked to this till's already", 7, std::nullopt, false, std::nullopt, 7},
        {"linked to a ticket this till knows gone", 3, 3, true, 7, 7},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        server.enqueue(listed(row.before));
        // Replies are queued only for requests that will be made. One left over would answer the
        // first read of the next row.
        if (row.sent) {
            server.enqueue(ScriptedReply::json(200, QJsonObject{{"success", true}}));
            server.enqueue(listed(row.after));
        }
        const qsizetype before = server.requests().size();
        const auto linked = test::run(repository.linkOrder(QStringLiteral("u-5"), 7, row.replaces));
        // The call succeeds even when no change was sent or another till's ticket stands; the
        // caller learns which from the ticket named.
        ASSERT_TRUE(linked.value && *linked.value);
        // The ticket comes from the last read, not from the request: in the second row 7 is asked
        // for, the read back says 9, and 9 is named.
        EXPECT_EQ((*linked.value)->ticketId, row.names);
        const QList<test::RecordedRequest> sent = server.requests().mid(before);
        // Only changes are counted, since the order is read whether or not a link is sent.
        EXPECT_EQ(std::ranges::count_if(sent, [](const test::RecordedRequest& r) { return r.method == "PATCH"; }), row.sent ? 1 : 0);
    }
}

}  // namespace
}  // namespace quenla
