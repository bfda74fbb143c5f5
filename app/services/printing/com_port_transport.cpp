/*
 * Opens, writes to and closes the serial ports of Bluetooth printers, with one map from port name
 * to open instance shared by the calls. A connect settles the port name from the saved address or
 * by a search, closes what is held there, then tries the open; on success the instance goes into
 * both the map and the entry, where later prints and probes pick it up. If the opens fail and the
 * printer's MAC is known, it searches again and calls itself once for a different port. After each
 * wait it checks that the transport still lives before it touches a member.
 */
#include "services/printing/com_port_transport.h"

#include "services/printing/print_wait.h"

#include <exception>

namespace quenla {

namespace {

// ESC @ is the ESC/POS reset: it prints nothing, so it can test the link without using paper.
const QByteArray kProbe("\x1b\x40", 2);

bool isSavedPort(const QString& address) {
    return address.startsWith(QLatin1String("COM")) || address.startsWith(QLatin1String("/dev/"));
}

// Errors outside this list end the tries at once: code 87, for instance, goes straight from the
// first failure to the search for another port.
bool mayRetry(const QString& errorText) {
    for (const char* code : {"error code is 433", "error code is 995", "error code is 121", "error code is 5"})
        if (errorText.contains(QLatin1String(code))) return true;
    return false;
}

// Keeps the instance alive while its open runs, also past the limit.
QCoro::Task<bool> openPort(std::shared_ptr<WindowsSerialPortInstance> instance) {
    const bool opened = co_await instance->connect();
    co_return opened;
}

// Like openPort, holds the instance in its own frame, so a write that outlasts the probe's limit
// still has an object to work on.
QCoro::Task<bool> writeProbe(std::shared_ptr<WindowsSerialPortInstance> instance) {
    const bool written = co_await instance->write(kProbe);
    co_return written;
}

// An empty address counts as a missing one. The result may be a port name or a MAC, and connect
// decides which by its prefix.
QString addressOf(const PosPrinterDevice& device) {
    return device.address && !device.address->isEmpty() ? *device.address : device.id;
}

}  // namespace

QString ComPortTransport::parseWindowsError(const QString& errorText) {
    static const std::pair<const char*, const char*> kRows[] = {
        {"error code is 0", "Printer not found. Turn on the printer and check Bluetooth pairing."},
        {"error code is 2", "Printer connection lost. Please re-pair the printer in Windows Settings."},
        {"error code is 5",
         "Printer is busy. Try: 1) Turn printer off/on, 2) Restart Bluetooth in Windows Settings, 3) Remove and "
         "re-pair the printer."},
        {"error code is 31", "Printer not responding. Turn it off and on again."},
        {"error code is 121", "Connection timed out. Move closer to the printer and try again."},
        {"error code is 433", "Bluetooth not ready. Turn off printer, wait 5 seconds, turn it back on and try again."},
        {"error code is 1167", "Printer not connected. Make sure Bluetooth is enabled and printer is on."},
        {"error code is 1168", "Printer not found. Re-pair the printer in Windows Bluetooth Settings."},
        {"error code is 995", "Connection aborted. Please try again."},
        {"error code is 87", "Wrong COM port detected. Try removing and re-pairing the printer."},
    };
    // The first row whose text occurs in the error wins, so the order of the rows matters when one
    // code's text is the start of another's.
    for (const auto& [code, message] : kRows)
        if (errorText.contains(QLatin1String(code))) return QString::fromUtf8(message);
    return QStringLiteral("Connection failed: ") + errorText;
}

QCoro::Task<std::optional<QString>> ComPortTransport::findComPortForDevice(QString mac) {
    // The finder and the log are copied before the wait, so the code after it does not read
    // members of a transport that may be gone. A search that throws ends like one that found
    // nothing.
    const std::shared_ptr<ComPortFinder> finder = _finder;
    const Logger log = _log;
    try {
        const std::optional<QString> port = co_await finder->find(mac);
        co_return port;
    } catch (const std::exception& e) {
        log.warning(QStringLiteral("Error finding COM port: %1").arg(QString::fromUtf8(e.what())));
    }
    co_return std::nullopt;
}

QCoro::Task<bool> ComPortTransport::connect(PosPrinterDevice device, std::shared_ptr<PrinterConnection> entry) {
    std::weak_ptr<int> alive = _alive;
    const Logger log = _log;
    const QString address = addressOf(device);
    QString port;
    std::optional<QString> mac;
    // A saved port is tried without a search. The id is kept as the MAC for a later search when it
    // has colons or at least 12 characters, the length of a MAC without separators.
    if (isSavedPort(address)) {
        port = address;
        if (device.id.contains(u':') || device.id.size() >= 12) mac = device.id;
    } else {
        const std::optional<QString> found = co_await findComPortForDevice(address);
        if (alive.expired()) co_return false;
        if (!found) {
            entry->setError(QStringLiteral("Printer not paired. Please pair \"%1\" in Windows Bluetooth Settings first.")
                                .arg(device.name));
            co_return false;
        }
        port = *found;
        mac = address;
    }

    // An instance still held on this port would keep it busy, so it is taken out of the map,
    // closed and given 300 ms before the port is opened again.
    if (const auto held = _windowsPorts.take(port)) {
        held->disconnect();
        co_await pauseFor(kReopenWaitMs);
        if (alive.expired()) co_return false;
    }

    std::optional<QString> lastError;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        // Each try gets a fresh instance, since an open that passed its limit may still be running
        // on the previous one.
        auto instance = std::make_shared<WindowsSerialPortInstance>(port, _links());
        std::optional<bool> opened;
        QString failure;
        if (!_isPortName(port)) {
            // Not a port of this system: it counts as not found, and nothing is opened.
            failure = QString::fromUtf8(SerialPortError::withCode(2).what());
        } else {
            try {
                opened = co_await withLimit(openPort(instance), kOpenLimitMs);
                // No value means the limit passed, which counts as no answer. A thrown error
                // leaves opened empty instead, and that difference picks the branch below.
                if (!opened) opened = false;
            } catch (const std::exception& e) {
                failure = QString::fromUtf8(e.what());
            }
        }
        if (alive.expired()) co_return false;
        if (opened && *opened) {
            _windowsPorts.insert(port, instance);
            entry->setConnected(true, instance);
            entry->comPort = port;
            co_return true;
        }
        // No answer is retried whatever its cause, after 1 s. Three opens that each reach the
        // limit take 10 + 1 + 10 + 1 + 10 = 32 s before the search below.
        if (opened) {
            lastError = QStringLiteral("Printer not responding. Make sure it is turned on.");
            instance->disconnect();
            if (attempt < kAttempts) {
                co_await pauseFor(kNoAnswerWaitMs);
                if (alive.expired()) co_return false;
            }
            continue;
        }
        log.warning(QStringLiteral("COM port %1 open attempt %2 failed - %3").arg(port).arg(attempt).arg(failure));
        lastError = parseWindowsError(failure);
        instance->disconnect();
        // Leaving here on the last try also skips a wait that no further open would follow.
        if (!mayRetry(failure) || attempt == kAttempts) break;
        if (failure.contains(QLatin1String("error code is 5"))) {
            // The port is held, perhaps by an instance of ours: let it go before the next try.
            if (const auto held = _windowsPorts.take(port)) held->disconnect();
            co_await pauseFor(kBusyWaitMs);
        } else {
            co_await pauseFor(kRetryWaitMs);
        }
        if (alive.expired()) co_return false;
    }

    if (mac && port.startsWith(QLatin1String("COM"))) {
        const std::optional<QString> other = co_await findComPortForDevice(*mac);
        if (alive.expired()) co_return false;
        // The same port again would only repeat the failure, so just a different one is worth a
        // connect.
        if (other && *other != port) {
            log.info(QStringLiteral("Trying %1 found for %2 after %3 failed").arg(*other, *mac, port));
            PosPrinterDevice moved = device;
            moved.address = *other;
            // The found port is tried once; a failure there ends the connect.
            moved.id = QString();
            // With a port name as address and an empty id, the inner call has no MAC and cannot
            // search again, so the recursion stops there. It also writes the entry's error itself,
            // in place of lastError.
            const bool connected = co_await connect(moved, entry);
            co_return connected;
        }
    }
    entry->setError(lastError.value_or(QStringLiteral("Connection failed after 3 attempts")));
    co_return false;
}

QCoro::Task<bool> ComPortTransport::print(std::shared_ptr<PrinterConnection> entry, QByteArray bytes) {
    std::shared_ptr<WindowsSerialPortInstance> instance = entry->connectionHandle;
    // Without a handle in the entry, the map is asked by the device's address or id, which finds
    // something only if that text is itself a port name.
    if (!instance) instance = _windowsPorts.value(addressOf(entry->device));
    if (!instance) co_return false;
    const bool written = co_await instance->write(bytes);
    co_return written;
}

QCoro::Task<bool> ComPortTransport::probe(std::shared_ptr<PrinterConnection> entry) {
    const std::shared_ptr<WindowsSerialPortInstance> instance = entry->connectionHandle;
    if (!instance || !instance->isOpen() || instance->portName.isEmpty()) co_return false;
    const std::optional<bool> written = co_await withLimit(writeProbe(instance), kProbeLimitMs);
    // A write that fails gives false, while one that passes 3 s throws, so callers must handle
    // both.
    if (!written) throw std::runtime_error("COM port write timeout");
    co_return *written;
}

QCoro::Task<void> ComPortTransport::disconnect(std::shared_ptr<PrinterConnection> entry) {
    // The port recorded at connect comes first, because a port found by search is kept under its
    // own name and not under the printer's MAC. An unknown key yields a null instance and nothing
    // is closed.
    const QString key = entry->comPort.value_or(addressOf(entry->device));
    if (const auto instance = _windowsPorts.take(key)) instance->disconnect();
    co_return;
}

QCoro::Task<void> ComPortTransport::releasePorts() {
    // Closing a port of ours cannot fail here (the link ignores close errors), so one try does.
    const auto ports = _windowsPorts;
    // The map is emptied before the closing starts; the copy keeps the instances alive until each
    // is closed.
    _windowsPorts.clear();
    for (const auto& instance : ports) instance->disconnect();
    co_return;
}

}  // namespace quenla
