#pragma once

#include "data/models/ticket_model.h"

#include <QList>
#include <QString>

#include <utility>

namespace quenla {

// How to move units between the paid and the free lines of one product on one guest so that
// exactly the N+M share is free. Changes nothing itself.
struct GiftPlan {
    // (new quantity, line uuid), in the order the changes are to be made; 0 leaves the line empty.
    QList<std::pair<qint64, QString>> changes;
    // Units for a new free line (only when there is no free line yet).
    qint64 addFree = 0;
    // Units for a new paid line (only when there is no paid line).
    qint64 addPaid = 0;

    bool operator==(const GiftPlan&) const = default;
    bool isEmpty() const { return changes.isEmpty() && addFree == 0 && addPaid == 0; }
};

// `lines`: the guest's lines of the product without modifiers and not sold by weight, in the
// guest's order; a line whose price is 0.00 in whole cents is free. `buyCount` (N) and
// `freeCount` (M) are at least 1; anything else gives the empty plan.
GiftPlan giftPlan(const QList<TicketProductModel>& lines, qint64 buyCount, qint64 freeCount);

}  // namespace quenla
