/*
 * Keeps the ticket list, the open ticket and its current guest for the till, and changes them by
 * copying state(), editing the copy and publishing it with setState. Tickets come in from use
 * cases, back office reads and deliveries of the replay, and are reconciled with what is already
 * shown before they are published. Methods that use members after a co_await first test a weak
 * reference to _alive, because the notifier may be gone when they resume. Tables keyed by ticket
 * uuid remember what one read cannot tell, such as a completion made here or a closing made
 * elsewhere, so a stale copy does not reopen a finished sale. makeTicketNotifier wires the sources
 * from the service locator and the provider container.
 */
#include "presentation/providers/payment/payment_memo.h"
#include "presentation/providers/ticket/ticket_provider.h"

#include "core/di/service_locator.h"
#include "core/errors/entry_guard.h"
#include "core/errors/exceptions.h"
#include "core/errors/failure_text.h"
#include "core/utils/clock.h"
#include "core/utils/detached_task.h"
#include "core/utils/number_text.h"
#include "core/utils/ticket_utils.h"
#include "domain/access/staff_permissions.h"
#include "core/localization/localization.h"
#include "domain/tickets/completed_ticket_merge.h"
#include "presentation/providers/notices.h"
#include "presentation/providers/promotions_provider.h"
#include "services/auth/auth_service.h"

#include <QCoroSignal>

#include <algorithm>
#include <exception>
#include <tuple>

namespace quenla {

// Fields are mixed in a fixed order, so two lists with the same tickets in another order normally
// hash differently. An absent ticket, guest or error still mixes in a 0, which keeps the number of
// steps after the list constant.
size_t qHash(const TicketState& state, size_t seed) {
    QtPrivate::QHashCombine combine;
    for (const TicketModel& ticket : state.tickets) seed = combine(seed, qHash(ticket));
    seed = combine(seed, state.currentTicket ? qHash(*state.currentTicket) : size_t(0));
    seed = combine(seed, state.currentGuest ? qHash(*state.currentGuest) : size_t(0));
    seed = combine(seed, state.isLoading);
    seed = combine(seed, state.pendingSyncCount);
    seed = combine(seed, state.error ? qHash(*state.error) : size_t(0));
    return seed;
}

namespace {

// loadTickets tests the open ticket's uuid for this prefix: a ticket missing from the list may
// then be there under the uuid the back office gave it.
const QString kOfflinePrefix = QStringLiteral("offline-");

// The current guest after the ticket changed: the same guest in it, or the first guest.
std::optional<TicketGuestModel> chooseGuest(const TicketModel& ticket, const std::optional<TicketGuestModel>& current) {
    // The guest is returned from the new ticket, not from current, so its products are those of
    // the ticket now shown. A guest that is no longer there falls through to the first one.
    if (current && !ticket.guests.isEmpty())
        if (auto same = ticket.guestByUuid(current->uuid)) return same;
    if (ticket.guests.isEmpty()) return std::nullopt;
    return ticket.guests.first();
}

// Counts lines over all guests, not units: one guest with two lines and another with one line of
// quantity 3 give 3.
qsizetype lineCount(const TicketModel& ticket) {
    qsizetype n = 0;
    for (const TicketGuestModel& guest : ticket.guests) n += guest.products.size();
    return n;
}

// The open ticket with what the list says about how it stands now.
TicketModel mergeFresh(TicketModel current, const TicketModel& fresh) {
    // Status, closing time and both discounts are taken as they come, so a discount lowered
    // elsewhere is lowered here too. The three types below replace the old value only when fresh
    // has one. Everything else, including uuid, guests and lines, stays from current; a caller
    // that adopts a synced ticket must overwrite those itself.
    current.status = fresh.status;
    current.closeAt = fresh.closeAt;
    current.discountPercent = fresh.discountPercent;
    current.bonusDiscount = fresh.bonusDiscount;
    if (fresh.type) current.type = fresh.type;
    if (fresh.completedType) current.completedType = fresh.completedType;
    if (fresh.payType) current.payType = fresh.payType;
    return current;
}

// What a sale charges for differs: a line more or fewer, a line's product, quantity, amount or
// modifiers, or the subtotal. Titles, comments and guests do not count.
bool chargeDiffers(const TicketModel& a, const TicketModel& b) {
    using Line = std::tuple<QString, qint64, qint64, std::optional<money::Kopecks>, QList<std::pair<qint64, qint64>>>;
    // Flattens the ticket into one tuple per line, leaving out the guest, so a line moved from one
    // guest to another compares as equal.
    const auto lines = [](const TicketModel& t) {
        QList<Line> out;
        for (const TicketGuestModel& guest : t.guests)
            for (const TicketProductModel& line : guest.products) {
                QList<std::pair<qint64, qint64>> modifiers;
                for (const TicketModifierModel& m : line.modifiers) modifiers.append({m.modifierId, m.quantity});
                // The order in which modifiers were added must not count: (7, 1), (3, 2) and (3,
                // 2), (7, 1) both become (3, 2), (7, 1).
                std::sort(modifiers.begin(), modifiers.end());
                out.append({line.uuid, line.productId, line.quantity, line.lineKopecks(), modifiers});
            }
        // Ordered by line uuid for the same reason. The sort is stable, so lines sharing a uuid
        // keep their relative order and the comparison stays repeatable.
        std::stable_sort(out.begin(), out.end(), [](const Line& x, const Line& y) { return std::get<0>(x) < std::get<0>(y); });
        return out;
    };
    // The subtotal is compared as well, so a price difference that no line tuple shows still
    // counts as a change.
    return lines(a) != lines(b) || a.subtotalKopecks() != b.subtotalKopecks();
}

}  // namespace

namespace {

// The workshop of each catalogue product, indexed again when another catalogue is loaded; none
// once the ticket store is gone.
ProductWorkshops catalogueWorkshops(const TicketNotifier::Catalogue& catalogue, std::weak_ptr<bool> alive) {
    // The data pointer and size identify the product list that was indexed last. A size of -1
    // matches no real list, so the first lookup builds the index even if the catalogue is empty
    // and its data pointer is null.
    struct Index {
        const ProductModel* data = nullptr;
        qsizetype size = -1;
        QHash<qint64, qint64> byProduct;
    };
    // Held through a shared pointer so that copies of the returned function use one index instead
    // of each building its own.
    const auto index = std::make_shared<Index>();
    return [&catalogue, alive, index](qint64 productId) -> std::optional<qint64> {
        // Tested before the catalogue is touched, since that is captured by reference and this
        // function can be held by the runners longer than the ticket store lives.
        if (alive.expired()) return std::nullopt;
        const QList<ProductModel>& products = catalogue.state().allProducts;
        // Comparing pointer and size is cheap enough to do on each lookup, while the full pass
        // over the products runs only after the list has been replaced.
        if (products.constData() != index->data || products.size() != index->size) {
            index->byProduct.clear();
            // Products without an integer id or without a workshop stay out of the index, so
            // looking them up gives no workshop. If two products share an id, the later one wins.
            for (const ProductModel& product : products)
                if (const std::optional<qint64> id = integerOf(product.id); id && product.workShop)
                    index->byProduct.insert(*id, *product.workShop);
            index->data = products.constData();
            index->size = products.size();
        }
        const auto found = index->byProduct.constFind(productId);
        if (found == index->byProduct.constEnd()) return std::nullopt;
        return *found;
    };
}

}  // namespace

// Optional sources are tested before use, so a notifier built without runners, a logout signal or
// a repository just does not follow those events. The two repository subscriptions have a try
// block each: if one fails, it is logged and the other is still made.
TicketNotifier::TicketNotifier(Sources sources) : StateNotifier(TicketState{}), _sources(std::move(sources)) {
    // A sale just paid reads so only while its ticket stays open; first of the listeners, so
    // those after it see the mark gone.
    _paidJustNowWatch = listen([this](const TicketState&, const TicketState& next) {
        // A new copy of the same ticket keeps the mark, because only the uuid is compared. Opening
        // another ticket or closing this one drops it.
        if (_paidJustNow && (!next.currentTicket || next.currentTicket->uuid != _paidJustNow->uuid)) _paidJustNow.reset();
    });
    // A line loaded back without its workshop goes to its product's kitchen.
    if (_sources.runners && _sources.catalogue)
        _sources.runners->setProductWorkshops(catalogueWorkshops(*_sources.catalogue, _alive));
    // The tickets belong to the session that ended: the next login, on any register, starts
    // without them. The count of changes waiting to be sent stays, as the queue does.
    if (_sources.onLoggedOut)
        _loggedOut = _sources.onLoggedOut([this] {
            guardEntry("TicketNotifier.loggedOut", [&] {
                _log.info(QStringLiteral("Logged out, the open ticket and the list are cleared"));
                // Back office reads that started before the logout compare their session number
                // with this one when they resume. Once it has moved on they leave the state alone,
                // so the old session's ticket cannot reappear in the next one.
                ++_session;
                TicketState next;
                next.pendingSyncCount = state().pendingSyncCount;
                setState(std::move(next));
            });
        });
    if (_sources.repository) {
        try {
            _delivered = _sources.repository().onTicketDelivered([this](const QString& localUuid, const TicketModel& delivered) {
                guardEntry("TicketNotifier.ticketDelivered", [&] { _adoptDelivered(localUuid, delivered); });
            });
        } catch (const std::exception& error) {
            _log.warning(QStringLiteral("Deliveries of the replay not followed - ") + errorText(error));
        }
        try {
            _closings = _sources.repository().onClosingSettled([this](const TicketRepository::ClosingSettled& settled) {
                guardEntry("TicketNotifier.closingSettled", [&] {
                    // The money first: what is drawn of the ticket then reads it.
                    if (_sources.closingSettled) _sources.closingSettled(settled);
                    if (settled.closedElsewhere) _takeClosedElsewhere(settled.there);
                });
            });
        } catch (const std::exception& error) {
            _log.warning(QStringLiteral("Settled closings not followed - ") + errorText(error));
        }
    }
}

// Holds only for the user who took the payment and only while that ticket is open: the same uuid
// asked with another user's id gives false.
bool TicketNotifier::paidJustNow(const QString& ticketUuid, qint64 userId) const {
    return _paidJustNow && _paidJustNow->uuid == ticketUuid && _paidJustNow->userId == userId && state().currentTicket &&
           state().currentTicket->uuid == ticketUuid;
}

// A repository that throws is logged and answered with false, so callers need no error handling of
// their own.
bool TicketNotifier::completionOwed(const QString& ticketUuid) const {
    if (!_sources.repository) return false;
    try {
        return _sources.repository().completionOwed(ticketUuid);
    } catch (const std::exception& error) {
        _log.warning(QStringLiteral("Owed completion of %1 not known - %2").arg(ticketUuid, errorText(error)));
        return false;
    }
}

// Both marks change before setState, so a listener that redraws on the new state already finds the
// ticket closed elsewhere. The local completion is forgotten because _keepCompleted would
// otherwise go on merging it over later reads that look editable.
void TicketNotifier::_takeClosedElsewhere(const TicketModel& there) {
    _log.warning(QStringLiteral("Ticket #%1 is closed at the back office by another sale or a cancel").arg(there.number));
    _closedElsewhere.insert(there.uuid);
    _completedHere.remove(there.uuid);
    TicketState next = state();
    for (TicketModel& t : next.tickets)
        if (t.uuid == there.uuid) t = there;
    if (next.currentTicket && next.currentTicket->uuid == there.uuid) {
        TicketModel shown = there;
        // The copy read may come without a table label. The shown label is carried over only while
        // the table is the same: a ticket moved from table 4 to table 6 must not keep the label of
        // table 4.
        if (!shown.tableLabel && shown.tableId == next.currentTicket->tableId) shown.tableLabel = next.currentTicket->tableLabel;
        next.currentGuest = chooseGuest(shown, next.currentGuest);
        next.currentTicket = std::move(shown);
    }
    setState(std::move(next));
}

TicketNotifier::~TicketNotifier() = default;

// Moves a ticket from its local uuid to the one it was delivered under, both in the list and as
// the open ticket. The runners' record is renamed before the new state is published, so a listener
// that asks about the new uuid finds what was already sent. A delivery under an unchanged uuid has
// nothing to move.
void TicketNotifier::_adoptDelivered(const QString& localUuid, const TicketModel& delivered) {
    if (localUuid == delivered.uuid) return;
    _followSyncedTickets({delivered});
    TicketState next = state();
    bool changed = false;
    for (TicketModel& listed : next.tickets)
        if (listed.uuid == localUuid) {
            listed = delivered;
            changed = true;
        }
    if (next.currentTicket && next.currentTicket->uuid == localUuid) {
        _log.info(QStringLiteral("Open ticket %1 follows its delivery as %2").arg(localUuid, delivered.uuid));
        // Remembers that the open ticket came from a delivery. The next loadTickets that finds
        // this uuid in its list takes the guests from there once and clears the mark.
        _adopted.insert(delivered.uuid);
        // mergeFresh leaves the identity and the guests alone, so they are set by hand below.
        // Without the new uuid and ticketId, later edits would still address the local ticket.
        // What the delivery does not replace, such as the table label, stays as shown.
        TicketModel merged = mergeFresh(*next.currentTicket, delivered);
        merged.uuid = delivered.uuid;
        merged.ticketId = delivered.ticketId;
        merged.guests = delivered.guests;
        next.currentGuest = chooseGuest(merged, next.currentGuest);
        next.currentTicket = std::move(merged);
        changed = true;
    }
    // A ticket that is neither listed nor open publishes nothing, which spares the listeners a
    // state without a change.
    if (changed) setState(std::move(next));
}

QString TicketNotifier::refusalText(TicketStatus status) {
    return QStringLiteral("Cannot modify a %1 ticket").arg(toWire(status));
}

// On refusal this both logs and puts the text into the state's error, so a caller only has to
// stop. The status is appended to refusedLog, which therefore has to be a prefix.
bool TicketNotifier::_mayEdit(const TicketModel& ticket, const QString& refusedLog) {
    if (isTicketEditable(ticket)) return true;
    _log.warning(refusedLog + QStringLiteral("TicketStatus.") + toWire(ticket.status));
    _setError(refusalText(ticket.status));
    return false;
}

// With no ticket open the call is only logged, while a ticket in a finished status also sets the
// state's error. The result is a copy: editing it changes nothing on screen until it is published
// through setState.
std::optional<TicketModel> TicketNotifier::_editableTicket(const QString& noTicketLog, const QString& refusedLog) {
    if (!state().currentTicket) {
        _log.warning(noTicketLog);
        return std::nullopt;
    }
    if (!_mayEdit(*state().currentTicket, refusedLog)) return std::nullopt;
    return state().currentTicket;
}

// The switch has no default, so a compiler that checks enum coverage can point out a status added
// later. The return after it treats a value outside the enum as not editable.
bool TicketNotifier::isTicketEditable(const TicketModel& ticket) {
    switch (ticket.status) {
    case TicketStatus::DRAFT:
    case TicketStatus::OPEN:
    case TicketStatus::IN_PROGRESS:
    case TicketStatus::SENT_TO_KITCHEN:
    case TicketStatus::PUSH_TICKET:
        return true;
    case TicketStatus::COMPLETED:
    case TicketStatus::PAID:
    case TicketStatus::CANCELED:
        return false;
    }
    return false;
}

bool TicketNotifier::isCurrentTicketEditable() const {
    return state().currentTicket && isTicketEditable(*state().currentTicket);
}

void TicketNotifier::_setError(const QString& error) {
    TicketState next = state();
    next.error = error;
    setState(std::move(next));
}

// A null failure means the action succeeded. Only an unknown outcome is recorded, together with
// the status that was answered; success or a plain refusal clears an older record. A failure also
// drops the kept mark, whereas success leaves that mark to _noteKept.
void TicketNotifier::_noteOutcome(const QString& ticketUuid, const Failure* failure) {
    if (failure && is<OutcomeUnknownFailure>(*failure)) _outcomeUnknown.insert(ticketUuid, failure->answeredStatus());
    else _outcomeUnknown.remove(ticketUuid);
    if (failure) _kept.remove(ticketUuid);
}

// The mark follows what the repository says right now: an edit still waiting sets it and shows a
// notice, and anything else quietly removes an earlier mark. The order against _noteOutcome
// matters, since a failure noted there afterwards would erase the mark set here.
void TicketNotifier::_noteKept(const QString& ticketUuid, const QString& field) {
    if (!_sources.repository || !_sources.repository().fieldEditWaits(ticketUuid, field)) {
        _kept.remove(ticketUuid);
        return;
    }
    _kept.insert(ticketUuid);
    _log.info(QStringLiteral("The %1 edit of ticket %2 is kept on this till for the back office").arg(field, ticketUuid));
    NoticeBoard::publish(translate(QStringLiteral("ticketPanel.changeKept")), NoticeKind::info);
}

// Passing false for clearError keeps an error already on screen, which refreshCurrentTicket relies
// on when it drops its own result.
void TicketNotifier::_setLoading(bool loading, bool clearError) {
    TicketState next = state();
    next.isLoading = loading;
    if (clearError) next.error = std::nullopt;
    setState(std::move(next));
}

// A failed load keeps the old list and the open ticket and only adds the error. The count of
// changes waiting to be sent is refreshed after success and failure alike.
QCoro::Task<void> TicketNotifier::loadTickets() {
    const std::weak_ptr<bool> alive = _alive;
    _setLoading(true, true);
    auto call = _sources.getTickets->call();
    const Result<QList<TicketModel>> result = co_await std::move(call);
    if (alive.expired()) co_return;
    if (!result) {
        _log.info(QStringLiteral("Failed to load tickets - ") + result.error().message());
        TicketState next = state();
        next.isLoading = false;
        next.error = failureMessage(result.error());
        setState(std::move(next));
    } else {
        const QList<TicketModel> list = _keepCompleted(*result);
        _log.info(QStringLiteral("Loaded %1 tickets").arg(list.size()));
        // Statuses are collected before the new list is published, because a closing elsewhere
        // shows only as a step from an open status to a closed one. The open ticket is inserted
        // last, so its status wins over that of its list entry. A ticket not held before has no
        // earlier status and is not marked.
        QHash<QString, TicketStatus> held;
        for (const TicketModel& t : state().tickets) held.insert(t.uuid, t.status);
        if (state().currentTicket) held.insert(state().currentTicket->uuid, state().currentTicket->status);
        for (const TicketModel& t : list)
            if (const auto found = held.constFind(t.uuid); found != held.constEnd()) _noteClosedThere(t, *found);
        _followSyncedTickets(list);
        TicketState next = state();
        // Four cases: an ordinary match merges in status and discounts but keeps the guests shown;
        // a match adopted from a delivery also takes the list's guests; a missing offline ticket
        // is looked up by its synced uuid and closed if that is missing too; any other missing
        // ticket stays open.
        if (next.currentTicket) {
            // This refers into next.currentTicket, so it must not be read once that is reset or
            // assigned. The branch that resets it leaves fresh empty and so skips the merge below,
            // and mergeFresh takes its own copy before the assignment.
            const TicketModel& current = *next.currentTicket;
            std::optional<TicketModel> fresh;
            bool adopted = false;
            for (const TicketModel& t : list)
                if (t.uuid == current.uuid) {
                    fresh = t;
                    break;
                }
            // remove() returns true only if the uuid was in the set, so it tests and clears in one
            // step: the guests are taken from the list once, and later loads keep the ones shown.
            if (fresh && _adopted.remove(current.uuid)) {
                // Taken from the replay's delivery: the list's copy completes it.
                _log.info(QStringLiteral("Found synced ticket ") + fresh->uuid);
                adopted = true;
            } else if (!fresh && current.uuid.startsWith(kOfflinePrefix)) {
                // By the name the replay gave it: numbers repeat across tills.
                const QString synced = TicketRepositoryImpl::_serverUuidForOfflineTicket(current.uuid);
                for (const TicketModel& t : list)
                    if (t.uuid == synced) {
                        fresh = t;
                        adopted = true;
                        break;
                    }
                if (fresh) {
                    _log.info(QStringLiteral("Found synced ticket ") + fresh->uuid);
                } else {
                    next.currentTicket = std::nullopt;
                    next.currentGuest = std::nullopt;
                }
            } else if (!fresh) {
                _log.warning(QStringLiteral("Current ticket %1 is not in the loaded list; kept").arg(current.uuid));
            }
            if (fresh) {
                TicketModel merged = mergeFresh(current, *fresh);
                if (adopted) {
                    // The offline uuid is gone once synced: edits must address the synced ticket.
                    merged.uuid = fresh->uuid;
                    merged.ticketId = fresh->ticketId;
                    merged.guests = fresh->guests;
                    next.currentGuest = chooseGuest(merged, next.currentGuest);
                } else if (next.currentGuest) {
                    // The guests here are still the open ticket's own. The current guest is taken
                    // from them again so that both describe the same products, and it stays as it
                    // was if no guest has its uuid.
                    if (auto same = merged.guestByUuid(next.currentGuest->uuid)) next.currentGuest = same;
                }
                next.currentTicket = std::move(merged);
            }
        }
        next.tickets = list;
        next.isLoading = false;
        next.error = std::nullopt;
        setState(std::move(next));
    }
    auto count = _updatePendingSyncCount();
    co_await std::move(count);
}

// For a list entry that was created offline, hands the runners' record of what was sent over to
// the synced uuid. Without this the record would stay under a uuid that the ticket no longer
// carries.
void TicketNotifier::_followSyncedTickets(const QList<TicketModel>& list) {
    if (!_sources.runners) return;
    for (const TicketModel& t : list) {
        const std::optional<QString> offline = TicketUtils::madeOfflineUuid(t.uuid);
        // The offline uuid derived from the ticket is checked in the other direction too. If the
        // repository does not map it back to this very ticket, the record is left where it is.
        if (!offline || TicketRepositoryImpl::_serverUuidForOfflineTicket(*offline) != t.uuid) continue;
        if (_sources.runners->hasBeenSent(*offline)) _sources.runners->renameTicket(*offline, t.uuid);
    }
}

// On failure the last known count stays and the state's error is untouched, so this follow-up
// cannot hide the result of the load before it.
QCoro::Task<void> TicketNotifier::_updatePendingSyncCount() {
    const std::weak_ptr<bool> alive = _alive;
    auto call = _sources.pendingSyncCount->call();
    const Result<int> result = co_await std::move(call);
    if (alive.expired()) co_return;
    if (!result) {
        _log.info(QStringLiteral("Failed to get sync count - ") + result.error().message());
        co_return;
    }
    TicketState next = state();
    next.pendingSyncCount = *result;
    setState(std::move(next));
}

// Takes the uuid by value because the coroutine may still be suspended after the caller's string
// is gone. A listed ticket is opened at once without a read; refreshCurrentTicket is the way to
// force one. If the read fails, the ticket opened before stays open.
QCoro::Task<void> TicketNotifier::loadTicketById(QString uuid) {
    const std::weak_ptr<bool> alive = _alive;
    _log.info(QStringLiteral("Loading ticket ") + uuid);
    _setLoading(true, true);
    for (const TicketModel& listed : state().tickets) {
        // A listed ticket without guests does not count as loaded, so it is read by uuid instead.
        if (listed.uuid == uuid && !listed.guests.isEmpty()) {
            _log.info(QStringLiteral("Found ticket #%1 with %2 guests in loaded list")
                          .arg(listed.number)
                          .arg(listed.guests.size()));
            // Copied because setState inside _selectLoadedTicket replaces the list that listed
            // refers to. The return right after it also keeps the loop from going on over that
            // list.
            const TicketModel found = listed;
            _selectLoadedTicket(found);
            co_return;
        }
    }
    auto call = _sources.getTicketById->call(uuid);
    const Result<TicketModel> result = co_await std::move(call);
    if (alive.expired()) co_return;
    if (!result) {
        _log.info(QStringLiteral("Failed to load ticket - ") + result.error().message());
        TicketState next = state();
        next.isLoading = false;
        next.error = failureMessage(result.error());
        setState(std::move(next));
        co_return;
    }
    _log.info(QStringLiteral("Loaded ticket #") + result->number);
    _selectLoadedTicket(_keepCompleted(*result));
}

void TicketNotifier::_noteClosedThere(const TicketModel& read) {
    std::optional<TicketStatus> held;
    if (state().currentTicket && state().currentTicket->uuid == read.uuid) held = state().currentTicket->status;
    // The open ticket's status has precedence, and among list entries the first match wins. If
    // neither holds the ticket, held stays empty and nothing is marked.
    for (const TicketModel& t : state().tickets)
        if (!held && t.uuid == read.uuid) held = t.status;
    _noteClosedThere(read, held);
}

// Marks a ticket only on a step from open to closed that this till did not make. Held as OPEN and
// read as PAID is marked; held as PAID and read as PAID is not, and neither is a ticket completed
// or cancelled here, since that closing is its own.
void TicketNotifier::_noteClosedThere(const TicketModel& read, std::optional<TicketStatus> held) {
    const auto closed = [](TicketStatus status) {
        return status == TicketStatus::COMPLETED || status == TicketStatus::PAID || status == TicketStatus::CANCELED;
    };
    if (!held || closed(*held) || !closed(read.status) || _completedHere.contains(read.uuid) || _cancelledHere.contains(read.uuid))
        return;
    if (_closedElsewhere.contains(read.uuid)) return;
    _log.info(QStringLiteral("Ticket #%1 was closed at the back office (%2)").arg(read.number, toWire(read.status)));
    _closedElsewhere.insert(read.uuid);
}

// The closing check has to come first: it compares the copy just read with the status still in the
// state, which setState overwrites.
void TicketNotifier::_selectLoadedTicket(const TicketModel& ticket) {
    _noteClosedThere(ticket);
    TicketState next = state();
    next.currentGuest = chooseGuest(ticket, next.currentGuest);
    next.currentTicket = ticket;
    next.isLoading = false;
    next.error = std::nullopt;
    const QString uuid = ticket.uuid;
    setState(std::move(next));
    // Runs once the ticket is in the state, so whoever reacts to the client already finds the
    // matching ticket open.
    _sources.clients->restoreClientForTicket(uuid);
}

// A ticket without guests is loaded first; otherwise the given copy is opened without a read. This
// path starts at the first guest, whereas _selectLoadedTicket tries to keep the current one.
QCoro::Task<void> TicketNotifier::selectTicket(TicketModel ticket) {
    _log.info(QStringLiteral("Selecting ticket #") + ticket.number);
    if (ticket.guests.isEmpty()) {
        auto load = loadTicketById(ticket.uuid);
        co_await std::move(load);
        co_return;
    }
    TicketState next = state();
    next.currentGuest = ticket.guests.first();
    next.currentTicket = ticket;
    next.error = std::nullopt;
    setState(std::move(next));
    _sources.clients->restoreClientForTicket(ticket.uuid);
}

// Reads the ticket even when the list already holds it with guests. The uuid is noted before the
// read so that a result arriving after a switch can be recognised and dropped.
QCoro::Task<void> TicketNotifier::refreshCurrentTicket() {
    const std::weak_ptr<bool> alive = _alive;
    if (!state().currentTicket) {
        _log.warning(QStringLiteral("No current ticket to refresh"));
        co_return;
    }
    const QString uuid = state().currentTicket->uuid;
    _log.info(QStringLiteral("Force refreshing current ticket ") + uuid);
    _setLoading(true, true);
    auto call = _sources.getTicketById->call(uuid);
    const Result<TicketModel> result = co_await std::move(call);
    if (alive.expired()) co_return;
    if (!state().currentTicket || state().currentTicket->uuid != uuid) {
        // Another ticket was opened meanwhile: it stays open.
        _log.info(QStringLiteral("Ticket %1 is no longer open; its refresh is dropped").arg(uuid));
        _setLoading(false, false);
        co_return;
    }
    if (!result) {
        _log.info(QStringLiteral("Failed to refresh ticket - ") + result.error().message());
        TicketState next = state();
        next.isLoading = false;
        next.error = failureMessage(result.error());
        setState(std::move(next));
        co_return;
    }
    _log.info(QStringLiteral("Refreshed ticket #%1 with %2 products").arg(result->number).arg(lineCount(*result)));
    _selectLoadedTicket(_keepCompleted(*result));
}

// Turns a failed read into an empty result, so refreshFromBackOffice needs no error path. The
// liveness test guards the log, which is a member.
QCoro::Task<std::optional<TicketModel>> TicketNotifier::_readBackOffice(QString uuid) {
    const std::weak_ptr<bool> alive = _alive;
    try {
        auto read = _sources.repository().readBackOffice(uuid);
        std::optional<TicketModel> fresh = co_await std::move(read);
        co_return fresh;
    } catch (const std::exception& e) {
        if (!alive.expired()) _log.info(QStringLiteral("Ticket %1 not read from the back office - %2").arg(uuid, QString::fromUtf8(e.what())));
    }
    co_return std::nullopt;
}

// Compares the ticket as the user sees it with the back office's copy and says what differs. A
// read that went wrong gives failed; no repository, no copy or a notifier gone meanwhile gives
// unread, so callers can tell an error from the lack of an answer. For closed and changed the
// fresh copy is also taken into the state.
QCoro::Task<TicketNotifier::BackOfficeCheck> TicketNotifier::checkWithBackOffice(TicketModel shown) {
    if (!_sources.repository) co_return BackOfficeCheck::unread;
    const std::weak_ptr<bool> alive = _alive;
    const quint64 session = _session;
    TicketRepository::BackOfficeCopy copy;
    try {
        auto read = _sources.repository().readBackOfficeCopy(shown.uuid);
        copy = co_await std::move(read);
    } catch (const std::exception& e) {
        if (!alive.expired()) _log.warning(QStringLiteral("Ticket %1 not checked with the back office - %2").arg(shown.uuid, errorText(e)));
        co_return BackOfficeCheck::failed;
    }
    if (alive.expired()) co_return BackOfficeCheck::unread;
    if (copy.outcome == TicketRepository::BackOfficeCopy::Outcome::failed) co_return BackOfficeCheck::failed;
    if (!copy.ticket) co_return BackOfficeCheck::unread;
    const TicketModel& fresh = *copy.ticket;
    const auto closed = [](TicketStatus status) {
        return status == TicketStatus::COMPLETED || status == TicketStatus::PAID || status == TicketStatus::CANCELED;
    };
    // Only a closing the user has not seen yet counts. A ticket already shown as closed goes on to
    // the comparison of charges.
    if (closed(fresh.status) && !closed(shown.status)) {
        _log.warning(QStringLiteral("Ticket #%1 was closed at the back office (%2)").arg(shown.number, toWire(fresh.status)));
        // After a logout the verdict is still returned, but the marks and the state are left to
        // the new session.
        if (session == _session) {
            // Marked first: what is drawn of it says so from the start.
            _closedElsewhere.insert(fresh.uuid);
            _completedHere.remove(fresh.uuid);
            _takeFresh(fresh);
        }
        co_return BackOfficeCheck::closed;
    }
    // Edits kept here for the replay: the lines there may differ for now.
    if (copy.editsWait || !chargeDiffers(shown, fresh)) co_return BackOfficeCheck::same;
    _log.warning(QStringLiteral("Ticket #%1 was changed at the back office: %2 shown, %3 there")
                     .arg(shown.number, QString::number(shown.subtotal(), 'f', 2), QString::number(fresh.subtotal(), 'f', 2)));
    if (session == _session) _takeFresh(fresh);
    co_return BackOfficeCheck::changed;
}

// Works in the background: it sets neither the loading flag nor an error, and a failed read leaves
// everything as it was.
QCoro::Task<void> TicketNotifier::refreshFromBackOffice() {
    if (!state().currentTicket || !_sources.repository) co_return;
    const TicketModel before = *state().currentTicket;
    const std::weak_ptr<bool> alive = _alive;
    const quint64 session = _session;
    auto read = _readBackOffice(before.uuid);
    const std::optional<TicketModel> fresh = co_await std::move(read);
    if (alive.expired() || !fresh || session != _session) co_return;
    // Only over the copy it was read for: an edit made here meanwhile stands.
    if (!state().currentTicket || *state().currentTicket != before) co_return;
    // Type, table and status are compared too, because chargeDiffers looks at lines and money
    // alone: a ticket moved to another table has the same charges but must be redrawn. If nothing
    // differs, no state is published.
    if (!chargeDiffers(before, *fresh) && fresh->type == before.type && fresh->tableId == before.tableId &&
        fresh->status == before.status)
        co_return;
    _log.info(QStringLiteral("Ticket #%1 read again from the back office: changed there").arg(before.number));
    _takeFresh(*fresh);
}

// Takes one copy from the back office into the local store, the list and the open ticket. It goes
// through _keepCompleted first, so a copy that still reads editable does not undo a completion
// made here, and _noteClosedThere runs while the old status is still in the state.
void TicketNotifier::_takeFresh(const TicketModel& read) {
    const TicketModel fresh = _keepCompleted(read);
    _noteClosedThere(fresh);
    if (_sources.local) {
        // A failed save is only logged: the screen still gets the fresh copy.
        try {
            _sources.local->saveTicket(fresh);
        } catch (const std::exception& e) {
            _log.warning(QStringLiteral("Fresh copy of ticket %1 not cached - %2").arg(fresh.uuid, QString::fromUtf8(e.what())));
        }
    }
    TicketState next = state();
    for (TicketModel& t : next.tickets)
        if (t.uuid == fresh.uuid) t = fresh;
    // While line edits are queued the open ticket keeps its own lines, because replacing them
    // would take away what those edits build on. The list entry is updated regardless.
    if (next.currentTicket && next.currentTicket->uuid == fresh.uuid && _lineQueues.isEmpty()) {
        TicketModel shown = fresh;
        if (!shown.tableLabel && shown.tableId == next.currentTicket->tableId) shown.tableLabel = next.currentTicket->tableLabel;
        next.currentGuest = chooseGuest(shown, next.currentGuest);
        next.currentTicket = std::move(shown);
    }
    setState(std::move(next));
}

// A ticket completed on this till keeps its completion when a read still shows it editable. Reads
// of other tickets, and reads that already show a closed status, pass through unchanged.
TicketModel TicketNotifier::_keepCompleted(const TicketModel& read) {
    const auto completed = _completedHere.constFind(read.uuid);
    if (completed == _completedHere.constEnd() || !isTicketEditable(read)) return read;
    _log.warning(QStringLiteral("Ticket #%1 was completed here but reads %2; kept completed").arg(read.number, toWire(read.status)));
    // The uuid is noted before the task starts, so repeated loads that still disagree do not each
    // start another read of the same ticket.
    if (!_rereadAfterDisagreement.contains(read.uuid)) {
        _rereadAfterDisagreement.insert(read.uuid);
        startDetached(_rereadCompleted(read.uuid), QStringLiteral("read a completed ticket again"));
    }
    return mergeCompletedTicket(*completed, read);
}

// Applies the single-ticket version to each entry. With nothing completed here the list is
// returned without a pass over it.
QList<TicketModel> TicketNotifier::_keepCompleted(QList<TicketModel> list) {
    if (_completedHere.isEmpty()) return list;
    for (TicketModel& t : list) t = _keepCompleted(t);
    return list;
}

// Settles the disagreement found by _keepCompleted with one more read. A failed read, or one that
// still shows the ticket editable, changes nothing and the completed copy stays.
QCoro::Task<void> TicketNotifier::_rereadCompleted(QString uuid) {
    const std::weak_ptr<bool> alive = _alive;
    // From the back office itself: the till's own copies may be the stale ones.
    std::optional<TicketModel> read;
    std::exception_ptr failed;
    try {
        if (_sources.remote) {
            auto call = _sources.remote->getTicketById(uuid);
            read = co_await std::move(call);
        } else {
            auto call = _sources.getTicketById->call(uuid);
            const Result<TicketModel> got = co_await std::move(call);
            // The use case reports failure as a result while the remote source throws. Wrapping
            // the message in an exception lets both end in the same log line.
            if (got) read = *got;
            else failed = std::make_exception_ptr(ServerException(got.error().message()));
        }
    } catch (...) {
        failed = std::current_exception();
    }
    if (alive.expired()) co_return;
    if (!read) {
        _log.info(QStringLiteral("Completed ticket %1 not read again - %2").arg(uuid, describeError(failed)));
        co_return;
    }
    const std::optional<TicketModel>& result = read;
    if (isTicketEditable(*result)) {
        _log.warning(QStringLiteral("Ticket #%1 still reads %2; kept completed").arg(result->number, toWire(result->status)));
        co_return;
    }
    // The back office agrees now: its copy stands.
    TicketState next = state();
    // The list entry is replaced whole, while the open ticket only takes the status, discounts and
    // types, so the guests and lines on screen stay in place.
    for (TicketModel& t : next.tickets)
        if (t.uuid == uuid) t = *result;
    if (next.currentTicket && next.currentTicket->uuid == uuid) next.currentTicket = mergeFresh(*next.currentTicket, *result);
    setState(std::move(next));
}

// Returns whether a new list was received, for callers that must not go on with an old one. Unlike
// loadTickets it leaves the open ticket as it is. On failure the previous list stays and the error
// is set.
QCoro::Task<bool> TicketNotifier::refreshTicketsStrict() {
    const std::weak_ptr<bool> alive = _alive;
    _setLoading(true, true);
    TicketRepository& repository = _sources.repository();
    auto call = repository.getTicketsStrict();
    const Result<QList<TicketModel>> result = co_await std::move(call);
    if (alive.expired()) co_return false;
    TicketState next = state();
    next.isLoading = false;
    if (!result) {
        _log.info(QStringLiteral("строгое обновление отказало - ") + result.error().message());
        next.error = failureMessage(result.error());
        setState(std::move(next));
        co_return false;
    }
    _log.info(QStringLiteral("строго получено %1 чеков").arg(result->size()));
    QList<TicketModel> kept = _keepCompleted(*result);
    // The state is taken again because _keepCompleted may have started a task. Building on the
    // earlier copy could undo what that task published.
    next = state();
    next.isLoading = false;
    next.tickets = std::move(kept);
    next.error = std::nullopt;
    setState(std::move(next));
    co_return true;
}

// The role is checked before the shift, so a user refused on both counts gets the role's reason.
// The second field tells whether the user's role allows opening a shift; a refusal by role sets it
// to false, since an open shift would not lift it.
std::optional<SaleRefusal> ticketOpeningRefusalOf(const std::optional<SessionContext>& session) {
    if (const std::optional<QString> role = ticketOpeningRefusal(session)) return SaleRefusal{*role, false};
    if (const std::optional<QString> shift = shiftSaleRefusal(session))
        return SaleRefusal{*shift, session->user.role.openShift};
    return std::nullopt;
}

std::optional<SaleRefusal> TicketNotifier::openingRefusal() const {
    return ticketOpeningRefusalOf(_sources.session ? _sources.session->state() : std::nullopt);
}

// The shift known to the session is checked first, and the back office is asked only if that
// passes. Where no shiftStanding source is set, the local answer is final.
QCoro::Task<std::optional<SaleRefusal>> TicketNotifier::saleRefusal() {
    const std::optional<SessionContext> session = _sources.session ? _sources.session->state() : std::nullopt;
    if (const std::optional<QString> shift = shiftSaleRefusal(session)) {
        _log.warning(QStringLiteral("No sale without an open shift: ") + *shift);
        co_return SaleRefusal{*shift, session && session->user.role.openShift};
    }
    if (!_sources.shiftStanding) co_return std::nullopt;
    const bool mayOpen = session->user.role.openShift;
    const qint64 shiftId = session->shift->id;
    const std::weak_ptr<bool> alive = _alive;
    auto asking = _sources.shiftStanding();
    const ShiftStanding standing = co_await std::move(asking);
    // Only a definite gone blocks the sale. With any other standing the sale goes on, so a missing
    // answer does not stop the till.
    if (alive.expired() || standing != ShiftStanding::gone) co_return std::nullopt;
    _log.warning(QStringLiteral("Shift %1 is no longer open at the back office: no sale into it").arg(shiftId));
    co_return SaleRefusal{QStringLiteral("sale.shiftClosedElsewhere"), mayOpen};
}

// The local checks come first, so a refusal by role returns without waiting for the back office.
QCoro::Task<std::optional<SaleRefusal>> TicketNotifier::ticketOpeningGuard() {
    if (std::optional<SaleRefusal> refusal = openingRefusal()) co_return refusal;
    auto asking = saleRefusal();
    std::optional<SaleRefusal> refusal = co_await std::move(asking);
    co_return refusal;
}

// The state carries just the refusal's key as its error; _lastRefusal keeps the whole refusal,
// including whether the user may open a shift.
void TicketNotifier::_refuseOpening(const SaleRefusal& refusal) {
    _lastRefusal = refusal;
    TicketState next = state();
    next.isLoading = false;
    next.error = refusal.key;
    setState(std::move(next));
}

// Creations run one at a time. A call with the same type and table as the running one waits and
// gets that ticket, so a double tap on table 5 makes one ticket; a call for table 6 waits and then
// makes its own. The number and the table label do not take part in this comparison. An empty
// result means refusal, failure or a notifier that is gone.
QCoro::Task<std::optional<TicketModel>> TicketNotifier::createSimpleTicket(QString ticketNumber, QString type,
                                                                            std::optional<qint64> tableId,
                                                                            std::optional<QString> tableLabel) {
    // A loop, because several calls may wait for the same creation: the first to resume may take
    // the place, and the others must then wait for that one.
    while (const std::shared_ptr<TicketCreation> running = _creationCompleter) {
        const std::weak_ptr<bool> waiting = _alive;
        const bool same = running->type == type && running->tableId == tableId;
        _log.info(same ? QStringLiteral("A ticket creation is running; waiting for its ticket")
                       : QStringLiteral("A ticket creation of another kind or table is running; waiting for it to end"));
        // The signal fires once, so waiting on a creation that has already finished would never
        // end.
        if (!running->finished.isDone()) co_await qCoro(&running->finished, &OneShotSignal::done);
        if (same) {
            // Read from the shared creation and not from this, so it works even if the notifier
            // was destroyed during the wait.
            const std::optional<TicketModel> made = running->ticket;
            co_return made;
        }
        if (waiting.expired()) co_return std::nullopt;
        // Its own turn, unless yet another creation took the place meanwhile.
        if (_creationCompleter == running) _creationCompleter.reset();
    }

    _lastRefusal.reset();
    // A creation refused by the role takes no place in the queue of creations.
    if (const std::optional<SaleRefusal> refusal = openingRefusal()) {
        _log.warning(QStringLiteral("Ticket creation refused: ") + refusal->key);
        _refuseOpening(*refusal);
        co_return std::nullopt;
    }

    const std::weak_ptr<bool> alive = _alive;
    const auto creation = std::make_shared<TicketCreation>();
    creation->type = type;
    creation->tableId = tableId;
    // There is no co_await between the loop's last test and this line, so two callers cannot both
    // take the place.
    _creationCompleter = creation;
    _log.info(QStringLiteral("Creating simple ticket (type: %1, number: %2)").arg(type, ticketNumber));
    _setLoading(true, true);

    std::exception_ptr thrown;
    try {
        // The whole guard once the creation holds its place: the shift asked at the back office too.
        auto guarding = ticketOpeningGuard();
        const std::optional<SaleRefusal> refused = co_await std::move(guarding);
        // No member may be touched here, but the creation is shared with the callers waiting on
        // it, and they still have to be woken.
        if (alive.expired()) {
            creation->finished.complete();
            co_return std::nullopt;
        }
        if (refused) {
            _log.warning(QStringLiteral("Ticket creation refused: ") + refused->key);
            _refuseOpening(*refused);
            // The place is given up before the signal, so a waiting caller that resumes at once
            // finds it free.
            if (_creationCompleter == creation) _creationCompleter.reset();
            creation->finished.complete();
            co_return std::nullopt;
        }
        auto call = _sources.createTicket->call(CreateTicketParams{type, ticketNumber, tableId});
        const Result<TicketModel> result = co_await std::move(call);
        if (!alive.expired()) {
            if (!result) {
                _log.info(QStringLiteral("Failed to create ticket - ") + result.error().message());
                TicketState next = state();
                next.isLoading = false;
                next.error = failureMessage(result.error());
                setState(std::move(next));
            } else {
                TicketModel ticket = *result;
                if (tableLabel) ticket.tableLabel = tableLabel;
                // Read after the creation returned, so the ticket carries the staff signed in at
                // that moment.
                if (const std::optional<SessionContext> session = _sources.session->state())
                    ticket = withSessionStaff(std::move(ticket), session->user);
                _log.info(QStringLiteral("Created ticket #%1 with guest %2")
                              .arg(ticket.number, ticket.guests.isEmpty() ? QString() : ticket.guests.first().uuid));
                TicketState next = state();
                next.currentTicket = ticket;
                next.currentGuest = ticket.guests.isEmpty() ? std::nullopt
                                                            : std::optional<TicketGuestModel>(ticket.guests.first());
                next.isLoading = false;
                next.error = std::nullopt;
                setState(std::move(next));
                _sources.clients->restoreClientForTicket(ticket.uuid);
                // Set before the signal below, because waiting callers read it as soon as they
                // resume. The ticket is moved from only after the state and the client have used
                // it.
                creation->ticket = std::move(ticket);
            }
        }
    } catch (...) {
        // Kept until the place is free and the waiting callers are woken; throwing right away
        // would leave them waiting for good. This caller then gets the exception, while the others
        // get an empty result.
        thrown = std::current_exception();
    }
    if (!alive.expired() && _creationCompleter == creation) _creationCompleter.reset();
    creation->finished.complete();
    if (thrown) std::rethrow_exception(thrown);
    const std::optional<TicketModel> made = creation->ticket;
    co_return made;
}

// The notifier keeps plain pointers to what it gets here, so the service locator's objects and the
// container's stores have to outlive it.
std::shared_ptr<TicketNotifier> makeTicketNotifier(state::ProviderContainer& container) {
    locator::Locator& sl = serviceLocator();
    TicketNotifier::Sources sources;
    sources.createTicket = &sl.get<CreateTicketUseCase>();
    sources.getTickets = &sl.get<GetTicketsUseCase>();
    sources.getTicketById = &sl.get<GetTicketByIdUseCase>();
    sources.completeTicket = &sl.get<CompleteTicketUseCase>();
    sources.sendToRunners = &sl.get<SendToRunnersUseCase>();
    sources.deleteTicket = &sl.get<DeleteTicketUseCase>();
    sources.refundTicket = &sl.get<RefundTicketUseCase>();
    sources.pendingSyncCount = &sl.get<GetPendingSyncCountUseCase>();
    // Looked up at each use and not stored, so the notifier works with the repository registered
    // at that moment.
    sources.repository = []() -> TicketRepository& { return serviceLocator().get<TicketRepository>(); };
    sources.session = &container.read(sessionSourceProvider);
    // The shift the back office holds, asked before a ticket is opened or money taken.
    if (sl.isRegistered<ShiftHold>()) sources.shiftStanding = [] { return serviceLocator().get<ShiftHold>().standing(); };
    sources.clients = &container.read(clientProvider);
    sources.catalogue = &container.read(productProvider);
    sources.promotions = &container.read(promotionsProvider);
    // ---- ticket-level edits: sources ----
    sources.runners = &sl.get<RunnerDeltaCalculator>();
    sources.remote = &sl.get<TicketRemoteDataSource>();
    // ---- end ticket-level edits: sources ----
    // ---- closing: sources ----
    sources.local = &sl.get<TicketLocalDataSource>();
    // ---- end closing: sources ----
    if (sl.isRegistered<AuthService>()) {
        AuthService* auth = &sl.get<AuthService>();
        sources.onLoggedOut = [auth](std::function<void()> listener) { return auth->onLoggedOut(std::move(listener)); };
    }
    PaymentMemo* memo = &container.read(paymentMemoProvider);
    sources.moneyTaken = [memo](const TicketModel& ticket) { return moneyTakenFor(*memo, ticket); };
    // The constructor calls this before it applies a closing made elsewhere to the ticket, so the
    // payment memo is up to date when the ticket is redrawn.
    sources.closingSettled = [memo](const TicketRepository::ClosingSettled& settled) {
        memo->followClosing(settled.ticketUuid, settled.number, settled.closedElsewhere);
    };
    return std::make_shared<TicketNotifier>(std::move(sources));
}

const state::Provider<TicketNotifier> ticketProvider{QStringLiteral("ticketProvider"), &makeTicketNotifier};

}  // namespace quenla
