#include "domain/tickets/povtor_vozvrata.h"

#include <QStringList>
#include <QUuid>

#include <algorithm>

namespace quenla {

namespace {

struct Nezavershennyj {
    QString podpis;
    IdyVozvrata idy;
};

// Ticket uuid -> its refund not through yet; one per ticket, for the life of the process.
QHash<QString, Nezavershennyj>& nezaversheny() {
    static QHash<QString, Nezavershennyj> memo;
    return memo;
}

QString novyjUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

}  // namespace

QString PovtorVozvrata::podpis(const QString& reasonCode, const VyborVozvrata& selection) {
    QStringList parts;
    for (const auto& [uuid, units] : selection)
        if (units > 0) parts.append(uuid + QLatin1Char(':') + QString::number(units));
    // QString's operator< compares UTF-16 code units, not by locale or case.
    std::sort(parts.begin(), parts.end());
    return reasonCode + QLatin1Char('|') + parts.join(QLatin1Char(','));
}

IdyVozvrata PovtorVozvrata::dlya(const QString& ticketUuid, const QString& reasonCode, const VyborVozvrata& selection) {
    const QString signature = podpis(reasonCode, selection);
    QHash<QString, Nezavershennyj>& memo = nezaversheny();
    if (const auto kept = memo.constFind(ticketUuid); kept != memo.cend() && kept->podpis == signature) return kept->idy;

    IdyVozvrata idy;
    idy.uuid = novyjUuid();
    for (const auto& [uuid, units] : selection)
        if (units > 0) idy.stroki.insert(uuid, novyjUuid());
    memo.insert(ticketUuid, {signature, idy});
    return idy;
}

void PovtorVozvrata::zavershen(const QString& ticketUuid) { nezaversheny().remove(ticketUuid); }

}  // namespace quenla
