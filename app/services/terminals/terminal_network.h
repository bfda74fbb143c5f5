#pragma once

#include "services/terminals/ssi_link.h"

#include <QCoroTask>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QTcpSocket>

#include <memory>

namespace quenla {

// One network interface of the till as the scans see it.
struct NetworkInterfaceEntry {
    QString name;
    QList<QHostAddress> addresses;
    bool operator==(const NetworkInterfaceEntry&) const = default;
};

// What terminal discovery needs of the network: the interfaces and outgoing TCP connections.
// Tests put loopback peers behind the addresses of a made-up network.
class TerminalNetwork {
public:
    virtual ~TerminalNetwork() = default;
    // In the platform's order, loopback and link-local addresses left out; throws
    // std::runtime_error when the interfaces cannot be listed.
    virtual QList<NetworkInterfaceEntry> interfaces() const;
    // A connected socket (no delay set) when host:port accepts within the limit, else null.
    // The caller owns the socket.
    [[nodiscard]] virtual QCoro::Task<std::unique_ptr<QTcpSocket>> open(QString host, quint16 port, int timeoutMs);
    // A fresh SSI link to host:port; nothing is opened yet.
    virtual std::unique_ptr<SsiLink> ssiLink(const QString& host, int port);
};

}  // namespace quenla
