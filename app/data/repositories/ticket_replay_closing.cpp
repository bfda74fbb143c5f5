/*
 * Settles the cancel or completion a till recorded for a ticket, as the closing step of that
 * ticket's replay turn. _replayClosing picks the one that applies; each road then looks at the
 * back office's copy before sending, and sends through _sendTicketChange together with a function
 * that reads the outcome back. Results return through the Turn: keep is the copy the till goes on
 * with, stays marks work still owed, refusedCancel holds a refusal. Closing records are dropped
 * once the outcome is known, so an interrupted run finds them again.
 */
#include "data/repositories/ticket_repository.h"

#include "data/repositories/ticket_replay_turn.h"
#include "data/repositories/ticket_replay_support.h"

#include "data/models/completion_evidence.h"
#include "data/models/json_fields.h"

#include "core/network/change_road.h"

#include <memory>

namespace quenla {

using namespace replay;

// Turns the answer to a completion into the ticket the till keeps, filling the gaps of a partial
// answer from the local copy.
TicketModel TicketRepositoryImpl::_mergeCompletionResponse(const TicketModel& local, const TicketModel& answer) {
    // Both tests must pass for the answer to count as a whole ticket. A price of 0 passes; a price
    // of -1 or the placeholder number means the local guests, number and price are kept and only
    // the fields below are taken over.
    if (answer.number != TicketRemoteDataSourceImpl::kPreserveExisting && answer.price >= 0) return answer;
    TicketModel merged = local;
    merged.uuid = answer.uuid;
    merged.status = TicketStatus::COMPLETED;
    if (answer.type) merged.type = answer.type;
    if (answer.payType) merged.payType = answer.payType;
    merged.discountPercent = answer.discountPercent;
    // The closing time comes from the answer, else from the local ticket, else from the clock, so
    // a merged ticket never lacks one.
    merged.closeAt = answer.closeAt ? answer.closeAt : (local.closeAt ? local.closeAt : std::optional<QString>(nowUtc()));
    if (answer.ticketId) merged.ticketId = answer.ticketId;
    if (answer.clientId) merged.clientId = answer.clientId;
    if (!merged.completedType) merged.completedType = TicketCompletedType::PAID;
    return merged;
}

void TicketRepositoryImpl::_dropClosing(const QString& u) { _local.removeClosingRecords(u); }

// A recorded cancel is looked at before a completion, so with both on disk the completion is not
// sent in this turn. With neither, the turn is left as it is.
QCoro::Task<void> TicketRepositoryImpl::_replayClosing(Turn& turn, std::optional<QJsonObject> cancel) {
    const TicketModel& ticket = turn.ticket;
    const QString& u = turn.u;
    const std::optional<TicketStatus>& closedThere = turn.closedThere;
    const std::optional<QJsonObject> completion = _local.getOfflineCompletionData(u);
    // The turn already knows the ticket is cancelled there, so the records can go without another
    // request. This must precede the waiting branch, or a settled cancel would wait for edits that
    // no longer matter.
    if (cancel && closedThere == TicketStatus::CANCELED) {
        _log.info(QStringLiteral("Cancel of %1 is already on the back office").arg(turn.backUuid));
        _dropClosing(u);
    } else if (cancel && (turn.fieldsWait || !turn.delivered)) {
        _log.warning(QStringLiteral("Cancel of %1 waits until all of the ticket reached the back office").arg(u));
        turn.stays = true;
    } else if (cancel) {
        auto cancelling = _replayCancel(turn, *cancel);
        co_await std::move(cancelling);
    } else if (completion && ticket.status == TicketStatus::COMPLETED) {
        auto completing = _replayCompletion(turn, *completion);
        co_await std::move(completing);
    } else if (completion) {
        // The record and the cached ticket disagree, so nothing is sent and the record is kept for
        // a later run.
        _log.warning(QStringLiteral("Completion of %1 waits: the cached ticket is not completed").arg(u));
        turn.stays = true;
    }
}

// Reads the ticket, sends the cancel if it is still needed, and sorts a failure into two kinds: a
// final refusal ends the cancel and takes the back office's copy, while anything else leaves it
// owed.
QCoro::Task<void> TicketRepositoryImpl::_replayCancel(Turn& turn, QJsonObject cancelRecord) {
    const TicketModel& ticket = turn.ticket;
    const QString& u = turn.u;
    const QString& backUuid = turn.backUuid;
    TicketModel& keep = turn.keep;
    // These are references into the turn, so what is assigned here is what the caller sees after
    // the coroutine ends.
    std::optional<QString>& refusedCancel = turn.refusedCancel;
    bool& stays = turn.stays;
    Progress* progress = &turn.progress;
    const auto dropClosing = [this, &u] { _dropClosing(u); };
    // An earlier send may have cancelled it: read first (a ticket made here: as this turn read
    // it), never sent blind.
    std::optional<TicketModel> there = turn.there;
    // Without a copy from this turn one is fetched now; if that yields nothing, the state there is
    // unknown and the cancel is put off.
    if (!there) {
        auto reading = _copyThere(backUuid, progress, u, QStringLiteral("The cancel waits"));
        there = co_await std::move(reading);
        if (!there) {
            stays = true;
            co_return;
        }
    }
    if (there->status == TicketStatus::CANCELED) {
        _log.info(QStringLiteral("Cancel of %1 is already on the back office").arg(backUuid));
        dropClosing();
        co_return;
    }
    _log.info(QStringLiteral("Syncing offline cancel for ") + backUuid);
    const QJsonValue reasonValue = cancelRecord.value(QStringLiteral("reason"));
    // A record whose reason is missing or not a string still goes, with this fixed reason in its
    // place.
    const QString reason = reasonValue.isString() ? reasonValue.toString() : QStringLiteral("staff_mistake");
    std::exception_ptr failed;
    try {
        const std::optional<QString> comment = optionalText(cancelRecord, QStringLiteral("comment"));
        const std::optional<QString> canceledAt = optionalText(cancelRecord, QStringLiteral("canceledAt"));
        // The delete yields nothing to keep, so an empty Made stands for success. The values are
        // captured by copy and do not depend on the locals of this try block.
        const std::function<QCoro::Task<Made>()> send = [this, backUuid, comment, reason, canceledAt]() -> QCoro::Task<Made> {
            auto cancelling = _remote.deleteTicket(backUuid, comment, reason, canceledAt);
            co_await std::move(cancelling);
            co_return Made{};
        };
        // Reports a Made when the copy is cancelled and nullopt when it is not; a failed read
        // throws, which keeps "not made" apart from "not known".
        const std::function<QCoro::Task<std::optional<Made>>()> readBack =
            [this, backUuid, progress, u]() -> QCoro::Task<std::optional<Made>> {
            auto reading = _readThere(backUuid, progress, u);
            const TicketModel copy = co_await std::move(reading);
            if (copy.status == TicketStatus::CANCELED) co_return Made{};
            co_return std::nullopt;
        };
        auto cancelling = _sendTicketChange(u, Change<Made>{QStringLiteral("Cancel of ") + backUuid, send, readBack, HeldThere::aMomentAgo});
        co_await std::move(cancelling);
        dropClosing();
        _log.info(QStringLiteral("Synced offline cancel for ticket ") + backUuid);
    } catch (const CacheException&) {
        // A failure of the local store says nothing about the back office's answer, so it leaves
        // the replay instead of being sorted as a refusal or a retry.
        throw;
    } catch (...) {
        // The exception is carried out of the handler because co_await is not allowed inside a
        // catch block, and a refusal needs another read.
        failed = std::current_exception();
    }
    if (failed && failedRequestOf(failed, HeldThere::aMomentAgo) == FailedRequest::refusedForGood) {
        _log.error(QStringLiteral("Server refused offline cancel for %1 - %2").arg(backUuid, describeError(failed)));
        refusedCancel = failureFromException(failed, {}).message();
    } else if (failed) {
        // Not sent, not made, or not read back: the cancel stays owed.
        _log.error(QStringLiteral("Failed to sync offline cancel - ") + describeError(failed));
        stays = true;
    }
    if (refusedCancel) {
        // Given up, but not as sent: the till takes the back office's copy back, and
        // the refusal is shown. Without that copy the cancel is tried again next run.
        try {
            auto reading = _readThere(backUuid, progress, u);
            keep = co_await std::move(reading);
            // The pending cancel is removed only after the read succeeded. If the read throws, the
            // record is still on disk and stays is set, so the cancel is not lost.
            _local.removeOfflineCompletionData(_pendingCancelKey(u));
            if (keep.status == TicketStatus::CANCELED) {
                // A repeat of a cancel whose answer was lost: it went.
                _log.info(QStringLiteral("Cancel of %1 is already on the back office").arg(backUuid));
                // With the cancel found in place the refusal no longer holds, and clearing it
                // keeps the caller from treating the ticket as refused.
                refusedCancel.reset();
                dropClosing();
            } else {
                _sayRefused(ticket.number, *refusedCancel);
            }
        } catch (const std::exception& error) {
            _log.error(QStringLiteral("ticket %1 not read back after the refused cancel - %2").arg(backUuid, errorText(error)));
            stays = true;
        }
    }
}

// Decides from the back office's copy whether the completion is already there, was overtaken by
// another closing, or still has to go. Only an open ticket gets as far as the waiting checks and
// the send. Failures after that point leave the completion owed, unless the copy there proves
// another closing.
QCoro::Task<void> TicketRepositoryImpl::_replayCompletion(Turn& turn, QJsonObject completionRecord) {
    const TicketModel& ticket = turn.ticket;
    const QString& u = turn.u;
    const QString& backUuid = turn.backUuid;
    TicketModel& keep = turn.keep;
    bool& stays = turn.stays;
    const bool delivered = turn.delivered;
    const bool fieldsWait = turn.fieldsWait;
    const bool kitchenWaits = turn.kitchenWaits;
    const std::optional<TicketStatus>& closedThere = turn.closedThere;
    Progress& progress = turn.progress;
    const std::optional<QJsonObject> completion = completionRecord;
    const auto dropClosing = [this, &u] { _dropClosing(u); };
    const auto lostThere = [&turn] { return turn.lostThere(); };
    // One sender of a completion at a time: while the till's own road sends it, the replay leaves it.
    const Claim sending(_completionsSending, u);
    if (!sending.mine()) {
        // The other sender settles the sale, and stays keeps the ticket in the replay in case it
        // does not.
        _log.info(QStringLiteral("Completion of %1 is being sent by the till now; the replay leaves it").arg(u));
        stays = true;
        co_return;
    }
    // The back office had it closed by another sale or a cancel meanwhile: this closing
    // is not made there; the back office's copy is kept and the money taken here stands.
    const auto closedByAnother = [&](TicketModel theirs) {
        // A copy that comes without guests would empty the ticket on the till, so the guests known
        // here are put in before it replaces keep.
        if (theirs.guests.isEmpty()) theirs.guests = keep.guests;
        keep = theirs;
        dropClosing();
        _sayRefused(ticket.number, QStringLiteral("closed at the back office by another sale; this till's completion was not recorded"));
        // The third value tells listeners that another closing won; the calls for this till's own
        // completion pass false.
        _tellClosingSettled({u, ticket.number, true, theirs});
    };
    // What this completion sent, by which the back office's copy tells it from another.
    const auto sentOf = [&] {
        // Fields missing from the record become empty here instead of throwing, so the comparison
        // can run even on a record the strict reading before the send would reject.
        CompletionSent sent;
        sent.payType = completion->value(QStringLiteral("payType")).toString();
        for (const QJsonValue& item : completion->value(QStringLiteral("payments")).toArray())
            if (item.isObject()) sent.payments << PaymentLine::fromJson(item.toObject());
        sent.closeAt = completion->value(QStringLiteral("completedAt")).toString();
        return sent;
    };
    // What the back office holds is read before the completion goes (a ticket made here: as this
    // turn read it), since an earlier send (online, or a run cut off) may have closed it; never
    // sent blind.
    std::optional<CompletionThere> found;
    std::optional<TicketModel> theirs;
    bool unread = false;
    if (closedThere) {
        // Closed there already: by this completion (a run cut off after it) or by another sale.
        theirs = keep;
        // The turn's keep serves as the back office's copy here, so no request is made.
        found = completionThere(keep, sentOf());
    } else if (turn.there) {
        theirs = turn.there;
        found = completionThere(*theirs, sentOf());
    } else {
        try {
            auto reading = _readThere(backUuid, &progress, u);
            theirs = co_await std::move(reading);
            found = completionThere(*theirs, sentOf());
        } catch (const CacheException&) {
            throw;
        } catch (...) {
            // Not knowing the state is handled apart from finding the ticket open: found stays
            // empty and the branch for unread below holds the completion back.
            unread = true;
        }
    }
    // The verdict is acted on before the waiting checks, so a completion that did arrive is
    // settled even while field edits or a kitchen send are outstanding.
    if (found == CompletionThere::ours) {
        _log.info(QStringLiteral("Completion of %1 is already on the back office").arg(backUuid));
        if (theirs) keep = _mergeCompletionResponse(keep, *theirs);
        dropClosing();
        _tellClosingSettled({u, ticket.number, false, keep});
    } else if (found == CompletionThere::another || found == CompletionThere::cancelled) {
        // theirs is filled wherever found gets a value, so it can be dereferenced here.
        closedByAnother(*theirs);
    } else if (unread) {
        _log.warning(QStringLiteral("Completion of %1 waits: the ticket could not be read back").arg(backUuid));
        stays = true;
    } else if (fieldsWait) {
        _log.warning(QStringLiteral("Completion of %1 waits for its field edits").arg(u));
    } else if (kitchenWaits) {
        _log.warning(QStringLiteral("Completion of %1 waits for its kitchen send").arg(u));
    } else if (!delivered) {
        _log.error(QStringLiteral("Ticket %1 not completed on server — some products did not reach it; will retry").arg(u));
        stays = true;
    } else if (progress.incomplete && !progress.closeWithout) {
        // Never closed on other lines than sold, unless a person says so.
        _log.error(QStringLiteral("Ticket %1 not completed on server — the back office refused some of its lines").arg(u));
        // Passing true marks the lines as the cause, which is what sendWithoutRefusedLines asks
        // for. Once a person uses it, closeWithout is stored, and the next run passes this branch
        // and sends the completion.
        _cannotGoNow(ticket, progress.whyIncomplete, true);
        stays = true;
    } else if (_reader.waitLeftMs(u)) {
        // Sending before the requested wait is over is avoided; the record is untouched and a
        // later run takes it up.
        _log.info(QStringLiteral("Completion of %1 waits: the back office asked to wait").arg(backUuid));
        stays = true;
    } else {
        _log.info(QStringLiteral("Syncing offline ticket completion for ") + backUuid);
        std::optional<QString> refusal;
        bool closedElsewhere = false;
        // Read back as closed by another sale or a cancel: the copy that shows it.
        const auto elsewhere = std::make_shared<std::optional<TicketModel>>();
        std::exception_ptr failed;
        try {
            // The record is read inside the try, so a field that throws is handled like a failed
            // send: nothing has gone out and the completion stays owed.
            const QString ticketType = requiredText(*completion, QStringLiteral("ticketType"));
            const QString payType = requiredText(*completion, QStringLiteral("payType"));
            const bool isFiscal = json::flag(required(*completion, QStringLiteral("isFiscal")), QStringLiteral("isFiscal"));
            std::optional<QList<PaymentLine>> payments;
            const QJsonValue paymentsValue = completion->value(QStringLiteral("payments"));
            // An absent list and an empty one differ: without the field payments stays nullopt,
            // while an empty array gives a list with no lines. Entries that are not objects are
            // skipped.
            if (!absent(paymentsValue)) {
                QList<PaymentLine> lines;
                for (const QJsonValue& item : json::array(paymentsValue, QStringLiteral("payments")))
                    if (item.isObject()) lines << PaymentLine::fromJson(item.toObject());
                payments = lines;
            }
            const double discountPercent =
                json::number(required(*completion, QStringLiteral("discountPercent")), QStringLiteral("discountPercent"));
            const bool byQueue = json::flag(required(*completion, QStringLiteral("shouldBeFiscalByQueue")),
                                            QStringLiteral("shouldBeFiscalByQueue"));
            const bool printTicket =
                json::flag(required(*completion, QStringLiteral("printTicket")), QStringLiteral("printTicket"));
            const std::optional<qint64> clientId = optionalWhole(*completion, QStringLiteral("clientId"));
            const std::optional<QString> completedAt = optionalText(*completion, QStringLiteral("completedAt"));
            // Capturing by value copies backUuid too, although it is a reference here, so the call
            // does not lean on the turn's string.
            const std::function<QCoro::Task<TicketModel>()> send = [=, this] {
                return _remote.completeTicket(clientId, isFiscal, payType, payments, printTicket, discountPercent, byQueue, ticketType,
                                              backUuid, completedAt, true);
            };
            const CompletionSent sent = sentOf();
            Progress* read = &progress;
            // There are three outcomes: our own completion returns the copy, an open ticket
            // returns nullopt, and another closing throws after storing the copy through the
            // shared pointer, which this function and the code after the try both hold.
            const std::function<QCoro::Task<std::optional<TicketModel>>()> readBack =
                [this, backUuid, sent, read, u, elsewhere]() -> QCoro::Task<std::optional<TicketModel>> {
                auto reading = _readThere(backUuid, read, u);
                const TicketModel copy = co_await std::move(reading);
                const CompletionThere there = completionThere(copy, sent);
                if (there == CompletionThere::ours) co_return copy;
                if (there == CompletionThere::open) co_return std::nullopt;
                *elsewhere = copy;
                // The generic handler below catches this as a failure, but the stored copy is
                // tested first, so it ends as closed by another and not as a refusal.
                throw NotMadeException(QStringLiteral("Ticket %1 is closed there by another sale or a cancel").arg(backUuid));
            };
            auto completing = _sendTicketChange(u, Change<TicketModel>{QStringLiteral("Completion of ") + backUuid, send, readBack,
                                                                       HeldThere::aMomentAgo});
            const TicketModel answer = co_await std::move(completing);
            // The answer is merged before the record is removed and listeners are told, so they
            // receive the ticket as the till will keep it.
            keep = _mergeCompletionResponse(keep, answer);
            _log.info(QStringLiteral("Synced offline completion for ticket ") + keep.uuid);
            _local.removeOfflineCompletionData(u);
            _tellClosingSettled({u, ticket.number, false, keep});
        } catch (const CacheException&) {
            throw;
        } catch (const ClosedElsewhereException& error) {
            // The answer alone is not taken as proof. A flag is set and the ticket is read again
            // after the try, where awaiting is possible.
            _log.warning(QStringLiteral("Completion of %1 answered with another sale's - %2").arg(backUuid, error.message()));
            closedElsewhere = true;
        } catch (...) {
            failed = std::current_exception();
        }
        // This test has to come before the one for failed, since both are set when the read-back
        // found another closing.
        if (*elsewhere) {
            closedByAnother(**elsewhere);
        } else if (failed) {
            // Money taken is never given up: a refusal is shown and the completion stays owed.
            _log.error(QStringLiteral("Failed to sync ticket completion - ") + describeError(failed));
            // A final refusal is kept for a person to see. Otherwise the cardCharged flag decides
            // the pace: after a timeout, a sale with it set asks for an early resend, one without
            // it waits for a later run.
            if (failedRequestOf(failed, HeldThere::aMomentAgo) == FailedRequest::refusedForGood) {
                // The text is handed to _cannotGoNow at the end, where progress.incomplete decides
                // whether the sale may also be released without its refused lines.
                refusal = failureFromException(failed, {}).message();
            } else if (completion->value(QStringLiteral("cardCharged")).toBool()) {
                // Money taken here: it goes again soon, not only with the next round.
                _sendOwedSoon(u, retryAfterOf(failed));
            }
            stays = true;
        }
        // The till gives way only if the ticket is held there and its closing is neither ours nor
        // still open. If the copy turns out to be ours, stays is set and the next run settles it
        // through the first check on found.
        if (closedElsewhere) {
            auto reading = _readHeld(backUuid, u);
            const TicketThere there = co_await std::move(reading);
            if (there.isHeld() && completionThere(*there.copy, sentOf()) != CompletionThere::ours &&
                completionThere(*there.copy, sentOf()) != CompletionThere::open)
                closedByAnother(*there.copy);
            else
                stays = true;
        }
        // Kept owed, so no refusal: named among the sales that cannot go.
        if (refusal && !lostThere()) _cannotGoNow(ticket, *refusal, progress.incomplete);
    }
}

}  // namespace quenla
