#pragma once

#ifdef _WIN32

#include "services/printing/serial_port_link.h"

#include <memory>

namespace quenla {

// A COM port opened as the file "\\.\COMn". Opening and writing block in the system, so they
// run on a worker thread while the event loop goes on.
class WindowsSerialPortLink final : public SerialPortLink {
public:
    ~WindowsSerialPortLink() override;
    QCoro::Task<bool> open(QString portName) override;
    QCoro::Task<bool> write(QByteArray bytes) override;
    void close() override;

private:
    struct Handle;
    std::shared_ptr<Handle> _handle;
};

}  // namespace quenla

#endif
