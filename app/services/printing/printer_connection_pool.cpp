/*
 * Queues raw print jobs per printer and runs them through the transport of the printer's
 * connection kind. addPrintJob appends a job and starts processQueue, which takes the head of the
 * queue, reconnects if needed and prints. jobSucceeded and jobFailed then schedule the next run,
 * so a queue keeps moving until it is empty. print wraps this in a latch to let a caller await the
 * outcome. Coroutines can outlive the pool, so after a pause they check a weak copy of _alive
 * before they touch its members again.
 */
#include "services/printing/printer_connection_pool.h"

#include "core/errors/exceptions.h"
#include "core/utils/detached_task.h"
#include "services/printing/bluetooth_printer_transport.h"
#include "services/printing/network_printer_transport.h"
#include "services/printing/print_wait.h"
#include "services/printing/usb_printer_transport.h"

#include <QUuid>

#include <exception>
#include <utility>

namespace quenla {

PrinterConnectionPool::Transports PrinterConnectionPool::platformTransports() {
    // The order must follow the fields of Transports: all three have the same pointer type, so a
    // swapped pair would still compile.
    return {std::make_shared<BluetoothPrinterTransport>(), std::make_shared<NetworkPrinterTransport>(),
            std::make_shared<UsbPrinterTransport>(platformUsbPrinterConnector())};
}

PrinterConnectionPool::PrinterConnectionPool(Transports transports) : _transports(std::move(transports)) {
    _healthTimer = appClock().createTimer();
    _healthTimer->setSingleShot(false);
    // The timer is also the context object, so the connection ends with it and the callback cannot
    // reach a destroyed pool.
    QObject::connect(_healthTimer.get(), &AppTimer::timeout, _healthTimer.get(), [this] { checkHealth(); });
    _healthTimer->start(kHealthCheckMs);
    for (const auto& transport : {_transports.bluetooth, _transports.network, _transports.usb}) transport->start();
}

// Disconnects no printer itself. Releasing _alive makes coroutines that are still waiting stop at
// their next check.
PrinterConnectionPool::~PrinterConnectionPool() = default;

std::shared_ptr<PrinterTransport> PrinterConnectionPool::transportFor(PrinterConnectionType type) const {
    switch (type) {
    case PrinterConnectionType::bluetooth: return _transports.bluetooth;
    case PrinterConnectionType::network: return _transports.network;
    case PrinterConnectionType::usb: return _transports.usb;
    }
    // Reached only by a value outside the cases above.
    return _transports.network;
}

std::shared_ptr<PrinterConnection> PrinterConnectionPool::getConnection(const QString& printerId) const {
    for (const auto& entry : _connections)
        if (entry->printerId == printerId) return entry;
    return nullptr;
}

bool PrinterConnectionPool::isConnected(const QString& printerId) const {
    const auto entry = getConnection(printerId);
    return entry && entry->isConnected;
}

QCoro::Task<bool> PrinterConnectionPool::connect(PosPrinterDevice device) {
    std::weak_ptr<int> alive = _alive;
    auto entry = getConnection(device.id);
    // The entry stays even if connecting fails, so jobs can be queued for the printer and
    // processQueue can try to connect again.
    if (!entry) {
        entry = std::make_shared<PrinterConnection>(device.id, device);
        _connections.append(entry);
    }
    const auto transport = transportFor(device.connectionType);
    bool connected = false;
    std::exception_ptr failure;
    try {
        connected = co_await transport->connect(device, entry);
    } catch (...) {
        failure = std::current_exception();
    }
    // The pool may have gone during the wait; the answer then comes from locals alone and no
    // callback runs.
    if (alive.expired()) co_return connected && !failure;
    if (failure) {
        entry->setError(QStringLiteral("Connection error: %1").arg(describeError(failure)));
        co_return false;
    }
    if (connected) {
        // The transport may have marked the entry already. If not, it is marked here, and
        // preserveHandle keeps a port handle the transport has stored.
        if (!entry->isConnected) entry->setConnected(true, {}, true);
        if (onConnectionChanged) onConnectionChanged(device.id, true);
        co_return true;
    }
    // A more exact message left by the transport wins over this general one.
    if (!entry->lastError) entry->lastError = QStringLiteral("Connection failed");
    entry->isConnected = false;
    if (onConnectionChanged) onConnectionChanged(device.id, false);
    co_return false;
}

QCoro::Task<bool> PrinterConnectionPool::print(QString printerId, QByteArray bytes, QString key) {
    // Shared with the job's callbacks, which can run long after this coroutine has given up
    // waiting.
    auto latch = std::make_shared<Latch>();
    const PrintJob::ErrorCallback onError = [latch](const QString&, const QString&) { latch->settle(false); };
    const PrintJob::SuccessCallback onSuccess = [latch](const QString&) { latch->settle(true); };
    const auto entry = getConnection(printerId);
    std::shared_ptr<PrintJob> pending;
    if (entry && !key.isEmpty()) {
        if (_mayHavePrintedKeys.contains(key)) {
            _log.warning(QStringLiteral("Job %1 for %2 may have printed; not sent again").arg(key, printerId));
            co_return false;
        }
        // A printing job is still in the queue, so this finds waiting and running jobs alike.
        for (const auto& job : entry->jobQueue())
            if (job->key == key) pending = job;
    }
    if (pending) {
        _log.info(QStringLiteral("Job %1 for %2 is still queued; waiting for it").arg(key, printerId));
        // Callbacks are chained, so every caller waiting for the job hears how it ends. The bytes
        // of this later call are not used.
        pending->onError = [earlier = pending->onError, onError](const QString& id, const QString& error) {
            if (earlier) earlier(id, error);
            onError(id, error);
        };
        pending->onSuccess = [earlier = pending->onSuccess, onSuccess](const QString& id) {
            if (earlier) earlier(id);
            onSuccess(id);
        };
    } else {
        const QString jobId = addPrintJob(bytes, onError, onSuccess, printerId, key);
        if (jobId.isEmpty()) co_return false;
    }
    // The job may already have ended by now; the latch keeps the outcome, so it is not lost.
    const std::optional<bool> printed = co_await latch->wait(kPrintLimitMs);
    if (!printed) {
        // A fresh logger, because the pool and its _log may be gone after the wait.
        Logger(QStringLiteral("PrinterConnectionPool")).warning(QStringLiteral("Print timeout for %1").arg(printerId));
        co_return false;
    }
    co_return *printed;
}

QString PrinterConnectionPool::addPrintJob(QByteArray bytes, PrintJob::ErrorCallback onError,
                                           PrintJob::SuccessCallback onSuccess, const QString& printerId,
                                           const QString& key) {
    // connect must have been called for this printer before, though it need not have succeeded.
    const auto entry = getConnection(printerId);
    if (!entry) {
        _log.warning(QStringLiteral("Printer %1 not found, job not queued").arg(printerId));
        return {};
    }
    auto job = std::make_shared<PrintJob>();
    job->id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    job->bytes = startingWithReset(std::move(bytes));
    job->key = key;
    job->onError = std::move(onError);
    job->onSuccess = std::move(onSuccess);
    entry->addJob(job);
    _log.info(QStringLiteral("Added job %1 to %2 queue (%3 jobs)").arg(job->id, printerId).arg(entry->jobQueue().size()));
    // If another job is printing, this run ends at once and the new job gets its turn from the run
    // scheduled when that one finishes.
    startDetached(processQueue(printerId), QStringLiteral("print queue of ") + printerId);
    return job->id;
}

void PrinterConnectionPool::scheduleProcessing(const QString& printerId, int delayMs) {
    startDetached(processLater(printerId, delayMs), QStringLiteral("print queue of ") + printerId);
}

// The id is taken by value, since a reference could dangle once the coroutine pauses.
QCoro::Task<void> PrinterConnectionPool::processLater(QString printerId, int delayMs) {
    std::weak_ptr<int> alive = _alive;
    co_await pauseFor(delayMs);
    if (alive.expired()) co_return;
    co_await processQueue(printerId);
}

QCoro::Task<void> PrinterConnectionPool::processQueue(QString printerId) {
    std::weak_ptr<int> alive = _alive;
    const auto entry = getConnection(printerId);
    if (!entry) co_return;
    // New jobs, retries and finished jobs can all trigger a run, so runs may overlap; this lets
    // only one of them print.
    if (entry->currentJob && entry->currentJob->status == PrintJobStatus::printing) co_return;
    // The job is read but not removed, so a failed one stays at the head and is retried before
    // later jobs.
    const auto job = entry->nextJob();
    if (!job) co_return;
    // Taken before the first pause, so that no other run can start a job meanwhile.
    entry->currentJob = job;
    job->markPrinting();

    if (!entry->isConnected) {
        // A failed reconnect costs an attempt just as a failed print does, since markPrinting has
        // already counted it.
        const bool reconnected = co_await connect(entry->device);
        if (alive.expired()) co_return;
        if (!reconnected || !entry->isConnected) {
            jobFailed(entry, job, QStringLiteral("Printer not connected"));
            co_return;
        }
    }
    // Cleared first, so that a mark from before this print cannot block a retry.
    entry->mayHavePrinted = false;
    const bool printed = co_await executePrint(entry, job->bytes);
    if (alive.expired()) co_return;
    const bool mayHavePrinted = std::exchange(entry->mayHavePrinted, false);
    if (printed) jobSucceeded(entry, job);
    // Started again it could print twice.
    else if (mayHavePrinted) jobFailed(entry, job, QStringLiteral("Print failed unseen or in part; it may have printed"), false);
    else jobFailed(entry, job, QStringLiteral("Print failed"));
}

// Touches no pool member after the wait. The local pointers keep transport and entry alive even if
// the pool is destroyed meanwhile.
QCoro::Task<bool> PrinterConnectionPool::executePrint(std::shared_ptr<PrinterConnection> entry, QByteArray bytes) {
    const auto transport = transportFor(entry->type);
    const Logger log(QStringLiteral("PrinterConnectionPool"));
    bool printed = false;
    std::exception_ptr failure;
    try {
        printed = co_await transport->print(entry, bytes);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        log.error(QStringLiteral("Execute print error: %1").arg(describeError(failure)));
        // An exception counts as a failed print; processQueue still reads mayHavePrinted and
        // decides about a retry.
        co_return false;
    }
    if (printed) entry->updateActivity();
    co_return printed;
}

void PrinterConnectionPool::jobSucceeded(const std::shared_ptr<PrinterConnection>& entry,
                                         const std::shared_ptr<PrintJob>& job) {
    job->markCompleted();
    // Removed before the callbacks run, so a callback that prints again with the same key does not
    // attach itself to this finished job.
    entry->removeJob(job->id);
    if (job->onSuccess) job->onSuccess(job->id);
    if (onJobCompleted) onJobCompleted(entry->printerId, job->id);
    scheduleProcessing(entry->printerId, kNextJobDelayMs);
}

void PrinterConnectionPool::jobFailed(const std::shared_ptr<PrinterConnection>& entry,
                                      const std::shared_ptr<PrintJob>& job, const QString& error, bool retry) {
    _log.warning(QStringLiteral("Job %1 failed - %2 (attempt %3/%4)")
                     .arg(job->id, error)
                     .arg(job->attempts)
                     .arg(job->maxAttempts));
    job->markFailed();
    // With maxAttempts 3, failures 1 and 2 go on to the retry below and failure 3 ends the job.
    // Without retry the first failure ends it.
    if (!retry || job->attempts >= job->maxAttempts) {
        // markFailed leaves the job idle while attempts remain, so a job ended early needs its
        // status set here.
        job->status = PrintJobStatus::failed;
        if (!retry && !job->key.isEmpty()) {
            // Recorded before onError runs, so a caller that tries again from there is already
            // refused. Beyond kKeptKeys the oldest key is forgotten.
            _mayHavePrintedKeys.append(job->key);
            while (_mayHavePrintedKeys.size() > kKeptKeys) _mayHavePrintedKeys.removeFirst();
        }
        entry->removeJob(job->id);
        if (job->onError) job->onError(job->id, error);
        if (onJobFailed) onJobFailed(entry->printerId, job->id, error);
        scheduleProcessing(entry->printerId, kNextJobDelayMs);
        return;
    }
    // The job keeps its place in the queue and its callbacks stay silent until the final outcome.
    entry->currentJob.reset();
    scheduleProcessing(entry->printerId, kRetryDelayMs);
}

QCoro::Task<bool> PrinterConnectionPool::verifyConnection(QString printerId) {
    std::weak_ptr<int> alive = _alive;
    const auto entry = getConnection(printerId);
    if (!entry || !entry->isConnected) co_return false;
    const auto transport = transportFor(entry->type);
    bool answered = false;
    try {
        answered = co_await transport->probe(entry);
    } catch (...) {
        // A probe that throws counts as no answer.
        answered = false;
    }
    if (alive.expired()) co_return answered;
    // Without an answer the entry also loses its port handle, and the next job has to reconnect
    // first.
    if (answered) entry->updateActivity();
    else entry->setConnected(false);
    co_return answered;
}

// The entry and its queued jobs remain; a later run of the queue connects again.
QCoro::Task<void> PrinterConnectionPool::disconnect(QString printerId) {
    std::weak_ptr<int> alive = _alive;
    const auto entry = getConnection(printerId);
    if (!entry) co_return;
    const auto transport = transportFor(entry->type);
    try {
        co_await transport->disconnect(entry);
    } catch (...) {
        // A printer that cannot be told is disconnected all the same.
    }
    // Done before the check of the pool, because this coroutine holds the entry itself.
    entry->setConnected(false);
    if (alive.expired()) co_return;
    if (onConnectionChanged) onConnectionChanged(printerId, false);
}

QCoro::Task<void> PrinterConnectionPool::disconnectAll() {
    std::weak_ptr<int> alive = _alive;
    // The ids are copied first, since connect may append to _connections during a wait and
    // invalidate a running loop over it.
    QStringList ids;
    for (const auto& entry : _connections) ids << entry->printerId;
    for (const QString& id : ids) {
        if (alive.expired()) co_return;
        co_await disconnect(id);
    }
    if (alive.expired()) co_return;
    // The local pointer keeps the transport alive through the wait even if the pool goes.
    const auto bluetooth = _transports.bluetooth;
    co_await bluetooth->releasePorts();
}

void PrinterConnectionPool::dispose() {
    _healthTimer->stop();
    // Runs on after dispose returns, and stops early if the pool is destroyed before it is done.
    startDetached(disconnectAll(), QStringLiteral("disconnecting printers"));
}

QCoro::Task<void> PrinterConnectionPool::forceReleaseAllPorts() {
    std::weak_ptr<int> alive = _alive;
    const auto bluetooth = _transports.bluetooth;
    co_await bluetooth->releasePorts();
    if (alive.expired()) co_return;
    for (const auto& entry : _connections) {
        if (entry->type != PrinterConnectionType::bluetooth) continue;
        // Set field by field because comPort must go too, which setConnected would leave in place.
        entry->isConnected = false;
        entry->connectionHandle.reset();
        entry->comPort.reset();
        if (onConnectionChanged) onConnectionChanged(entry->printerId, false);
    }
    co_await pauseFor(kPortReleaseWaitMs);
}

void PrinterConnectionPool::checkHealth() {
    const QDateTime now = appClock().now();
    for (const auto& entry : _connections) {
        if (!entry->isConnected || !entry->lastActivity) continue;
        // Whole minutes, rounded down: 359999 ms gives 5 and is not logged, 360000 ms gives 6 and
        // is. The connection itself is left as it is.
        const qint64 minutes = entry->lastActivity->msecsTo(now) / 60000;
        if (minutes >= kIdleLogMinutes) _log.debug(QStringLiteral("%1 idle for %2min").arg(entry->printerId).arg(minutes));
    }
}

}  // namespace quenla
