#include "support/backoffice_process.h"
#include "support/waits.h"

#include <socketio/socket.h>

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace quenla::socketio {
namespace {

const QString kToken = QStringLiteral("good-token");

// The real socket.io server of the demo back office, with short ping times.
class SocketTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.setArguments({"--test-hooks", "--test-token", kToken, "--ping-interval", "200", "--ping-timeout", "300"});
        ASSERT_TRUE(server.start()) << server.output().toStdString();
    }

    std::unique_ptr<Socket> makeSocket(QJsonObject auth = {{"accessToken", kToken}}, int delayMs = 100, int maxMs = 100) {
        Options options;
        options.path = QStringLiteral("/websockets");
        options.auth = auth;
        options.reconnectionDelayMs = delayMs;
        options.reconnectionDelayMaxMs = maxMs;
        options.randomizationFactor = 0;
        options.connectTimeoutMs = 1500;
        options.log = [this](LogLevel, const QString& line) { logs << line; };
        return std::make_unique<Socket>(server.baseUrl(), options);
    }

    static bool waitConnected(Socket& socket, int ms = 5000) {
        return QTest::qWaitFor([&] { return socket.isConnected(); }, ms);
    }

    QJsonObject serverState() { return server.hook("GET", "state"); }
    int serverSockets() { return serverState().value("sockets").toInt(-1); }
    bool waitServerSockets(int count) {
        return QTest::qWaitFor([&] { return serverSockets() == count; }, 20000);
    }
    void serverEmit(const QString& event, const QJsonArray& args) {
        server.hook("POST", "emit", {{"event", event}, {"args", args}});
    }
    bool logged(const QString& part) const {
        for (const QString& line : logs)
            if (line.contains(part)) return true;
        return false;
    }

    test::BackofficeProcess server;
    QStringList logs;
};

TEST_F(SocketTest, AuthPayloadReachesTheServer) {
    auto socket = makeSocket();
    QSignalSpy connected(socket.get(), &Socket::connected);
    socket->open();
    ASSERT_TRUE(waitConnected(*socket));
    EXPECT_EQ(connected.size(), 1);
    EXPECT_EQ(socket->transportUrl().toString(),
              server.baseUrl().toString().replace("http:", "ws:") + "/websockets/?EIO=4&transport=websocket");

    const QJsonArray connections = serverState().value("connections").toArray();
    ASSERT_EQ(connections.size(), 1);
    EXPECT_EQ(connections.at(0)["auth"].toObject(), (QJsonObject{{"accessToken", kToken}}));
    EXPECT_EQ(connections.at(0)["nsp"].toString(), QStringLiteral("/"));
    EXPECT_EQ(connections.at(0)["id"].toString(), socket->id());
    EXPECT_FALSE(socket->id().isEmpty());
}

TEST_F(SocketTest, RefusedAuthReportsConnectErrorAndDoesNotRetry) {
    const QList<QJsonObject> refused{{}, {{"accessToken", ""}}, {{"accessToken", "wrong"}}, {{"token", kToken}},
                                     {{"accessToken", QJsonObject{{"value", kToken}}}}};
    for (const QJsonObject& auth : refused) {
        SCOPED_TRACE(QJsonDocument(auth).toJson().toStdString());
        auto socket = makeSocket(auth);
        QSignalSpy errors(socket.get(), &Socket::connectError);
        QSignalSpy retries(socket.get(), &Socket::reconnectScheduled);
        socket->open();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !errors.isEmpty(); }, 20000));
        EXPECT_EQ(errors.first().at(0).toString(), QStringLiteral("unauthorized"));
        EXPECT_FALSE(socket->isActive());
        // Nothing to wait for: a retry would come within a reconnection delay (100 ms).
        QTest::qWait(300);
        EXPECT_TRUE(retries.isEmpty());
        EXPECT_EQ(errors.size(), 1);
        EXPECT_FALSE(socket->isConnected());
    }
    EXPECT_EQ(serverSockets(), 0);
}

TEST_F(SocketTest, EventsAndAcksBothWays) {
    auto socket = makeSocket();
    QList<QJsonArray> hello;
    socket->on("hello", [&](const Event& e) {
        EXPECT_FALSE(e.wantsAck);
        hello << e.args;
    });
    socket->on("ask", [](const Event& e) {
        EXPECT_TRUE(e.wantsAck);
        e.ack({e.first().toInt() * 2, "twice"});
        e.ack({"a second answer is not sent"});
    });
    // Sent before the connection: kept and delivered once connected.
    EXPECT_TRUE(socket->emitEvent("early", {1}));
    socket->open();
    ASSERT_TRUE(waitConnected(*socket));

    const QJsonArray args{QJsonObject{{"a", 1}, {"text", "Борщ"}}, "x", 2.5, QJsonValue::Null};
    serverEmit("hello", args);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !hello.isEmpty(); }, 20000));
    EXPECT_EQ(hello, QList<QJsonArray>{args});

    std::optional<QJsonArray> echoed;
    EXPECT_TRUE(socket->emitEvent("echo", {QJsonObject{{"k", "v"}}, 7}, [&](const QJsonArray& reply) { echoed = reply; }));
    EXPECT_TRUE(socket->emitEvent("note", {"till", true}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return echoed.has_value(); }, 20000));
    EXPECT_EQ(*echoed, (QJsonArray{QJsonObject{{"k", "v"}}, 7}));

    const QJsonObject answer = server.hook("POST", "emit", {{"event", "ask"}, {"args", QJsonArray{21}}, {"ack", true}});
    EXPECT_EQ(answer.value("replies").toArray(), (QJsonArray{QJsonArray{42, "twice"}})) << QJsonDocument(answer).toJson().toStdString();

    QJsonArray received;
    for (const QJsonValue& r : serverState().value("received").toArray())
        received.append(QJsonArray{r["event"], r["args"]});
    EXPECT_EQ(received, (QJsonArray{QJsonArray{"early", QJsonArray{1}}, QJsonArray{"echo", QJsonArray{QJsonObject{{"k", "v"}}, 7}},
                                    QJsonArray{"note", QJsonArray{"till", true}}}));

    for (const char* reserved : {"connect", "disconnect", "connect_error"})
        EXPECT_FALSE(socket->emitEvent(reserved)) << reserved;
}

TEST_F(SocketTest, HandlersAreAddedAndRemovedByName) {
    auto socket = makeSocket();
    QStringList calls;
    const HandlerId first = socket->on("e", [&](const Event&) { calls << "first"; });
    socket->on("e", [&](const Event&) { calls << "second"; });
    socket->on("other", [&](const Event&) { calls << "other"; });
    QSignalSpy any(socket.get(), &Socket::eventReceived);
    socket->open();
    ASSERT_TRUE(waitConnected(*socket));

    const auto emitAndSettle = [&](const QString& event) {
        const qsizetype before = any.size();
        serverEmit(event, {});
        EXPECT_TRUE(QTest::qWaitFor([&] { return any.size() > before; }, 20000));
    };
    emitAndSettle("e");
    EXPECT_EQ(calls, (QStringList{"first", "second"}));

    calls.clear();
    socket->off("e", first);
    EXPECT_EQ(socket->handlerCount("e"), 1);
    emitAndSettle("e");
    EXPECT_EQ(calls, QStringList{"second"});

    calls.clear();
    socket->off("e");
    EXPECT_EQ(socket->handlerCount("e"), 0);
    emitAndSettle("e");
    emitAndSettle("other");
    EXPECT_EQ(calls, QStringList{"other"});
    EXPECT_EQ(any.last().at(0).toString(), QStringLiteral("other"));
}

TEST_F(SocketTest, DroppedConnectionReconnectsAfterTheDelayWithTheSameHandlers) {
    auto socket = makeSocket({{"accessToken", kToken}}, 400, 400);
    int calls = 0;
    socket->on("e", [&](const Event&) { ++calls; });
    QSignalSpy disconnected(socket.get(), &Socket::disconnected);
    QSignalSpy connected(socket.get(), &Socket::connected);
    QSignalSpy scheduled(socket.get(), &Socket::reconnectScheduled);
    socket->open();
    ASSERT_TRUE(waitConnected(*socket));

    server.hook("POST", "drop");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !disconnected.isEmpty(); }, 20000));
    QElapsedTimer down;
    down.start();
    EXPECT_EQ(disconnected.first().at(0).toString(), QStringLiteral("transport close"));
    EXPECT_FALSE(socket->isConnected());
    EXPECT_TRUE(socket->isActive());
    // Sent while down: goes out after the reconnection.
    socket->emitEvent("while-down", {1});

    ASSERT_TRUE(QTest::qWaitFor([&] { return connected.size() == 2; }, 20000));
    EXPECT_GE(down.elapsed(), 350);
    ASSERT_GE(scheduled.size(), 1);
    EXPECT_EQ(scheduled.first().at(1).toInt(), 400);

    serverEmit("e", {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls > 0; }, 20000));
    // A handler kept twice would have run in the same delivery; the server drops the old socket
    // and records what came on the new one.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return serverSockets() == 1 && !serverState().value("received").toArray().isEmpty(); }, test::kWaitBoundMs));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(serverSockets(), 1);
    const QJsonArray received = serverState().value("received").toArray();
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received.at(0)["event"].toString(), QStringLiteral("while-down"));
}

TEST_F(SocketTest, ServerAndClientDisconnectsEndWithoutRetry) {
    auto socket = makeSocket();
    QSignalSpy disconnected(socket.get(), &Socket::disconnected);
    socket->open();
    ASSERT_TRUE(waitConnected(*socket));
    server.hook("POST", "disconnect");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !disconnected.isEmpty(); }, 20000));
    EXPECT_EQ(disconnected.first().at(0).toString(), QStringLiteral("io server disconnect"));
    EXPECT_FALSE(socket->isActive());
    // Nothing to wait for: a reconnection would come after its delay (100 ms).
    QTest::qWait(300);
    EXPECT_FALSE(socket->isConnected());

    // Opening again is the caller's choice; closing leaves the server without the client.
    socket->open();
    ASSERT_TRUE(waitConnected(*socket));
    ASSERT_TRUE(waitServerSockets(1));
    socket->close();
    EXPECT_EQ(disconnected.last().at(0).toString(), QStringLiteral("io client disconnect"));
    EXPECT_FALSE(socket->isActive());
    EXPECT_TRUE(waitServerSockets(0));
    // Nothing to wait for: a reconnection would come after its delay (100 ms).
    QTest::qWait(300);
    EXPECT_FALSE(socket->isConnected());
}

TEST_F(SocketTest, ServerRestartIsFollowedWithGrowingDelays) {
    auto socket = makeSocket({{"accessToken", kToken}}, 100, 400);
    QSignalSpy scheduled(socket.get(), &Socket::reconnectScheduled);
    QSignalSpy errors(socket.get(), &Socket::connectError);
    socket->open();
    ASSERT_TRUE(waitConnected(*socket));

    server.stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return scheduled.size() >= 4; }, 20000));
    ASSERT_TRUE(server.start()) << server.output().toStdString();
    ASSERT_TRUE(waitConnected(*socket));

    QList<int> delays;
    for (const auto& s : scheduled) delays << s.at(1).toInt();
    ASSERT_GE(delays.size(), 4);
    EXPECT_EQ(delays.mid(0, 4), (QList<int>{100, 200, 400, 400}));
    EXPECT_FALSE(errors.isEmpty());  // the refused attempts while the server was away

    // Back-off starts again from the first delay after a success.
    scheduled.clear();
    server.hook("POST", "drop");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !scheduled.isEmpty(); }, 20000));
    EXPECT_EQ(scheduled.first().at(1).toInt(), 100);
    EXPECT_TRUE(waitConnected(*socket));
}

TEST_F(SocketTest, SilentServerIsDetectedByPingTimeout) {
    auto socket = makeSocket();
    QSignalSpy disconnected(socket.get(), &Socket::disconnected);
    socket->open();
    ASSERT_TRUE(waitConnected(*socket));
    // Several ping rounds (200 ms + 300 ms grace) pass while the client answers: the rounds
    // are the server's time and show nowhere to wait for.
    QTest::qWait(1200);
    EXPECT_TRUE(disconnected.isEmpty());
    EXPECT_TRUE(socket->isConnected());

    server.pause();
    QElapsedTimer silent;
    silent.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !disconnected.isEmpty(); }, 20000));
    EXPECT_EQ(disconnected.first().at(0).toString(), QStringLiteral("ping timeout"));
    EXPECT_LT(silent.elapsed(), 1500);
    server.resume();
    EXPECT_TRUE(waitConnected(*socket, 8000));
}

// A server may shorten the heartbeat, never lengthen it: ping times above the till's ceilings
// are taken at the ceilings, so a server that announced an hour and fell silent is dropped within
// the ceilings; times below them are taken as sent.
TEST_F(SocketTest, TheServersPingTimesNeverRaiseTheTillsCeilings) {
    const struct Row {
        const char* name;
        const char* interval;
        const char* timeout;
        int ceiling;
        int deadline;
    } rows[] = {
        {"an hour each, announced by a broken server", "3600000", "3600000", 400, 800},
        {"a long interval, a short time-out", "3600000", "300", 400, 700},
        {"below the ceilings: as sent", "200", "300", 400, 500},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        server.stop();
        server.setArguments({"--test-hooks", "--test-token", kToken, "--ping-interval", row.interval, "--ping-timeout", row.timeout});
        ASSERT_TRUE(server.start()) << server.output().toStdString();
        auto socket = makeSocket();
        Options options = socket->options();
        options.maxPingIntervalMs = row.ceiling;
        options.maxPingTimeoutMs = row.ceiling;
        socket = std::make_unique<Socket>(server.baseUrl(), options);
        QSignalSpy disconnected(socket.get(), &Socket::disconnected);
        socket->open();
        ASSERT_TRUE(waitConnected(*socket));
        EXPECT_EQ(socket->pingDeadlineMs(), row.deadline);
        server.pause();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !disconnected.isEmpty(); }, 20000));
        EXPECT_EQ(disconnected.first().at(0).toString(), QStringLiteral("ping timeout"));
        server.resume();
        socket.reset();
    }
    // The ceilings a till has unless told otherwise: a silent server is seen within a minute.
    EXPECT_EQ(Options{}.maxPingIntervalMs, 30000);
    EXPECT_EQ(Options{}.maxPingTimeoutMs, 30000);
}

TEST_F(SocketTest, MalformedPacketsAreDroppedAndLogged) {
    auto socket = makeSocket();
    QList<QJsonValue> seen;
    socket->on("e", [&](const Event& e) { seen << e.first(); });
    socket->open();
    ASSERT_TRUE(waitConnected(*socket));

    const QStringList garbage{"2[bad",  "2{}",          "2[\"connect\"]", "2[]",   "399[1]",   "9zz",
                              "2[\"e\"", "51-[\"e\",{\"_placeholder\":true,\"num\":0}]", "2/other,[\"e\",0]",
                              "0[1]",   QString(5000, u'[')};
    for (const QString& packet : garbage) server.hook("POST", "raw", {{"packet", packet}});
    server.hook("POST", "raw", {{"packet", "2[\"e\",1]"}});
    // The packets come in order on one connection: the last one read, all were.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !seen.isEmpty(); }, 20000));
    EXPECT_EQ(seen, QList<QJsonValue>{1});
    EXPECT_TRUE(socket->isConnected());
    EXPECT_TRUE(logged("dropped a malformed packet"));
    EXPECT_TRUE(logged("binary payloads are not supported"));
}

TEST_F(SocketTest, MessagesAboveTheHandshakesMaxPayloadAreRefusedBothWays) {
    server.stop();
    server.setArguments({"--test-hooks", "--test-token", kToken, "--max-payload", "2000"});
    ASSERT_TRUE(server.start()) << server.output().toStdString();
    auto socket = makeSocket();
    QList<QJsonArray> notes;
    socket->on("note", [&](const Event& e) { notes << e.args; });
    QSignalSpy lost(socket.get(), &Socket::disconnected);
    socket->open();
    ASSERT_TRUE(waitConnected(*socket));
    auto receivedEvents = [&] {
        QStringList names;
        for (const QJsonValue& r : serverState().value("received").toArray()) names << r["event"].toString();
        return names;
    };

    // Outgoing: a message the server would close the connection over is not sent.
    EXPECT_FALSE(socket->emitEvent("big", {QString(3000, u'x')}, [](const QJsonArray&) {}));
    EXPECT_TRUE(socket->emitEvent("small", {1}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return receivedEvents().contains("small"); }, 20000));
    EXPECT_EQ(receivedEvents(), QStringList{"small"});
    EXPECT_TRUE(lost.isEmpty());
    EXPECT_TRUE(socket->isConnected());

    // Incoming: a message above it ends the connection unread; the next connection works.
    serverEmit("note", {QString(3000, u'y')});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !lost.isEmpty(); }, 20000));
    EXPECT_TRUE(notes.isEmpty());
    EXPECT_TRUE(logged("the server sent a message above 2000 bytes"));
    ASSERT_TRUE(waitConnected(*socket));
    serverEmit("note", {"short"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !notes.isEmpty(); }, 20000));
    EXPECT_EQ(notes, QList<QJsonArray>{QJsonArray{"short"}});
}

}  // namespace
}  // namespace quenla::socketio

namespace quenla::socketio {
namespace {

// A server whose handshake announces a bound far above the till's own: the till keeps its own,
// so a message above it ends the connection unread, whatever the server said it takes, and
// what it does read is parsed off the thread that draws the screens.
TEST_F(SocketTest, AServersBoundNeverRaisesTheTillsOwn) {
    server.stop();
    server.setArguments({"--test-hooks", "--test-token", kToken, "--max-payload", "100000000"});
    ASSERT_TRUE(server.start()) << server.output().toStdString();
    auto socket = makeSocket();
    ASSERT_EQ(socket->options().maxPayload, 1000000);
    QList<QJsonArray> notes;
    socket->on("note", [&](const Event& e) { notes << e.args; });
    QSignalSpy lost(socket.get(), &Socket::disconnected);
    socket->open();
    ASSERT_TRUE(waitConnected(*socket));

    serverEmit("note", {QString(900'000, u's')});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !notes.isEmpty(); }, 20000));
    EXPECT_EQ(notes.first().at(0).toString().size(), 900'000);

    // An event sent just before it still reaches its handler, however the parsing goes.
    serverEmit("note", {QStringLiteral("just before")});
    serverEmit("note", {QString(3'000'000, u'y')});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !lost.isEmpty() && notes.size() == 2; }, 20000)) << notes.size();
    EXPECT_EQ(notes.last(), QJsonArray{"just before"});
    EXPECT_TRUE(logged("the server sent a message above 1000000 bytes"));
    // A message the server would take but above the till's own bound is not sent either.
    ASSERT_TRUE(waitConnected(*socket));
    EXPECT_FALSE(socket->emitEvent("big", {QString(2'000'000, u'x')}));
    EXPECT_GE(socket->framesDecoded(), 4);
    EXPECT_EQ(socket->framesDecodedOnOwnThread(), 0);
}

}  // namespace
}  // namespace quenla::socketio
