#pragma once

#include "data/models/kitchen_ready_event.h"

#include <socketio/socket.h>

#include <QJsonValue>
#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>

namespace quenla {

// The main push channel: the back office's "/" namespace, joined with the staff member's
// access token. Kitchen-ready notices come out as the kitchenReady signal; the fiscal results
// go to the handlers registered on the current socket.
class WebSocketService : public QObject {
    Q_OBJECT
public:
    struct Settings {
        // Scheme, host and port of the back office.
        QUrl server;
        int reconnectionDelayMs = 3000;
        // The deployed back office.
        static Settings fromConfig();
    };

    using PayloadHandler = std::function<void(const QJsonValue& payload)>;

    explicit WebSocketService(Settings settings = Settings::fromConfig(), QObject* parent = nullptr);
    ~WebSocketService() override;

    // Replaces any socket by a new one opened with this token; returns at once. A server
    // address that is plain http to a host other than loopback gets no socket.
    void connect(const QString& accessToken);
    // Closes and forgets the socket (also at logout, so no other user's identity stays on).
    void disconnect();
    // Connects unless a socket opened with this very token is connected or still trying;
    // so a changed token always gets a socket of its own. An empty token only logs.
    void ensureConnected(const QString& accessToken);

    bool isConnected() const { return _connected; }
    bool hasSocket() const { return _socket != nullptr; }

    // On the current socket only; without one nothing is registered.
    void onTicketFiscalized(PayloadHandler handler);
    void onTicketFiscalizationFailed(PayloadHandler handler);
    // Removes every handler of the event from the current socket.
    void offTicketFiscalized();
    void offTicketFiscalizationFailed();

signals:
    // Broadcast: every listener hears the events that arrive after it connected.
    void kitchenReady(const quenla::KitchenReadyEvent& event);
    void connectedChanged(bool connected);

private:
    void setConnected(bool connected);
    void onKitchenReady(const socketio::Event& event);
    void registerPayloadHandler(const QString& event, PayloadHandler handler);

    Settings _settings;
    std::unique_ptr<socketio::Socket> _socket;
    QString _token;
    bool _connected = false;
};

}  // namespace quenla
