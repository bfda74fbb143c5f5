/*
 * Balances paid and free units of one product so that the free ones match the N+M share, returning
 * the steps as a plan. Both directions work alike: units leave one group from its last line
 * backwards and join the first line of the other group, or are reported as a new line when that
 * group is empty.
 */
#include "domain/promotions/plan_podarkov.h"

#include <algorithm>
#include <cmath>

namespace quenla {

namespace {

bool besplatnaya(const TicketProductModel& line) { return std::round(line.price * 100) == 0; }

// Takes `units` from the lines, last first; records each line touched.
void vzyatSKonca(const QList<const TicketProductModel*>& lines, qint64 units, PlanPodarkov& plan) {
    for (auto it = lines.crbegin(); it != lines.crend() && units > 0; ++it) {
        const qint64 taken = std::min(units, (*it)->quantity);
        // Stores the resulting quantity; a line emptied by the move is recorded with 0.
        plan.izmeneniya.append({(*it)->quantity - taken, (*it)->uuid});
        units -= taken;
    }
}

}  // namespace

PlanPodarkov planPodarkov(const QList<TicketProductModel>& lines, qint64 kupit, qint64 besplatno) {
    PlanPodarkov plan;
    if (kupit < 1 || besplatno < 1) return plan;
    QList<const TicketProductModel*> paid;
    QList<const TicketProductModel*> free;
    qint64 total = 0;
    qint64 freeUnits = 0;
    for (const TicketProductModel& line : lines) {
        total += line.quantity;
        if (besplatnaya(line)) {
            free.append(&line);
            freeUnits += line.quantity;
        } else {
            paid.append(&line);
        }
    }
    // Whole groups only.
    const qint64 target = besplatno * (total / (kupit + besplatno));
    // With 3+1, 5 paid and 2 free units, the target is 1 * (7 / 4) = 1, so the other branch turns
    // one free unit into a paid one. The receiving line was not touched by vzyatSKonca, so its
    // original quantity is still the right base.
    if (target > freeUnits) {
        const qint64 units = target - freeUnits;
        vzyatSKonca(paid, units, plan);
        if (free.isEmpty()) plan.dobavitBesplatno = units;
        else plan.izmeneniya.append({free.first()->quantity + units, free.first()->uuid});
    } else if (target < freeUnits) {
        const qint64 units = freeUnits - target;
        vzyatSKonca(free, units, plan);
        if (paid.isEmpty()) plan.dobavitPlatno = units;
        else plan.izmeneniya.append({paid.first()->quantity + units, paid.first()->uuid});
    }
    return plan;
}

}  // namespace quenla
