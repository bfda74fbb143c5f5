/*
 * Sorts tickets into paid elsewhere or cancelled and counts their items, from the ticket's own
 * fields alone.
 */
#include "domain/tickets/ticket_counts.h"

namespace quenla {

bool closedAsPaid(const TicketModel& t) {
    if (t.status != TicketStatus::CANCELED || !t.completedType) return false;
    switch (*t.completedType) {
    case TicketCompletedType::PAID:
    case TicketCompletedType::GUEST_PAID:
    case TicketCompletedType::INSTITUTION_PAID: return true;
    default: return false;
    }
}

QString closedAsPaidKey(const TicketModel& t, bool paidOnline) {
    // The status is not looked at here, so ask closedAsPaid first: a ticket closed for another
    // reason would still get one of the keys below.
    if (t.completedType == TicketCompletedType::INSTITUTION_PAID) return QStringLiteral("tickets.completedTypeInstitutionPaid");
    return paidOnline ? QStringLiteral("tickets.statusPaidOnline") : QStringLiteral("tickets.statusClosedAsPaid");
}

bool countsAsCancelled(const TicketModel& t) {
    // Must come before the status test: a CANCELED ticket with reason GUEST_PAID would otherwise
    // count as cancelled.
    if (closedAsPaid(t)) return false;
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
    // A weighed line of quantity 350 and a piece line of quantity 3 give 4.
    for (const TicketGuestModel& guest : t.guests)
        for (const TicketProductModel& line : guest.products) count += line.isWeightGoods ? 1 : line.quantity;
    return count;
}

}  // namespace quenla
