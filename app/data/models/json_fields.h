#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <initializer_list>
#include <optional>
#include <utility>

// Field readers shared by the wire and stored records. A key holding null counts as missing;
// a present value of the wrong kind throws FormatException naming the key.
namespace quenla::json {

// The value under key, or nothing when it is missing or null.
std::optional<QJsonValue> present(const QJsonObject& object, const QString& key);

QString requiredText(const QJsonObject& object, const QString& key);
std::optional<QString> optionalText(const QJsonObject& object, const QString& key);

QJsonObject requiredObject(const QJsonObject& object, const QString& key);
std::optional<QJsonObject> optionalObject(const QJsonObject& object, const QString& key);
std::optional<QJsonArray> optionalArray(const QJsonObject& object, const QString& key);

bool flag(const QJsonObject& object, const QString& key, bool whenMissing);

// Any number, cut toward zero.
qint64 truncatedNumber(const QJsonValue& value, const QString& key);
qint64 requiredTruncated(const QJsonObject& object, const QString& key);
std::optional<qint64> optionalTruncated(const QJsonObject& object, const QString& key);

// A whole number only: text and fractional numbers are refused. Qt's parser keeps 17.0 as 17,
// so a whole-number real reads as that integer.
qint64 wholeNumber(const QJsonValue& value, const QString& key);
qint64 requiredInteger(const QJsonObject& object, const QString& key);
std::optional<qint64> optionalInteger(const QJsonObject& object, const QString& key);
QList<qint64> integerList(const QJsonObject& object, const QString& key);

// Any numbers, each cut toward zero; a missing list is empty.
QList<qint64> truncatedList(const QJsonObject& object, const QString& key);
QJsonArray toArray(const QList<qint64>& values);

std::optional<double> optionalNumber(const QJsonObject& object, const QString& key);

// The first of the keys whose value is present (not null), with that value.
std::optional<std::pair<QString, QJsonValue>> firstPresent(const QJsonObject& object,
                                                           std::initializer_list<const char*> keys);
// The text under the first present key; another kind throws FormatException.
std::optional<QString> firstText(const QJsonObject& object, std::initializer_list<const char*> keys);

// The institution's service flags, shared by the check answer and the stored session.
template <class T>
void readInstitutionFlags(const QJsonObject& json, T& target) {
    target.isInTheInstitution = flag(json, QStringLiteral("is_in_the_institution"), true);
    target.isTakeaway = flag(json, QStringLiteral("is_takeaway"), true);
    target.isDelivery = flag(json, QStringLiteral("is_delivery"), true);
    target.isTables = flag(json, QStringLiteral("is_tables"), true);
    target.workWithKitchen = flag(json, QStringLiteral("work_with_kitchen"), false);
    target.preOrders = flag(json, QStringLiteral("pre_orders"), false);
}
template <class T>
void writeInstitutionFlags(const T& source, QJsonObject& json) {
    json.insert(QStringLiteral("is_in_the_institution"), source.isInTheInstitution);
    json.insert(QStringLiteral("is_takeaway"), source.isTakeaway);
    json.insert(QStringLiteral("is_delivery"), source.isDelivery);
    json.insert(QStringLiteral("is_tables"), source.isTables);
    json.insert(QStringLiteral("work_with_kitchen"), source.workWithKitchen);
    json.insert(QStringLiteral("pre_orders"), source.preOrders);
}

// Writing an absent value as null.
template <class T>
QJsonValue orNull(const std::optional<T>& value) {
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

}  // namespace quenla::json

namespace quenla::detail {

inline size_t hashMix(size_t seed, size_t h) { return seed ^ (h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2)); }

template <class T>
size_t hashOf(const T& value) {
    using ::qHash;
    return qHash(value);
}
template <class T>
size_t hashOf(const std::optional<T>& value) {
    return value ? hashMix(1, hashOf(*value)) : 0;
}
template <class T>
size_t hashOf(const QList<T>& list) {
    size_t h = 0;
    for (const T& item : list) h = hashMix(h, hashOf(item));
    return hashMix(h, size_t(list.size()));
}

// The record's type name followed by every field.
template <class... Fields>
size_t hashRecord(const char* type, const Fields&... fields) {
    size_t h = hashOf(QString::fromLatin1(type));
    ((h = hashMix(h, hashOf(fields))), ...);
    return h;
}

}  // namespace quenla::detail
