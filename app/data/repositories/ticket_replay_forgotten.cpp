#include "data/repositories/ticket_repository.h"

#include "data/repositories/ticket_replay_turn.h"

#include "core/utils/clock.h"


namespace quenla {

namespace {

// A ticket the back office held is taken as forgotten there once it was absent (its read 404,
// not on the list of tickets) at reads this far apart: a restart, a proxy or a replica behind
// is over by then.
constexpr qint64 kForgottenAfterMs = 2 * 60 * 1000;

}  // namespace

QCoro::Task<TicketRepositoryImpl::TicketThere> TicketRepositoryImpl::_ticketThere(QString ticketUuid, TicketModel* copy) {
    try {
        auto reading = _remote.getTicketById(ticketUuid);
        TicketModel read = co_await std::move(reading);
        if (copy) *copy = std::move(read);
        co_return TicketThere::held;
    } catch (const ServerException& error) {
        if (error.statusCode() == 404) co_return TicketThere::notFound;
        _log.warning(QStringLiteral("ticket %1 not read - %2").arg(ticketUuid, error.message()));
    } catch (const std::exception& error) {
        _log.warning(QStringLiteral("ticket %1 not read - %2").arg(ticketUuid, errorText(error)));
    }
    co_return TicketThere::unknown;
}

QCoro::Task<TicketRepositoryImpl::NotFound> TicketRepositoryImpl::_notFoundMeans(QString ticketUuid, QString within,
                                                                                 Progress* progress) {
    TicketModel copy;
    auto reading = _ticketThere(ticketUuid, &copy);
    const TicketThere held = co_await std::move(reading);
    if (held == TicketThere::held) {
        if (progress) progress->absentSince.clear();
        // The ticket is there: a 404 is a passing fault while it shows what the request named.
        co_return within.isEmpty() || holdsPart(copy, within) ? NotFound::owed : NotFound::refused;
    }
    if (held == TicketThere::unknown || !progress) co_return NotFound::owed;
    // Not on the list of tickets of its day either, and over reads spaced in time.
    const std::optional<TicketModel> cachedTicket = _local.getTicketById(ticketUuid);
    const QDateTime now = appClock().now().toUTC();
    QDateTime created = cachedTicket ? QDateTime::fromString(cachedTicket->createdAt, Qt::ISODateWithMs) : QDateTime();
    if (!created.isValid()) created = now;
    bool listed = false;
    try {
        auto listing = _remote.getTickets(std::nullopt, created.addDays(-1), std::max(now, created).addDays(1));
        const QList<TicketModel> tickets = co_await std::move(listing);
        listed = std::any_of(tickets.begin(), tickets.end(), [&](const TicketModel& t) { return t.uuid == ticketUuid; });
    } catch (const std::exception& error) {
        _log.warning(QStringLiteral("tickets not listed to look for %1 - %2").arg(ticketUuid, errorText(error)));
        co_return NotFound::owed;
    }
    if (listed) {
        progress->absentSince.clear();
        _log.warning(QStringLiteral("Ticket %1 answered 404 but is listed: kept owed").arg(ticketUuid));
        co_return NotFound::owed;
    }
    const QDateTime since = QDateTime::fromString(progress->absentSince, Qt::ISODateWithMs);
    if (!since.isValid()) {
        progress->absentSince = now.toString(Qt::ISODateWithMs);
        _log.warning(QStringLiteral("The back office does not show ticket %1; kept owed until it is absent for longer").arg(ticketUuid));
        co_return NotFound::owed;
    }
    if (since.msecsTo(now) < kForgottenAfterMs) co_return NotFound::owed;
    _log.warning(QStringLiteral("The back office no longer holds ticket %1 (absent since %2)").arg(ticketUuid, progress->absentSince));
    co_return NotFound::forgotten;
}

bool TicketRepositoryImpl::_forgottenThere(const QString& ticketUuid) const {
    if (isOfflineTicket(ticketUuid)) return false;
    return Progress::read(_local.getOfflineCompletionData(_syncProgressKey(ticketUuid))).forgotten;
}

QCoro::Task<bool> TicketRepositoryImpl::_goAsMadeHere(Turn& turn) {
    const QString u = turn.u;
    // From now on it goes as a ticket made here, from its cached copy.
    _log.warning(QStringLiteral("Ticket %1 is not on the back office any more; it goes as a ticket made here").arg(u));
    // What the replay sent to its kitchen is gone with it: it goes again with the ticket.
    _owedToKitchenAgain(u, turn.progress.kitchenSent);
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
