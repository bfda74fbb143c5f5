#pragma once

#include "services/printing/usb_ids.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <memory>

namespace quenla {

// The system's access to USB printers. It holds one printer at a time; send goes to that one.
class UsbPrinterConnector {
public:
    virtual ~UsbPrinterConnector() = default;
    // The printer the system knows by this name or by these ids; false when there is none.
    [[nodiscard]] virtual QCoro::Task<bool> connect(QString systemName, UsbIds ids) = 0;
    // True when every byte reached the printer's driver.
    [[nodiscard]] virtual QCoro::Task<bool> send(QByteArray bytes) = 0;
    // Stops a send under way: nothing more is written and that send answers false soon. A
    // connector that cannot stop one lets it run to its end.
    virtual void cancelSend() {}
    [[nodiscard]] virtual QCoro::Task<void> disconnect() = 0;
};

// The connector of the platform the till runs on.
std::shared_ptr<UsbPrinterConnector> platformUsbPrinterConnector();

}  // namespace quenla
