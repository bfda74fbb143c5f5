#pragma once

#include "socketio/packet.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QUrl>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>

class QTimer;
class QWebSocket;

namespace quenla::socketio {

enum class LogLevel { Debug, Info, Warning, Error };
using LogSink = std::function<void(LogLevel, const QString& message)>;

struct Options {
    // Engine.IO path on the server; a trailing "/" is added on the wire.
    QString path = QStringLiteral("/socket.io");
    // Socket.IO namespace, "/" for the main one.
    QString nsp = QStringLiteral("/");
    // Sent with every namespace connect (also after a reconnection).
    QJsonObject auth;
    bool reconnection = true;
    // Attempts after a loss before giving up; negative: no limit.
    int reconnectionAttempts = -1;
    // Back-off: delay * 2^attempt, capped at delayMax, spread by +/- factor.
    int reconnectionDelayMs = 1000;
    int reconnectionDelayMaxMs = 5000;
    double randomizationFactor = 0.5;
    // Time for the transport to open and the namespace to accept us.
    int connectTimeoutMs = 20000;
    // Largest message either way, in bytes. The server's handshake may lower it (its
    // maxPayload), never raise it. A larger incoming one ends the connection unread; a larger
    // outgoing one is not sent.
    qint64 maxPayload = 1000000;
    // The longest ping interval and ping time-out taken from the server's handshake: it may
    // announce shorter ones, never longer. A server silent for both is dropped ("ping timeout").
    int maxPingIntervalMs = 30000;
    int maxPingTimeoutMs = 30000;
    // Where log lines go; empty: the "quenla.socketio" logging category.
    LogSink log;
};

// An event from the server. `ack` answers it when the server asked for an answer, at most once.
struct Event {
    QString name;
    QJsonArray args;
    bool wantsAck = false;
    std::function<void(const QJsonArray& args)> ack;

    // The first argument, or undefined.
    QJsonValue first() const { return args.isEmpty() ? QJsonValue(QJsonValue::Undefined) : args.at(0); }
};

using Handler = std::function<void(const Event&)>;
using AckCallback = std::function<void(const QJsonArray& args)>;
using HandlerId = quint64;

// One Socket.IO namespace over its own Engine.IO v4 WebSocket connection.
// Handlers belong to the socket, not to a connection: a reconnection neither drops nor repeats them.
// Frames are parsed on a worker of the socket's own, one at a time and in order; their packets
// are handled on the socket's thread. A server that sends faster than that is disconnected
// before more than 16 of its largest messages wait.
class Socket : public QObject {
    Q_OBJECT
public:
    enum class State { Disconnected, Connecting, Connected };
    Q_ENUM(State)

    // `server`: scheme (http, https, ws or wss), host and port of the server.
    Socket(const QUrl& server, Options options, QObject* parent = nullptr);
    ~Socket() override;

    // Starts connecting unless already connecting or connected.
    void open();
    // Leaves the namespace, closes the transport and stops reconnecting.
    void close();

    State state() const { return _state; }
    bool isConnected() const { return _state == State::Connected; }
    // True while connected, connecting or waiting to reconnect.
    bool isActive() const;
    // The namespace session id while connected.
    QString id() const { return _sid; }
    const Options& options() const { return _options; }
    void setAuth(const QJsonObject& auth) { _options.auth = auth; }
    // The address the transport opens.
    QUrl transportUrl() const;
    // Frames parsed so far, and of them those parsed on the socket's own thread (for tests).
    int framesDecoded() const { return _decoded.load(); }
    int framesDecodedOnOwnThread() const { return _decodedOnOwnThread.load(); }
    // How long a silent server is believed once the handshake is in: the ping interval and
    // time-out taken, added (0 before a handshake).
    int pingDeadlineMs() const { return _pingIntervalMs + _pingTimeoutMs; }

    HandlerId on(const QString& event, Handler handler);
    // Removes every handler of the event.
    void off(const QString& event);
    // Removes one registration.
    void off(const QString& event, HandlerId id);
    int handlerCount(const QString& event) const;

    // Sends an event; while not connected it waits in a buffer sent on the next connect.
    // `ack` runs once when the server answers; it is dropped when the connection ends.
    // False when the name is reserved, or when it is larger than the server takes (then it
    // is dropped, also from the buffer when it is sent).
    bool emitEvent(const QString& event, const QJsonArray& args = {}, AckCallback ack = {});

signals:
    void stateChanged(quenla::socketio::Socket::State state);
    void connected();
    // "io server disconnect", "io client disconnect", "transport close", "transport error",
    // "ping timeout". Reconnection follows unless the server or the client ended it.
    void disconnected(const QString& reason);
    // The connection could not be made, or the namespace refused us (then no retry follows).
    void connectError(const QString& message, const QJsonValue& data);
    void errorOccurred(const QString& message);
    void reconnectScheduled(int attempt, int delayMs);
    void reconnectFailed();
    // Every event from the server, before its handlers run.
    void eventReceived(const QString& name, const QJsonArray& args);

private:
    // A text frame as parsed: its Engine.IO packet and, for a message, its Socket.IO packet.
    struct Decoded {
        std::expected<EnginePacket, QString> engine;
        std::optional<std::expected<Packet, QString>> message;
    };
    struct Decoding {
        quint64 transport = 0;
        qsizetype chars = 0;
        bool connected = false;  // the namespace was joined when it came
        QFuture<Decoded> frame;
    };
    void startAttempt();
    void onTextFrame(const QString& frame);
    // Handles the frames parsed so far, in the order they came.
    void takeDecoded();
    void onEnginePacket(const EnginePacket& packet, const std::optional<std::expected<Packet, QString>>& message);
    void onSocketPacket(const Packet& packet);
    void onEvent(const Packet& packet);
    // Hands an event to its handlers; `answerable`: its ack can still be sent.
    void dispatchEvent(const Packet& packet, bool answerable);
    void onAck(const Packet& packet);
    void onNamespaceConnected(const Packet& packet);
    void onConnectError(const Packet& packet);
    // Ends the transport; `reason` says why, and whether a reconnection follows.
    void lose(const QString& reason, bool reconnect);
    void dropTransport();
    void scheduleReconnect();
    int nextDelay();
    void resetPingTimer();
    void setState(State state);
    // False when the packet is larger than the server takes; then it is not sent.
    bool sendPacket(const Packet& packet);
    bool sendFrame(const QString& frame);
    void setMaxPayload(qint64 bytes);
    void log(LogLevel level, const QString& message) const;

    QUrl _server;
    Options _options;
    State _state = State::Disconnected;
    QWebSocket* _transport = nullptr;
    bool _engineOpen = false;
    bool _reconnectPending = false;
    QString _sid;
    int _pingIntervalMs = 0;
    int _pingTimeoutMs = 0;
    qint64 _maxPayload = 0;
    int _attempts = 0;
    QTimer* _pingTimer = nullptr;
    QTimer* _connectTimer = nullptr;
    QTimer* _reconnectTimer = nullptr;

    struct Registration {
        HandlerId id;
        std::shared_ptr<Handler> handler;
    };
    QHash<QString, QList<Registration>> _handlers;
    HandlerId _nextHandlerId = 1;
    std::map<qint64, AckCallback> _acks;
    qint64 _nextAckId = 0;
    QList<Packet> _sendBuffer;
    // Which transport a frame came on: frames of one dropped since are not handled.
    quint64 _transportId = 0;
    std::deque<Decoding> _decoding;
    qsizetype _decodingChars = 0;
    std::atomic<int> _decoded{0};
    std::atomic<int> _decodedOnOwnThread{0};
    // One worker: frames are parsed in turn. Last, so that it ends its work before the rest goes.
    QThreadPool _parser;
};

}  // namespace quenla::socketio
