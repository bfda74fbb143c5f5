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

UnsettledEntries& entriesOf(const QString& kind) {
    RetryMemo& memo = retryMemo();
    auto found = memo.kinds.find(kind);
    if (found == memo.kinds.end()) found = memo.kinds.insert(kind, UnsettledEntries(memo.boxes, QStringLiteral("retry_") + kind));
    return *found;
}

}  // namespace

QString RetryKeys::keyFor(const QString& signature, const QString& fresh) const {
    const std::optional<QJsonObject> kept = entriesOf(_kind).get(signature);
    const QString key = kept ? kept->value(QStringLiteral("key")).toString() : QString();
    return key.isEmpty() ? fresh : key;
}

void RetryKeys::keep(const QString& signature, const QString& key) const {
    entriesOf(_kind).put(signature, QJsonObject{{QStringLiteral("key"), key}});
}

void RetryKeys::settle(const QString& signature) const { entriesOf(_kind).remove(signature); }

void RetryKeys::keepIn(BoxStoreService* boxes) {
    RetryMemo& memo = retryMemo();
    memo.boxes = boxes;
    memo.kinds.clear();
}

}  // namespace quenla
