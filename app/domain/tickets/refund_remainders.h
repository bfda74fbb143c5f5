#pragma once

#include "data/models/ticket_model.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace quenla {

// Line uuid and units (pieces, or grams and millilitres), in ticket order; one entry per uuid.
using RefundSelection = QList<std::pair<QString, qint64>>;

// Units of every line not refunded yet (0 included, never negative).
RefundSelection refundRemainder(const TicketModel& ticket);
// Every line with units left, with all of them.
RefundSelection wholeRemainderSelection(const TicketModel& ticket);
// The amount a refund of the selection returns, to the cent: what the ticket's printed total was
// spread over its lines by value, refunded so far with the selection less refunded so far, so the
// last refund takes the remainder and all of them return the total. A weight line counts whole or
// not at all.
double selectionAmount(const TicketModel& ticket, const RefundSelection& selection);
// What a refund of the selection returns, by how the ticket was paid: `amount` as selectionAmount
// gives it, `byPoints` the share of it paid with bonus points (the ticket's bonusDiscount, at most
// its total), `inMoney` the rest, paid and handed back in money. The points' share is, like the
// lines' shares, the share of all refunded so far with the selection less that of all refunded
// before it, each rounded once to the kopeck: refunds in pieces give back, summed, the points
// paid and the money paid, no kopeck lost or doubled.
struct RefundSplit {
    double amount = 0;
    double byPoints = 0;
    double inMoney = 0;
    bool operator==(const RefundSplit&) const = default;
};
RefundSplit refundSplit(const TicketModel& ticket, const RefundSelection& selection);
// Nothing left to refund (also a ticket without lines).
bool allRefunded(const TicketModel& ticket);
// The message key explaining a refused refund, or nothing when the text names no known code.
std::optional<QString> refundRefusalKey(const std::optional<QString>& errorText);

}  // namespace quenla
