#pragma once

#include "core/utils/logger.h"
#include "data/models/ticket_model.h"
#include "data/datasources/local/institution_cache_cleaner.h"
#include "boxstore/box.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace quenla {

class BoxStoreService;

// The till's cached tickets (box "tickets", keyed by uuid) and the work not yet sent to the
// back office (box "sync_queue"): a pending mark per ticket "pending_<u>" {"order": n},
// "owner_<u>", "fields_<u>", "completion_<id>", "runners_<u>" and the edit queue "ops_<u>".
// The one record "pending_tickets" {"uuids": [...]} of older tills is moved to marks of their
// own in one transaction when the store meets it.
//
// Operations that lose nothing when they fail only log; the others throw CacheException.
// Writes of offline records throw too, so that a record is never lost without the caller
// knowing. A cached ticket that cannot be read is left stored, logged and listed by
// skipped(); the other tickets are read on.
class TicketLocalDataSource : public TicketCacheClearing {
public:
    // Puts back the cached copies that a process ended between a ticket's records and its copy
    // left behind (`restoreCopies`), and moves the pending record of older tills.
    explicit TicketLocalDataSource(BoxStoreService& boxes);

    static QString ownerKey(const QString& uuid) { return QStringLiteral("owner_") + uuid; }
    static QString fieldsKey(const QString& uuid) { return QStringLiteral("fields_") + uuid; }
    static QString completionKey(const QString& id) { return QStringLiteral("completion_") + id; }
    static QString runnersKey(const QString& uuid) { return QStringLiteral("runners_") + uuid; }
    static QString pendingKey(const QString& uuid) { return QStringLiteral("pending_") + uuid; }

    // The box folder the store writes to.
    BoxStoreService& boxStore() const { return _boxes; }

    void saveTicket(const TicketModel& ticket);
    // Replaces the cache by the back office's list, keeping every pending ticket and the
    // local copy of one with unsent edits or closed here but not yet there.
    void saveTickets(const QList<TicketModel>& tickets);
    // Greatest "createdAt" text first; unreadable tickets are skipped.
    QList<TicketModel> getTickets();
    std::optional<TicketModel> getTicketById(const QString& uuid);
    void deleteTicket(const QString& uuid);
    void clearTicketsExceptPending() override;

    // Pending tickets in the order they were marked. A uuid with neither a cached copy nor
    // queued work leaves the pending set; one whose copy cannot be read stays in it.
    QList<TicketModel> getPendingSyncTickets();
    // How many getPendingSyncTickets would give, without reading a ticket or writing a mark:
    // the pending tickets with a copy here, less those whose copy could not be read (a copy
    // not read since the start counts until it is). Throws CacheException.
    int countPendingSyncTickets();
    // Writes nothing when the ticket is pending already.
    void markTicketForSync(const QString& uuid);
    void removeTicketFromSync(const QString& uuid);
    // Records (full keys) of a ticket kept without a cached copy, and its pending mark, in one
    // transaction. Throws CacheException.
    void saveRecordsAndMark(const QString& uuid, const QMap<QString, QJsonObject>& records);

    void saveTicketOwner(const QString& uuid, const QJsonObject& owner);
    std::optional<QJsonObject> getTicketOwner(const QString& uuid);
    void removeTicketOwner(const QString& uuid);

    void saveOfflineFieldUpdate(const QString& uuid, const QString& field, const QJsonValue& value);
    std::optional<QJsonObject> getOfflineFieldUpdates(const QString& uuid);
    void removeOfflineFieldUpdates(const QString& uuid);
    QStringList getTicketsWithPendingFieldUpdates();
    // Takes out the entries of `sent` whose stored value is still the one sent (an edit written
    // since stays); the record goes when nothing but "updatedAt" is left. Logged only.
    void removeSentFieldUpdates(const QString& uuid, const QJsonObject& sent);

    void saveOfflineCompletionData(const QString& id, const QJsonObject& record);
    std::optional<QJsonObject> getOfflineCompletionData(const QString& id);
    void removeOfflineCompletionData(const QString& id);

    void savePendingRunnerData(const QString& uuid, const QList<QJsonObject>& lines);
    std::optional<QList<QJsonObject>> getPendingRunnerData(const QString& uuid);
    // The same, but an unreadable record throws instead of reading as none.
    std::optional<QList<QJsonObject>> readPendingRunnerData(const QString& uuid);
    void removePendingRunnerData(const QString& uuid);

    // A ticket the replay delivered leaves "sync_queue" in one transaction: out of the pending
    // set, its owner record, its replay progress and (when asked) its field edits removed, with
    // `more` (such as its written-off operations) applied in the same write. Throws CacheException.
    void finishSync(const QString& uuid, bool withFieldEdits, const boxstore::BoxBatch& more = {});
    // A ticket made here that the back office now holds as `synced`: one write of "sync_queue"
    // lets it go (as finishSync, with all its records) and keeps `synced` and a mark to drop
    // the old copy until "tickets" is written; a start finishes what a stop in between left
    // (`restoreCopies`). `more` goes in the first write. Throws CacheException.
    void finishCreatedSync(const QString& uuid, const TicketModel& synced, const boxstore::BoxBatch& more = {});

    // A sale taken out of the replay for a person: one write keeps `record` as "aside_<u>" and
    // lets the ticket leave the pending set with all its records. Throws CacheException.
    void setSaleAside(const QString& uuid, const QJsonObject& record);
    // The records kept so, in key order.
    QList<QJsonObject> salesSetAside();

    // The closing of a ticket reached the back office: its completion or cancel, its kitchen send
    // and the send's comment leave in one write, so that a stop between them leaves no kitchen
    // send without its cancel; nothing is written when none is held. Logged only.
    void removeClosingRecords(const QString& uuid);
    // A kitchen send went or is dropped: its lines and its comment leave in one write. Logged only.
    void removeKitchenSend(const QString& uuid);

    void markTicketSentToRunners(const QString& uuid);

    // The ticket and its "sync_queue" records (full keys) together, with the uuid added to
    // the pending set when asked: the records in one transaction with a copy of the ticket
    // ("kopiya_<u>"), then the ticket, then the copy is dropped; a process ended in between
    // gets the ticket from the copy at the next start. When the ticket cannot be written the
    // records are put back as they were. `removes` (full keys) leave in the same transaction.
    // Throws CacheException.
    void saveTicketWithRecords(const TicketModel& ticket, const QMap<QString, QJsonObject>& records,
                               bool markPending, const QStringList& removes = {});
    // The same with one deferred field edit merged into the ticket's "fields_" record, and the
    // ticket marked pending: the record is written before the copy. Throws CacheException.
    void saveTicketWithField(const TicketModel& ticket, const QString& field, const QJsonValue& value,
                             QMap<QString, QJsonObject> records);

    // The copies that saveTicketWithRecords or finishCreatedSync wrote with the records
    // ("kopiya_<u>") but whose own write did not follow go to "tickets", and the copies marked
    // to go ("drop_<u>") leave it; the number put back. Logged only.
    int restoreCopies();

    // The ticket is in the pending set (marked, or listed in an older till's record).
    bool isPending(const QString& uuid) const;

    // The ticket has queued edits or deferred field edits: a copy from the back office must not
    // replace the cached one yet.
    bool hasUnsentEdits(const QString& uuid) const;

    // A copy from the back office must not replace the cached one: the ticket has work kept
    // for the replay (queued or deferred edits, a kitchen send, a completion or cancel), or it
    // is pending and closed here but not there.
    bool keepsCachedCopy(const QString& uuid, TicketStatus fetched);

    // Uuids of cached tickets that could not be read, for the sync status.
    QStringList skipped() const { return _skipped; }

private:
    // Moves the uuids of an older till's "pending_tickets" record to marks of their own, after
    // the marks there are, and drops the record, in one transaction. Throws when it cannot.
    void moveOldPendingRecord() const;
    // The uuids an old record that could not be moved still holds (logged), else none.
    QStringList unmovedPending() const;
    // Pending uuids in the order they were marked.
    QStringList pendingUuids() const;
    QSet<QString> pendingSet() const;
    // The mark of the next ticket to join the set.
    QJsonObject nextMark() const;
    void readLastOrder() const;
    bool hasQueuedWork(const QString& uuid) const;
    // Removes those of `keys` that "sync_queue" holds, in one write; none held, nothing is written.
    void removeHeld(const QStringList& keys);
    // The stored ticket, or nullopt; throws (and lists the uuid) when it cannot be read.
    std::optional<TicketModel> readTicket(const QString& uuid);
    void markSkipped(const QString& uuid);
    void markRead(const QString& uuid) { _skipped.removeAll(uuid); }

    BoxStoreService& _boxes;
    QStringList _skipped;
    // The greatest order given to a mark, read from the marks when the store is built (or
    // first needed, when the boxes were not open yet).
    mutable std::optional<qint64> _lastOrder;
    Logger _log{QStringLiteral("TicketLocalDataSource")};
};

// The per-ticket queue of edits made without a connection, oldest first, under "ops_<u>" of
// "sync_queue" as {"ops": [operation, ...]}. Failed writes throw CacheException.
class OperationQueueBox {
public:
    explicit OperationQueueBox(BoxStoreService& boxes) : _boxes(boxes) {}

    static QString storageKey(const QString& uuid) { return QStringLiteral("ops_") + uuid; }

    // Appends an operation.
    void append(const QString& uuid, const QJsonObject& operation);
    // The queued operations; elements that are not objects are left out.
    QList<QJsonObject> operations(const QString& uuid) const;
    bool hasAny(const QString& uuid) const { return !operations(uuid).isEmpty(); }
    // Drops the oldest operation; the key goes with the last one.
    void removeFirst(const QString& uuid);
    // The write that drops the first `count` operations (the key with the last one), for a
    // caller to apply alone or with other records of "sync_queue".
    boxstore::BoxBatch writeOff(const QString& uuid, int count) const;
    // Drops the first `count` operations in one transaction.
    void removeFirstN(const QString& uuid, int count);

private:
    BoxStoreService& _boxes;
};

}  // namespace quenla
