/*
 * Keeps unanswered additions in one box and the ids of answered items in another, with the
 * answered ids also held in a hash for lookups. readAnswered has to run before read, because read
 * drops an entry whose ids are all in that hash. Box failures are caught and logged, in both reads
 * entry by entry, so one bad record doesn't stop the rest from loading. A null box turns the disk
 * steps into no-ops while the hash keeps working.
 */
#include "presentation/providers/qr_additions_memory.h"

#include "core/errors/exceptions.h"
#include "core/utils/clock.h"

#include <boxstore/box.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <utility>

namespace quenla {

namespace {

// An order's answered items are kept this long after the last one.
constexpr qint64 kAnsweredKeptDays = 30;

// The box entry of an addition: its record, whether it was put off and when it came.
QJsonObject qrAdditionEntry(const PendingItemsAddition& addition, bool deferred) {
    QJsonObject entry = addition.toJson();
    entry.insert(QStringLiteral("deferred"), deferred);
    return entry;
}

}  // namespace

QrAdditionsMemory::QrAdditionsMemory(std::shared_ptr<boxstore::Box> additions, std::shared_ptr<boxstore::Box> answered)
    : _box(std::move(additions)), _answeredBox(std::move(answered)) {}

QrAdditionsMemory::Kept QrAdditionsMemory::read() {
    Kept kept;
    if (!_box) return kept;
    QList<PendingItemsAddition>& queue = kept.queue;
    for (const QString& key : _box->keys()) {
        try {
            const std::optional<QJsonObject> entry = _box->get(key);
            if (!entry) continue;
            const PendingItemsAddition addition = PendingItemsAddition::fromJson(*entry);
            // Answered, and stopped before it left the box.
            const QList<qint64> ids = addition.itemIds();
            // The emptiness test matters: all_of is true for an empty list, so without it an
            // addition whose items carry no ids would count as answered and be deleted.
            if (!ids.isEmpty() && std::ranges::all_of(ids, [&](qint64 id) { return answered(addition.uuid, id); })) {
                forget(addition);
                // forget removes the entry under the key computed today; an entry still lying
                // under an older key needs its own removal.
                if (key != addition.boxKey()) _box->remove(key);
                continue;
            }
            // Entries from before the queue was kept are those put off.
            const bool deferred = entry->value(QStringLiteral("deferred")).toBool(true);
            (deferred ? kept.deferred : queue).append(addition);
            // Carries the numbering over a restart: with stored arrivals 3 and 7, nextArrival
            // hands out 8, so new additions sort behind those read here.
            _lastArrival = std::max(_lastArrival, addition.arrival);
            // Written under an older key: written anew.
            if (key != addition.boxKey()) {
                store(addition, deferred);
                if (key != addition.boxKey()) {
                    try {
                        _box->remove(key);
                    } catch (...) {
                        _log.error(QStringLiteral("Addition under the older key %1 not removed: %2")
                                       .arg(key, describeError(std::current_exception())));
                    }
                }
            }
        } catch (...) {
            _log.warning(QStringLiteral("Deferred addition %1 skipped: %2").arg(key, describeError(std::current_exception())));
        }
    }
    std::sort(kept.deferred.begin(), kept.deferred.end(),
              [](const PendingItemsAddition& a, const PendingItemsAddition& b) { return a.orderCreatedAt < b.orderCreatedAt; });
    std::sort(queue.begin(), queue.end(),
              [](const PendingItemsAddition& a, const PendingItemsAddition& b) { return a.arrival < b.arrival; });
    return kept;
}

void QrAdditionsMemory::store(const PendingItemsAddition& addition, bool deferred) {
    if (!_box) return;
    try {
        _box->put(addition.boxKey(), qrAdditionEntry(addition, deferred));
    } catch (...) {
        _log.error(QStringLiteral("Addition of order %1 not stored: %2").arg(addition.uuid, describeError(std::current_exception())));
    }
}

void QrAdditionsMemory::forget(const PendingItemsAddition& addition) {
    if (!_box) return;
    try {
        _box->remove(addition.boxKey());
    } catch (...) {
        _log.error(QStringLiteral("Addition of order %1 not removed from its box: %2")
                       .arg(addition.uuid, describeError(std::current_exception())));
    }
}

void QrAdditionsMemory::readAnswered() {
    if (!_answeredBox) return;
    const QDateTime oldest = appClock().now().addDays(-kAnsweredKeptDays);
    for (const QString& key : _answeredBox->keys()) {
        try {
            const std::optional<QJsonObject> entry = _answeredBox->get(key);
            if (!entry) continue;
            const QDateTime at = QDateTime::fromString(entry->value(QStringLiteral("at")).toString(), Qt::ISODateWithMs);
            // An entry whose time can't be read is kept and its ids still count as answered. With
            // 30 days kept, an entry of 1 March leaves at the first reading after 31 March at the
            // same hour.
            if (at.isValid() && at < oldest) {
                _answeredBox->remove(key);
                continue;
            }
            for (const QJsonValue& id : entry->value(QStringLiteral("items")).toArray())
                if (id.isDouble()) _answeredItems[key].insert(id.toInteger());
        } catch (...) {
            _log.warning(QStringLiteral("Answered items of order %1 not read: %2").arg(key, describeError(std::current_exception())));
        }
    }
}

void QrAdditionsMemory::markAnswered(const QString& orderUuid, const QList<qint64>& itemIds) {
    QSet<qint64>& known = _answeredItems[orderUuid];
    const qsizetype before = known.size();
    for (const qint64 id : itemIds)
        if (id > 0) known.insert(id);
    // Ids known already cause no write, so repeating an answer doesn't renew the entry's time or
    // lengthen its stay. Without a box the hash alone remembers the ids.
    if (known.size() == before || !_answeredBox) return;
    // A QSet has no fixed order; sorting makes the stored array the same for the same ids, as in 9
    // and 4 giving [4, 9].
    QList<qint64> sorted(known.begin(), known.end());
    std::sort(sorted.begin(), sorted.end());
    QJsonArray items;
    for (const qint64 id : sorted) items.append(id);
    try {
        _answeredBox->put(orderUuid, QJsonObject{{QStringLiteral("items"), items},
                                                       {QStringLiteral("at"), appClock().now().toString(Qt::ISODateWithMs)}});
    } catch (...) {
        _log.error(QStringLiteral("Answered items of order %1 not stored: %2").arg(orderUuid, describeError(std::current_exception())));
    }
}

bool QrAdditionsMemory::answered(const QString& orderUuid, qint64 itemId) const {
    // constFind leaves the hash as it is, where operator[] would need a non-const hash and add an
    // empty set for each order asked about.
    const auto found = _answeredItems.constFind(orderUuid);
    return found != _answeredItems.cend() && found->contains(itemId);
}

}  // namespace quenla
