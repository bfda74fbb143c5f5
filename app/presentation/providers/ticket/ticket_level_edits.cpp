// Edits of a ticket as a whole: client, comment, table, guests, split, bottles, excise stamps,
// the staff list and the kitchen send.
#include "presentation/providers/ticket/ticket_provider.h"

#include "core/errors/failure_text.h"
#include "core/utils/detached_task.h"
#include "domain/payment/payment_step_rules.h"

#include <QStringList>

namespace quenla {

namespace {

const QString kNoTicketToSend = QStringLiteral("No ticket to send");
const QString kOnlyGuest = QStringLiteral("Cannot delete the only guest");
const QString kGuestHasLines = QStringLiteral("Move products to another guest first");

// Returns a copy, so deleteGuest can go on reading the guest after the state has changed.
std::optional<TicketGuestModel> guestIn(const TicketModel& ticket, const QString& uuid) {
    for (const TicketGuestModel& guest : ticket.guests)
        if (guest.uuid == uuid) return guest;
    return std::nullopt;
}

// The same guest in the ticket, or its first guest (a guest that is gone cannot take lines).
std::optional<TicketGuestModel> guestAfter(const TicketModel& ticket, const std::optional<TicketGuestModel>& current) {
    // The match comes from the ticket passed in, not from the old copy, so the guest carries the
    // lines that ticket holds now.
    if (current)
        if (auto same = guestIn(ticket, current->uuid)) return same;
    // Calling first() on an empty list is not allowed, so a ticket without guests gives no guest.
    if (ticket.guests.isEmpty()) return std::nullopt;
    return ticket.guests.first();
}

// Guards each write to the open ticket after a wait, when a different ticket or none may be open.
bool isCurrent(const TicketState& state, const QString& ticketUuid) {
    return state.currentTicket && state.currentTicket->uuid == ticketUuid;
}

// Text for the log only: two lines give "pid=5, qty=2, pid=7, qty=1", and an empty list gives an
// empty text.
QString runnerEntries(const QList<RunnerProductPayload>& lines) {
    QStringList parts;
    for (const RunnerProductPayload& line : lines)
        parts << QStringLiteral("pid=%1, qty=%2").arg(line.productId).arg(line.quantity);
    return parts.join(QStringLiteral(", "));
}

}  // namespace

// ---- client and comment ----

QCoro::Task<bool> TicketNotifier::changeClient(QString ticketUuid, std::optional<qint64> clientId) {
    const std::weak_ptr<bool> alive = _alive;
    _log.info(QStringLiteral("Changing client for ticket %1 to %2")
                  .arg(ticketUuid, clientId ? QString::number(*clientId) : QStringLiteral("none")));
    // Stays empty both when the ticket is not in the state and when it has no client.
    std::optional<qint64> previous;
    if (const TicketModel* ticket = state().find(ticketUuid)) previous = ticket->clientId;
    // The open ticket and its entry in the list are separate copies, so both are written. The
    // error is replaced only when one is given, so a success leaves an earlier message standing.
    // The state is read on each call, which lets the same lambda serve before and after the wait.
    const auto applyClient = [&](const std::optional<qint64>& id, std::optional<QString> error) {
        TicketState next = state();
        if (isCurrent(next, ticketUuid)) next.currentTicket->clientId = id;
        for (TicketModel& t : next.tickets)
            if (t.uuid == ticketUuid) t.clientId = id;
        if (error) next.error = std::move(error);
        setState(std::move(next));
    };
    quint64 turn = 0;
    {
        // The reference is confined to this block: during the wait below other changes may add or
        // remove entries, which can leave it dangling.
        ClientChanges& changes = _clientChanges[ticketUuid];
        // Only the first of several overlapping changes records the fallback. For a second one,
        // the client on show is the first one's choice, which the repository has not taken yet.
        if (changes.running.isEmpty()) changes.taken = previous;
        // Turns rise with each change of the ticket, so comparing two of them tells which was
        // asked for later, whatever order the answers come in.
        turn = ++changes.begun;
        changes.running.insert(turn, clientId);
    }
    applyClient(clientId, std::nullopt);

    TicketRepository& repository = _sources.repository();
    auto call = repository.changeClient(ticketUuid, clientId);
    const Result<TicketModel> result = co_await std::move(call);
    if (alive.expired()) co_return result.has_value();
    // Told of both outcomes: a null pointer stands for success, otherwise it points at the error,
    // which lives in this coroutine's result.
    _noteOutcome(ticketUuid, result ? nullptr : &result.error());
    // What shows is the latest change still under way, else the latest one taken: a change that
    // settles late never writes over a later one.
    std::optional<qint64> shown;
    {
        ClientChanges& changes = _clientChanges[ticketUuid];
        changes.running.remove(turn);
        // Say turn 1 asks for client B and turn 2 for C, and 2 is answered first: C is taken with
        // turn 2. When 1 then succeeds, 1 > 2 fails and C stays.
        if (result && turn > changes.takenTurn) {
            changes.takenTurn = turn;
            changes.taken = clientId;
        }
        // The last key is the newest change still running. It counts only when newer than the one
        // taken: with turn 2 taken and turn 1 still running, the taken client shows, not the one
        // of turn 1.
        const bool laterRuns = !changes.running.isEmpty() && changes.running.lastKey() > changes.takenTurn;
        shown = laterRuns ? changes.running.last() : changes.taken;
        // Comes last because it ends the life of the reference; the value to show has been copied
        // out by then. With the entry gone, the next change records its fallback afresh.
        if (changes.running.isEmpty()) _clientChanges.remove(ticketUuid);
    }
    if (!result) {
        _log.info(QStringLiteral("Failed to change client - ") + result.error().message());
        // After a failure this shows a later change still running or the last client taken, not
        // simply the client from before this call.
        applyClient(shown, failureMessage(result.error()));
        co_return false;
    }
    applyClient(shown, std::nullopt);
    _log.info(QStringLiteral("Client changed for ticket ") + ticketUuid);
    _noteKept(ticketUuid, QStringLiteral("clientId"));
    co_return true;
}

// Asks without changing anything. The ticket is passed as both before and after because its lines
// stay the same; only the client's discount is new. An empty result means no objection, and a
// ticket that is not known gives that too.
std::optional<QString> TicketNotifier::clientRefusal(const QString& ticketUuid, const ClientModel& client) const {
    const TicketModel* ticket = state().find(ticketUuid);
    if (!ticket) return std::nullopt;
    // The client's discount as the payment step applies it.
    return _moneyTakenRefusal(*ticket, *ticket, stepDiscount(client.personalDiscount, true, false, 0, 0));
}

// Unlike changeClient, nothing shows before the answer: the old comment stays while loading is on,
// so a failure has nothing to undo.
QCoro::Task<bool> TicketNotifier::changeComment(QString ticketUuid, QString comment) {
    const std::weak_ptr<bool> alive = _alive;
    _log.info(QStringLiteral("Changing comment for ticket ") + ticketUuid);
    _setLoading(true, true);
    TicketRepository& repository = _sources.repository();
    auto call = repository.changeComment(ticketUuid, comment);
    const Result<TicketModel> result = co_await std::move(call);
    if (alive.expired()) co_return result.has_value();
    _noteOutcome(ticketUuid, result ? nullptr : &result.error());
    TicketState next = state();
    // Cleared in the same state as the outcome, on both paths, so loading does not stay on after a
    // failure.
    next.isLoading = false;
    if (!result) {
        _log.info(QStringLiteral("Failed to change comment - ") + result.error().message());
        next.error = failureMessage(result.error());
        setState(std::move(next));
        co_return false;
    }
    next.error = std::nullopt;
    // The repository's copy: a later comment taken first stands.
    const QString kept = result->comment.value_or(comment);
    if (isCurrent(next, ticketUuid)) next.currentTicket->comment = kept;
    setState(std::move(next));
    // The earlier copy was moved into setState and is spent, so the list is edited on a fresh one.
    TicketState listed = state();
    for (TicketModel& t : listed.tickets)
        if (t.uuid == ticketUuid) t.comment = kept;
    setState(std::move(listed));
    _log.info(QStringLiteral("Comment changed for ticket ") + ticketUuid);
    _noteKept(ticketUuid, QStringLiteral("comment"));
    co_return true;
}

// ---- table ----

QCoro::Task<bool> TicketNotifier::changeTable(qint64 tableId, QString ticketUuid,
                                              std::optional<QString> newTableLabel) {
    // Here too the new table shows only after the repository has answered.
    const std::weak_ptr<bool> alive = _alive;
    _log.info(QStringLiteral("Changing table for ticket %1 to table %2").arg(ticketUuid).arg(tableId));
    _setLoading(true, true);
    TicketRepository& repository = _sources.repository();
    auto call = repository.changeTable(ticketUuid, tableId);
    const Result<TicketModel> result = co_await std::move(call);
    if (alive.expired()) co_return result.has_value();
    _noteOutcome(ticketUuid, result ? nullptr : &result.error());
    TicketState next = state();
    next.isLoading = false;
    if (!result) {
        _log.info(QStringLiteral("Failed to change table - ") + result.error().message());
        next.error = failureMessage(result.error());
        setState(std::move(next));
        co_return false;
    }
    next.error = std::nullopt;
    _noteKept(ticketUuid, QStringLiteral("tableId"));
    std::optional<TicketModel> moved;
    // Copied out, since find points into a state that is moved away further down.
    if (const TicketModel* ticket = next.find(ticketUuid)) moved = *ticket;
    // A later move taken first stands, with its label.
    if (!moved || (result->tableId && *result->tableId != tableId)) {
        // This move was taken, so the result is true, but no table is written. If table 4 was
        // asked for and the answer names 7, a later move has won. An answer with no table id
        // counts as agreeing with the one asked for.
        setState(std::move(next));
        co_return true;
    }
    moved->tableId = tableId;
    // Overwritten even when no label is given, because the old label belongs to the table just
    // left.
    moved->tableLabel = newTableLabel;
    if (isCurrent(next, ticketUuid)) next.currentTicket = moved;
    setState(std::move(next));
    TicketState listed = state();
    // The list entry is replaced by the same copy the open ticket got, so the two agree in every
    // field and not just in the table.
    for (TicketModel& t : listed.tickets)
        if (t.uuid == ticketUuid) t = *moved;
    setState(std::move(listed));
    _log.info(QStringLiteral("Table changed for ticket ") + ticketUuid);
    co_return true;
}

// ---- queries ----

QCoro::Task<QList<TicketStaffModel>> TicketNotifier::getStaffList() {
    const std::weak_ptr<bool> alive = _alive;
    _log.info(QStringLiteral("Fetching staff list"));
    TicketRepository& repository = _sources.repository();
    auto call = repository.getStaffList();
    const Result<QList<TicketStaffModel>> result = co_await std::move(call);
    if (!result) {
        _log.info(QStringLiteral("Failed to fetch staff list - ") + result.error().message());
        if (!alive.expired()) _setError(failureMessage(result.error()));
        // An empty list can also be a true answer, so only the error in the state tells a failure
        // from having no staff.
        co_return QList<TicketStaffModel>{};
    }
    _log.info(QStringLiteral("Fetched %1 staff members").arg(result->size()));
    QList<TicketStaffModel> staff = *result;
    co_return staff;
}

QCoro::Task<ExciseStampCheck> TicketNotifier::checkExciseStamp(QString exciseStamp, QString ticketUuid) {
    _log.info(QStringLiteral("Checking excise stamp for ticket ") + ticketUuid);
    TicketRepository& repository = _sources.repository();
    auto call = repository.checkExciseStamp(exciseStamp, ticketUuid);
    const Result<bool> result = co_await std::move(call);
    // The outcome travels in the return value and the notifier's state is left alone. Callers have
    // to look at the error first: after a failed check isUsed says nothing about the stamp.
    ExciseStampCheck check;
    if (!result) {
        _log.info(QStringLiteral("Failed to check excise stamp - ") + result.error().message());
        check.error = failureMessage(result.error());
        co_return check;
    }
    _log.info(QStringLiteral("Excise stamp check - isUsed: ") +
              (*result ? QStringLiteral("true") : QStringLiteral("false")));
    check.isUsed = *result;
    co_return check;
}

// Only the loading flag and the error change here; the ticket and its lines in the state are left
// as they are.
QCoro::Task<bool> TicketNotifier::openBottle(QString exciseStamp, QString productUuid, QString ticketUuid) {
    const std::weak_ptr<bool> alive = _alive;
    _log.info(QStringLiteral("Opening bottle for ticket %1, product %2").arg(ticketUuid, productUuid));
    _setLoading(true, true);
    TicketRepository& repository = _sources.repository();
    auto call = repository.openBottle(exciseStamp, productUuid, ticketUuid);
    const Result<void> result = co_await std::move(call);
    if (alive.expired()) co_return result.has_value();
    TicketState next = state();
    next.isLoading = false;
    if (!result) {
        _log.info(QStringLiteral("Failed to open bottle - ") + result.error().message());
        next.error = failureMessage(result.error());
        setState(std::move(next));
        co_return false;
    }
    next.error = std::nullopt;
    setState(std::move(next));
    _log.info(QStringLiteral("Bottle opened for ticket ") + ticketUuid);
    co_return true;
}

// ---- split ----

QCoro::Task<std::optional<SplitTicketResponse>> TicketNotifier::splitTicket(SplitTicketPayload payload,
                                                                           QString ticketUuid) {
    const std::weak_ptr<bool> alive = _alive;
    _log.info(QStringLiteral("Splitting ticket ") + ticketUuid);
    // Cleared first, so that a refusal left by an earlier attempt is not taken for the outcome of
    // this one.
    _lastRefusal.reset();
    // A ticket that is not known here skips the money check and goes on to the opening guard.
    if (const std::optional<TicketModel> ticket = known(ticketUuid)) {
        if (const std::optional<QString> refused = _moneyTakenRefusal(*ticket, std::nullopt)) {
            _setError(*refused);
            co_return std::nullopt;
        }
    }
    // The new ticket of a split is opened like any other: the same guard.
    auto guarding = ticketOpeningGuard();
    const std::optional<SaleRefusal> refused = co_await std::move(guarding);
    // The guard is itself a wait, so the notifier has to be checked before its refusal is shown.
    if (alive.expired()) co_return std::nullopt;
    if (refused) {
        _log.warning(QStringLiteral("Split refused: ") + refused->key);
        _refuseOpening(*refused);
        co_return std::nullopt;
    }
    // Turned on only after both refusals are behind, which is why those exits need not turn it
    // off.
    _setLoading(true, true);
    TicketRepository& repository = _sources.repository();
    // The payload is moved away here and must not be read below.
    auto call = repository.splitTicket(std::move(payload), ticketUuid);
    const Result<SplitTicketResponse> result = co_await std::move(call);
    // A split that went through is still handed to the caller, though there is no state left to
    // show it in.
    if (alive.expired()) co_return result ? std::optional<SplitTicketResponse>(*result) : std::nullopt;
    _noteOutcome(ticketUuid, result ? nullptr : &result.error());
    if (!result) {
        _log.info(QStringLiteral("Failed to split ticket - ") + result.error().message());
        TicketState next = state();
        next.isLoading = false;
        next.error = failureMessage(result.error());
        setState(std::move(next));
        co_return std::nullopt;
    }
    const SplitTicketResponse answer = *result;
    _log.info(QStringLiteral("Ticket split successfully into %1 tickets").arg(answer.newTickets.size()));
    TicketState next = state();
    // Another ticket opened meanwhile stays open.
    if (!next.currentTicket || next.currentTicket->uuid == ticketUuid) {
        // The open ticket takes the repository's copy, which holds what was left after the split.
        next.currentTicket = answer.originalTicket;
        // The current guest may have gone to a new ticket; then the first guest left on this one
        // is chosen.
        next.currentGuest = guestAfter(answer.originalTicket, next.currentGuest);
    }
    // The list shows both tickets as the back office holds them, before any reload.
    const auto listed = [&](const TicketModel& ticket) {
        // A ticket already listed is replaced where it stands and others go to the front, so a
        // uuid is not listed twice. With [X, A] listed, splitting A into A and B gives [B, X, A].
        for (TicketModel& t : next.tickets) {
            if (t.uuid == ticket.uuid) {
                t = ticket;
                return;
            }
        }
        next.tickets.prepend(ticket);
    };
    listed(answer.originalTicket);
    for (const TicketModel& created : answer.newTickets) listed(created);
    next.isLoading = false;
    next.error = std::nullopt;
    setState(std::move(next));
    // Started after setState, so that the state built above cannot overwrite what the reload
    // brings. The caller gets the answer without waiting for it.
    startDetached(loadTickets(), "reload the tickets after a split");
    co_return answer;
}

// ---- guests ----

QCoro::Task<bool> TicketNotifier::deleteGuest(QString guestUuid) {
    const std::weak_ptr<bool> alive = _alive;
    if (!state().currentTicket) {
        _log.warning(QStringLiteral("No current ticket to delete a guest from"));
        co_return false;
    }
    // A copy from before the edit: the checks below read it, and its uuid later tells whether the
    // same ticket is still open.
    const TicketModel ticket = *state().currentTicket;
    if (!isTicketEditable(ticket)) {
        _log.info(QStringLiteral("Cannot delete guest on ticket with status ") + toWire(ticket.status));
        _setError(refusalText(ticket.status));
        co_return false;
    }
    // An unknown guest is only logged, while the refusals for the ticket's status, the only guest
    // and a guest with lines also set an error.
    const std::optional<TicketGuestModel> guest = guestIn(ticket, guestUuid);
    if (!guest) {
        _log.warning(QStringLiteral("Guest %1 is not on the current ticket").arg(guestUuid));
        co_return false;
    }
    // A ticket keeps at least one guest. The removal below relies on this when it falls back to
    // the first guest of the remaining list.
    if (ticket.guests.size() == 1) {
        _log.warning(QStringLiteral("Refused to delete the only guest ") + guestUuid);
        _setError(kOnlyGuest);
        co_return false;
    }
    // Lines have to be moved first, since removing the guest would take them off the ticket as
    // well.
    if (!guest->products.isEmpty()) {
        _log.warning(QStringLiteral("Refused to delete guest %1 with %2 lines").arg(guestUuid).arg(guest->products.size()));
        _setError(kGuestHasLines);
        co_return false;
    }

    _log.info(QStringLiteral("Deleting guest ") + guestUuid);
    // The whole list is kept rather than the one guest, so an undo also restores the guest's place
    // in the order.
    const QList<TicketGuestModel> keptGuests = ticket.guests;
    const std::optional<TicketGuestModel> keptCurrent = state().currentGuest;
    {
        TicketState next = state();
        next.currentTicket->guests.removeIf([&](const TicketGuestModel& g) { return g.uuid == guestUuid; });
        // The choice moves only if it was on the deleted guest; a cashier on another guest stays
        // there.
        if (next.currentGuest && next.currentGuest->uuid == guestUuid)
            next.currentGuest = next.currentTicket->guests.first();
        setState(std::move(next));
    }

    TicketRepository& repository = _sources.repository();
    auto call = repository.deleteGuest(guestUuid, ticket.uuid);
    const Result<void> result = co_await std::move(call);
    if (alive.expired()) co_return result.has_value();
    if (!result) {
        _log.info(QStringLiteral("Failed to delete guest - ") + result.error().message());
        TicketState next = state();
        // Without this check the kept guests would be written into whichever ticket is open now.
        // The error below is shown either way.
        if (isCurrent(next, ticket.uuid)) {
            next.currentTicket->guests = keptGuests;
            next.currentGuest = keptCurrent;
        }
        next.error = failureMessage(result.error());
        setState(std::move(next));
        co_return false;
    }
    co_return true;
}

// ---- kitchen send ----

bool TicketNotifier::waitsForReplay(const QString& ticketUuid) const {
    // The repository is reached through a callable that may not be set; testing it first gives
    // false instead of calling an empty one.
    return _sources.repository && _sources.repository().waitsForReplay(ticketUuid);
}

// Answers false when no repository is set, just like waitsForReplay.
bool TicketNotifier::kitchenSendUnconfirmed(const QString& ticketUuid) const {
    return _sources.repository && _sources.repository().kitchenSendUnconfirmed(ticketUuid);
}

// True also when there was nothing new to send: the list is then empty but present, and only a
// failure gives no list.
QCoro::Task<bool> TicketNotifier::sendToRunners(QString ticketUuid, std::optional<QString> comment) {
    auto sending = sendNewLinesToRunners(std::move(ticketUuid), std::move(comment));
    const std::optional<QList<RunnerProductPayload>> sent = co_await std::move(sending);
    co_return sent.has_value();
}

// Three outcomes: no value for a failure, an empty list when nothing was new, otherwise the
// entries that were sent. The order inside matters: load the record of earlier sends, take a
// snapshot, work out the difference, send, and restore the snapshot on failure.
QCoro::Task<std::optional<QList<RunnerProductPayload>>> TicketNotifier::sendNewLinesToRunners(
    QString ticketUuid, std::optional<QString> comment) {
    const std::optional<QList<RunnerProductPayload>> failed;
    const std::weak_ptr<bool> alive = _alive;
    _log.info(QStringLiteral("Sending ticket %1 to runners (forceFull: false)").arg(ticketUuid));
    _setLoading(true, true);
    // One ticket's lines never go out under another ticket's uuid.
    if (!isCurrent(state(), ticketUuid)) {
        _log.warning(state().currentTicket ? QStringLiteral("Ticket %1 is not the current ticket").arg(ticketUuid)
                                           : QStringLiteral("No current ticket to send"));
        TicketState next = state();
        next.isLoading = false;
        next.error = kNoTicketToSend;
        setState(std::move(next));
        co_return failed;
    }
    // The send works from this copy, so lines added to the ticket during the waits below are not
    // part of it.
    const TicketModel ticket = *state().currentTicket;
    {
        QStringList lines;
        qsizetype count = 0;
        for (const TicketGuestModel& guest : ticket.guests)
            for (const TicketProductModel& line : guest.products) {
                lines << QStringLiteral("id=%1, qty=%2").arg(line.productId).arg(line.quantity);
                ++count;
            }
        _log.debug(QStringLiteral("Ticket has %1 products across %2 guests: %3")
                       .arg(count)
                       .arg(ticket.guests.size())
                       .arg(lines.join(QStringLiteral(", "))));
    }

    RunnerDeltaCalculator& runners = *_sources.runners;
    TicketRemoteDataSource* remote = _sources.remote;
    auto loaded = runners.ensureLoaded();
    co_await std::move(loaded);
    // Captures the pointer and the uuid by value and not the notifier, so the loader does not
    // depend on it when called.
    RunnerHistoryLoader loader = [remote, ticketUuid]() { return remote->getSentToRunners(ticketUuid); };
    auto fetched = runners.fetchFromBackoffice(ticketUuid, std::move(loader));
    // Awaited before asking whether the ticket was sent: with the history still unread, a ticket
    // sent earlier could pass for new and all its lines would go out again.
    co_await std::move(fetched);

    const bool sentBefore = runners.hasBeenSent(ticketUuid);
    // Has to come before calculateDelta, which also updates the record of what was sent; taken
    // later, the snapshot would already contain this send.
    const std::optional<RunnerSentMap> snapshot = runners.snapshotBefore(ticketUuid);
    QList<RunnerProductPayload> toSend;
    if (sentBefore) {
        const RunnerDeltaResult delta = runners.calculateDelta(ticket, ticketUuid);
        _log.info(delta.description);
        // Nothing goes out and the caller gets an empty list, which counts as success.
        if (!delta.hasChanges) {
            _log.info(QStringLiteral("Nothing new to send for ticket ") + ticketUuid);
            if (!alive.expired()) _setLoading(false, true);
            co_return QList<RunnerProductPayload>{};
        }
        toSend = delta.products;
    } else {
        _log.info(QStringLiteral("No earlier send of ticket %1; sending every line").arg(ticketUuid));
        // On a first send every line goes out. The difference is still worked out afterwards with
        // its result dropped, because that call records the lines as sent.
        toSend = runners.getAllProducts(ticket);
        (void)runners.calculateDelta(ticket, ticketUuid);
    }
    _log.info(QStringLiteral("Sending %1 product entries to runners: %2").arg(toSend.size()).arg(runnerEntries(toSend)));

    auto call = _sources.sendToRunners->call(ticketUuid, SendToRunnersParams{comment, toSend});
    const Result<void> result = co_await std::move(call);
    if (!result) {
        _log.info(QStringLiteral("Failed to send to runners - ") + result.error().message());
        _log.warning(QStringLiteral("Restoring delta state for ticket %1 after failure").arg(ticketUuid));
        // Puts the record back as it was before this send. Otherwise the next attempt would count
        // these lines as sent and leave them out, though the kitchen never got them from this
        // call.
        runners.restoreSnapshot(ticketUuid, snapshot);
        if (!alive.expired()) {
            TicketState next = state();
            next.isLoading = false;
            next.error = failureMessage(result.error());
            setState(std::move(next));
        }
        co_return failed;
    }
    _log.info(QStringLiteral("Ticket %1 sent to runners").arg(ticketUuid));
    if (!alive.expired()) _setLoading(false, true);
    // Hands back exactly the entries that went out, which after an earlier send is the difference
    // and not the whole ticket.
    co_return toSend;
}

}  // namespace quenla
