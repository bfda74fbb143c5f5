/*
 * Looks for SSI terminals near the till in separate steps. ssiOwnAddresses reads the interfaces,
 * ssiCandidates turns the private ones among such addresses into hosts to try, and ssiFind runs
 * the terminal check on the hosts it is given. ssiPortOpen is a lighter test of one host, which
 * ssiFind does not call itself. No state is kept between the calls.
 */
#include "services/terminals/ssi_search.h"

#include "services/terminals/ssi_terminal.h"

#include <QSet>

namespace quenla {

namespace {
constexpr quint16 kSsiPort = 3000;
constexpr int kPortProbeMs = 800;
}  // namespace

QStringList ssiOwnAddresses(const TerminalNetwork& network) {
    QStringList result;
    for (const NetworkInterfaceEntry& nic : network.interfaces()) {
        for (const QHostAddress& address : nic.addresses) {
            if (address.protocol() != QAbstractSocket::IPv4Protocol || address.isLoopback()) continue;
            result.append(address.toString());
        }
    }
    return result;
}

bool ssiPrivateAddress(const QString& address) {
    const QStringList parts = address.split(QLatin1Char('.'));
    if (parts.size() != 4) return false;
    int numbers[4] = {};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        numbers[i] = parts[i].toInt(&ok);
        if (!ok) return false;
    }
    return numbers[0] == 10 || (numbers[0] == 172 && numbers[1] >= 16 && numbers[1] <= 31) ||
           (numbers[0] == 192 && numbers[1] == 168);
}

QStringList ssiCandidates(const QStringList& ownAddresses) {
    QStringList networks;
    for (const QString& address : ownAddresses) {
        if (!ssiPrivateAddress(address)) continue;
        const QString network = address.left(address.lastIndexOf(QLatin1Char('.')));
        if (!networks.contains(network)) networks.append(network);
    }
    const QSet<QString> own(ownAddresses.cbegin(), ownAddresses.cend());
    QStringList result;
    auto add = [&](const QString& candidate) {
        if (!own.contains(candidate)) result.append(candidate);
    };
    for (const QString& network : networks) add(network + QStringLiteral(".1"));
    for (const QString& network : networks) {
        for (int host = 2; host <= 254; ++host) add(network + QLatin1Char('.') + QString::number(host));
    }
    return result;
}

QCoro::Task<bool> ssiPortOpen(TerminalNetwork& network, QString address) {
    QCoro::Task<std::unique_ptr<QTcpSocket>> opening = network.open(address, kSsiPort, kPortProbeMs);
    std::unique_ptr<QTcpSocket> socket = co_await std::move(opening);
    if (!socket) co_return false;
    socket->abort();
    co_return true;
}

// The candidates are held by value across the waits; network is a reference and must outlive the
// task.
QCoro::Task<QStringList> ssiFind(TerminalNetwork& network, QStringList candidates) {
    QStringList found;
    for (const QString& candidate : candidates) {
        SsiTerminal terminal(network.ssiLink(candidate, kSsiPort));
        SsiCheck check;
        try {
            QCoro::Task<SsiCheck> checking = terminal.check();
            check = co_await std::move(checking);
        } catch (...) {
            // One host that fails must not end the search. The link is closed after the handler,
            // as co_await is not allowed inside one.
            check.ok = false;
        }
        QCoro::Task<void> closing = terminal.close();
        co_await std::move(closing);
        if (check.ok) found.append(candidate);
    }
    co_return found;
}

}  // namespace quenla
