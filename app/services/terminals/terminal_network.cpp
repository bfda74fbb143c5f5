/*
 * Lists the till's usable interfaces and opens outgoing TCP connections under a time limit. In
 * open() the connected and error signals complete one shared OneShotSignal, the coroutine waits
 * for it or the limit, and the socket's state alone then decides the answer.
 */
#include "services/terminals/terminal_network.h"

#include "services/terminals/one_shot_signal.h"
#include "services/terminals/ssi_queue.h"
#include "services/terminals/ssi_link_tcp.h"

#include <QNetworkInterface>
#include <QPointer>

namespace quenla {

QList<NetworkInterfaceEntry> TerminalNetwork::interfaces() const {
    QList<NetworkInterfaceEntry> result;
    for (const QNetworkInterface& nic : QNetworkInterface::allInterfaces()) {
        NetworkInterfaceEntry entry{nic.humanReadableName(), {}};
        for (const QNetworkAddressEntry& address : nic.addressEntries()) {
            const QHostAddress ip = address.ip();
            if (ip.isLoopback() || ip.isLinkLocal()) continue;
            entry.addresses.append(ip);
        }
        // An interface left with no address, such as the loopback one, is dropped whole.
        if (!entry.addresses.isEmpty()) result.append(entry);
    }
    return result;
}

QCoro::Task<std::unique_ptr<QTcpSocket>> TerminalNetwork::open(QString host, quint16 port, int timeoutMs) {
    auto socket = std::make_unique<QTcpSocket>();
    auto settled = std::make_shared<OneShotSignal>();
    OneShotSignal* target = settled.get();
    QObject::connect(socket.get(), &QTcpSocket::connected, target, [target] { target->complete(); });
    QObject::connect(socket.get(), &QTcpSocket::errorOccurred, target, [target] { target->complete(); });
    socket->connectToHost(host, port);
    QCoro::Task<void> waiting = waitOnClock(timeoutMs, settled);
    co_await std::move(waiting);
    // A successful socket outlives this coroutine, so its later errors must not reach the signal
    // used only for this wait.
    socket->disconnect(target);
    // Refusal and timeout both end here; after a timeout the attempt may still be running, and
    // abort() stops it before the socket is destroyed.
    if (socket->state() != QAbstractSocket::ConnectedState) {
        socket->abort();
        co_return std::unique_ptr<QTcpSocket>();
    }
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    co_return socket;
}

std::unique_ptr<SsiLink> TerminalNetwork::ssiLink(const QString& host, int port) { return makeSsiLink(host, port); }

}  // namespace quenla
