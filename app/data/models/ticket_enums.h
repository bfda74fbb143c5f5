#pragma once

#include <QString>

#include <optional>

namespace quenla {

// How a ticket was paid, with its wire strings.
enum class TicketPayType { CASH, CARD, MIXED, INSTITUTION_PAY };

QString toWire(TicketPayType type);
std::optional<TicketPayType> ticketPayTypeFromWire(const QString& wire);

}  // namespace quenla
