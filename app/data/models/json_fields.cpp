/*
 * Strict readers for single JSON values, shared by the data models. Each takes a value and the key
 * it came from, and most throw a FormatException naming that key when the kind or range is wrong;
 * textForm instead turns any kind into text. The list readers run a single-value reader over an
 * array, and findPresent and present choose which of several keys to read.
 */
#include "data/models/json_fields.h"

#include "core/errors/exceptions.h"
#include "core/utils/json_readers.h"
#include "core/utils/logger.h"
#include "core/utils/money_limits.h"
#include "core/utils/outside_text.h"

#include <QJsonDocument>
#include <QLocale>
#include <QVariant>

#include <algorithm>
#include <cmath>

namespace quenla::json {

namespace {

// Names the kind found, not the value itself. Being noreturn, it lets the readers carry on after
// the check as if the kind were right.
[[noreturn]] void wrongKind(const QString& key, const QString& expected, const QJsonValue& value) {
    throw FormatException(QStringLiteral("Expected %1 under \"%2\" but got %3").arg(expected, key, jsonTypeName(value)));
}

// QJsonValue reports isDouble for whole numbers too, but keeps those parsed as integers in 64
// bits. Reading them as such keeps 9007199254740993 exact, which a double cannot hold.
bool storedAsInteger(const QJsonValue& value) {
    return value.toVariant().typeId() == QMetaType::LongLong;
}

// 2^63: the first double outside qint64.
constexpr double kInt64Limit = 9223372036854775808.0;

qint64 fromWholeDouble(double d, const QString& key, const QJsonValue& value) {
    // The bounds differ on purpose: -2^63 fits in a qint64 and 2^63 does not. The check must
    // precede the cast, which is undefined outside that range.
    if (!std::isfinite(d) || d >= kInt64Limit || d < -kInt64Limit) wrongKind(key, QStringLiteral("a 64-bit integer"), value);
    return static_cast<qint64>(d);
}

const Logger kRecordsLog(QStringLiteral("Records"));

// One refused entry fails the whole list, and the error names the list's key, not the entry's
// position.
QList<qint64> numbers(const QJsonValue& value, const QString& key, Reader<qint64> each) {
    QList<qint64> out;
    for (const QJsonValue& item : array(value, key)) out.append(each(item, key));
    return out;
}

}  // namespace

void missingKey(const QString& key) {
    throw FormatException(QStringLiteral("Missing required key \"%1\"").arg(key));
}

QString text(const QJsonValue& value, const QString& key) {
    if (!value.isString()) wrongKind(key, QStringLiteral("text"), value);
    return outsideText(value.toString());
}

// Null and undefined give an empty text, and lists and objects their compact JSON. Stored integers
// print all their digits without passing through a double; other numbers use the shortest form
// that reads back the same, so 0.1 stays "0.1".
QString textForm(const QJsonValue& value, const QString&) {
    switch (value.type()) {
    case QJsonValue::String: return outsideText(value.toString());
    case QJsonValue::Bool: return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
        if (storedAsInteger(value)) return QString::number(value.toInteger());
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QJsonValue::Array: return outsideText(QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)));
    case QJsonValue::Object: return outsideText(QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact)));
    default: return {};
    }
}

// Same as text(), except that outsideText is called with Lines::many.
QString words(const QJsonValue& value, const QString& key) {
    if (!value.isString()) wrongKind(key, QStringLiteral("text"), value);
    return outsideText(value.toString(), Lines::many);
}

// A key is refused rather than altered, since a changed key would no longer match. The messages
// name the field but leave out the key's own text.
QString token(const QJsonValue& value, const QString& key) {
    if (!value.isString()) wrongKind(key, QStringLiteral("text"), value);
    const QString kept = value.toString();
    if (kept.size() > kOutsideKeyChars)
        throw FormatException(QStringLiteral("\"%1\" holds a key longer than %2 characters").arg(key).arg(kOutsideKeyChars));
    if (!isOutsideKey(kept))
        throw FormatException(QStringLiteral("\"%1\" holds a key with characters other than printable ASCII").arg(key));
    return kept;
}

bool flag(const QJsonValue& value, const QString& key) {
    if (!value.isBool()) wrongKind(key, QStringLiteral("a bool"), value);
    return value.toBool();
}

double number(const QJsonValue& value, const QString& key) {
    if (!value.isDouble()) wrongKind(key, QStringLiteral("a number"), value);
    return value.toDouble();
}

double money(const QJsonValue& value, const QString& key) {
    const double amount = number(value, key);
    if (!money::isWholeCents(amount))
        throw FormatException(QStringLiteral("Expected an amount in whole cents under \"%1\" but got %2").arg(key, textForm(value)));
    return amount;
}

double price(const QJsonValue& value, const QString& key) {
    // The range comes first and money() then checks for whole cents, so each failure gets its own
    // message.
    if (!money::isPrice(number(value, key)))
        throw FormatException(QStringLiteral("Expected a price from 0 to %1 under \"%2\" but got %3")
                                  .arg(QString::number(config::kMaxPrice), key, textForm(value)));
    return money(value, key);
}

QJsonObject object(const QJsonValue& value, const QString& key) {
    if (!value.isObject()) wrongKind(key, QStringLiteral("an object"), value);
    return value.toObject();
}

QJsonArray array(const QJsonValue& value, const QString& key) {
    if (!value.isArray()) wrongKind(key, QStringLiteral("an array"), value);
    return value.toArray();
}

// Drops the fraction toward zero: 7.9 gives 7 and -7.9 gives -7. The text "7" is refused.
qint64 truncated(const QJsonValue& value, const QString& key) {
    if (!value.isDouble()) wrongKind(key, QStringLiteral("a number"), value);
    if (storedAsInteger(value)) return value.toInteger();
    return fromWholeDouble(std::trunc(value.toDouble()), key, value);
}

qint64 integer(const QJsonValue& value, const QString& key) {
    if (!value.isDouble()) wrongKind(key, QStringLiteral("an integer"), value);
    if (storedAsInteger(value)) return value.toInteger();
    const double d = value.toDouble();
    // 7.0 passes and 7.5 is refused. An infinite value equals its own trunc and is stopped by
    // fromWholeDouble.
    if (d != std::trunc(d)) wrongKind(key, QStringLiteral("an integer"), value);
    return fromWholeDouble(d, key, value);
}

// Takes a number or a text and returns the same plain digits for both, so 42 and "42" give equal
// ids.
QString positiveId(const QJsonValue& value, const QString& key) {
    const auto refuse = [&]() -> QString {
        throw FormatException(QStringLiteral("Expected a positive whole number under \"%1\" but got %2").arg(key, textForm(value)));
    };
    qint64 id = 0;
    if (value.isDouble()) {
        if (storedAsInteger(value)) {
            id = value.toInteger();
        } else {
            const double d = value.toDouble();
            if (!std::isfinite(d) || d != std::trunc(d) || d >= kInt64Limit) return refuse();
            id = static_cast<qint64>(d);
        }
    } else if (value.isString()) {
        // Decimal digits without a sign, a blank or a leading zero.
        const QString text = value.toString();
        // The largest qint64 has 19 digits, so longer texts are refused at once. "007", "+7" and
        // "0" fail here too.
        if (text.isEmpty() || text.size() > 19 || text.front() == u'0' ||
            !std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
            return refuse();
        bool ok = false;
        id = text.toLongLong(&ok);
        // 19 digits can still be too large: 9999999999999999999 passes the test above and fails
        // here.
        if (!ok) return refuse();
    } else {
        return refuse();
    }
    if (id < 1) return refuse();
    return QString::number(id);
}

// Returns how many entries to read and leaves the list uncut, so the caller must stop its loop at
// this count. With a bound of 100, a list of 250 gives 100 and a warning in the log.
qsizetype boundedCount(const QJsonArray& list, qsizetype bound, const QString& what) {
    if (list.size() <= bound) return list.size();
    kRecordsLog.warning(QStringLiteral("\"%1\" holds %2 entries; the first %3 are read").arg(what).arg(list.size()).arg(bound));
    return bound;
}

QList<QJsonObject> objects(const QJsonValue& value, const QString& key) {
    QList<QJsonObject> out;
    for (const QJsonValue& item : array(value, key)) out.append(asJsonMap(item));
    return out;
}

QList<qint64> truncatedList(const QJsonValue& value, const QString& key) { return numbers(value, key, truncated); }

QList<qint64> integerList(const QJsonValue& value, const QString& key) { return numbers(value, key, integer); }

// The order of the names is their priority, and a null pointer ends them early. A JSON null counts
// as absent: for the names "a" and "b", {"a": null, "b": 5} gives key "b" and value 5. When
// nothing is found, key and value are left untouched.
bool findPresent(const QJsonObject& object, const Keys& keys, QString& key, QJsonValue& value) {
    for (const char* name : keys.names) {
        if (!name) break;
        const QJsonValue found = object.value(QLatin1String(name));
        if (found.isNull() || found.isUndefined()) continue;
        key = QString::fromLatin1(name);
        value = found;
        return true;
    }
    return false;
}

// For callers that don't need to know which name matched. An absent key and a null value both give
// nullopt.
std::optional<QJsonValue> present(const QJsonObject& object, const Keys& keys) {
    QString key;
    QJsonValue value;
    if (!findPresent(object, keys, key, value)) return std::nullopt;
    return value;
}

}  // namespace quenla::json
