#include "data/repositories/ticket_repository.h"

#include "data/models/completion_evidence.h"

#include "data/repositories/kitchen_read_back.h"
#include "core/network/change_road.h"
#include "data/repositories/ticket_replay_support.h"
#include "data/repositories/ticket_replay_turn.h"

#include "core/network/network_info_service.h"
#include "core/utils/clock.h"
#include "core/utils/detached_task.h"
#include "data/models/json_fields.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <coroutine>
#include <memory>

namespace quenla {

namespace {

// The replay in progress, one for the whole process; callers that come meanwhile wait for it
// and get its outcome.
struct ReplayRun {
    bool done = false;
    Result<int> outcome = std::unexpected(ServerFailure(QStringLiteral("Failed to sync tickets")));
    QList<std::coroutine_handle<>> waiters;

    void finish() {
        done = true;
        while (!waiters.isEmpty()) waiters.takeFirst().resume();
    }
};

std::shared_ptr<ReplayRun>& currentRun() {
    static std::shared_ptr<ReplayRun> run;
    return run;
}

// A caller's place on the waiting list; a frame destroyed while it waits takes itself off.
// The awaiter stays trivial, as g++ 12 may copy or destroy it twice.
class RunWait {
public:
    explicit RunWait(std::shared_ptr<ReplayRun> run) : _run(std::move(run)) {}
    RunWait(const RunWait&) = delete;
    RunWait& operator=(const RunWait&) = delete;
    ~RunWait() {
        if (_handle) _run->waiters.removeOne(_handle);
    }

    struct Awaiter {
        RunWait* wait;
        bool await_ready() const noexcept { return wait->_run->done; }
        void await_suspend(std::coroutine_handle<> handle) {
            wait->_handle = handle;
            wait->_run->waiters.append(handle);
        }
        void await_resume() noexcept { wait->_handle = {}; }
    };
    Awaiter until() { return Awaiter{this}; }

private:
    std::shared_ptr<ReplayRun> _run;
    std::coroutine_handle<> _handle;
};

// Ends the run however its coroutine leaves; the waiters resume from the event loop.
class RunEnd {
public:
    explicit RunEnd(std::shared_ptr<ReplayRun> run) : _run(std::move(run)) {}
    RunEnd(const RunEnd&) = delete;
    RunEnd& operator=(const RunEnd&) = delete;
    ~RunEnd() {
        if (currentRun() == _run) currentRun().reset();
        QTimer::singleShot(0, [run = _run] { run->finish(); });
    }

private:
    std::shared_ptr<ReplayRun> _run;
};

}  // namespace

using namespace replay;

bool TicketRepositoryImpl::_foreign(const std::optional<QJsonObject>& stored, const std::optional<QJsonObject>& current) {
    if (!stored || !current) return false;
    const QString institution = QStringLiteral("institution");
    const QString cashRegister = QStringLiteral("cashRegisterId");
    if (stored->value(institution) != current->value(institution)) return true;
    return stored->value(cashRegister) != current->value(cashRegister);
}

void TicketRepositoryImpl::_sayRefused(const QString& number, const QString& message) {
    const QString shown = QStringLiteral("%1: %2").arg(number, message);
    if (!_refusals.contains(shown)) _refusals << shown;
}

void TicketRepositoryImpl::_storeProgress(const Turn& turn) { _keepProgress(turn.u, turn.progress); }

void TicketRepositoryImpl::_keepProgress(const QString& u, const Progress& progress) {
    try {
        // Written only when it tells more than what is kept: a turn that got nothing through
        // writes nothing (its count of attempts goes with its next step).
        const QJsonObject next = progress.toJson();
        const auto bare = [](QJsonObject record) {
            record.remove(QStringLiteral("attempts"));
            return record;
        };
        const std::optional<QJsonObject> kept = _local.getOfflineCompletionData(_syncProgressKey(u));
        if (kept && bare(*kept) == bare(next)) return;
        _local.saveOfflineCompletionData(_syncProgressKey(u), next);
    } catch (const std::exception& error) {
        _log.error(QStringLiteral("sync progress of %1 not stored - %2").arg(u, errorText(error)));
    }
}

void TicketRepositoryImpl::_givenUp(Turn& turn, const QString& what, const QString& message, const QStringList& uuids) {
    _log.error(QStringLiteral("%1 refused, given up - %2").arg(what, message));
    _sayRefused(turn.ticket.number, message);
    if (uuids.isEmpty()) return;
    turn.progress.incomplete = true;
    turn.progress.whyIncomplete = message;
    for (const QString& uuid : uuids)
        if (!turn.progress.refused.contains(uuid)) turn.progress.refused << uuid;
}

QCoro::Task<bool> TicketRepositoryImpl::_replayKitchenSend(QString u, QString backUuid, QString number,
                                                           Progress* progress, std::optional<TicketModel> there) {
    const std::optional<QList<QJsonObject>> stored = _local.getPendingRunnerData(u);
    if (!stored) co_return true;
    const auto storeProgress = [this, &u, progress] { _keepProgress(u, *progress); };
    // A ticket the back office shows closed (cancelled, or closed by a run cut off in its
    // clean-up, or at another till) takes no kitchen send: it is dropped. Unread, it waits.
    if (!there) {
        auto reading = _copyThere(backUuid, progress, u, QStringLiteral("The send to runners waits"));
        there = co_await std::move(reading);
        if (!there) {
            storeProgress();
            co_return false;
        }
    }
    if (isFinal(there->status)) {
        _log.warning(QStringLiteral("Send to runners of %1 dropped: the ticket is closed there").arg(backUuid));
        _local.removeKitchenSend(u);
        progress->runnerTried = QJsonArray{};
        storeProgress();
        co_return true;
    }
    // The stored lines under the back office's names, without what it refused for good.
    const auto owedOf = [progress](const QList<QJsonObject>& lines) {
        QList<RunnerProductPayload> owed;
        for (const QJsonObject& line : lines) {
            RunnerProductPayload one = kitchen::lineFromJson(line);
            if (progress->refused.contains(one.uuid)) continue;
            one.uuid = progress->products.value(one.uuid, one.uuid);
            one.modifiers.removeIf([progress](const RunnerModifierPayload& m) { return progress->refused.contains(m.uuid); });
            owed << one;
        }
        return kitchen::sendable(owed);
    };
    // What reached the kitchen leaves the stored lines (and is noted, for a back office that
    // loses the ticket); lines stored meanwhile stay.
    const auto sentOff = [this, &u, &owedOf, progress](const QList<RunnerProductPayload>& went) {
        for (const RunnerProductPayload& line : went) progress->kitchenSent.append(line.toJson());
        const QList<RunnerProductPayload> left =
            kitchen::without(owedOf(_local.getPendingRunnerData(u).value_or(QList<QJsonObject>{})), went);
        if (left.isEmpty()) {
            _local.removeKitchenSend(u);
            return;
        }
        QList<QJsonObject> list;
        for (const RunnerProductPayload& line : left) list << line.toJson();
        _local.savePendingRunnerData(u, list);
    };

    _log.info(QStringLiteral("Syncing offline send to runners for ") + backUuid);
    QList<RunnerProductPayload> owed = owedOf(*stored);
    const std::optional<QString> comment = _loadPendingRunnerComment(u);

    // Sends made before without an answer: the back office's list of sent lines tells which went.
    // One it shows, or that a list read now cannot tell, was made: it is never posted again.
    std::optional<QList<QJsonObject>> listed;
    bool listRead = false;
    QJsonArray untold;  // the list could not be read: they wait for the next run
    for (const QJsonValue& item : progress->runnerTried) {
        const QJsonObject attempt = item.toObject();
        const UnsettledSend tried = _triedFromJson(attempt, owed);
        if (!listRead) {
            auto reading = _readSentLines(backUuid);
            listed = co_await std::move(reading);
            listRead = true;
        }
        if (!listed) {
            untold.append(attempt);
            continue;
        }
        const kitchen::Seen seen = kitchen::sendSeen(tried.before, *listed, tried.lines);
        if (seen == kitchen::Seen::notThere) continue;  // it did not go: its lines stay owed
        if (seen == kitchen::Seen::there)
            _log.info(QStringLiteral("Send to runners %1 of %2 had reached the back office").arg(tried.runnerUuid, backUuid));
        else
            _log.warning(QStringLiteral("Send to runners %1 of %2 cannot be told from the back office's list; kept as made")
                             .arg(tried.runnerUuid, backUuid));
        owed = kitchen::without(owed, tried.lines);
        sentOff(tried.lines);
    }
    progress->runnerTried = untold;
    if (!untold.isEmpty()) {
        _log.warning(QStringLiteral("Send to runners of %1 waits: the back office's list of sent lines cannot be read").arg(backUuid));
        storeProgress();
        co_return false;
    }
    if (owed.isEmpty()) {
        _log.info(QStringLiteral("Nothing of the kitchen send of %1 is owed").arg(backUuid));
        _local.removeKitchenSend(u);
        storeProgress();
        co_return true;
    }

    // Under a name of its own, kept with the list read just before it until its outcome is known.
    if (!listRead) {
        auto reading = _readSentLines(backUuid);
        listed = co_await std::move(reading);
    }
    const UnsettledSend send{QUuid::createUuid().toString(QUuid::WithoutBraces), owed, listed};
    progress->runnerTried = QJsonArray{_triedToJson(send)};
    storeProgress();
    // An answer that may hide it made: the list of sent lines tells; it cannot tell, kept as made.
    const std::function<QCoro::Task<Made>()> post = [this, backUuid, comment, send]() -> QCoro::Task<Made> {
        auto sending = _remote.sendToRunners(backUuid, comment, send.lines, send.runnerUuid);
        co_await std::move(sending);
        co_return Made{};
    };
    const std::function<QCoro::Task<std::optional<Made>>()> readBack = [this, backUuid, send]() -> QCoro::Task<std::optional<Made>> {
        auto reading = _readSentLines(backUuid);
        const std::optional<QList<QJsonObject>> list = co_await std::move(reading);
        if (!list) throw OutcomeUnknownException(QStringLiteral("The list of lines sent to the kitchen of %1 is not read").arg(backUuid));
        const kitchen::Seen seen = kitchen::sendSeen(send.before, *list, send.lines);
        if (seen == kitchen::Seen::there) co_return Made{};
        if (seen == kitchen::Seen::notThere) co_return std::nullopt;
        throw OutcomeUnknownException(QStringLiteral("Send to runners %1 cannot be told from the list").arg(send.runnerUuid));
    };
    std::optional<QString> refusal;
    try {
        auto sending = _sendTicketChange(u, Change<Made>{QStringLiteral("Send to runners ") + send.runnerUuid, post, readBack,
                                                                  HeldThere::aMomentAgo});
        co_await std::move(sending);
        _log.info(QStringLiteral("Synced send to runners for ticket ") + backUuid);
    } catch (const CacheException&) {
        throw;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (failedRequestOf(error, HeldThere::aMomentAgo) != FailedRequest::refusedForGood) {
            // Owed, or kept as made: the record of the attempt is read back first next run.
            _log.error(QStringLiteral("Failed to sync send to runners - ") + describeError(error));
            storeProgress();
            co_return false;
        }
        _log.error(QStringLiteral("Send to runners of %1 refused - %2").arg(backUuid, describeError(error)));
        refusal = failureFromException(error, {}).message();
    }
    // Never to go: dropped, and the refusal shown.
    if (refusal) _sayRefused(number, *refusal);
    progress->runnerTried = QJsonArray{};
    const QJsonArray noted = progress->kitchenSent;
    sentOff(owed);
    if (refusal) progress->kitchenSent = noted;  // it never went
    storeProgress();
    co_return true;
}

QCoro::Task<void> TicketRepositoryImpl::_replayHeld(Turn& turn, QCoro::Task<TicketThere>* copy) {
    const QString& u = turn.u;
    Progress& progress = turn.progress;
    bool& delivered = turn.delivered;
    bool& stays = turn.stays;
    bool& fieldsWait = turn.fieldsWait;
    QSet<QString>& linesOwed = turn.linesOwed;
    // Pending with nothing left to send (it went in the field edits' turn of a run before): it
    // leaves only while the back office still holds it.
    if (!_queue.hasAny(u) && !_local.getOfflineFieldUpdates(u) && !_local.getPendingRunnerData(u) &&
        !_local.getOfflineCompletionData(u) && !_local.getOfflineCompletionData(_pendingCancelKey(u))) {
        auto reading = _readHeld(u);
        const TicketThere there = co_await std::move(reading);
        if (there.isHeld()) co_return;
        stays = true;
        if (there.isAbsent()) progress.forgotten = true;
        co_return;
    }
    _log.info(QStringLiteral("Syncing offline modifications for existing online ticket ") + u);
    auto queued = _sendQueuedOperations(u, copy, &progress);
    if (!co_await std::move(queued)) {
        delivered = false;
        stays = true;
    }
    // What the queue still owes the back office: lines added and their modifiers.
    const QList<QJsonObject> left = _queue.operations(u).mid(_notWrittenOff.value(u));
    for (const QJsonObject& op : left) {
        const QString kind = op.value(QStringLiteral("vid")).toString();
        if (kind == QLatin1String("poziciya+") || kind == QLatin1String("modifikatory+"))
            linesOwed.insert(op.value(QStringLiteral("poziciya")).toString());
    }
    // Field edits (comments and the like) go before the closing: the back office
    // refuses them on a closed ticket.
    if (delivered) {
        auto fields = _sendDeferredFields(u, &progress);
        const std::optional<bool> sent = co_await std::move(fields);
        if (sent && *sent) ++_fieldsInTicketTurn;
        if (sent && !*sent) {
            fieldsWait = true;
            stays = true;
        }
    }
}

QCoro::Task<void> TicketRepositoryImpl::_replayKitchenTurn(Turn& turn, bool cancelled) {
    const TicketModel& ticket = turn.ticket;
    const QString& u = turn.u;
    Progress& progress = turn.progress;
    const std::optional<TicketStatus>& closedThere = turn.closedThere;
    const QSet<QString>& linesOwed = turn.linesOwed;
    const QString& backUuid = turn.backUuid;
    bool& kitchenWaits = turn.kitchenWaits;
    bool& stays = turn.stays;
    const bool cancel = cancelled;
    const auto lostThere = [&turn] { return turn.lostThere(); };
    // The kitchen send goes once the lines it names are on the back office; the closing
    // waits for it. A ticket closed there had its kitchen send before its closing.
    if (closedThere) {
        _local.removeKitchenSend(u);
        progress.runnerTried = QJsonArray{};
    }
    if (!cancel && !closedThere && !lostThere() && _local.getPendingRunnerData(u)) {
        QStringList waitsFor;
        for (const QJsonObject& line : _local.getPendingRunnerData(u).value_or(QList<QJsonObject>{})) {
            const QString uuid = line.value(QStringLiteral("uuid")).toString();
            if (linesOwed.contains(uuid) && !waitsFor.contains(uuid)) waitsFor << uuid;
        }
        if (!waitsFor.isEmpty()) {
            _log.warning(QStringLiteral("Send to runners of %1 waits for its lines: %2").arg(u, waitsFor.join(QStringLiteral(", "))));
            kitchenWaits = true;
            stays = true;
        } else {
            try {
                auto sending = _replayKitchenSend(u, backUuid, ticket.number, &progress, turn.there);
                if (!co_await std::move(sending)) {
                    kitchenWaits = true;
                    stays = true;
                }
            } catch (const CacheException&) {
                throw;
            } catch (const std::exception& error) {
                _log.error(QStringLiteral("Failed to sync send to runners - ") + errorText(error));
                kitchenWaits = true;
                stays = true;
            }
        }
    }
}

QCoro::Task<bool> TicketRepositoryImpl::_replayTicket(TicketModel ticket, QCoro::Task<TicketThere>* copy) {
    Turn turn;
    turn.ticket = ticket;
    turn.u = ticket.uuid;
    const QString& u = turn.u;
    _cannotGo.remove(u);
    // Nothing of a ticket goes, nor is read, before the wait the back office asked for.
    if (const std::optional<qint64> left = _reader.waitLeftMs(u)) {
        _log.info(QStringLiteral("Ticket %1 waits %2 ms more, as the back office asked").arg(u).arg(*left));
        co_return false;
    }
    turn.progress = Progress::read(_local.getOfflineCompletionData(_syncProgressKey(u)));
    Progress& progress = turn.progress;
    progress.attempts += 1;
    if (progress.firstTried.isEmpty()) progress.firstTried = nowUtc();
    // A ticket the back office forgot goes as one made here; its queued edits are in its copy.
    turn.forgotten = !isOfflineTicket(u) && progress.forgotten;
    turn.created = isOfflineTicket(u) || turn.forgotten;
    const bool forgotten = turn.forgotten;
    const bool created = turn.created;
    // Written after each step the back office accepted, so that a run cut off anywhere
    // repeats none of them.
    const auto saveProgress = [this, &u, &turn] {
        _storeProgress(turn);
        try {
            _queue.removeFirstN(u, _notWrittenOff.take(u));
        } catch (const std::exception& error) {
            _log.error(QStringLiteral("accepted edits of %1 not written off - %2").arg(u, errorText(error)));
        }
    };
    _log.info(QStringLiteral("Syncing ticket %1 with %2 guests (attempt %3)").arg(u).arg(ticket.guests.size()).arg(progress.attempts));
    bool& delivered = turn.delivered;
    bool& stays = turn.stays;
    turn.backUuid = u;
    turn.keep = ticket;
    TicketModel& keep = turn.keep;
    std::exception_ptr failed;
    try {
        const int foldedOps = forgotten ? static_cast<int>(_queue.operations(u).size()) : 0;
        const std::optional<QJsonObject> cancel = _local.getOfflineCompletionData(_pendingCancelKey(u));

        if (created) {
            auto creating = _replayCreated(turn);
            co_await std::move(creating);
        } else {
            auto held = _replayHeld(turn, copy);
            co_await std::move(held);
        }

        auto kitchen = _replayKitchenTurn(turn, cancel.has_value());
        co_await std::move(kitchen);

        auto closing = _replayClosing(turn, cancel);
        co_await std::move(closing);
        const std::optional<QString>& refusedCancel = turn.refusedCancel;

        if (turn.lostThere()) {
            auto again = _goAsMadeHere(turn);
            co_return co_await std::move(again);
        }

        // Nothing recorded for the ticket is dropped: what was written meanwhile keeps it pending.
        if (delivered && !stays) {
            const std::optional<TicketModel> now = _local.getTicketById(u);
            if (!now || *now != ticket) {
                _log.warning(QStringLiteral("Ticket %1 changed during the replay; it stays for the next run").arg(u));
                stays = true;
            } else if ((!created && _queue.operations(u).size() > _notWrittenOff.value(u)) || _local.getOfflineCompletionData(u) ||
                       _local.getOfflineCompletionData(_pendingCancelKey(u)) || _local.getPendingRunnerData(u)) {
                _log.warning(QStringLiteral("Ticket %1 got new work during the replay; it stays for the next run").arg(u));
                stays = true;
            }
        }

        if (!delivered || stays) {
            saveProgress();
            _log.warning(QStringLiteral("Ticket %1 stays in sync queue after attempt %2").arg(u).arg(progress.attempts));
            _nameIfUnsentLong(ticket, progress);
            co_return false;
        }

        // The cached copy is written only when it changed; its records leave in one write.
        if (created) {
            _local.finishCreatedSync(u, keep, forgotten ? _queue.writeOff(u, foldedOps) : boxstore::BoxBatch{});
            _log.info(QStringLiteral("Replaced offline ticket %1 with synced ticket %2").arg(u, keep.uuid));
        } else {
            if (keep != ticket) _local.saveTicket(keep);
            _local.finishSync(u, false, _queue.writeOff(u, _notWrittenOff.value(u)));
            _log.info(QStringLiteral("Updated local ticket %1 with synced data").arg(keep.uuid));
        }
        _notWrittenOff.remove(u);
        _tellDelivered(u, keep);
        if (refusedCancel) {
            _log.warning(QStringLiteral("Ticket %1 left the sync queue with its cancel refused").arg(u));
            co_return false;
        }
        _log.info(QStringLiteral("Successfully synced ticket ") + u + (created ? QStringLiteral(" -> ") + keep.uuid : QString()));
        co_return true;
    } catch (...) {
        failed = std::current_exception();
    }
    _log.error(QStringLiteral("Failed to sync ticket %1 - %2").arg(u, describeError(failed)));
    saveProgress();
    _nameIfUnsentLong(ticket, progress);
    co_return false;
}

QCoro::Task<Result<int>> TicketRepositoryImpl::_replayRun(std::optional<QString> only) {
    if (!_network.isOnline()) {
        _log.warning(QStringLiteral("No internet connection - sync skipped"));
        co_return std::unexpected(NetworkFailure(QStringLiteral("No internet connection")));
    }
    std::exception_ptr failed;
    // Reads of the back office's copies: the current ticket's, and the next one's (at
    // `nextCopyAt` of the tickets replayed).
    std::optional<QCoro::Task<TicketThere>> copy;
    std::optional<QCoro::Task<TicketThere>> nextCopy;
    qsizetype nextCopyAt = -1;
    try {
        auto ownerTask = _currentOwnerRecord();
        const QJsonObject current = co_await std::move(ownerTask);
        const QJsonValue institution = current.value(QStringLiteral("institution"));
        if (!institution.isString() || institution.toString().isEmpty() ||
            !current.value(QStringLiteral("cashRegisterId")).isDouble()) {
            _log.warning(QStringLiteral("No institution or cash register on this till - sync not started"));
            co_return std::unexpected(ServerFailure(QStringLiteral("No institution or cash register to sync for")));
        }
        const QJsonObject owner = digestOwner(current);
        _notOurs.clear();
        _fieldsInTicketTurn = 0;
        QList<TicketModel> pending = _local.getPendingSyncTickets();
        if (only) {
            pending.removeIf([&](const TicketModel& t) { return t.uuid != *only; });
            if (pending.isEmpty()) co_return 0;
        }
        QStringList held;
        if (pending.isEmpty()) {
            _held = held;
            _cannotGo.clear();
            auto fields = _syncPendingFieldUpdates();
            const int count = co_await std::move(fields);
            co_return count;
        }
        _log.info(QStringLiteral("Found %1 pending tickets to sync").arg(pending.size()));
        int synced = 0;
        int foreign = 0;
        QList<TicketModel> ours;
        for (const TicketModel& ticket : pending) {
            const std::optional<QJsonObject> stored = _local.getTicketOwner(ticket.uuid);
            if (!stored) {
                _log.warning(QStringLiteral("ticket %1 has no owner record: its replay is held").arg(ticket.uuid));
                held << ticket.uuid;
                _notOurs.insert(ticket.uuid);
                continue;
            }
            if (_foreign(stored, owner)) {
                _log.warning(QStringLiteral("ticket %1 was made in another shift (register %2): this shift does not replay it")
                                 .arg(ticket.uuid, json::textForm(stored->value(QStringLiteral("cashRegisterId")))));
                ++foreign;
                _notOurs.insert(ticket.uuid);
                continue;
            }
            ours << ticket;
        }
        // The back office's copy of the next ticket whose queued edits wait for it is read
        // while the ticket before is sent: the edits of one ticket never change another's copy,
        // and a ticket with queued edits takes none straight from the till meanwhile.
        for (qsizetype k = 0; k < ours.size(); ++k) {
            if (nextCopyAt == k) {
                copy = std::move(nextCopy);
                nextCopy.reset();
                nextCopyAt = -1;
            } else if (_readsBackofficeCopy(ours.at(k).uuid)) {
                copy = _readHeld(ours.at(k).uuid);
            }
            for (qsizetype j = k + 1; nextCopyAt < 0 && j < ours.size(); ++j) {
                if (!_readsBackofficeCopy(ours.at(j).uuid)) continue;
                nextCopy = _readHeld(ours.at(j).uuid);
                nextCopyAt = j;
            }
            if (!_local.isPending(ours.at(k).uuid)) {
                // Set aside by a person since the run began: nothing of it goes any more.
                _log.info(QStringLiteral("Ticket %1 left the queue during the run; not sent").arg(ours.at(k).uuid));
            } else {
                auto one = _replayTicket(ours.at(k), copy ? &*copy : nullptr);
                if (co_await std::move(one)) ++synced;
            }
            if (copy) {
                auto done = setAside(std::move(*copy));
                co_await std::move(done);
                copy.reset();
            }
        }
        // A run of one ticket leaves what the runs say of the others.
        if (only) co_return synced;
        _held = held;
        QSet<QString> stillOurs;
        for (const TicketModel& ticket : ours) stillOurs.insert(ticket.uuid);
        for (auto it = _cannotGo.begin(); it != _cannotGo.end();)
            it = stillOurs.contains(it.key()) ? std::next(it) : _cannotGo.erase(it);
        _log.info(QStringLiteral("Synced %1/%2 tickets").arg(synced).arg(pending.size()));
        if (foreign > 0)
            _log.warning(QStringLiteral("%1 records were made in another shift and wait for it: this shift does not send them").arg(foreign));
        auto fields = _syncPendingFieldUpdates(_notOurs);
        const int count = co_await std::move(fields);
        const int total = synced + count + _fieldsInTicketTurn;
        co_return total;
    } catch (...) {
        failed = std::current_exception();
    }
    if (copy) {
        auto done = setAside(std::move(*copy));
        co_await std::move(done);
    }
    if (nextCopy) {
        auto done = setAside(std::move(*nextCopy));
        co_await std::move(done);
    }
    co_return std::unexpected(_failure(failed, QStringLiteral("Failed to sync tickets")));
}

state::Subscription TicketRepositoryImpl::onTicketDelivered(DeliveredListener listener) {
    const int id = _delivered->nextId++;
    _delivered->entries.emplace(id, std::move(listener));
    std::weak_ptr<DeliveredListeners> weak = _delivered;
    return state::Subscription([weak, id] {
        if (const auto listeners = weak.lock()) listeners->entries.erase(id);
    });
}

void TicketRepositoryImpl::_tellDelivered(const QString& localUuid, const TicketModel& delivered) {
    // A copy: a listener may subscribe or cancel while being told.
    const auto entries = _delivered->entries;
    for (const auto& [id, listener] : entries) {
        if (!_delivered->entries.contains(id)) continue;
        try {
            listener(localUuid, delivered);
        } catch (...) {
            _log.error(QStringLiteral("A listener of delivered tickets failed - ") + describeError(std::current_exception()));
        }
    }
}

QCoro::Task<Result<int>> TicketRepositoryImpl::syncPendingTickets() {
    auto running = _oneRunAtATime(std::nullopt);
    Result<int> outcome = co_await std::move(running);
    co_return outcome;
}

QCoro::Task<Result<int>> TicketRepositoryImpl::_oneRunAtATime(std::optional<QString> only) {
    const std::weak_ptr<bool> alive = _alive;
    while (const std::shared_ptr<ReplayRun> running = currentRun()) {
        _log.warning(QStringLiteral("Sync already in progress - waiting for its outcome"));
        RunWait wait(running);
        co_await wait.until();
        const Result<int> outcome = running->outcome;
        if (!only || alive.expired() || !completionOwed(*only)) co_return outcome;
    }
    const auto run = std::make_shared<ReplayRun>();
    currentRun() = run;
    RunEnd end(run);
    auto task = _replayRun(only);
    const Result<int> outcome = co_await std::move(task);
    run->outcome = outcome;
    co_return outcome;
}

namespace {

// The soon resends of a completion owed for money taken: the first wait, doubled each round up
// to the longest, so many rounds; a Retry-After longer than that is waited out.
constexpr qint64 kFirstResendMs = 1000;
constexpr int kResendRounds = 5;
constexpr qint64 kLongestResendMs = 60 * 1000;

}  // namespace

void TicketRepositoryImpl::_sendOwedSoon(const QString& ticketUuid, std::optional<qint64> retryAfterMs) {
    if (retryAfterMs) _reader.waitFor(ticketUuid, *retryAfterMs);
    const int round = _resendRounds.value(ticketUuid);
    if (round >= kResendRounds || _resendTimers.contains(ticketUuid)) return;
    _resendRounds.insert(ticketUuid, round + 1);
    // Never before the wait the back office asked for, whichever sender was told it.
    const qint64 asked = _reader.waitLeftMs(ticketUuid).value_or(0);
    const qint64 wait = std::max(std::min(kFirstResendMs << round, kLongestResendMs), asked);
    _log.info(QStringLiteral("The completion of %1 owed for money taken goes again in %2 ms").arg(ticketUuid).arg(wait));
    std::shared_ptr<AppTimer> timer = appClock().createTimer();
    timer->setSingleShot(true);
    const std::weak_ptr<bool> alive = _alive;
    QObject::connect(timer.get(), &AppTimer::timeout, timer.get(), [this, alive, ticketUuid] {
        // From the event loop, outside the timer's own signal: the resend takes the timer away.
        QTimer::singleShot(0, [this, alive, ticketUuid] {
            if (alive.expired()) return;
            startDetached(_resendOwed(ticketUuid), QStringLiteral("TicketRepository: an owed completion again"));
        });
    });
    _resendTimers.insert(ticketUuid, timer);
    timer->start(static_cast<int>(wait));
}

void TicketRepositoryImpl::sendOwedCompletions() {
    try {
        for (const TicketModel& ticket : _local.getPendingSyncTickets()) {
            const std::optional<QJsonObject> completion = _local.getOfflineCompletionData(ticket.uuid);
            if (!completion || !completion->value(QStringLiteral("cardCharged")).toBool() || !completionOwed(ticket.uuid)) continue;
            if (_resendTimers.contains(ticket.uuid)) continue;
            _log.info(QStringLiteral("The completion of %1 owed for money taken goes now").arg(ticket.uuid));
            startDetached(_resendOwed(ticket.uuid), QStringLiteral("TicketRepository: an owed completion at start"));
        }
    } catch (const std::exception& error) {
        _log.error(QStringLiteral("owed completions not looked for - ") + errorText(error));
    }
}

QCoro::Task<void> TicketRepositoryImpl::_resendOwed(QString ticketUuid) {
    const std::weak_ptr<bool> alive = _alive;
    _resendTimers.remove(ticketUuid);
    // Through the gate of every kept sale: into a shift the back office holds. Shut, the replay's
    // round takes it on once it opens (and home says the sales wait for a shift).
    if (_gate && completionOwed(ticketUuid)) {
        const KeptSalesGate gate = _gate;
        auto asking = gate();
        const bool open = co_await std::move(asking);
        if (alive.expired()) co_return;
        if (!open) {
            _log.warning(QStringLiteral("The completion of %1 owed for money taken waits for a shift the back office holds").arg(ticketUuid));
            _resendRounds.remove(ticketUuid);
            co_return;
        }
    }
    if (completionOwed(ticketUuid)) {
        auto running = _oneRunAtATime(ticketUuid);
        co_await std::move(running);
        if (alive.expired()) co_return;
    }
    if (!completionOwed(ticketUuid)) {
        _resendRounds.remove(ticketUuid);
        co_return;
    }
    // Refused for good it waits for a person; else once more, a while later (the replay's
    // failed send has set that wait already when it had one).
    if (!_cannotGo.contains(ticketUuid)) _sendOwedSoon(ticketUuid, std::nullopt);
}

}  // namespace quenla
