#pragma once

#include "core/utils/logger.h"

#include <socketio/socket.h>

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

namespace quenla {

// The kitchen board's own push channel: the namespace "/kds" of the kitchen server, joined with
// the kitchen key as {"token"} on a connection of its own. It carries no board data: a change
// event only asks the board to read itself again, and connect and disconnect drive its online
// mark. Every connect, the first and each reconnect, reports online and asks for a read.
class KitchenSocket : public QObject {
    Q_OBJECT
public:
    struct Settings {
        QUrl server;  // scheme, host and port; a path is ignored
        int reconnectionDelayMs = 3000;
        int reconnectionDelayMaxMs = 10000;
        // The kitchen server ("QUENLA_KDS_URL", else the back office).
        static Settings fromConfig();
    };

    explicit KitchenSocket(Settings settings = Settings::fromConfig(), QObject* parent = nullptr);
    ~KitchenSocket() override;

    // Closes any socket held, then opens a new one. A plain-http server that is not on loopback
    // gets no socket.
    virtual void connectScreen(const QString& key, std::function<void()> onChange, std::function<void(bool)> onOnline);
    // Closes the socket; no handler runs after this. Without a socket it does nothing.
    virtual void disconnectScreen();

    bool hasSocket() const { return _socket != nullptr; }

private:
    Settings _settings;
    Logger _log{QStringLiteral("KuhnyaSoket")};
    std::unique_ptr<socketio::Socket> _socket;
};

}  // namespace quenla
