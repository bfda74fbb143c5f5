/*
 * Sends a ticket's deferred field edits to the back office and clears them from the local store
 * once their outcome is known. _syncPendingFieldUpdates walks the tickets that have such edits and
 * hands each one free to go to _sendDeferredFields, which sends them one by one through _sendStep
 * and sorts the results into sent, owed and refused. After a refusal, _settleFieldsOfClosedTicket
 * reads the ticket back and settles what is left if it is closed there. heldBy decides whether a
 * copy shows an edit, both to confirm a send and to settle. Stored edits are removed after the
 * sends, not between them.
 */
#include "data/repositories/ticket_repository.h"

#include "core/utils/clock.h"

#include "data/repositories/ticket_replay_progress.h"
#include "data/repositories/ticket_replay_support.h"

#include "data/models/json_fields.h"

#include <algorithm>

namespace quenla {

using namespace replay;

namespace {

// Keys with this prefix hold an object naming the guest, the line and the new comment; the line is
// found by the object's productUuid, not by the rest of the key.
const QString kProductCommentPrefix = QStringLiteral("productComment_");

// The back office's copy already shows what the deferred field edit sets.
bool heldBy(const TicketModel& copy, const QString& key, const QJsonValue& value) {
    // A value that is not a string stands for "no comment", and both sides are trimmed, so a
    // difference in outer spaces does not count as an edit still to be made.
    if (key == QLatin1String("comment")) return trimmed(copy.comment) == trimmed(value.isString() ? std::optional(value.toString()) : std::nullopt);
    // A copy without a type matches no edit; letter case is ignored.
    if (key == QLatin1String("type")) return copy.type && toWire(*copy.type).compare(value.toString(), Qt::CaseInsensitive) == 0;
    if (key == QLatin1String("staffId")) return value.isDouble() && copy.staffId == value.toInteger();
    // A null value means the client was taken off, which is held when the copy has no client.
    if (key == QLatin1String("clientId")) return value.isNull() ? !copy.clientId : value.isDouble() && copy.clientId == value.toInteger();
    // A copy without a table counts as table 0, so an edit to 0 is held by a ticket that sits at
    // no table, while an edit to 5 is not.
    if (key == QLatin1String("tableId")) return value.isDouble() && copy.tableId.value_or(0) == value.toInteger();
    // A key not known here counts as not held, so settling a closed ticket reports it as lost
    // instead of dropping it silently.
    if (!key.startsWith(kProductCommentPrefix) || !value.isObject()) return false;
    const QJsonObject edit = value.toObject();
    const QString line = edit.value(QStringLiteral("productUuid")).toString();
    const QJsonValue comment = edit.value(QStringLiteral("comment"));
    for (const TicketGuestModel& guest : copy.guests)
        for (const TicketProductModel& product : guest.products)
            if (product.uuid == line)
                return trimmed(product.comment) == trimmed(comment.isString() ? std::optional(comment.toString()) : std::nullopt);
    // The line is not on the copy, so its comment cannot be shown there.
    return false;
}

}  // namespace

// The deferred field edits of one ticket the back office holds: true when none is owed any more
// (those refused for good are dropped and shown), false when one got no answer or an error
// answer (it stays, and the closing waits), none when the ticket has none. Refused on a ticket
// closed there, they are settled by its copy: what it shows went, the rest is dropped and shown.
QCoro::Task<std::optional<bool>> TicketRepositoryImpl::_sendDeferredFields(QString t, Progress* progress) {
    // This is a snapshot: an edit stored while the sends below are waiting is not in it and is not
    // sent by this call.
    const std::optional<QJsonObject> fields = _local.getOfflineFieldUpdates(t);
    if (!fields) co_return std::nullopt;
    bool owed = false;     // an edit got no answer or an error answer
    QStringList refusals;  // messages of the refusals for good
    QJsonObject refusedEdits;
    QJsonObject sent;
    QStringList keys = fields->keys();
    // The time stamp is kept beside the edits but is not one itself, so it is neither logged nor
    // sent.
    keys.removeAll(QStringLiteral("updatedAt"));
    _log.info(QStringLiteral("Syncing field updates for ticket %1: %2").arg(t, keys.join(QStringLiteral(", "))));
    // Each edit on its own, by the one road: one that fails keeps none of the others from going.
    const auto one = [&](QString key, std::function<QCoro::Task<void>()> send, QString within) -> QCoro::Task<void> {
        // The value is copied into the check below, so the copy read back is compared with exactly
        // what was sent.
        const QJsonValue value = fields->value(key);
        auto sending = _sendStep(t, Step{QStringLiteral("Field %1").arg(key), std::move(send),
                                         [key, value](const TicketModel& copy) { return heldBy(copy, key, value); }, std::move(within)},
                                 progress, t);
        const Sent result = co_await std::move(sending);
        if (result.made()) {
            sent.insert(key, value);
            _log.info(QStringLiteral("Synced %1 for %2").arg(key, t));
        } else if (result.owed()) {
            // The edit goes into neither list, so it stays stored and is tried again by a later
            // call.
            owed = true;
        } else if (result.outcome == Sent::Outcome::cannot) {
            sent.insert(key, value);  // a comment of a line the back office's copy lacks went with the line
        } else {
            // The text is kept for the message to the user and the edit for its removal; neither
            // is acted on until it is known whether the ticket is closed there.
            refusals << result.words();
            refusedEdits.insert(key, value);
        }
    };
    // The table before the type: a type other than dine-in takes the ticket off its table.
    const QStringList plain{QStringLiteral("comment"), QStringLiteral("tableId"), QStringLiteral("type"), QStringLiteral("staffId"),
                            QStringLiteral("clientId")};
    // The order is fixed by this list and not by the stored object, whose keys come sorted: there
    // "type" would come after "tableId" but "clientId" before both.
    for (const QString& key : plain) {
        if (!fields->contains(key)) continue;
        const QJsonValue value = fields->value(key);
        // Everything is captured by value because the coroutine runs later, inside _sendStep, and
        // may be started more than once from the same function object.
        const std::function<QCoro::Task<void>()> send = [this, t, key, value]() -> QCoro::Task<void> {
            if (key == QLatin1String("comment")) {
                auto call = _remote.changeComment(json::text(value, key), t);
                co_await std::move(call);
            } else if (key == QLatin1String("tableId")) {
                auto call = _remote.changeTable(json::truncated(value, key), t);
                co_await std::move(call);
            } else if (key == QLatin1String("type")) {
                auto call = _sendType(t, json::text(value, key));
                co_await std::move(call);
            } else if (key == QLatin1String("staffId")) {
                auto call = _remote.changeStaff(json::truncated(value, key), t);
                co_await std::move(call);
            } else {
                // An absent value is passed on as no client, which takes the client off; the other
                // number fields have no such empty form.
                const std::optional<qint64> client = absent(value) ? std::nullopt : std::optional<qint64>(json::truncated(value, key));
                auto call = _remote.changeClient(t, client);
                co_await std::move(call);
            }
        };
        auto sending = one(key, send, {});
        co_await std::move(sending);
    }
    // Quantities of the cached ticket's lines by line uuid, filled at the first line comment that
    // can be read, so a ticket without such edits costs no extra read of the store.
    QHash<QString, qint64> quantities;
    bool quantitiesRead = false;
    for (const QString& key : keys) {
        if (!key.startsWith(kProductCommentPrefix)) continue;
        const QJsonValue value = fields->value(key);
        if (!value.isObject()) {
            sent.insert(key, value);  // unreadable: dropped
            continue;
        }
        if (!quantitiesRead) {
            // Set before the read, so a ticket missing from the cache is not looked up again for
            // each further comment.
            quantitiesRead = true;
            if (const std::optional<TicketModel> cachedTicket = _local.getTicketById(t))
                for (const TicketGuestModel& g : cachedTicket->guests)
                    for (const TicketProductModel& p : g.products) quantities.insert(p.uuid, p.quantity);
        }
        const QJsonObject edit = value.toObject();
        const QString productUuid = edit.value(QStringLiteral("productUuid")).toString();
        // Presence is tested apart from the value, so a cached quantity of 0 is used as 0 and not
        // mistaken for a line the cache lacks.
        const std::optional<qint64> quantity =
            quantities.contains(productUuid) ? std::optional<qint64>(quantities.value(productUuid)) : std::nullopt;
        const std::function<QCoro::Task<void>()> send = [this, t, edit, quantity]() -> QCoro::Task<void> {
            // The fields are checked inside the send, so a malformed edit fails as its own step
            // and is sorted by _sendStep like other failures.
            const QString guestUuid = requiredText(edit, QStringLiteral("guestUuid"));
            const QString line = requiredText(edit, QStringLiteral("productUuid"));
            const QString comment = requiredText(edit, QStringLiteral("comment"));
            // The cached quantity wins over the one stored with the edit: with 3 in the cache and
            // 2 in the edit, 3 goes out. The edit's own number is needed just when the cache does
            // not know the line.
            const qint64 count = quantity ? *quantity : requiredWhole(edit, QStringLiteral("quantity"));
            auto call = _remote.changeProductComment(comment, guestUuid, line, count, t);
            co_await std::move(call);
        };
        // Passing the line's uuid as the container lets _sendStep tell a line missing there from a
        // comment that was not taken.
        auto sending = one(key, send, productUuid);
        co_await std::move(sending);
    }
    if (progress && progress->forgotten) co_return false;  // the edits stay, the ticket goes as made here
    // The sent edits go first, so that the settling below finds the refused and owed ones, and any
    // stored meanwhile.
    _local.removeSentFieldUpdates(t, sent);
    if (!refusals.isEmpty()) {
        // One refusal is enough to ask whether the ticket is closed there; its words stand for all
        // edits lost with the ticket.
        auto settling = _settleFieldsOfClosedTicket(t, refusals.first());
        if (co_await std::move(settling)) co_return true;
        // Open there: those edits are refused for what they are, given up and shown.
        _local.removeSentFieldUpdates(t, refusedEdits);
        // The message names the ticket by its number, or by its uuid when the cache no longer has
        // it.
        const std::optional<TicketModel> cachedTicket = _local.getTicketById(t);
        for (const QString& refusal : refusals) _sayRefused(cachedTicket ? cachedTicket->number : t, refusal);
    }
    // Refusals have been dealt with by now and do not hold the ticket back; an edit without a
    // clear answer does.
    if (owed) co_return false;
    _log.info(QStringLiteral("Successfully synced field updates for ") + t);
    co_return true;
}

// Returns true when the ticket proved closed and no field edit of it is left in the store. False
// leaves the stored edits untouched, and the caller deals with the refusals itself.
QCoro::Task<bool> TicketRepositoryImpl::_settleFieldsOfClosedTicket(QString t, QString refusal) {
    auto reading = _readHeld(t);
    const TicketThere there = co_await std::move(reading);
    if (!there.isHeld()) {
        _log.warning(QStringLiteral("ticket %1 not read back after a refused field edit - %2").arg(t, there.why));
        co_return false;
    }
    const TicketModel& copy = *there.copy;
    // Just a final status lets edits be judged by the copy; on an open ticket an edit not shown
    // may still be sent.
    if (!isFinal(copy.status)) co_return false;
    // Read afresh and not handed over, as the caller has removed the sent ones and new ones may
    // have come in while the ticket was read.
    const std::optional<QJsonObject> left = _local.getOfflineFieldUpdates(t);
    if (!left) co_return true;
    QStringList lost;
    // With a comment and a table left, and a copy that shows the same comment but another table,
    // lost holds "tableId" alone.
    for (auto it = left->begin(); it != left->end(); ++it)
        if (it.key() != QLatin1String("updatedAt") && !heldBy(copy, it.key(), it.value())) lost << it.key();
    // Everything read above is removed, owed edits included, since a closed ticket will not take
    // them later either.
    _local.removeSentFieldUpdates(t, *left);
    if (lost.isEmpty()) {
        _log.info(QStringLiteral("Field edits of %1 are already on its closed copy").arg(t));
        co_return true;
    }
    _log.warning(QStringLiteral("Field edits of %1 given up, its ticket is closed there: %2 - %3")
                     .arg(t, lost.join(QStringLiteral(", ")), refusal));
    const std::optional<TicketModel> cachedTicket = _local.getTicketById(t);
    _sayRefused(cachedTicket ? cachedTicket->number : copy.number, refusal);
    co_return true;
}

// Returns how many tickets had all their field edits settled. A ticket left waiting, or found
// without edits when its turn comes, is not counted.
QCoro::Task<int> TicketRepositoryImpl::_syncPendingFieldUpdates(QSet<QString> skip) {
    int count = 0;
    try {
        const QStringList uuids = _local.getTicketsWithPendingFieldUpdates();
        if (uuids.isEmpty()) co_return 0;
        _log.info(QStringLiteral("Found %1 tickets with pending field updates").arg(uuids.size()));
        for (const QString& t : uuids) {
            if (isOfflineTicket(t)) {
                _log.info(QStringLiteral("Skipping field updates for offline ticket %1 (will sync when ticket is created)").arg(t));
                continue;
            }
            if (skip.contains(t)) {
                _log.info(QStringLiteral("Field updates of %1 wait: the ticket is held or another till's").arg(t));
                continue;
            }
            if (_forgottenThere(t)) {
                _log.info(QStringLiteral("Field updates of %1 go with the ticket: the back office no longer holds it").arg(t));
                continue;
            }
            // Any time left of the wait skips the ticket for this run; its edits stay stored.
            if (_reader.waitLeftMs(t)) {
                _log.info(QStringLiteral("Field updates of %1 wait: the back office asked to wait").arg(t));
                continue;
            }
            // Starts as true so that a queue that cannot be read holds the edits back, as if it
            // had operations in it.
            bool blocked = true;
            try {
                blocked = _queue.hasAny(t);
            } catch (const std::exception& error) {
                _log.warning(QStringLiteral("queue of %1 not read - %2").arg(t, errorText(error)));
            }
            if (blocked) {
                _log.info(QStringLiteral("Field updates of %1 wait for its queued edits").arg(t));
                continue;
            }
            // No progress record is passed, so a ticket found absent during these sends is not
            // marked forgotten here.
            auto one = _sendDeferredFields(t);
            const std::optional<bool> sent = co_await std::move(one);
            if (sent && *sent) ++count;
        }
        _log.info(QStringLiteral("Synced field updates for %1 tickets").arg(count));
    } catch (const std::exception& error) {
        // An error that escapes one ticket ends the walk: the tickets after it wait for another
        // run, and the count reached so far is still returned.
        _log.error(QStringLiteral("Error syncing field updates - ") + errorText(error));
    }
    co_return count;
}

}  // namespace quenla
