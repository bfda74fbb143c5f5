#pragma once

#include "data/models/ticket_model.h"

#include <QtGlobal>

namespace quenla {

// Closed without money at the till because it was paid elsewhere (online, or by the house): its
// closing reason is a payment. Not a cancellation.
bool closedAsPaid(const TicketModel& ticket);
// The message key such a ticket reads as: paid online (this till's mark), paid by the institution,
// or closed as paid.
QString closedAsPaidKey(const TicketModel& ticket, bool paidOnline);
// Cancelled by status, or closed as left, mistaken, not shown or cancelled whatever the status;
// a ticket closed as paid is not.
bool countsAsCancelled(const TicketModel& ticket);
// Over all lines of all guests: a weighed line counts 1, a piece line its quantity.
qint64 itemCount(const TicketModel& ticket);

}  // namespace quenla
