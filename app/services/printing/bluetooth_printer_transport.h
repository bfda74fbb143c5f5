#pragma once

#include "core/utils/clock.h"
#include "services/printing/com_port_transport.h"
#include "services/printing/native_thermal_printer.h"
#include "services/printing/print_wait.h"
#include "services/printing/printer_transport.h"

#include <memory>

namespace quenla {

// Bluetooth printers: through the host program's channel once its native module is set up,
// through the COM-port transport until then or when it cannot be.
class BluetoothPrinterTransport final : public PrinterTransport {
public:
    static constexpr int kOuterConnectLimitMs = 12000;
    // Past the client's own limit for a print.
    static constexpr int kOuterPrintLimitMs = NativeThermalPrinter::kPrintLimitMs + 5000;
    static constexpr int kPortMapClearMs = 500;

    BluetoothPrinterTransport(std::shared_ptr<NativeThermalPrinter> native = NativeThermalPrinter::process(),
                              std::shared_ptr<ComPortTransport> com = std::make_shared<ComPortTransport>());

    // Sets up the native module (its end completes the start-up whatever the outcome) and
    // empties the port map 500 ms later.
    void start() override;
    bool nativeReady() const { return _state->nativeReady; }
    bool startupEnded() const { return _state->startup.isSettled(); }

    QCoro::Task<bool> connect(PosPrinterDevice device, std::shared_ptr<PrinterConnection> entry) override;
    QCoro::Task<bool> print(std::shared_ptr<PrinterConnection> entry, QByteArray bytes) override;
    // Native: the host has a Bluetooth radio. Otherwise ESC @ to the COM port.
    QCoro::Task<bool> probe(std::shared_ptr<PrinterConnection> entry) override;
    // Closes a COM port; a native connection is the host's to close.
    QCoro::Task<void> disconnect(std::shared_ptr<PrinterConnection> entry) override;
    QCoro::Task<void> releasePorts() override;

    ComPortTransport& comPorts() { return *_com; }

private:
    struct State {
        bool nativeReady = false;
        Latch startup;
    };
    [[nodiscard]] static QCoro::Task<void> startNative(std::shared_ptr<NativeThermalPrinter> native,
                                                       std::shared_ptr<State> state);
    [[nodiscard]] QCoro::Task<bool> connectNative(PosPrinterDevice device, std::shared_ptr<PrinterConnection> entry);
    [[nodiscard]] QCoro::Task<bool> printNative(std::shared_ptr<PrinterConnection> entry, QByteArray bytes);

    std::shared_ptr<NativeThermalPrinter> _native;
    std::shared_ptr<ComPortTransport> _com;
    std::shared_ptr<State> _state = std::make_shared<State>();
    std::unique_ptr<AppTimer> _clearPorts;
};

}  // namespace quenla
