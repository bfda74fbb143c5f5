#pragma once

#include "boxstore/box.h"

#include <QJsonArray>
#include <QStringList>

#include <algorithm>
#include <utility>

namespace quenla::test {

// The uuids a "sync_queue" box holds as pending, read from its entries as stored: an older
// till's one record "pending_tickets" {"uuids": [...]} as it is, then the marks
// "pending_<uuid>" {"order": n} in their order.
inline QStringList storedPending(const boxstore::Box& queue) {
    const QString record = QStringLiteral("pending_tickets");
    const QString prefix = QStringLiteral("pending_");
    QStringList uuids;
    for (const QJsonValue& v : queue.get(record).value_or(QJsonObject{}).value(QStringLiteral("uuids")).toArray())
        uuids << v.toString();
    QList<std::pair<qint64, QString>> marks;
    for (const QString& key : queue.keys())
        if (key.startsWith(prefix) && key != record)
            marks.append({queue.get(key)->value(QStringLiteral("order")).toInteger(), key.mid(prefix.size())});
    std::stable_sort(marks.begin(), marks.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& mark : std::as_const(marks)) uuids << mark.second;
    return uuids;
}

}  // namespace quenla::test
