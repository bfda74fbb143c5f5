/*
 * Builds, reads and writes JSON objects whose members keep the order they were added in, which
 * QJsonObject does not do. One type is a tree of objects, arrays and scalars that writes itself
 * recursively; the other is a flat list of members with plain Qt values. Parsing lets Qt check the
 * text and supply the values, then scans the same text again only for the order of its top-level
 * keys. Writing turns the flat list into a tree and serialises that.
 */
#include "core/utils/ordered_json.h"

#include "core/errors/exceptions.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace quenla {

// Copies the value recursively. Members of a QJsonObject arrive in its sorted key order, so an
// order lost earlier is not restored here. Undefined is stored as null, since JSON text has no
// form for it.
OrderedJson::OrderedJson(const QJsonValue& value) {
    if (value.isObject()) {
        _kind = Kind::object;
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) _members.append({it.key(), OrderedJson(it.value())});
    } else if (value.isArray()) {
        _kind = Kind::array;
        for (const QJsonValue& item : value.toArray()) _items.append(OrderedJson(item));
    } else {
        _scalar = value.isUndefined() ? QJsonValue(QJsonValue::Null) : value;
    }
}

OrderedJson OrderedJson::object(std::initializer_list<Member> members) {
    return object(QList<Member>(members));
}

OrderedJson OrderedJson::object(const QList<Member>& members) {
    OrderedJson out;
    out._kind = Kind::object;
    // Going through insert keeps keys unique: a:1, b:2, a:3 becomes a:3, b:2.
    for (const Member& member : members) out.insert(member.first, member.second);
    return out;
}

OrderedJson OrderedJson::array(const QList<OrderedJson>& items) {
    OrderedJson out;
    out._kind = Kind::array;
    out._items = items;
    return out;
}

void OrderedJson::insert(const QString& key, const OrderedJson& value) {
    // Inserting into a scalar or array turns it into an object and drops what it held.
    if (_kind != Kind::object) {
        _kind = Kind::object;
        _scalar = QJsonValue();
        _items.clear();
    }
    for (Member& member : _members) {
        if (member.first == key) {
            // A known key gets the new value but keeps its place. The search is linear, so
            // building an object costs quadratic time in its member count.
            member.second = value;
            return;
        }
    }
    _members.append({key, value});
}

// Undefined means the key is absent or this is not an object; a member stored as null comes back
// as null.
QJsonValue OrderedJson::value(const QString& key) const {
    if (_kind != Kind::object) return QJsonValue(QJsonValue::Undefined);
    for (const Member& member : _members)
        if (member.first == key) return member.second.toJsonValue();
    return QJsonValue(QJsonValue::Undefined);
}

// The result holds the same data, but its objects follow Qt's key order, so text whose order
// matters has to come from toCompactJson.
QJsonValue OrderedJson::toJsonValue() const {
    switch (_kind) {
    case Kind::object: {
        QJsonObject object;
        for (const Member& member : _members) object.insert(member.first, member.second.toJsonValue());
        return object;
    }
    case Kind::array: {
        QJsonArray array;
        for (const OrderedJson& item : _items) array.append(item.toJsonValue());
        return array;
    }
    case Kind::scalar:
        break;
    }
    return _scalar;
}

namespace {

// A scalar as Qt writes it inside an array ("[x]" without the brackets), so numbers and
// escapes follow Qt's writer.
QByteArray scalarText(const QJsonValue& value) {
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

}  // namespace

// Every level appends to the same buffer, so nested values need no joining of their own.
void OrderedJson::write(QByteArray& out) const {
    switch (_kind) {
    case Kind::object: {
        out.append('{');
        bool first = true;
        for (const Member& member : _members) {
            if (!first) out.append(',');
            first = false;
            // Keys go through the scalar writer as well, so quotes and control characters in them
            // are escaped.
            out.append(scalarText(QJsonValue(member.first)));
            out.append(':');
            member.second.write(out);
        }
        out.append('}');
        return;
    }
    case Kind::array: {
        out.append('[');
        for (qsizetype i = 0; i < _items.size(); ++i) {
            if (i > 0) out.append(',');
            _items[i].write(out);
        }
        out.append(']');
        return;
    }
    case Kind::scalar:
        out.append(scalarText(_scalar));
        return;
    }
}

QByteArray OrderedJson::toCompactJson() const {
    QByteArray out;
    write(out);
    return out;
}

namespace {

// Walks the members of a text that QJsonDocument has already accepted as one object, and
// gives the raw text of each key in order. Values are skipped, strings with their escapes.
class KeyScanner {
public:
    explicit KeyScanner(const QByteArray& text) : _text(text) {}

    // Keys come back still quoted and escaped, and a key written twice is listed twice.
    QList<QByteArray> keys() {
        QList<QByteArray> keys;
        skipBlanks();
        expect('{');
        skipBlanks();
        if (peek() == '}') return keys;
        while (true) {
            skipBlanks();
            keys << rawString();
            skipBlanks();
            expect(':');
            skipValue();
            skipBlanks();
            if (peek() == ',') {
                ++_at;
                continue;
            }
            expect('}');
            return keys;
        }
    }

private:
    // Past the end this gives NUL, which matches no expected character, so expect throws instead
    // of reading outside the text.
    char peek() const { return _at < _text.size() ? _text.at(_at) : '\0'; }
    void expect(char c) {
        if (peek() != c) throw FormatException(QStringLiteral("Unexpected character in a JSON object"));
        ++_at;
    }
    void skipBlanks() {
        while (_at < _text.size() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) ++_at;
    }
    // The string with its quotes, as written.
    QByteArray rawString() {
        // A backslash skips the character after it as well, so an escaped quote does not end the
        // string.
        const qsizetype start = _at;
        expect('"');
        while (_at < _text.size() && peek() != '"') _at += peek() == '\\' ? 2 : 1;
        expect('"');
        return _text.mid(start, _at - start);
    }
    // Stops just after a string, object or array, but on the comma or closing brace that follows a
    // number or literal; keys() handles both after skipping blanks. In {"a":{"b":[1,"}"]},"c":2}
    // depth goes 1, 2, 1, 0 and the scan stops before the comma ahead of "c".
    void skipValue() {
        skipBlanks();
        int depth = 0;
        while (_at < _text.size()) {
            const char c = peek();
            // Strings are skipped whole, so brackets and commas inside them are not counted.
            if (c == '"') {
                rawString();
                if (depth == 0) return;
                continue;
            }
            if (c == '{' || c == '[') ++depth;
            else if (c == '}' || c == ']') {
                if (depth == 0) return;
                if (--depth == 0) {
                    ++_at;
                    return;
                }
            } else if (depth == 0 && c == ',') return;
            ++_at;
        }
    }

    // Held by reference: the bytes must outlive the scanner.
    const QByteArray& _text;
    qsizetype _at = 0;
};

}  // namespace

OrderedJsonObject OrderedJsonObject::parse(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    QJsonParseError error{};
    // This has to come before the scan, because KeyScanner relies on well-formed text with an
    // object at its root.
    const QJsonDocument document = QJsonDocument::fromJson(utf8, &error);
    if (error.error != QJsonParseError::NoError)
        throw FormatException(QStringLiteral("Invalid JSON: ") + error.errorString());
    if (!document.isObject()) throw FormatException(QStringLiteral("Expected a JSON object"));
    const QJsonObject object = document.object();
    OrderedJsonObject ordered;
    for (const QByteArray& rawKey : KeyScanner(utf8).keys()) {
        // Wrapping the raw key in an array lets Qt decode its escapes, so it equals the key Qt
        // stored in the object.
        const QString key = QJsonDocument::fromJson("[" + rawKey + "]").array().at(0).toString();
        // A repeated key looks up the same parsed value each time and keeps its first position.
        ordered.set(key, object.value(key));
    }
    return ordered;
}

void OrderedJsonObject::set(const QString& key, const QJsonValue& value) {
    for (Member& member : _members) {
        if (member.first == key) {
            member.second = value;
            return;
        }
    }
    _members.append({key, value});
}

QJsonValue OrderedJsonObject::value(const QString& key) const {
    for (const Member& member : _members)
        if (member.first == key) return member.second;
    return QJsonValue(QJsonValue::Undefined);
}

QString OrderedJsonObject::toJson() const {
    QList<OrderedJson::Member> members;
    members.reserve(_members.size());
    // Order is kept for the top-level members only; objects nested in the values are written in
    // Qt's key order.
    for (const Member& member : _members) members.append({member.first, OrderedJson(member.second)});
    return QString::fromUtf8(OrderedJson::object(members).toCompactJson());
}

}  // namespace quenla
