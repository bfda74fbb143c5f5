#pragma once

#include "core/utils/logger.h"
#include "data/datasources/local/pos_terminal_local_datasource.h"
#include "data/models/pos_terminal_device.h"
#include "services/terminals/pos_terminal_service.h"
#include "services/terminals/purchase_send.h"
#include "state/provider.h"
#include "state/state_notifier.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <map>
#include <memory>
#include <optional>

namespace quenla {

class OneShotSignal;

// What the screens know of the card terminals.
struct PosTerminalState {
    // The saved terminals in the store's order, then the unsaved finds of searches.
    QList<PosTerminalDevice> terminals;
    // The terminal cards are charged on; stays set while its link is being re-established.
    std::optional<PosTerminalDevice> connectedTerminal;
    bool isScanning = false;
    bool isConnecting = false;
    bool isProcessing = false;
    // The saved terminals have been read (also when reading failed).
    bool isInitialized = false;
    // The last failure as plain text.
    std::optional<QString> error;
    std::optional<PosTerminalPurchaseResponse> lastPurchaseResponse;
    // The ticket the last purchase was made for.
    std::optional<QString> lastPurchaseTicketNumber;

    bool operator==(const PosTerminalState&) const = default;
    QString toString() const;
};

// Whether the last purchase was made for this ticket (two absent numbers are the same ticket):
// only then may its card data go on that ticket's receipt.
bool purchaseBelongsTo(const PosTerminalState& state, const std::optional<QString>& ticketNumber);
// The purchase's references as a cashier reads them ("RRN R1, AUTH A2"), each only when given;
// empty without either.
QString purchaseReference(const std::optional<PosTerminalPurchaseResponse>& purchase);

// The one holder through which the screens see and drive the card terminals. Every exchange
// goes through PosTerminalService; the saved list lives in PosTerminalLocalDataSource.
// connect, searchTerminals, purchase and connectSavedTerminals never throw.
class PosTerminalNotifier : public state::StateNotifier<PosTerminalState> {
public:
    PosTerminalNotifier(PosTerminalService& service, PosTerminalLocalDataSource& store);
    ~PosTerminalNotifier() override;

    // Connects the terminal (dropping the previous one first) and makes it the connected one.
    [[nodiscard]] QCoro::Task<bool> connect(PosTerminalDevice terminal);
    [[nodiscard]] QCoro::Task<void> disconnect();
    [[nodiscard]] QCoro::Task<bool> ping();
    [[nodiscard]] QCoro::Task<void> addTerminal(PosTerminalDevice terminal);
    [[nodiscard]] QCoro::Task<void> removeTerminal(PosTerminalDevice terminal);
    [[nodiscard]] QCoro::Task<void> clearAllTerminals();
    // Bank then SSI discovery; new finds are listed, not saved.
    [[nodiscard]] QCoro::Task<void> searchTerminals();
    // Lists the finds of a scan whose id is not listed yet, without saving them: only a terminal
    // the user connects is saved.
    void listFound(const QList<PosTerminalDevice>& found);
    // Charges the connected terminal; the outcome is recorded for that ticket. `send` tells
    // whether the purchase has gone to the terminal yet (PosTerminalService::purchase).
    [[nodiscard]] QCoro::Task<PosTerminalPurchaseResponse> purchase(double amount,
                                                                    std::optional<QString> ticketNumber = std::nullopt,
                                                                    std::shared_ptr<PurchaseSend> send = nullptr);
    [[nodiscard]] QCoro::Task<void> cancelOperation();
    [[nodiscard]] QCoro::Task<bool> generateXReport();
    [[nodiscard]] QCoro::Task<bool> generateTotalReport();
    // After the saved list is read: connects the terminal the user chose, the saved network
    // terminal connected last, and no other. One that has a terminal id is connected only when
    // the device at its address answers with that id.
    [[nodiscard]] QCoro::Task<void> connectSavedTerminals();

    // A message a terminal sent: logged only. Purchase outcomes come from `purchase` alone, so
    // a late or stray answer never lands on another ticket.
    void messageReceived(const QString& method);

private:
    QCoro::Task<void> load();
    // Whether the device at the terminal's address answers with the terminal's own id.
    QCoro::Task<bool> answersWithItsId(PosTerminalDevice terminal);
    void onConnectionStatus(const PosTerminalConnectionStatus& event);

    PosTerminalService& _service;
    PosTerminalLocalDataSource& _store;
    std::unique_ptr<QObject> _context = std::make_unique<QObject>();
    std::shared_ptr<OneShotSignal> _loaded;
    // Connects started per terminal id: a failed one lets the terminal go only when no newer
    // connect of it runs.
    std::map<QString, quint64> _connectAttempts;
    // Running coroutines hold a weak copy and stop once the holder is gone.
    std::shared_ptr<int> _alive = std::make_shared<int>(0);
    Logger _log{QStringLiteral("PosTerminalNotifier")};
};

extern const state::Provider<PosTerminalNotifier> posTerminalProvider;

}  // namespace quenla
