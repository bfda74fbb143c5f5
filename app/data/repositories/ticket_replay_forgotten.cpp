/*
 * Reads tickets back from the back office, sends single changes that can be checked by such a
 * read, and handles a ticket that is no longer there. _sendStep is the shared way to make one
 * change: it sends, reads the copy through _readThere when the outcome is in doubt, and names the
 * result made, refused, impossible or owed. _readThere marks the ticket's progress as forgotten
 * when the ticket is gone; _forgottenThere reads that mark from the store, and _goAsMadeHere
 * starts the replay over from the cached ticket. Errors of the local store pass through and are
 * not taken for an answer.
 */
#include "data/repositories/ticket_repository.h"

#include "data/repositories/ticket_replay_support.h"
#include "data/repositories/ticket_replay_turn.h"

#include "core/network/change_road.h"
#include "core/utils/clock.h"

#include <algorithm>
#include <memory>

namespace quenla {

// Returns the copy or throws, for a ticket that is absent as well as for one that could not be
// read. A caller that must tell the two apart looks at progress->forgotten.
QCoro::Task<TicketModel> TicketRepositoryImpl::_readThere(QString ticketUuid, Progress* progress, QString localUuid) {
    auto reading = _readHeld(ticketUuid, localUuid);
    const TicketThere there = co_await std::move(reading);
    if (there.isHeld()) co_return *there.copy;
    // The ticket may go by one uuid here and another there; whether it was made here is judged by
    // the local one. A ticket made here is not marked, since its absence may just mean that its
    // creation has not arrived.
    const QString here = localUuid.isEmpty() ? ticketUuid : localUuid;
    // Gone there: a ticket it held goes as one made here from now on.
    if (there.isAbsent() && progress && !isOfflineTicket(here)) progress->forgotten = true;
    std::rethrow_exception(there.unknownError(QStringLiteral("Ticket ") + ticketUuid));
}

// The forgiving form of _readThere: no copy, for whatever reason the read failed, gives none and a
// log line. The text in waits opens that line and says what is held up.
QCoro::Task<std::optional<TicketModel>> TicketRepositoryImpl::_copyThere(QString ticketUuid, Progress* progress, QString localUuid,
                                                                         QString waits) {
    try {
        auto reading = _readThere(ticketUuid, progress, localUuid);
        TicketModel copy = co_await std::move(reading);
        co_return copy;
    } catch (const CacheException&) {
        // A failing local store is not a missing answer from the back office, so it must not end
        // up as "not read".
        throw;
    } catch (const std::exception& error) {
        _log.warning(QStringLiteral("%1: ticket %2 not read - %3").arg(waits, ticketUuid, errorText(error)));
    }
    co_return std::nullopt;
}

// Keeps "absent" and "unknown" apart, unlike _copyThere: an unknown outcome throws, so that a
// caller cannot take it for absence and create the ticket a second time.
QCoro::Task<std::optional<TicketModel>> TicketRepositoryImpl::_creationThere(QString uuid, QString localUuid,
                                                                             std::optional<QDateTime> sentAt) {
    auto reading = _readHeld(uuid, localUuid, sentAt);
    const TicketThere there = co_await std::move(reading);
    if (there.isUnknown()) std::rethrow_exception(there.unknownError(QStringLiteral("Ticket ") + uuid));
    co_return there.copy;
}

// The text shown to the user for a failed step, blank when there was no error. An AppException
// gives its own message, another standard exception its what(), and anything else falls through to
// describeError.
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
    // Shared, because the read-back function is copied into the change and its coroutine must set
    // the same flag that is tested after the send.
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
        // Tested before the container: a change the copy shows counts as made even where the part
        // named by within is not found.
        if (step.madeIn(copy)) co_return Made{};
        // The part the change goes into is missing, so sending again cannot help. Returning none
        // here would instead say that the change is merely not there yet.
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
        // The change goes out under the local uuid when there is one, while the read-back asks for
        // the uuid used at the back office.
        auto sending = _sendTicketChange(localUuid.isEmpty() ? ticketUuid : localUuid, std::move(change));
        co_await std::move(sending);
        sent.outcome = Sent::Outcome::made;
        co_return sent;
    } catch (const CacheException&) {
        throw;
    } catch (...) {
        sent.error = std::current_exception();
    }
    // The flag is looked at first, since the exception thrown with it would otherwise be classed
    // like any failed request. An error that fits neither case leaves the outcome a Sent starts
    // with.
    if (*cannot)
        sent.outcome = Sent::Outcome::cannot;
    else if (failedRequestOf(sent.error, HeldThere::aMomentAgo) == FailedRequest::refusedForGood)
        sent.outcome = Sent::Outcome::refused;
    _log.warning(QStringLiteral("%1 of %2 %3 - %4")
                     .arg(step.what, ticketUuid,
                          sent.outcome == Sent::Outcome::owed      ? QStringLiteral("stays owed")
                          : sent.outcome == Sent::Outcome::refused ? QStringLiteral("refused")
                                                                   : QStringLiteral("cannot be made"),
                          describeError(sent.error)));
    co_return sent;
}

// Reads the stored record, not one held in memory, so a mark set during a run counts here once the
// record has been stored. Tickets made here are not asked about.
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
    // Starting from an empty record drops the guests, lines and modifiers noted as sent, so they
    // go again. The count of attempts less one and the time of the first try are carried over: 3
    // attempts become 2.
    Progress fresh;
    fresh.forgotten = true;
    fresh.attempts = turn.progress.attempts - 1;
    fresh.firstTried = turn.progress.firstTried;
    _sayRefused(turn.ticket.number, replay::kMadeAgain);
    turn.progress = fresh;
    // Must come before the check below, which reads the mark back from the store.
    _storeProgress(turn);
    // The count of queue entries already dealt with belonged to the lost ticket and must not be
    // applied to the new round.
    _notWrittenOff.remove(u);
    if (!_forgottenThere(u)) co_return false;  // not kept: found again next run
    // Noted forgotten on disk: what was seen of its absence is done with.
    _reader.forget(u);
    auto again = _replayTicket(turn.ticket, nullptr);
    co_return co_await std::move(again);
}

}  // namespace quenla
