#pragma once

#include "data/models/pos_printer_device.h"
#include "services/printing/printer_connection.h"

#include <QByteArray>
#include <QCoroTask>

#include <memory>

namespace quenla {

// The job with ESC @ in front, unless it already starts with it: every job begins with a reset
// printer, whatever the last one left set (styles, code table).
QByteArray startingWithReset(QByteArray bytes);

// How the pool reaches one kind of printer. Answers are booleans; a failed connect leaves its
// reason in the entry's lastError.
class PrinterTransport {
public:
    virtual ~PrinterTransport() = default;
    // Marks the entry connected on success.
    [[nodiscard]] virtual QCoro::Task<bool> connect(PosPrinterDevice device, std::shared_ptr<PrinterConnection> entry) = 0;
    [[nodiscard]] virtual QCoro::Task<bool> print(std::shared_ptr<PrinterConnection> entry, QByteArray bytes) = 0;
    // A live check of a connected printer.
    [[nodiscard]] virtual QCoro::Task<bool> probe(std::shared_ptr<PrinterConnection> entry) = 0;
    // Failures are ignored.
    [[nodiscard]] virtual QCoro::Task<void> disconnect(std::shared_ptr<PrinterConnection> entry) = 0;
    // Run once by the pool when it is made.
    virtual void start() {}
    // Closes every port the transport keeps open (a forced release).
    [[nodiscard]] virtual QCoro::Task<void> releasePorts() { co_return; }
};

// Bluetooth printing until its transports exist: nothing connects, prints or answers a probe.
class UnavailableTransport final : public PrinterTransport {
public:
    QCoro::Task<bool> connect(PosPrinterDevice device, std::shared_ptr<PrinterConnection> entry) override;
    QCoro::Task<bool> print(std::shared_ptr<PrinterConnection>, QByteArray) override { co_return false; }
    QCoro::Task<bool> probe(std::shared_ptr<PrinterConnection>) override { co_return false; }
    QCoro::Task<void> disconnect(std::shared_ptr<PrinterConnection>) override { co_return; }
};

}  // namespace quenla
