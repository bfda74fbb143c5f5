/*
 * Opens, writes and closes one serial port through QSerialPort on systems other than Windows. A
 * port is stored only once it is open, so a null _port means closed. A failed open() throws, while
 * a failed write() answers false.
 */
#ifndef _WIN32

#include "services/printing/qt_serial_port_link.h"

#include "services/printing/print_wait.h"

namespace quenla {

// Permission and open errors share one code, and errors not listed become 31.
unsigned long QtSerialPortLink::codeOf(QSerialPort::SerialPortError error) {
    switch (error) {
    case QSerialPort::PermissionError:
    case QSerialPort::OpenError: return 5;
    case QSerialPort::DeviceNotFoundError: return 2;
    case QSerialPort::TimeoutError: return 121;
    case QSerialPort::ResourceError: return 995;
    default: return 31;
    }
}

QCoro::Task<bool> QtSerialPortLink::open(QString portName) {
    // The old port is released first, so the same name can be opened again.
    close();
    auto port = std::make_unique<QSerialPort>();
    port->setPortName(portName);
    port->setBaudRate(QSerialPort::Baud9600);
    port->setDataBits(QSerialPort::Data8);
    port->setParity(QSerialPort::NoParity);
    port->setStopBits(QSerialPort::OneStop);
    port->setFlowControl(QSerialPort::NoFlowControl);
    if (!port->open(QIODevice::ReadWrite)) throw SerialPortError::withCode(codeOf(port->error()));
    _port = std::move(port);
    co_return true;
}

QCoro::Task<bool> QtSerialPortLink::write(QByteArray bytes) {
    if (!_port || !_port->isOpen()) co_return false;
    if (_port->write(bytes) != bytes.size()) co_return false;
    // With nothing left to send, no further bytesWritten would come and the wait would run to its
    // limit.
    if (_port->bytesToWrite() == 0) co_return true;
    // Waits until the port took every byte, on the event loop.
    auto latch = std::make_shared<Latch>();
    QSerialPort* port = _port.get();
    QObject::connect(port, &QSerialPort::bytesWritten, latch->signal(), [latch, port] {
        // The signal may report only part of the data, so the wait ends when the buffer is empty.
        if (port->bytesToWrite() == 0) latch->settle(true);
    });
    QObject::connect(port, &QSerialPort::errorOccurred, latch->signal(), [latch](QSerialPort::SerialPortError error) {
        if (error != QSerialPort::NoError) latch->settle(false);
    });
    const std::optional<bool> done = co_await latch->wait(kWriteLimitMs);
    // No value means that the time ran out, which counts as a failed write.
    co_return done.value_or(false);
}

void QtSerialPortLink::close() {
    if (_port) _port->close();
    _port.reset();
}

std::unique_ptr<SerialPortLink> platformSerialPortLink() { return std::make_unique<QtSerialPortLink>(); }

}  // namespace quenla

#endif
