// Guest and line edits of the open ticket: a new guest, a line moved to another guest, a
// modifier removed or re-counted, a line comment. Each shows at once and is taken back on the
// ticket it was made on when the repository refuses it.
#include "presentation/providers/ticket/ticket_provider.h"

#include "core/errors/failure_text.h"
#include "core/utils/clock.h"

#include <QDateTime>

namespace quenla {

namespace {

// Asked again after each wait on the repository: by then another ticket, or none, may be open, and
// an undo must not land on it.
bool stillOpen(const TicketState& state, const QString& ticketUuid) {
    return state.currentTicket && state.currentTicket->uuid == ticketUuid;
}

// Gives -1 when the uuid is absent. The index holds only until the guest list changes, so it is
// looked up anew after a wait.
qsizetype guestPosition(const TicketModel& ticket, const QString& uuid) {
    for (qsizetype i = 0; i < ticket.guests.size(); ++i)
        if (ticket.guests.at(i).uuid == uuid) return i;
    return -1;
}

// Keeps the undo of a move from adding the line a second time to a guest who already has it.
bool hasLine(const TicketGuestModel& guest, const QString& lineUuid) {
    for (const TicketProductModel& line : guest.products)
        if (line.uuid == lineUuid) return true;
    return false;
}

// The modifier on the first line `lineUuid` that has it, and that line's guest.
struct ModifierOnLine {
    // The repository's modifier calls name the guest as well as the line, so the search hands back
    // both.
    QString guestUuid;
    // A copy from before the edit: it supplies the modifier, or its quantity, to put back after a
    // refusal.
    TicketModifierModel modifier;
};

// A matching line without the modifier does not end the search; later guests are still looked
// through. The result is a copy, so it outlives changes of the state.
std::optional<ModifierOnLine> modifierOnLine(const TicketModel& ticket, const QString& lineUuid,
                                          const QString& modifierUuid) {
    for (const TicketGuestModel& guest : ticket.guests)
        for (const TicketProductModel& line : guest.products) {
            if (line.uuid != lineUuid) continue;
            for (const TicketModifierModel& m : line.modifiers)
                if (m.uuid == modifierUuid) return ModifierOnLine{guest.uuid, m};
        }
    return std::nullopt;
}

// Works on its own copy, so the shown ticket stays as it is: changeModifierQuantity checks limits
// and money against this copy before it shows anything.
TicketModel withModifierCount(TicketModel ticket, const QString& lineUuid, const QString& modifierUuid,
                                 qint64 quantity) {
    for (TicketGuestModel& guest : ticket.guests)
        for (TicketProductModel& line : guest.products) {
            if (line.uuid != lineUuid) continue;
            for (TicketModifierModel& m : line.modifiers)
                if (m.uuid == modifierUuid) m.quantity = quantity;
        }
    return ticket;
}

// The ticket as it would be without the modifier, for the money check in
// removeModifierFromProduct. With no match it comes back unchanged.
TicketModel withoutModifier(TicketModel ticket, const QString& lineUuid, const QString& modifierUuid) {
    for (TicketGuestModel& guest : ticket.guests)
        for (TicketProductModel& line : guest.products)
            if (line.uuid == lineUuid)
                line.modifiers.removeIf([&](const TicketModifierModel& m) { return m.uuid == modifierUuid; });
    return ticket;
}

}  // namespace

// Ids rise strictly even when the clock stands still or steps back. With 1000 as the last value, a
// call at 1000 gives 1001 and a following call at 990 gives 1002, so two guests added in the same
// millisecond stay distinct.
QString TicketNotifier::_temporaryGuestId() {
    const qint64 now = appClock().now().toMSecsSinceEpoch();
    _lastTempMs = now > _lastTempMs ? now : _lastTempMs + 1;
    return QStringLiteral("temp-guest-") + QString::number(_lastTempMs);
}

// Serves both ways: changeModifierQuantity shows the new quantity with it and, after a refusal,
// puts the earlier one back. Lines without the modifier are handed back unchanged.
void TicketNotifier::_setModifierQuantity(const QString& productUuid, const QString& modifierUuid,
                                          qint64 quantity) {
    _editLines([&](const TicketGuestModel& guest) {
        QList<TicketProductModel> lines = guest.products;
        for (TicketProductModel& line : lines) {
            if (line.uuid != productUuid) continue;
            for (TicketModifierModel& m : line.modifiers)
                if (m.uuid == modifierUuid) m.quantity = quantity;
        }
        return lines;
    });
}

// ---- guests ----

QCoro::Task<bool> TicketNotifier::addGuest() {
    // Held weakly across the wait: the notifier may be destroyed while the coroutine is suspended,
    // and once this has expired no member may be touched.
    const std::weak_ptr<bool> alive = _alive;
    const std::optional<TicketModel> editable = _editableTicket(QStringLiteral("No current ticket to add a guest to"),
                                                                QStringLiteral("Cannot add guests to ticket with status "));
    if (!editable) co_return false;
    // Refers to this coroutine's own copy, so the uuid still names the ticket the edit was made on
    // after another one is opened.
    const TicketModel& ticket = *editable;
    _log.info(QStringLiteral("Adding guest to ticket ") + ticket.uuid);
    TicketGuestModel temp;
    temp.uuid = _temporaryGuestId();
    {
        // The guest list and the current guest change in one setState, so no listener sees the new
        // guest chosen but missing from the ticket.
        TicketState next = state();
        next.currentTicket->guests.append(temp);
        next.currentGuest = temp;
        setState(std::move(next));
    }

    TicketRepository& repository = _sources.repository();
    auto call = repository.addGuest(ticket.uuid);
    const Result<TicketGuestModel> answer = co_await std::move(call);
    // With the notifier gone there is no state left to update, but the caller still learns whether
    // the guest was made.
    if (alive.expired()) co_return answer.has_value();

    // Read anew after the wait. Writing back a copy from before it would wipe out whatever changed
    // in the meantime.
    TicketState next = state();
    if (!answer) {
        _log.error(QStringLiteral("Failed to add guest - ") + answer.error().message());
        if (stillOpen(next, ticket.uuid)) {
            QList<TicketGuestModel>& guests = next.currentTicket->guests;
            // Removed by uuid, not by position, since the list may have changed during the wait;
            // nothing happens when the temporary guest is already gone.
            guests.removeIf([&](const TicketGuestModel& g) { return g.uuid == temp.uuid; });
            // Only a cashier still on the new guest is moved; a guest chosen meanwhile stays.
            if (!next.currentGuest || next.currentGuest->uuid == temp.uuid)
                next.currentGuest = guests.isEmpty() ? std::nullopt : std::optional(guests.last());
        }
        // Set even when another ticket is open by now, so the failure is not lost with the switch.
        next.error = failureMessage(answer.error());
        setState(std::move(next));
        co_return false;
    }

    const TicketGuestModel& made = *answer;
    _log.info(QStringLiteral("Guest added successfully: ") + made.uuid);
    if (stillOpen(next, ticket.uuid)) {
        QList<TicketGuestModel>& guests = next.currentTicket->guests;
        // Both lookups come before the list is touched. From [A, temp] with B made, temp is
        // replaced in place and gives [A, B]. From [A, temp, B], where a reload already brought B,
        // temp is dropped and B is not doubled. With temp gone, B is appended only if it is
        // missing.
        const qsizetype at = guestPosition(*next.currentTicket, temp.uuid);
        const bool known = guestPosition(*next.currentTicket, made.uuid) >= 0;
        if (at >= 0 && !known)
            guests[at] = made;
        else if (at >= 0)
            guests.removeAt(at);
        else if (!known)
            guests.append(made);  // the ticket was read again meanwhile
        // The current guest is a separate copy, so it has to be taken again from the changed
        // ticket. A cashier still on the temporary guest goes to the real one, whose uuid later
        // calls need; one who chose another guest stays there.
        if (!next.currentGuest || next.currentGuest->uuid == temp.uuid) {
            next.currentGuest = next.currentTicket->guestByUuid(made.uuid);
        } else if (auto same = next.currentTicket->guestByUuid(next.currentGuest->uuid)) {
            next.currentGuest = std::move(same);
        }
    } else {
        // Another ticket is open: the guest goes to this ticket's listed copy only.
        for (TicketModel& listed : next.tickets)
            if (listed.uuid == ticket.uuid && guestPosition(listed, made.uuid) < 0) listed.guests.append(made);
    }
    next.error = std::nullopt;
    setState(std::move(next));
    co_return true;
}

// ---- moving a line ----

QCoro::Task<bool> TicketNotifier::moveProductToGuest(QString productUuid, QString sourceGuestUuid,
                                                     QString targetGuestUuid) {
    const std::weak_ptr<bool> alive = _alive;
    const std::optional<TicketModel> editable = _editableTicket(QStringLiteral("No current ticket to move a line on"),
                                                                QStringLiteral("Cannot move products on ticket with status "));
    if (!editable) co_return false;
    const TicketModel& ticket = *editable;
    // The checks below run before anything is shown, so a refusal needs no undo. They write to the
    // log only and leave the error in the state alone.
    const qsizetype from = guestPosition(ticket, sourceGuestUuid);
    if (from < 0) {
        _log.warning(QStringLiteral("Source guest %1 is not on the ticket").arg(sourceGuestUuid));
        co_return false;
    }
    // A full copy, needed twice: the target guest gets it now, and the source guest gets it back
    // if the repository refuses.
    std::optional<TicketProductModel> moved;
    for (const TicketProductModel& line : ticket.guests.at(from).products)
        if (line.uuid == productUuid) {
            moved = line;
            break;
        }
    if (!moved) {
        _log.warning(QStringLiteral("Line %1 is not on guest %2").arg(productUuid, sourceGuestUuid));
        co_return false;
    }
    if (guestPosition(ticket, targetGuestUuid) < 0) {
        _log.warning(QStringLiteral("Target guest %1 is not on the ticket").arg(targetGuestUuid));
        co_return false;
    }
    // Must be refused here: with equal uuids the edit below would take only its first branch,
    // removing the line and never adding it again.
    if (sourceGuestUuid == targetGuestUuid) {
        _log.warning(QStringLiteral("Line %1 is already on guest %2").arg(productUuid, targetGuestUuid));
        co_return false;
    }

    _log.info(
        QStringLiteral("Moving product %1 from guest %2 to %3").arg(productUuid, sourceGuestUuid, targetGuestUuid));
    // The line leaves one guest and joins the other within a single _editLines call; the other
    // guests' lines are returned as they are.
    _editLines([&](const TicketGuestModel& guest) {
        QList<TicketProductModel> lines = guest.products;
        if (guest.uuid == sourceGuestUuid)
            lines.removeIf([&](const TicketProductModel& line) { return line.uuid == productUuid; });
        else if (guest.uuid == targetGuestUuid)
            lines.append(*moved);
        return lines;
    });

    TicketRepository& repository = _sources.repository();
    auto call = repository.moveProductToGuest(productUuid, sourceGuestUuid, targetGuestUuid, ticket.uuid);
    const Result<TicketProductModel> answer = co_await std::move(call);
    if (alive.expired()) co_return answer.has_value();
    // The line in the answer is not used, as the move already shows.
    if (answer) {
        _log.info(QStringLiteral("Line %1 moved to guest %2").arg(productUuid, targetGuestUuid));
        co_return true;
    }

    _log.error(QStringLiteral("API failed, reverting move - ") + answer.error().message());
    if (stillOpen(state(), ticket.uuid)) {
        // By guest uuid: guests added or deleted meanwhile shift the positions; a guest that is
        // gone is left out.
        const TicketModel now = *state().currentTicket;
        // The copy from before the move is the fallback, for when the target guest, or the line on
        // it, is gone.
        TicketProductModel back = *moved;
        if (const auto target = now.guestByUuid(targetGuestUuid))
            for (const TicketProductModel& line : target->products)
                if (line.uuid == productUuid) {
                    back = line;  // with the edits made to it meanwhile
                    break;
                }
        // The move in reverse, tolerant of a ticket that was read again during the wait: the
        // source guest gets the line only if it does not already hold it.
        _editLines([&](const TicketGuestModel& guest) {
            QList<TicketProductModel> lines = guest.products;
            if (guest.uuid == targetGuestUuid)
                lines.removeIf([&](const TicketProductModel& line) { return line.uuid == productUuid; });
            else if (guest.uuid == sourceGuestUuid && !hasLine(guest, productUuid))
                lines.append(back);
            return lines;
        });
    }
    _setError(failureMessage(answer.error()));
    co_return false;
}

// ---- modifiers ----

QCoro::Task<bool> TicketNotifier::removeModifierFromProduct(QString modifierUuid, QString productUuid) {
    const std::weak_ptr<bool> alive = _alive;
    if (!state().currentTicket) {
        _log.warning(QStringLiteral("No current ticket to remove a modifier from"));
        co_return false;
    }
    // A copy, since after the wait the uuid is compared with the ticket that is open then.
    const TicketModel ticket = *state().currentTicket;
    // Has to be looked up before the optimistic removal below, which takes the modifier out of the
    // state.
    const std::optional<ModifierOnLine> found = modifierOnLine(ticket, productUuid, modifierUuid);
    if (!found) {
        _log.warning(QStringLiteral("Modifier %1 not found on line %2").arg(modifierUuid, productUuid));
        co_return false;
    }
    // A closed ticket's sum is settled: its modifiers stay.
    if (!_mayEdit(ticket, QStringLiteral("Cannot remove modifiers on ticket with status "))) co_return false;
    // Compares the ticket as it is with the ticket as it would be. A text coming back means
    // refusal, and since nothing has been shown yet there is nothing to take back.
    if (const std::optional<QString> refused = _moneyTakenRefusal(ticket, withoutModifier(ticket, productUuid, modifierUuid))) {
        _setError(*refused);
        co_return false;
    }
    _log.info(QStringLiteral("Removing modifier %1 from line %2").arg(modifierUuid, productUuid));
    _removeOptimisticModifiersFromProduct(productUuid, {modifierUuid});

    TicketRepository& repository = _sources.repository();
    auto call = repository.removeModifier(ticket.uuid, found->guestUuid, productUuid, modifierUuid);
    const Result<void> answer = co_await std::move(call);
    if (alive.expired()) co_return answer.has_value();
    if (answer) {
        _log.info(QStringLiteral("Modifier %1 removed").arg(modifierUuid));
        co_return true;
    }
    _log.error(QStringLiteral("Failed to remove modifier - ") + answer.error().message());
    // Put back only on the same ticket and only when missing: if a reload has already restored the
    // modifier, adding it again would double it.
    if (stillOpen(state(), ticket.uuid) && !modifierOnLine(*state().currentTicket, productUuid, modifierUuid))
        _addModifiersToProductInState(productUuid, {found->modifier});
    _setError(failureMessage(answer.error()));
    co_return false;
}

// Shows the quantity at once, then waits for its turn among the line's edits before calling the
// repository. From the moment the turn is held every way out must end it, or later edits of the
// same line would go on waiting.
QCoro::Task<bool> TicketNotifier::changeModifierQuantity(QString modifierUuid, QString productUuid, qint64 quantity) {
    const std::weak_ptr<bool> alive = _alive;
    // A quantity of zero or less is turned away with no message; taking a modifier off goes
    // through removeModifierFromProduct.
    if (!state().currentTicket || quantity < 1) co_return false;
    const TicketModel ticket = *state().currentTicket;
    const std::optional<ModifierOnLine> found = modifierOnLine(ticket, productUuid, modifierUuid);
    if (!found) {
        _log.warning(QStringLiteral("Modifier %1 not found on line %2").arg(modifierUuid, productUuid));
        co_return false;
    }
    if (!_mayEdit(ticket, QStringLiteral("Cannot change modifiers on ticket with status "))) co_return false;
    // The line as it stood before this edit, taken now because the state is about to change; it
    // goes to _rereadLine after a refusal.
    const std::optional<TicketProductModel> noted = _line(productUuid);
    const TicketModel after = withModifierCount(ticket, productUuid, modifierUuid, quantity);
    // Tested on the ticket as it would be, before it shows.
    if (!_sumsWithinLimits(after)) co_return false;
    if (const std::optional<QString> refused = _moneyTakenRefusal(ticket, after)) {
        _setError(*refused);
        co_return false;
    }
    // Shown before queueing, so quick taps are seen at once while their calls still go out one
    // after another.
    _setModifierQuantity(productUuid, modifierUuid, quantity);

    // After the line's earlier edits, so the answers come in the order of the taps.
    auto waiting = _lineQueue(productUuid);
    const std::shared_ptr<OneShotSignal> turn = co_await std::move(waiting);
    if (alive.expired()) {
        // The turn is completed directly, because _releaseLine belongs to a notifier that no
        // longer exists.
        turn->complete();
        co_return false;
    }
    TicketRepository& repository = _sources.repository();
    auto call = repository.changeModifierQuantity(ticket.uuid, found->guestUuid, productUuid, modifierUuid, quantity);
    const Result<void> answer = co_await std::move(call);
    if (alive.expired()) {
        turn->complete();
        co_return false;
    }
    if (answer) {
        _releaseLine(productUuid, turn);
        co_return true;
    }
    _setError(failureMessage(answer.error()));
    // A later change of the modifier decides what it shows; else it shows what the repository
    // holds (the quantity before this edit when that cannot be read).
    const auto shows = [&]() -> std::optional<qint64> {
        // Empty when another ticket is open or the modifier is gone. An empty value never equals
        // the quantity, so in both cases nothing is put back.
        if (!stillOpen(state(), ticket.uuid)) return std::nullopt;
        const auto now = modifierOnLine(*state().currentTicket, productUuid, modifierUuid);
        return now ? std::optional(now->modifier.quantity) : std::nullopt;
    };
    // Say 1 is stored and the cashier taps 2, then 3. When 2 is refused, 3 shows, so it stays.
    // When 3 is refused too, it still shows, the reread finds 1, and 1 is put back.
    if (shows() == quantity) {
        auto reread = _rereadLine(ticket.uuid, productUuid, noted);
        const std::optional<TicketProductModel> stored = co_await std::move(reread);
        if (alive.expired()) {
            turn->complete();
            co_return false;
        }
        // Used when the line cannot be read or no longer has the modifier.
        qint64 back = found->modifier.quantity;
        if (stored)
            for (const TicketModifierModel& m : stored->modifiers)
                if (m.uuid == modifierUuid) back = m.quantity;
        // Asked a second time because another tap may have changed the quantity during the reread.
        if (shows() == quantity) _setModifierQuantity(productUuid, modifierUuid, back);
    }
    // Released only after the undo, so the next edit of the line does not start while this one is
    // still settling.
    _releaseLine(productUuid, turn);
    co_return false;
}

// ---- line comment ----

QCoro::Task<bool> TicketNotifier::changeProductComment(QString comment, QString productUuid) {
    const std::weak_ptr<bool> alive = _alive;
    const std::optional<TicketModel> editable = _editableTicket(QStringLiteral("No current ticket to comment a line on"),
                                                                QStringLiteral("Cannot modify product on ticket with status "));
    if (!editable) co_return false;
    const TicketModel& ticket = *editable;
    // Taken before the comment changes: the old comment is what a refusal puts back.
    const std::optional<TicketProductModel> noted = _line(productUuid);
    const std::optional<QString> notedGuest = _lineGuest(productUuid);
    if (!noted || !notedGuest) {
        _log.warning(QStringLiteral("Line %1 not found for a comment").arg(productUuid));
        co_return false;
    }
    _log.info(QStringLiteral("Changing comment for product ") + productUuid);
    // An empty text shows as no comment at all, while the repository is still sent the empty
    // string itself.
    const std::optional<QString> shown = comment.isEmpty() ? std::nullopt : std::optional(comment);
    // Names the guest as well as the line, so only that guest's copy of the line changes. It
    // refers to this coroutine's parameter and must not outlive it.
    const auto setComment = [this, &productUuid](const QString& guestUuid, const std::optional<QString>& value) {
        _editLines([&](const TicketGuestModel& guest) {
            QList<TicketProductModel> lines = guest.products;
            if (guest.uuid != guestUuid) return lines;
            for (TicketProductModel& line : lines)
                if (line.uuid == productUuid) line.comment = value;
            return lines;
        });
    };
    setComment(*notedGuest, shown);

    // The comment goes with the line's quantity: it waits for the line's earlier edits and
    // then sends the quantity the repository holds, so it neither puts an old quantity back
    // nor carries one that was refused.
    const bool behindAnother = _lineQueues.contains(productUuid);
    // Whether another edit is ahead has to be noted before this call, since joining the queue
    // gives the line an entry of its own.
    auto waiting = _lineQueue(productUuid);
    const std::shared_ptr<OneShotSignal> turn = co_await std::move(waiting);
    if (alive.expired()) {
        turn->complete();
        co_return false;
    }
    // Values from before the wait, kept when the ticket is no longer open. Otherwise they are read
    // again below, as the line may have changed quantity or moved to another guest while this edit
    // waited.
    QString guestUuid = *notedGuest;
    qint64 lineQuantity = noted->quantity;
    if (stillOpen(state(), ticket.uuid)) {
        if (const auto line = _line(productUuid)) lineQuantity = line->quantity;
        if (const auto guest = _lineGuest(productUuid)) guestUuid = *guest;
    }
    // Needed only after another edit, whose quantity may show without having been taken. If 3
    // shows but the repository holds 2, then 2 is sent with the comment. When nothing can be read,
    // the quantity found above goes out.
    if (behindAnother) {
        auto reread = _rereadLine(ticket.uuid, productUuid, std::nullopt);
        const std::optional<TicketProductModel> stored = co_await std::move(reread);
        if (alive.expired()) {
            turn->complete();
            co_return false;
        }
        if (stored) {
            lineQuantity = stored->quantity;
            // The stored quantity is shown only while this turn is still the line's entry;
            // otherwise a later edit is queued and its quantity stays on show.
            if (_lineQueues.value(productUuid) == turn && stillOpen(state(), ticket.uuid))
                _updateProductQuantityInState(productUuid, lineQuantity);
        }
    }
    TicketRepository& repository = _sources.repository();
    auto call = repository.changeProductComment(ticket.uuid, guestUuid, productUuid, lineQuantity, comment);
    const Result<TicketProductModel> answer = co_await std::move(call);
    if (alive.expired()) {
        turn->complete();
        co_return false;
    }
    // Released before the answer is looked at, so success and refusal both let the next edit go.
    _releaseLine(productUuid, turn);
    if (answer) {
        _log.info(QStringLiteral("Comment of line %1 changed").arg(productUuid));
        _noteKept(ticket.uuid, QStringLiteral("productComment_%1_%2").arg(guestUuid, productUuid));
        co_return true;
    }
    _log.error(QStringLiteral("Failed to change product comment - ") + answer.error().message());
    // Put back only over this edit's own comment: a later comment stands.
    if (stillOpen(state(), ticket.uuid)) {
        // The line is looked up again because it may have moved: the old comment goes to the guest
        // who has it now. If this edit wrote "no ice" and a later one "extra ice", the two differ
        // and the later one stands.
        const auto line = _line(productUuid);
        if (line && line->comment == shown) setComment(_lineGuest(productUuid).value_or(guestUuid), noted->comment);
    }
    _setError(failureMessage(answer.error()));
    co_return false;
}

}  // namespace quenla
