/*
 * Carries connections, print jobs and probes for Bluetooth printers over one of two routes: the
 * native client or the COM-port transport. start launches the native set-up in the background, and
 * its outcome lands in a shared state that connect, print and probe read on each call. Until that
 * flag is set, or if set-up fails, they pass the work to the COM transport. Native calls run under
 * an outer time limit, and a call may still be going on after its caller has stopped waiting, so
 * whatever it touches is held by shared pointers.
 */
#include "services/printing/bluetooth_printer_transport.h"

#include "core/utils/clock.h"
#include "core/utils/detached_task.h"

#include <QUuid>

#include <exception>

namespace quenla {

namespace {

// The id stands in when the address is missing or empty. The 7 characters removed are the
// "NATIVE:" mark that connectNative puts before an address, so "NATIVE:AA:BB:CC:DD:EE:FF" becomes
// the bare MAC.
QString nativeAddress(const PosPrinterDevice& device) {
    QString address = device.address && !device.address->isEmpty() ? *device.address : device.id;
    if (address.startsWith(QLatin1String("NATIVE:"))) address.remove(0, 7);
    return address;
}

QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// Keep the client alive while a call runs past its outer limit.
QCoro::Task<bool> nativeConnect(std::shared_ptr<NativeThermalPrinter> native, QString address) {
    const bool connected = co_await native->connectBle(address);
    co_return connected;
}

// mayHavePrinted: set when the host did not answer in time or sent part of the job.
QCoro::Task<bool> nativePrint(std::shared_ptr<NativeThermalPrinter> native, QByteArray bytes, QString jobUuid,
                              QString address, QString printerUuid, std::shared_ptr<bool> mayHavePrinted) {
    using Answer = NativeThermalPrinter::PrintAnswer;
    // The answer has three outcomes that matter here, but the return value holds only two. The
    // uncertain one goes out through the shared flag, which stays valid even if the caller has
    // given up waiting.
    const Answer answer = co_await native->printRawBleAnswer(bytes, jobUuid, address, printerUuid);
    *mayHavePrinted = answer == Answer::mayHavePrinted;
    co_return answer == Answer::printed;
}

}  // namespace

BluetoothPrinterTransport::BluetoothPrinterTransport(std::shared_ptr<NativeThermalPrinter> native,
                                                     std::shared_ptr<ComPortTransport> com)
    : _native(std::move(native)), _com(std::move(com)) {}

void BluetoothPrinterTransport::start() {
    _clearPorts = appClock().createTimer();
    _clearPorts->setSingleShot(true);
    // The raw pointer is enough for the timer's handler: this object owns both, and _clearPorts is
    // declared after _com, so the timer is destroyed first.
    ComPortTransport* com = _com.get();
    QObject::connect(_clearPorts.get(), &AppTimer::timeout, _clearPorts.get(), [com] { com->forgetPorts(); });
    _clearPorts->start(kPortMapClearMs);
    // The detached task gets its own shares of the client and the state and does not use this
    // object, so it may finish after the transport is gone.
    startDetached(startNative(_native, _state), QStringLiteral("native Bluetooth start-up"));
}

QCoro::Task<void> BluetoothPrinterTransport::startNative(std::shared_ptr<NativeThermalPrinter> native,
                                                         std::shared_ptr<State> state) {
    QString failure;
    try {
        co_await native->setup();
        // Reached only when setup did not throw, so the flag stays false after a failure and the
        // COM route remains in use.
        state->nativeReady = true;
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!state->nativeReady)
        Logger(QStringLiteral("PrinterConnectionPool"))
            .warning(QStringLiteral("Failed to init native module, falling back to legacy method - %1").arg(failure));
    // Settled after success and after a caught failure alike, and only once nativeReady has its
    // final value, so a waiter that wakes up reads the right route.
    state->startup.settle(true);
}

QCoro::Task<bool> BluetoothPrinterTransport::connect(PosPrinterDevice device, std::shared_ptr<PrinterConnection> entry) {
    // The route is picked anew on each call: a connect made during start-up goes to a COM port,
    // and one made after set-up goes to the native client.
    if (_state->nativeReady) {
        const bool connected = co_await connectNative(device, entry);
        co_return connected;
    }
    const bool connected = co_await _com->connect(device, entry);
    co_return connected;
}

QCoro::Task<bool> BluetoothPrinterTransport::connectNative(PosPrinterDevice device,
                                                           std::shared_ptr<PrinterConnection> entry) {
    // Local shares keep the client, the state and the COM transport alive across the waits below,
    // without going through this object again.
    const std::shared_ptr<NativeThermalPrinter> native = _native;
    const std::shared_ptr<State> state = _state;
    const std::shared_ptr<ComPortTransport> com = _com;
    const QString address = nativeAddress(device);
    native->addLog(QStringLiteral("_connectWindowsBluetooth: %1 (%2)").arg(device.name, address));
    native->addLog(QStringLiteral("Native module ready: %1, Use native: true").arg(boolText(state->nativeReady)));
    if (!state->nativeReady) {
        native->addLog(QStringLiteral("Native module not available, falling back to COM port"));
        const bool connected = co_await com->connect(device, entry);
        co_return connected;
    }
    try {
        native->addLog(QStringLiteral("Attempting native RFCOMM connection..."));
        if (!state->startup.isSettled()) co_await state->startup.wait(-1);
        native->addLog(QStringLiteral("Calling NativeThermalPrinter.connectBle(%1)").arg(address));
        // An empty result means the 12000 ms ran out, which is logged as 12s; false means the
        // client answered that it did not connect. Both end as a failed connection with the same
        // error on the entry.
        const std::optional<bool> answered = co_await withLimit(nativeConnect(native, address), kOuterConnectLimitMs);
        if (!answered)
            native->addLog(crossedLogLine(QStringLiteral("Outer connect timeout (%1s) for %2").arg(kOuterConnectLimitMs / 1000).arg(device.name)));
        const bool connected = answered.value_or(false);
        native->addLog(QStringLiteral("connectBle returned: %1").arg(boolText(connected)));
        if (connected) {
            entry->setConnected(true);
            // The prefix marks the entry as connected through the native client, where a COM
            // connection would have a port name.
            entry->comPort = QStringLiteral("NATIVE:") + address;
            native->addLog(tickedLogLine(QStringLiteral("Connection successful for %1").arg(device.name)));
            co_return true;
        }
        native->addLog(crossedLogLine(QStringLiteral("Connection failed for %1").arg(device.name)));
        entry->setError(QStringLiteral("Native Bluetooth connection failed. Make sure printer is on and paired."));
    } catch (const std::exception& e) {
        native->addLog(crossedLogLine(QStringLiteral("Exception: %1").arg(QString::fromUtf8(e.what()))));
        // An exception becomes an error text on the entry and a false result, so the caller
        // handles it like any failed connection.
        entry->setError(QStringLiteral("Bluetooth error: %1").arg(QString::fromUtf8(e.what())));
    }
    co_return false;
}

QCoro::Task<bool> BluetoothPrinterTransport::print(std::shared_ptr<PrinterConnection> entry, QByteArray bytes) {
    // Decided by the flag as it is now, not by the route the entry was connected over.
    if (_state->nativeReady) {
        const bool printed = co_await printNative(entry, bytes);
        co_return printed;
    }
    const bool printed = co_await _com->print(entry, bytes);
    co_return printed;
}

QCoro::Task<bool> BluetoothPrinterTransport::printNative(std::shared_ptr<PrinterConnection> entry, QByteArray bytes) {
    const std::shared_ptr<NativeThermalPrinter> native = _native;
    const QString address = nativeAddress(entry->device);
    const QString name = entry->device.name;
    // The host's job id is new for every start; it is not the pool's job id.
    const QString jobUuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    native->addLog(QStringLiteral("Print job: %1 (%2), %3 bytes").arg(name, address).arg(bytes.size()));
    native->addLog(QStringLiteral("Calling printRawBle, jobUuid: %1").arg(jobUuid));
    try {
        // On the heap and shared, because nativePrint may write to it after the limit has passed
        // and this coroutine has ended.
        const auto mayHavePrinted = std::make_shared<bool>(false);
        const std::optional<bool> answered = co_await withLimit(
            nativePrint(native, bytes, jobUuid, address, entry->printerId, mayHavePrinted), kOuterPrintLimitMs);
        if (!answered) native->addLog(crossedLogLine(QStringLiteral("Outer timeout (%1s) for %2").arg(kOuterPrintLimitMs / 1000).arg(name)));
        // Without an answer, or with part of it sent, the job may be on paper: not to be started again.
        if (!answered || *mayHavePrinted) entry->mayHavePrinted = true;
        // A timeout returns false, as a plain failure does. What tells them apart is
        // entry->mayHavePrinted, so a caller must check it before sending the job again.
        const bool printed = answered.value_or(false);
        native->addLog(printed ? tickedLogLine(QStringLiteral("Print successful for %1").arg(name))
                               : crossedLogLine(QStringLiteral("Print returned false for %1").arg(name)));
        co_return printed;
    } catch (const std::exception& e) {
        native->addLog(crossedLogLine(QStringLiteral("Print exception: %1").arg(QString::fromUtf8(e.what()))));
    }
    co_return false;
}

QCoro::Task<bool> BluetoothPrinterTransport::probe(std::shared_ptr<PrinterConnection> entry) {
    if (_state->nativeReady) {
        // The local share keeps the client alive while the check is awaited.
        const std::shared_ptr<NativeThermalPrinter> native = _native;
        const bool enabled = co_await native->checkBleEnabled();
        co_return enabled;
    }
    const bool answered = co_await _com->probe(entry);
    co_return answered;
}

QCoro::Task<void> BluetoothPrinterTransport::disconnect(std::shared_ptr<PrinterConnection> entry) {
    // Goes to the COM transport whatever the native flag says, since an entry may have been
    // connected over a COM port before set-up ended.
    co_await _com->disconnect(entry);
}

QCoro::Task<void> BluetoothPrinterTransport::releasePorts() { co_await _com->releasePorts(); }

}  // namespace quenla
