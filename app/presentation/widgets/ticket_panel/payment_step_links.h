#pragma once

// What the payment step reads of its neighbours: the customer selected for the ticket and the
// gift-certificate hold.

#include "presentation/providers/client_provider.h"

#include <QString>

#include <optional>

namespace quenla {

struct PaymentStepClient {
    qint64 id = 0;
    // Name and surname, a missing part left out.
    QString fullName;
    // Percent.
    double personalDiscount = 0;
    qint64 bonusPoints = 0;
};

std::optional<PaymentStepClient> selectedPaymentClient(const ClientHolder& holder);

// What a hold on a gift certificate came to.
enum class CertificateHoldOutcome {
    held,
    notHeld,
    unknown,  // a hold whose answer was lost and could not be read back: it may be held
    // Such a hold the cashier chose in the dialog to pay with ("Pay"): kept as taken, and the
    // sale goes on, as the step's Pay does with a hold kept so.
    payWithIt,
    // Such a hold the cashier chose to mark as settled: kept as taken, then the step's "Mark as
    // settled" (its PIN asked) ends it.
    settle,
};

}  // namespace quenla
