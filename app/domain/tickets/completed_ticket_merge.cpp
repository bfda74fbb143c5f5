#include "domain/tickets/completed_ticket_merge.h"

namespace quenla {

TicketModel assembleClosedTicket(const std::optional<TicketModel>& current, const TicketModel& completed) {
    if (!current) return completed;
    return mergeCompletedTicket(completed, *current);
}

TicketModel mergeCompletedTicket(const TicketModel& completed, const TicketModel& current) {
    TicketModel out = current;
    out.status = completed.status;
    if (completed.type) out.type = completed.type;
    // The method as the back office recorded it; its code decides the pay type too, so that a
    // method that is none of the four (a certificate) is not named by what the copy had.
    if (completed.payTypeCode) {
        out.payTypeCode = completed.payTypeCode;
        out.payType = completed.payType;
    } else if (completed.payType) {
        out.payType = completed.payType;
    }
    if (completed.completedType) out.completedType = completed.completedType;
    out.discountPercent = completed.discountPercent;
    out.bonusDiscount = completed.bonusDiscount;
    out.closeAt = completed.closeAt;
    return out;
}

TicketModel withSessionStaff(TicketModel ticket, const std::optional<SessionUser>& user) {
    if (!user || ticket.staffId > 0 || ticket.staff) return ticket;
    ticket.staffId = user->id;
    ticket.staff = TicketStaffModel{user->id, user->name, user->surname};
    return ticket;
}

}  // namespace quenla
