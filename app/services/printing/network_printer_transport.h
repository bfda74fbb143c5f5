#pragma once

#include "core/utils/logger.h"
#include "services/printing/printer_transport.h"

#include <QString>

namespace quenla {

// Where a network printer is reached.
struct NetworkTarget {
    QString host;
    int port = 9100;
    // The port given was outside 1..10000 and 9100 is used instead.
    bool portReplaced = false;
    // The port as given, before that rule.
    qint64 givenPort = 9100;

};

enum class NetworkTargetUse {
    // The reachability check of a connect: a port after ':' that is no number keeps the record's port.
    connect,
    // Prints and probes: such a port gives 9100.
    print,
};

// Host: address, else id, without a "network_" prefix; port: "host:port", else the record's,
// else 9100; a port outside 1..10000 becomes 9100.
NetworkTarget networkTarget(const PosPrinterDevice& device, NetworkTargetUse use);

// Raw TCP: a connection per print, ESC @ first (once), 1024-byte pieces 50 ms apart, 500 ms before
// closing. A print is true only when every byte went out and the printer kept the connection;
// a printer that stops taking bytes for 10 s ends it.
class NetworkPrinterTransport final : public PrinterTransport {
public:
    static constexpr int kDefaultPort = 9100;
    static constexpr int kPieceBytes = 1024;
    static constexpr int kPieceGapMs = 50;
    static constexpr int kCloseDelayMs = 500;
    static constexpr int kConnectLimitMs = 5000;
    static constexpr int kPrintConnectLimitMs = 10000;
    static constexpr int kProbeLimitMs = 3000;
    // A piece the printer does not take within this fails the print as possibly printed.
    static constexpr int kWriteLimitMs = 10000;
    static constexpr int kSendBufferBytes = 32 * 1024;

    QCoro::Task<bool> connect(PosPrinterDevice device, std::shared_ptr<PrinterConnection> entry) override;
    QCoro::Task<bool> print(std::shared_ptr<PrinterConnection> entry, QByteArray bytes) override;
    QCoro::Task<bool> probe(std::shared_ptr<PrinterConnection> entry) override;
    QCoro::Task<void> disconnect(std::shared_ptr<PrinterConnection>) override { co_return; }

private:
    NetworkTarget printTarget(const PosPrinterDevice& device) const;
    Logger _log{QStringLiteral("PrinterConnectionPool")};
};

}  // namespace quenla
