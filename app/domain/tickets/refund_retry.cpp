#include "domain/tickets/refund_retry.h"

#include "data/datasources/local/unsettled_entries.h"

#include <QJsonObject>
#include <QStringList>
#include <QUuid>

#include <algorithm>

namespace quenla {

namespace {

// Ticket uuid -> its refund not through yet ({"signature", "uuid", "lines": {line: refund line}});
// one per ticket, for the life of the process, and on disk once kept in a box folder.
UnsettledEntries& unfinished() {
    static UnsettledEntries memo;
    return memo;
}

QString newUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

}  // namespace

QString RefundRetry::signatureOf(const QString& reasonCode, const RefundSelection& selection) {
    QStringList parts;
    for (const auto& [uuid, units] : selection)
        if (units > 0) parts.append(uuid + QLatin1Char(':') + QString::number(units));
    // QString's operator< compares UTF-16 code units, not by locale or case.
    std::sort(parts.begin(), parts.end());
    return reasonCode + QLatin1Char('|') + parts.join(QLatin1Char(','));
}

RefundIds RefundRetry::idsFor(const QString& ticketUuid, const QString& reasonCode, const RefundSelection& selection) {
    const QString signature = signatureOf(reasonCode, selection);
    UnsettledEntries& memo = unfinished();
    if (const std::optional<QJsonObject> kept = memo.get(ticketUuid);
        kept && kept->value(QStringLiteral("signature")).toString() == signature) {
        RefundIds ids;
        ids.uuid = kept->value(QStringLiteral("uuid")).toString();
        const QJsonObject lines = kept->value(QStringLiteral("lines")).toObject();
        for (auto line = lines.begin(); line != lines.end(); ++line) ids.lines.insert(line.key(), line.value().toString());
        if (!ids.uuid.isEmpty()) return ids;
    }

    RefundIds ids;
    ids.uuid = newUuid();
    QJsonObject lines;
    for (const auto& [uuid, units] : selection) {
        if (units <= 0) continue;
        ids.lines.insert(uuid, newUuid());
        lines.insert(uuid, ids.lines.value(uuid));
    }
    memo.put(ticketUuid, QJsonObject{{QStringLiteral("signature"), signature}, {QStringLiteral("uuid"), ids.uuid},
                                     {QStringLiteral("lines"), lines}});
    return ids;
}

void RefundRetry::finished(const QString& ticketUuid) { unfinished().remove(ticketUuid); }

void RefundRetry::keepIn(BoxStoreService* boxes) { unfinished() = UnsettledEntries(boxes, QStringLiteral("refund_retry")); }

}  // namespace quenla
