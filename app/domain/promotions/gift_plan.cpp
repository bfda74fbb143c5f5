/*
 * Works out how many units of one product should be free under an N+M offer and lists the quantity
 * changes that get there. The lines are split into paid and free, the target is compared with the
 * units already free, and the difference moves from the end of one group to the first line of the
 * other.
 */
#include "domain/promotions/gift_plan.h"

#include <algorithm>
#include <cmath>

namespace quenla {

namespace {

bool isFreeLine(const TicketProductModel& line) { return std::round(line.price * 100) == 0; }

// Takes `units` from the lines, last first; records each line touched.
void takeFromEnd(const QList<const TicketProductModel*>& lines, qint64 units, GiftPlan& plan) {
    for (auto it = lines.crbegin(); it != lines.crend() && units > 0; ++it) {
        const qint64 taken = std::min(units, (*it)->quantity);
        // A change holds the quantity left on the line, not the number of units moved.
        plan.changes.append({(*it)->quantity - taken, (*it)->uuid});
        units -= taken;
    }
}

}  // namespace

GiftPlan giftPlan(const QList<TicketProductModel>& lines, qint64 buyCount, qint64 freeCount) {
    GiftPlan plan;
    if (buyCount < 1 || freeCount < 1) return plan;
    QList<const TicketProductModel*> paid;
    QList<const TicketProductModel*> free;
    qint64 total = 0;
    qint64 freeUnits = 0;
    for (const TicketProductModel& line : lines) {
        total += line.quantity;
        if (isFreeLine(line)) {
            free.append(&line);
            freeUnits += line.quantity;
        } else {
            paid.append(&line);
        }
    }
    // Whole groups only.
    const qint64 target = freeCount * (total / (buyCount + freeCount));
    // With 2+1 and 7 paid units the target is 1 * (7 / 3) = 2, so two units leave the paid lines
    // and addFree is 2. The target cannot exceed the total, so the paid lines hold enough.
    if (target > freeUnits) {
        const qint64 units = target - freeUnits;
        takeFromEnd(paid, units, plan);
        if (free.isEmpty()) plan.addFree = units;
        else plan.changes.append({free.first()->quantity + units, free.first()->uuid});
    } else if (target < freeUnits) {
        const qint64 units = freeUnits - target;
        takeFromEnd(free, units, plan);
        if (paid.isEmpty()) plan.addPaid = units;
        else plan.changes.append({paid.first()->quantity + units, paid.first()->uuid});
    }
    return plan;
}

}  // namespace quenla
