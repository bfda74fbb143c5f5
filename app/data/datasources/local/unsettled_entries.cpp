/*
 * Keeps a map of JSON entries for one kind in memory and mirrors each change to a box shared by
 * several kinds. Every method goes through loaded(), which fills the map once, so the memory
 * answers reads and the box is only a copy for the next start.
 */
#include "data/datasources/local/unsettled_entries.h"

#include "boxstore/box.h"
#include "core/errors/exceptions.h"
#include "data/datasources/local/box_store_service.h"

namespace quenla {

QHash<QString, QJsonObject>& UnsettledEntries::loaded() const {
    if (_entries) return *_entries;
    // The map is set before the box is read, so a read that throws is not tried again: the entries
    // read up to then stay and later calls return them.
    _entries.emplace();
    if (!_boxes) return *_entries;
    try {
        const std::shared_ptr<boxstore::Box> box = _boxes->getBox(kBox);
        const QString prefix = _kind + QLatin1Char(':');
        for (const QString& key : box->keys()) {
            if (!key.startsWith(prefix)) continue;
            // The map's keys have no prefix: for the kind "a", the box key "a:17" becomes "17".
            if (const std::optional<QJsonObject> value = box->get(key)) _entries->insert(key.mid(prefix.size()), *value);
        }
        if (!_entries->isEmpty()) _log.info(QStringLiteral("%1 %2 entr(ies) kept from before").arg(_entries->size()).arg(_kind));
    } catch (...) {
        _log.error(QStringLiteral("%1 entries not read - %2").arg(_kind, describeError(std::current_exception())));
    }
    return *_entries;
}

std::optional<QJsonObject> UnsettledEntries::get(const QString& key) const {
    const QHash<QString, QJsonObject>& entries = loaded();
    const auto found = entries.constFind(key);
    if (found == entries.cend()) return std::nullopt;
    return *found;
}

QHash<QString, QJsonObject> UnsettledEntries::all() const { return loaded(); }

void UnsettledEntries::put(const QString& key, const QJsonObject& value) {
    // Memory first: a failed write still leaves the entry to be found until the process ends.
    loaded().insert(key, value);
    if (!_boxes) return;
    try {
        _boxes->getBox(kBox)->put(boxKey(key), value);
    } catch (...) {
        _log.error(QStringLiteral("%1 not written to disk - %2").arg(boxKey(key), describeError(std::current_exception())));
    }
}

void UnsettledEntries::remove(const QString& key) {
    // A key unknown in memory costs no access to the box.
    if (loaded().remove(key) == 0) return;
    if (!_boxes) return;
    try {
        _boxes->getBox(kBox)->remove(boxKey(key));
    } catch (...) {
        _log.error(QStringLiteral("%1 not removed from disk - %2").arg(boxKey(key), describeError(std::current_exception())));
    }
}

}  // namespace quenla
