/*
 * Opens and closes one socket.io connection at a time and turns its traffic into two callbacks:
 * onChange, which carries no data, and onOnline with true or false. connectScreen drops the
 * earlier socket, checks the address, wires the handlers and opens last, so the first connect
 * finds them in place. disconnectScreen cuts the handlers before it closes, so a deliberate close
 * reports no offline state.
 */
#include "services/websocket/kitchen_socket.h"

#include "core/config/config.h"
#include "core/network/address_rule.h"

#include <QJsonObject>

namespace quenla {

namespace {

const QString kKdsChangeEvent = QStringLiteral("kds:izmenenie");

// Cuts the address down to scheme, host and port; the login goes too, so the result can be logged
// without credentials.
QUrl kdsOrigin(const QUrl& server) {
    return server.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment);
}

}  // namespace

KitchenSocket::Settings KitchenSocket::Settings::fromConfig() {
    QString server = QString::fromUtf8(config::kKdsUrl);
    if (server.isEmpty()) server = QString::fromUtf8(config::kBackofficeUrl);
    // Only the server is set here; both delays keep their defaults, 3000 and 10000 ms.
    return Settings{QUrl(server)};
}

KitchenSocket::KitchenSocket(Settings settings, QObject* parent) : QObject(parent), _settings(std::move(settings)) {}

// Virtual dispatch no longer reaches a subclass at this point, so this class's own
// disconnectScreen runs.
KitchenSocket::~KitchenSocket() { disconnectScreen(); }

void KitchenSocket::connectScreen(const QString& key, std::function<void()> onChange, std::function<void(bool)> onOnline) {
    disconnectScreen();
    const QUrl origin = kdsOrigin(_settings.server);
    // A refusal comes after the old socket is gone and calls neither callback; hasSocket() is then
    // false.
    if (!isAllowedServerAddress(origin)) {
        _log.error(QStringLiteral("Not connecting to %1: plain ws is allowed for a loopback host only").arg(origin.toString()));
        return;
    }
    _log.info(QStringLiteral("Connecting to %1/kds").arg(origin.toString()));

    socketio::Options options;
    options.path = QStringLiteral("/websockets");
    options.nsp = QStringLiteral("/kds");
    options.auth = QJsonObject{{QStringLiteral("token"), key}};
    options.reconnection = true;
    options.reconnectionAttempts = -1;
    options.reconnectionDelayMs = _settings.reconnectionDelayMs;
    options.reconnectionDelayMaxMs = _settings.reconnectionDelayMaxMs;
    // The logger is captured by copy because the socket is deleted later and may outlive this
    // object.
    options.log = [log = _log](socketio::LogLevel level, const QString& message) {
        switch (level) {
        case socketio::LogLevel::Debug: log.debug(message); break;
        case socketio::LogLevel::Info: log.info(message); break;
        case socketio::LogLevel::Warning: log.warning(message); break;
        case socketio::LogLevel::Error: log.error(message); break;
        }
    };
    _socket = std::make_unique<socketio::Socket>(origin, options);
    socketio::Socket* socket = _socket.get();
    // The handlers belong to this socket: closing it drops them with it.
    socket->on(kKdsChangeEvent, [onChange](const socketio::Event&) {
        if (onChange) onChange();
    });
    QObject::connect(socket, &socketio::Socket::connected, this, [this, onChange, onOnline] {
        _log.info(QStringLiteral("Connected"));
        if (onOnline) onOnline(true);
        if (onChange) onChange();
    });
    QObject::connect(socket, &socketio::Socket::disconnected, this, [this, onOnline](const QString& reason) {
        _log.warning(QStringLiteral("Disconnected - ") + reason);
        if (onOnline) onOnline(false);
    });
    socket->open();
}

void KitchenSocket::disconnectScreen() {
    if (!_socket) return;
    QObject::disconnect(_socket.get(), nullptr, this, nullptr);
    // The change handler was registered by event name, not as a signal connection to this object,
    // so the line above does not remove it.
    _socket->off(kKdsChangeEvent);
    _socket->close();
    // Later: this may run inside one of the socket's own handlers.
    _socket.release()->deleteLater();
    _log.info(QStringLiteral("Socket closed"));
}

}  // namespace quenla
