#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <stdexcept>

namespace quenla {

// A failed open. The text carries the system's code as "error code is <code>" (Windows codes;
// Linux maps its errors onto them: permission 5, not found 2, time-out 121, resource 995).
class SerialPortError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    static SerialPortError withCode(unsigned long code);
};

// One serial port of the system at 9600 baud, 8 data bits, no parity, one stop bit.
class SerialPortLink {
public:
    virtual ~SerialPortLink() = default;
    // True when open; false when the system gave no reason; throws SerialPortError otherwise.
    [[nodiscard]] virtual QCoro::Task<bool> open(QString portName) = 0;
    // True when every byte was handed to the port.
    [[nodiscard]] virtual QCoro::Task<bool> write(QByteArray bytes) = 0;
    // Errors while closing are ignored.
    virtual void close() = 0;
};

using SerialPortLinkFactory = std::function<std::unique_ptr<SerialPortLink>()>;

// Links of the platform the till runs on: Windows files "\\.\COMn", elsewhere QSerialPort.
std::unique_ptr<SerialPortLink> platformSerialPortLink();

}  // namespace quenla
