#include "domain/tickets/refund_retry.h"

#include <QStringList>
#include <QUuid>

#include <algorithm>

namespace quenla {

namespace {

struct Unfinished {
    QString signature;
    RefundIds ids;
};

// Ticket uuid -> its refund not through yet; one per ticket, for the life of the process.
QHash<QString, Unfinished>& unfinished() {
    static QHash<QString, Unfinished> memo;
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
    QHash<QString, Unfinished>& memo = unfinished();
    if (const auto kept = memo.constFind(ticketUuid); kept != memo.cend() && kept->signature == signature) return kept->ids;

    RefundIds ids;
    ids.uuid = newUuid();
    for (const auto& [uuid, units] : selection)
        if (units > 0) ids.lines.insert(uuid, newUuid());
    memo.insert(ticketUuid, {signature, ids});
    return ids;
}

void RefundRetry::finished(const QString& ticketUuid) { unfinished().remove(ticketUuid); }

}  // namespace quenla
