#pragma once

#ifndef _WIN32

#include "services/printing/print_wait.h"
#include "services/printing/usb_printer_connector.h"

#include <QString>

#include <memory>

namespace quenla {

// Linux: the usblp device (/dev/usb/lpN) whose USB vendor and product ids, read from sysfs,
// match the printer's. The system name is not used: usblp devices have none.
class LinuxUsbPrinterConnector final : public UsbPrinterConnector {
public:
    explicit LinuxUsbPrinterConnector(QString classFolder = QStringLiteral("/sys/class/usbmisc"),
                                      QString deviceFolder = QStringLiteral("/dev/usb"))
        : _classFolder(std::move(classFolder)), _deviceFolder(std::move(deviceFolder)) {}

    QCoro::Task<bool> connect(QString systemName, UsbIds ids) override;
    // Writes without blocking the event loop; false when the device is gone or refuses a write.
    QCoro::Task<bool> send(QByteArray bytes) override;
    // Wakes the send, which closes its descriptor and answers false.
    void cancelSend() override;
    QCoro::Task<void> disconnect() override;

    // The device file of the printer with these ids, or empty.
    QString findDevice(const UsbIds& ids) const;

private:
    QString _classFolder;
    QString _deviceFolder;
    QString _connected;
    struct Sending {
        bool cancelled = false;
        std::shared_ptr<Latch> waiting;  // the wait for a busy device, while there is one
    };
    std::shared_ptr<Sending> _sending;
};

}  // namespace quenla

#endif
