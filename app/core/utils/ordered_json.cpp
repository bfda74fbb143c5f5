#include "core/utils/ordered_json.h"

#include "core/errors/exceptions.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace quenla {

namespace {

// Walks the members of a text that QJsonDocument has already accepted as one object, and
// gives the raw text of each key in order. Values are skipped, strings with their escapes.
class KeyScanner {
public:
    explicit KeyScanner(const QByteArray& text) : _text(text) {}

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
        const qsizetype start = _at;
        expect('"');
        while (_at < _text.size() && peek() != '"') _at += peek() == '\\' ? 2 : 1;
        expect('"');
        return _text.mid(start, _at - start);
    }
    void skipValue() {
        skipBlanks();
        int depth = 0;
        while (_at < _text.size()) {
            const char c = peek();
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

    const QByteArray& _text;
    qsizetype _at = 0;
};

// The encoder's own text of one value.
QByteArray encoded(const QJsonValue& value) {
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

}  // namespace

OrderedJsonObject OrderedJsonObject::parse(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(utf8, &error);
    if (error.error != QJsonParseError::NoError)
        throw FormatException(QStringLiteral("Invalid JSON: ") + error.errorString());
    if (!document.isObject()) throw FormatException(QStringLiteral("Expected a JSON object"));
    const QJsonObject object = document.object();
    OrderedJsonObject ordered;
    for (const QByteArray& rawKey : KeyScanner(utf8).keys()) {
        const QString key = QJsonDocument::fromJson("[" + rawKey + "]").array().at(0).toString();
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
    QByteArray out = "{";
    for (qsizetype i = 0; i < _members.size(); ++i) {
        if (i > 0) out += ',';
        out += encoded(_members[i].first);
        out += ':';
        out += encoded(_members[i].second);
    }
    out += '}';
    return QString::fromUtf8(out);
}

}  // namespace quenla
