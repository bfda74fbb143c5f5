#pragma once

#include "core/utils/kopecks.h"
#include "data/models/pos_terminal_device.h"
#include "state/provider.h"

#include <QHash>
#include <QString>

#include <optional>

namespace quenla {

// What was already taken for a ticket that is not completed yet: an approved card charge by
// ticket number and amount, and a certificate hold by ticket uuid and amount. A payment tried
// again after a failed completion uses them instead of charging the card or the certificate a
// second time. Lives for the process (a later visit to the payment step is a new step); memory only.
class PaymentMemo {
public:
    struct CardCharge {
        money::Kopecks amount;
        // The terminal's answer, when its last purchase was this ticket's.
        std::optional<PosTerminalPurchaseResponse> response;
    };

    void cardCharged(const QString& ticketNumber, CardCharge charge) { _cards.insert(ticketNumber, std::move(charge)); }
    std::optional<CardCharge> cardChargeOf(const QString& ticketNumber) const;
    void certificateHeld(const QString& ticketUuid, money::Kopecks amount) { _holds.insert(ticketUuid, amount); }
    bool isCertificateHeld(const QString& ticketUuid, money::Kopecks amount) const;
    // The ticket is completed: nothing of it is remembered any more.
    void forget(const QString& ticketUuid, const QString& ticketNumber);

private:
    QHash<QString, CardCharge> _cards;
    QHash<QString, money::Kopecks> _holds;
};

extern const state::Provider<PaymentMemo> paymentMemoProvider;

}  // namespace quenla
