// bench_push: the longest stall of the event loop (the thread that draws the screens) while a push
// channel's socket is connected to a hostile socket.io server: its handshake says it takes 2 GB
// messages; it then floods the namespace with events of 900 KB and ends with one message of
// 200 MB. Against the longest stall while a bare QWebSocket, held to the same 1 MB bound, takes the
// same stream and drops it. The server runs on loopback in a process of its own (this program with
// --serve), so the peak memory row is the till's. Prints rows for scripts/bench; --quick sends 8
// events and a 20 MB message once.
#include "support/program_end.h"
#include "support/rows.h"
#include "support/stall_watch.h"

#include <socketio/socket.h>

#include <QCoreApplication>
#include <QHostAddress>
#include <QPointer>
#include <QProcess>
#include <QWebSocket>
#include <QWebSocketServer>

#include <cstdio>
#include <memory>

namespace {

using namespace quenla;

constexpr qint64 kTillBound = 1'000'000;

// The hostile server: each client gets the handshake, and once it joins the namespace, the flood.
class HostileServer : public QObject {
public:
    HostileServer(int events, qint64 hugeBytes) : _events(events), _hugeBytes(hugeBytes) {}

    quint16 listen() {
        _server = new QWebSocketServer(QStringLiteral("hostile"), QWebSocketServer::NonSecureMode, this);
        _server->listen(QHostAddress::LocalHost, 0);
        QObject::connect(_server, &QWebSocketServer::newConnection, this, [this] {
            while (QWebSocket* client = _server->nextPendingConnection()) {
                QObject::connect(client, &QWebSocket::disconnected, client, &QObject::deleteLater);
                client->sendTextMessage(QStringLiteral(
                    R"(0{"sid":"s1","upgrades":[],"pingInterval":25000,"pingTimeout":20000,"maxPayload":2000000000})"));
                QObject::connect(client, &QWebSocket::textMessageReceived, client, [this, client](const QString& message) {
                    if (!message.startsWith(QStringLiteral("40"))) return;
                    client->sendTextMessage(QStringLiteral(R"(40{"sid":"n1"})"));
                    flood(client);
                });
            }
        });
        return _server->serverPort();
    }

private:
    void flood(QPointer<QWebSocket> client) {
        const QString event = QStringLiteral(R"(42["note",")") + QString(900'000, u'x') + QStringLiteral(R"("])");
        for (int i = 0; i < _events && client; ++i) client->sendTextMessage(event);
        if (!client) return;
        QString huge = QStringLiteral(R"(42["note",")");
        huge += QString(_hugeBytes, u'y');
        huge += QStringLiteral(R"("])");
        client->sendTextMessage(huge);
        client->flush();
    }

    int _events;
    qint64 _hugeBytes;
    QWebSocketServer* _server = nullptr;
};

// The server in a process of its own (this program run with --serve), for as long as this lives:
// what it holds is not the till's.
class ServerProcess {
public:
    ServerProcess(int events, qint64 hugeBytes) {
        _process.setProgram(QCoreApplication::applicationFilePath());
        _process.setArguments({QStringLiteral("--serve"), QString::number(events), QString::number(hugeBytes)});
        _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _process.start();
        if (_process.waitForStarted() && _process.waitForReadyRead(20000)) _port = quint16(_process.readLine().trimmed().toUInt());
    }
    ~ServerProcess() {
        _process.kill();
        _process.waitForFinished();
    }
    bool ready() const { return _port != 0; }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(_port)); }

private:
    QProcess _process;
    quint16 _port = 0;
};

// --serve: the hostile server alone; prints its port and serves until it is killed.
int serve(const QStringList& arguments) {
    HostileServer server(arguments.value(2).toInt(), arguments.value(3).toLongLong());
    std::printf("%u\n", unsigned(server.listen()));
    std::fflush(stdout);
    return QCoreApplication::exec();
}

// The till's socket until the server's flood ends its connection; the events it handled.
double tillStall(const QUrl& server, int& events) {
    socketio::Options options;
    options.reconnection = false;
    options.log = [](socketio::LogLevel, const QString& line) { std::fprintf(stderr, "bench_push: %s\n", qPrintable(line)); };
    socketio::Socket socket(server, options);
    events = 0;
    socket.on(QStringLiteral("note"), [&events](const socketio::Event&) { ++events; });
    bool connected = false;
    bool ended = false;
    QObject::connect(&socket, &socketio::Socket::connected, [&connected] { connected = true; });
    QObject::connect(&socket, &socketio::Socket::disconnected, [&ended](const QString&) { ended = true; });
    QObject::connect(&socket, &socketio::Socket::connectError, [&ended](const QString&, const QJsonValue&) { ended = true; });
    const bench::StallWatch watch;
    socket.open();
    bench::runUntil([&] { return ended; });
    if (!connected) events = -1;
    return watch.longestMs();
}

// The floor: a bare QWebSocket held to the same bound, joining the namespace and dropping every
// message, until the server's flood ends its connection.
double floorStall(const QUrl& server, int& messages) {
    QWebSocket socket;
    socket.setMaxAllowedIncomingFrameSize(kTillBound);
    socket.setMaxAllowedIncomingMessageSize(kTillBound);
    messages = 0;
    bool ended = false;
    QObject::connect(&socket, &QWebSocket::textMessageReceived, [&](const QString& message) {
        ++messages;
        if (message.startsWith(u'0')) socket.sendTextMessage(QStringLiteral("40"));
    });
    QObject::connect(&socket, &QWebSocket::disconnected, [&ended] { ended = true; });
    QUrl url = server;
    url.setScheme(QStringLiteral("ws"));
    url.setPath(QStringLiteral("/socket.io/"));
    url.setQuery(QStringLiteral("EIO=4&transport=websocket"));
    const bench::StallWatch watch;
    socket.open(url);
    bench::runUntil([&] { return ended; });
    return watch.longestMs();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (application.arguments().value(1) == QStringLiteral("--serve")) return serve(application.arguments());
    const bool quick = application.arguments().contains(QStringLiteral("--quick"));
    const int events = quick ? 8 : 32;
    const qint64 huge = quick ? 20'000'000 : 200'000'000;
    std::fprintf(stderr, "bench_push: %d events of 900 KB, then one of %lld bytes\n", events, qlonglong(huge));

    // Each side against a server of its own, started afresh; a negative stall: it did not start.
    const auto against = [&](auto side, int& taken) {
        const ServerProcess server(events, huge);
        if (!server.ready()) return -1.0;
        return side(server.url(), taken);
    };
    int floorMessages = 0;
    const double floor = against(floorStall, floorMessages);
    int tillEvents = 0;
    const double till = floor < 0 ? -1.0 : against(tillStall, tillEvents);
    if (till < 0) {
        std::fprintf(stderr, "bench_push: the server did not start\n");
        return bench::endProgram("bench_push", 1);
    }
    std::fprintf(stderr, "bench_push: the floor took %d messages, the till %d events\n", floorMessages, tillEvents);
    if (tillEvents < 0) {
        std::fprintf(stderr, "bench_push: the till never joined the namespace\n");
        return bench::endProgram("bench_push", 1);
    }
    bench::printRow(quick ? "longest UI stall, push channel, hostile server (8 x 900 KB, 20 MB)"
                          : "longest UI stall, push channel, hostile server (32 x 900 KB, 200 MB)",
                    till, floor, "ms");
    return bench::endProgram("bench_push", 0);
}
