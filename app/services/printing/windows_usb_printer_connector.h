#pragma once

#ifdef _WIN32

#include "services/printing/usb_printer_connector.h"

#include <string>

namespace quenla {

// Windows: a RAW job to the spooler queue of the printer's system name.
class WindowsUsbPrinterConnector final : public UsbPrinterConnector {
public:
    QCoro::Task<bool> connect(QString systemName, UsbIds ids) override;
    QCoro::Task<bool> send(QByteArray bytes) override;
    QCoro::Task<void> disconnect() override;

private:
    std::wstring _printer;
};

}  // namespace quenla

#endif
