#include "domain/tickets/refund_remainders.h"

#include <QHash>

#include <algorithm>

namespace quenla {

VyborVozvrata ostatokKVozvratu(const TicketModel& ticket) {
    QHash<QString, qint64> refunded;
    for (const TicketRefundModel& refund : ticket.refunds) {
        for (const TicketRefundProductModel& line : refund.products) refunded[line.productUuid] += line.quantity;
    }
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
