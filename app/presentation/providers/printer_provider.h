#pragma once

#include "core/utils/logger.h"
#include "data/datasources/local/printer_local_data_source.h"
#include "data/datasources/remote/ticket_remote_data_source.h"
#include "data/models/legal_entity.h"
#include "data/models/pos_printer_device.h"
#include "data/models/pos_terminal_device.h"
#include "data/models/receipt_data.h"
#include "data/models/ticket_model.h"
#include "data/models/workshop_model.h"
#include "services/printing/pos_printer_service.h"
#include "services/printing/printer_connection_pool.h"
#include "state/provider.h"
#include "state/state_notifier.h"

#include <QCoroTask>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quenla {

class LatchSignal;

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
    // Every known printer with an active workshop link, connected or not: a runner for a
    // printer that is down must be tried (and fail), never skipped as if it had printed.
    QList<PosPrinterDevice> kitchenPrinters() const;
    bool hasKitchenPrinters() const { return !kitchenPrinters().isEmpty(); }
    // Known printers with an active link to the workshop, connected or not, then the current
    // printer when it is not among the known ones and has such a link.
    QList<PosPrinterDevice> getPrintersForWorkshop(qint64 workshopId) const;
};

// What the ticket panel hands over to print a completed ticket's receipt.
struct TicketReceiptInputs {
    TicketModel ticket;
    std::optional<qint64> pointsEarned;
    // The terminal's purchase for this ticket, when it was paid by card.
    std::optional<PosTerminalPurchaseResponse> cardPurchase;
    QString cashierName = QStringLiteral("Unknown");
    std::optional<qint64> clientTotalPoints;
    std::optional<QString> customerName;
    std::optional<QString> fiscalReceiptNumber;
    std::optional<QString> fiscalNumber;
    std::optional<QString> fiscalUrl;
    // The institution's name, or "QUENLA POS".
    QString businessName = QStringLiteral("QUENLA POS");
    bool isFiscal = false;
    // "uk", "en", ...
    QString languageCode;
    std::optional<LegalEntity> legalEntity;
    // How the ticket was paid as the cashier saw it; the pay type when empty.
    std::optional<QString> paymentLabel;
    QString registerName = QStringLiteral("Unknown");
    QList<ReceiptTaxGroup> taxGroups;
    // The bill of an open ticket, not a receipt of a payment.
    bool bill = false;
};

// Characters per receipt line for a paper width: 24 below 52 mm, 32 below 72 mm, else 48.
qint64 receiptCharsPerLine(qint64 printerWidthMm);
// A receipt printer's settings for one receipt.
ReceiptConfig receiptConfigFor(const PosPrinterDevice& printer, const QString& businessName);
// The receipt of a completed ticket: lines (weight goods as one priced item), totals as on the
// document, the business name, the pay label and the card fields. For a bill: the same lines and
// totals, nothing paid.
ReceiptData ticketToReceiptData(const TicketReceiptInputs& inputs);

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

    // Printing. None throws; each answers whether it printed and leaves the reason in `error`.
    static constexpr int kReceiptGapMs = 300;
    static constexpr int kTestPageGapMs = 500;
    static constexpr int kRunnerTries = 3;
    static constexpr int kRunnerRetryMs = 500;
    // Ready ESC/POS bytes on the current printer, else the first connected one.
    [[nodiscard]] QCoro::Task<bool> printRawBytes(QByteArray bytes);
    // The receipt on every receipt printer, one after the other; true when one printed.
    [[nodiscard]] QCoro::Task<bool> printTicketReceipt(TicketReceiptInputs inputs);
    [[nodiscard]] QCoro::Task<bool> printTestPage(QString printerId);
    // A test page on every connected printer the pool holds; true when one printed.
    [[nodiscard]] QCoro::Task<bool> printTestPageToAll();
    // One runner per workshop on each printer linked to it: per workshop, whether every one of
    // its printers printed. Lines of workshop 0 and workshops with no linked printer are left
    // out of the answer. `earlierLines` name the products and modifiers of lines taken back that
    // the ticket no longer carries (blank titles are skipped; the ticket's own names win). The
    // runner names the ticket by "#" and the short number the screens show.
    [[nodiscard]] QCoro::Task<QMap<qint64, bool>> printKitchenRunners(std::optional<QString> comment, QString languageCode,
                                                                      QList<RunnerProductPayload> lines, TicketModel ticket,
                                                                      QString ticketNumber,
                                                                      QList<TicketProductModel> earlierLines = {});
    // The workshop's name from the cache, fetched again whenever the id is missing; none when
    // unknown or blank.
    [[nodiscard]] QCoro::Task<std::optional<QString>> workshopName(qint64 workshopId);
    // Where workshop names come from; by default the ticket client of the service locator.
    using WorkshopFetch = std::function<QCoro::Task<QList<WorkshopModel>>()>;
    void setWorkshopSource(WorkshopFetch fetch) { _fetchWorkshops = std::move(fetch); }

    // Disposes the pool; its closing disconnects leave the state and the store alone.
    void dispose();

    PrinterConnectionPool& pool() { return *_pool; }
    PosPrinterService& service() { return _service; }
    // Workshop names by id, filled by the kitchen runners.
    QHash<qint64, QString>& workshopNames() { return _workshopNames; }
    bool isLoaded() const { return _loaded; }
    // From creation until the saved printers are loaded and each reconnect of a printer that was
    // connected at the last run has ended; `restored()` tells when that is over.
    bool isRestoring() const { return !_loaded || _reconnecting > 0; }
    LatchSignal* restored() { return _restored.get(); }

private:
    void updatePrinterConnectionStatus(const QString& printerId, bool connected);
    void markPrinterDisconnected(const QString& printerId);
    void savePrinter(const PosPrinterDevice& printer);
    void saveConnectedPrinterIds();
    void removePrinterFromStorage(const QString& printerId);
    [[nodiscard]] QCoro::Task<void> reconnect(PosPrinterDevice printer);
    void markLoaded();
    void publishPrinting(bool printing, std::optional<QString> error, bool clearError);
    // Prints through the pool, connecting the printer there first when the pool does not hold it.
    [[nodiscard]] QCoro::Task<bool> printThroughPool(PosPrinterDevice printer, QByteArray bytes);
    [[nodiscard]] QCoro::Task<QByteArray> testPageFor(QString printerId);
    struct RunnerNames {
        QHash<QString, QString> products;
        QHash<QString, QString> comments;
        QHash<QString, QString> modifiers;
        // The amount kinds of weight lines only.
        QHash<QString, QString> amountTypes;
    };
    [[nodiscard]] QCoro::Task<bool> printWorkshopRunner(std::optional<QString> comment, QString languageCode,
                                                        std::shared_ptr<const RunnerNames> names, PosPrinterDevice printer,
                                                        QList<RunnerProductPayload> lines, QString ticketNumber,
                                                        qint64 workshopId);

    PosPrinterService& _service;
    PrinterLocalDataSource& _store;
    std::unique_ptr<PrinterConnectionPool> _pool;
    QHash<qint64, QString> _workshopNames;
    WorkshopFetch _fetchWorkshops;
    bool _loaded = false;
    int _reconnecting = 0;
    std::unique_ptr<LatchSignal> _restored;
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

// The holders of `container`, or none (logged under `who`) where the process has no printing
// service, as in screen checks without a service locator.
PrinterNotifier* printerHolderIfAny(state::ProviderContainer& container, const Logger& who);
WorkshopNotifier* workshopHolderIfAny(state::ProviderContainer& container, const Logger& who);

}  // namespace quenla
