#pragma once

#include "core/utils/logger.h"
#include "services/printing/printer_transport.h"
#include "services/printing/usb_printer_connector.h"

#include <memory>

namespace quenla {

// USB printers through the system connector. The connector holds one printer at a time, so
// every step that uses it (connect, print, probe, disconnect) runs alone under one lock, which
// waiting steps look at every 100 ms. A send past its 30 s limit is cancelled and the lock is
// held until it has ended; the print then counts as possibly printed.
class UsbPrinterTransport final : public PrinterTransport {
public:
    static constexpr int kLockPollMs = 100;
    static constexpr int kConnectLimitMs = 10000;
    static constexpr int kSettleMs = 200;
    static constexpr int kSendLimitMs = 30000;
    static constexpr int kReleaseMs = 300;
    static constexpr int kProbeLimitMs = 3000;

    explicit UsbPrinterTransport(std::shared_ptr<UsbPrinterConnector> connector) : _connector(std::move(connector)) {}

    QCoro::Task<bool> connect(PosPrinterDevice device, std::shared_ptr<PrinterConnection> entry) override;
    QCoro::Task<bool> print(std::shared_ptr<PrinterConnection> entry, QByteArray bytes) override;
    QCoro::Task<bool> probe(std::shared_ptr<PrinterConnection> entry) override;
    QCoro::Task<void> disconnect(std::shared_ptr<PrinterConnection> entry) override;

    bool usbLocked() const { return *_locked; }

private:
    [[nodiscard]] QCoro::Task<void> acquireLock(QString printerId);
    void releaseLock(const QString& printerId);
    // Connect, settle, send within the limit, disconnect: one whole use of the connector. A send
    // past its limit is cancelled and waited for; *timedOut tells so.
    [[nodiscard]] QCoro::Task<bool> sendTo(const PosPrinterDevice& device, QByteArray bytes, int sendLimitMs,
                                           bool* timedOut);

    std::shared_ptr<UsbPrinterConnector> _connector;
    // Shared with running steps, which may outlive the transport.
    std::shared_ptr<bool> _locked = std::make_shared<bool>(false);
    // Sends under way, the cancelled ones until they have ended.
    std::shared_ptr<int> _writers = std::make_shared<int>(0);
    Logger _log{QStringLiteral("PrinterConnectionPool")};
};

}  // namespace quenla
