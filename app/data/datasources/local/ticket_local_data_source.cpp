/*
 * Caches tickets in one box and the work still to be sent for them in a second. A pending ticket
 * has a mark with a rising number in the queue box, and getPendingSyncTickets returns tickets in
 * that order. A batch covers one box only, so saveTicketWithRecords and finishCreatedSync, which
 * change both, write the queue box first with a helper entry, then the ticket box, and remove the
 * entry last; restoreCopies completes a change that was cut short. An older single-record pending
 * set is turned into marks before marks are changed. OperationQueueBox keeps each ticket's list of
 * operations in the same queue box.
 */
#include "data/datasources/local/ticket_local_data_source.h"

#include "core/errors/exceptions.h"
#include "data/datasources/local/box_store_service.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QSet>

#include <algorithm>

namespace quenla {

namespace {

const QString kTickets = QStringLiteral("tickets");
const QString kSyncQueue = QStringLiteral("sync_queue");
// This key begins with kMarkPrefix as well, so a prefix scan for marks has to leave it out, or
// "tickets" would be taken for a ticket's uuid.
const QString kOldPending = QStringLiteral("pending_tickets");
const QString kMarkPrefix = QStringLiteral("pending_");
const QString kOrder = QStringLiteral("order");
// An entry under this prefix holds a full ticket that may not have reached the ticket box yet; one
// under kDropPrefix names a ticket that may still have to leave it. They stay only while a change
// of both boxes is under way, was cut short, or could not clear them.
const QString kCopyPrefix = QStringLiteral("kopiya_");
const QString kDropPrefix = QStringLiteral("drop_");
const QString kUuids = QStringLiteral("uuids");

// Compares the stored text exactly. saveTickets uses it to keep a sale closed here from being
// reopened by a fetched list.
bool isFinal(const QString& status) {
    return status == QLatin1String("COMPLETED") || status == QLatin1String("PAID") ||
           status == QLatin1String("CANCELED");
}

bool isNullOrMissing(const QJsonObject& map, const QString& key) {
    // Both tests are needed: value() of a missing key is undefined, which isNull() does not
    // report.
    return !map.contains(key) || map.value(key).isNull();
}

QString nowUtc() { return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs); }

}  // namespace

// Runs body; on any error logs "Error <what> - <error>" and throws CacheException(message).
#define QUENLA_OR_CACHE_ERROR(what, message, ...)                                   \
    try {                                                                            \
        __VA_ARGS__                                                                  \
    } catch (const std::exception& error) {                                          \
        _log.error(QStringLiteral("Error " what " - ") + errorText(error));          \
        throw CacheException(QStringLiteral(message));                               \
    }

// Runs body; on any error logs it and goes on with fallback.
#define QUENLA_OR_LOG(what, fallback, ...)                                          \
    try {                                                                            \
        __VA_ARGS__                                                                  \
    } catch (const std::exception& error) {                                          \
        _log.error(QStringLiteral("Error " what " - ") + errorText(error));          \
        fallback;                                                                    \
    }

// Takes the highest number in use, not the count of marks, so numbers freed by finished tickets
// cause no clash: marks 3 and 7 give 7, and the next mark gets 8. Without marks the result is 0
// and the first mark gets 1.
void TicketLocalDataSource::readLastOrder() const {
    const auto queue = _boxes.getBox(kSyncQueue);
    qint64 last = 0;
    for (const QString& key : queue->keysWithPrefix(kMarkPrefix))
        if (key != kOldPending) last = std::max(last, queue->get(key)->value(kOrder).toInteger());
    _lastOrder = last;
}

// The counter is read from the box once and then kept in memory. It rises even if the caller's
// write fails afterwards; the gap does not matter, as the numbers serve only to order the marks.
QJsonObject TicketLocalDataSource::nextMark() const {
    if (!_lastOrder) readLastOrder();
    return QJsonObject{{kOrder, ++*_lastOrder}};
}

// Turns the old list into one mark per uuid, in list order, and removes the list in the same
// batch, so the tickets are not pending twice or lost in between. Once the list is gone a call
// costs one lookup, which is why the methods that change marks can begin with it.
void TicketLocalDataSource::moveOldPendingRecord() const {
    const auto queue = _boxes.getBox(kSyncQueue);
    const std::optional<QJsonObject> old = queue->get(kOldPending);
    if (!old) return;
    boxstore::BoxBatch batch;
    batch.removes << kOldPending;
    for (const QJsonValue& value : old->value(kUuids).toArray()) {
        const QString key = pendingKey(value.toString());
        // A uuid marked already keeps its number, and the look into batch.puts catches a repeat
        // within the list. With 4 as the last number, the list a, b, a and an empty string gives
        // a=5 and b=6; the skipped values use up no number.
        if (!value.isString() || value.toString().isEmpty() || queue->contains(key) || batch.puts.contains(key)) continue;
        batch.puts.insert(key, nextMark());
    }
    queue->apply(batch);
    _log.info(QStringLiteral("Moved %1 pending tickets to marks of their own").arg(batch.puts.size()));
}

// Gives an empty list in the normal case, because the move succeeds and the uuids are found as
// marks. Only if the move fails does it return the old list itself, without repeats, empty values
// and non-strings, so those tickets still count as pending while the queue box cannot be written.
QStringList TicketLocalDataSource::unmovedPending() const {
    const auto queue = _boxes.getBox(kSyncQueue);
    if (!queue->contains(kOldPending)) return {};
    try {
        moveOldPendingRecord();
        return {};
    } catch (const std::exception& error) {
        _log.error(QStringLiteral("Error moving the pending set - ") + errorText(error));
    }
    QStringList uuids;
    QSet<QString> seen;
    for (const QJsonValue& value : queue->get(kOldPending)->value(kUuids).toArray()) {
        const QString uuid = value.toString();
        if (!value.isString() || uuid.isEmpty() || seen.contains(uuid)) continue;
        seen.insert(uuid);
        uuids << uuid;
    }
    return uuids;
}

// Lists the uuids of an unmoved old record first, then the marked ones by rising number. Numbers
// 9, 2 and 5 for x, y and z give y, z, x.
QStringList TicketLocalDataSource::pendingUuids() const {
    // Has to run before the scan for marks: a successful move creates marks which that scan must
    // find.
    const QStringList unmoved = unmovedPending();
    const auto queue = _boxes.getBox(kSyncQueue);
    QList<std::pair<qint64, QString>> marks;
    for (const QString& key : queue->keysWithPrefix(kMarkPrefix))
        if (key != kOldPending) marks.append({queue->get(key)->value(kOrder).toInteger(), key.mid(kMarkPrefix.size())});
    std::stable_sort(marks.begin(), marks.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QStringList uuids;
    // A uuid that is both in the old list and marked is given once, at the place of its mark.
    for (const QString& uuid : unmoved)
        if (!queue->contains(pendingKey(uuid))) uuids << uuid;
    for (const auto& mark : std::as_const(marks)) uuids << mark.second;
    return uuids;
}

QSet<QString> TicketLocalDataSource::pendingSet() const {
    const QStringList uuids = pendingUuids();
    return QSet<QString>(uuids.begin(), uuids.end());
}

bool TicketLocalDataSource::isPending(const QString& uuid) const {
    // The mark is tested first, so the old record is looked at only when there is none. That look
    // may move the record and so write to the queue box, although this method is const.
    return _boxes.getBox(kSyncQueue)->contains(pendingKey(uuid)) || unmovedPending().contains(uuid);
}

// Covers queued operations and field updates. An operations record whose list is empty or no array
// counts as nothing to send, while for field updates the mere presence of the record counts.
bool TicketLocalDataSource::hasUnsentEdits(const QString& uuid) const {
    const auto queue = _boxes.getBox(kSyncQueue);
    const auto ops = queue->get(OperationQueueBox::storageKey(uuid));
    const bool queued = ops && ops->value(QStringLiteral("ops")).isArray() &&
                        !ops->value(QStringLiteral("ops")).toArray().isEmpty();
    return queued || queue->contains(fieldsKey(uuid));
}

// Wider than hasUnsentEdits: kitchen lines and the completion records of the ticket, its cancel
// and its runner comment count too. A pending mark alone does not, which lets
// getPendingSyncTickets tell an orphaned mark from one that still stands for work.
bool TicketLocalDataSource::hasQueuedWork(const QString& uuid) const {
    const auto queue = _boxes.getBox(kSyncQueue);
    if (hasUnsentEdits(uuid) || queue->contains(runnersKey(uuid))) return true;
    // Replay progress and the owner record are bookkeeping, not work to send.
    for (const QString& id : {uuid, QStringLiteral("pending-cancel::") + uuid, QStringLiteral("runner-comment::") + uuid})
        if (queue->contains(completionKey(id))) return true;
    return false;
}

// Tells whether a fetched ticket must leave the cached one alone. Queued work decides this by
// itself; a ticket that is merely pending keeps its copy only if its cached status outranks the
// fetched one. A cached copy that cannot be read makes getTicketById throw, so callers have to
// expect a CacheException.
bool TicketLocalDataSource::keepsCachedCopy(const QString& uuid, TicketStatus fetched) {
    if (hasQueuedWork(uuid)) return true;
    if (!isPending(uuid)) return false;
    const std::optional<TicketModel> cached = getTicketById(uuid);
    return cached && localOutranksServer(cached->status, fetched);
}

void TicketLocalDataSource::markSkipped(const QString& uuid) {
    // Each uuid is held once, however often its decoding fails. countPendingSyncTickets leaves
    // these uuids out without decoding anything.
    if (!_skipped.contains(uuid)) _skipped << uuid;
}

// Decodes one cached ticket and notes whether that worked. No entry gives nullopt; an entry that
// cannot be decoded is noted as skipped and the exception goes on, so the list reads can pass over
// that one ticket on a FormatException.
std::optional<TicketModel> TicketLocalDataSource::readTicket(const QString& uuid) {
    const auto stored = _boxes.getBox(kTickets)->get(uuid);
    if (!stored) return std::nullopt;
    try {
        TicketModel ticket = TicketModel::fromJson(*stored);
        markRead(uuid);
        return ticket;
    } catch (...) {
        markSkipped(uuid);
        throw;
    }
}

// Writes the cached copy only. The ticket is not marked for sync; that takes markTicketForSync or
// one of the combined saves.
void TicketLocalDataSource::saveTicket(const TicketModel& ticket) {
    QUENLA_OR_CACHE_ERROR("saving ticket", "Failed to save ticket to local storage", {
        _boxes.getBox(kTickets)->put(ticket.uuid, ticket.toJson());
        markRead(ticket.uuid);
    })
}

// Makes the box follow the fetched list while keeping local work: merged entries are put, and
// entries absent from the list are removed unless pending. With A, B and C stored, C pending, and
// A and D fetched, the batch puts A and D, removes B and leaves C. Tickets passed over by the two
// skips are pending, so the removal spares them as well.
void TicketLocalDataSource::saveTickets(const QList<TicketModel>& tickets) {
    QUENLA_OR_CACHE_ERROR("saving tickets", "Failed to save tickets to local storage", {
        _log.info(QStringLiteral("Saving %1 tickets to local").arg(tickets.size()));
        const auto box = _boxes.getBox(kTickets);
        QMap<QString, QJsonObject> withGuests;
        for (const QString& key : box->keys()) {
            // Works on the stored JSON, not on TicketModel, so an entry that no longer decodes
            // does not stop the save.
            const QJsonObject stored = *box->get(key);
            const QJsonValue guests = stored.value(QStringLiteral("guests"));
            if (guests.isArray() && !guests.toArray().isEmpty()) withGuests.insert(key, stored);
        }
        _log.info(QStringLiteral("Found %1 tickets with guests to preserve").arg(withGuests.size()));
        const QSet<QString> pending = pendingSet();

        QMap<QString, QJsonObject> accepted;
        for (const TicketModel& ticket : tickets) {
            QJsonObject map = ticket.toJson();
            if (pending.contains(ticket.uuid)) {
                if (const auto stored = box->get(ticket.uuid)) {
                    // A pending ticket stored as PAID stays as it is when the fetched status is
                    // not final. If both are final, the fetched one may replace it, provided no
                    // edits are unsent.
                    if (isFinal(stored->value(QStringLiteral("status")).toString()) &&
                        !isFinal(map.value(QStringLiteral("status")).toString()))
                        continue;
                    // Taking the fetched ticket here would hide edits made on this device that
                    // have not been sent.
                    if (hasUnsentEdits(ticket.uuid)) continue;
                }
            }
            // The merge below applies only where the stored copy has at least one guest; other
            // tickets take the fetched fields unchanged.
            const auto old = withGuests.constFind(ticket.uuid);
            if (old != withGuests.constEnd()) {
                // Guests are not merged one by one: a fetched list with at least one guest wins
                // whole, and only an empty one is replaced by the stored guests.
                if (ticket.guests.isEmpty()) {
                    const QJsonValue guests = old->value(QStringLiteral("guests"));
                    map.insert(QStringLiteral("guests"), guests);
                    _log.info(QStringLiteral("Preserved %1 guests for ticket %2")
                                  .arg(guests.toArray().size())
                                  .arg(ticket.number));
                }
                // These are filled in just when the fetched value is null or missing. An empty
                // string is a value and stays.
                for (const QString& key : {QStringLiteral("payType"), QStringLiteral("completedType"), QStringLiteral("staff")})
                    if (isNullOrMissing(map, key) && !isNullOrMissing(*old, key)) map.insert(key, old->value(key));
                // Here an empty array counts as absent too: fetched refunds of [] against two
                // stored ones keeps the two.
                for (const QString& key : {QStringLiteral("refunds"), QStringLiteral("runners")}) {
                    const bool empty = isNullOrMissing(map, key) ||
                                       (map.value(key).isArray() && map.value(key).toArray().isEmpty());
                    if (empty && !isNullOrMissing(*old, key)) map.insert(key, old->value(key));
                }
            }
            accepted.insert(ticket.uuid, map);
        }
        boxstore::BoxBatch batch;
        for (const QString& key : box->keys())
            if (!accepted.contains(key) && !pending.contains(key)) batch.removes << key;
        batch.puts = accepted;
        box->apply(batch);
        for (const QString& uuid : accepted.keys()) markRead(uuid);
        for (const QString& uuid : std::as_const(batch.removes)) markRead(uuid);
        _log.info(QStringLiteral("Saved %1 tickets to local").arg(tickets.size()));
    })
}

// Newest first by createdAt; tickets of the same time keep the order of the box.
QList<TicketModel> TicketLocalDataSource::getTickets() {
    QList<TicketModel> result;
    QUENLA_OR_CACHE_ERROR("fetching tickets", "Failed to fetch tickets from local storage", {
        for (const QString& uuid : _boxes.getBox(kTickets)->keys()) {
            // The inner try keeps one undecodable ticket from failing the whole list. An error
            // other than FormatException still ends the read in a CacheException.
            try {
                if (auto ticket = readTicket(uuid)) result << *ticket;
            } catch (const FormatException& error) {
                _log.error(QStringLiteral("Skipping unreadable ticket %1 - %2").arg(uuid, errorText(error)));
            }
        }
    })
    std::stable_sort(result.begin(), result.end(),
                     [](const TicketModel& a, const TicketModel& b) { return a.createdAt > b.createdAt; });
    return result;
}

// An absent ticket gives nullopt and a warning, while an error in reading or decoding becomes a
// CacheException, so a caller can tell the two apart.
std::optional<TicketModel> TicketLocalDataSource::getTicketById(const QString& uuid) {
    std::optional<TicketModel> ticket;
    QUENLA_OR_CACHE_ERROR("fetching ticket", "Failed to fetch ticket from local storage", {
        ticket = readTicket(uuid);
    })
    if (!ticket) _log.warning(QStringLiteral("Ticket %1 not found in local storage").arg(uuid));
    return ticket;
}

// The copy goes first, and if that fails the exception leaves the mark in place. A mark that then
// cannot be removed is only logged; getPendingSyncTickets later clears it as an orphan if the
// ticket has no queued work.
void TicketLocalDataSource::deleteTicket(const QString& uuid) {
    QUENLA_OR_CACHE_ERROR("deleting ticket", "Failed to delete ticket from local storage", {
        _boxes.getBox(kTickets)->remove(uuid);
        markRead(uuid);
    })
    removeTicketFromSync(uuid);
}

// The pending set is read before anything is deleted, so if it cannot be read the cache stays
// whole. All doomed entries go in one removeAll.
void TicketLocalDataSource::clearTicketsExceptPending() {
    QUENLA_OR_CACHE_ERROR("clearing tickets except pending", "Failed to clear tickets from local storage", {
        const QSet<QString> pending = pendingSet();
        const auto box = _boxes.getBox(kTickets);
        QStringList doomed;
        for (const QString& key : box->keys())
            if (!pending.contains(key)) doomed << key;
        _log.info(QStringLiteral("Clearing %1 tickets, keeping %2 pending").arg(doomed.size()).arg(pending.size()));
        box->removeAll(doomed);
        for (const QString& uuid : doomed) markRead(uuid);
    })
}

// Returns the tickets to send in pending order and tidies the marks on the way. A readable ticket
// is returned; an undecodable one is passed over with its mark kept; one without a cached copy
// keeps its mark while it has queued work and otherwise loses it.
QList<TicketModel> TicketLocalDataSource::getPendingSyncTickets() {
    QList<TicketModel> result;
    QUENLA_OR_CACHE_ERROR("fetching pending sync tickets", "Failed to fetch pending sync tickets", {
        const QStringList pending = pendingUuids();
        QStringList orphans;
        for (const QString& uuid : pending) {
            std::optional<TicketModel> ticket;
            try {
                ticket = readTicket(uuid);
            } catch (const FormatException& error) {
                _log.error(QStringLiteral("Skipping unreadable pending ticket %1 - %2").arg(uuid, errorText(error)));
                continue;
            }
            if (ticket) {
                result << *ticket;
            } else if (hasQueuedWork(uuid)) {
                _log.warning(QStringLiteral("Pending ticket %1 has no cached copy; its queued work is kept").arg(uuid));
            } else {
                orphans << uuid;
            }
        }
        if (!orphans.isEmpty()) {
            _log.info(QStringLiteral("Cleaning up %1 orphaned sync entries").arg(orphans.size()));
            // The old record has to be gone first: if only the marks were removed, an orphan still
            // listed there would be marked again by the next move.
            moveOldPendingRecord();
            QStringList keys;
            for (const QString& uuid : std::as_const(orphans)) keys << pendingKey(uuid);
            _boxes.getBox(kSyncQueue)->removeAll(keys);
        }
        _log.info(QStringLiteral("Found %1 pending sync tickets").arg(result.size()));
    })
    return result;
}

// A cheaper count for getPendingSyncTickets, with no decoding and no clearing of orphans. A uuid
// counts if a cached copy exists and no failed read is noted for it, so a damaged ticket not read
// yet is still included. A uuid in both the old list and the marks is counted once, by its mark.
int TicketLocalDataSource::countPendingSyncTickets() {
    int count = 0;
    QUENLA_OR_CACHE_ERROR("counting pending sync tickets", "Failed to fetch pending sync tickets", {
        const auto tickets = _boxes.getBox(kTickets);
        const auto queue = _boxes.getBox(kSyncQueue);
        const QSet<QString> unreadable(_skipped.begin(), _skipped.end());
        const auto counts = [&](const QString& uuid) { return tickets->contains(uuid) && !unreadable.contains(uuid); };
        for (const QString& uuid : unmovedPending())
            if (!queue->contains(pendingKey(uuid)) && counts(uuid)) ++count;
        for (const QString& key : queue->keysWithPrefix(kMarkPrefix))
            if (key != kOldPending && counts(key.mid(kMarkPrefix.size()))) ++count;
    })
    return count;
}

// A ticket marked already keeps its number, so marking it again does not send it to the end of the
// order.
void TicketLocalDataSource::markTicketForSync(const QString& uuid) {
    QUENLA_OR_CACHE_ERROR("marking ticket for sync", "Failed to mark ticket for sync in local storage", {
        moveOldPendingRecord();
        const auto queue = _boxes.getBox(kSyncQueue);
        if (!queue->contains(pendingKey(uuid))) queue->put(pendingKey(uuid), nextMark());
    })
}

// The old record is moved first because a uuid still listed there would become pending again
// later. A failure is only logged, and the ticket then stays pending.
void TicketLocalDataSource::removeTicketFromSync(const QString& uuid) {
    QUENLA_OR_LOG("removing ticket from sync", return, {
        moveOldPendingRecord();
        const auto queue = _boxes.getBox(kSyncQueue);
        if (queue->contains(pendingKey(uuid))) queue->remove(pendingKey(uuid));
    })
}

// Records and mark go in one batch, so a stop cannot leave records that no pending ticket leads
// to. An existing mark keeps its number.
void TicketLocalDataSource::saveRecordsAndMark(const QString& uuid, const QMap<QString, QJsonObject>& records) {
    QUENLA_OR_CACHE_ERROR("saving offline records", "Failed to save offline records to local storage", {
        moveOldPendingRecord();
        const auto queue = _boxes.getBox(kSyncQueue);
        boxstore::BoxBatch batch;
        batch.puts = records;
        if (!queue->contains(pendingKey(uuid))) batch.puts.insert(pendingKey(uuid), nextMark());
        queue->apply(batch);
    })
}

// `more` joins the caller's own changes to the same batch; a result of OperationQueueBox::writeOff
// fits here. Field edits stay queued unless withFieldEdits is set, so a caller that has not sent
// them does not lose them. Kitchen lines and the ticket's completion records are left alone,
// unlike in finishCreatedSync.
void TicketLocalDataSource::finishSync(const QString& uuid, bool withFieldEdits, const boxstore::BoxBatch& more) {
    QUENLA_OR_CACHE_ERROR("finishing the sync of a ticket", "Failed to finish ticket sync in local storage", {
        moveOldPendingRecord();
        boxstore::BoxBatch batch = more;
        batch.removes << pendingKey(uuid) << ownerKey(uuid) << completionKey(QStringLiteral("sync-progress::") + uuid);
        if (withFieldEdits) batch.removes << fieldsKey(uuid);
        _boxes.getBox(kSyncQueue)->apply(batch);
    })
}

// The record under "aside_" is written in the same batch that removes the mark, so the sale leaves
// the pending tickets and becomes visible to salesSetAside at one moment. The cached ticket is not
// touched, but without its mark it can now be removed by saveTickets or clearTicketsExceptPending.
void TicketLocalDataSource::setSaleAside(const QString& uuid, const QJsonObject& record) {
    QUENLA_OR_CACHE_ERROR("setting a sale aside", "Failed to set the sale aside in local storage", {
        moveOldPendingRecord();
        boxstore::BoxBatch batch;
        batch.puts.insert(QStringLiteral("aside_") + uuid, record);
        batch.removes << pendingKey(uuid) << ownerKey(uuid) << fieldsKey(uuid) << runnersKey(uuid);
        for (const QString& id : {uuid, QStringLiteral("sync-progress::") + uuid, QStringLiteral("pending-cancel::") + uuid,
                                  QStringLiteral("runner-comment::") + uuid})
            batch.removes << completionKey(id);
        _boxes.getBox(kSyncQueue)->apply(batch);
    })
}

// An error is logged and the records read up to then are returned, so an empty list does not prove
// that none are set aside.
QList<QJsonObject> TicketLocalDataSource::salesSetAside() {
    QList<QJsonObject> records;
    try {
        const auto queue = _boxes.getBox(kSyncQueue);
        for (const QString& key : queue->keysWithPrefix(QStringLiteral("aside_")))
            if (const std::optional<QJsonObject> record = queue->get(key)) records << *record;
    } catch (const std::exception& error) {
        _log.error(QStringLiteral("sales set aside not read - ") + QString::fromUtf8(error.what()));
    }
    return records;
}

// Replaces the ticket stored under `uuid` by `synced`, which carries its own uuid. First the queue
// box drops the finished work and takes a copy of the new ticket and a drop entry for the old one;
// then the ticket box swaps the two; then both helper entries go. After a stop between the first
// two steps, restoreCopies makes the swap at the next start.
void TicketLocalDataSource::finishCreatedSync(const QString& uuid, const TicketModel& synced, const boxstore::BoxBatch& more) {
    QUENLA_OR_CACHE_ERROR("finishing the sync of a ticket made here", "Failed to finish ticket sync in local storage", {
        moveOldPendingRecord();
        const auto queue = _boxes.getBox(kSyncQueue);
        boxstore::BoxBatch batch = more;
        batch.puts.insert(kCopyPrefix + synced.uuid, synced.toJson());
        batch.puts.insert(kDropPrefix + uuid, QJsonObject{});
        batch.removes << pendingKey(uuid) << ownerKey(uuid) << fieldsKey(uuid) << runnersKey(uuid);
        for (const QString& id : {uuid, QStringLiteral("sync-progress::") + uuid, QStringLiteral("pending-cancel::") + uuid,
                                  QStringLiteral("runner-comment::") + uuid})
            batch.removes << completionKey(id);
        queue->apply(batch);
        boxstore::BoxBatch tickets;
        tickets.removes << uuid;
        tickets.puts.insert(synced.uuid, synced.toJson());
        _boxes.getBox(kTickets)->apply(tickets);
        markRead(uuid);
        markRead(synced.uuid);
        try {
            // The sync is complete in both boxes by now, so a failure here is a warning and not an
            // error for the caller. Entries left behind are worked off by restoreCopies.
            boxstore::BoxBatch marks;
            marks.removes << kCopyPrefix + synced.uuid << kDropPrefix + uuid;
            queue->apply(marks);
        } catch (const std::exception& error) {
            _log.warning(QStringLiteral("marks of the sync of %1 not dropped - %2").arg(uuid, errorText(error)));
        }
    })
}

void TicketLocalDataSource::saveTicketOwner(const QString& uuid, const QJsonObject& owner) {
    QUENLA_OR_CACHE_ERROR("saving ticket owner", "Failed to save ticket owner to local storage",
                          { _boxes.getBox(kSyncQueue)->put(ownerKey(uuid), owner); })
}

// A failed read looks like a missing owner to the caller; only the log tells them apart. Saving an
// owner, by contrast, throws.
std::optional<QJsonObject> TicketLocalDataSource::getTicketOwner(const QString& uuid) {
    QUENLA_OR_LOG("reading ticket owner", return std::nullopt,
                  { return _boxes.getBox(kSyncQueue)->get(ownerKey(uuid)); })
}

void TicketLocalDataSource::removeTicketOwner(const QString& uuid) {
    QUENLA_OR_LOG("removing ticket owner", return, { _boxes.getBox(kSyncQueue)->remove(ownerKey(uuid)); })
}

// Adds to the fields already waiting, and the last value of a field wins: a stored "comment" stays
// when "staff" is saved after it. The name "updatedAt" is taken by the time of the last edit and
// cannot serve as a field.
void TicketLocalDataSource::saveOfflineFieldUpdate(const QString& uuid, const QString& field, const QJsonValue& value) {
    QUENLA_OR_CACHE_ERROR("saving offline field update", "Failed to save offline field update", {
        const auto box = _boxes.getBox(kSyncQueue);
        QJsonObject fields = box->get(fieldsKey(uuid)).value_or(QJsonObject{});
        fields.insert(field, value);
        fields.insert(QStringLiteral("updatedAt"), nowUtc());
        box->put(fieldsKey(uuid), fields);
    })
}

std::optional<QJsonObject> TicketLocalDataSource::getOfflineFieldUpdates(const QString& uuid) {
    QUENLA_OR_LOG("getting offline field updates", return std::nullopt,
                  { return _boxes.getBox(kSyncQueue)->get(fieldsKey(uuid)); })
}

void TicketLocalDataSource::removeOfflineFieldUpdates(const QString& uuid) {
    QUENLA_OR_LOG("removing offline field updates", return, { _boxes.getBox(kSyncQueue)->remove(fieldsKey(uuid)); })
}

// Gets the uuid by cutting the prefix off the key, which relies on fieldsKey putting the uuid
// last.
QStringList TicketLocalDataSource::getTicketsWithPendingFieldUpdates() {
    QUENLA_OR_LOG("getting tickets with pending field updates", return {}, {
        QStringList uuids;
        const QString prefix = fieldsKey(QString());
        for (const QString& key : _boxes.getBox(kSyncQueue)->keys())
            if (key.startsWith(prefix)) uuids << key.mid(prefix.size());
        return uuids;
    })
}

// Removes a field only while its stored value equals the one sent, so a newer edit made during the
// request stays queued. With a=1, b=3 stored and a=1, b=2 sent, a goes and b stays as 3. What
// remains keeps its former updatedAt, since sending is no edit.
void TicketLocalDataSource::removeSentFieldUpdates(const QString& uuid, const QJsonObject& sent) {
    QUENLA_OR_LOG("removing sent field updates", return, {
        const auto box = _boxes.getBox(kSyncQueue);
        const auto stored = box->get(fieldsKey(uuid));
        if (!stored) return;
        QJsonObject fields = *stored;
        for (auto it = sent.begin(); it != sent.end(); ++it)
            if (fields.contains(it.key()) && fields.value(it.key()) == it.value()) fields.remove(it.key());
        if (fields == *stored) return;  // nothing of it went: nothing to write
        fields.remove(QStringLiteral("updatedAt"));
        if (fields.isEmpty()) {
            // A record left with nothing but updatedAt would still make hasUnsentEdits answer
            // true, as that tests for the key alone.
            box->remove(fieldsKey(uuid));
            return;
        }
        fields.insert(QStringLiteral("updatedAt"), stored->value(QStringLiteral("updatedAt")));
        box->put(fieldsKey(uuid), fields);
    })
}

// `id` is a ticket's uuid or a uuid behind a prefix such as "pending-cancel::", so one ticket can
// have several records side by side. Saving under the same id replaces the former record.
void TicketLocalDataSource::saveOfflineCompletionData(const QString& id, const QJsonObject& record) {
    QUENLA_OR_CACHE_ERROR("saving offline completion data", "Failed to save offline completion data to local storage",
                          { _boxes.getBox(kSyncQueue)->put(completionKey(id), record); })
}

std::optional<QJsonObject> TicketLocalDataSource::getOfflineCompletionData(const QString& id) {
    QUENLA_OR_LOG("getting offline completion data", return std::nullopt,
                  { return _boxes.getBox(kSyncQueue)->get(completionKey(id)); })
}

void TicketLocalDataSource::removeOfflineCompletionData(const QString& id) {
    QUENLA_OR_LOG("removing offline completion data", return,
                  { _boxes.getBox(kSyncQueue)->remove(completionKey(id)); })
}

// Replaces the lines kept before rather than adding to them. The list is wrapped in an object
// because the box stores JSON objects.
void TicketLocalDataSource::savePendingRunnerData(const QString& uuid, const QList<QJsonObject>& lines) {
    QUENLA_OR_CACHE_ERROR("saving pending runner data", "Failed to save pending runner data to local storage", {
        QJsonArray products;
        for (const QJsonObject& line : lines) products.append(line);
        _boxes.getBox(kSyncQueue)->put(runnersKey(uuid), QJsonObject{{QStringLiteral("products"), products}});
    })
}

// Tells three cases apart: nullopt for no record or a null list, an empty list for an empty array,
// and a FormatException for anything malformed. One bad line refuses the whole record, so a part
// of the lines is not taken for all of them. getPendingRunnerData turns the exception into a log
// line and nullopt.
std::optional<QList<QJsonObject>> TicketLocalDataSource::readPendingRunnerData(const QString& uuid) {
    const auto stored = _boxes.getBox(kSyncQueue)->get(runnersKey(uuid));
    if (!stored || isNullOrMissing(*stored, QStringLiteral("products"))) return std::nullopt;
    const QJsonValue products = stored->value(QStringLiteral("products"));
    if (!products.isArray()) throw FormatException(QStringLiteral("Expected a list under \"products\""));
    QList<QJsonObject> lines;
    for (const QJsonValue& line : products.toArray()) {
        if (!line.isObject()) throw FormatException(QStringLiteral("Expected Map in \"products\""));
        lines << line.toObject();
    }
    return lines;
}

std::optional<QList<QJsonObject>> TicketLocalDataSource::getPendingRunnerData(const QString& uuid) {
    QUENLA_OR_LOG("getting pending runner data", return std::nullopt, { return readPendingRunnerData(uuid); })
}

void TicketLocalDataSource::removePendingRunnerData(const QString& uuid) {
    QUENLA_OR_LOG("removing pending runner data", return, { _boxes.getBox(kSyncQueue)->remove(runnersKey(uuid)); })
}

// Takes away the kitchen lines and the completion, cancel and runner-comment records. The mark,
// the owner, field edits and queued operations stay, so the ticket is still pending if it was.
void TicketLocalDataSource::removeClosingRecords(const QString& uuid) {
    QUENLA_OR_LOG("removing the closing records of a ticket", return, {
        removeHeld(QStringList{runnersKey(uuid), completionKey(uuid), completionKey(QStringLiteral("pending-cancel::") + uuid),
                               completionKey(QStringLiteral("runner-comment::") + uuid)});
    })
}

// Narrower than removeClosingRecords: a stored completion or cancel of the ticket stays queued.
void TicketLocalDataSource::removeKitchenSend(const QString& uuid) {
    QUENLA_OR_LOG("removing the kitchen send of a ticket", return, {
        removeHeld(QStringList{runnersKey(uuid), completionKey(QStringLiteral("runner-comment::") + uuid)});
    })
}

// Only keys that are present go into the batch, and they go together. If none is present, nothing
// is written.
void TicketLocalDataSource::removeHeld(const QStringList& keys) {
    const auto queue = _boxes.getBox(kSyncQueue);
    boxstore::BoxBatch batch;
    for (const QString& key : keys)
        if (queue->contains(key)) batch.removes << key;
    if (!batch.removes.isEmpty()) queue->apply(batch);
}

// Changes the status in the cached copy alone, without a mark or a queued record. A ticket that is
// not cached is passed over.
void TicketLocalDataSource::markTicketSentToRunners(const QString& uuid) {
    QUENLA_OR_LOG("marking ticket as sent to runners", return, {
        auto ticket = getTicketById(uuid);
        if (!ticket) return;
        ticket->status = TicketStatus::SENT_TO_KITCHEN;
        saveTicket(*ticket);
    })
}

// Saves a ticket and its queued records as one change across two boxes. The queue box first takes
// records, mark and a copy of the ticket in one batch, then the ticket box takes the ticket, then
// the copy goes. If the second write fails, the queue is put back; if the program stops there,
// restoreCopies carries the copy over at the next start. A key named both in records and in
// removes is put, not removed.
void TicketLocalDataSource::saveTicketWithRecords(const TicketModel& ticket, const QMap<QString, QJsonObject>& records,
                                                  bool markPending, const QStringList& removes) {
    QUENLA_OR_CACHE_ERROR("saving ticket with offline records", "Failed to save ticket with offline records to local storage", {
        const auto queue = _boxes.getBox(kSyncQueue);
        boxstore::BoxBatch batch;
        batch.puts = records;
        batch.puts.insert(kCopyPrefix + ticket.uuid, ticket.toJson());
        // A ticket pending already keeps its mark; a new one gets the next.
        if (markPending) {
            // Must precede the test for the mark, because the move itself may create the mark of
            // this very ticket.
            moveOldPendingRecord();
            if (!queue->contains(pendingKey(ticket.uuid))) batch.puts.insert(pendingKey(ticket.uuid), nextMark());
        }
        for (const QString& key : removes)
            if (!batch.puts.contains(key)) batch.removes << key;
        boxstore::BoxBatch undo;
        for (auto it = batch.puts.begin(); it != batch.puts.end(); ++it) {
            // The undo batch has to be built before the queue is changed, while the old values can
            // still be read. A key that existed is put back with its old value, and a new one is
            // removed: if "x" was stored and the mark is new, undo restores "x" and drops the
            // mark. A key to be removed that was absent needs no undo.
            if (const auto old = queue->get(it.key())) undo.puts.insert(it.key(), *old);
            else undo.removes << it.key();
        }
        for (const QString& key : std::as_const(batch.removes))
            if (const auto old = queue->get(key)) undo.puts.insert(key, *old);
        queue->apply(batch);
        try {
            _boxes.getBox(kTickets)->put(ticket.uuid, ticket.toJson());
        } catch (...) {
            // A failing undo is logged and swallowed here so that the rethrow below gives the
            // caller the first error, not this one.
            try {
                queue->apply(undo);
            } catch (const std::exception& error) {
                _log.error(QStringLiteral("Error restoring offline records of %1 - %2").arg(ticket.uuid, errorText(error)));
            }
            throw;
        }
        markRead(ticket.uuid);
        try {
            // Both boxes hold the change already, so failing to drop the copy does not fail the
            // save. A copy left over is picked up by restoreCopies.
            queue->remove(kCopyPrefix + ticket.uuid);
        } catch (const std::exception& error) {
            _log.warning(QStringLiteral("copy of %1 beside its records not dropped - %2").arg(ticket.uuid, errorText(error)));
        }
    })
}

// Merges the field as saveOfflineFieldUpdate does but leaves the writing to saveTicketWithRecords,
// so the ticket, the edit and the mark are stored together. `records` is taken by value because
// the merged fields are added to it, replacing an entry the caller put under that key.
void TicketLocalDataSource::saveTicketWithField(const TicketModel& ticket, const QString& field,
                                                const QJsonValue& value, QMap<QString, QJsonObject> records) {
    QJsonObject fields;
    QUENLA_OR_CACHE_ERROR("reading offline field updates", "Failed to save offline field update", {
        fields = _boxes.getBox(kSyncQueue)->get(fieldsKey(ticket.uuid)).value_or(QJsonObject{});
    })
    fields.insert(field, value);
    fields.insert(QStringLiteral("updatedAt"), nowUtc());
    records.insert(fieldsKey(ticket.uuid), fields);
    saveTicketWithRecords(ticket, records, true);
}

TicketLocalDataSource::TicketLocalDataSource(BoxStoreService& boxes) : _boxes(boxes) {
    // Before the boxes are initialised there is nothing to restore; the counter and the old
    // pending record are then handled on first use.
    if (!_boxes.isInitialised()) return;
    restoreCopies();
    try {
        readLastOrder();
        moveOldPendingRecord();
    } catch (const StateError&) {
        // the boxes are not open yet: the first use does this
    } catch (const std::exception& error) {
        _log.error(QStringLiteral("Error moving the pending set - ") + errorText(error));
    }
}

// Completes changes that stopped between the two boxes and returns how many entries it worked off.
// Each entry is applied to the ticket box before it leaves the queue box, so a stop in between
// only repeats the same step next time. An error other than StateError ends the run with the count
// reached, and the remaining entries wait for the next call.
int TicketLocalDataSource::restoreCopies() {
    int restored = 0;
    try {
        const auto queue = _boxes.getBox(kSyncQueue);
        for (const QString& key : queue->keys()) {
            if (!key.startsWith(kCopyPrefix)) continue;
            if (const auto copy = queue->get(key)) _boxes.getBox(kTickets)->put(key.mid(kCopyPrefix.size()), *copy);
            queue->remove(key);
            ++restored;
        }
        // Drops come after copies, so the replacement of a ticket is stored before the old one
        // goes; a stop in between leaves both rather than neither.
        for (const QString& key : queue->keys()) {
            if (!key.startsWith(kDropPrefix)) continue;
            _boxes.getBox(kTickets)->remove(key.mid(kDropPrefix.size()));
            queue->remove(key);
            ++restored;
        }
    } catch (const StateError&) {
        return 0;  // the boxes are not open yet
    } catch (const std::exception& error) {
        _log.error(QStringLiteral("Error restoring cached tickets - ") + errorText(error));
    }
    if (restored > 0) _log.warning(QStringLiteral("Restored %1 cached tickets written with their records only").arg(restored));
    return restored;
}

#undef QUENLA_OR_CACHE_ERROR
#undef QUENLA_OR_LOG

// Each ticket has one record whose list is read, extended and written back whole, so two changes
// to the same ticket must not overlap. The order of appending is the order in which operations are
// handed out and removed.
void OperationQueueBox::append(const QString& uuid, const QJsonObject& operation) {
    QList<QJsonObject> ops = operations(uuid);
    ops << operation;
    QJsonArray list;
    for (const QJsonObject& op : ops) list.append(op);
    try {
        _boxes.getBox(kSyncQueue)->put(storageKey(uuid), QJsonObject{{QStringLiteral("ops"), list}});
    } catch (const std::exception& error) {
        Logger(QStringLiteral("OcheredOperacijBox")).error(QStringLiteral("Error queueing operation - ") + errorText(error));
        throw CacheException(QStringLiteral("Failed to queue ticket operation in local storage"));
    }
}

// Elements that are no objects are left out, and since each change writes this list back, they
// disappear from the box with the next one. Counts given to the removals refer to this filtered
// list. Box errors pass through unchanged.
QList<QJsonObject> OperationQueueBox::operations(const QString& uuid) const {
    QList<QJsonObject> ops;
    const auto stored = _boxes.getBox(kSyncQueue)->get(storageKey(uuid));
    if (!stored) return ops;
    for (const QJsonValue& op : stored->value(QStringLiteral("ops")).toArray())
        if (op.isObject()) ops << op.toObject();
    return ops;
}

void OperationQueueBox::removeFirst(const QString& uuid) {
    QList<QJsonObject> ops = operations(uuid);
    if (!ops.isEmpty()) ops.removeFirst();
    try {
        const auto box = _boxes.getBox(kSyncQueue);
        // With the last operation gone the whole record goes, so no empty list stays behind.
        if (ops.isEmpty()) {
            box->remove(storageKey(uuid));
            return;
        }
        QJsonArray list;
        for (const QJsonObject& op : ops) list.append(op);
        box->put(storageKey(uuid), QJsonObject{{QStringLiteral("ops"), list}});
    } catch (const std::exception& error) {
        Logger(QStringLiteral("OcheredOperacijBox")).error(QStringLiteral("Error removing operation - ") + errorText(error));
        throw CacheException(QStringLiteral("Failed to remove ticket operation from local storage"));
    }
}

// Works out the removal of the first `count` operations without writing it, so that it can share a
// batch with other changes to the queue box. The batch holds the list as it is now: an operation
// appended before it is applied would be overwritten.
boxstore::BoxBatch OperationQueueBox::writeOff(const QString& uuid, int count) const {
    QList<QJsonObject> ops = operations(uuid);
    // The count is clamped to the list: of three operations, 2 leaves the last, 5 leaves none and
    // -1 leaves all three.
    ops.remove(0, std::clamp<qsizetype>(count, 0, ops.size()));
    boxstore::BoxBatch batch;
    if (ops.isEmpty()) {
        batch.removes << storageKey(uuid);
        return batch;
    }
    QJsonArray list;
    for (const QJsonObject& op : ops) list.append(op);
    batch.puts.insert(storageKey(uuid), QJsonObject{{QStringLiteral("ops"), list}});
    return batch;
}

// Removes the operations in one write, so a failure does not leave just some of them gone. A count
// of zero or less returns early, since writeOff would only write the same list again.
void OperationQueueBox::removeFirstN(const QString& uuid, int count) {
    if (count <= 0) return;
    try {
        _boxes.getBox(kSyncQueue)->apply(writeOff(uuid, count));
    } catch (const std::exception& error) {
        Logger(QStringLiteral("OcheredOperacijBox")).error(QStringLiteral("Error removing operations - ") + errorText(error));
        throw CacheException(QStringLiteral("Failed to remove ticket operations from local storage"));
    }
}

}  // namespace quenla
