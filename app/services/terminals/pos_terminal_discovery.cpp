// Finding card terminals on the till's own networks: the bank scans, the SSI search and the
// network report of PosTerminalService.

#include "services/terminals/pos_terminal_service.h"

#include "core/errors/exceptions.h"
#include "core/utils/clock.h"
#include "core/utils/logger.h"
#include "core/utils/ordered_json.h"
#include "services/terminals/one_shot_signal.h"
#include "services/terminals/ssi_queue.h"
#include "services/terminals/ssi_search.h"

#include <QPointer>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <exception>
#include <vector>

namespace quenla {

namespace {

const Logger kPosTerminalDiscoveryLog(QStringLiteral("PosTerminalService"));

constexpr int kConnectTimeoutMs = 2000;
// The longest wait for the next bytes. A host that accepts and stays silent costs at most about
// 2000 + 1000 ms, while one that keeps sending can use the whole limit below.
constexpr int kSilenceMs = 1000;
// The whole probe, connect included: a host that talks without end is cut off here.
constexpr int kProbeLimitMs = 5000;

// The first three numbers of a usable IPv4 address, else none.
std::optional<QString> subnetOf(const QHostAddress& address) {
    // Gives "192.168.1" for 192.168.1.37. The network mask is not consulted: the scans treat the
    // last number as the host part.
    if (address.protocol() != QAbstractSocket::IPv4Protocol || address.isLoopback()) return std::nullopt;
    const QString text = address.toString();
    if (text.startsWith(QStringLiteral("127."))) return std::nullopt;
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4) return std::nullopt;
    return parts.mid(0, 3).join(QLatin1Char('.'));
}

// A plain substring test, so "eth" matches both "eth0" and "ethernet". The caller lowers the name
// first, and the words must be in lower case too.
bool nameHasAny(const QString& lowerName, std::initializer_list<const char*> words) {
    for (const char* word : words) {
        if (lowerName.contains(QLatin1String(word))) return true;
    }
    return false;
}

QByteArray probeMessage() {
    const OrderedJson probe = OrderedJson::object({{QStringLiteral("method"), "PingDevice"}, {QStringLiteral("step"), 0}});
    // The zero byte ends the message. It is built as an array of length one because an empty C
    // string would add nothing.
    return probe.toCompactJson() + QByteArray(1, '\0');
}

// One marker is enough and the text is not parsed as JSON, so a reply cut off after {"method":
// still counts. The comparison is case-sensitive.
bool soundsLikeTerminal(const QString& text) {
    for (const char* marker : {"PingDevice", "method", "responseCode", "step"}) {
        if (text.contains(QLatin1String(marker))) return true;
    }
    return false;
}

PosTerminalDevice bankRecord(const QString& address, int port, std::optional<QString> terminalId) {
    PosTerminalDevice device;
    // The id comes from address and port alone, so a repeated scan gives the same id for the same
    // endpoint.
    device.id = QStringLiteral("pos_") + address + QLatin1Char(':') + QString::number(port);
    device.name = QStringLiteral("POS Terminal (") + address + QLatin1Char(')');
    device.provider = PosTerminalProvider::privatbank;
    device.connectionType = PosTerminalConnectionType::network;
    // The probe closes its socket before the record is made, so a found device starts as
    // disconnected.
    device.status = PosTerminalStatus::disconnected;
    device.host = address;
    device.port = port;
    device.terminalId = std::move(terminalId);
    return device;
}

PosTerminalDevice ssiRecord(const QString& address) {
    PosTerminalDevice device;
    // Port 3000 stands both in this id and in the port field below; the two must change together.
    device.id = QStringLiteral("ssi_") + address + QStringLiteral(":3000");
    device.name = QStringLiteral("SSI (") + address + QLatin1Char(')');
    device.provider = PosTerminalProvider::ssi;
    device.connectionType = PosTerminalConnectionType::network;
    device.status = PosTerminalStatus::disconnected;
    device.host = address;
    device.port = 3000;
    return device;
}

// What woke a read: data, the end of the stream or an error.
struct ReadWake {
    // Set by the disconnected signal, while `failed` is set by an error. If both are still false
    // after a wait, the time ran out or data came.
    bool ended = false;
    bool failed = false;
    QString error;
};

// One probe on its own socket; the network is kept alive by the scan that runs it.
QCoro::Task<std::optional<PosTerminalDevice>> probeHost(std::shared_ptr<TerminalNetwork> network, QString address,
                                                        int port) {
    // Affects the log only; these addresses are probed like the others.
    if (address.endsWith(QStringLiteral(".1")) || address.endsWith(QStringLiteral(".254")))
        kPosTerminalDiscoveryLog.debug(QStringLiteral("Checking potential gateway IP: ") + address);
    // Taken before the connect, so connecting uses up part of the limit: if it takes 1800 ms, 3200
    // ms remain for reading.
    const QDateTime deadline = appClock().now().addMSecs(kProbeLimitMs);
    QCoro::Task<std::unique_ptr<QTcpSocket>> opening = network->open(address, quint16(port), kConnectTimeoutMs);
    std::unique_ptr<QTcpSocket> socket = co_await std::move(opening);
    // No connection is an ordinary result of a scan, so it gives an empty result and not an
    // exception.
    if (!socket) co_return std::optional<PosTerminalDevice>();

    // A receipt printer prints whatever reaches it: on its port the probe only listens.
    if (port != PosTerminalService::kPrinterPort) {
        const QByteArray probe = probeMessage();
        if (socket->write(probe) != probe.size()) {
            socket->abort();
            co_return std::optional<PosTerminalDevice>();
        }
        socket->flush();
    }

    bool terminal = false;
    std::optional<QString> terminalId;
    // Takes the value out of text such as "terminalId": "T12", giving T12. At least one character
    // is needed, so an empty value leaves the id unset.
    static const QRegularExpression kTerminalId(QStringLiteral("\"terminalId\"\\s*:\\s*\"([^\"]+)\""));
    for (;;) {
        // Buffered data is looked at before the socket state, so a reply sent just before the host
        // closed is still judged.
        if (socket->bytesAvailable() > 0) {
            // Latin-1 turns each byte into one character, so nothing fails to decode and
            // text.size() is the byte count written to the log.
            const QString text = QString::fromLatin1(socket->readAll());
            // Only the size: what a host sends is not logged.
            kPosTerminalDiscoveryLog.debug(QStringLiteral("Response from %1: %2 bytes").arg(address).arg(text.size()));
            if (soundsLikeTerminal(text)) {
                terminal = true;
                const QRegularExpressionMatch match = kTerminalId.match(text);
                if (match.hasMatch()) terminalId = match.captured(1);
                break;
            }
            // Text without a marker does not end the probe. The buffer is now empty, so the next
            // pass reaches the state and time checks below.
            continue;
        }
        if (socket->state() != QAbstractSocket::ConnectedState) break;  // end of the stream
        const qint64 left = appClock().now().msecsTo(deadline);
        if (left <= 0) {
            kPosTerminalDiscoveryLog.debug(address + QStringLiteral(" - No valid POS response within the probe's limit"));
            break;
        }
        // Made anew for each wait, because a completed signal can't be set back.
        auto wake = std::make_shared<OneShotSignal>();
        auto why = std::make_shared<ReadWake>();
        OneShotSignal* target = wake.get();
        QTcpSocket* raw = socket.get();
        QObject::connect(raw, &QTcpSocket::readyRead, target, [target] { target->complete(); });
        QObject::connect(raw, &QTcpSocket::disconnected, target, [target, why] {
            why->ended = true;
            target->complete();
        });
        QObject::connect(raw, &QTcpSocket::errorOccurred, target, [target, why, raw] {
            why->failed = true;
            why->error = raw->errorString();
            target->complete();
        });
        // Waits for the shorter of the silence limit and the time left: with 400 ms to the
        // deadline it waits 400, not 1000.
        QCoro::Task<void> waiting = waitOnClock(int(std::min<qint64>(kSilenceMs, left)), wake);
        co_await std::move(waiting);
        // Removes this round's handlers, so they do not pile up over the passes and do not fire on
        // the abort() below.
        raw->disconnect(target);
        // Data goes first even if the stream ended or failed during the wait, since the last bytes
        // may be the reply.
        if (raw->bytesAvailable() > 0) continue;
        if (appClock().now() >= deadline) {
            kPosTerminalDiscoveryLog.debug(address + QStringLiteral(" - No valid POS response within the probe's limit"));
            break;
        }
        // A close by the other side is reported as an error too, but it is a normal end and is
        // left to the quiet exit below.
        if (why->failed && raw->error() != QAbstractSocket::RemoteHostClosedError) {
            kPosTerminalDiscoveryLog.debug(QStringLiteral("%1 - Response error: %2").arg(address, why->error));
            break;
        }
        // Past this line neither data nor an end came within the wait, so the host is given up as
        // silent.
        if (why->ended || why->failed) break;
        kPosTerminalDiscoveryLog.debug(address + QStringLiteral(" - No valid POS response (timeout)"));
        break;
    }
    socket->abort();
    if (!terminal) {
        kPosTerminalDiscoveryLog.debug(QStringLiteral("%1:%2 - Not a valid POS terminal").arg(address).arg(port));
        co_return std::optional<PosTerminalDevice>();
    }
    kPosTerminalDiscoveryLog.info(QStringLiteral("✅ Valid POS terminal found at %1:%2").arg(address).arg(port));
    co_return std::optional<PosTerminalDevice>(bankRecord(address, port, terminalId));
}

// Runs `probe` for every item, at most kMaxProbesInFlight at a time, and gives the results in
// item order.
template <class Result, class Probe>
QCoro::Task<std::vector<Result>> probeAll(QStringList items, Probe probe) {
    std::vector<Result> results;
    results.reserve(size_t(items.size()));
    // Works in rounds, and the next round starts only when the slowest probe of the current one is
    // done. With a limit of 100, for example, 254 items would run as 100, 100 and 54.
    for (qsizetype start = 0; start < items.size(); start += PosTerminalService::kMaxProbesInFlight) {
        std::vector<QCoro::Task<Result>> round;
        const qsizetype end = std::min<qsizetype>(items.size(), start + PosTerminalService::kMaxProbesInFlight);
        for (qsizetype i = start; i < end; ++i) round.push_back(probe(items[i]));  // each starts at once
        // Awaiting in the order of starting keeps the results in item order, whichever probe
        // finishes first. An exception from a probe comes out here and ends the run.
        for (QCoro::Task<Result>& task : round) {
            Result result = co_await std::move(task);
            results.push_back(std::move(result));
        }
    }
    co_return results;
}

// Leaves out .0 and .255, which are the network and broadcast addresses of such a subnet. The
// till's own address stays in the list.
QStringList hostsOf(const QString& subnet) {
    QStringList hosts;
    for (int host = 1; host <= 254; ++host) hosts.append(subnet + QLatin1Char('.') + QString::number(host));
    return hosts;
}

}  // namespace

// Affects later calls only, as a scan already running holds its own reference to the network it
// started with. After a null pointer, network() makes a default one on next use.
void PosTerminalService::setNetwork(std::shared_ptr<TerminalNetwork> network) { _network = std::move(network); }

TerminalNetwork& PosTerminalService::network() {
    if (!_network) _network = std::make_shared<TerminalNetwork>();
    return *_network;
}

// Looks for an address in two passes: first on interfaces whose names suggest a real wired or
// wireless card, then on the whole list. The first match wins, so the system's order of interfaces
// decides between several.
std::optional<QString> PosTerminalService::localSubnet() {
    try {
        const QList<NetworkInterfaceEntry> interfaces = network().interfaces();
        kPosTerminalDiscoveryLog.info(QStringLiteral("Found %1 network interfaces").arg(interfaces.size()));
        for (const NetworkInterfaceEntry& nic : interfaces) {
            const QString name = nic.name.toLower();
            // Tested before the wanted words, so a name like "virtual ethernet" is skipped
            // although it contains "eth".
            if (nameHasAny(name, {"loopback", "virtual", "docker", "vmware", "vbox"})) continue;
            if (!nameHasAny(name, {"wi-fi", "wifi", "wlan", "eth", "en0", "wireless"})) continue;
            for (const QHostAddress& address : nic.addresses) {
                if (const std::optional<QString> subnet = subnetOf(address)) {
                    kPosTerminalDiscoveryLog.info(QStringLiteral("Using interface \"%1\" with IP %2, subnet: %3")
                                  .arg(name, address.toString(), *subnet));
                    return subnet;
                }
            }
        }
        // Catches names the first pass does not know, such as "enp3s0" or "en1". Virtual
        // interfaces are accepted here too, but loopback addresses are still refused by
        // subnetOf().
        for (const NetworkInterfaceEntry& nic : interfaces) {
            for (const QHostAddress& address : nic.addresses) {
                if (const std::optional<QString> subnet = subnetOf(address)) {
                    kPosTerminalDiscoveryLog.info(QStringLiteral("Using fallback interface \"%1\" with IP %2, subnet: %3")
                                  .arg(nic.name, address.toString(), *subnet));
                    return subnet;
                }
            }
        }
    } catch (...) {
        // A failure to list the interfaces ends as an empty result, which callers treat the same
        // as having no network.
        kPosTerminalDiscoveryLog.error(QStringLiteral("Failed to get local subnet - ") + describeError(std::current_exception()));
    }
    return std::nullopt;
}

QCoro::Task<std::optional<PosTerminalDevice>> PosTerminalService::checkHost(QString address, int port) {
    // Called for its side effect: it creates the network if none is set, so the pointer passed on
    // below is not null.
    network();
    QCoro::Task<std::optional<PosTerminalDevice>> probing = probeHost(_network, address, port);
    std::optional<PosTerminalDevice> found = co_await std::move(probing);
    co_return found;
}

// Probes the 254 host addresses of the subnet on one port and returns those that answered like a
// terminal, in address order.
QCoro::Task<QList<PosTerminalDevice>> PosTerminalService::scanPort(QString subnet, int port) {
    network();
    // The scan keeps its own reference, so a setNetwork() call during the waits does not free the
    // network under the probes.
    std::shared_ptr<TerminalNetwork> net = _network;
    std::function<QCoro::Task<std::optional<PosTerminalDevice>>(const QString&)> probe =
        [net, port](const QString& address) { return probeHost(net, address, port); };
    QCoro::Task<std::vector<std::optional<PosTerminalDevice>>> probing =
        probeAll<std::optional<PosTerminalDevice>>(hostsOf(subnet), probe);
    const std::vector<std::optional<PosTerminalDevice>> results = co_await std::move(probing);
    QList<PosTerminalDevice> found;
    for (const std::optional<PosTerminalDevice>& result : results) {
        if (result) found.append(*result);
    }
    co_return found;
}

// Returns an empty list also when there is no subnet or the scan throws; only the log tells these
// cases from a search that found nothing.
QCoro::Task<QList<PosTerminalDevice>> PosTerminalService::searchTerminals() {
    QList<PosTerminalDevice> found;
    kPosTerminalDiscoveryLog.info(QStringLiteral("Starting POS terminal search on port %1").arg(kBankPort));
    const std::optional<QString> subnet = localSubnet();
    if (!subnet) {
        kPosTerminalDiscoveryLog.warning(QStringLiteral("No local network to scan"));
        co_return found;
    }
    kPosTerminalDiscoveryLog.info(QStringLiteral("Scanning subnet ") + *subnet);
    try {
        QCoro::Task<QList<PosTerminalDevice>> scanning = scanPort(*subnet, kBankPort);
        // Assigned only when the whole scan has finished, so after an exception the list is still
        // empty.
        found = co_await std::move(scanning);
    } catch (...) {
        kPosTerminalDiscoveryLog.error(QStringLiteral("Search failed - ") + describeError(std::current_exception()));
        co_return found;
    }
    for (const PosTerminalDevice& device : found)
        kPosTerminalDiscoveryLog.info(QStringLiteral("Found terminal at %1:%2").arg(device.host.value_or(QString())).arg(kBankPort));
    kPosTerminalDiscoveryLog.info(QStringLiteral("Search complete, found %1 terminals").arg(found.size()));
    co_return found;
}

QCoro::Task<QList<PosTerminalDevice>> PosTerminalService::searchTerminalsMultiPort() {
    QList<PosTerminalDevice> found;
    QStringList ports;
    for (int port : kScanPorts) ports.append(QString::number(port));
    kPosTerminalDiscoveryLog.info(QStringLiteral("Multi-port search on ports: [") + ports.join(QStringLiteral(", ")) + QLatin1Char(']'));
    const std::optional<QString> subnet = localSubnet();
    if (!subnet) {
        kPosTerminalDiscoveryLog.warning(QStringLiteral("No local network to scan"));
        co_return found;
    }
    kPosTerminalDiscoveryLog.info(QStringLiteral("Scanning subnet %1 on %2 ports").arg(*subnet).arg(std::size(kScanPorts)));
    try {
        // Ports are scanned one after another, so the limit on probes in flight holds for the
        // search as a whole and the time grows with the number of ports.
        for (int port : kScanPorts) {
            kPosTerminalDiscoveryLog.info(QStringLiteral("Scanning port %1...").arg(port));
            QCoro::Task<QList<PosTerminalDevice>> scanning = scanPort(*subnet, port);
            const QList<PosTerminalDevice> onPort = co_await std::move(scanning);
            for (const PosTerminalDevice& device : onPort) {
                // A host is listed once, with the first port in kScanPorts order on which it
                // answered; later ports of the same host are dropped.
                const bool known = std::any_of(found.cbegin(), found.cend(),
                                               [&](const PosTerminalDevice& d) { return d.host == device.host; });
                if (known) continue;
                found.append(device);
                kPosTerminalDiscoveryLog.info(QStringLiteral("Found terminal at %1:%2").arg(device.host.value_or(QString())).arg(port));
            }
        }
    } catch (...) {
        kPosTerminalDiscoveryLog.error(QStringLiteral("Multi-port search failed - ") + describeError(std::current_exception()));
        // Keeps what the finished ports gave, so a failure on the third port still returns the
        // terminals found on the first two.
        co_return found;
    }
    kPosTerminalDiscoveryLog.info(QStringLiteral("Multi-port search complete, found %1 terminals").arg(found.size()));
    co_return found;
}

// Searches in two stages: a quick check of which candidates accept port 3000, run many at a time,
// then ssiFind() on those that did.
QCoro::Task<QList<PosTerminalDevice>> PosTerminalService::searchSsiTerminals() {
    QList<PosTerminalDevice> found;
    network();
    std::shared_ptr<TerminalNetwork> net = _network;
    QStringList candidates;
    try {
        candidates = ssiCandidates(ssiOwnAddresses(*net));
    } catch (...) {
        kPosTerminalDiscoveryLog.error(QStringLiteral("SSI search: cannot list the network interfaces - ") +
                   describeError(std::current_exception()));
        co_return found;
    }
    // The lambda holds its own reference to the network because the probes receive a plain
    // reference to it and run across several waits.
    std::function<QCoro::Task<bool>(const QString&)> probe = [net](const QString& address) {
        return ssiPortOpen(*net, address);
    };
    QCoro::Task<std::vector<bool>> probing = probeAll<bool>(candidates, probe);
    const std::vector<bool> open = co_await std::move(probing);
    QStringList answering;
    // Results come back in the order of the candidates, so the same index leads from an open port
    // to its address.
    for (size_t i = 0; i < open.size(); ++i) {
        if (open[i]) answering.append(candidates[qsizetype(i)]);
    }
    kPosTerminalDiscoveryLog.info(QStringLiteral("SSI search: %1 of %2 addresses accept port 3000").arg(answering.size()).arg(candidates.size()));
    // Gets the network by reference; the local `net` keeps it alive until this wait is over.
    QCoro::Task<QStringList> checking = ssiFind(*net, answering);
    const QStringList terminals = co_await std::move(checking);
    for (const QString& address : terminals) found.append(ssiRecord(address));
    co_return found;
}

QCoro::Task<QVariantMap> PosTerminalService::getNetworkInfo() {
    QVariantMap info;
    QVariantList interfaces;
    // The keys are put in before anything can fail, so "interfaces" and "detectedSubnet" exist in
    // the result even after an error. A null detectedSubnet means that none was found.
    info.insert(QStringLiteral("interfaces"), interfaces);
    info.insert(QStringLiteral("detectedSubnet"), QVariant());
    info.insert(QStringLiteral("timestamp"), appClock().now().toLocalTime().toString(Qt::ISODateWithMs));
    try {
        for (const NetworkInterfaceEntry& nic : network().interfaces()) {
            QStringList addresses;
            for (const QHostAddress& address : nic.addresses) {
                if (address.protocol() == QAbstractSocket::IPv4Protocol) addresses.append(address.toString());
            }
            // Interfaces without an IPv4 address are left out. No filter by name is applied here,
            // so the report can show interfaces that localSubnet() passes over.
            if (addresses.isEmpty()) continue;
            interfaces.append(QVariantMap{{QStringLiteral("name"), nic.name}, {QStringLiteral("addresses"), addresses}});
        }
    } catch (...) {
        // The map holds a copy of the list as it was when inserted, so the list has to be inserted
        // again. After a failure it carries the interfaces gathered so far.
        info.insert(QStringLiteral("interfaces"), interfaces);
        info.insert(QStringLiteral("error"), describeError(std::current_exception()));
        co_return info;
    }
    info.insert(QStringLiteral("interfaces"), interfaces);
    // Needs no guard of its own, as localSubnet() turns its exceptions into an empty result. It
    // reads the interfaces afresh and applies its own choice.
    const std::optional<QString> subnet = localSubnet();
    if (subnet) info.insert(QStringLiteral("detectedSubnet"), *subnet);
    co_return info;
}

}  // namespace quenla
