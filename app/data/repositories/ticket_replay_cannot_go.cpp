/*
 * Holds the completions that wait for a person in _cannotGo, keyed by ticket uuid, and carries out
 * what that person decides. _cannotGoNow enters a sale with the reason it was refused,
 * _nameIfUnsentLong one that has merely stayed unsent too long. Both decisions,
 * sendWithoutRefusedLines and setAsideForAPerson, accept only a sale listed there, write to the
 * local store first and strike the entry last, so a failed write leaves the sale listed and the
 * decision can be taken again.
 */
#include "data/repositories/ticket_repository.h"

#include "data/repositories/ticket_replay_progress.h"

#include "core/utils/clock.h"

namespace quenla {

namespace {

// A sale the back office has not taken this long after its first try (some forty runs of the
// replay) is named for a person; a passing fault is over by then.
constexpr qint64 kUnsentForMs = 10 * 60 * 1000;

}  // namespace

QStringList TicketRepositoryImpl::_linesOf(const TicketModel& ticket) {
    QStringList lines;
    // Weighed goods show their title alone; others get the count in front, so a quantity of 2 and
    // the title Tea give "2 × Tea".
    for (const TicketGuestModel& guest : ticket.guests)
        for (const TicketProductModel& line : guest.products)
            lines << (line.isWeightGoods ? line.title : QStringLiteral("%1 × %2").arg(line.quantity).arg(line.title));
    return lines;
}

void TicketRepositoryImpl::_cannotGoNow(const TicketModel& ticket, const QString& reason, bool linesRefused) {
    _log.error(QStringLiteral("The completion of %1 (%2) cannot go - %3; it waits for a person")
                   .arg(ticket.uuid, ticket.number, reason));
    // The insert replaces an earlier entry for the same uuid, so a refusal takes over from one
    // made for age alone and the latest reason is the one shown.
    _cannotGo.insert(ticket.uuid, SaleThatCannotGo{ticket.uuid, ticket.number, reason, linesRefused, _linesOf(ticket), {}});
}

void TicketRepositoryImpl::_nameIfUnsentLong(const TicketModel& ticket, const Progress& progress) {
    // An entry already there may carry a refusal and its linesRefused flag; the one made below has
    // neither and would wipe them out.
    if (_cannotGo.contains(ticket.uuid)) return;
    const QDateTime since = QDateTime::fromString(progress.firstTried, Qt::ISODateWithMs);
    // A missing or unreadable first try names nothing. First tried at 10:00:00, the sale is passed
    // over at 10:09:59 and named from 10:10:00 on, since 600000 ms is no longer below the limit.
    if (!since.isValid() || since.msecsTo(appClock().now().toUTC()) < kUnsentForMs) return;
    _log.error(QStringLiteral("Ticket %1 (%2) has not reached the back office since %3 — it waits for a person")
                   .arg(ticket.uuid, ticket.number, progress.firstTried));
    _cannotGo.insert(ticket.uuid, SaleThatCannotGo{ticket.uuid, ticket.number, {}, false, _linesOf(ticket), progress.firstTried});
}

bool TicketRepositoryImpl::sendWithoutRefusedLines(const QString& ticketUuid) {
    const auto held = _cannotGo.constFind(ticketUuid);
    // A sale listed for its age or another refusal cannot be released this way; only linesRefused
    // opens this road.
    if (held == _cannotGo.constEnd() || !held->linesRefused) return false;
    try {
        Progress progress = Progress::read(_local.getOfflineCompletionData(_syncProgressKey(ticketUuid)));
        // _replayCompletion stops at incomplete progress unless this flag is set. The progress is
        // read, changed and written back whole, so what earlier runs recorded in it survives.
        progress.closeWithout = true;
        _local.saveOfflineCompletionData(_syncProgressKey(ticketUuid), progress.toJson());
    } catch (const std::exception& error) {
        _log.error(QStringLiteral("sale %1 not let go without its refused lines - %2").arg(ticketUuid, errorText(error)));
        return false;
    }
    _log.warning(QStringLiteral("Sale %1 (%2) goes without its refused lines - %3").arg(ticketUuid, held->number, held->reason));
    const QString shown = QStringLiteral("%1: %2").arg(held->number, held->reason);
    if (!_refusals.contains(shown)) _refusals << shown;
    // held points into this map, so the removal has to follow the last use of its number and
    // reason.
    _cannotGo.remove(ticketUuid);
    return true;
}

bool TicketRepositoryImpl::setAsideForAPerson(const QString& ticketUuid, const QString& reason) {
    const auto held = _cannotGo.constFind(ticketUuid);
    if (held == _cannotGo.constEnd() || reason.trimmed().isEmpty()) return false;
    try {
        QJsonObject record{{QStringLiteral("ticketUuid"), ticketUuid},
                           {QStringLiteral("number"), held->number},
                           {QStringLiteral("refusal"), held->reason},
                           {QStringLiteral("reason"), reason.trimmed()},
                           {QStringLiteral("setAsideAt"), appClock().now().toUTC().toString(Qt::ISODateWithMs)}};
        // The ticket and its completion are copied into the record when they are found; a sale
        // lacking either is still set aside with the fields above.
        if (const std::optional<TicketModel> ticket = _local.getTicketById(ticketUuid))
            record.insert(QStringLiteral("ticket"), ticket->toJson());
        if (const std::optional<QJsonObject> completion = _local.getOfflineCompletionData(ticketUuid))
            record.insert(QStringLiteral("completion"), *completion);
        _local.setSaleAside(ticketUuid, record);
    } catch (const std::exception& error) {
        _log.error(QStringLiteral("sale %1 not set aside - %2").arg(ticketUuid, errorText(error)));
        return false;
    }
    _log.warning(QStringLiteral("Sale %1 (%2) set aside for a person: %3 - %4")
                     .arg(ticketUuid, held->number, reason.trimmed(), held->reason));
    _cannotGo.remove(ticketUuid);
    return true;
}

QList<QJsonObject> TicketRepositoryImpl::salesSetAside() const {
    return _local.salesSetAside();
}

}  // namespace quenla
