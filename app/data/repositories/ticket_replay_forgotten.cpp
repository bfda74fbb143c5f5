#include "data/repositories/ticket_repository.h"

#include "data/repositories/ticket_replay_support.h"
#include "data/repositories/ticket_replay_turn.h"

#include "core/network/change_road.h"
#include "core/utils/clock.h"

#include <algorithm>
#include <memory>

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
                                                                                 Progress* progress, QString localUuid) {
    TicketModel copy;
    auto reading = _ticketThere(ticketUuid, &copy);
    const TicketThere held = co_await std::move(reading);
    if (held == TicketThere::held) {
        if (progress) progress->absentSince.clear();
        // The ticket is there: a 404 is a passing fault while it shows what the request named.
        co_return within.isEmpty() || holdsPart(copy, within) ? NotFound::owed : NotFound::refused;
    }
    if (held == TicketThere::unknown || !progress) co_return NotFound::owed;
    auto absent = _absentThere(ticketUuid, progress, localUuid);
    co_return co_await std::move(absent);
}

QCoro::Task<std::optional<TicketModel>> TicketRepositoryImpl::_listedThere(QString ticketUuid, QString localUuid) {
    const std::optional<TicketModel> cachedTicket = _local.getTicketById(localUuid.isEmpty() ? ticketUuid : localUuid);
    const QDateTime now = appClock().now().toUTC();
    QDateTime created = cachedTicket ? QDateTime::fromString(cachedTicket->createdAt, Qt::ISODateWithMs) : QDateTime();
    if (!created.isValid()) created = now;
    auto listing = _remote.getTickets(std::nullopt, created.addDays(-1), std::max(now, created).addDays(1));
    const QList<TicketModel> tickets = co_await std::move(listing);
    for (const TicketModel& t : tickets)
        if (t.uuid == ticketUuid) co_return t;
    co_return std::nullopt;
}

QCoro::Task<TicketRepositoryImpl::NotFound> TicketRepositoryImpl::_absentThere(QString ticketUuid, Progress* progress,
                                                                               QString localUuid) {
    if (!progress) co_return NotFound::owed;
    // Not on the list of tickets of its day either, and over reads spaced in time.
    bool listed = false;
    try {
        auto listing = _listedThere(ticketUuid, localUuid);
        listed = (co_await std::move(listing)).has_value();
    } catch (const std::exception& error) {
        _log.warning(QStringLiteral("tickets not listed to look for %1 - %2").arg(ticketUuid, errorText(error)));
        co_return NotFound::owed;
    }
    const QDateTime now = appClock().now().toUTC();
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

QCoro::Task<TicketModel> TicketRepositoryImpl::_readThere(QString ticketUuid, Progress* progress, QString localUuid) {
    try {
        auto reading = _remote.getTicketById(ticketUuid);
        TicketModel copy = co_await std::move(reading);
        if (progress) progress->absentSince.clear();
        co_return copy;
    } catch (const CacheException&) {
        throw;
    } catch (...) {
        // Not read for another reason: that error tells, with any wait the back office asked for.
        if (answeredStatusOf(std::current_exception()) != 404) throw;
    }
    // Not there now: a restart, a proxy or a replica behind, or forgotten; the list and time tell.
    auto absent = _absentThere(ticketUuid, progress, localUuid);
    const NotFound means = co_await std::move(absent);
    const QString here = localUuid.isEmpty() ? ticketUuid : localUuid;
    if (means == NotFound::forgotten && progress && !isOfflineTicket(here)) progress->forgotten = true;
    throw OutcomeUnknownException(QStringLiteral("Ticket %1 is not on the back office now").arg(ticketUuid));
}

QCoro::Task<std::optional<TicketModel>> TicketRepositoryImpl::_copyThere(QString ticketUuid, Progress* progress, QString localUuid,
                                                                         QString waits) {
    try {
        auto reading = _readThere(ticketUuid, progress, localUuid);
        TicketModel copy = co_await std::move(reading);
        co_return copy;
    } catch (const CacheException&) {
        throw;
    } catch (const std::exception& error) {
        _log.warning(QStringLiteral("%1: ticket %2 not read - %3").arg(waits, ticketUuid, errorText(error)));
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<TicketModel>> TicketRepositoryImpl::_creationThere(QString uuid, QString localUuid) {
    try {
        auto reading = _remote.getTicketById(uuid);
        TicketModel copy = co_await std::move(reading);
        co_return copy;
    } catch (const CacheException&) {
        throw;
    } catch (...) {
        if (answeredStatusOf(std::current_exception()) != 404) throw;
    }
    // Not read by its uuid: the list of tickets of its day shows it or not.
    auto listing = _listedThere(uuid, localUuid);
    std::optional<TicketModel> listed = co_await std::move(listing);
    if (listed) _log.warning(QStringLiteral("Ticket %1 answered 404 and is listed: it is there").arg(uuid));
    co_return listed;
}

QString TicketRepositoryImpl::Sent::words() const {
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const AppException& own) {
        return own.message();
    } catch (const std::exception& other) {
        return QString::fromUtf8(other.what());
    } catch (...) {
    }
    return describeError(error);
}

QCoro::Task<TicketRepositoryImpl::Sent> TicketRepositoryImpl::_sendStep(QString ticketUuid, Step step, Progress* progress,
                                                                        QString localUuid) {
    const auto cannot = std::make_shared<bool>(false);
    const std::function<QCoro::Task<Made>()> send = [step]() -> QCoro::Task<Made> {
        auto sending = step.send();
        co_await std::move(sending);
        co_return Made{};
    };
    const std::function<QCoro::Task<std::optional<Made>>()> readBack =
        [this, ticketUuid, step, progress, localUuid, cannot]() -> QCoro::Task<std::optional<Made>> {
        auto reading = _readThere(ticketUuid, progress, localUuid);
        const TicketModel copy = co_await std::move(reading);
        if (step.madeIn(copy)) co_return Made{};
        if (!step.within.isEmpty() && !holdsPart(copy, step.within)) {
            *cannot = true;
            throw NotMadeException(QStringLiteral("%1: %2 is not on the ticket there").arg(step.what, step.within));
        }
        co_return std::nullopt;
    };
    Sent sent;
    try {
        Change<Made> change{step.what, send, readBack, HeldThere::aMomentAgo};
        // "Already exists": what the step names (a uuid this till chose) may be there already.
        change.heldWhenRefused = 409;
        auto sending = sendChange(std::move(change), _log);
        co_await std::move(sending);
        sent.outcome = Sent::Outcome::made;
        co_return sent;
    } catch (const CacheException&) {
        throw;
    } catch (...) {
        sent.error = std::current_exception();
    }
    if (*cannot)
        sent.outcome = Sent::Outcome::cannot;
    else if (failedRequestOf(sent.error, HeldThere::aMomentAgo) == FailedRequest::refusedForGood)
        sent.outcome = Sent::Outcome::refused;
    // Owed with a wait asked: nothing more of the ticket goes before it is over.
    if (const std::optional<qint64> wait = retryAfterOf(sent.error); sent.owed() && wait && *wait > 0) {
        const QString here = localUuid.isEmpty() ? ticketUuid : localUuid;
        _owedNotBefore.insert(here, std::max(_owedNotBefore.value(here, 0), appClock().steadyMs() + *wait));
    }
    _log.warning(QStringLiteral("%1 of %2 %3 - %4")
                     .arg(step.what, ticketUuid,
                          sent.outcome == Sent::Outcome::owed      ? QStringLiteral("stays owed")
                          : sent.outcome == Sent::Outcome::refused ? QStringLiteral("refused")
                                                                   : QStringLiteral("cannot be made"),
                          describeError(sent.error)));
    co_return sent;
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
    fresh.firstTried = turn.progress.firstTried;
    _sayRefused(turn.ticket.number, replay::kMadeAgain);
    turn.progress = fresh;
    _storeProgress(turn);
    _notWrittenOff.remove(u);
    if (!_forgottenThere(u)) co_return false;  // not kept: found again next run
    auto again = _replayTicket(turn.ticket, nullptr);
    co_return co_await std::move(again);
}

}  // namespace quenla
