#pragma once

#include "core/errors/exceptions.h"
#include "core/utils/logger.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

namespace quenla {

// The JSON kind of a value as named in errors ("array", "string", ...).
QString jsonTypeName(const QJsonValue& value);

// A JSON object, or a FormatException "Expected a JSON object but got <kind>".
QJsonObject asJsonMap(const QJsonValue& value);
std::optional<QJsonObject> asJsonMapOrNull(const QJsonValue& value);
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

// The readable records and the number skipped; bad rows are logged and left out.
template <class T>
std::pair<int, QList<T>> parseListLenient(const QString& label, const QJsonArray& list,
                                          const std::function<T(const QJsonObject&)>& fromJson) {
    QList<T> records;
    int skipped = 0;
    for (qsizetype i = 0; i < list.size(); ++i) {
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

// The same over rows that are objects already (a box's values): no array is built of them.
template <class T>
std::pair<int, QList<T>> parseListLenient(const QString& label, const QList<QJsonObject>& rows,
                                          const std::function<T(const QJsonObject&)>& fromJson) {
    QList<T> records;
    records.reserve(rows.size());
    int skipped = 0;
    for (const QJsonObject& row : rows) {
        try {
            records.append(fromJson(row));
        } catch (...) {
            ++skipped;
            Logger(label).error(QStringLiteral("skipped unparsable row - ") + describeError(std::current_exception()));
        }
    }
    return {skipped, records};
}

}  // namespace quenla
