#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <array>
#include <optional>

// Field readers shared by the wire and stored records. A key holding null counts as missing;
// a present value of the wrong kind throws FormatException naming the key.
namespace quenla::json {

// How a present value becomes a field's value.
template <class T>
using Reader = T (*)(const QJsonValue& value, const QString& key);

// Every text of a record is read through one of these three (core/utils/outside_text.h).
// A text (a name, a code, an address): control and bidi formatting characters dropped, a line
// break kept as a blank, cut to kOutsideTextChars.
QString text(const QJsonValue& value, const QString& key);
// Words of many lines (a message, a note, a comment): the same, with line breaks kept.
QString words(const QJsonValue& value, const QString& key);
// A key sent back as it came (an access token): printable ASCII up to kOutsideKeyChars; anything
// else throws FormatException, since a key changed would be another key.
QString token(const QJsonValue& value, const QString& key);
bool flag(const QJsonValue& value, const QString& key);
// Any value as its text: 12 gives "12", true gives "true", arrays and objects compact JSON; a
// text, or the JSON of a list or a map, read as `text`.
QString textForm(const QJsonValue& value, const QString& key = {});
double number(const QJsonValue& value, const QString& key);
// An amount of money: a number in whole cents (money::isWholeCents).
double money(const QJsonValue& value, const QString& key);
// A catalogue price: an amount of money from 0 to the deployment cap (money::isPrice).
double price(const QJsonValue& value, const QString& key);
// The id of a record the till sends back (a product, a modifier): a positive whole number, as a
// number or as the decimal text the cache form writes; its decimal text.
QString positiveId(const QJsonValue& value, const QString& key);
QJsonObject object(const QJsonValue& value, const QString& key);
QJsonArray array(const QJsonValue& value, const QString& key);
// Any number, cut toward zero.
qint64 truncated(const QJsonValue& value, const QString& key);
// A whole number only: text and fractional numbers are refused. Qt's parser keeps 17.0 as 17,
// so a whole-number real reads as that integer.
qint64 integer(const QJsonValue& value, const QString& key);
// An array of objects; an item of another kind throws FormatException.
QList<QJsonObject> objects(const QJsonValue& value, const QString& key);
// Arrays of numbers, each read as above.
QList<qint64> truncatedList(const QJsonValue& value, const QString& key);
QList<qint64> integerList(const QJsonValue& value, const QString& key);

// How many items of a list from outside a reader takes: all of them up to `bound`; past it the
// first `bound`, with a word in the log naming the list (`what`) and how many came.
qsizetype boundedCount(const QJsonArray& list, qsizetype bound, const QString& what);

// One key, or the spellings of one field tried in order; the first is the one written.
struct Keys {
    std::array<const char*, 3> names{};

    constexpr Keys(const char* only) : names{only, nullptr, nullptr} {}
    constexpr Keys(const char* first, const char* second, const char* third = nullptr)
        : names{first, second, third} {}
    constexpr const char* first() const { return names[0]; }
};

// The first of the keys whose value is present (not null): sets `key` and `value` and returns
// true; false when every key is missing or null.
bool findPresent(const QJsonObject& object, const Keys& keys, QString& key, QJsonValue& value);

// The value under the first present key, or nothing.
std::optional<QJsonValue> present(const QJsonObject& object, const Keys& keys);

// The value under the first present key, read by `rule`; nothing when every key is missing or null.
template <class T>
std::optional<T> read(const QJsonObject& object, const Keys& keys, Reader<T> rule) {
    QString key;
    QJsonValue value;
    if (!findPresent(object, keys, key, value)) return std::nullopt;
    return rule(value, key);
}

[[noreturn]] void missingKey(const QString& key);

// Writing an absent value as null.
template <class T>
QJsonValue orNull(const std::optional<T>& value) {
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

}  // namespace quenla::json
