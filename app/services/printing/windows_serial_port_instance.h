#pragma once

#include "services/printing/serial_port_link.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <memory>

namespace quenla {

// One COM port of the pool over a serial link: opened, written in 512-byte pieces 50 ms
// apart, closed.
class WindowsSerialPortInstance {
public:
    static constexpr int kPieceBytes = 512;
    static constexpr int kPieceGapMs = 50;

    WindowsSerialPortInstance(QString portName, std::unique_ptr<SerialPortLink> link)
        : portName(std::move(portName)), _link(std::move(link)) {}
    ~WindowsSerialPortInstance() { disconnect(); }

    const QString portName;
    bool isOpen() const { return _isOpen; }

    // Closes first when open; true, false, or throws the link's SerialPortError.
    [[nodiscard]] QCoro::Task<bool> connect();
    // False when not open; a failed write marks the port not open.
    [[nodiscard]] QCoro::Task<bool> write(QByteArray bytes);
    void disconnect();

private:
    std::unique_ptr<SerialPortLink> _link;
    bool _isOpen = false;
};

}  // namespace quenla
