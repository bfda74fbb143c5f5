/*
 * Updates a printer entry's connection state, activity time and job queue on the pool's behalf.
 */
#include "services/printing/printer_connection.h"

#include "core/utils/clock.h"
#include "services/printing/windows_serial_port_instance.h"

namespace quenla {

void PrinterConnection::setConnected(bool connected, std::shared_ptr<WindowsSerialPortInstance> handle,
                                     bool preserveHandle) {
    isConnected = connected;
    // A plain setConnected(false) therefore drops the open port handle.
    if (handle || !preserveHandle) connectionHandle = std::move(handle);
    if (connected) {
        lastActivity = appClock().now();
        lastError.reset();
    }
}

void PrinterConnection::updateActivity() { lastActivity = appClock().now(); }

void PrinterConnection::removeJob(const QString& jobId) {
    // A job stays in the queue while it prints, so it has to leave both places.
    _queue.removeIf([&](const std::shared_ptr<PrintJob>& job) { return job->id == jobId; });
    if (currentJob && currentJob->id == jobId) currentJob.reset();
}

}  // namespace quenla
