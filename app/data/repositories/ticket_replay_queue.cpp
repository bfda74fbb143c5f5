/*
 * Sends the edits queued for a ticket to the back office in their order, and works out from the
 * back office's copy which of them have already arrived. _sendQueuedOperations reads the copy,
 * lets heldAlready skip the operations it shows, and passes the rest one at a time to _sendStep,
 * with _applyOperation as the call and shownIn as the check. setBy and fieldsOf put operations and
 * copies into the same key and value form so that they can be compared. The queue is not shortened
 * while the loop runs: the number dealt with is kept, then either left in _notWrittenOff or taken
 * off on a stop.
 */
#include "data/repositories/ticket_repository.h"

#include "data/repositories/ticket_replay_progress.h"
#include "data/repositories/ticket_replay_support.h"

#include <QJsonArray>

#include <cmath>

namespace quenla {

using namespace replay;

namespace {

// The values queued operations set, as the back office's copy shows them: "g:<guest>" and
// "l:<line>" (present), "q:<line>" (quantity), "m:<line>:<modifier>" (quantity).
using Fields = QHash<QString, QJsonValue>;

// A guest a with a line b of quantity 2 gives "g:a" true, "l:b" true and "q:b" 2.
Fields fieldsOf(const TicketModel& ticket) {
    Fields fields;
    for (const TicketGuestModel& guest : ticket.guests) {
        fields.insert(QStringLiteral("g:") + guest.uuid, true);
        for (const TicketProductModel& line : guest.products) {
            fields.insert(QStringLiteral("l:") + line.uuid, true);
            // Quantities are stored as doubles, the same form wholeOf gives, so that both sides of
            // a comparison are alike.
            fields.insert(QStringLiteral("q:") + line.uuid, static_cast<double>(line.quantity));
            for (const TicketModifierModel& m : line.modifiers)
                fields.insert(QStringLiteral("m:%1:%2").arg(line.uuid, m.uuid), static_cast<double>(m.quantity));
        }
    }
    return fields;
}

// What the copy lacks reads as false for a guest or line and as null for a quantity or modifier.
// setBy writes the same values for something removed, so a removal matches a copy without it.
QJsonValue shown(const Fields& fields, const QString& key) {
    if (const auto it = fields.find(key); it != fields.end()) return *it;
    return key.startsWith(QLatin1String("g:")) || key.startsWith(QLatin1String("l:")) ? QJsonValue(false) : QJsonValue();
}

// Cuts off the fraction, 2.7 to 2, because the quantities in a copy are whole.
double wholeOf(const QJsonValue& value) { return std::trunc(value.toDouble()); }

// What one operation sets; false when it sets something the copy cannot show.
bool setBy(const QJsonObject& op, Fields& last, QHash<QString, QString>& lineGuest) {
    // last gathers what the operations so far should leave behind, a later value replacing an
    // earlier one; lineGuest remembers under which guest a line was added in this run.
    const QString kind = op.value(QStringLiteral("vid")).toString();
    const QString guest = op.value(QStringLiteral("gost")).toString();
    const QString line = op.value(QStringLiteral("poziciya")).toString();
    const QString modifier = op.value(QStringLiteral("modifikator")).toString();
    const QJsonValue quantity = op.value(QStringLiteral("quantity"));
    // Marks a line as gone. Its modifiers are found by the prefix among the keys already in last,
    // so modifiers no operation has named are not checked.
    const auto dropLine = [&last](const QString& uuid) {
        last.insert(QStringLiteral("l:") + uuid, false);
        last.insert(QStringLiteral("q:") + uuid, QJsonValue());
        const QString prefix = QStringLiteral("m:%1:").arg(uuid);
        for (auto it = last.begin(); it != last.end(); ++it)
            if (it.key().startsWith(prefix)) *it = QJsonValue();
    };
    if (kind == QLatin1String("gost+")) {
        last.insert(QStringLiteral("g:") + guest, true);
    } else if (kind == QLatin1String("gost-")) {
        last.insert(QStringLiteral("g:") + guest, false);
        // The guest's lines go with it, as far as an earlier operation of this run added them;
        // other lines of the guest are not known here.
        for (auto it = lineGuest.begin(); it != lineGuest.end(); ++it)
            if (*it == guest) dropLine(it.key());
    } else if (kind == QLatin1String("poziciya+") || kind == QLatin1String("kolichestvo")) {
        // Without a line or a number there is nothing to compare the copy with, so the operation
        // cannot be judged.
        if (line.isEmpty() || !quantity.isDouble()) return false;
        if (kind == QLatin1String("poziciya+")) {
            // Clears what earlier operations said of this line: a line added again starts without
            // its former modifiers, and a copy that still shows them does not match.
            dropLine(line);
            last.insert(QStringLiteral("l:") + line, true);
            lineGuest.insert(line, guest);
        }
        // A change of quantity sets the quantity alone. It still fails to match a copy without the
        // line, where the quantity reads as null.
        last.insert(QStringLiteral("q:") + line, wholeOf(quantity));
    } else if (kind == QLatin1String("poziciya-")) {
        dropLine(line);
    } else if (kind == QLatin1String("modifikatory+")) {
        for (const QJsonValue& item : op.value(QStringLiteral("modifikatory")).toArray()) {
            const QJsonValue uuid = item.toObject().value(QStringLiteral("uuid"));
            // Without a uuid the modifier cannot be found in the copy, so the whole operation
            // counts as one that cannot be checked.
            if (!uuid.isString()) return false;
            const QJsonValue count = item.toObject().value(QStringLiteral("quantity"));
            // A missing quantity counts as 1, the same default _applyOperation sends.
            last.insert(QStringLiteral("m:%1:%2").arg(line, uuid.toString()), count.isDouble() ? wholeOf(count) : 1.0);
        }
    } else if (kind == QLatin1String("modifikator-")) {
        // Null is what shown gives for a modifier the copy does not have.
        last.insert(QStringLiteral("m:%1:%2").arg(line, modifier), QJsonValue());
    } else if (kind == QLatin1String("modifikator=")) {
        if (!quantity.isDouble()) return false;
        last.insert(QStringLiteral("m:%1:%2").arg(line, modifier), wholeOf(quantity));
    } else {
        return false;
    }
    return true;
}


// How many first operations of the queue the back office's copy already holds: the longest
// run of them whose last value for everything they set is what the copy shows. A run that
// matches by chance leaves the ticket as sending it would: each value it sets is already there.
int heldAlready(const QList<QJsonObject>& ops, const TicketModel& there) {
    const Fields actual = fieldsOf(there);
    // Grows over the whole run and is compared as a whole after each operation, since a later edit
    // may undo the visible result of an earlier one.
    Fields last;
    QHash<QString, QString> lineGuest;
    int held = 0;
    for (int k = 0; k < ops.size(); ++k) {
        // Nothing past an operation that cannot be checked may be counted as held, so the run ends
        // here.
        if (!setBy(ops.at(k), last, lineGuest)) break;
        bool matches = true;
        for (auto it = last.cbegin(); matches && it != last.cend(); ++it) matches = *it == shown(actual, it.key());
        // A mismatch does not end the search, because a longer run may match again. With quantity
        // edits to 2 and then 3 and a copy showing 3, the first run fails and the second matches,
        // so held is 2.
        if (matches) held = k + 1;
    }
    return held;
}


// The back office's copy shows what the operation sets.
bool shownIn(const QJsonObject& op, const TicketModel& copy) {
    // Starts empty, so the operation is judged alone, without those queued before it.
    Fields last;
    QHash<QString, QString> lineGuest;
    // An operation that cannot be checked counts as not shown, so it is not reported as made on a
    // guess.
    if (!setBy(op, last, lineGuest)) return false;
    const Fields actual = fieldsOf(copy);
    for (auto it = last.cbegin(); it != last.cend(); ++it)
        if (*it != shown(actual, it.key())) return false;
    return true;
}

}  // namespace

// Turns one queued operation into its remote call. Each branch reads all the fields it needs
// before calling, so an operation with a missing or malformed field fails without a request having
// gone out. The guest is read first because every kind needs one.
QCoro::Task<void> TicketRepositoryImpl::_applyOperation(QString ticketUuid, QJsonObject operation) {
    const QString guest = requiredText(operation, QStringLiteral("gost"));
    const QString kind = operation.value(QStringLiteral("vid")).toString();
    const QString line = QStringLiteral("poziciya");
    const QString modifier = QStringLiteral("modifikator");
    const QString quantity = QStringLiteral("quantity");
    if (kind == QLatin1String("gost+")) {
        auto call = _remote.addGuest(ticketUuid, guest);
        co_await std::move(call);
    } else if (kind == QLatin1String("gost-")) {
        auto call = _remote.deleteGuest(guest, ticketUuid);
        co_await std::move(call);
    } else if (kind == QLatin1String("poziciya+")) {
        // Fields with a default are amountType, as "piece", and isWeightGoods, as false; comment
        // and workShop may be left out. The others must be there.
        const QString amountType = optionalText(operation, QStringLiteral("amountType")).value_or(QStringLiteral("piece"));
        const std::optional<QString> comment = optionalText(operation, QStringLiteral("comment"));
        const QJsonValue weight = operation.value(QStringLiteral("isWeightGoods"));
        const bool isWeightGoods = absent(weight) ? false : json::flag(weight, QStringLiteral("isWeightGoods"));
        const qint64 productId = requiredWhole(operation, QStringLiteral("productId"));
        const double price = json::number(required(operation, QStringLiteral("price")), QStringLiteral("price"));
        const qint64 count = requiredWhole(operation, quantity);
        const QString title = requiredText(operation, QStringLiteral("title"));
        const std::optional<qint64> workShop = optionalWhole(operation, QStringLiteral("workShop"));
        const QString uuid = requiredText(operation, line);
        auto call = _remote.addProductToGuest(amountType, comment, guest, isWeightGoods, price, productId, count,
                                              ticketUuid, title, workShop, uuid);
        co_await std::move(call);
    } else if (kind == QLatin1String("kolichestvo")) {
        const QString uuid = requiredText(operation, line);
        const qint64 count = requiredWhole(operation, quantity);
        auto call = _remote.changeProductQuantity(guest, uuid, count, ticketUuid);
        co_await std::move(call);
    } else if (kind == QLatin1String("poziciya-")) {
        const QString uuid = requiredText(operation, line);
        auto call = _remote.deleteProduct(guest, uuid, ticketUuid);
        co_await std::move(call);
    } else if (kind == QLatin1String("modifikatory+")) {
        const QString uuid = requiredText(operation, line);
        QList<ModifierPayload> payload;
        // The whole list is read before the call, so one malformed modifier keeps the others from
        // going too.
        for (const QJsonObject& m : json::objects(required(operation, QStringLiteral("modifikatory")),
                                                  QStringLiteral("modifikatory"))) {
            ModifierPayload one;
            one.modifierId = requiredWhole(m, QStringLiteral("modifierId"));
            one.title = requiredText(m, QStringLiteral("title"));
            one.price = json::number(required(m, QStringLiteral("price")), QStringLiteral("price"));
            // The default must stay the same as in setBy, or a modifier sent without a quantity
            // would not be recognised in the copy.
            one.quantity = optionalWhole(m, quantity).value_or(1);
            one.uuid = optionalText(m, QStringLiteral("uuid"));
            payload << one;
        }
        auto call = _remote.addModifiers(guest, payload, uuid, ticketUuid);
        co_await std::move(call);
    } else if (kind == QLatin1String("modifikator-")) {
        const QString uuid = requiredText(operation, line);
        const QString mod = requiredText(operation, modifier);
        auto call = _remote.removeModifier(guest, mod, uuid, ticketUuid);
        co_await std::move(call);
    } else if (kind == QLatin1String("modifikator=")) {
        const QString uuid = requiredText(operation, line);
        const QString mod = requiredText(operation, modifier);
        const qint64 count = requiredWhole(operation, quantity);
        auto call = _remote.changeModifierQuantity(guest, mod, uuid, count, ticketUuid);
        co_await std::move(call);
    } else {
        // An unknown kind is reported as an error and not passed over; returning quietly would let
        // the caller count it as sent.
        throw ValidationException(QStringLiteral("неизвестная правка ") + kind);
    }
}

// True while the back office still has the ticket and edits to it are waiting in the queue. A
// queue that cannot be read gives false, as does a ticket made here.
bool TicketRepositoryImpl::_readsBackofficeCopy(const QString& ticketUuid) const {
    if (isOfflineTicket(ticketUuid)) return false;
    try {
        return _queue.hasAny(ticketUuid) && !_forgottenThere(ticketUuid);
    } catch (const std::exception& error) {
        _log.warning(QStringLiteral("queue of %1 not read - %2").arg(ticketUuid, errorText(error)));
        return false;
    }
}

// Returns true when no operation is left to send, refused ones included, and false when the rest
// must wait. A caller that has already started reading the ticket can pass that read as copy,
// which saves a second one; it is awaited here and must not be awaited again.
QCoro::Task<bool> TicketRepositoryImpl::_sendQueuedOperations(QString ticketUuid, QCoro::Task<TicketThere>* copy,
                                                                Progress* progress) {
    // A count left by an earlier call must not be applied to the queue as it stands now.
    _notWrittenOff.remove(ticketUuid);
    QList<QJsonObject> ops = _queue.operations(ticketUuid);
    if (ops.isEmpty()) co_return true;
    // Both the number of operations dealt with and the index of the next one, which holds as long
    // as nothing is taken off the front of the queue during the loop.
    int accepted = 0;
    QString kind;
    std::optional<QString> unreachable;
    bool gone = false;  // the back office answered that it has no such ticket
    std::exception_ptr failed;
    try {
        // A run cut off between answers and their write left them queued: the back office's
        // copy tells which it holds.
        std::optional<TicketModel> there;
        TicketThere read;
        if (copy) {
            read = co_await *copy;
        } else {
            auto reading = _readHeld(ticketUuid);
            read = co_await std::move(reading);
        }
        if (read.isHeld()) {
            there = read.copy;
        } else if (read.isAbsent() && progress) {
            // Without a progress record there is nowhere to note the loss, so an absent ticket is
            // then treated like one that was not read.
            gone = true;  // not sent: it goes as a ticket made here
            progress->forgotten = true;
        } else {
            // Without the copy nothing tells which edits went: none is sent blind.
            unreachable = QStringLiteral("the copy was not read: ") + read.why;
        }
        if (there) {
            // Sending goes on after the longest run the copy shows: with 5 queued and 2 held, the
            // first one sent is the third.
            accepted = heldAlready(ops, *there);
            if (accepted > 0)
                _log.info(QStringLiteral("%1 queued edits of %2 are already on the back office").arg(accepted).arg(ticketUuid));
        }
        while (!unreachable && !gone) {
            if (accepted >= ops.size()) {
                // The queue still contains the operations already dealt with, so the same index
                // points at the first new one.
                ops = _queue.operations(ticketUuid);  // edits queued meanwhile go in this run
                if (accepted >= ops.size()) break;
            }
            const QJsonObject operation = ops.at(accepted);
            kind = operation.value(QStringLiteral("vid")).toString();
            // What the edit goes into: the ticket for a guest, the guest for a line, else the line.
            const QString within = kind == QLatin1String("gost+") || kind == QLatin1String("gost-") ? QString()
                                   : kind == QLatin1String("poziciya+") || kind == QLatin1String("poziciya-")
                                       ? operation.value(QStringLiteral("gost")).toString()
                                       : operation.value(QStringLiteral("poziciya")).toString();
            // For a removal, a missing line or guest means that the work is done, which shownIn
            // already sees. Naming a container would add nothing but a way to report it as
            // impossible.
            const bool removal = kind.endsWith(QLatin1Char('-'));
            auto sending = _sendStep(ticketUuid,
                                     Step{QStringLiteral("Queued edit ") + kind,
                                          [this, ticketUuid, operation]() -> QCoro::Task<void> {
                                              auto apply = _applyOperation(ticketUuid, operation);
                                              co_await std::move(apply);
                                          },
                                          [operation](const TicketModel& copy) { return shownIn(operation, copy); },
                                          removal ? QString() : within},
                                     progress, ticketUuid);
            const Sent sent = co_await std::move(sending);
            // The read-back inside _sendStep sets this mark when it finds the ticket gone, so it
            // is looked at before the result itself.
            if (progress && progress->forgotten) {
                gone = true;
                break;
            }
            if (sent.owed()) {
                // The edits behind it are not tried either, since they may build on this one, such
                // as a modifier on a line still to be added.
                unreachable = sent.words();  // an error answer or none: the edit stays owed
                break;
            }
            std::optional<QString> refusal;
            // Covers both a refusal and a change that cannot be made because its guest or line is
            // missing there.
            if (!sent.made()) refusal = sent.words();
            if (refusal) {
                // Refused for good: given up and shown; the edits behind it go.
                const QString refused = *refusal;
                _log.warning(QStringLiteral("change %1 of ticket %2 refused: %3").arg(kind, ticketUuid, refused));
                const std::optional<TicketModel> cachedTicket = _local.getTicketById(ticketUuid);
                _sayRefused(cachedTicket ? cachedTicket->number : ticketUuid, refused);
                if (progress) {
                    const QString guest = operation.value(QStringLiteral("gost")).toString();
                    const QString line = operation.value(QStringLiteral("poziciya")).toString();
                    // The names of refused additions are noted so that the rest of the replay
                    // leaves them out and does not wait for them to appear in the copy.
                    if (kind == QLatin1String("gost+")) progress->refused << guest;
                    if (kind == QLatin1String("poziciya+")) progress->refused << line;
                    if (kind == QLatin1String("modifikatory+"))
                        for (const QJsonValue& m : operation.value(QStringLiteral("modifikatory")).toArray())
                            progress->refused << m.toObject().value(QStringLiteral("uuid")).toString();
                    // Operations without the expected name leave blank entries, which must not
                    // stay in a list that is searched by uuid.
                    progress->refused.removeAll(QString());
                    progress->refused.removeDuplicates();
                    // The back office keeps lines other than those sold here: what a removal took
                    // off, or a guest or line this ticket still has.
                    bool held = kind.endsWith(QLatin1Char('-'));
                    // Looks in the cached ticket as it is now. A refused guest matters when it
                    // still has lines; a refused line edit matters when that line is still on the
                    // ticket. A line added and since removed here leaves no difference.
                    for (const TicketGuestModel& g : cachedTicket ? cachedTicket->guests : QList<TicketGuestModel>{}) {
                        if (kind == QLatin1String("gost+") && g.uuid == guest && !g.products.isEmpty()) held = true;
                        for (const TicketProductModel& p : g.products)
                            if (kind != QLatin1String("gost+") && p.uuid == line) held = true;
                    }
                    if (held) {
                        // Set for a difference in the lines that are sold, and not cleared by the
                        // edits that succeed after it.
                        progress->incomplete = true;
                        progress->whyIncomplete = refused;
                    }
                }
            }
            // Refused operations are counted as well, so they leave the queue with the sent ones
            // and do not block it on the next run.
            ++accepted;
        }
    } catch (...) {
        // Kept and thrown again further down, so that the operations already dealt with are first
        // taken off the queue.
        failed = std::current_exception();
    }
    if (!failed && !unreachable && !gone) {
        // The operations are still in the queue at this point. The count tells whoever finishes
        // the step how many at its front are done.
        _notWrittenOff.insert(ticketUuid, accepted);
        co_return true;
    }
    // On a stop the finished ones are taken off at once: with 2 done of 5, the next run starts
    // with the remaining 3.
    _queue.removeFirstN(ticketUuid, accepted);
    if (failed) std::rethrow_exception(failed);
    if (gone) {
        _log.warning(QStringLiteral("Ticket %1 was not found on the back office; its queue is not sent this run").arg(ticketUuid));
        co_return false;
    }
    _log.warning(QStringLiteral("change %1 of ticket %2 waits for the network: %3").arg(kind, ticketUuid, *unreachable));
    co_return false;
}

}  // namespace quenla
