#pragma once

#include "core/utils/logger.h"

#include <QCoroTask>
#include <QList>
#include <QObject>

#include <functional>
#include <memory>

namespace quenla {

// One kind of connection the platform reports; None stands for no connection.
enum class ConnectionKind { None, Ethernet, Wifi, Mobile, Vpn, Bluetooth, Other };

// The platform's connectivity status: the current connection kinds and their changes.
class ConnectivitySource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Throws when the platform cannot tell.
    virtual QList<ConnectionKind> currentKinds() = 0;

signals:
    void changed(const QList<ConnectionKind>& kinds);
};

// Qt's network information backend. Without a backend (a server with no network manager) it
// reports one connection of unknown kind once and no changes, so the till keeps trying the
// back office.
class PlatformConnectivitySource final : public ConnectivitySource {
    Q_OBJECT
public:
    explicit PlatformConnectivitySource(QObject* parent = nullptr);
    QList<ConnectionKind> currentKinds() override;

private:
    bool _backend = false;
};

// The platform's source, loaded only when start() is called (its backend costs a few dozen
// ms of start-up); until then one connection of unknown kind, as without a backend.
class DeferredPlatformSource final : public ConnectivitySource {
    Q_OBJECT
public:
    using ConnectivitySource::ConnectivitySource;
    QList<ConnectionKind> currentKinds() override;
    // Loads the platform's source once and reports what it sees.
    void start();

private:
    std::unique_ptr<PlatformConnectivitySource> _platform;
};

// Whether the till has a network connection: by the platform's report, or because the back
// office answered (a till whose back office is on its own LAN or computer is online even when
// the platform sees no way out). A back office found unreachable (connection refused, or none
// within the connect time-out) makes it offline, whatever the platform reports, until the back
// office answers again; recheckBackOffice asks it meanwhile.
class NetworkInfoService : public QObject {
    Q_OBJECT
public:
    explicit NetworkInfoService(std::unique_ptr<ConnectivitySource> source, QObject* parent = nullptr);

    // Reads the current status, then follows the platform's changes. Never throws.
    void init();

    bool isOnline() const { return _online; }

    // Online when any kind is a real connection.
    static bool online(const QList<ConnectionKind>& kinds);

    // The back office answered a request: online from now until the platform reports no
    // connection.
    void backOfficeAnswered();
    // A request reached no back office (refused, or not connected in time): offline from now
    // until it answers.
    void backOfficeUnreachable();
    bool isBackOfficeUnreachable() const { return _unreachable; }

    // How to ask the back office for any answer; its outcome must come back through
    // backOfficeAnswered or backOfficeUnreachable.
    void setProbe(std::function<QCoro::Task<void>()> probe) { _probe = std::move(probe); }
    // Asks the back office once while it is unreachable and the platform sees a connection;
    // nothing otherwise, or while an earlier ask is under way. Never throws.
    QCoro::Task<void> recheckBackOffice();

signals:
    // One event per change of the online flag, with its new value.
    void onlineStatusChanged(bool online);

private:
    void handleConnectivityChange(const QList<ConnectionKind>& kinds);
    void setOnline(bool online);

    std::unique_ptr<ConnectivitySource> _source;
    bool _online = true;
    bool _unreachable = false;
    bool _probing = false;
    std::function<QCoro::Task<void>()> _probe;
    bool _subscribed = false;
    Logger _log{QStringLiteral("NetworkInfoService")};
};

}  // namespace quenla
