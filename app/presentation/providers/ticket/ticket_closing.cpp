// Changes of a ticket as a whole and its end: type, staff, completion, points paid, refund,
// cancellation, and dropping the open ticket. The text form of the state lives here too.
#include "presentation/providers/ticket/ticket_provider.h"


#include "core/errors/exceptions.h"
#include "core/errors/failure_text.h"
#include "core/localization/localization.h"
#include "core/utils/detached_task.h"
#include "core/utils/money_input.h"
#include "data/repositories/ticket_repository.h"
#include "domain/tickets/completed_ticket_merge.h"
#include "domain/tickets/refund_remainders.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <exception>

namespace quenla {

namespace {

QString flagText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

bool isOpenTicket(const TicketState& state, const QString& ticketUuid) {
    return state.currentTicket && state.currentTicket->uuid == ticketUuid;
}

// The staff change on one copy: the answer's staff record when it has one, else the copy's own.
void handTicketTo(TicketModel& ticket, qint64 staffId, const std::optional<TicketStaffModel>& staff) {
    ticket.staffId = staffId;
    if (staff) ticket.staff = staff;
}

}  // namespace

// The open ticket wins over its entry in the list, as the two are separate copies and may differ.
// The pointer leads into this state object, so it must not be kept past a change of it; none is
// given as null.
const TicketModel* TicketState::find(const QString& uuid) const {
    if (currentTicket && currentTicket->uuid == uuid) return &*currentTicket;
    for (const TicketModel& t : tickets)
        if (t.uuid == uuid) return &t;
    return nullptr;
}

// Gives the notice to show when money already taken forbids a change, or none when the change may
// go on. Without `after` (a cancellation) any positive amount taken refuses; with it, only a
// ticket that would then ask for less than was taken.
std::optional<QString> TicketNotifier::_moneyTakenRefusal(const TicketModel& ticket, const std::optional<TicketModel>& after,
                                                          double discountAfter) const {
    if (!_sources.moneyTaken) return std::nullopt;
    const std::optional<MoneyTaken> taken = _sources.moneyTaken(ticket);
    if (!taken || taken->amount.value <= 0) return std::nullopt;
    if (after) {
        // What the ticket would ask after the change, on the terms the money was taken with.
        const money::Kopecks paidBonus = money::Kopecks::fromAmount(after->bonusDiscount).value_or(money::Kopecks{});
        // The larger of the two discounts and, below, the larger of the two bonuses are used, so
        // the check works with the lowest amount the ticket could ask. Money taken at 10 percent
        // is still judged at 10 when the change itself says 5.
        const double percent = std::max(taken->discountPercent, discountAfter);
        const money::Kopecks toPay = after->saleFigures(percent).total - std::max(paidBonus, taken->bonus);
        // With a total of 900 and a bonus of 100 the ticket asks 800: 800 taken lets the change
        // through, 850 taken refuses it.
        if (toPay >= taken->amount) return std::nullopt;
    }
    _log.warning(QStringLiteral("Ticket #%1: refused while money taken for it stands").arg(ticket.number));
    return taken->notice;
}

// Finds a ticket by uuid in the state first and then in the local store, and returns a copy that
// stays valid when the state changes. A store that fails to read is logged and counts as not
// found, so callers need no error handling of their own.
std::optional<TicketModel> TicketNotifier::known(const QString& ticketUuid) const {
    const auto lookUp = [this](const QString& uuid) -> std::optional<TicketModel> {
        if (const TicketModel* held = state().find(uuid)) return *held;
        // An empty uuid ends here, before the store is asked.
        if (!_sources.local || uuid.isEmpty()) return std::nullopt;
        try {
            return _sources.local->getTicketById(uuid);
        } catch (const std::exception& error) {
            _log.warning(QStringLiteral("Stored ticket %1 not read - %2").arg(uuid, errorText(error)));
            return std::nullopt;
        }
    };
    if (std::optional<TicketModel> found = lookUp(ticketUuid)) return found;
    // Made offline and delivered since: the same ticket under the back office's uuid.
    if (!TicketRepositoryImpl::isOfflineTicket(ticketUuid)) return std::nullopt;
    // The second search goes through the same two places, so a ticket already shown under its new
    // uuid is found without the store. The copy returned carries that uuid, not the one the caller
    // asked with.
    std::optional<TicketModel> delivered = lookUp(TicketRepositoryImpl::_serverUuidForOfflineTicket(ticketUuid));
    if (delivered) _log.info(QStringLiteral("Ticket %1 is known as %2 since the replay delivered it").arg(ticketUuid, delivered->uuid));
    return delivered;
}

QString TicketState::toString() const {
    QStringList listed;
    for (const TicketModel& ticket : tickets) listed << ticket.toString();
    // Only the six placeholders come from the state; the other values are fixed text and tell
    // nothing about a running till. All six are filled by one arg call, so a "%2" inside a
    // ticket's own text is not taken for a placeholder.
    return QStringLiteral("TicketState(tickets: [%1], currentTicket: %2, currentGuest: %3, isLoading: %4, "
                          "isLoadingMore: false, isSyncing: false, pendingSyncCount: %5, error: %6, "
                          "statusFilter: null, tableIdFilter: null, currentPage: 1, hasMoreTickets: true, "
                          "totalTicketsCount: null)")
        .arg(listed.join(QStringLiteral(", ")),
             currentTicket ? currentTicket->toString() : QStringLiteral("null"),
             currentGuest ? currentGuest->toString() : QStringLiteral("null"), flagText(isLoading),
             QString::number(pendingSyncCount), error ? *error : QStringLiteral("null"));
}

// ---- type and staff ----

QCoro::Task<bool> TicketNotifier::changeTicketType(TicketType type) {
    // Taken before the first wait, because the notifier may be destroyed while the repository
    // works. After each wait this is checked before a member is touched; a call that outlives the
    // notifier only hands back its outcome.
    const std::weak_ptr<bool> alive = _alive;
    if (!state().currentTicket) {
        _log.warning(QStringLiteral("No open ticket to change the type of"));
        co_return false;
    }
    // The answer belongs to this ticket, whichever is open when it comes.
    const QString uuid = state().currentTicket->uuid;
    const QString code = toWire(type);
    _log.info(QStringLiteral("Changing ticket type to ") + code);
    _setLoading(true, true);
    TicketRepository& repository = _sources.repository();
    auto call = repository.changeType(uuid, code);
    const Result<TicketModel> result = co_await std::move(call);
    if (alive.expired()) co_return result.has_value();
    // The state is copied after the wait, not before it: whatever changed meanwhile, such as
    // another ticket being opened, would be undone by publishing an older copy.
    TicketState next = state();
    next.isLoading = false;
    if (!result) {
        // The ticket keeps the type the back office still has.
        _log.error(QStringLiteral("Failed to change type - ") + result.error().message());
        next.error = failureMessage(result.error());
        setState(std::move(next));
        co_return false;
    }
    _log.info(QStringLiteral("Ticket %1 is now %2").arg(uuid, code));
    _noteKept(uuid, QStringLiteral("type"));
    next.error = std::nullopt;
    // The repository's copy: a later type taken first stands.
    const TicketType kept = result->type.value_or(type);
    // The open ticket and its entry in the list are separate copies, so both get the type and the
    // table step. The open one is matched by uuid again, since another ticket may be open by now.
    if (isOpenTicket(next, uuid)) {
        next.currentTicket->type = kept;
        next.currentTicket->leaveTableUnlessDineIn();
    }
    for (TicketModel& t : next.tickets)
        if (t.uuid == uuid) {
            t.type = kept;
            t.leaveTableUnlessDineIn();
        }
    setState(std::move(next));
    co_return true;
}

QCoro::Task<bool> TicketNotifier::changeStaff(qint64 staffId, QString ticketUuid) {
    const std::weak_ptr<bool> alive = _alive;
    _log.info(QStringLiteral("Changing staff for ticket %1 to staff %2").arg(ticketUuid).arg(staffId));
    _setLoading(true, true);
    TicketRepository& repository = _sources.repository();
    auto call = repository.changeStaff(ticketUuid, staffId);
    const Result<TicketModel> result = co_await std::move(call);
    if (alive.expired()) co_return result.has_value();
    // Told of both outcomes, with null for success, and before the branch below, so that a failure
    // is noted as well.
    _noteOutcome(ticketUuid, result ? nullptr : &result.error());
    TicketState next = state();
    next.isLoading = false;
    if (!result) {
        _log.error(QStringLiteral("Failed to change staff - ") + result.error().message());
        next.error = failureMessage(result.error());
        setState(std::move(next));
        co_return false;
    }
    _log.info(QStringLiteral("Ticket %1 handed to staff %2").arg(ticketUuid).arg(staffId));
    _noteKept(ticketUuid, QStringLiteral("staffId"));
    next.error = std::nullopt;
    // The repository's copy: a later hand-over taken first stands.
    const qint64 kept = result->staffId > 0 ? result->staffId : staffId;
    // An answer without a positive staff id falls back to the one asked for. The open ticket is
    // changed and published first, the list after it, so listeners briefly see the new staff on
    // the open ticket only.
    if (isOpenTicket(next, ticketUuid)) handTicketTo(*next.currentTicket, kept, result->staff);
    setState(std::move(next));
    // Read anew, since the publish above may have led listeners to change the state; reusing the
    // earlier copy would lose that.
    TicketState listed = state();
    for (TicketModel& t : listed.tickets)
        if (t.uuid == ticketUuid) handTicketTo(t, kept, result->staff);
    setState(std::move(listed));
    co_return true;
}

// ---- completion ----

QCoro::Task<bool> TicketNotifier::completeTicket(QString ticketId, QString ticketType, QString payType, bool isFiscal,
                                                 std::optional<QList<PaymentLine>> payments, double discountPercent,
                                                 std::optional<qint64> clientId, bool moneyTaken) {
    const std::weak_ptr<bool> alive = _alive;
    // One completion at a time for each ticket id; different tickets may be completed side by
    // side. The refusal comes before the loading flag is set, so it leaves the state of the
    // running completion alone.
    if (_completing.contains(ticketId)) {
        _log.warning(QStringLiteral("Ticket %1 is being completed already; a second completion is refused").arg(ticketId));
        co_return false;
    }
    _log.info(QStringLiteral("Completing ticket %1 with clientId: %2")
                  .arg(ticketId, clientId ? QString::number(*clientId) : QStringLiteral("null")));
    _completing.insert(ticketId);
    // A shared pointer to nothing still runs its deleter, which makes this a guard: the id leaves
    // the set on every way out, an exception included. The deleter checks `alive` because the
    // coroutine may end after the notifier is gone.
    const std::shared_ptr<void> completing(nullptr, [this, alive, ticketId](void*) {
        if (!alive.expired()) _completing.remove(ticketId);
    });
    _setLoading(true, true);
    CompleteTicketParams params;
    params.ticketId = ticketId;
    params.ticketType = ticketType;
    params.payType = payType;
    params.isFiscal = isFiscal;
    params.payments = std::move(payments);
    params.discountPercent = discountPercent;
    // These two are set for every completion made here, whatever `isFiscal` says.
    params.shouldBeFiscalByQueue = true;
    params.printTicket = true;
    params.clientId = clientId;
    params.moneyTaken = moneyTaken;
    // Remembered before the wait and compared after it, which is how a logout in between is
    // noticed.
    const quint64 session = _session;
    auto call = _sources.completeTicket->call(std::move(params));
    const Result<TicketModel> result = co_await std::move(call);
    if (alive.expired()) co_return result.has_value();
    // The session ended meanwhile: its tickets are no longer shown, and this one stays away.
    const bool sessionEnded = session != _session;
    if (sessionEnded)
        _log.info(QStringLiteral("Ticket %1 completion answered after a logout: %2")
                      .arg(ticketId, result ? QStringLiteral("completed") : QStringLiteral("not completed")));
    // The failure has been logged above; its error text must not appear in a session that did not
    // start this sale.
    if (!result && sessionEnded) co_return false;
    if (!result) {
        _log.error(QStringLiteral("Failed to complete ticket - ") + result.error().message());
        // Closed there by another sale: the ticket is shown as the back office holds it.
        if (is<ClosedElsewhereFailure>(result.error()) && _sources.local) {
            // A failed read only costs the refreshed copy: the completion is reported as refused
            // either way.
            try {
                if (const std::optional<TicketModel> there = _sources.local->getTicketById(ticketId)) _takeClosedElsewhere(*there);
            } catch (const std::exception& error) {
                _log.warning(QStringLiteral("Ticket %1 closed elsewhere not read - %2").arg(ticketId, errorText(error)));
            }
        }
        // Copied after the closed ticket was taken in, so that this publish does not write over
        // it.
        TicketState next = state();
        next.isLoading = false;
        next.error = is<ClosedElsewhereFailure>(result.error()) ? translate(QStringLiteral("ticketPanel.ticketClosedElsewhere"))
                                                                 : failureMessage(result.error());
        setState(std::move(next));
        co_return false;
    }
    const TicketModel& completed = *result;
    _log.info(QStringLiteral("Completed ticket #") + completed.number);
    // Noted before the check for an ended session, because the ticket is completed whether or not
    // it is still shown.
    _completedHere.insert(completed.uuid, completed);
    // The answer may carry another uuid than the one asked with. Asked as A and answered as B, the
    // ticket is kept under both, so a search by either finds it.
    if (ticketId != completed.uuid) _completedHere.insert(ticketId, completed);
    _rereadAfterDisagreement.remove(completed.uuid);
    if (_sources.runners) _sources.runners->clearTicketState(completed.uuid);
    // True, since the sale went through; the state and the reload below belong to the session that
    // ended.
    if (sessionEnded) co_return true;
    // Copies held here may carry either uuid, so both count as this ticket.
    const auto named = [&](const QString& uuid) { return uuid == completed.uuid || uuid == ticketId; };

    TicketState next = state();
    // With no ticket open, the completed one becomes the open ticket. In this case and the next
    // the list is not touched here; the reload started below brings it up to date.
    if (!next.currentTicket) {
        next.currentTicket = completed;
    } else if (named(next.currentTicket->uuid)) {
        next.currentTicket = assembleClosedTicket(next.currentTicket, completed);
    } else {
        // Another ticket was opened meanwhile: it stays open, the list shows this one closed.
        for (TicketModel& t : next.tickets)
            if (named(t.uuid)) t = assembleClosedTicket(t, completed);
    }
    // The panel shows this sale paid: it reads so for the one who sold it while it stays open.
    if (next.currentTicket && named(next.currentTicket->uuid)) {
        // Without a session the seller is recorded as 0.
        const std::optional<SessionContext> seller = _sources.session ? _sources.session->state() : std::nullopt;
        _paidJustNow = PaidJustNow{next.currentTicket->uuid, seller ? seller->user.id : 0};
    }
    next.isLoading = false;
    next.error = std::nullopt;
    setState(std::move(next));
    // The caller gets its answer without waiting for the reload, so a slow list does not hold up
    // the end of the sale.
    startDetached(loadTickets(), QStringLiteral("reload the tickets after a completion"));
    co_return true;
}

void TicketNotifier::rememberPointsPayment(const QString& ticketUuid, double amount) {
    // NaN, infinite and negative amounts are dropped before they reach the ticket. Zero passes and
    // sets the points paid back to nothing.
    if (!std::isfinite(amount) || amount < 0) {
        _log.warning(QStringLiteral("points amount %1 for ticket %2 dropped").arg(amount).arg(ticketUuid));
        return;
    }
    // Rounded once, so the open ticket and the stored one hold the same figure: 12.344 is kept as
    // 12.34 in both.
    const double paid = MoneyInput::roundToKopecks(amount);
    if (isOpenTicket(state(), ticketUuid)) {
        TicketState next = state();
        next.currentTicket->bonusDiscount = paid;
        setState(std::move(next));
    }
    // The open ticket has its amount by now, so a missing or failing store costs only the stored
    // copy. Errors are logged and not passed on to the caller.
    if (!_sources.local) return;
    try {
        // The stored ticket is read and written back with this one field changed, so differences
        // between it and the open copy stay as they are. A ticket the store does not hold is not
        // created.
        std::optional<TicketModel> stored = _sources.local->getTicketById(ticketUuid);
        if (!stored) return;
        stored->bonusDiscount = paid;
        _sources.local->saveTicket(*stored);
    } catch (const std::exception& error) {
        _log.warning(QStringLiteral("points amount not kept on the local ticket: ") + errorText(error));
    } catch (...) {
        _log.warning(QStringLiteral("points amount not kept on the local ticket: ") + describeError(std::current_exception()));
    }
}

// ---- refund and cancellation ----

QCoro::Task<std::optional<TicketRefundModel>> TicketNotifier::refundTicket(QString ticketUuid, QString reasonType,
                                                                           std::optional<QString> comment,
                                                                           QList<RefundProductPayload> products,
                                                                           std::optional<QString> refundUuid) {
    // Makes the refund, then waits for the list and, if the ticket is still open, for its refresh.
    // Unlike a completion, the caller gets its answer only after these have ended.
    const std::weak_ptr<bool> alive = _alive;
    _log.info(QStringLiteral("Processing refund for ticket %1 (reason: %2)").arg(ticketUuid, reasonType));
    _setLoading(true, true);
    RefundTicketParams params;
    params.ticketUuid = ticketUuid;
    params.reasonType = reasonType;
    params.comment = std::move(comment);
    params.products = std::move(products);
    params.refundUuid = std::move(refundUuid);
    auto call = _sources.refundTicket->call(std::move(params));
    const Result<TicketRefundModel> result = co_await std::move(call);
    // The refund has been made even though nobody is left to show it, so it is still returned.
    if (alive.expired()) co_return result ? std::optional<TicketRefundModel>(*result) : std::nullopt;
    _noteOutcome(ticketUuid, result ? nullptr : &result.error());
    if (!result) {
        _log.error(QStringLiteral("Refund failed - ") + result.error().message());
        TicketState next = state();
        next.isLoading = false;
        // The back office's refund codes are English texts that the general reading would turn
        // into "the action failed": they are read here, while the message is still whole.
        const std::optional<QString> known = refundRefusalKey(result.error().message());
        next.error = known ? translate(*known) : failureMessage(result.error());
        setState(std::move(next));
        co_return std::nullopt;
    }
    // From here on the refund stands and is returned whatever the reloads bring; none is returned
    // only when the refund itself failed.
    const TicketRefundModel refund = *result;
    _log.info(QStringLiteral("Refund %1 made for ticket %2").arg(refund.uuid, ticketUuid));
    _setLoading(false, true);
    auto reload = loadTickets();
    co_await std::move(reload);
    if (alive.expired()) co_return refund;
    // Asked after the reload, because another ticket may have been opened during the wait and
    // needs no refresh.
    if (isOpenTicket(state(), ticketUuid)) {
        auto refresh = refreshCurrentTicket();
        co_await std::move(refresh);
    }
    co_return refund;
}

QCoro::Task<bool> TicketNotifier::deleteTicket(QString ticketUuid, std::optional<QString> comment, QString reason) {
    const std::weak_ptr<bool> alive = _alive;
    _log.info(QStringLiteral("Deleting ticket %1 (reason: %2)").arg(ticketUuid, reason));
    if (const std::optional<TicketModel> ticket = known(ticketUuid)) {
        // Passing no planned ticket means that nothing would be left to pay, so any money taken
        // for it refuses the cancellation. The loading flag is not yet set here, so the early
        // return has nothing to reset.
        if (const std::optional<QString> refused = _moneyTakenRefusal(*ticket, std::nullopt)) {
            _setError(*refused);
            co_return false;
        }
    }
    _setLoading(true, true);
    auto call = _sources.deleteTicket->call(ticketUuid, DeleteTicketParams{std::move(comment), reason});
    const Result<void> result = co_await std::move(call);
    if (alive.expired()) co_return result.has_value();
    if (!result) {
        _log.error(QStringLiteral("Failed to delete ticket - ") + result.error().message());
        TicketState next = state();
        next.isLoading = false;
        // A refusal keeps the back office's reason for the notice.
        next.error = backOfficeRefusalText(result.error());
        setState(std::move(next));
        co_return false;
    }
    _log.info(QStringLiteral("Ticket %1 cancelled").arg(ticketUuid));
    // Noted before the reload starts, so the cancellation is already known while the list comes
    // in.
    _cancelledHere.insert(ticketUuid);
    // The kitchen memory of the cancelled ticket, whichever ticket is open now.
    if (_sources.runners) _sources.runners->clearTicketState(ticketUuid);
    _setLoading(false, true);
    startDetached(loadTickets(), QStringLiteral("reload the tickets after a cancellation"));
    co_return true;
}

// Ticket and guest go in one publish, so no listener sees the guest of a ticket that is no longer
// open. The list, the loading flag and the error stay as they are.
void TicketNotifier::clearCurrentTicket() {
    TicketState next = state();
    next.currentTicket = std::nullopt;
    next.currentGuest = std::nullopt;
    setState(std::move(next));
}

}  // namespace quenla
