#pragma once

#include "data/models/payment_method.h"
#include "data/models/ticket_enums.h"

#include <QList>
#include <QString>

#include <optional>

namespace quenla {

// How a ticket was paid, as shown on cards and in the completed-ticket view: one of the four pay
// types by its translated name, else the name the payment methods give the recorded code (the
// same code in another case too), else the code itself; "Unknown" only when nothing was recorded.
QString payTypeName(std::optional<TicketPayType> payType, const std::optional<QString>& code,
                    const QList<PaymentMethod>& methods);

}  // namespace quenla
