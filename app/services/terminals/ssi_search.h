#pragma once

#include "services/terminals/terminal_network.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

namespace quenla {

// Finding SSI terminals on the till's own private IPv4 networks (port 3000).

// The till's own IPv4 addresses, loopback left out, in the platform's order.
QStringList ssiOwnAddresses(const TerminalNetwork& network);
// Four integer parts: 10.x.x.x, 172.16-31.x.x or 192.168.x.x.
bool ssiPrivateAddress(const QString& address);
// The .1 of every private network first, then .2-.254 of each network in turn; the till's own
// addresses left out.
QStringList ssiCandidates(const QStringList& ownAddresses);
// Whether port 3000 of the address accepts a connection within 800 ms.
[[nodiscard]] QCoro::Task<bool> ssiPortOpen(TerminalNetwork& network, QString address);
// The candidates whose SSI check passes, in candidate order; checked one at a time, each over a
// link of its own that is closed afterwards.
[[nodiscard]] QCoro::Task<QStringList> ssiFind(TerminalNetwork& network, QStringList candidates);

}  // namespace quenla
