#pragma once

#include "core/errors/exceptions.h"
#include "core/utils/logger.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <optional>
#include <span>
#include <utility>

namespace quenla {

// The JSON kind of a value as named in errors ("array", "string", ...).
QString jsonTypeName(const QJsonValue& value);

// A JSON object, or a FormatException "Expected a JSON object but got <kind>".
QJsonObject asJsonMap(const QJsonValue& value);
std::optional<QJsonObject> asJsonMapOrNull(const QJsonValue& value);

// A whole number, without an exception for anything else (none for text, fractions, overflow).
std::optional<qint64> wholeNumber(const QJsonValue& value);
// JSON keys are always text here, so normalising returns the value as it is.
QJsonValue normalizeJsonValue(const QJsonValue& value);

// How a bad record is named in logs: "uuid", else "id", else "number", else "#<index>".
QString jsonRecordName(const QJsonValue& element, qsizetype index);

// All records or none: one unreadable record fails the whole list with a FormatException.
template <class T>
QList<T> parseListStrict(const QString& label, const QJsonArray& list,
                         const std::function<T(const QJsonObject&)>& fromJson) {
    QList<T> records;
    records.reserve(list.size());
    QStringList failed;
    for (qsizetype i = 0; i < list.size(); ++i) {
        try {
            records.append(fromJson(asJsonMap(list.at(i))));
        } catch (...) {
            const QString name = jsonRecordName(list.at(i), i);
            failed << name;
            Logger(label).error(QStringLiteral("failed to parse record ") + name + QStringLiteral(" - ") +
                                describeError(std::current_exception()));
        }
    }
    if (!failed.isEmpty()) {
        throw FormatException(
            QStringLiteral("Failed to parse %1 of %2 %3 records (id: %4). Refusing to return a partial "
                           "list: a dropped record is a lost sale.")
                .arg(failed.size())
                .arg(list.size())
                .arg(label, failed.join(QStringLiteral(", "))));
    }
    return records;
}

// The readable records and the number skipped; bad rows are logged and left out. `count`: the
// first rows only (a bound in count), else all.
template <class T>
std::pair<int, QList<T>> parseListLenient(const QString& label, const QJsonArray& list,
                                          const std::function<T(const QJsonObject&)>& fromJson, qsizetype count = -1) {
    QList<T> records;
    int skipped = 0;
    const qsizetype end = count < 0 ? list.size() : std::min(count, list.size());
    records.reserve(end);
    for (qsizetype i = 0; i < end; ++i) {
        try {
            records.append(fromJson(asJsonMap(list.at(i))));
        } catch (...) {
            ++skipped;
            Logger(label).error(QStringLiteral("skipped unparsable row - ") +
                                describeError(std::current_exception()));
        }
    }
    return {skipped, records};
}

// A row of a box: an object, or the compact text of one (read at the last moment, so no more
// than one parsed row is alive at a time).
inline QJsonObject rowObject(const QJsonObject& row) { return row; }
inline QJsonObject rowObject(const QByteArray& row) { return QJsonDocument::fromJson(row).object(); }

// The same over rows that are objects already or their texts (a box's values, whole or a part):
// no array is built of them.
template <class T, class Row>
std::pair<int, QList<T>> parseListLenient(const QString& label, std::span<const Row> rows,
                                          const std::function<T(const QJsonObject&)>& fromJson) {
    QList<T> records;
    records.reserve(qsizetype(rows.size()));
    int skipped = 0;
    for (const Row& row : rows) {
        try {
            records.append(fromJson(rowObject(row)));
        } catch (...) {
            ++skipped;
            Logger(label).error(QStringLiteral("skipped unparsable row - ") + describeError(std::current_exception()));
        }
    }
    return {skipped, records};
}

template <class T>
std::pair<int, QList<T>> parseListLenient(const QString& label, const QList<QJsonObject>& rows,
                                          const std::function<T(const QJsonObject&)>& fromJson) {
    return parseListLenient<T, QJsonObject>(label, std::span<const QJsonObject>(rows.data(), size_t(rows.size())),
                                            fromJson);
}

// Of records that share an id the first is kept; the number of the others left out, with one
// word in the log for all of them.
template <class T>
int keepFirstOfEachId(QList<T>& records, const QString& label) {
    QSet<QString> seen;
    seen.reserve(records.size());
    qsizetype kept = 0;
    QString firstRepeated;
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (seen.contains(records[i].id)) {
            if (firstRepeated.isEmpty()) firstRepeated = records[i].id;
            continue;
        }
        seen.insert(records[i].id);
        if (kept != i) records[kept] = std::move(records[i]);
        ++kept;
    }
    const int dropped = int(records.size() - kept);
    if (dropped == 0) return 0;
    records.resize(kept);
    Logger(label).warning(QStringLiteral("skipped %1 records whose id an earlier one has (the first: %2)").arg(dropped).arg(firstRepeated));
    return dropped;
}

}  // namespace quenla
