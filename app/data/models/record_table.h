#pragma once

#include "core/utils/shared_optional.h"
#include "data/models/json_fields.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <tuple>
#include <type_traits>

// A record declares its fields once, in a table: the member, its JSON keys, how a present value
// is read and whether it is written. The record's reader, writer, hash and debug text come from
// the table (see docs/records.md).
namespace quenla::record {

using json::Keys;
using json::Reader;

// Reading rules. A missing or null value leaves the member as the record's default sets it
// (std::nullopt for an optional member), unless the field is `required`.
using json::flag;
using json::integer;
using json::integerList;
using json::number;
using json::text;
using json::textForm;
using json::token;
using json::truncated;
using json::truncatedList;
using json::words;

// A nested record, read by its own fromJson.
template <class T>
T object(const QJsonValue& value, const QString& key) {
    return T::fromJson(json::object(value, key));
}

// An array of records; one item that is no readable record fails the whole list.
template <class T>
QList<T> listOf(const QJsonValue& value, const QString& key) {
    QList<T> out;
    for (const QJsonObject& item : json::objects(value, key)) out.append(T::fromJson(item));
    return out;
}

enum Option : unsigned {
    none = 0,
    // A missing or null value fails the record.
    required = 1,
    // Held in memory only: written as null and left out of the debug text.
    secret = 2,
};

// One field. `V` is what the reading rule gives (the member's type or its value type); void
// when the table does not read the field: the record's own fromJson fills it, or the record is
// only ever written.
template <class R, class M, class V>
struct Field {
    using Record = R;

    const char* name;
    M R::*member;
    Keys keys;
    Reader<V> read;
    unsigned options;
};

template <class R, class M, class V>
constexpr Field<R, M, V> field(const char* name, M R::*member, Keys keys, Reader<V> read, unsigned options = none) {
    return {name, member, keys, read, options};
}

template <class R, class M>
constexpr Field<R, M, void> field(const char* name, M R::*member, Keys keys, unsigned options = none) {
    return {name, member, keys, nullptr, options};
}

// Writing: numbers, text and flags as they are, records by their toJson, lists as arrays, an
// absent optional as null.
inline QJsonValue jsonValue(const QString& value) { return value; }
inline QJsonValue jsonValue(qint64 value) { return value; }
inline QJsonValue jsonValue(bool value) { return value; }
inline QJsonValue jsonValue(double value) { return value; }
// ISO-8601 with the UTC offset; an invalid time as null.
inline QJsonValue jsonValue(const QDateTime& value) {
    return value.isValid() ? QJsonValue(value.toOffsetFromUtc(value.offsetFromUtc()).toString(Qt::ISODate))
                           : QJsonValue(QJsonValue::Null);
}
template <class T>
    requires requires(const T& value) { value.toJson(); }
QJsonValue jsonValue(const T& value) {
    return value.toJson();
}
template <class T>
QJsonValue jsonValue(const QList<T>& list) {
    QJsonArray out;
    for (const T& item : list) out.append(jsonValue(item));
    return out;
}
template <class T>
QJsonValue jsonValue(const std::optional<T>& value) {
    return value ? jsonValue(*value) : QJsonValue(QJsonValue::Null);
}
template <class T>
QJsonValue jsonValue(const SharedOptional<T>& value) {
    return value ? jsonValue(*value) : QJsonValue(QJsonValue::Null);
}

// Debug text: records by their toString, lists in brackets, an absent optional as "null".
inline QString debugText(const QString& value) { return value; }
inline QString debugText(qint64 value) { return QString::number(value); }
inline QString debugText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }
inline QString debugText(double value) { return QString::number(value); }
inline QString debugText(const QDateTime& value) { return jsonValue(value).toString(QStringLiteral("null")); }
template <class T>
    requires requires(const T& value) { value.toString(); }
QString debugText(const T& value) {
    return value.toString();
}
template <class T>
QString debugText(const QList<T>& list) {
    QStringList parts;
    for (const T& item : list) parts << debugText(item);
    return u'[' + parts.join(QStringLiteral(", ")) + u']';
}
template <class T>
QString debugText(const std::optional<T>& value) {
    return value ? debugText(*value) : QStringLiteral("null");
}
template <class T>
QString debugText(const SharedOptional<T>& value) {
    return value ? debugText(*value) : QStringLiteral("null");
}

}  // namespace quenla::record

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
size_t hashOf(const SharedOptional<T>& value) {
    return value ? hashMix(1, hashOf(*value)) : 0;
}
template <class T>
size_t hashOf(const QList<T>& list) {
    size_t h = 0;
    for (const T& item : list) h = hashMix(h, hashOf(item));
    return hashMix(h, size_t(list.size()));
}

}  // namespace quenla::detail

namespace quenla::record {

// A record's name and fields, in the order the debug text shows them and the hash takes them.
template <class R, class Fields>
struct Table {
    const char* name;
    Fields fields;

    R fromJson(const QJsonObject& json) const {
        R out{};
        std::apply([&](const auto&... f) { (readField(json, f, out), ...); }, fields);
        return out;
    }

    QJsonObject toJson(const R& value) const {
        QJsonObject out;
        std::apply([&](const auto&... f) { (writeField(value, f, out), ...); }, fields);
        return out;
    }

    // "Name(field: value, ...)"; secret fields are left out.
    QString toString(const R& value) const {
        QStringList parts;
        std::apply([&](const auto&... f) { (showField(value, f, parts), ...); }, fields);
        return QString::fromLatin1(name) + u'(' + parts.join(QStringLiteral(", ")) + u')';
    }

    // From the name and every field, secret ones included.
    size_t hash(const R& value, size_t seed) const {
        size_t h = detail::hashOf(QString::fromLatin1(name));
        std::apply([&](const auto&... f) { ((h = detail::hashMix(h, detail::hashOf(value.*f.member))), ...); }, fields);
        return detail::hashMix(seed, h);
    }

private:
    template <class M, class V>
    static void readField(const QJsonObject& json, const Field<R, M, V>& f, R& out) {
        if constexpr (!std::is_void_v<V>) {
            QString key;
            QJsonValue value;
            if (json::findPresent(json, f.keys, key, value))
                out.*f.member = f.read(value, key);
            else if (f.options & required)
                json::missingKey(QString::fromLatin1(f.keys.first()));
        }
    }

    template <class M, class V>
    static void writeField(const R& value, const Field<R, M, V>& f, QJsonObject& out) {
        out.insert(QString::fromLatin1(f.keys.first()),
                   f.options & secret ? QJsonValue(QJsonValue::Null) : jsonValue(value.*f.member));
    }

    template <class M, class V>
    static void showField(const R& value, const Field<R, M, V>& f, QStringList& parts) {
        if (!(f.options & secret)) parts << QString::fromLatin1(f.name) + QStringLiteral(": ") + debugText(value.*f.member);
    }
};

template <class R, class M, class V>
constexpr std::tuple<Field<R, M, V>> asFields(const Field<R, M, V>& f) {
    return {f};
}
template <class... F>
constexpr std::tuple<F...> asFields(const std::tuple<F...>& fields) {
    return fields;
}

// table("Name", field(...), ...): fields, or tuples of fields shared between records.
template <class... Parts>
constexpr auto table(const char* name, const Parts&... parts) {
    auto fields = std::tuple_cat(asFields(parts)...);
    using R = typename std::tuple_element_t<0, decltype(fields)>::Record;
    return Table<R, decltype(fields)>{name, fields};
}

}  // namespace quenla::record
