#pragma once

#include "data/models/session_context.h"
#include "data/models/ticket_model.h"

#include <optional>

namespace quenla {

// The closed ticket to show after a completion: the answer as it is without a current copy, else
// the merge below.
TicketModel assembleClosedTicket(const std::optional<TicketModel>& current, const TicketModel& completed);

// The current copy with how it was closed taken from the completion answer: status, discount,
// bonus discount and closing time always; type, pay type and completed type when the answer has
// them; the pay-type code, with the pay type it spells (none for a method that is none of the
// four), when the answer has one. Lines, guests, refunds, staff and the rest stay the current copy's.
TicketModel mergeCompletedTicket(const TicketModel& completed, const TicketModel& current);

// The session user as the ticket's waiter when it has none (no staff id, no staff record).
TicketModel withSessionStaff(TicketModel ticket, const std::optional<SessionUser>& user);

}  // namespace quenla
