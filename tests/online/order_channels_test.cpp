/*
 * Tests the till's push channels against a back office process, steered through its test hooks:
 * state reports the connections and events it has seen, emit sends an event, and drop cuts
 * connections. The fixture shares one process among its tests, so counts add up and a test
 * compares with a number taken beforehand. Events arrive through the event loop, which is why
 * steps wait with QTest::qWaitFor before they check. The last two tests start a process of their
 * own, since they need other start arguments.
 */
#include "services/websocket/order_push_channel.h"
#include "services/websocket/kitchen_socket.h"
#include "services/websocket/websocket_service.h"

#include "support/backoffice_process.h"
#include "support/log_capture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QJsonObject>
#include <QHash>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace quenla {
namespace {

// The same token is given to the process and sent by the channels; its distinct text also lets
// TearDown() look for it in the logs.
const QString kToken = QStringLiteral("order-channel-token-1");
const QString kInstitution = QStringLiteral("demo-kavarnia-2024");

class OrderChannelsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        backoffice = new test::BackofficeProcess;
        backoffice->setArguments({QStringLiteral("--test-hooks"), QStringLiteral("--test-token"), kToken});
        ASSERT_TRUE(backoffice->start()) << backoffice->output().toStdString();
    }
    static void TearDownTestSuite() {
        delete backoffice;
        backoffice = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(backoffice);
        // 200 is the reconnection delay in milliseconds; the refusal test builds its 600 ms wait
        // on it.
        settings = WebSocketService::Settings{backoffice->baseUrl(), 200};
    }
    void TearDown() override {
        // No line of any test holds a token.
        for (const QString& line : logs.lines()) {
            EXPECT_FALSE(line.contains(kToken)) << line.toStdString();
            EXPECT_FALSE(line.contains(kInstitution)) << line.toStdString();
        }
    }

    static QJsonObject state(const QString& nsp) {
        return backoffice->hook("GET", QStringLiteral("state?nsp=") + nsp);
    }
    // The connections and events of one namespace since the suite started.
    static QJsonArray connectionsOf(const QString& nsp) {
        QJsonArray out;
        for (const QJsonValue& c : state(nsp)["connections"].toArray())
            if (c["nsp"].toString() == nsp) out.append(c);
        return out;
    }
    static QJsonArray receivedOf(const QString& nsp, const QString& event) {
        // Each entry is the whole argument array of one event, so a test unpacks it with toArray()
        // first.
        QJsonArray out;
        for (const QJsonValue& e : state(nsp)["received"].toArray())
            if (e["nsp"].toString() == nsp && e["event"].toString() == event) out.append(e["args"]);
        return out;
    }
    static void serverEmit(const QString& nsp, const QString& event, const QJsonArray& args) {
        backoffice->hook("POST", "emit", {{"nsp", nsp}, {"event", event}, {"args", args}});
    }
    // Everything emitted before has arrived once the marker is logged.
    void settle(const QString& nsp, const QString& logName) {
        // Events of one connection arrive in order, so a marker sent last proves that those before
        // it have come in. Without it, a check that nothing came could run too early.
        serverEmit(nsp, "marker", {});
        EXPECT_TRUE(QTest::qWaitFor([&] { return logs.contains(logName + ": Received event \"marker\""); }, 20000));
        // Cleared so that the next settle() waits for its own marker and is not satisfied by this
        // one's line.
        logs.clear();
    }
    bool waitSubscribes(const QString& nsp, const QString& event, int count) {
        return QTest::qWaitFor([&] { return receivedOf(nsp, event).size() >= count; }, 20000);
    }

    static test::BackofficeProcess* backoffice;
    test::LogCapture logs;
    WebSocketService::Settings settings;
};

test::BackofficeProcess* OrderChannelsTest::backoffice = nullptr;

TEST_F(OrderChannelsTest, QrJoinsWithBothTokensAndSubscribesOnEveryConnect) {
    // The process remembers earlier tests, so only the growth from here counts.
    const int before = int(receivedOf("/qr", "qr:subscribe").size());
    const int connectionsBefore = int(connectionsOf("/qr").size());
    QrWebSocketService qr(settings);
    QJsonArray newOrders;
    qr.onNewOrder([&](const QJsonValue& v) { newOrders.append(v); });  // no socket yet: dropped
    qr.connect(kToken, kInstitution);
    ASSERT_TRUE(waitSubscribes("/qr", "qr:subscribe", before + 1));
    const QJsonArray connections = connectionsOf("/qr");
    ASSERT_EQ(connections.size(), connectionsBefore + 1);
    EXPECT_EQ(connections.last()["auth"].toObject(),
              (QJsonObject{{"accessToken", kToken}, {"institutionToken", kInstitution}}));
    // The access token goes into the handshake only; the subscription names just the institution.
    EXPECT_EQ(receivedOf("/qr", "qr:subscribe").last().toArray(), (QJsonArray{QJsonObject{{"institutionToken", kInstitution}}}));

    // The server cuts the connection, and nothing here calls connect() again: the second
    // subscription must come from the channel's own reconnect.
    backoffice->hook("POST", "drop", {{"nsp", "/qr"}});
    ASSERT_TRUE(waitSubscribes("/qr", "qr:subscribe", before + 2));
    EXPECT_TRUE(logs.contains("QrWS: Disconnected - "));

    serverEmit("/qr", "qr:order:new", {QJsonObject{{"uuid", "n-1"}}});
    settle("/qr", "QrWS");
    // The handler set before connect() was not kept for later, neither for the first connection
    // nor for the one after the drop.
    EXPECT_TRUE(newOrders.isEmpty());
    qr.disconnect();
    EXPECT_FALSE(qr.hasSocket());
}

TEST_F(OrderChannelsTest, QrEventsReachTheirHandlersUntouchedAndOnlyOnce) {
    QrWebSocketService qr(settings);
    const int before = int(receivedOf("/qr", "qr:subscribe").size());
    qr.connect(kToken, kInstitution);
    ASSERT_TRUE(waitSubscribes("/qr", "qr:subscribe", before + 1));

    QHash<QString, QList<QJsonValue>> got;
    // Installed, removed and installed again: if the removal left the first set in place, an event
    // would be counted twice below.
    const auto install = [&] {
        qr.onNewOrder([&](const QJsonValue& v) { got["qr:order:new"].append(v); });
        qr.onOrderUpdated([&](const QJsonValue& v) { got["qr:order:updated"].append(v); });
        qr.onOrderCancelled([&](const QJsonValue& v) { got["qr:order:cancelled"].append(v); });
        qr.onItemsAdded([&](const QJsonValue& v) { got["qr:order:items-added"].append(v); });
        qr.onItemsRejected([&](const QJsonValue& v) { got["qr:order:items-rejected"].append(v); });
    };
    install();
    qr.removeAllListeners();
    install();

    // The channel passes on what it gets without judging it, so the payloads include none at all
    // and a plain string where the others are objects.
    const QList<std::pair<QString, QJsonValue>> events = {
        {"qr:order:new", QJsonValue(QJsonValue::Undefined)},
        {"qr:order:updated", QJsonObject{{"uuid", "u-1"}, {"status", "CANCELLED"}}},
        {"qr:order:cancelled", "not an object"},
        {"qr:order:items-added", QJsonObject{{"uuid", "u-1"}, {"addedItems", QJsonArray{QJsonObject{{"id", 3}}}}, {"newTotalPrice", "12.50"}}},
        {"qr:order:items-rejected", QJsonObject{{"uuid", "u-1"}, {"removedCount", 2}}},
    };
    // An Undefined put into a QJsonArray would turn into null, so that case is sent without
    // arguments and must reach the handler as Undefined.
    for (const auto& [event, payload] : events)
        serverEmit("/qr", event, payload.isUndefined() ? QJsonArray{} : QJsonArray{payload});
    settle("/qr", "QrWS");
    for (const auto& [event, payload] : events) {
        SCOPED_TRACE(event.toStdString());
        ASSERT_EQ(got[event].size(), 1);
        EXPECT_EQ(got[event].at(0), payload.isUndefined() ? QJsonValue(QJsonValue::Undefined) : payload);
    }

    // A new connect starts without the old socket's handlers.
    qr.connect(kToken, kInstitution);
    // The new socket must be subscribed before the event is sent, or the unchanged count below
    // would prove nothing.
    ASSERT_TRUE(waitSubscribes("/qr", "qr:subscribe", before + 2));
    serverEmit("/qr", "qr:order:updated", {QJsonObject{{"uuid", "u-2"}}});
    settle("/qr", "QrWS");
    EXPECT_EQ(got["qr:order:updated"].size(), 1);
    // The second connect closed the first socket; otherwise the server would still count two.
    EXPECT_EQ(state("/qr")["sockets"].toInt(), 1);
}

TEST_F(OrderChannelsTest, DeliveryHandlesItsFourEventsAndNeverThePlatformStatus) {
    DeliveryWebSocketService delivery(settings);
    const int before = int(receivedOf("/delivery", "delivery:subscribe").size());
    delivery.connect(kToken, kInstitution);
    ASSERT_TRUE(waitSubscribes("/delivery", "delivery:subscribe", before + 1));
    EXPECT_EQ(connectionsOf("/delivery").last()["auth"].toObject(),
              (QJsonObject{{"accessToken", kToken}, {"institutionToken", kInstitution}}));

    QStringList got;
    delivery.onNewOrder([&](const QJsonValue&) { got << "new"; });
    delivery.onOrderUpdated([&](const QJsonValue&) { got << "updated"; });
    delivery.onOrderCancelled([&](const QJsonValue& v) { got << "cancelled " + v["orderId"].toString(); });
    delivery.onCourierUpdate([&](const QJsonValue&) { got << "courier"; });
    // Sent first and without a handler of its own: were it passed to one of the four, got would
    // hold an extra entry at the front.
    serverEmit("/delivery", "delivery:platform:status", {QJsonObject{{"platform", "glovo"}}});
    for (const char* event : {"delivery:order:new", "delivery:order:updated", "delivery:courier:update"})
        serverEmit("/delivery", event, {QJsonObject{{"order", QJsonObject{}}}});
    serverEmit("/delivery", "delivery:order:cancelled", {QJsonObject{{"orderId", "d-7"}}});
    settle("/delivery", "DeliveryWS");
    // The order is that of sending, not of installing: the courier handler was installed last but
    // its entry comes third.
    EXPECT_EQ(got, (QStringList{"new", "updated", "courier", "cancelled d-7"}));

    delivery.removeAllListeners();
    serverEmit("/delivery", "delivery:order:new", {QJsonObject{}});
    settle("/delivery", "DeliveryWS");
    // Still the four from before, so the event sent after the removal reached no handler.
    EXPECT_EQ(got.size(), 4);
    delivery.disconnect();
}

TEST_F(OrderChannelsTest, ARefusedNamespaceIsLoggedAndNotRetried) {
    // One half is right each time: a good token with a foreign institution, then an unknown token
    // with the right institution.
    const struct {
        QString access;
        QString institution;
    } rows[] = {{kToken, QStringLiteral("another-institution")}, {QStringLiteral("never-issued"), kInstitution}};
    for (const auto& row : rows) {
        // The second row must wait for its own refusal and not find the line of the first.
        logs.clear();
        const int before = int(connectionsOf("/qr").size());
        QrWebSocketService qr(settings);
        qr.connect(row.access, row.institution);
        ASSERT_TRUE(QTest::qWaitFor([&] { return logs.contains("QrWS: Connection error - unauthorized"); }, 20000));
        // Nothing to wait for: a retry would come after a reconnection delay; three of them pass.
        QTest::qWait(600);
        // A refused attempt isn't listed as a connection, so the number stays as it was.
        EXPECT_EQ(connectionsOf("/qr").size(), before);
        int errors = 0;
        for (const QString& line : logs.lines())
            if (line == "QrWS: Connection error - unauthorized") ++errors;
        EXPECT_EQ(errors, 1);
        // TearDown() looks only for kToken and kInstitution, so this other token is checked here.
        EXPECT_FALSE(logs.contains("never-issued"));
    }
}

// A back office whose handshake announces an hour between pings and an hour to spare: every push
// channel of the till takes its own ceilings instead, so a server gone silent is seen within a
// minute (the socket's own test shows the drop itself).
TEST(PushChannelCeilings, EveryChannelBelievesASilentServerNoLongerThanItsCeilings) {
    // Ping times are start arguments, so the fixture's shared process can't serve here. Declared
    // first, this one also outlives the channels.
    test::BackofficeProcess slow;
    slow.setArguments({QStringLiteral("--test-hooks"), QStringLiteral("--test-token"), kToken, QStringLiteral("--ping-interval"),
                       QStringLiteral("3600000"), QStringLiteral("--ping-timeout"), QStringLiteral("3600000")});
    ASSERT_TRUE(slow.start()) << slow.output().toStdString();
    const WebSocketService::Settings at{slow.baseUrl(), 200};
    // Both announced values are one hour; taken as 30000 ms each, they add up to 60000 ms, the
    // minute named above.
    const QString taken = QStringLiteral("the server announced pings every 3600000 ms with 3600000 ms to spare; taken: 30000 ms and 30000 ms");
    test::LogCapture logs;
    WebSocketService main(at);
    QrWebSocketService qr(at);
    DeliveryWebSocketService delivery(at);
    KitchenSocket kitchen(KitchenSocket::Settings{slow.baseUrl(), 200, 400});
    main.connect(kToken);
    qr.connect(kToken, kInstitution);
    delivery.connect(kToken, kInstitution);
    // The screen key need not be known to the server: the awaited line depends on the announced
    // pings, not on the key.
    kitchen.connectScreen(QStringLiteral("no-such-key"), {}, {});
    // The channels log under their own names and namespaces, so one that lacked the ceilings fails
    // by itself.
    for (const char* channel : {"WebSocket: [/]", "QrWS: [/qr]", "DeliveryWS: [/delivery]", "KuhnyaSoket: [/kds]"}) {
        SCOPED_TRACE(channel);
        EXPECT_TRUE(QTest::qWaitFor([&] { return logs.contains(QString::fromLatin1(channel) + u' ' + taken); }, 20000))
            << logs.lines().join(u'\n').toStdString();
    }
    kitchen.disconnectScreen();
    delivery.disconnect();
    qr.disconnect();
    main.disconnect();
}

// The demo's arriving orders: a till that subscribes again while the last one still waits gets
// no second one; once it is answered, the next subscription brings a new one.
TEST(DemoOrderArrivals, ANewDemoOrderOnlyWhenTheLastOneNoLongerWaits) {
    // A separate process again, as the demo orders are switched on by a start argument.
    test::BackofficeProcess backoffice;
    backoffice.setArguments({QStringLiteral("--test-hooks"), QStringLiteral("--test-token"), kToken,
                             QStringLiteral("--demo-orders-after"), QStringLiteral("0")});
    ASSERT_TRUE(backoffice.start()) << backoffice.output().toStdString();
    const WebSocketService::Settings settings{backoffice.baseUrl(), 200};

    const auto send = [&](const QByteArray& method, const QString& path, const QJsonObject& body) {
        QNetworkAccessManager manager;
        QNetworkRequest request(backoffice.baseUrl().resolved(QUrl(QStringLiteral("/pos-api") + path)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        request.setRawHeader("Authorization", "Bearer " + kToken.toUtf8());
        // The reply is a child of the manager. Declared after it, the reply is deleted first and
        // leaves its parent; the other way round it would be deleted twice.
        std::unique_ptr<QNetworkReply> reply(manager.sendCustomRequest(request, method, QJsonDocument(body).toJson()));
        EXPECT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, 20000));
        const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
        // An order that was not really answered would go on waiting, and the later wait for a new
        // one would just time out; this check names the cause.
        EXPECT_TRUE(answer["success"].toBool()) << path.toStdString();
    };
    // Holds what differs between the two channels, so that one loop can run the same steps for
    // both.
    struct Channel {
        const char* nsp;
        const char* subscribe;
        std::function<std::unique_ptr<OrderPushChannel>(std::function<void()>)> open;
        // A demo arrival among the hook's orders, and how the till answers one.
        std::function<bool(const QJsonObject&)> isArrival;
        std::function<void(const QJsonObject&)> answer;
    };
    const Channel channels[] = {
        {"/qr", "qr:subscribe",
         [&](std::function<void()> arrived) {
             auto qr = std::make_unique<QrWebSocketService>(settings);
             // connect() comes first, because a handler set while there is no socket is dropped.
             qr->connect(kToken, kInstitution);
             qr->onNewOrder([arrived](const QJsonValue&) { arrived(); });
             return std::unique_ptr<OrderPushChannel>(std::move(qr));
         },
         [](const QJsonObject& o) { return o["table_label"].toString() == "Table 2"; },
         [&](const QJsonObject& o) { send("PATCH", "/pos/qr-orders/" + o["uuid"].toString() + "/reject", {}); }},
        {"/delivery", "delivery:subscribe",
         [&](std::function<void()> arrived) {
             auto delivery = std::make_unique<DeliveryWebSocketService>(settings);
             delivery->connect(kToken, kInstitution);
             delivery->onNewOrder([arrived](const QJsonValue&) { arrived(); });
             return std::unique_ptr<OrderPushChannel>(std::move(delivery));
         },
         [](const QJsonObject& o) { return o["customer"]["name"].toString() == "Yulia"; },
         [&](const QJsonObject& o) { send("POST", "/pos/delivery/orders/" + o["id"].toString() + "/reject", {{"reason", "TOO_BUSY"}}); }},
    };
    for (const Channel& c : channels) {
        SCOPED_TRACE(c.nsp);
        // The hook has the namespace's name without the slash: /qr becomes qr.
        const QString hook = QString::fromLatin1(c.nsp).mid(1);
        const auto arrivals = [&] {
            QList<QJsonObject> out;
            // An answered arrival stays in this list, which is why the last check of the loop
            // expects 2 and not 1.
            for (const QJsonValue& o : backoffice.hook("POST", hook, {})["orders"].toArray())
                if (c.isArrival(o.toObject())) out << o.toObject();
            return out;
        };
        const auto subscribes = [&] {
            int n = 0;
            for (const QJsonValue& e : backoffice.hook("GET", QStringLiteral("state?nsp=") + c.nsp)["received"].toArray())
                if (e["nsp"].toString() == c.nsp && e["event"].toString() == c.subscribe) ++n;
            return n;
        };
        int pushed = 0;
        auto till = c.open([&] { ++pushed; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return pushed == 1; }, 20000));

        // Logged in again (a new connection) while the arrival waits: nothing new.
        const int before = subscribes();
        // The new channel is opened before the assignment destroys the old one, so for a moment
        // both exist.
        till = c.open([&] { ++pushed; });
        // Without this wait the list could be read before the server saw the new subscription, and
        // a single arrival would prove nothing.
        ASSERT_TRUE(QTest::qWaitFor([&] { return subscribes() == before + 1; }, 20000));
        ASSERT_EQ(arrivals().size(), 1);

        c.answer(arrivals().at(0));
        // Set back after the answer, so the wait below sees only a push that follows it.
        pushed = 0;
        till = c.open([&] { ++pushed; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return pushed == 1; }, 20000));
        EXPECT_EQ(arrivals().size(), 2);
        till->disconnect();
    }
}

}  // namespace
}  // namespace quenla
