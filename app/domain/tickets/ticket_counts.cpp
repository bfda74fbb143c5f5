#include "domain/tickets/ticket_counts.h"

namespace quenla {

bool countsAsCancelled(const TicketModel& t) {
    if (t.status == TicketStatus::CANCELED) return true;
    if (!t.completedType) return false;
    switch (*t.completedType) {
    case TicketCompletedType::GUEST_LEFT:
    case TicketCompletedType::STAFF_MISTAKE:
    case TicketCompletedType::NO_SHOW:
    case TicketCompletedType::CANCELED: return true;
    default: return false;
    }
}

qint64 itemCount(const TicketModel& t) {
    qint64 count = 0;
    for (const TicketGuestModel& guest : t.guests)
        for (const TicketProductModel& line : guest.products) count += line.isWeightGoods ? 1 : line.quantity;
    return count;
}

}  // namespace quenla
