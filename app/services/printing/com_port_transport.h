#pragma once

#include "core/utils/logger.h"
#include "services/printing/com_port_finder.h"
#include "services/printing/printer_transport.h"
#include "services/printing/serial_port_link.h"
#include "services/printing/windows_serial_port_instance.h"

#include <QMap>

#include <functional>

#include <memory>

namespace quenla {

// Bluetooth printers through the serial port the system paired them on: the saved port first,
// three opens with waits chosen by the error, then a search for the printer's own port. Every
// failure leaves a short instruction for the cashier in the entry's lastError.
class ComPortTransport final : public PrinterTransport {
public:
    static constexpr int kAttempts = 3;
    static constexpr int kOpenLimitMs = 10000;
    static constexpr int kReopenWaitMs = 300;
    static constexpr int kNoAnswerWaitMs = 1000;
    static constexpr int kRetryWaitMs = 2000;
    static constexpr int kBusyWaitMs = 5000;
    static constexpr int kProbeLimitMs = 3000;

    using PortNameCheck = std::function<bool(const QString& name)>;

    // isPortName tells which saved addresses may be opened; others count as not found.
    ComPortTransport(SerialPortLinkFactory links = platformSerialPortLink,
                     std::shared_ptr<ComPortFinder> finder = platformComPortFinder(),
                     PortNameCheck isPortName = isPlatformPortName)
        : _links(std::move(links)), _finder(std::move(finder)), _isPortName(std::move(isPortName)) {}

    QCoro::Task<bool> connect(PosPrinterDevice device, std::shared_ptr<PrinterConnection> entry) override;
    QCoro::Task<bool> print(std::shared_ptr<PrinterConnection> entry, QByteArray bytes) override;
    // ESC @ written to the entry's port within 3 s.
    QCoro::Task<bool> probe(std::shared_ptr<PrinterConnection> entry) override;
    // Closes the port kept under the entry's port, address or id.
    QCoro::Task<void> disconnect(std::shared_ptr<PrinterConnection> entry) override;
    // Closes every port and forgets them.
    QCoro::Task<void> releasePorts() override;

    // The cashier's instruction for an open error's text.
    static QString parseWindowsError(const QString& errorText);

    // The ports opened, by name.
    const QMap<QString, std::shared_ptr<WindowsSerialPortInstance>>& ports() const { return _windowsPorts; }
    // Forgets the ports without closing them.
    void forgetPorts() { _windowsPorts.clear(); }

private:
    [[nodiscard]] QCoro::Task<std::optional<QString>> findComPortForDevice(QString mac);

    SerialPortLinkFactory _links;
    std::shared_ptr<ComPortFinder> _finder;
    PortNameCheck _isPortName;
    QMap<QString, std::shared_ptr<WindowsSerialPortInstance>> _windowsPorts;
    // Running coroutines hold a weak copy and stop touching the map once the transport is gone.
    std::shared_ptr<int> _alive = std::make_shared<int>(0);
    Logger _log{QStringLiteral("PrinterConnectionPool")};
};

}  // namespace quenla
