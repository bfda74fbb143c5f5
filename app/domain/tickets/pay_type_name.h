#pragma once

#include "data/models/payment_method.h"
#include "data/models/ticket_enums.h"

#include <QList>
#include <QString>

#include <optional>

namespace quenla {

// How a ticket was paid, as shown on cards and in the completed-ticket view.
QString nazvaSposobuOplaty(std::optional<TicketPayType> payType, const std::optional<QString>& code,
                           const QList<PaymentMethod>& methods);

}  // namespace quenla
