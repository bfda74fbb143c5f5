#pragma once

#ifndef _WIN32

#include "services/printing/serial_port_link.h"

#include <QSerialPort>

#include <memory>

namespace quenla {

// QSerialPort, its errors mapped onto the Windows codes that the transport reads.
class QtSerialPortLink final : public SerialPortLink {
public:
    static constexpr int kWriteLimitMs = 5000;

    QCoro::Task<bool> open(QString portName) override;
    QCoro::Task<bool> write(QByteArray bytes) override;
    void close() override;

    static unsigned long codeOf(QSerialPort::SerialPortError error);

private:
    std::unique_ptr<QSerialPort> _port;
};

}  // namespace quenla

#endif
