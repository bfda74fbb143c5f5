/*
 * Keeps one connection to the root namespace of the back office and offers its state as a change
 * signal, kitchen events as a parsed signal and two ticket events as raw payload handlers.
 * ensureConnected is the gate: it keeps a socket that is active with the same token and otherwise
 * lets connect replace it. connect remembers the token for that comparison, and disconnect clears
 * it and reports offline. The kitchen handler is installed by connect itself, whereas ticket
 * handlers sit on the current socket and must be registered again after a replacement.
 */
#include "services/websocket/websocket_service.h"

#include "core/config/config.h"
#include "core/errors/exceptions.h"
#include "core/network/address_rule.h"
#include "core/utils/logger.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace quenla {

namespace {

const Logger kWebSocketLog(QStringLiteral("WebSocket"));

const QString kKitchenReady = QStringLiteral("kitchenReady");
const QString kTicketFiscalized = QStringLiteral("ticketFiscalized");
const QString kTicketFiscalizationFailed = QStringLiteral("ticketFiscalizationFailed");

// Renders event arguments for the log. A single argument is shown bare and several as an array:
// [{"a":1}] gives {"a":1}, [1,2] stays [1,2], and no arguments give [].
QString jsonText(const QJsonArray& args) {
    const QJsonValue shown = args.size() == 1 ? args.at(0) : QJsonValue(args);
    if (shown.isObject()) return QString::fromUtf8(QJsonDocument(shown.toObject()).toJson(QJsonDocument::Compact));
    if (shown.isArray()) return QString::fromUtf8(QJsonDocument(shown.toArray()).toJson(QJsonDocument::Compact));
    // A JSON document holds only an object or an array at its top, so a plain value is wrapped and
    // the brackets cut off again: 5 becomes "[5]", and mid(1, 1) gives "5".
    const QByteArray wrapped = QJsonDocument(QJsonArray{shown}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

// A free function over a file-level logger, so the socket holds no pointer to the service and can
// still log after the service is gone.
void toLogger(socketio::LogLevel level, const QString& message) {
    switch (level) {
    case socketio::LogLevel::Debug: kWebSocketLog.debug(message); break;
    case socketio::LogLevel::Info: kWebSocketLog.info(message); break;
    case socketio::LogLevel::Warning: kWebSocketLog.warning(message); break;
    case socketio::LogLevel::Error: kWebSocketLog.error(message); break;
    }
}

}  // namespace

WebSocketService::Settings WebSocketService::Settings::fromConfig() {
    return Settings{QUrl(QString::fromUtf8(config::kBackofficeUrl)), 3000};
}

WebSocketService::WebSocketService(Settings settings, QObject* parent)
    : QObject(parent), _settings(std::move(settings)) {}

// Cuts the signals before the member socket is destroyed, so nothing it emits then can call
// setConnected on a dying object. connectedChanged is not emitted here.
WebSocketService::~WebSocketService() {
    if (_socket) QObject::disconnect(_socket.get(), nullptr, this, nullptr);
}

void WebSocketService::connect(const QString& accessToken) {
    if (_socket) disconnect();
    if (!isAllowedServerAddress(_settings.server)) {
        kWebSocketLog.error(QStringLiteral("Not connecting to %1: plain ws is allowed for a loopback host only")
                       .arg(_settings.server.toString(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery)));
        return;
    }
    // Only the token's length is logged, never the token, and the address is shown without its
    // login.
    kWebSocketLog.info(QStringLiteral("Connecting to %1 (token length %2)")
                  .arg(_settings.server.toString(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery))
                  .arg(accessToken.size()));

    socketio::Options options;
    options.path = QStringLiteral("/websockets");
    options.nsp = QStringLiteral("/");
    options.auth = QJsonObject{{QStringLiteral("accessToken"), accessToken}};
    options.reconnection = true;
    options.reconnectionAttempts = -1;
    options.reconnectionDelayMs = _settings.reconnectionDelayMs;
    // Same value as the base delay and no random factor: retries come at a steady interval, 3000
    // ms with the settings from fromConfig.
    options.reconnectionDelayMaxMs = _settings.reconnectionDelayMs;
    options.randomizationFactor = 0;
    options.log = toLogger;
    _socket = std::make_unique<socketio::Socket>(_settings.server, options);
    _token = accessToken;
    socketio::Socket* socket = _socket.get();

    QObject::connect(socket, &socketio::Socket::connected, this, [this] {
        kWebSocketLog.info(QStringLiteral("Connected"));
        setConnected(true);
    });
    QObject::connect(socket, &socketio::Socket::disconnected, this, [this](const QString& reason) {
        kWebSocketLog.warning(QStringLiteral("Disconnected - ") + reason);
        setConnected(false);
    });
    // A failed attempt also means offline. Repeated failures emit nothing more, as setConnected
    // ignores an unchanged state.
    QObject::connect(socket, &socketio::Socket::connectError, this, [this](const QString& message, const QJsonValue&) {
        kWebSocketLog.error(QStringLiteral("Connection error - ") + message);
        setConnected(false);
    });
    QObject::connect(socket, &socketio::Socket::errorOccurred, this,
                     [](const QString& message) { kWebSocketLog.error(QStringLiteral("Error - ") + message); });
    QObject::connect(socket, &socketio::Socket::eventReceived, this, [](const QString& name, const QJsonArray& args) {
        kWebSocketLog.debug(QStringLiteral("Received event \"%1\" with data: %2").arg(name, jsonText(args)));
    });
    socket->on(kKitchenReady, [this](const socketio::Event& event) { onKitchenReady(event); });
    socket->open();
}

void WebSocketService::disconnect() {
    if (_socket) {
        QObject::disconnect(_socket.get(), nullptr, this, nullptr);
        _socket->close();
        // Later: this may run inside one of the socket's own handlers.
        _socket.release()->deleteLater();
    }
    _token.clear();
    // Needed explicitly: the signals were cut above, so the socket's own disconnected can no
    // longer update the state. The token is already cleared, so a slot reacting to this sees the
    // service fully closed.
    setConnected(false);
    kWebSocketLog.info(QStringLiteral("Socket closed"));
}

void WebSocketService::ensureConnected(const QString& accessToken) {
    if (accessToken.isEmpty()) {
        kWebSocketLog.warning(QStringLiteral("No access token, the channel stays closed"));
        return;
    }
    // Asks the socket, not _connected, which is false during a drop that reconnection may still
    // heal; replacing the socket then would lose its ticket handlers. A changed token always leads
    // to a new socket, since the token is sent in the connect options.
    if (_socket && _token == accessToken && _socket->isActive()) return;
    connect(accessToken);
}

void WebSocketService::onTicketFiscalized(PayloadHandler handler) { registerPayloadHandler(kTicketFiscalized, std::move(handler)); }

void WebSocketService::onTicketFiscalizationFailed(PayloadHandler handler) {
    registerPayloadHandler(kTicketFiscalizationFailed, std::move(handler));
}

void WebSocketService::offTicketFiscalized() {
    if (_socket) _socket->off(kTicketFiscalized);
}

void WebSocketService::offTicketFiscalizationFailed() {
    if (_socket) _socket->off(kTicketFiscalizationFailed);
}

// Does nothing without a socket or with an empty handler, so register after connecting. Only the
// event's first argument is passed on.
void WebSocketService::registerPayloadHandler(const QString& event, PayloadHandler handler) {
    if (!_socket || !handler) return;
    _socket->on(event, [handler = std::move(handler)](const socketio::Event& e) { handler(e.first()); });
}

// The payload is parsed before the signal is emitted, so slots never see a malformed one. The
// exception is caught here to keep it from passing up into the socket's event delivery; the
// connection goes on.
void WebSocketService::onKitchenReady(const socketio::Event& event) {
    try {
        emit kitchenReady(KitchenReadyEvent::fromJson(event.first()));
    } catch (const FormatException& error) {
        kWebSocketLog.warning(QStringLiteral("kitchenReady ignored, malformed payload - ") + error.toString());
    }
}

void WebSocketService::setConnected(bool connected) {
    // Emits on real changes only: the reports false, false, true, true on a new service give one
    // signal, true. The field is set before the emit, so slots read the new state.
    if (_connected == connected) return;
    _connected = connected;
    emit connectedChanged(connected);
}

}  // namespace quenla
