#include "data/models/ticket_enums.h"

namespace quenla {

QString toWire(TicketPayType type) {
    switch (type) {
    case TicketPayType::CASH: return QStringLiteral("CASH");
    case TicketPayType::CARD: return QStringLiteral("CARD");
    case TicketPayType::MIXED: return QStringLiteral("MIXED");
    case TicketPayType::INSTITUTION_PAY: return QStringLiteral("INSTITUTION_PAY");
    }
    return {};
}

std::optional<TicketPayType> ticketPayTypeFromWire(const QString& wire) {
    for (auto type : {TicketPayType::CASH, TicketPayType::CARD, TicketPayType::MIXED,
                      TicketPayType::INSTITUTION_PAY}) {
        if (toWire(type) == wire) return type;
    }
    return std::nullopt;
}

}  // namespace quenla
