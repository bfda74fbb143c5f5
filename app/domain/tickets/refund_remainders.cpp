/*
 * Tells what is left to refund on a ticket and what a chosen set of units is worth, split between
 * points and money. Remainders come from the sold quantities less the units in earlier refunds.
 * For the value, the discounted total is first spread over the lines, then the cumulative refunded
 * value is computed before and after the selection, and the difference is the amount. If a step of
 * that integer path yields no value, refundSplit falls back to doubles.
 */
#include "domain/tickets/refund_remainders.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace quenla {

namespace {

// The paid total spread over the lines by value, each line's share the difference of rounded
// running shares, so the shares add up to the total to the cent. Lines under one unit get none.
std::optional<QList<qint64>> lineShares(const TicketModel& ticket, money::Kopecks total) {
    QList<qint64> values;
    std::optional<qint64> all = 0;
    for (const TicketGuestModel& guest : ticket.guests) {
        for (const TicketProductModel& line : guest.products) {
            // A line under one unit still gets an entry, because accumulated pairs shares with
            // lines by position.
            const std::optional<money::Kopecks> value =
                line.quantity < 1 ? money::Kopecks{} : line.lineKopecks();
            if (!value) return std::nullopt;
            values.append(value->value);
            all = money::checkedAdd(all, value->value);
        }
    }
    // A running sum that failed in the loop is caught here, before it is read.
    if (!all) return std::nullopt;
    QList<qint64> shares;
    // Nothing of value means zero shares, and it keeps a zero divisor out of the spreading below.
    if (*all <= 0) {
        shares.fill(0, values.size());
        return shares;
    }
    std::optional<qint64> running = 0;
    qint64 before = 0;
    for (const qint64 value : values) {
        running = money::checkedAdd(running, value);
        // Three lines worth 1 each and a total of 100 give running shares 33, 67 and 100, hence
        // shares of 33, 34 and 33. Rounding each line alone would give 99.
        const std::optional<qint64> upTo = running ? money::mulDivRounded(total.value, *running, *all) : std::nullopt;
        if (!upTo) return std::nullopt;
        shares.append(*upTo - before);
        before = *upTo;
    }
    return shares;
}

// Units already refunded per line uuid.
QHash<QString, qint64> refundedUnits(const TicketModel& ticket) {
    QHash<QString, qint64> refunded;
    for (const TicketRefundModel& refund : ticket.refunds)
        for (const TicketRefundProductModel& line : refund.products) refunded[line.productUuid] += line.quantity;
    return refunded;
}

// The old reading in binary doubles, for amounts the till does not keep to the cent.
double selectionAmountApproximately(const TicketModel& ticket, const QHash<QString, qint64>& chosenUnits) {
    double all = 0.0;
    double chosen = 0.0;
    for (const TicketGuestModel& guest : ticket.guests) {
        for (const TicketProductModel& line : guest.products) {
            if (line.quantity < 1) continue;
            const double value = line.totalPrice() + line.modifiersSubtotal();
            all += value;
            const qint64 s = chosenUnits.value(line.uuid);
            if (s < 1) continue;
            if (line.isWeightGoods) {
                // A weight line counts only when its full quantity is chosen.
                if (s >= line.quantity) chosen += value;
            } else {
                chosen += value * double(std::min(s, line.quantity)) / double(line.quantity);
            }
        }
    }
    // Written as a negation so that NaN also ends here instead of reaching the division.
    if (!(all > 0)) return 0.0;
    return ticket.totalAfterDiscount(ticket.discountPercent) * chosen / all;
}

}  // namespace

RefundSelection refundRemainder(const TicketModel& ticket) {
    const QHash<QString, qint64> refunded = refundedUnits(ticket);
    RefundSelection out;
    QHash<QString, qsizetype> position;
    for (const TicketGuestModel& guest : ticket.guests) {
        for (const TicketProductModel& line : guest.products) {
            // Refunds above the sold quantity leave 0, not a negative remainder.
            const qint64 left = std::max<qint64>(0, line.quantity - refunded.value(line.uuid));
            // A uuid gets one entry, at the place it first appears; a repeated uuid overwrites the
            // remainder there.
            if (const auto found = position.constFind(line.uuid); found != position.cend()) {
                out[*found].second = left;
            } else {
                position.insert(line.uuid, out.size());
                out.append({line.uuid, left});
            }
        }
    }
    return out;
}

RefundSelection wholeRemainderSelection(const TicketModel& ticket) {
    RefundSelection out;
    for (const auto& entry : refundRemainder(ticket)) {
        if (entry.second > 0) out.append(entry);
    }
    return out;
}

namespace {

// The value of all refunded before the selection and of all refunded with it, in kopecks, line by
// line the rounded share of the units refunded (a weight line whole or nothing); their difference
// is what the selection returns. Nothing when the ticket's amounts are not kept to the kopeck.
struct Accumulated {
    qint64 total = 0;
    qint64 before = 0;
    qint64 after = 0;
};

std::optional<Accumulated> accumulated(const TicketModel& ticket, const QHash<QString, qint64>& chosenUnits) {
    const std::optional<money::Kopecks> total = ticket.totalKopecks(ticket.discountPercent);
    const std::optional<QList<qint64>> shares = total ? lineShares(ticket, *total) : std::nullopt;
    if (!shares) return std::nullopt;
    const QHash<QString, qint64> refunded = refundedUnits(ticket);
    Accumulated out{total->value, 0, 0};
    qsizetype index = 0;
    for (const TicketGuestModel& guest : ticket.guests) {
        for (const TicketProductModel& line : guest.products) {
            // The index must advance for skipped lines too, or later lines would read a
            // neighbour's share.
            const qint64 share = (*shares)[index++];
            // From here on the quantity is at least 1, which keeps the clamp bounds in order and
            // the divisors above zero.
            if (line.quantity < 1) continue;
            const qint64 s = std::max<qint64>(0, chosenUnits.value(line.uuid));
            const qint64 before = std::clamp<qint64>(refunded.value(line.uuid), 0, line.quantity);
            std::optional<qint64> valueBefore;
            std::optional<qint64> valueAfter;
            if (line.isWeightGoods) {
                valueBefore = before >= line.quantity ? share : 0;
                // A weight line already refunded in full has its share on both sides, so choosing
                // it again adds nothing.
                valueAfter = before >= line.quantity || s >= line.quantity ? share : 0;
            } else {
                // Limiting s to the line's quantity before the addition keeps a huge selection
                // from overflowing; the outer limit stops at the units sold.
                const qint64 after = s < 1 ? before : std::min(line.quantity, before + std::min(s, line.quantity));
                // With a share of 100, 3 units, 1 refunded and 1 chosen, the values are 33 before
                // and 67 after, so this refund is 34. Successive refunds of the line therefore add
                // up to its share exactly.
                valueBefore = money::mulDivRounded(share, before, line.quantity);
                valueAfter = money::mulDivRounded(share, after, line.quantity);
            }
            const std::optional<qint64> sumBefore = money::checkedAdd(out.before, valueBefore);
            const std::optional<qint64> sumAfter = money::checkedAdd(out.after, valueAfter);
            if (!sumBefore || !sumAfter) return std::nullopt;
            out.before = *sumBefore;
            out.after = *sumAfter;
        }
    }
    return out;
}

QHash<QString, qint64> chosenByLine(const RefundSelection& selection) {
    QHash<QString, qint64> chosenUnits;
    // If a uuid is listed twice in the selection, the later units replace the earlier ones.
    for (const auto& [uuid, units] : selection) chosenUnits.insert(uuid, units);
    return chosenUnits;
}

}  // namespace

double selectionAmount(const TicketModel& ticket, const RefundSelection& selection) {
    return refundSplit(ticket, selection).amount;
}

RefundSplit refundSplit(const TicketModel& ticket, const RefundSelection& selection) {
    const QHash<QString, qint64> chosenUnits = chosenByLine(selection);
    const std::optional<Accumulated> value = accumulated(ticket, chosenUnits);
    if (!value) {
        // The old reading in binary doubles, the points pro rata.
        const double amount = selectionAmountApproximately(ticket, chosenUnits);
        const double total = ticket.totalAfterDiscount(ticket.discountPercent);
        // Points are held between 0 and the total, so their part cannot exceed what was to be
        // paid; a non-finite value counts as none.
        const double points = std::isfinite(ticket.bonusDiscount) ? std::clamp(ticket.bonusDiscount, 0.0, std::max(total, 0.0)) : 0.0;
        const double byPoints = total > 0 ? points * amount / total : 0.0;
        return {amount, byPoints, amount - byPoints};
    }
    const qint64 amount = value->after - value->before;
    qint64 byPoints = 0;
    if (value->total > 0) {
        const money::Kopecks paidInPoints = money::Kopecks::fromAmount(ticket.bonusDiscount).value_or(money::Kopecks{});
        const qint64 points = std::clamp<qint64>(paidInPoints.value, 0, value->total);
        // Points use the same difference of cumulative shares. With 20 in points on a total of
        // 100, and 33 before and 67 after, the shares are 7 and 13: 6 goes back as points and 28
        // of the 34 as money.
        const std::optional<qint64> upToAfter = money::mulDivRounded(points, value->after, value->total);
        const std::optional<qint64> upToBefore = money::mulDivRounded(points, value->before, value->total);
        if (upToAfter && upToBefore) byPoints = *upToAfter - *upToBefore;
    }
    // The money part is the amount less the points, not a separately rounded figure, so the two
    // parts add up to the amount in kopecks.
    return {money::Kopecks{amount}.amount(), money::Kopecks{byPoints}.amount(), money::Kopecks{amount - byPoints}.amount()};
}

bool allRefunded(const TicketModel& ticket) {
    const RefundSelection left = refundRemainder(ticket);
    // A ticket without lines also gives true, because all_of holds for an empty range.
    return std::all_of(left.cbegin(), left.cend(), [](const auto& entry) { return entry.second <= 0; });
}

std::optional<QString> refundRefusalKey(const std::optional<QString>& errorText) {
    if (!errorText) return std::nullopt;
    static const std::pair<const char*, const char*> kRules[] = {
        {"REFUND_EXCEEDS_SOLD", "ticketPanel.refundNothingLeft"},
        {"REFUND_PRODUCT_NOT_IN_TICKET", "ticketPanel.refundRefreshTicket"},
        {"REFUND_DUPLICATE_PRODUCT", "ticketPanel.refundRefreshTicket"},
    };
    for (const auto& [code, key] : kRules) {
        // The code may sit anywhere inside a longer message, but the case must match. The first
        // rule found in table order wins, and a text with none of the codes gives no key.
        if (errorText->contains(QLatin1String(code))) return QString::fromLatin1(key);
    }
    return std::nullopt;
}

}  // namespace quenla
