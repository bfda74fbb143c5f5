/*
 * Makes a guest the current one. When the open ticket has a guest with that uuid, the ticket's own
 * copy wins over the caller's, which may be out of date.
 */
#include "presentation/providers/ticket/ticket_provider.h"

namespace quenla {

void TicketNotifier::setCurrentGuest(const TicketGuestModel& guest) {
    _log.info(QStringLiteral("Setting current guest to ") + guest.uuid);
    TicketState next = state();
    next.currentGuest = guest;
    if (next.currentTicket) {
        for (const TicketGuestModel& own : next.currentTicket->guests) {
            if (own.uuid == guest.uuid) {
                next.currentGuest = own;
                break;
            }
        }
    }
    setState(std::move(next));
}

}  // namespace quenla
