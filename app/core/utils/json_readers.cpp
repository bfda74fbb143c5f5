/*
 * Reads loosely typed JSON values for the list parsers and their logs. A value of the wrong kind
 * either throws a FormatException or comes back as nothing, depending on the function. Text taken
 * from a record goes through outsideText before it is used as a name.
 */
#include "core/utils/json_readers.h"

#include "core/utils/outside_text.h"

#include <QJsonDocument>

#include <cmath>

namespace quenla {

QString jsonTypeName(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Null: return QStringLiteral("null");
    case QJsonValue::Bool: return QStringLiteral("bool");
    case QJsonValue::Double: return QStringLiteral("number");
    case QJsonValue::String: return QStringLiteral("string");
    case QJsonValue::Array: return QStringLiteral("array");
    case QJsonValue::Object: return QStringLiteral("object");
    case QJsonValue::Undefined: return QStringLiteral("undefined");
    }
    return QStringLiteral("unknown");
}

QJsonObject asJsonMap(const QJsonValue& value) {
    if (!value.isObject())
        throw FormatException(QStringLiteral("Expected a JSON object but got ") + jsonTypeName(value));
    return value.toObject();
}

// Only null and undefined count as absent; a value of another wrong kind, such as a string, still
// throws.
std::optional<QJsonObject> asJsonMapOrNull(const QJsonValue& value) {
    if (value.isNull() || value.isUndefined()) return std::nullopt;
    return asJsonMap(value);
}

QJsonValue normalizeJsonValue(const QJsonValue& value) { return value; }

QString jsonRecordName(const QJsonValue& element, qsizetype index) {
    if (element.isObject()) {
        const QJsonObject object = element.toObject();
        for (const char* key : {"uuid", "id", "number"}) {
            const QJsonValue v = object.value(QLatin1String(key));
            // A null key falls through to the next one, so {"uuid": null, "id": 7} is named "7".
            if (v.isNull() || v.isUndefined()) continue;
            if (v.isString()) return outsideText(v.toString());
            if (v.isDouble()) return v.toVariant().toString();
            // QJsonDocument takes only an array or object at its root, so the value is wrapped and
            // the brackets cut off: [true] gives true.
            return outsideText(QString::fromUtf8(QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact)).mid(1).chopped(1));
        }
    }
    return QStringLiteral("#") + QString::number(index);
}

std::optional<qint64> wholeNumber(const QJsonValue& value) {
    if (!value.isDouble()) return std::nullopt;
    const double d = value.toDouble();
    // The bound lies just under 2^63 (about 9.223e18), because casting a double outside the qint64
    // range is undefined.
    if (!std::isfinite(d) || std::trunc(d) != d || std::abs(d) >= 9.2e18) return std::nullopt;
    return qint64(d);
}

}  // namespace quenla
