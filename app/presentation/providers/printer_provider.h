#pragma once

#include "core/utils/logger.h"
#include "data/datasources/local/printer_local_data_source.h"
#include "data/models/pos_printer_device.h"
#include "data/models/workshop_model.h"
#include "services/printing/pos_printer_service.h"
#include "services/printing/printer_connection_pool.h"
#include "state/provider.h"
#include "state/state_notifier.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quenla {

// The printers of the till and the connection state of each.
struct PrinterState {
    // Every printer the till knows, in the order they became known; one per id.
    QList<PosPrinterDevice> printers;
    // Ids of the printers whose connection is up, in order of connection.
    QList<QString> connectedPrinterIds;
    // The printer most recently connected: raw bytes and the single-printer actions go here.
    std::optional<PosPrinterDevice> connectedPrinter;
    // What the printers dialog lists as found.
    QList<PosPrinterDevice> availablePrinters;
    bool isScanning = false;
    bool isPrinting = false;
    // A "printer." message key or, for a failed connect, the pool's text.
    std::optional<QString> error;

    bool operator==(const PrinterState&) const = default;

    // The printer under this id in `printers`.
    const PosPrinterDevice* printer(const QString& id) const;
    // In connectedPrinterIds or of status connected.
    bool counts(const PosPrinterDevice& printer) const;

    bool isConnected() const;
    int connectedCount() const { return int(connectedPrinterIds.size()); }
    QList<PosPrinterDevice> receiptPrinters() const;
    QList<PosPrinterDevice> kitchenPrinters() const;
    bool hasKitchenPrinters() const { return !kitchenPrinters().isEmpty(); }
    QList<PosPrinterDevice> getPrintersForWorkshop(qint64 workshopId) const;
};

// The one holder of the till's printers: loads the stored ones and reconnects those connected at
// the last run, owns the connection pool, and runs what the printers dialog asks. Only
// clearAllPrinters throws (when the store cannot be cleared); other problems land in `error`.
class PrinterNotifier : public state::StateNotifier<PrinterState> {
public:
    static constexpr int kReconnectGapMs = 300;

    PrinterNotifier(PosPrinterService& service, PrinterLocalDataSource& store,
                    PrinterConnectionPool::Transports transports = PrinterConnectionPool::platformTransports());
    ~PrinterNotifier() override;

    [[nodiscard]] QCoro::Task<void> loadSavedPrinters();
    [[nodiscard]] QCoro::Task<void> scanPrinters(PrinterConnectionType type);
    [[nodiscard]] QCoro::Task<bool> connect(PosPrinterDevice printer);
    [[nodiscard]] QCoro::Task<bool> verifyConnection(std::optional<QString> printerId = std::nullopt);
    [[nodiscard]] QCoro::Task<void> disconnectPrinter(QString printerId);
    [[nodiscard]] QCoro::Task<void> disconnect();
    [[nodiscard]] QCoro::Task<void> removePrinter(QString printerId);
    void addPrinterToList(const PosPrinterDevice& printer);
    void updatePrinterConfig(const PosPrinterDevice& printer);
    [[nodiscard]] QCoro::Task<void> clearAllPrinters();
    [[nodiscard]] QCoro::Task<void> forceReleaseAllPorts();
    // Disposes the pool; its closing disconnects leave the state and the store alone.
    void dispose();

    PrinterConnectionPool& pool() { return *_pool; }
    PosPrinterService& service() { return _service; }
    // Workshop names by id, filled by the kitchen runners.
    QHash<qint64, QString>& workshopNames() { return _workshopNames; }
    bool isLoaded() const { return _loaded; }

private:
    void updatePrinterConnectionStatus(const QString& printerId, bool connected);
    void markPrinterDisconnected(const QString& printerId);
    void savePrinter(const PosPrinterDevice& printer);
    void saveConnectedPrinterIds();
    void removePrinterFromStorage(const QString& printerId);
    [[nodiscard]] QCoro::Task<void> reconnect(PosPrinterDevice printer);

    PosPrinterService& _service;
    PrinterLocalDataSource& _store;
    std::unique_ptr<PrinterConnectionPool> _pool;
    QHash<qint64, QString> _workshopNames;
    bool _loaded = false;
    int _devicesListener = -1;
    std::unique_ptr<QObject> _context = std::make_unique<QObject>();
    // Running coroutines hold a weak copy and stop once the holder is gone.
    std::shared_ptr<int> _alive = std::make_shared<int>(0);
    Logger _log{QStringLiteral("PrinterNotifier")};
};

struct WorkshopState {
    QList<WorkshopModel> workshops;
    bool isLoading = false;
    std::optional<QString> error;

    bool operator==(const WorkshopState&) const = default;
};

// The kitchen workshops offered in a printer's settings; loads only when asked.
class WorkshopNotifier : public state::StateNotifier<WorkshopState> {
public:
    using Fetch = std::function<QCoro::Task<QList<WorkshopModel>>()>;
    explicit WorkshopNotifier(Fetch fetch);
    ~WorkshopNotifier() override;

    // Does nothing while a fetch runs; a failure keeps the previous list.
    [[nodiscard]] QCoro::Task<void> fetchWorkshops();

private:
    Fetch _fetch;
    std::shared_ptr<int> _alive = std::make_shared<int>(0);
    Logger _log{QStringLiteral("WorkshopNotifier")};
};

// The service locator's printing service.
extern const state::Provider<PosPrinterService> printerServiceProvider;
extern const state::Provider<PrinterNotifier> printerProvider;
extern const state::Provider<WorkshopNotifier> workshopProvider;

}  // namespace quenla
