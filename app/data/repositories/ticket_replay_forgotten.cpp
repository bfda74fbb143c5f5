#include "data/repositories/ticket_repository.h"

#include "data/repositories/ticket_replay_turn.h"

namespace quenla {

QCoro::Task<bool> TicketRepositoryImpl::_goneThere(QString ticketUuid) {
    int status = 0;
    try {
        auto reading = _remote.getTicketById(ticketUuid);
        co_await std::move(reading);
    } catch (const ServerException& error) {
        status = error.statusCode().value_or(0);
    } catch (const std::exception& error) {
        _log.warning(QStringLiteral("ticket %1 not read - %2").arg(ticketUuid, errorText(error)));
    }
    if (status == 404) _log.warning(QStringLiteral("The back office no longer holds ticket ") + ticketUuid);
    co_return status == 404;
}

bool TicketRepositoryImpl::_forgottenThere(const QString& ticketUuid) const {
    if (isOfflineTicket(ticketUuid)) return false;
    return Progress::read(_local.getOfflineCompletionData(_syncProgressKey(ticketUuid))).forgotten;
}

QCoro::Task<bool> TicketRepositoryImpl::_goAsMadeHere(Turn& turn) {
    const QString u = turn.u;
    // From now on it goes as a ticket made here, from its cached copy.
    _log.warning(QStringLiteral("Ticket %1 is not on the back office any more; it goes as a ticket made here").arg(u));
    Progress fresh;
    fresh.forgotten = true;
    fresh.attempts = turn.progress.attempts - 1;
    turn.progress = fresh;
    _storeProgress(turn);
    _notWrittenOff.remove(u);
    if (!_forgottenThere(u)) co_return false;  // not kept: found again next run
    auto again = _replayTicket(turn.ticket, nullptr);
    co_return co_await std::move(again);
}

}  // namespace quenla
