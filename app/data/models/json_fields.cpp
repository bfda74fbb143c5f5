#include "data/models/json_fields.h"

#include "core/errors/exceptions.h"
#include "core/utils/json_readers.h"

#include <QVariant>

#include <cmath>

namespace quenla::json {

namespace {

[[noreturn]] void wrongKind(const QString& key, const QString& expected, const QJsonValue& value) {
    throw FormatException(QStringLiteral("Expected %1 under \"%2\" but got %3").arg(expected, key, jsonTypeName(value)));
}

[[noreturn]] void missing(const QString& key) {
    throw FormatException(QStringLiteral("Missing required key \"%1\"").arg(key));
}

bool storedAsInteger(const QJsonValue& value) {
    return value.toVariant().typeId() == QMetaType::LongLong;
}

// 2^63: the first double outside qint64.
constexpr double kInt64Limit = 9223372036854775808.0;

qint64 fromWholeDouble(double d, const QString& key, const QJsonValue& value) {
    if (!std::isfinite(d) || d >= kInt64Limit || d < -kInt64Limit) wrongKind(key, QStringLiteral("a 64-bit integer"), value);
    return static_cast<qint64>(d);
}

}  // namespace

std::optional<QJsonValue> present(const QJsonObject& object, const QString& key) {
    const QJsonValue value = object.value(key);
    if (value.isNull() || value.isUndefined()) return std::nullopt;
    return value;
}

QString requiredText(const QJsonObject& object, const QString& key) {
    const auto value = present(object, key);
    if (!value) missing(key);
    if (!value->isString()) wrongKind(key, QStringLiteral("text"), *value);
    return value->toString();
}

std::optional<QString> optionalText(const QJsonObject& object, const QString& key) {
    const auto value = present(object, key);
    if (!value) return std::nullopt;
    if (!value->isString()) wrongKind(key, QStringLiteral("text"), *value);
    return value->toString();
}

QJsonObject requiredObject(const QJsonObject& object, const QString& key) {
    const auto value = present(object, key);
    if (!value) missing(key);
    if (!value->isObject()) wrongKind(key, QStringLiteral("an object"), *value);
    return value->toObject();
}

std::optional<QJsonObject> optionalObject(const QJsonObject& object, const QString& key) {
    const auto value = present(object, key);
    if (!value) return std::nullopt;
    if (!value->isObject()) wrongKind(key, QStringLiteral("an object"), *value);
    return value->toObject();
}

std::optional<QJsonArray> optionalArray(const QJsonObject& object, const QString& key) {
    const auto value = present(object, key);
    if (!value) return std::nullopt;
    if (!value->isArray()) wrongKind(key, QStringLiteral("an array"), *value);
    return value->toArray();
}

bool flag(const QJsonObject& object, const QString& key, bool whenMissing) {
    const auto value = present(object, key);
    if (!value) return whenMissing;
    if (!value->isBool()) wrongKind(key, QStringLiteral("a bool"), *value);
    return value->toBool();
}

qint64 truncatedNumber(const QJsonValue& value, const QString& key) {
    if (!value.isDouble()) wrongKind(key, QStringLiteral("a number"), value);
    if (storedAsInteger(value)) return value.toInteger();
    return fromWholeDouble(std::trunc(value.toDouble()), key, value);
}

qint64 requiredTruncated(const QJsonObject& object, const QString& key) {
    const auto value = present(object, key);
    if (!value) missing(key);
    return truncatedNumber(*value, key);
}

std::optional<qint64> optionalTruncated(const QJsonObject& object, const QString& key) {
    const auto value = present(object, key);
    if (!value) return std::nullopt;
    return truncatedNumber(*value, key);
}

qint64 wholeNumber(const QJsonValue& value, const QString& key) {
    if (!value.isDouble()) wrongKind(key, QStringLiteral("an integer"), value);
    if (storedAsInteger(value)) return value.toInteger();
    const double d = value.toDouble();
    if (d != std::trunc(d)) wrongKind(key, QStringLiteral("an integer"), value);
    return fromWholeDouble(d, key, value);
}

qint64 requiredInteger(const QJsonObject& object, const QString& key) {
    const auto value = present(object, key);
    if (!value) missing(key);
    return wholeNumber(*value, key);
}

std::optional<qint64> optionalInteger(const QJsonObject& object, const QString& key) {
    const auto value = present(object, key);
    if (!value) return std::nullopt;
    return wholeNumber(*value, key);
}

QList<qint64> integerList(const QJsonObject& object, const QString& key) {
    QList<qint64> out;
    const auto list = optionalArray(object, key);
    if (!list) return out;
    for (const QJsonValue& item : *list) out.append(wholeNumber(item, key));
    return out;
}

QList<qint64> truncatedList(const QJsonObject& object, const QString& key) {
    QList<qint64> out;
    const auto list = optionalArray(object, key);
    if (!list) return out;
    for (const QJsonValue& item : *list) out.append(truncatedNumber(item, key));
    return out;
}

QJsonArray toArray(const QList<qint64>& values) {
    QJsonArray out;
    for (qint64 value : values) out.append(value);
    return out;
}

std::optional<std::pair<QString, QJsonValue>> firstPresent(const QJsonObject& object,
                                                           std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        const QString name = QString::fromLatin1(key);
        if (const auto value = present(object, name)) return std::pair{name, *value};
    }
    return std::nullopt;
}

std::optional<QString> firstText(const QJsonObject& object, std::initializer_list<const char*> keys) {
    const auto found = firstPresent(object, keys);
    if (!found) return std::nullopt;
    if (!found->second.isString())
        throw FormatException(QStringLiteral("Expected text under \"%1\"").arg(found->first));
    return found->second.toString();
}

std::optional<double> optionalNumber(const QJsonObject& object, const QString& key) {
    const auto value = present(object, key);
    if (!value) return std::nullopt;
    if (!value->isDouble()) wrongKind(key, QStringLiteral("a number"), *value);
    return value->toDouble();
}

}  // namespace quenla::json
