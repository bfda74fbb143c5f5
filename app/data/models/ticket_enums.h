#pragma once

#include <QString>

#include <optional>

namespace quenla {

// How a ticket was paid, with its wire strings.
enum class TicketPayType { CASH, CARD, MIXED, INSTITUTION_PAY };

QString toWire(TicketPayType type);
std::optional<TicketPayType> ticketPayTypeFromWire(const QString& wire);

// State of a ticket; the wire string is the member's name. COMPLETED, PAID and CANCELED are final.
enum class TicketStatus { DRAFT, OPEN, COMPLETED, PAID, CANCELED, PUSH_TICKET, SENT_TO_KITCHEN, IN_PROGRESS };

// Kind of service, written in lower case ("in_the_institution").
enum class TicketType { IN_THE_INSTITUTION, TAKEAWAY, DELIVERY, QR_SERVICE };

// How a ticket was closed; the wire string is the member's name.
enum class TicketCompletedType { PAID, INSTITUTION_PAID, GUEST_LEFT, STAFF_MISTAKE, NO_SHOW, GUEST_PAID, CANCELED };

QString toWire(TicketStatus status);
QString toWire(TicketType type);
QString toWire(TicketCompletedType type);

// Readers ignore case; an unknown text gives nothing.
std::optional<TicketStatus> ticketStatusFromWire(const QString& wire);
std::optional<TicketType> ticketTypeFromWire(const QString& wire);
std::optional<TicketCompletedType> ticketCompletedTypeFromWire(const QString& wire);

bool isFinal(TicketStatus status);

}  // namespace quenla
