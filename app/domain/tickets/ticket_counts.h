#pragma once

#include "data/models/ticket_model.h"

#include <QtGlobal>

namespace quenla {

// Cancelled by status, or closed as left, mistaken, not shown or cancelled whatever the status.
bool countsAsCancelled(const TicketModel& ticket);
// Over all lines of all guests: a weighed line counts 1, a piece line its quantity.
qint64 itemCount(const TicketModel& ticket);

}  // namespace quenla
