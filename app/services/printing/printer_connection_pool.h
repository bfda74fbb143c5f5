#pragma once

#include "core/utils/clock.h"
#include "core/utils/logger.h"
#include "data/models/pos_printer_device.h"
#include "services/printing/printer_connection.h"
#include "services/printing/printer_transport.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace quenla {

// One entry per printer and one job queue per printer: jobs print one at a time in the order
// they came, each from a reset printer (ESC @ in front unless the job starts with it), each started up to three times 500 ms apart; printers are independent, except that
// USB printers take turns. Nothing here throws to its callers.
class PrinterConnectionPool {
public:
    static constexpr int kRetryDelayMs = 500;
    static constexpr int kNextJobDelayMs = 100;
    static constexpr int kPrintLimitMs = 60000;
    static constexpr int kHealthCheckMs = 30000;
    static constexpr int kIdleLogMinutes = 6;
    static constexpr int kPortReleaseWaitMs = 2000;
    static constexpr int kKeptKeys = 64;

    struct Transports {
        std::shared_ptr<PrinterTransport> bluetooth;
        std::shared_ptr<PrinterTransport> network;
        std::shared_ptr<PrinterTransport> usb;
    };
    // Bluetooth through the host program or a COM port, raw TCP, and USB through the
    // platform's connector.
    static Transports platformTransports();

    explicit PrinterConnectionPool(Transports transports = platformTransports());
    ~PrinterConnectionPool();
    PrinterConnectionPool(const PrinterConnectionPool&) = delete;
    PrinterConnectionPool& operator=(const PrinterConnectionPool&) = delete;

    std::function<void(const QString& printerId, bool connected)> onConnectionChanged;
    std::function<void(const QString& printerId, const QString& jobId)> onJobCompleted;
    std::function<void(const QString& printerId, const QString& jobId, const QString& error)> onJobFailed;

    // True when the job printed. False at once for a printer never connected, and after 60 s
    // while the job goes on in its queue. A caller that tries again gives every try the same
    // key: while a job of that key waits or prints, the try waits for it instead of queueing a
    // copy, and a key whose job may have printed sends nothing more (false at once).
    [[nodiscard]] QCoro::Task<bool> print(QString printerId, QByteArray bytes, QString key = {});
    // The job's id, or empty when the printer has no entry (nothing is queued then).
    QString addPrintJob(QByteArray bytes, PrintJob::ErrorCallback onError, PrintJob::SuccessCallback onSuccess,
                        const QString& printerId, const QString& key = {});
    // Creates the printer's entry on first use; later calls keep the entry's first record.
    [[nodiscard]] QCoro::Task<bool> connect(PosPrinterDevice device);
    [[nodiscard]] QCoro::Task<void> disconnect(QString printerId);
    [[nodiscard]] QCoro::Task<void> disconnectAll();
    // Stops the health check and disconnects everything in the background.
    void dispose();
    // A live probe of a connected printer; false without one.
    [[nodiscard]] QCoro::Task<bool> verifyConnection(QString printerId);
    // Closes every COM port, marks every Bluetooth entry disconnected and gives the system 2 s
    // to free its ports.
    [[nodiscard]] QCoro::Task<void> forceReleaseAllPorts();

    bool isConnected(const QString& printerId) const;
    std::shared_ptr<PrinterConnection> getConnection(const QString& printerId) const;

    // Logs printers idle for 6 minutes or more; run by the health timer every 30 s.
    void checkHealth();

private:
    std::shared_ptr<PrinterTransport> transportFor(PrinterConnectionType type) const;
    [[nodiscard]] QCoro::Task<void> processQueue(QString printerId);
    [[nodiscard]] QCoro::Task<void> processLater(QString printerId, int delayMs);
    void scheduleProcessing(const QString& printerId, int delayMs);
    void jobSucceeded(const std::shared_ptr<PrinterConnection>& entry, const std::shared_ptr<PrintJob>& job);
    // Started again after a pause while attempts are left and `retry` holds.
    void jobFailed(const std::shared_ptr<PrinterConnection>& entry, const std::shared_ptr<PrintJob>& job,
                   const QString& error, bool retry = true);
    [[nodiscard]] QCoro::Task<bool> executePrint(std::shared_ptr<PrinterConnection> entry, QByteArray bytes);

    Transports _transports;
    QList<std::shared_ptr<PrinterConnection>> _connections;
    // Keys of jobs that may have printed, the newest last.
    QStringList _mayHavePrintedKeys;
    std::unique_ptr<AppTimer> _healthTimer;
    // Running coroutines hold a weak copy and stop once the pool is gone.
    std::shared_ptr<int> _alive = std::make_shared<int>(0);
    Logger _log{QStringLiteral("PrinterConnectionPool")};
};

}  // namespace quenla
