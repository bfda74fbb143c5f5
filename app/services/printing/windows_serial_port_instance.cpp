/*
 * Feeds a job to a serial link in pieces and tracks whether the port is still usable.
 */
#include "services/printing/windows_serial_port_instance.h"

#include "services/printing/print_wait.h"

namespace quenla {

QCoro::Task<bool> WindowsSerialPortInstance::connect() {
    if (_isOpen) disconnect();
    // The flag is already false at this point, so it stays false if open throws.
    _isOpen = co_await _link->open(portName);
    if (!_isOpen) _link->close();
    co_return _isOpen;
}

QCoro::Task<bool> WindowsSerialPortInstance::write(QByteArray bytes) {
    if (!_isOpen) co_return false;
    for (qsizetype at = 0; at < bytes.size(); at += kPieceBytes) {
        if (at > 0) co_await pauseFor(kPieceGapMs);
        // A disconnect may have come during the pause.
        if (!_isOpen) co_return false;
        // mid() shortens the last piece: 1200 bytes go out as 512, 512 and 176.
        const bool written = co_await _link->write(bytes.mid(at, kPieceBytes));
        if (!written) {
            _isOpen = false;
            co_return false;
        }
    }
    co_return true;
}

void WindowsSerialPortInstance::disconnect() {
    _link->close();
    _isOpen = false;
}

}  // namespace quenla
