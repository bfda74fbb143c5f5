/*
 * Keeps one Socket.IO namespace connected over a WebSocket, turning frames into events for
 * handlers and emitted events into frames. startAttempt makes a fresh transport; its text frames
 * are parsed on a one-thread pool, queue in _decoding and come back through takeDecoded to the
 * Engine.IO layer, then the Socket.IO layer, then the handlers. Failures and time-outs meet in
 * lose, which drops the transport and may start the back-off timer that leads to startAttempt
 * again. Signals and handlers run in the middle of these methods and may delete the socket, so
 * several methods check a QPointer before they go on.
 */
#include "socketio/socket.h"

#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

namespace quenla::socketio {

namespace {

Q_LOGGING_CATEGORY(lcSocketIo, "quenla.socketio")

void defaultLog(LogLevel level, const QString& message) {
    switch (level) {
    // noquote keeps QDebug from wrapping the line in quotes and escaping its characters.
    case LogLevel::Debug: qCDebug(lcSocketIo).noquote() << message; break;
    case LogLevel::Info: qCInfo(lcSocketIo).noquote() << message; break;
    case LogLevel::Warning: qCWarning(lcSocketIo).noquote() << message; break;
    case LogLevel::Error: qCCritical(lcSocketIo).noquote() << message; break;
    }
}

QTimer* singleShotTimer(QObject* parent) {
    auto* timer = new QTimer(parent);
    timer->setSingleShot(true);
    return timer;
}

// Frames that may wait to be parsed, counted in the largest message the socket takes: a server
// sending more than this ahead of the parser is disconnected.
constexpr qint64 kFramesAhead = 16;
// The most a WebSocket frame's head takes (a 64-bit length and a mask), with room to spare.
constexpr qint64 kFrameHeadBytes = 64;
// The most of a server's words (a refusal's message, an event's name) a log line or a caller gets.
constexpr qsizetype kMostWords = 1000;

}  // namespace

Socket::Socket(const QUrl& server, Options options, QObject* parent)
    : QObject(parent), _server(server), _options(std::move(options)) {
    // Namespaces are compared by plain equality later, so the option gets one form here: ""
    // becomes "/" and "chat" becomes "/chat".
    if (_options.nsp.isEmpty()) _options.nsp = QStringLiteral("/");
    if (!_options.nsp.startsWith(u'/')) _options.nsp.prepend(u'/');
    // With a single thread, frames finish parsing in the order they were queued, which takeDecoded
    // relies on when it looks only at the front of the queue.
    _parser.setMaxThreadCount(1);
    _pingTimer = singleShotTimer(this);
    _connectTimer = singleShotTimer(this);
    _reconnectTimer = singleShotTimer(this);
    QObject::connect(_pingTimer, &QTimer::timeout, this, [this] {
        log(LogLevel::Warning, QStringLiteral("no ping from the server in %1 ms").arg(_pingIntervalMs + _pingTimeoutMs));
        lose(QStringLiteral("ping timeout"), true);
    });
    QObject::connect(_connectTimer, &QTimer::timeout, this, [this] { lose(QStringLiteral("timeout"), true); });
    QObject::connect(_reconnectTimer, &QTimer::timeout, this, [this] {
        // Cleared before the attempt starts: from then on the Connecting state alone makes
        // isActive true.
        _reconnectPending = false;
        startAttempt();
    });
}

Socket::~Socket() {
    // Nobody should hear from a half-destroyed object, yet close still has to tell the server;
    // blocking signals first lets it do so silently.
    blockSignals(true);
    close();
}

// Builds the address from the server's host and port; a path, query or fragment given in the
// server URL is replaced. For example, https with the path option "socket.io" gives wss and
// "/socket.io/". A scheme other than https or wss ends up as ws.
QUrl Socket::transportUrl() const {
    QUrl url = _server;
    const QString scheme = _server.scheme().toLower();
    url.setScheme(scheme == u"https" || scheme == u"wss" ? QStringLiteral("wss") : QStringLiteral("ws"));
    QString path = _options.path.isEmpty() ? QStringLiteral("/") : _options.path;
    if (!path.startsWith(u'/')) path.prepend(u'/');
    if (!path.endsWith(u'/')) path.append(u'/');
    url.setPath(path);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("EIO"), QStringLiteral("4"));
    query.addQueryItem(QStringLiteral("transport"), QStringLiteral("websocket"));
    url.setQuery(query);
    url.setFragment({});
    return url;
}

bool Socket::isActive() const { return _state != State::Disconnected || _reconnectPending; }

void Socket::open() {
    // Also returns while a reconnection is waiting, so calling open then neither shortens the
    // delay nor resets the attempt count.
    if (isActive()) return;
    _attempts = 0;
    startAttempt();
}

void Socket::close() {
    // Read before setState changes it: disconnected is emitted only if the namespace had been
    // joined.
    const bool wasConnected = _state == State::Connected;
    if (wasConnected && _transport) {
        sendPacket(Packet{Packet::Type::Disconnect, _options.nsp, std::nullopt, std::nullopt, 0});
        // dropTransport closes the transport right after this, so the disconnect packet is pushed
        // out first.
        _transport->flush();
    }
    _reconnectTimer->stop();
    _reconnectPending = false;
    dropTransport();
    // Waiting callbacks are discarded without being called, and unsent events go with them. Frames
    // already in _decoding stay there, so an event that arrived while connected can still reach
    // its handlers after close returns.
    _acks.clear();
    _sendBuffer.clear();
    const QPointer<Socket> self(this);
    setState(State::Disconnected);
    if (self && wasConnected) emit disconnected(QStringLiteral("io client disconnect"));
}

void Socket::startAttempt() {
    dropTransport();
    const QPointer<Socket> self(this);
    setState(State::Connecting);
    // A slot on stateChanged may have deleted the socket; no member may be touched before this
    // check.
    if (!self) return;
    _transport = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    QWebSocket* transport = _transport;
    QObject::connect(transport, &QWebSocket::textMessageReceived, this, &Socket::onTextFrame);
    QObject::connect(transport, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray& frame) {
        log(LogLevel::Warning, QStringLiteral("dropped a binary frame of %1 bytes: binary payloads are not supported").arg(frame.size()));
    });
    // The raw pointer captured here stays valid for the slot's life: dropTransport cuts these
    // connections before it schedules the transport for deletion.
    QObject::connect(transport, &QWebSocket::disconnected, this, [this, transport] {
        if (transport->closeCode() == QWebSocketProtocol::CloseCodeTooMuchData)
            log(LogLevel::Warning, QStringLiteral("closed: the server sent a message above %1 bytes").arg(_maxPayload));
        lose(QStringLiteral("transport close"), true);
    });
    QObject::connect(transport, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this, transport](QAbstractSocket::SocketError) {
        const QString message = transport->errorString();
        const QPointer<Socket> guard(this);
        emit errorOccurred(message);
        // The slot may have deleted the socket, or closed or reopened it. The guard is tested
        // first because _transport is itself a member; a changed _transport means this error
        // belongs to a connection already dealt with.
        if (!guard || _transport != transport) return;
        // Before the namespace is joined the reason is passed on through connectError, so the
        // transport's own text is given there; afterwards the fixed protocol wording is used.
        lose(_state == State::Connected ? QStringLiteral("transport error") : message, true);
    });
    // Must follow the assignment of _transport, since setMaxPayload applies the limits to the
    // current transport. Until a handshake arrives the local option is the bound.
    setMaxPayload(_options.maxPayload);
    // Covers the whole way to the namespace connect, not just the WebSocket opening: it is stopped
    // in onNamespaceConnected or when the transport is dropped.
    _connectTimer->start(std::max(1, _options.connectTimeoutMs));
    log(LogLevel::Debug, QStringLiteral("connecting to namespace %1").arg(_options.nsp));
    transport->open(transportUrl());
}

void Socket::onTextFrame(const QString& frame) {
    // The new frame counts towards the backlog. With a limit of 1000000 the backlog may reach
    // 16000000 characters, and one more ends the connection.
    if (_decodingChars + frame.size() > kFramesAhead * std::max<qint64>(_maxPayload, 1)) {
        log(LogLevel::Warning, QStringLiteral("closed: the server sends faster than its messages are read (%1 characters waiting)")
                                   .arg(_decodingChars + frame.size()));
        lose(QStringLiteral("transport error"), true);
        return;
    }
    QThread* const own = thread();
    std::atomic<int>* const decoded = &_decoded;
    std::atomic<int>* const decodedHere = &_decodedOnOwnThread;
    // The worker gets its own copy of the frame and pointers to two atomics, and touches no other
    // state of the socket, so no lock is needed.
    QFuture<Decoded> parsed = QtConcurrent::run(&_parser, [frame, own, decoded, decodedHere] {
        Decoded out{EnginePacket::decode(frame), std::nullopt};
        if (out.engine && out.engine->type == EnginePacket::Type::Message) {
            out.message = Packet::decode(out.engine->data);
            // The parsed packet now carries the content, so the text need not wait in the queue as
            // well.
            out.engine->data.clear();
        }
        ++*decoded;
        if (QThread::currentThread() == own) ++*decodedHere;
        return out;
    });
    // Records the transport and state at arrival, because both may have changed by the time the
    // result is handled. Queued before the continuation is attached, so that takeDecoded finds the
    // entry.
    _decoding.push_back(Decoding{_transportId, frame.size(), _state == State::Connected, parsed});
    _decodingChars += frame.size();
    // Passing the socket as context makes the continuation run on its thread, and not at all once
    // it is destroyed.
    parsed.then(this, [this](const Decoded&) { takeDecoded(); });
}

void Socket::takeDecoded() {
    const QPointer<Socket> self(this);
    // One call may handle several finished frames, so a later continuation can find the queue
    // empty and does nothing. An unfinished front stops the loop even if later entries were done,
    // which keeps the order.
    while (!_decoding.empty() && _decoding.front().frame.isFinished()) {
        const Decoding next = std::move(_decoding.front());
        // Removed before it is handled: a handler that runs a nested event loop can re-enter this
        // method and must not meet the same frame again. The local entry keeps the future, and so
        // the result, alive meanwhile.
        _decoding.pop_front();
        _decodingChars -= next.chars;
        const Decoded& decoded = next.frame.result();
        if (next.transport != _transportId || !_transport) {
            // A transport dropped since: an event that came while connected still reaches the
            // handlers (with no way to answer it); nothing else of it is read.
            if (next.connected && decoded.message && *decoded.message && (*decoded.message)->type == Packet::Type::Event &&
                (*decoded.message)->nsp == _options.nsp)
                dispatchEvent(**decoded.message, false);
            if (!self) return;
            continue;
        }
        if (!decoded.engine) {
            log(LogLevel::Warning, QStringLiteral("dropped a malformed frame (%1 characters): %2").arg(next.chars).arg(decoded.engine.error()));
            continue;
        }
        onEnginePacket(*decoded.engine, decoded.message);
        if (!self) return;
    }
}

void Socket::onEnginePacket(const EnginePacket& packet, const std::optional<std::expected<Packet, QString>>& message) {
    switch (packet.type) {
    case EnginePacket::Type::Open: {
        // Taking a second handshake would send another namespace connect on a connection that has
        // already sent one.
        if (_engineOpen) {
            log(LogLevel::Warning, QStringLiteral("dropped a second handshake"));
            return;
        }
        const auto handshake = Handshake::decode(packet.data);
        if (!handshake) {
            log(LogLevel::Error, QStringLiteral("bad handshake: ") + handshake.error());
            lose(QStringLiteral("transport error"), true);
            return;
        }
        _engineOpen = true;
        // The server's ping times lower the till's ceilings, never raise them.
        _pingIntervalMs = std::min(handshake->pingIntervalMs, std::max(1, _options.maxPingIntervalMs));
        _pingTimeoutMs = std::min(handshake->pingTimeoutMs, std::max(1, _options.maxPingTimeoutMs));
        // With the default ceilings, an announced 60000 and 20000 ms become 30000 and 20000, a
        // deadline of 50000 ms, and are logged; 25000 and 20000 are taken as they are.
        if (_pingIntervalMs < handshake->pingIntervalMs || _pingTimeoutMs < handshake->pingTimeoutMs)
            log(LogLevel::Info, QStringLiteral("the server announced pings every %1 ms with %2 ms to spare; taken: %3 ms and %4 ms")
                                    .arg(handshake->pingIntervalMs)
                                    .arg(handshake->pingTimeoutMs)
                                    .arg(_pingIntervalMs)
                                    .arg(_pingTimeoutMs));
        // The server's bound lowers the till's own, never raises it.
        setMaxPayload(handshake->maxPayload > 0 ? std::min(handshake->maxPayload, _options.maxPayload) : _options.maxPayload);
        // Needs both ping values set above; from here the server must ping within their sum.
        resetPingTimer();
        Packet connect{Packet::Type::Connect, _options.nsp, std::nullopt, std::nullopt, 0};
        if (!_options.auth.isEmpty()) connect.data = _options.auth;
        sendPacket(connect);
        return;
    }
    case EnginePacket::Type::Close:
        lose(QStringLiteral("transport close"), true);
        return;
    case EnginePacket::Type::Ping:
        // Before the handshake the ping values are still zero or those of the previous connection,
        // so the timer must not be started from them.
        if (!_engineOpen) return;
        // Only a ping extends the deadline; events and other messages do not.
        resetPingTimer();
        sendFrame(EnginePacket{EnginePacket::Type::Pong, packet.data}.encode());
        return;
    case EnginePacket::Type::Message: {
        if (!_engineOpen) {
            log(LogLevel::Warning, QStringLiteral("dropped a message before the handshake"));
            return;
        }
        // The outer optional is filled only for message frames and the inner expected holds the
        // parse error, so they are tested in this order.
        if (!message || !*message) {
            log(LogLevel::Warning, QStringLiteral("dropped a malformed packet: %1").arg(message ? message->error() : QString()));
            return;
        }
        onSocketPacket(**message);
        return;
    }
    case EnginePacket::Type::Pong:
    case EnginePacket::Type::Upgrade:
    case EnginePacket::Type::Noop:
        return;
    }
}

void Socket::onSocketPacket(const Packet& packet) {
    if (packet.nsp != _options.nsp) {
        log(LogLevel::Debug, QStringLiteral("dropped a packet of namespace %1").arg(packet.nsp.left(kMostWords)));
        return;
    }
    switch (packet.type) {
    case Packet::Type::Connect: onNamespaceConnected(packet); return;
    case Packet::Type::ConnectError: onConnectError(packet); return;
    case Packet::Type::Disconnect:
        // Passing false means the server's decision is respected and no retry is scheduled.
        // Outside the connected state the packet is ignored and the connect timer keeps running.
        if (_state == State::Connected) lose(QStringLiteral("io server disconnect"), false);
        return;
    case Packet::Type::Event: onEvent(packet); return;
    case Packet::Type::Ack: onAck(packet); return;
    case Packet::Type::BinaryEvent:
    case Packet::Type::BinaryAck:
        log(LogLevel::Warning, QStringLiteral("dropped a binary packet: binary payloads are not supported"));
        return;
    }
}

void Socket::onNamespaceConnected(const Packet& packet) {
    if (_state == State::Connected) return;
    _connectTimer->stop();
    // Reset only once the namespace accepts: a server that opens the transport but never gets this
    // far keeps lengthening the back-off.
    _attempts = 0;
    _sid = packet.data ? packet.data->toObject().value(QStringLiteral("sid")).toString() : QString();
    const QPointer<Socket> self(this);
    setState(State::Connected);
    if (!self) return;
    // The buffer is emptied before sending. Sending comes before connected is emitted, so events
    // emitted by slots of that signal go out after the buffered ones.
    const QList<Packet> buffered = std::exchange(_sendBuffer, {});
    for (const Packet& p : buffered) sendPacket(p);
    emit connected();
}

void Socket::onConnectError(const Packet& packet) {
    if (_state == State::Connected) {
        log(LogLevel::Warning, QStringLiteral("dropped a connect error while connected"));
        return;
    }
    QString message;
    QJsonValue data;
    // The payload may be an object with "message" and "data", or a bare string; another kind of
    // value gives an empty message.
    if (packet.data && packet.data->isObject()) {
        message = packet.data->toObject().value(QStringLiteral("message")).toString();
        data = packet.data->toObject().value(QStringLiteral("data"));
    } else if (packet.data) {
        message = packet.data->toString();
    }
    // The server's words, cut before any line or caller holds them.
    message.truncate(kMostWords);
    log(LogLevel::Warning, QStringLiteral("namespace %1 refused the connection: %2").arg(_options.nsp, message));
    // A refusal is final until the caller opens again (say, with other credentials).
    _reconnectTimer->stop();
    _reconnectPending = false;
    dropTransport();
    _acks.clear();
    const QPointer<Socket> self(this);
    setState(State::Disconnected);
    if (self) emit connectError(message, data);
}

void Socket::onEvent(const Packet& packet) {
    if (_state != State::Connected) {
        log(LogLevel::Warning, QStringLiteral("dropped an event before the namespace connect"));
        return;
    }
    dispatchEvent(packet, true);
}

void Socket::dispatchEvent(const Packet& packet, bool answerable) {
    // Needs a payload array whose first element is the name; nothing is checked here. For example,
    // ["sale", 5] gives the name "sale" and the arguments [5].
    QJsonArray args = packet.data->toArray();
    Event event;
    event.name = args.takeAt(0).toString();
    event.args = args;
    if (packet.id && answerable) {
        event.wantsAck = true;
        // Event can be copied and its ack kept for later; the shared flag makes all copies count
        // as one answer.
        auto sent = std::make_shared<bool>(false);
        const QPointer<Socket> self(this);
        const qint64 id = *packet.id;
        const QString nsp = packet.nsp;
        event.ack = [self, sent, id, nsp](const QJsonArray& reply) {
            if (*sent || !self) return;
            *sent = true;
            if (self->isConnected()) self->sendPacket(Packet{Packet::Type::Ack, nsp, id, QJsonValue(reply), 0});
        };
    } else {
        // An empty function instead of a null one, so a handler may call ack without looking at
        // wantsAck.
        event.ack = [](const QJsonArray&) {};
    }

    const QPointer<Socket> self(this);
    emit eventReceived(event.name, event.args);
    if (!self) return;
    // Iterates over a snapshot, so handlers may call on and off freely. One added in this round
    // waits for the next event, and the shared pointer keeps a function alive even if it removes
    // itself while running.
    const QList<Registration> registrations = _handlers.value(event.name);
    for (const Registration& registration : registrations) {
        // A handler removed by an earlier one in this round is not called.
        const auto& current = _handlers.value(event.name);
        const bool stillThere = std::any_of(current.begin(), current.end(),
                                            [&](const Registration& r) { return r.id == registration.id; });
        if (!stillThere) continue;
        // A handler that throws is logged and the next one still runs. The handler may have
        // deleted the socket before throwing, hence the check before each log line.
        try {
            (*registration.handler)(event);
        } catch (const std::exception& error) {
            if (self) log(LogLevel::Error, QStringLiteral("handler of \"%1\" failed: %2").arg(event.name.left(kMostWords), QString::fromUtf8(error.what()).left(kMostWords)));
        } catch (...) {
            if (self) log(LogLevel::Error, QStringLiteral("handler of \"%1\" failed").arg(event.name.left(kMostWords)));
        }
        if (!self) return;
    }
}

void Socket::onAck(const Packet& packet) {
    const auto found = _acks.find(*packet.id);
    if (found == _acks.end()) {
        log(LogLevel::Debug, QStringLiteral("dropped an answer to unknown ack %1").arg(*packet.id));
        return;
    }
    // Taken out of the map before it is called: the callback may emit events or close the socket,
    // which changes _acks, and a repeated answer finds nothing to call.
    const AckCallback callback = std::move(found->second);
    _acks.erase(found);
    try {
        if (callback) callback(packet.data->toArray());
    } catch (...) {
        log(LogLevel::Error, QStringLiteral("ack callback %1 failed").arg(*packet.id));
    }
}

HandlerId Socket::on(const QString& event, Handler handler) {
    // Ids are unique across events and not reused, so registering the same function twice gives
    // two registrations that are called and removed separately.
    const HandlerId id = _nextHandlerId++;
    _handlers[event].append(Registration{id, std::make_shared<Handler>(std::move(handler))});
    return id;
}

void Socket::off(const QString& event) { _handlers.remove(event); }

void Socket::off(const QString& event, HandlerId id) {
    auto found = _handlers.find(event);
    if (found == _handlers.end()) return;
    found->removeIf([id](const Registration& r) { return r.id == id; });
    // Drops the key with its last handler, so the hash does not collect empty lists.
    if (found->isEmpty()) _handlers.erase(found);
}

int Socket::handlerCount(const QString& event) const { return static_cast<int>(_handlers.value(event).size()); }

bool Socket::emitEvent(const QString& event, const QJsonArray& args, AckCallback ack) {
    if (isReservedEventName(event)) {
        log(LogLevel::Warning, QStringLiteral("refused to send the reserved event \"%1\"").arg(event));
        return false;
    }
    // The name travels as the first array element: "sale" with [5] is sent as ["sale", 5], the
    // form dispatchEvent takes apart.
    QJsonArray data{event};
    for (const QJsonValue& arg : args) data.append(arg);
    Packet packet{Packet::Type::Event, _options.nsp, std::nullopt, QJsonValue(data), 0};
    // The counter runs on across reconnections, so ids from an earlier connection are not given
    // out again.
    if (ack) packet.id = _nextAckId++;
    if (isConnected()) {
        if (!sendPacket(packet)) return false;
    } else {
        // No size check happens here, so true may mean only that the event waits; the limit is
        // applied when the buffer is sent.
        _sendBuffer.append(packet);
    }
    // Registered only after the packet was sent or buffered, so a refused one leaves no callback
    // behind.
    if (ack) _acks.emplace(*packet.id, std::move(ack));
    return true;
}

void Socket::lose(const QString& reason, bool reconnect) {
    const bool wasConnected = _state == State::Connected;
    // Done first, since it also disconnects the transport's signals: the same failure cannot call
    // lose a second time.
    dropTransport();
    // Answers to packets already sent can no longer come; buffered ones keep theirs.
    for (auto it = _acks.begin(); it != _acks.end();) {
        const qint64 id = it->first;
        const bool buffered = std::any_of(_sendBuffer.begin(), _sendBuffer.end(),
                                          [id](const Packet& p) { return p.id == id; });
        // Erased callbacks are not called. The buffer is emptied on connect, so losing an
        // established connection drops them all; the exception matters for attempts that fail
        // before joining.
        it = buffered ? std::next(it) : _acks.erase(it);
    }
    // Scheduled before any signal goes out, so slots already see isActive as true and can call
    // close to cancel the retry.
    if (reconnect && _options.reconnection) scheduleReconnect();
    const QPointer<Socket> self(this);
    setState(State::Disconnected);
    if (!self) return;
    if (wasConnected) {
        log(LogLevel::Info, QStringLiteral("disconnected: ") + reason);
        emit disconnected(reason);
    } else {
        log(LogLevel::Debug, QStringLiteral("connection failed: ") + reason);
        emit connectError(reason, QJsonValue());
    }
}

void Socket::dropTransport() {
    // Raised even when there is no transport; frames queued under the old number then count as
    // stale in takeDecoded.
    ++_transportId;
    _pingTimer->stop();
    _connectTimer->stop();
    _engineOpen = false;
    _sid.clear();
    if (!_transport) return;
    QWebSocket* transport = std::exchange(_transport, nullptr);
    // Must come before close, which can emit disconnected and would lead back into lose.
    QObject::disconnect(transport, nullptr, this, nullptr);
    transport->close();
    // Deletion is deferred because this often runs inside a slot called by the transport itself.
    transport->deleteLater();
}

void Socket::scheduleReconnect() {
    // A limit of 3 allows three attempts after a loss and 0 allows none; a negative limit skips
    // the test.
    if (_options.reconnectionAttempts >= 0 && _attempts >= _options.reconnectionAttempts) {
        log(LogLevel::Warning, QStringLiteral("giving up after %1 reconnection attempts").arg(_attempts));
        // Put off to the next turn of the event loop so that it follows the signals lose has yet
        // to emit; with the socket as context it is dropped if the socket dies first.
        QTimer::singleShot(0, this, [this] { emit reconnectFailed(); });
        return;
    }
    // Computed before the count goes up, so the first retry uses the exponent 0.
    const int delay = nextDelay();
    ++_attempts;
    _reconnectPending = true;
    _reconnectTimer->start(delay);
    const int attempt = _attempts;
    QTimer::singleShot(0, this, [this, attempt, delay] { emit reconnectScheduled(attempt, delay); });
}

// With the defaults the first three delays start from 1000, 2000 and 4000 ms, each moved by up to
// half either way. The fourth starts from 8000, moves between 4000 and 12000, and is cut to at
// most 5000.
int Socket::nextDelay() {
    const double base = std::max(0, _options.reconnectionDelayMs);
    // The cap is never below the base delay: a base of 1000 with a maximum of 500 still gives
    // 1000.
    const double cap = std::max(_options.reconnectionDelayMs, _options.reconnectionDelayMaxMs);
    // The exponent stops at 30 so that the value stays finite however long the retries go on.
    double ms = base * std::pow(2.0, std::min(_attempts, 30));
    const double factor = std::clamp(_options.randomizationFactor, 0.0, 1.0);
    if (factor > 0) {
        const double spread = QRandomGenerator::global()->generateDouble() * factor * ms;
        ms += QRandomGenerator::global()->bounded(2) == 0 ? -spread : spread;
    }
    // Clamped after the spread and while still a double, so the random part cannot exceed the cap
    // and the conversion to int cannot overflow.
    return static_cast<int>(std::clamp(ms, 0.0, cap));
}

void Socket::resetPingTimer() { _pingTimer->start(_pingIntervalMs + _pingTimeoutMs); }

// Emits only on a real change, and after storing it, so slots read the new state. They run before
// this returns and may delete the socket: callers that go on need their own guard.
void Socket::setState(State state) {
    if (_state == state) return;
    _state = state;
    emit stateChanged(state);
}

bool Socket::sendPacket(const Packet& packet) {
    if (sendFrame(EnginePacket{EnginePacket::Type::Message, packet.encode()}.encode())) return true;
    if (packet.id) _acks.erase(*packet.id);
    return false;
}

// False only for a frame above the limit; true does not promise delivery. The size is counted in
// UTF-8 bytes with the type digits included, so "é" counts as two.
bool Socket::sendFrame(const QString& frame) {
    // The server closes the connection on a message above its limit.
    const qint64 size = frame.toUtf8().size();
    if (_maxPayload > 0 && size > _maxPayload) {
        log(LogLevel::Warning, QStringLiteral("not sent: a message of %1 bytes, the server takes %2").arg(size).arg(_maxPayload));
        return false;
    }
    if (_transport) _transport->sendTextMessage(frame);
    return true;
}

void Socket::setMaxPayload(qint64 bytes) {
    _maxPayload = bytes;
    // A bound of zero or less leaves the transport's own limits untouched, and sendFrame then
    // skips its check.
    if (!_transport || bytes <= 0) return;
    const auto limit = static_cast<quint64>(bytes);
    _transport->setMaxAllowedIncomingFrameSize(limit);
    _transport->setMaxAllowedIncomingMessageSize(limit);
    // What the transport reads ahead is one largest frame and its head: a flood waits in the
    // network, not in memory, and each turn of the event loop reads no more than that.
    _transport->setReadBufferSize(bytes + kFrameHeadBytes);
}

void Socket::log(LogLevel level, const QString& message) const {
    const QString line = QStringLiteral("[%1] ").arg(_options.nsp) + message;
    if (_options.log) _options.log(level, line);
    else defaultLog(level, line);
}

}  // namespace quenla::socketio
