#pragma once

#include "data/models/pos_printer_device.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quenla {

class WindowsSerialPortInstance;

enum class PrintJobStatus { idle, printing, completed, failed };

// One queued print of raw bytes, started at most maxAttempts times.
struct PrintJob {
    using SuccessCallback = std::function<void(const QString& jobId)>;
    using ErrorCallback = std::function<void(const QString& jobId, const QString& error)>;

    QString id;
    QByteArray bytes;
    // The caller's key for its tries of one print; empty for none.
    QString key;
    int maxAttempts = 3;
    SuccessCallback onSuccess;
    ErrorCallback onError;
    PrintJobStatus status = PrintJobStatus::idle;
    int attempts = 0;

    void markPrinting() {
        status = PrintJobStatus::printing;
        ++attempts;
    }
    void markCompleted() { status = PrintJobStatus::completed; }
    void markFailed() { status = attempts < maxAttempts ? PrintJobStatus::idle : PrintJobStatus::failed; }
};

// The pool's entry for one printer: its record, connection state and job queue.
class PrinterConnection {
public:
    PrinterConnection(QString id, PosPrinterDevice record)
        : printerId(std::move(id)), device(std::move(record)), type(device.connectionType) {}

    const QString printerId;
    // The record of the first connect; later connects of the same id keep it.
    const PosPrinterDevice device;
    const PrinterConnectionType type;
    bool isConnected = false;
    std::optional<QDateTime> lastActivity;
    std::optional<QString> lastError;
    // The open COM port of a COM-port connection.
    std::shared_ptr<WindowsSerialPortInstance> connectionHandle;
    // The address a Bluetooth connection was made on: the port, or "NATIVE:" and the MAC.
    std::optional<QString> comPort;
    std::shared_ptr<PrintJob> currentJob;
    // Set by a transport whose failed print may have put part of the job on paper; the pool
    // reads and clears it after each print.
    bool mayHavePrinted = false;

    // Connected: also stamps the activity and clears the last error. The handle is replaced,
    // unless none is given and preserveHandle holds.
    void setConnected(bool connected, std::shared_ptr<WindowsSerialPortInstance> handle = {},
                      bool preserveHandle = false);
    void setError(const QString& error) {
        lastError = error;
        isConnected = false;
    }
    void updateActivity();
    void addJob(std::shared_ptr<PrintJob> job) { _queue.append(std::move(job)); }
    void removeJob(const QString& jobId);
    std::shared_ptr<PrintJob> nextJob() const { return _queue.isEmpty() ? nullptr : _queue.first(); }
    QList<std::shared_ptr<PrintJob>> jobQueue() const { return _queue; }

private:
    QList<std::shared_ptr<PrintJob>> _queue;
};

}  // namespace quenla
