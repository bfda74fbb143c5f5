#include "domain/tickets/refund_remainders.h"

#include <QHash>

#include <algorithm>

namespace quenla {

namespace {

// The paid total spread over the lines by value, each line's share the difference of rounded
// running shares, so the shares add up to the total to the cent. Lines under one unit get none.
std::optional<QList<qint64>> dolyaStrok(const TicketModel& ticket, money::Kopecks total) {
    QList<qint64> values;
    std::optional<qint64> all = 0;
    for (const TicketGuestModel& guest : ticket.guests) {
        for (const TicketProductModel& line : guest.products) {
            const std::optional<money::Kopecks> value =
                line.quantity < 1 ? money::Kopecks{} : line.kopejkiPozicii();
            if (!value) return std::nullopt;
            values.append(value->value);
            all = money::checkedAdd(all, value->value);
        }
    }
    if (!all) return std::nullopt;
    QList<qint64> shares;
    if (*all <= 0) {
        shares.fill(0, values.size());
        return shares;
    }
    std::optional<qint64> running = 0;
    qint64 before = 0;
    for (const qint64 value : values) {
        running = money::checkedAdd(running, value);
        const std::optional<qint64> upTo = running ? money::mulDivRounded(total.value, *running, *all) : std::nullopt;
        if (!upTo) return std::nullopt;
        shares.append(*upTo - before);
        before = *upTo;
    }
    return shares;
}

// Units already refunded per line uuid.
QHash<QString, qint64> vozvrashcheno(const TicketModel& ticket) {
    QHash<QString, qint64> refunded;
    for (const TicketRefundModel& refund : ticket.refunds)
        for (const TicketRefundProductModel& line : refund.products) refunded[line.productUuid] += line.quantity;
    return refunded;
}

// The old reading in binary doubles, for amounts the till does not keep to the cent.
double summaVyboraPriblizitelno(const TicketModel& ticket, const QHash<QString, qint64>& chosenUnits) {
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
                if (s >= line.quantity) chosen += value;
            } else {
                chosen += value * double(std::min(s, line.quantity)) / double(line.quantity);
            }
        }
    }
    if (!(all > 0)) return 0.0;
    return ticket.itogSoSkidkoj(ticket.discountPercent) * chosen / all;
}

}  // namespace

VyborVozvrata ostatokKVozvratu(const TicketModel& ticket) {
    const QHash<QString, qint64> refunded = vozvrashcheno(ticket);
    VyborVozvrata out;
    QHash<QString, qsizetype> position;
    for (const TicketGuestModel& guest : ticket.guests) {
        for (const TicketProductModel& line : guest.products) {
            const qint64 left = std::max<qint64>(0, line.quantity - refunded.value(line.uuid));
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

VyborVozvrata vyborVsegoOstatka(const TicketModel& ticket) {
    VyborVozvrata out;
    for (const auto& entry : ostatokKVozvratu(ticket)) {
        if (entry.second > 0) out.append(entry);
    }
    return out;
}

double summaVybora(const TicketModel& ticket, const VyborVozvrata& selection) {
    QHash<QString, qint64> chosenUnits;
    for (const auto& [uuid, units] : selection) chosenUnits.insert(uuid, units);
    const std::optional<money::Kopecks> total = ticket.itogKopejki(ticket.discountPercent);
    const std::optional<QList<qint64>> shares = total ? dolyaStrok(ticket, *total) : std::nullopt;
    if (!shares) return summaVyboraPriblizitelno(ticket, chosenUnits);
    const QHash<QString, qint64> refunded = vozvrashcheno(ticket);
    // value(refunded before and now) - value(refunded before), line by line.
    qint64 sum = 0;
    qsizetype index = 0;
    for (const TicketGuestModel& guest : ticket.guests) {
        for (const TicketProductModel& line : guest.products) {
            const qint64 share = (*shares)[index++];
            const qint64 s = chosenUnits.value(line.uuid);
            if (line.quantity < 1 || s < 1) continue;
            const qint64 before = std::clamp<qint64>(refunded.value(line.uuid), 0, line.quantity);
            if (line.isWeightGoods) {
                if (s >= line.quantity && before < line.quantity) sum += share;
                continue;
            }
            const qint64 after = std::min(line.quantity, before + std::min(s, line.quantity));
            const std::optional<qint64> valueAfter = money::mulDivRounded(share, after, line.quantity);
            const std::optional<qint64> valueBefore = money::mulDivRounded(share, before, line.quantity);
            if (!valueAfter || !valueBefore) return summaVyboraPriblizitelno(ticket, chosenUnits);
            sum += *valueAfter - *valueBefore;
        }
    }
    return money::Kopecks{sum}.amount();
}

bool vsyoVozvrashcheno(const TicketModel& ticket) {
    const VyborVozvrata left = ostatokKVozvratu(ticket);
    return std::all_of(left.cbegin(), left.cend(), [](const auto& entry) { return entry.second <= 0; });
}

std::optional<QString> klyuchOtkazaVozvrata(const std::optional<QString>& errorText) {
    if (!errorText) return std::nullopt;
    static const std::pair<const char*, const char*> kRules[] = {
        {"REFUND_EXCEEDS_SOLD", "ticketPanel.refundNothingLeft"},
        {"REFUND_PRODUCT_NOT_IN_TICKET", "ticketPanel.refundRefreshTicket"},
        {"REFUND_DUPLICATE_PRODUCT", "ticketPanel.refundRefreshTicket"},
    };
    for (const auto& [code, key] : kRules) {
        if (errorText->contains(QLatin1String(code))) return QString::fromLatin1(key);
    }
    return std::nullopt;
}

}  // namespace quenla
