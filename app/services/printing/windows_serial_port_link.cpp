/*
 * Drives a Windows COM port with blocking system calls, moved to worker threads so that the event
 * loop is not held up by opening or writing. The link and a running write share one handle object,
 * and its mutex keeps the file from being closed in the middle of a write. A close therefore waits
 * for a write under way.
 */
#ifdef _WIN32

#include "services/printing/windows_serial_port_link.h"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <windows.h>

#include <mutex>
#include <string>

namespace quenla {

// The system handle, shared with a worker that may still be writing.
struct WindowsSerialPortLink::Handle {
    std::mutex lock;
    HANDLE file = INVALID_HANDLE_VALUE;

    ~Handle() { closeFile(); }
    // May be called repeatedly: the handle is reset after closing, so the destructor does not
    // close it twice.
    void closeFile() {
        const std::lock_guard guard(lock);
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        file = INVALID_HANDLE_VALUE;
    }
};

namespace {

// The file of the port and its line settings; the error code, or 0 on success.
DWORD openPort(const std::wstring& name, HANDLE& out) {
    // Windows needs the "\\.\" prefix for ports above COM9: "COM10" becomes "\\.\COM10".
    const std::wstring path = L"\\\\.\\" + name;
    // Share mode 0 gives exclusive use, which serial ports require. Without the overlapped flag,
    // WriteFile blocks until it is done or times out.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return GetLastError();
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(file, &dcb)) {
        // Read before CloseHandle, which may overwrite the last error.
        const DWORD code = GetLastError();
        CloseHandle(file);
        return code;
    }
    dcb.BaudRate = CBR_9600;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    if (!SetCommState(file, &dcb)) {
        const DWORD code = GetLastError();
        CloseHandle(file);
        return code;
    }
    COMMTIMEOUTS timeouts{};
    // The per-byte multiplier stays 0, so each write gets 5 s whatever its length. At 9600 baud,
    // 512 bytes need about 0.53 s.
    timeouts.WriteTotalTimeoutConstant = 5000;
    SetCommTimeouts(file, &timeouts);
    out = file;
    return 0;
}

}  // namespace

WindowsSerialPortLink::~WindowsSerialPortLink() { close(); }

QCoro::Task<bool> WindowsSerialPortLink::open(QString portName) {
    close();
    const std::wstring name = portName.toStdWString();
    struct Opened {
        DWORD code = 0;
        HANDLE file = INVALID_HANDLE_VALUE;
    };
    const Opened opened = co_await QtConcurrent::run([name] {
        Opened result;
        result.code = openPort(name, result.file);
        return result;
    });
    // Thrown before _handle is set, so a failed open leaves the link closed.
    if (opened.code != 0) throw SerialPortError::withCode(opened.code);
    auto handle = std::make_shared<Handle>();
    handle->file = opened.file;
    _handle = handle;
    co_return true;
}

QCoro::Task<bool> WindowsSerialPortLink::write(QByteArray bytes) {
    // The local copy keeps the handle object alive if close() resets the member while the worker
    // runs.
    const std::shared_ptr<Handle> handle = _handle;
    if (!handle) co_return false;
    const bool written = co_await QtConcurrent::run([handle, bytes] {
        const std::lock_guard guard(handle->lock);
        // The port may have been closed before the worker got the lock.
        if (handle->file == INVALID_HANDLE_VALUE) return false;
        DWORD done = 0;
        // A write that times out can still report success with fewer bytes, so the count is
        // compared too.
        return WriteFile(handle->file, bytes.constData(), DWORD(bytes.size()), &done, nullptr) != 0 &&
               done == DWORD(bytes.size());
    });
    co_return written;
}

void WindowsSerialPortLink::close() {
    if (_handle) _handle->closeFile();
    _handle.reset();
}

std::unique_ptr<SerialPortLink> platformSerialPortLink() { return std::make_unique<WindowsSerialPortLink>(); }

}  // namespace quenla

#endif
