/*
 * Runs each use of the shared USB connector as a coroutine that first takes a lock, then works,
 * then releases it. Print and probe go through the same connect, settle, send and disconnect
 * sequence and differ in their bytes and time limit. Exceptions from the connector are caught and
 * logged or dropped, so callers get a plain false and the lock is released on failure as well. The
 * lock flag and the writer count are shared by pointer.
 */
#include "services/printing/usb_printer_transport.h"

#include "core/errors/exceptions.h"
#include "services/printing/print_wait.h"

#include <exception>
#include <stdexcept>

namespace quenla {

namespace {

// ESC @ is the ESC/POS reset command. It puts nothing on paper, so a probe can send it to a real
// printer.
const QByteArray kInitialise("\x1b\x40", 2);

// The connector is taken by value, so this coroutine's frame keeps it alive for as long as the
// call runs.
QCoro::Task<bool> connectVia(std::shared_ptr<UsbPrinterConnector> connector, QString name, UsbIds ids) {
    const bool connected = co_await connector->connect(name, ids);
    co_return connected;
}

// Counts itself among the live writers until it ends.
QCoro::Task<bool> sendVia(std::shared_ptr<UsbPrinterConnector> connector, QByteArray bytes, std::shared_ptr<int> writers) {
    ++*writers;
    // A shared_ptr runs its deleter even for a null pointer, so the count drops on a normal return
    // and on an exception alike.
    const std::shared_ptr<void> done(nullptr, [writers](void*) { --*writers; });
    const bool sent = co_await connector->send(bytes);
    co_return sent;
}

}  // namespace

// Nothing suspends between the last look at the flag and setting it, so two waiters on one event
// loop cannot both get through. Waiters have no queue: whichever wakes first after a release takes
// the lock.
QCoro::Task<void> UsbPrinterTransport::acquireLock(QString printerId) {
    while (*_locked) co_await pauseFor(kLockPollMs);
    *_locked = true;
    _log.debug(QStringLiteral("[USB] Lock taken for %1").arg(printerId));
}

void UsbPrinterTransport::releaseLock(const QString& printerId) {
    *_locked = false;
    _log.debug(QStringLiteral("[USB] Lock released by %1").arg(printerId));
}

QCoro::Task<bool> UsbPrinterTransport::connect(PosPrinterDevice device, std::shared_ptr<PrinterConnection> entry) {
    co_await acquireLock(device.id);
    bool connected = false;
    std::exception_ptr failure;
    try {
        const UsbIds ids = deviceUsbIds(device);
        connected = co_await connectVia(_connector, device.systemPrinterName(), ids);
    } catch (...) {
        // Kept for later so that one release below serves success and failure alike.
        failure = std::current_exception();
    }
    releaseLock(device.id);
    if (failure) {
        _log.error(QStringLiteral("USB connection error: %1").arg(describeError(failure)));
        co_return false;
    }
    if (!connected) {
        entry->setError(QStringLiteral("USB printer %1 not found").arg(device.systemPrinterName()));
        co_return false;
    }
    entry->setConnected(true);
    co_return true;
}

// `device` and `timedOut` are not copied into this coroutine and must outlive it. Print and probe
// ensure that by holding the entry and the flag in their own frames while they wait. The caller
// must already hold the lock.
QCoro::Task<bool> UsbPrinterTransport::sendTo(const PosPrinterDevice& device, QByteArray bytes, int sendLimitMs,
                                              bool* timedOut) {
    const QString name = device.systemPrinterName();
    const std::shared_ptr<int> writers = _writers;
    std::exception_ptr failure;
    bool sent = false;
    try {
        const UsbIds ids = deviceUsbIds(device);
        const std::optional<bool> connected = co_await withLimit(connectVia(_connector, name, ids), kConnectLimitMs);
        // An empty optional means the limit passed; a false inside it is the connector's own
        // answer.
        if (!connected) throw std::runtime_error("USB connect timeout");
        if (!*connected) throw std::runtime_error("printer not found");
        co_await pauseFor(kSettleMs);
        const std::optional<bool> answer = co_await withLimit(sendVia(_connector, bytes, writers), sendLimitMs);
        if (!answer) {
            // Part of the job may be on paper. The write stops here, and nothing else uses the
            // connector (the lock stays taken) while it lives.
            *timedOut = true;
            // Cancelling only asks. The loop after it waits until sendVia has really ended and the
            // count is 0, which for a connector that cannot cancel means the full length of the
            // write.
            _connector->cancelSend();
            while (*writers > 0) co_await pauseFor(kLockPollMs);
            throw std::runtime_error("USB send timeout");
        }
        sent = *answer;
    } catch (...) {
        // C++ allows no co_await inside a catch block, so the exception is carried out to where
        // the disconnect can be awaited.
        failure = std::current_exception();
    }
    if (failure) _log.error(QStringLiteral("[USB] ❌ Print failed to %1 - %2").arg(name, describeError(failure)));
    std::exception_ptr disconnectFailure;
    try {
        // Runs after a failure too, so that the connector does not go on holding this printer when
        // the next step takes the lock.
        co_await _connector->disconnect();
    } catch (...) {
        disconnectFailure = std::current_exception();
    }
    if (disconnectFailure)
        _log.warning(QStringLiteral("[USB] Disconnect warning: %1").arg(describeError(disconnectFailure)));
    // The caller still holds the lock during this pause, so the next job starts only after it.
    if (!failure) co_await pauseFor(kReleaseMs);
    // A failed disconnect is only a warning: a job that was sent still counts as sent.
    co_return sent && !failure;
}

QCoro::Task<bool> UsbPrinterTransport::print(std::shared_ptr<PrinterConnection> entry, QByteArray bytes) {
    co_await acquireLock(entry->printerId);
    bool timedOut = false;
    const bool sent = co_await sendTo(entry->device, bytes, kSendLimitMs, &timedOut);
    releaseLock(entry->printerId);
    if (timedOut) entry->mayHavePrinted = true;
    co_return sent;
}

QCoro::Task<bool> UsbPrinterTransport::probe(std::shared_ptr<PrinterConnection> entry) {
    co_await acquireLock(entry->printerId);
    bool timedOut = false;
    const bool answered = co_await sendTo(entry->device, kInitialise, kProbeLimitMs, &timedOut);
    releaseLock(entry->printerId);
    co_return answered;
}

QCoro::Task<void> UsbPrinterTransport::disconnect(std::shared_ptr<PrinterConnection> entry) {
    co_await acquireLock(entry->printerId);
    std::exception_ptr failure;
    try {
        // A throw from the connector ends here, so the lock is released whatever happens.
        co_await _connector->disconnect();
    } catch (...) {
        failure = std::current_exception();
    }
    releaseLock(entry->printerId);
}

}  // namespace quenla
