// Line edits of the open ticket: optimistic changes, their undo, and the N+M gift balancing.
#include "presentation/providers/ticket/ticket_provider.h"

#include "core/errors/failure_text.h"
#include "core/localization/localization.h"
#include "core/utils/clock.h"
#include "domain/promotions/promotion_rules.h"
#include "domain/promotions/gift_plan.h"

#include <QCoroSignal>
#include <QDateTime>

#include <cmath>
#include <exception>
#include <limits>
#include <utility>

namespace quenla {

namespace {

// Rounds to the nearest cent so that prices compare as whole numbers. In binary floating point
// 19.99 * 100 comes out just under 1999, so a plain cast would give 1998 while llround gives 1999.
qint64 cents(double amount) { return qint64(std::llround(amount * 100)); }

QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// A line of the product that gift promotions count.
bool giftLineOf(const TicketProductModel& line, qint64 productId) {
    // Lines with modifiers and weighed goods are left out here, and the callers of _balanceGifts
    // test the same two conditions before starting a balance. Keep both sides in step when
    // changing what counts.
    return line.productId == productId && line.modifiers.isEmpty() && !line.isWeightGoods;
}

// The ticket as a line edit would leave it, for the range check made before the edit shows.
TicketModel withLineAdded(TicketModel ticket, const QString& guestUuid, const TicketProductModel& line) {
    for (TicketGuestModel& guest : ticket.guests)
        if (guest.uuid == guestUuid) guest.products.append(line);
    return ticket;
}

// The ticket comes in by value, so the edit lands on a private copy and the state stays as it is
// until the checks have passed. A uuid that matches no line returns the ticket unchanged.
TicketModel withQuantity(TicketModel ticket, const QString& lineUuid, qint64 quantity) {
    for (TicketGuestModel& guest : ticket.guests)
        for (TicketProductModel& line : guest.products)
            if (line.uuid == lineUuid) line.quantity = quantity;
    return ticket;
}

// The modifiers go after those the line already has, just as _addModifiersToProductInState will
// append them, so the checked total belongs to the same ticket that is shown afterwards.
TicketModel withModifiersAdded(TicketModel ticket, const QString& lineUuid, const QList<TicketModifierModel>& modifiers) {
    for (TicketGuestModel& guest : ticket.guests)
        for (TicketProductModel& line : guest.products)
            if (line.uuid == lineUuid) line.modifiers.append(modifiers);
    return ticket;
}

}  // namespace

// Callers run this before they touch the state, so a refusal leaves nothing to undo. An empty
// optional counts as a refusal too, which lets a caller report a quantity that overflowed before a
// ticket could be built from it.
bool TicketNotifier::_sumsWithinLimits(const std::optional<TicketModel>& next) {
    if (next && next->totalsInRange()) return true;
    _log.warning(QStringLiteral("Edit refused: the ticket's total would not be kept to the cent"));
    _setError(translate(QStringLiteral("ticketPanel.sumTooLarge")));
    return false;
}

// Ids stay distinct even when the clock stands still or jumps back, because the last number used
// is remembered and raised by one. With the clock at 1000, 1000 and then 900, three calls take
// 1000, 1001 and 1002. Optimistic lines and modifiers are found again by these ids, so two of them
// must not be equal.
QString TicketNotifier::_temporaryId(const QString& prefix, qint64 id) {
    const qint64 now = appClock().now().toMSecsSinceEpoch();
    _lastTempMs = now > _lastTempMs ? now : _lastTempMs + 1;
    return prefix + QString::number(_lastTempMs) + QLatin1Char('-') + QString::number(id);
}

// ---- state editors ----

void TicketNotifier::_editLines(const GuestEdit& edit) {
    // All line edits of the state go through here. The callback runs once per guest and returns
    // that guest's complete new list, so guests it does not mean to change must get their own
    // products back. Without an open ticket nothing happens.
    if (!state().currentTicket) return;
    TicketState next = state();
    TicketModel& ticket = *next.currentTicket;
    for (TicketGuestModel& guest : ticket.guests) guest.products = edit(guest);
    // The current guest is a separate copy beside the ticket, so it has to be taken afresh from
    // the edited ticket or it would go on showing the old lines. If the ticket no longer has that
    // guest, the old copy stays.
    if (next.currentGuest)
        if (auto same = ticket.guestByUuid(next.currentGuest->uuid)) next.currentGuest = std::move(same);
    // Ticket and current guest are published in one step, so no listener sees one changed without
    // the other.
    setState(std::move(next));
}

// The line goes to whichever guest is current at the time of the call, so it must run before the
// first suspension of an edit. After a wait the selection may have moved, and _restoreLine with
// its explicit guest is the one to use.
void TicketNotifier::_addProductToState(const TicketProductModel& line) {
    if (!state().currentTicket || !state().currentGuest) return;
    const QString guestUuid = state().currentGuest->uuid;
    _editLines([&](const TicketGuestModel& guest) {
        if (guest.uuid != guestUuid) return guest.products;
        QList<TicketProductModel> lines = guest.products;
        lines.append(line);
        return lines;
    });
}

// The line returns at the end of the guest's list, not at its former position. The guest is named
// by the caller because the selection may have changed while the removal was under way.
void TicketNotifier::_restoreLine(const QString& guestUuid, const TicketProductModel& line) {
    _editLines([&](const TicketGuestModel& guest) {
        if (guest.uuid != guestUuid) return guest.products;
        QList<TicketProductModel> lines = guest.products;
        lines.append(line);
        return lines;
    });
}

void TicketNotifier::_updateProductQuantityInState(const QString& uuid, qint64 quantity) {
    _editLines([&](const TicketGuestModel& guest) {
        QList<TicketProductModel> lines = guest.products;
        for (TicketProductModel& line : lines)
            if (line.uuid == uuid) line.quantity = quantity;
        return lines;
    });
}

void TicketNotifier::_removeProductFromState(const QString& uuid) {
    _editLines([&](const TicketGuestModel& guest) {
        QList<TicketProductModel> lines = guest.products;
        lines.removeIf([&](const TicketProductModel& line) { return line.uuid == uuid; });
        return lines;
    });
}

// Swaps the temporary line for the stored one in place, so it keeps its position in the list. If
// the temporary line has gone meanwhile, nothing matches and no line is added.
void TicketNotifier::_replaceProductUuidInState(const QString& tempUuid, const TicketProductModel& stored) {
    _editLines([&](const TicketGuestModel& guest) {
        QList<TicketProductModel> lines = guest.products;
        for (TicketProductModel& line : lines) {
            if (line.uuid != tempUuid) continue;
            TicketProductModel replaced = stored;
            // Modifiers and a comment present on the shown line win over the stored ones, since
            // they may have been put there while the add was still waiting for its answer. The
            // other fields, quantity included, come from the stored line.
            if (!line.modifiers.isEmpty()) replaced.modifiers = line.modifiers;
            if (line.comment) replaced.comment = line.comment;
            line = std::move(replaced);
        }
        return lines;
    });
}

void TicketNotifier::_addModifiersToProductInState(const QString& productUuid,
                                                   const QList<TicketModifierModel>& modifiers) {
    _editLines([&](const TicketGuestModel& guest) {
        QList<TicketProductModel> lines = guest.products;
        for (TicketProductModel& line : lines)
            if (line.uuid == productUuid) line.modifiers.append(modifiers);
        return lines;
    });
}

// Takes out just the modifiers whose temporary ids are listed, then appends the confirmed ones.
// Modifiers from another edit of the same line have other ids and stay.
void TicketNotifier::_replaceOptimisticModifiers(const QString& productUuid, const QStringList& optimistic,
                                                 const QList<TicketModifierModel>& confirmed) {
    _editLines([&](const TicketGuestModel& guest) {
        QList<TicketProductModel> lines = guest.products;
        for (TicketProductModel& line : lines) {
            if (line.uuid != productUuid) continue;
            line.modifiers.removeIf([&](const TicketModifierModel& m) { return optimistic.contains(m.uuid); });
            line.modifiers.append(confirmed);
        }
        return lines;
    });
}

// An undo is a replacement by nothing: the listed temporary modifiers go and no confirmed ones
// come in.
void TicketNotifier::_removeOptimisticModifiersFromProduct(const QString& productUuid, const QStringList& optimistic) {
    _replaceOptimisticModifiers(productUuid, optimistic, {});
}

// Returns a copy, so callers can hold on to the line as it was before their edit while the state
// changes during a wait.
std::optional<TicketProductModel> TicketNotifier::_line(const QString& productUuid) const {
    if (!state().currentTicket) return std::nullopt;
    for (const TicketGuestModel& guest : state().currentTicket->guests)
        for (const TicketProductModel& line : guest.products)
            if (line.uuid == productUuid) return line;
    return std::nullopt;
}

std::optional<QString> TicketNotifier::_lineGuest(const QString& productUuid) const {
    if (!state().currentTicket) return std::nullopt;
    for (const TicketGuestModel& guest : state().currentTicket->guests)
        for (const TicketProductModel& line : guest.products)
            if (line.uuid == productUuid) return guest.uuid;
    return std::nullopt;
}

// ---- one line's edits in order ----

QCoro::Task<std::shared_ptr<OneShotSignal>> TicketNotifier::_lineQueue(QString productUuid) {
    // Each edit of a line holds a turn, and the map keeps the newest turn for each line. An edit
    // waits just for the turn directly before its own, so edits A, B and C form a chain: B waits
    // for A, and C waits for B. Whoever receives a turn must complete it on every way out, or the
    // edits behind it wait forever.
    auto turn = std::make_shared<OneShotSignal>();
    // The new turn is registered before any waiting. A QCoro task starts running when it is
    // called, so the order in the queue is the order of the calls.
    const std::shared_ptr<OneShotSignal> before = std::exchange(_lineQueues[productUuid], turn);
    if (before && !before->isDone()) co_await qCoro(before.get(), &OneShotSignal::done);
    co_return turn;
}

void TicketNotifier::_releaseLine(const QString& productUuid, const std::shared_ptr<OneShotSignal>& turn) {
    // The entry is removed only while this turn is still the newest. If B has queued behind A, the
    // map holds B's turn; dropping it when A finishes would let a third edit find no predecessor
    // and overtake B.
    if (_lineQueues.value(productUuid) == turn) _lineQueues.remove(productUuid);
    turn->complete();
}

QCoro::Task<std::optional<TicketProductModel>> TicketNotifier::_rereadLine(
    QString ticketUuid, QString productUuid, std::optional<TicketProductModel> fallback) {
    // Three outcomes matter to callers: a failed read gives the fallback, a found line gives the
    // stored line, and a successful read without the line gives nothing. The quantity edits leave
    // the state alone in that last case.
    TicketRepository& repository = _sources.repository();
    auto read = repository.getTicketById(ticketUuid);
    const Result<TicketModel> stored = co_await std::move(read);
    if (!stored) co_return fallback;
    for (const TicketGuestModel& guest : stored->guests)
        for (const TicketProductModel& line : guest.products)
            if (line.uuid == productUuid) co_return line;
    co_return std::nullopt;
}

// ---- operations ----

QCoro::Task<std::optional<QString>> TicketNotifier::addProductToCurrentTicket(qint64 productId, qint64 quantity,
                                                                             QString title, double price,
                                                                             LineOptions options) {
    auto task = _addProduct(productId, quantity, std::move(title), price, std::move(options));
    std::optional<QString> result = co_await std::move(task);
    co_return result;
}

QCoro::Task<std::optional<QString>> TicketNotifier::_addProduct(qint64 productId, qint64 quantity, QString title,
                                                                double price, LineOptions options) {
    // The notifier can be destroyed while the coroutine is suspended. The weak pointer is tested
    // after a wait, before members are used again.
    const std::weak_ptr<bool> alive = _alive;
    if (!state().currentTicket || !state().currentGuest) {
        _log.warning(QStringLiteral("No current ticket or guest to add product %1 to").arg(productId));
        _setError(QStringLiteral("No active ticket. Please create a ticket first."));
        co_return std::nullopt;
    }
    // Ticket and guest are copied because the state may show another ticket or guest after a wait,
    // while the repository calls must still name the ones this edit began with.
    const TicketModel ticket = *state().currentTicket;
    const TicketGuestModel guest = *state().currentGuest;
    if (!_mayEdit(ticket, QStringLiteral("Cannot add products to ticket with status "))) co_return std::nullopt;
    _log.info(QStringLiteral("Adding product %1 to ticket (optimistic, hasModifiers: %2)")
                  .arg(productId)
                  .arg(boolText(options.hasModifiers)));

    // A caller that brings its own uuid can repeat the call without doubling the line: if the uuid
    // is already on the ticket, it is returned as a success, with no repository call and no gift
    // balancing.
    if (options.uuid) {
        for (const TicketGuestModel& held : ticket.guests)
            for (const TicketProductModel& line : held.products)
                if (line.uuid == *options.uuid) {
                    _log.info(QStringLiteral("Line %1 is on the ticket already, nothing added").arg(line.uuid));
                    co_return line.uuid;
                }
    }
    std::optional<QString> result;
    std::optional<TicketProductModel> same;
    // Merging into an existing line is considered just for plain additions. A line that is about
    // to get modifiers, or one with a uuid set by the caller, must remain a line of its own.
    if (!options.hasModifiers && !options.uuid) {
        // The guest as the state holds it now: the one published may lag behind the ticket.
        const TicketGuestModel fresh = ticket.guestByUuid(guest.uuid).value_or(guest);
        for (const TicketProductModel& line : fresh.products) {
            // Price is part of the match, so a free piece at 0 does not merge into a paid line of
            // the same product, and the reverse holds as well.
            if (line.productId == productId && line.modifiers.isEmpty() && cents(line.price) == cents(price)) {
                same = line;
                break;
            }
        }
    }

    if (same) {
        const qint64 old = same->quantity;
        // Compares against the room left instead of adding first, because signed overflow is
        // undefined in C++. When the sum does not fit, total merely repeats the old quantity and
        // the empty optional below makes the check refuse the edit.
        const bool counts = quantity <= std::numeric_limits<qint64>::max() - old;
        const qint64 total = counts ? old + quantity : old;
        if (!_sumsWithinLimits(counts ? std::optional(withQuantity(ticket, same->uuid, total)) : std::nullopt))
            co_return std::nullopt;
        _log.info(QStringLiteral("Duplicate found, optimistic quantity update %1 → %2").arg(old).arg(total));
        // The new quantity shows before the queue is joined, so a second quick addition builds on
        // it. With 2 on the line, two additions of 1 show 3 and then 4, and they send 3 and 4 in
        // that order.
        _updateProductQuantityInState(same->uuid, total);
        auto waiting = _lineQueue(same->uuid);
        const std::shared_ptr<OneShotSignal> turn = co_await std::move(waiting);
        // With the notifier gone its queue map must not be touched, so the turn is completed
        // directly instead of through _releaseLine. That still wakes an edit waiting behind this
        // one.
        if (alive.expired()) {
            turn->complete();
            co_return std::nullopt;
        }
        TicketRepository& repository = _sources.repository();
        // Sends the resulting total, not the difference, so the outcome depends on the calls
        // reaching the repository in order. The turn awaited above provides that order.
        auto call = repository.changeProductQuantity(guest.uuid, same->uuid, total, ticket.uuid);
        const Result<TicketProductModel> answer = co_await std::move(call);
        if (alive.expired()) {
            turn->complete();
            co_return std::nullopt;
        }
        if (answer) {
            result = same->uuid;
        } else {
            _log.error(QStringLiteral("API failed, re-reading the line - ") + answer.error().message());
            _setError(failureMessage(answer.error()));
            // After a failure the line is re-read only if no later edit has queued. A later edit
            // sends its own total and decides what the line shows; re-reading here would overwrite
            // that newer figure.
            if (_lineQueues.value(same->uuid) == turn) {
                TicketProductModel fallback = *same;
                fallback.quantity = old;
                auto reread = _rereadLine(ticket.uuid, same->uuid, fallback);
                const std::optional<TicketProductModel> stored = co_await std::move(reread);
                if (alive.expired()) {
                    turn->complete();
                    co_return std::nullopt;
                }
                // Asked again because an edit may have joined the queue during the re-read. Its
                // quantity is already on screen and must not be replaced by the stored one.
                if (stored && _lineQueues.value(same->uuid) == turn)
                    _updateProductQuantityInState(same->uuid, stored->quantity);
            }
        }
        _releaseLine(same->uuid, turn);
    } else {
        // A workshop given by the caller wins. Otherwise it is taken from the first catalogue
        // entry with this product id, and it stays empty when the catalogue has no such entry.
        std::optional<qint64> workShop = options.workShop;
        if (!workShop) {
            const QString id = QString::number(productId);
            for (const ProductModel& product : _sources.catalogue->state().allProducts)
                if (product.id == id) {
                    workShop = product.workShop;
                    break;
                }
        }
        TicketProductModel line;
        line.uuid = _temporaryId(QStringLiteral("temp-"), productId);
        line.productId = productId;
        line.title = title;
        line.price = price;
        line.quantity = quantity;
        line.workShop = workShop;
        line.isWeightGoods = options.isWeightGoods;
        line.amountType = options.amountType;
        // Checked on a copy that already holds the new line, before it is shown, so a refused
        // addition never appears on the ticket.
        if (!_sumsWithinLimits(withLineAdded(ticket, guest.uuid, line))) co_return std::nullopt;
        const QString tempUuid = line.uuid;
        _log.info(QStringLiteral("Optimistic add with temp UUID: %1 (isWeightGoods: %2, quantity: %3)")
                      .arg(tempUuid, boolText(options.isWeightGoods))
                      .arg(quantity));
        _addProductToState(line);
        TicketRepository& repository = _sources.repository();
        // The repository gets the caller's uuid, if there is one, and not the temporary id. Until
        // the answer arrives the line is known in the state by the temporary id alone.
        auto call = repository.addProductToGuest(ticket.uuid, guest.uuid, productId, title, price, quantity,
                                                 std::nullopt, workShop, options.isWeightGoods, options.amountType,
                                                 options.uuid);
        const Result<TicketProductModel> answer = co_await std::move(call);
        if (alive.expired()) co_return std::nullopt;
        if (answer) {
            _log.info(QStringLiteral("API confirmed, replacing temp UUID %1 → %2").arg(tempUuid, answer->uuid));
            // From here on the line goes by its stored uuid, which is also what the caller gets
            // back. Balancing comes after this, so a quantity change from the gift plan names a
            // line the repository knows.
            _replaceProductUuidInState(tempUuid, *answer);
            result = answer->uuid;
        } else {
            _log.error(QStringLiteral("API failed, removing optimistic product - ") + answer.error().message());
            _removeProductFromState(tempUuid);
            _setError(failureMessage(answer.error()));
        }
    }

    // Balancing follows successful additions that can count towards a gift. An addition made by
    // the balancing itself comes through here too and is stopped by the _balancing flag.
    if (result && !options.hasModifiers && !options.isWeightGoods) {
        auto balance = _balanceGifts(productId);
        co_await std::move(balance);
    }
    co_return result;
}

QCoro::Task<bool> TicketNotifier::changeProductQuantity(qint64 quantity, QString productUuid) {
    auto task = _changeQuantity(quantity, std::move(productUuid));
    const bool result = co_await std::move(task);
    co_return result;
}

QCoro::Task<bool> TicketNotifier::_changeQuantity(qint64 quantity, QString productUuid) {
    const std::weak_ptr<bool> alive = _alive;
    // Line and guest are noted before the optimistic edit, because afterwards the state no longer
    // holds the old quantity, which serves as the fallback if both the change and the re-read
    // fail.
    const std::optional<TicketProductModel> noted = _line(productUuid);
    const std::optional<QString> notedGuest = _lineGuest(productUuid);
    const std::optional<TicketModel> editable = _editableTicket(QStringLiteral("No current ticket to change a quantity on"),
                                                                QStringLiteral("Cannot modify products on ticket with status "));
    if (!editable) co_return false;
    const TicketModel& ticket = *editable;

    bool result = false;
    // A quantity of 0 or less means removal, with the checks, the undo and the queue turn of
    // _removeProduct. The repository is therefore never sent a quantity below 1 from this method.
    if (quantity < 1) {
        auto remove = removeProduct(productUuid);
        result = co_await std::move(remove);
        if (alive.expired()) co_return result;
    } else {
        if (!noted || !notedGuest) {
            _log.warning(QStringLiteral("Line %1 not found for a quantity change").arg(productUuid));
            co_return false;
        }
        const qint64 old = noted->quantity;
        if (!_sumsWithinLimits(withQuantity(ticket, productUuid, quantity))) co_return false;
        // The refusal is decided by comparing the ticket as it is with the ticket as the edit
        // would leave it. This happens before the state changes, so a refused edit just sets the
        // error.
        if (const std::optional<QString> refused = _moneyTakenRefusal(ticket, withQuantity(ticket, productUuid, quantity))) {
            _setError(*refused);
            co_return false;
        }
        _log.info(QStringLiteral("Optimistic quantity change %1 → %2").arg(old).arg(quantity));
        _updateProductQuantityInState(productUuid, quantity);
        auto waiting = _lineQueue(productUuid);
        const std::shared_ptr<OneShotSignal> turn = co_await std::move(waiting);
        if (alive.expired()) {
            turn->complete();
            co_return false;
        }
        TicketRepository& repository = _sources.repository();
        auto call = repository.changeProductQuantity(*notedGuest, productUuid, quantity, ticket.uuid);
        const Result<TicketProductModel> answer = co_await std::move(call);
        if (alive.expired()) {
            turn->complete();
            co_return false;
        }
        if (answer) {
            result = true;
        } else {
            // A later edit of the line decides what it shows; the last one re-reads it.
            _log.error(QStringLiteral("API failed, re-reading the line - ") + answer.error().message());
            _setError(failureMessage(answer.error()));
            // Being the newest turn means that no other edit of this line is waiting. If the
            // re-read fails as well, the fallback puts back the quantity from before this edit.
            if (_lineQueues.value(productUuid) == turn) {
                TicketProductModel fallback = *noted;
                fallback.quantity = old;
                auto reread = _rereadLine(ticket.uuid, productUuid, fallback);
                const std::optional<TicketProductModel> stored = co_await std::move(reread);
                if (alive.expired()) {
                    turn->complete();
                    co_return false;
                }
                if (stored && _lineQueues.value(productUuid) == turn)
                    _updateProductQuantityInState(productUuid, stored->quantity);
            }
        }
        _releaseLine(productUuid, turn);
    }

    // Uses the line as noted at the start, since a removal has taken it out of the state by now.
    // Passing its guest balances the guest who holds the line, even when another one is selected.
    if (result && noted && noted->modifiers.isEmpty() && !noted->isWeightGoods) {
        auto balance = _balanceGifts(noted->productId, notedGuest);
        co_await std::move(balance);
    }
    co_return result;
}

QCoro::Task<bool> TicketNotifier::removeProduct(QString productUuid) {
    auto task = _removeProduct(std::move(productUuid));
    const bool result = co_await std::move(task);
    co_return result;
}

QCoro::Task<bool> TicketNotifier::_removeProduct(QString productUuid) {
    const std::weak_ptr<bool> alive = _alive;
    const std::optional<TicketProductModel> noted = _line(productUuid);
    const std::optional<QString> notedGuest = _lineGuest(productUuid);
    const std::optional<TicketModel> editable = _editableTicket(QStringLiteral("No current ticket to remove a line from"),
                                                                QStringLiteral("Cannot remove products from ticket with status "));
    if (!editable) co_return false;
    const TicketModel& ticket = *editable;
    if (!noted || !notedGuest) {
        _log.warning(QStringLiteral("Line %1 not found for removal").arg(productUuid));
        co_return false;
    }
    {
        // The ticket without the line is built on a copy first, so the refusal can be decided
        // while the line is still shown.
        TicketModel without = ticket;
        for (TicketGuestModel& guest : without.guests)
            guest.products.removeIf([&](const TicketProductModel& line) { return line.uuid == productUuid; });
        if (const std::optional<QString> refused = _moneyTakenRefusal(ticket, without)) {
            _setError(*refused);
            co_return false;
        }
    }
    _log.info(QStringLiteral("Optimistic remove product %1 from guest %2").arg(productUuid, *notedGuest));
    _editLines([&](const TicketGuestModel& guest) {
        if (guest.uuid != *notedGuest) return guest.products;
        QList<TicketProductModel> lines = guest.products;
        lines.removeIf([&](const TicketProductModel& line) { return line.uuid == productUuid; });
        return lines;
    });
    // The line has left the screen, but its queue lives on under the uuid. The deletion waits for
    // earlier quantity changes, so none of them reaches the repository after the line is deleted
    // there.
    auto waiting = _lineQueue(productUuid);
    const std::shared_ptr<OneShotSignal> turn = co_await std::move(waiting);
    if (alive.expired()) {
        turn->complete();
        co_return false;
    }
    TicketRepository& repository = _sources.repository();
    auto call = repository.deleteProduct(*notedGuest, productUuid, ticket.uuid);
    const Result<void> answer = co_await std::move(call);
    if (alive.expired()) {
        turn->complete();
        co_return false;
    }
    if (!answer) {
        _log.error(QStringLiteral("API failed, restoring product - ") + answer.error().message());
        _setError(failureMessage(answer.error()));
        // The line as the repository keeps it (edits before the removal may have changed it).
        auto reread = _rereadLine(ticket.uuid, productUuid, noted);
        const std::optional<TicketProductModel> stored = co_await std::move(reread);
        if (alive.expired()) {
            turn->complete();
            co_return false;
        }
        // The line may have come back to the state during the waits, and restoring it then would
        // show it twice. When the re-read yields nothing, the line as noted before the removal is
        // put back.
        if (!_line(productUuid)) _restoreLine(*notedGuest, stored.value_or(*noted));
        _releaseLine(productUuid, turn);
        co_return false;
    }
    _releaseLine(productUuid, turn);
    if (noted->modifiers.isEmpty() && !noted->isWeightGoods) {
        auto balance = _balanceGifts(noted->productId, notedGuest);
        co_await std::move(balance);
    }
    co_return true;
}

QCoro::Task<bool> TicketNotifier::addModifiersToProduct(QList<ModifierPayload> modifiers, QString productUuid) {
    const std::weak_ptr<bool> alive = _alive;
    if (!state().currentTicket || !state().currentGuest) {
        _log.warning(QStringLiteral("No current ticket or guest to add modifiers on"));
        co_return false;
    }
    _log.info(QStringLiteral("Adding %1 modifiers to product").arg(modifiers.size()));
    const TicketModel ticket = *state().currentTicket;
    // The guest holding the line is preferred, because the line to modify need not belong to the
    // selected guest. The current guest is used when the line is not found on the ticket.
    const QString guestUuid = _lineGuest(productUuid).value_or(state().currentGuest->uuid);

    QList<TicketModifierModel> optimistic;
    QStringList tempIds;
    // Each modifier gets its own temporary id, and the ids are collected in tempIds. That list is
    // what lets the answer, good or bad, take out exactly these modifiers later.
    for (const ModifierPayload& payload : modifiers) {
        TicketModifierModel modifier;
        modifier.uuid = _temporaryId(QStringLiteral("temp-mod-"), payload.modifierId);
        modifier.modifierId = payload.modifierId;
        modifier.title = payload.title;
        modifier.price = payload.price;
        modifier.quantity = payload.quantity;
        tempIds << modifier.uuid;
        optimistic << modifier;
    }
    if (!_sumsWithinLimits(withModifiersAdded(ticket, productUuid, optimistic))) co_return false;
    _addModifiersToProductInState(productUuid, optimistic);

    TicketRepository& repository = _sources.repository();
    auto call = repository.addModifiers(ticket.uuid, guestUuid, productUuid, modifiers);
    const Result<QList<TicketModifierModel>> answer = co_await std::move(call);
    if (alive.expired()) co_return false;
    if (!answer) {
        _log.error(QStringLiteral("Failed to add modifiers - ") + answer.error().message());
        _removeOptimisticModifiersFromProduct(productUuid, tempIds);
        _setError(failureMessage(answer.error()));
        co_return false;
    }
    _log.info(QStringLiteral("Confirmed %1 modifiers").arg(answer->size()));
    _replaceOptimisticModifiers(productUuid, tempIds, *answer);
    co_return true;
}

// ---- gift balancing ----

QCoro::Task<void> TicketNotifier::_balanceGifts(qint64 productId, std::optional<QString> guestUuid) {
    const std::weak_ptr<bool> alive = _alive;
    std::optional<TicketGuestModel> guest;
    // A named guest is read afresh from the ticket, so the edit that has just finished is included
    // in the count. The current guest stands in when no guest was named or the named one has left
    // the ticket.
    if (guestUuid && state().currentTicket) guest = state().currentTicket->guestByUuid(*guestUuid);
    if (!guest) guest = state().currentGuest;
    // The edits made below end in _balanceGifts themselves. This test makes those inner calls
    // return at once, so one balance cannot start another.
    if (_balancing || !guest) co_return;

    const QString id = QString::number(productId);
    QList<ProductModel> entries;
    for (const ProductModel& product : _sources.catalogue->state().allProducts)
        if (product.id == id) entries << product;
    std::optional<qint64> categoryId;
    if (!entries.isEmpty()) {
        bool ok = false;
        // The catalogue keeps the category as text. If it does not parse as a number, categoryId
        // stays empty and the promotion is looked up without a category.
        const qint64 parsed = entries.first().categoryId.toLongLong(&ok);
        if (ok) categoryId = parsed;
    }
    const QList<Promotion> promotions = _sources.promotions->state();
    const std::optional<Promotion> promotion =
        giftPromotion(productId, categoryId, promotions, InstitutionMoment::at(appClock().now().toLocalTime()));
    if (!promotion) co_return;

    QList<TicketProductModel> lines;
    for (const TicketProductModel& line : guest->products)
        if (giftLineOf(line, productId)) lines << line;
    if (lines.isEmpty()) co_return;
    const GiftPlan plan = giftPlan(lines, promotion->buy.value_or(0), promotion->free.value_or(0));
    if (plan.isEmpty()) co_return;
    const TicketProductModel first = lines.first();

    std::optional<TicketGuestModel> before;
    // New pieces are added through addProductToCurrentTicket, which works on the current guest.
    // The guest being balanced is therefore selected for the duration, and the former selection is
    // kept in before so it can be put back.
    if (state().currentGuest && state().currentGuest->uuid != guest->uuid) {
        before = state().currentGuest;
        TicketState next = state();
        next.currentGuest = guest;
        setState(std::move(next));
    }
    // Set before the first wait. There is no suspension between the test of this flag and this
    // line, so two balances cannot both get past the test.
    _balancing = true;

    std::exception_ptr thrown;
    try {
        // The plan runs through the same public operations as edits by hand, one after the other,
        // so each step has its own range check, queue turn and undo. Existing lines are adjusted
        // first, then pieces are added.
        for (const auto& [quantity, uuid] : plan.changes) {
            auto change = changeProductQuantity(quantity, uuid);
            co_await std::move(change);
            if (alive.expired()) co_return;
        }
        LineOptions piece;
        piece.workShop = first.workShop;
        if (plan.addFree > 0) {
            // The price of 0 is what marks the pieces as free. If the guest already has a line of
            // this product without modifiers at price 0, _addProduct raises its quantity instead
            // of adding a line.
            auto add = addProductToCurrentTicket(productId, plan.addFree, first.title, 0, piece);
            co_await std::move(add);
            if (alive.expired()) co_return;
        }
        if (plan.addPaid >= 1) {
            // Paid pieces get the price worked out from the catalogue entry and the promotions as
            // they stand now. Without a catalogue entry the price of the first counted line is
            // used.
            const double price = entries.isEmpty()
                                     ? first.price
                                     : ticketLinePrice(_sources.promotions->state(), categoryId, productId,
                                                       entries.first().price);
            auto add = addProductToCurrentTicket(productId, plan.addPaid, first.title, price, piece);
            co_await std::move(add);
            if (alive.expired()) co_return;
        }
    } catch (...) {
        // The exception is held back so that the flag and the selection are reset before it goes
        // on to the caller. Otherwise _balancing would stay set and every later balance would
        // return at its first test.
        thrown = std::current_exception();
    }
    if (!alive.expired()) {
        _balancing = false;
        if (before) {
            TicketState next = state();
            std::optional<TicketGuestModel> again;
            if (next.currentTicket) again = next.currentTicket->guestByUuid(before->uuid);
            // The former guest is taken from the ticket again, because the copy in before may hold
            // outdated lines. That copy is used only if the guest or the ticket is no longer
            // there.
            next.currentGuest = again ? again : before;
            setState(std::move(next));
        }
    }
    if (thrown) std::rethrow_exception(thrown);
}

}  // namespace quenla
