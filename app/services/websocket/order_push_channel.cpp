/*
 * Runs one socket.io namespace per channel object, with a shared base for the connection and two
 * thin subclasses that supply the namespace, the subscribe event and the event names. connect
 * builds a new socket and opens it; on each connect the subscribe event goes out first and joined
 * is emitted after it. Payload handlers are stored on the socket itself, so the on… methods have
 * an effect only after connect has made one, and have to be called again after the next connect.
 * The off… methods are harmless without a socket.
 */
#include "services/websocket/order_push_channel.h"

#include "core/network/address_rule.h"

#include <QJsonArray>
#include <QJsonObject>

namespace quenla {

namespace {

// Each name serves both an on… method and its off… counterpart, so a removal always targets the
// event that was registered.
const QString kQrNew = QStringLiteral("qr:order:new");
const QString kQrUpdated = QStringLiteral("qr:order:updated");
const QString kQrCancelled = QStringLiteral("qr:order:cancelled");
const QString kQrItemsAdded = QStringLiteral("qr:order:items-added");
const QString kQrItemsRejected = QStringLiteral("qr:order:items-rejected");

const QString kDeliveryNew = QStringLiteral("delivery:order:new");
const QString kDeliveryUpdated = QStringLiteral("delivery:order:updated");
const QString kDeliveryCancelled = QStringLiteral("delivery:order:cancelled");
const QString kDeliveryCourier = QStringLiteral("delivery:courier:update");
const QString kDeliveryPlatform = QStringLiteral("delivery:platform:status");

// Serves the log lines of both channels, not just "/qr": it leaves out login, path, query and
// fragment. The socket itself is given the full server address.
QString qrOrigin(const QUrl& server) {
    return server.toString(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment);
}

}  // namespace

OrderPushChannel::OrderPushChannel(QString nsp, QString subscribeEvent, QString logName, Settings settings,
                                   QObject* parent)
    : QObject(parent),
      _nsp(std::move(nsp)),
      _subscribeEvent(std::move(subscribeEvent)),
      _log(std::move(logName)),
      _settings(std::move(settings)) {}

// The socket is destroyed with the members, after this body. Cutting its signals first keeps
// anything it emits while closing from running lambdas that use a half-destroyed channel. No
// "Socket closed" line is logged on this path.
OrderPushChannel::~OrderPushChannel() {
    if (_socket) QObject::disconnect(_socket.get(), nullptr, this, nullptr);
}

// This name and disconnect hide the QObject functions inside the class, which is why the signal
// hookups spell out QObject::connect and QObject::disconnect.
void OrderPushChannel::connect(const QString& accessToken, const QString& institutionToken) {
    // Guarded because disconnect logs "Socket closed" even without a socket; a first connect
    // should not write that line.
    if (_socket) disconnect();
    // Checked after the old socket is closed, so a refused address leaves the channel without any
    // socket, and handlers passed to the on… methods afterwards are dropped.
    if (!isAllowedServerAddress(_settings.server)) {
        _log.error(QStringLiteral("Not connecting to %1: plain ws is allowed for a loopback host only")
                       .arg(qrOrigin(_settings.server)));
        return;
    }
    _log.info(QStringLiteral("Connecting to %1%2").arg(qrOrigin(_settings.server), _nsp));

    socketio::Options options;
    options.path = QStringLiteral("/websockets");
    options.nsp = _nsp;
    options.auth = QJsonObject{{QStringLiteral("accessToken"), accessToken},
                               {QStringLiteral("institutionToken"), institutionToken}};
    options.reconnection = true;
    options.reconnectionAttempts = -1;
    options.reconnectionDelayMs = _settings.reconnectionDelayMs;
    // With the maximum equal to the base delay and no random factor, the wait does not grow: at
    // 3000 ms each retry comes 3000 ms after the last failure, not at 3000, 6000, 12000.
    options.reconnectionDelayMaxMs = _settings.reconnectionDelayMs;
    options.randomizationFactor = 0;
    // A copy of the logger, not `this`: a closed socket lives on until deleteLater takes effect
    // and may still log after the channel is gone.
    options.log = [log = _log](socketio::LogLevel level, const QString& message) {
        switch (level) {
        case socketio::LogLevel::Debug: log.debug(message); break;
        case socketio::LogLevel::Info: log.info(message); break;
        case socketio::LogLevel::Warning: log.warning(message); break;
        case socketio::LogLevel::Error: log.error(message); break;
        }
    };
    _socket = std::make_unique<socketio::Socket>(_settings.server, options);
    socketio::Socket* socket = _socket.get();

    // Runs on each connect, not just the first, so the institution token is captured by value for
    // later subscribes. `socket` is the sender and stays alive here even if a slot of joined calls
    // disconnect, because deletion is deferred.
    QObject::connect(socket, &socketio::Socket::connected, this, [this, socket, institutionToken] {
        _log.info(QStringLiteral("Connected, subscribing the institution"));
        socket->emitEvent(_subscribeEvent, {QJsonObject{{QStringLiteral("institutionToken"), institutionToken}}});
        emit joined();
    });
    QObject::connect(socket, &socketio::Socket::disconnected, this,
                     [this](const QString& reason) { _log.warning(QStringLiteral("Disconnected - ") + reason); });
    // Failures here and in errorOccurred are only logged. No channel signal tells of them; callers
    // can ask isConnected(), which reads the socket's own state.
    QObject::connect(socket, &socketio::Socket::connectError, this, [this](const QString& message, const QJsonValue&) {
        _log.error(QStringLiteral("Connection error - ") + message);
    });
    QObject::connect(socket, &socketio::Socket::errorOccurred, this,
                     [this](const QString& message) { _log.error(QStringLiteral("Error - ") + message); });
    // Logs the event name but not its payload.
    QObject::connect(socket, &socketio::Socket::eventReceived, this, [this](const QString& name, const QJsonArray&) {
        _log.debug(QStringLiteral("Received event \"%1\"").arg(name));
    });
    socket->open();
}

void OrderPushChannel::disconnect() {
    if (_socket) {
        // Must come before close: otherwise a deliberate close could reach the disconnected
        // handler and be logged as a warning.
        QObject::disconnect(_socket.get(), nullptr, this, nullptr);
        _socket->close();
        // Later: this may run inside one of the socket's own handlers.
        _socket.release()->deleteLater();
    }
    _log.info(QStringLiteral("Socket closed"));
}

// Without a socket, or with an empty handler, the call is dropped silently; nothing is kept for a
// later connect. The handler gets just the event's first argument, so an event sent with two
// arguments delivers only the first.
void OrderPushChannel::onEvent(const QString& event, PayloadHandler handler) {
    if (!_socket || !handler) return;
    _socket->on(event, [handler = std::move(handler)](const socketio::Event& e) { handler(e.first()); });
}

void OrderPushChannel::offEvent(const QString& event) {
    if (_socket) _socket->off(event);
}

QrWebSocketService::QrWebSocketService(Settings settings, QObject* parent)
    : OrderPushChannel(QStringLiteral("/qr"), QStringLiteral("qr:subscribe"), QStringLiteral("QrWS"), std::move(settings),
                       parent) {}

void QrWebSocketService::onNewOrder(PayloadHandler handler) { onEvent(kQrNew, std::move(handler)); }
void QrWebSocketService::onOrderUpdated(PayloadHandler handler) { onEvent(kQrUpdated, std::move(handler)); }
void QrWebSocketService::onOrderCancelled(PayloadHandler handler) { onEvent(kQrCancelled, std::move(handler)); }
void QrWebSocketService::onItemsAdded(PayloadHandler handler) { onEvent(kQrItemsAdded, std::move(handler)); }
void QrWebSocketService::onItemsRejected(PayloadHandler handler) { onEvent(kQrItemsRejected, std::move(handler)); }
void QrWebSocketService::offNewOrder() { offEvent(kQrNew); }
void QrWebSocketService::offOrderUpdated() { offEvent(kQrUpdated); }
void QrWebSocketService::offOrderCancelled() { offEvent(kQrCancelled); }
void QrWebSocketService::offItemsAdded() { offEvent(kQrItemsAdded); }
void QrWebSocketService::offItemsRejected() { offEvent(kQrItemsRejected); }

// Removal goes by event name. The subscribe on connect and the joined signal hang on the socket's
// Qt signals instead, so they keep working and new handlers can be added without reconnecting.
void QrWebSocketService::removeAllListeners() {
    offNewOrder();
    offOrderUpdated();
    offOrderCancelled();
    offItemsAdded();
    offItemsRejected();
}

DeliveryWebSocketService::DeliveryWebSocketService(Settings settings, QObject* parent)
    : OrderPushChannel(QStringLiteral("/delivery"), QStringLiteral("delivery:subscribe"), QStringLiteral("DeliveryWS"),
                       std::move(settings), parent) {}

// The method names match those of the QR service but the events differ: onNewOrder here listens
// for "delivery:order:new", there for "qr:order:new".
void DeliveryWebSocketService::onNewOrder(PayloadHandler handler) { onEvent(kDeliveryNew, std::move(handler)); }
void DeliveryWebSocketService::onOrderUpdated(PayloadHandler handler) { onEvent(kDeliveryUpdated, std::move(handler)); }
void DeliveryWebSocketService::onOrderCancelled(PayloadHandler handler) { onEvent(kDeliveryCancelled, std::move(handler)); }
void DeliveryWebSocketService::onCourierUpdate(PayloadHandler handler) { onEvent(kDeliveryCourier, std::move(handler)); }
void DeliveryWebSocketService::offNewOrder() { offEvent(kDeliveryNew); }
void DeliveryWebSocketService::offOrderUpdated() { offEvent(kDeliveryUpdated); }
void DeliveryWebSocketService::offOrderCancelled() { offEvent(kDeliveryCancelled); }
void DeliveryWebSocketService::offCourierUpdate() { offEvent(kDeliveryCourier); }
void DeliveryWebSocketService::offPlatformStatus() { offEvent(kDeliveryPlatform); }

// May be called in any state, also after disconnect, since offEvent does nothing without a socket.
void DeliveryWebSocketService::removeAllListeners() {
    offNewOrder();
    offOrderUpdated();
    offOrderCancelled();
    offCourierUpdate();
    offPlatformStatus();
}

}  // namespace quenla
