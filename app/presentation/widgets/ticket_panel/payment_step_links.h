#pragma once

// What the payment step reads of its neighbours: the customer selected for the ticket and the
// gift-certificate hold.

#include "core/utils/kopecks.h"
#include "presentation/providers/client_provider.h"

#include <QCoroTask>
#include <QString>

#include <optional>

class QQuickItem;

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

// Shows the certificate dialog over the window of `host`; true only after a successful hold of
// `amount` for the ticket. A hold that may have been taken (its answer lost, the balance not
// readable) is kept in the payment memo as taken, and answers false.
[[nodiscard]] QCoro::Task<bool> holdOnCertificate(QQuickItem* host, QString ticketUuid, money::Kopecks amount);

}  // namespace quenla
