#pragma once

// The printers dialog and the card-payment sheet, which the ticket panel opens over the window of
// `host` during a sale; tests override them with recording openers.

#include "data/models/pos_terminal_device.h"
#include "state/provider.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QQuickItem;

namespace quenla {

class PrinterConnectOpener {
public:
    virtual ~PrinterConnectOpener();
    // Completes with whether a printer is connected when the dialog is closed by its close or
    // back button, and with nothing when it went away otherwise.
    virtual QCoro::Task<std::optional<bool>> show(QQuickItem* host) = 0;
};

// What the card sheet tells the sale besides a charge, each purchase it sends.
struct CardSaleNotes {
    // Just before a purchase goes to `terminal`: from here on it may charge the card. A throw
    // (it could not be noted) keeps the purchase from going.
    std::function<void(const PosTerminalDevice& terminal)> onSending;
    // A purchase that went was answered as not charged (declined, cancelled on the terminal).
    std::function<void()> onNotCharged;
};

class CardPaymentOpener {
public:
    virtual ~CardPaymentOpener();
    // Charges the connected terminal `amount`; `onCharged` runs once the card was charged: after
    // an approval (`success`), or an approval for another amount, which is no sale but money
    // taken (approvedOtherAmount, the amount charged in its `amount`). Completes
    // when the sheet closes: true after an approval, false otherwise, none when it went away
    // without an answer. `notes` hear of each purchase sent and of a clear "not charged".
    virtual QCoro::Task<std::optional<bool>> show(QQuickItem* host, double amount, std::optional<QString> ticketNumber,
                                                  std::function<void(const PosTerminalPurchaseResponse&)> onCharged,
                                                  CardSaleNotes notes) = 0;
};

// The dialog and the sheet themselves (presentation/screens/printers, presentation/screens/terminals).
std::shared_ptr<PrinterConnectOpener> makePrinterConnectOpener();
std::shared_ptr<CardPaymentOpener> makeCardPaymentOpener();

extern const state::Provider<PrinterConnectOpener> printerConnectProvider;
extern const state::Provider<CardPaymentOpener> cardPaymentProvider;

}  // namespace quenla
