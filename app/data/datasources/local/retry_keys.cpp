/*
 * Remembers, per kind, what was sent without a settled outcome, in one process-wide memo of
 * UnsettledEntries. The objects of both classes hold just their kind, so two of the same class and
 * kind share their entries, while the prefixes keep a retry kind and a changes kind of equal name
 * apart.
 */
#include "data/datasources/local/retry_keys.h"

#include "data/datasources/local/unsettled_entries.h"

#include <QHash>
#include <QJsonObject>

namespace quenla {

namespace {

struct RetryMemo {
    BoxStoreService* boxes = nullptr;
    QHash<QString, UnsettledEntries> kinds;
};

RetryMemo& retryMemo() {
    static RetryMemo memo;
    return memo;
}

// `kind` is the entries' kind in the box: "retry_<kind>" of RetryKeys, "changes_<kind>" of
// UnsettledChanges.
UnsettledEntries& entriesOf(const QString& kind) {
    // Entries are made on first use with the box folder known at that moment. The reference holds
    // until the memo next grows or is cleared, so callers use it at once.
    RetryMemo& memo = retryMemo();
    auto found = memo.kinds.find(kind);
    if (found == memo.kinds.end()) found = memo.kinds.insert(kind, UnsettledEntries(memo.boxes, kind));
    return *found;
}

UnsettledEntries& retryEntriesOf(const QString& kind) { return entriesOf(QStringLiteral("retry_") + kind); }
UnsettledEntries& changeEntriesOf(const QString& kind) { return entriesOf(QStringLiteral("changes_") + kind); }

}  // namespace

QString RetryKeys::keyFor(const QString& signature, const QString& fresh) const {
    const std::optional<QJsonObject> kept = retryEntriesOf(_kind).get(signature);
    const QString key = kept ? kept->value(QStringLiteral("key")).toString() : QString();
    // An entry whose key is missing or no string counts as none. The fresh key is not stored here;
    // that takes a call to keep.
    return key.isEmpty() ? fresh : key;
}

void RetryKeys::keep(const QString& signature, const QString& key) const {
    retryEntriesOf(_kind).put(signature, QJsonObject{{QStringLiteral("key"), key}});
}

void RetryKeys::settle(const QString& signature) const { retryEntriesOf(_kind).remove(signature); }

void RetryKeys::keepIn(BoxStoreService* boxes) {
    RetryMemo& memo = retryMemo();
    memo.boxes = boxes;
    // Entries made earlier were built with the former folder; without this they would go on using
    // it.
    memo.kinds.clear();
}

QHash<QString, QJsonObject> UnsettledChanges::all() const { return changeEntriesOf(_kind).all(); }

bool UnsettledChanges::holds(const QString& key) const { return changeEntriesOf(_kind).get(key).has_value(); }

void UnsettledChanges::keep(const QString& key, const QJsonObject& what) const { changeEntriesOf(_kind).put(key, what); }

void UnsettledChanges::settle(const QString& key) const { changeEntriesOf(_kind).remove(key); }

}  // namespace quenla
