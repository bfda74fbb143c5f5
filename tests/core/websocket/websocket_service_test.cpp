/*
 * Drives the till's live event channel against a real back office process and checks what reaches
 * its listeners, its log and the server's own view of connections. The fixture starts the process
 * with two accepted tokens, makes the service on its address and collects the kitchen events it
 * emits. A test connects, lets the server emit through a hook and turns the event loop until the
 * effect shows; settle() marks the point after which a missing effect counts as absent. The last
 * tests put the kitchen notifier on the service and check the order its listeners hear.
 */
#include "services/websocket/websocket_service.h"

#include "presentation/providers/fiscal_receipt_provider.h"
#include "presentation/providers/kitchen_ready_provider.h"

#include "support/backoffice_process.h"
#include "support/log_capture.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace quenla {
namespace {

// Thirteen characters long: the connect line in the log is compared with "token length 13", so a
// token of another length fails that test.
const QString kToken = QStringLiteral("staff-token-1");
const QString kOtherToken = QStringLiteral("staff-token-2");

class WebSocketServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both tokens are handed over before the start, since the process takes them as arguments.
        // The one in RefusedTokenLeavesTheFlagDown is left out here and is answered with
        // "unauthorized".
        server.setArguments({"--test-hooks", "--test-token", kToken, "--test-token", kOtherToken});
        ASSERT_TRUE(server.start()) << server.output().toStdString();
        service = std::make_unique<WebSocketService>(WebSocketService::Settings{server.baseUrl(), 200});
        QObject::connect(service.get(), &WebSocketService::kitchenReady, [this](const KitchenReadyEvent& e) { events << e; });
    }

    // Turns the event loop until the flag is up and returns at once when it already is. After a
    // second connect() this still waits for the new socket, because the flag falls within that
    // call.
    bool waitConnected() { return QTest::qWaitFor([&] { return service->isConnected(); }, 20000); }
    QJsonObject state() { return server.hook("GET", "state"); }
    // The array is the event's argument list: {} sends the event bare, {x} sends one argument. An
    // argument that is itself an array has to be wrapped in a QJsonValue.
    void serverEmit(const QString& event, const QJsonArray& args) {
        server.hook("POST", "emit", {{"event", event}, {"args", args}});
    }
    // Emits a marker event and waits until the service logged it, so everything before it arrived.
    void settle() {
        // Events of one socket arrive in order, so the marker's log line means the earlier ones
        // were handled. The log is cleared afterwards; otherwise the next call would find this
        // marker and return without waiting.
        serverEmit("marker", {});
        EXPECT_TRUE(QTest::qWaitFor([&] { return logs.contains("Received event \"marker\""); }, 20000));
        logs.clear();
    }

    // Declared first, so it is destroyed last and still captures while the service and then the
    // server process go down. The service likewise goes before the server it talks to.
    test::LogCapture logs;
    test::BackofficeProcess server;
    std::unique_ptr<WebSocketService> service;
    QList<KitchenReadyEvent> events;
};

TEST_F(WebSocketServiceTest, KitchenReadyReachesTheStreamAndMalformedOnesAreDropped) {
    EXPECT_FALSE(service->isConnected());
    QSignalSpy flag(service.get(), &WebSocketService::connectedChanged);
    service->connect(kToken);
    ASSERT_TRUE(waitConnected());
    EXPECT_EQ(flag.size(), 1);
    EXPECT_TRUE(logs.contains("WebSocket: Connecting to " + server.baseUrl().toString() + " (token length 13)"));
    EXPECT_FALSE(logs.contains(kToken));
    EXPECT_EQ(state()["connections"].toArray().at(0)["auth"].toObject(), (QJsonObject{{"accessToken", kToken}}));

    // An array, a text and a null, and after them an event without any argument: the four payloads
    // that the count of dropped lines expects.
    for (const QJsonValue& bad : {QJsonValue(QJsonArray{1}), QJsonValue("ready"), QJsonValue(QJsonValue::Null)}) {
        serverEmit("kitchenReady", {bad});
    }
    serverEmit("kitchenReady", {});
    serverEmit("kitchenReady", {QJsonObject{{"ticketUuid", "u-1"}, {"stol", "5"},
                                            {"pozicii", QJsonArray{QJsonObject{{"nazvanie", "Борщ"}, {"kolichestvo", 2}}}}}});
    // The good event was sent last, so once it is here the four malformed ones have been handled
    // too and the single entry can be checked without settle().
    ASSERT_TRUE(QTest::qWaitFor([&] { return !events.isEmpty(); }, 20000));
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events.at(0).ticketUuid, QStringLiteral("u-1"));
    EXPECT_EQ(events.at(0).table, QStringLiteral("5"));
    ASSERT_EQ(events.at(0).items.size(), 1);
    EXPECT_EQ(events.at(0).items.at(0).quantity, 2.0);

    int dropped = 0;
    for (const QString& line : logs.lines())
        if (line == "WebSocket: kitchenReady ignored, malformed payload - FormatException: kitchenReady: ожидался объект")
            ++dropped;
    EXPECT_EQ(dropped, 4);
    // The keys come sorted by name, as QJsonObject keeps them, and not in the order they were
    // sent.
    EXPECT_TRUE(logs.contains("WebSocket: Received event \"kitchenReady\" with data: {\"pozicii\":[{\"kolichestvo\":2,"
                              "\"nazvanie\":\"Борщ\"}],\"stol\":\"5\",\"ticketUuid\":\"u-1\"}"));
    EXPECT_TRUE(service->isConnected());
}

TEST_F(WebSocketServiceTest, RefusedTokenLeavesTheFlagDown) {
    service->connect("not-issued");
    // The flag is down from the start, so the test waits for the server's refusal in the log
    // before it reads the flag.
    ASSERT_TRUE(QTest::qWaitFor([&] { return logs.contains("WebSocket: Connection error - unauthorized"); }, 20000));
    EXPECT_FALSE(service->isConnected());
    EXPECT_EQ(state()["sockets"].toInt(), 0);
}

TEST_F(WebSocketServiceTest, FiscalHandlersBelongToTheCurrentSocket) {
    // The handler set before any connect tags its values with "early". Had it been kept for the
    // later socket, the list would hold an extra ["early", ok] and the comparison with {ok} would
    // fail.
    QJsonArray fiscalized;
    QJsonArray failed;
    // No socket yet: nothing is registered and nothing fails.
    service->onTicketFiscalized([&](const QJsonValue& v) { fiscalized.append(QJsonArray{"early", v}); });
    service->offTicketFiscalizationFailed();

    service->connect(kToken);
    ASSERT_TRUE(waitConnected());
    service->onTicketFiscalized([&](const QJsonValue& v) { fiscalized.append(v); });
    service->onTicketFiscalizationFailed([&](const QJsonValue& v) { failed.append(v); });
    const QJsonObject ok{{"ticketUuid", "t-1"}};
    const QJsonObject bad{{"ticket_uuid", "t-2"}, {"error", "ПРРО недоступний"}, {"errorCode", "E1"}};
    serverEmit("ticketFiscalized", {ok});
    serverEmit("ticketFiscalizationFailed", {bad});
    settle();
    EXPECT_EQ(fiscalized, QJsonArray{ok});
    EXPECT_EQ(failed, QJsonArray{bad});

    // Taking one handler away leaves the other: the same two events again leave the first list at
    // one entry and bring the second to two.
    service->offTicketFiscalized();
    serverEmit("ticketFiscalized", {ok});
    serverEmit("ticketFiscalizationFailed", {bad});
    settle();
    EXPECT_EQ(fiscalized, QJsonArray{ok});
    EXPECT_EQ(failed, (QJsonArray{bad, bad}));

    // A new socket starts without the handlers of the old one.
    service->connect(kOtherToken);
    ASSERT_TRUE(waitConnected());
    serverEmit("ticketFiscalizationFailed", {bad});
    settle();
    EXPECT_EQ(failed, (QJsonArray{bad, bad}));
}

TEST_F(WebSocketServiceTest, AHandlerMayReplaceOrCloseTheChannel) {
    service->connect(kToken);
    ASSERT_TRUE(waitConnected());
    service->onTicketFiscalized([&](const QJsonValue&) { service->connect(kOtherToken); });
    serverEmit("ticketFiscalized", {QJsonObject{{"uuid", "t-9"}}});
    // Waits on the server's list of connections, because the flag is still up from the old socket
    // until the handler has run and replaced it in the middle of the delivery.
    ASSERT_TRUE(QTest::qWaitFor([&] { return state()["connections"].toArray().size() == 2; }, 20000));
    ASSERT_TRUE(waitConnected());
    service->onTicketFiscalizationFailed([&](const QJsonValue&) { service->disconnect(); });
    serverEmit("ticketFiscalizationFailed", {QJsonObject{{"uuid", "t-9"}}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !service->hasSocket(); }, 20000));
    EXPECT_FALSE(service->isConnected());
}

TEST_F(WebSocketServiceTest, ConnectTwiceReplacesTheSocket) {
    service->connect(kToken);
    ASSERT_TRUE(waitConnected());
    service->connect(kOtherToken);
    EXPECT_FALSE(service->isConnected());
    ASSERT_TRUE(waitConnected());
    // "connections" lists every connection made, closed ones too, while "sockets" counts the live
    // ones. The server notices the old one closing a little later, hence the wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return state()["sockets"].toInt() == 1; }, 20000));
    const QJsonArray connections = state()["connections"].toArray();
    ASSERT_EQ(connections.size(), 2);
    EXPECT_EQ(connections.at(1)["auth"]["accessToken"].toString(), kOtherToken);

    serverEmit("kitchenReady", {QJsonObject{{"stol", "1"}}});
    settle();
    EXPECT_EQ(events.size(), 1);  // one socket, one handler
}

TEST_F(WebSocketServiceTest, FollowsTheSessionToken) {
    service->ensureConnected("");
    EXPECT_FALSE(service->hasSocket());
    EXPECT_TRUE(logs.contains("WebSocket: No access token"));

    service->ensureConnected(kToken);
    ASSERT_TRUE(waitConnected());
    // The proof that nothing was reopened comes below: two connections in all, one for each token.
    service->ensureConnected(kToken);  // same token, socket up: kept
    EXPECT_TRUE(service->isConnected());
    service->ensureConnected(kOtherToken);  // another staff member: a socket of their own
    ASSERT_TRUE(waitConnected());
    const QJsonArray connections = state()["connections"].toArray();
    ASSERT_EQ(connections.size(), 2);
    EXPECT_EQ(connections.at(1)["auth"]["accessToken"].toString(), kOtherToken);

    // Logout: closed and not coming back by itself.
    service->disconnect();
    EXPECT_FALSE(service->isConnected());
    EXPECT_FALSE(service->hasSocket());
    EXPECT_TRUE(QTest::qWaitFor([&] { return state()["sockets"].toInt() == 0; }, 20000));
    // Nothing to wait for: a reconnection would come after its delay (200 ms).
    QTest::qWait(400);
    EXPECT_EQ(state()["connections"].toArray().size(), 2);
}

TEST_F(WebSocketServiceTest, ReconnectsAfterTheServerDropsIt) {
    QSignalSpy flag(service.get(), &WebSocketService::connectedChanged);
    service->connect(kToken);
    ASSERT_TRUE(waitConnected());
    server.hook("POST", "drop");
    // The flag's changes are counted: up, down with the drop, and up again by itself, with no call
    // from the test between them.
    ASSERT_TRUE(QTest::qWaitFor([&] { return flag.size() == 2; }, 20000));
    EXPECT_FALSE(flag.last().at(0).toBool());
    EXPECT_TRUE(logs.contains("WebSocket: Disconnected - transport close"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return flag.size() == 3; }, 20000));
    EXPECT_TRUE(service->isConnected());

    // The restarted server knows the tokens it was started with.
    server.stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !service->isConnected(); }, 20000));
    // The service keeps the address it was made with, so the reconnection needs the process back
    // on the same one.
    ASSERT_TRUE(server.start());
    EXPECT_TRUE(waitConnected());
    serverEmit("kitchenReady", {QJsonObject{{"stol", "2"}}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !events.isEmpty(); }, 20000));
    EXPECT_EQ(events.size(), 1);
}

TEST_F(WebSocketServiceTest, PlainAddressesOpenNoSocketUnlessOnLoopback) {
    struct Case {
        QString server;
        bool socket;
    };
    const QList<Case> cases = {
        {QStringLiteral("http://192.0.2.10:8787"), false},
        {QStringLiteral("ws://pos.example:80"), false},
        {QStringLiteral("HTTP://10.0.0.5"), false},
        {QStringLiteral("ftp://192.0.2.10"), false},
        {QStringLiteral("https://127.0.0.3:9"), true},  // https off loopback: network_parts_test
        {QStringLiteral("http://127.0.0.2:9"), true},
        {QStringLiteral("http://[::1]:9"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.server.toStdString());
        // Cleared for each row, as the refusal line of an earlier address would answer the search
        // below.
        logs.clear();
        WebSocketService channel(WebSocketService::Settings{QUrl(c.server), 200});
        channel.ensureConnected(kToken);
        EXPECT_EQ(channel.hasSocket(), c.socket);
        EXPECT_EQ(logs.contains(QStringLiteral("Not connecting")), !c.socket);
        channel.disconnect();
    }
    // The demo back office on loopback is reached as before.
    service->ensureConnected(kToken);
    EXPECT_TRUE(waitConnected());
}

// What one listener of kitchenReadyProvider heard: the table label of each event, in order.
struct HeardTables {
    QStringList tables;
    state::Subscription subscription;
    // The listener holds a pointer to this object, so it must stay where it is while subscribed.
    // An event without a table is written as "-".
    void listenTo(KitchenReadyNotifier& notifier) {
        subscription = notifier.listen([this](const KitchenReadyState&, const KitchenReadyState& next) {
            tables << next.event.value_or(KitchenReadyEvent{}).table.value_or(QStringLiteral("-"));
        });
    }
};

TEST_F(WebSocketServiceTest, KitchenReadyProviderTellsEveryEventOnceInArrivalOrder) {
    state::ProviderContainer container;
    // The deleter does nothing: the fixture's unique_ptr stays the owner and the container just
    // borrows the service.
    container.overrideWith(webSocketServiceProvider,
                           std::shared_ptr<WebSocketService>(service.get(), [](WebSocketService*) {}));
    KitchenReadyNotifier& kitchen = container.read(kitchenReadyProvider);
    EXPECT_EQ(kitchen.state().event, std::nullopt);
    HeardTables first;
    HeardTables second;
    first.listenTo(kitchen);
    second.listenTo(kitchen);

    service->connect(kToken);
    ASSERT_TRUE(waitConnected());
    const QJsonObject table5{{"stol", "5"}, {"pozicii", QJsonArray{QJsonObject{{"nazvanie", "Борщ"}}}}};
    serverEmit("kitchenReady", {table5});
    serverEmit("kitchenReady", {QJsonValue(QJsonArray{table5})});
    serverEmit("kitchenReady", {"ready"});
    serverEmit("kitchenReady", {table5});  // equal to the one before: told again
    serverEmit("kitchenReady", {QJsonObject{{"stol", "7"}}});
    settle();

    // Five events were sent; the array and the text are dropped, so three are heard. The two equal
    // ones are both told, which a comparison of states by value would have swallowed.
    const QStringList expected{"5", "5", "7"};
    EXPECT_EQ(first.tables, expected);
    EXPECT_EQ(second.tables, expected);
    ASSERT_TRUE(kitchen.state().event.has_value());
    EXPECT_EQ(kitchen.state().event->table, QStringLiteral("7"));
}

TEST(KitchenReadyProvider, AnEventBroughtByAListenerWaitsUntilAllHeardTheOneBefore) {
    WebSocketService channel(WebSocketService::Settings{QUrl(QStringLiteral("http://127.0.0.1:9")), 200});
    KitchenReadyNotifier kitchen(channel);
    KitchenReadyEvent atTable2;
    atTable2.table = QStringLiteral("2");
    HeardTables second;
    QStringList firstHeard;
    const state::Subscription first = kitchen.listen([&](const KitchenReadyState&, const KitchenReadyState& next) {
        firstHeard << next.event->table.value_or(QString());
        // Emits from inside the first listener, and for the first event alone, or it would go on
        // without end. Told at once, the second listener would hear "2" before "1"; the notifier
        // has to hold it back until both heard "1".
        if (next.number == 1) emit channel.kitchenReady(atTable2);
    });
    second.listenTo(kitchen);

    KitchenReadyEvent atTable1;
    atTable1.table = QStringLiteral("1");
    emit channel.kitchenReady(atTable1);
    EXPECT_EQ(firstHeard, (QStringList{"1", "2"}));
    EXPECT_EQ(second.tables, (QStringList{"1", "2"}));
    EXPECT_EQ(kitchen.state().number, 2u);
}

}  // namespace
}  // namespace quenla
