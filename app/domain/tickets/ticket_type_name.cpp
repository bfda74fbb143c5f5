/*
 * Maps an order type to the text key screens show it by.
 */
#include "domain/tickets/ticket_type_name.h"

namespace quenla {

QString ticketTypeKey(TicketType type) {
    switch (type) {
    case TicketType::IN_THE_INSTITUTION: return QStringLiteral("ticketPanel.typeDineIn");
    case TicketType::TAKEAWAY: return QStringLiteral("ticketPanel.typeTakeaway");
    case TicketType::DELIVERY: return QStringLiteral("ticketPanel.typeDelivery");
    case TicketType::QR_SERVICE: return QStringLiteral("QR");
    }
    // Reached by a value that matches no case, as an enum may hold one.
    return QStringLiteral("QR");
}

}  // namespace quenla
