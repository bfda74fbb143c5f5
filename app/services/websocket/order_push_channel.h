#pragma once

#include "core/utils/logger.h"
#include "services/websocket/websocket_service.h"

#include <socketio/socket.h>

#include <QJsonValue>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace quenla {

// One socket.io namespace of online orders ("/qr", "/delivery") on the back office, joined
// with the access and institution tokens; the institution is subscribed again on every
// connect, and `joined` tells each connect. Payloads go to the handlers untouched; a handler
// belongs to the current socket, so handlers are installed after connect and a new connect
// drops them.
class OrderPushChannel : public QObject {
    Q_OBJECT
public:
    using Settings = WebSocketService::Settings;
    using PayloadHandler = std::function<void(const QJsonValue& payload)>;

    // `logName`: the component of the log lines ("QrWS").
    OrderPushChannel(QString nsp, QString subscribeEvent, QString logName, Settings settings, QObject* parent = nullptr);
    ~OrderPushChannel() override;

    // Replaces any socket by a new one and returns at once. A server address that is plain
    // http to a host other than loopback gets no socket.
    void connect(const QString& accessToken, const QString& institutionToken);
    // Closes and forgets the socket; logs even when there is none.
    void disconnect();

    bool hasSocket() const { return _socket != nullptr; }
    bool isConnected() const { return _socket && _socket->isConnected(); }

signals:
    // Every connect and reconnect of the namespace, once the subscribe has gone out: what was
    // pushed while the channel was down never arrives.
    void joined();

protected:
    // On the current socket only; without one nothing is registered.
    void onEvent(const QString& event, PayloadHandler handler);
    // Removes every handler of the event from the current socket.
    void offEvent(const QString& event);

private:
    const QString _nsp;
    const QString _subscribeEvent;
    const Logger _log;
    Settings _settings;
    std::unique_ptr<socketio::Socket> _socket;
};

// The "/qr" namespace: QR-menu and web-site orders.
class QrWebSocketService final : public OrderPushChannel {
    Q_OBJECT
public:
    explicit QrWebSocketService(Settings settings = Settings::fromConfig(), QObject* parent = nullptr);

    void onNewOrder(PayloadHandler handler);
    void onOrderUpdated(PayloadHandler handler);
    void onOrderCancelled(PayloadHandler handler);
    void onItemsAdded(PayloadHandler handler);
    void onItemsRejected(PayloadHandler handler);
    void offNewOrder();
    void offOrderUpdated();
    void offOrderCancelled();
    void offItemsAdded();
    void offItemsRejected();
    // Every removal above; the channel's own handlers stay.
    void removeAllListeners();
};

// The "/delivery" namespace: orders of the delivery platforms.
class DeliveryWebSocketService final : public OrderPushChannel {
    Q_OBJECT
public:
    explicit DeliveryWebSocketService(Settings settings = Settings::fromConfig(), QObject* parent = nullptr);

    void onNewOrder(PayloadHandler handler);
    void onOrderUpdated(PayloadHandler handler);
    void onOrderCancelled(PayloadHandler handler);
    void onCourierUpdate(PayloadHandler handler);
    void offNewOrder();
    void offOrderUpdated();
    void offOrderCancelled();
    void offCourierUpdate();
    // "delivery:platform:status" is never handled; this only removes.
    void offPlatformStatus();
    void removeAllListeners();
};

}  // namespace quenla
