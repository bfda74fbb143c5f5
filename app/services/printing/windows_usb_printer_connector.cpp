/*
 * Sends raw bytes to a printer through its Windows spooler queue. connect checks that the queue
 * opens and keeps only its name in _printer; send opens the queue anew for each call and writes
 * one document; disconnect forgets the name. An empty _printer means not connected, and send then
 * answers false. The spooler calls run without a suspension, so the caller waits for them.
 */
#ifdef _WIN32

#include "services/printing/windows_usb_printer_connector.h"

#include <windows.h>
#include <winspool.h>

#include <memory>

namespace quenla {

namespace {

bool queueExists(const std::wstring& printer) {
    HANDLE handle = nullptr;
    if (!OpenPrinterW(const_cast<LPWSTR>(printer.c_str()), &handle, nullptr)) return false;
    ClosePrinter(handle);
    return true;
}

// One RAW document with the bytes as they are; true when the spooler took every byte.
bool rawJob(const std::wstring& printer, const char* data, DWORD size) {
    HANDLE handle = nullptr;
    if (!OpenPrinterW(const_cast<LPWSTR>(printer.c_str()), &handle, nullptr)) return false;
    wchar_t docName[] = L"Quenla POS";
    wchar_t dataType[] = L"RAW";
    DOC_INFO_1W info{docName, nullptr, dataType};
    bool ok = false;
    // The job id is 0 on failure. A page or document is ended only if its start succeeded.
    if (StartDocPrinterW(handle, 1, reinterpret_cast<LPBYTE>(&info)) != 0) {
        if (StartPagePrinter(handle)) {
            DWORD written = 0;
            ok = WritePrinter(handle, const_cast<char*>(data), size, &written) && written == size;
            EndPagePrinter(handle);
        }
        // A failed end turns a full write into false.
        if (!EndDocPrinter(handle)) ok = false;
    }
    ClosePrinter(handle);
    return ok;
}

}  // namespace

QCoro::Task<bool> WindowsUsbPrinterConnector::connect(QString systemName, UsbIds) {
    _printer = systemName.toStdWString();
    // A failed connect also drops the queue of an earlier one.
    if (_printer.empty() || !queueExists(_printer)) {
        _printer.clear();
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> WindowsUsbPrinterConnector::send(QByteArray bytes) {
    if (_printer.empty()) co_return false;
    co_return rawJob(_printer, bytes.constData(), DWORD(bytes.size()));
}

QCoro::Task<void> WindowsUsbPrinterConnector::disconnect() {
    _printer.clear();
    co_return;
}

std::shared_ptr<UsbPrinterConnector> platformUsbPrinterConnector() {
    return std::make_shared<WindowsUsbPrinterConnector>();
}

}  // namespace quenla

#endif
