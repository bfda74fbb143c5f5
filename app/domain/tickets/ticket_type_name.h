#pragma once

#include "data/models/ticket_enums.h"

#include <QString>

namespace quenla {

// The message key naming an order type wherever a screen shows it; a QR ticket is named "QR",
// which is no key and reads as it stands.
QString ticketTypeKey(TicketType type);

}  // namespace quenla
