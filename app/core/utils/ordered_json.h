#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <initializer_list>
#include <memory>
#include <utility>

namespace quenla {

// A JSON value whose objects keep their keys in the order they were given (QJsonObject sorts
// them), for messages where the order is on the wire. Written as compact JSON.
class OrderedJson {
public:
    using Member = std::pair<QString, OrderedJson>;

    OrderedJson() = default;  // null
    OrderedJson(const QJsonValue& value);  // objects inside take QJsonObject's (sorted) order
    OrderedJson(const QString& text) : OrderedJson(QJsonValue(text)) {}
    OrderedJson(const char* text) : OrderedJson(QJsonValue(QString::fromUtf8(text))) {}
    OrderedJson(bool value) : OrderedJson(QJsonValue(value)) {}
    OrderedJson(int value) : OrderedJson(QJsonValue(value)) {}
    OrderedJson(qint64 value) : OrderedJson(QJsonValue(value)) {}
    OrderedJson(double value) : OrderedJson(QJsonValue(value)) {}

    // An object with these members, in this order; a repeated key keeps its first place and
    // takes the last value.
    static OrderedJson object(std::initializer_list<Member> members = {});
    static OrderedJson object(const QList<Member>& members);
    static OrderedJson array(const QList<OrderedJson>& items = {});

    bool isObject() const { return _kind == Kind::object; }
    bool isArray() const { return _kind == Kind::array; }

    // Sets a member of an object: in place when the key is there, else appended.
    void insert(const QString& key, const OrderedJson& value);
    // The member's value as a plain JSON value; undefined when missing or not an object.
    QJsonValue value(const QString& key) const;
    const QList<Member>& members() const { return _members; }
    const QList<OrderedJson>& items() const { return _items; }

    // The same value with Qt's types (object keys then sorted).
    QJsonValue toJsonValue() const;
    // Compact JSON (no white space), object keys in their order, UTF-8.
    QByteArray toCompactJson() const;

private:
    enum class Kind { scalar, object, array };
    void write(QByteArray& out) const;

    Kind _kind = Kind::scalar;
    QJsonValue _scalar;
    QList<Member> _members;
    QList<OrderedJson> _items;
};

// A JSON object whose members keep the order in which their keys were first written, for
// texts where that order carries meaning (QJsonObject sorts its keys).
class OrderedJsonObject {
public:
    using Member = std::pair<QString, QJsonValue>;

    // Reads the text of one JSON object; throws FormatException for any other text. A key
    // written twice keeps its first place and its last value.
    static OrderedJsonObject parse(const QString& text);

    // Sets a member; a new key goes to the end, a known key keeps its place.
    void set(const QString& key, const QJsonValue& value);
    // The member's value, or undefined when there is none.
    QJsonValue value(const QString& key) const;
    const QList<Member>& members() const { return _members; }
    bool isEmpty() const { return _members.isEmpty(); }

    // The compact text, members in order, without white space (written by OrderedJson).
    QString toJson() const;

private:
    QList<Member> _members;
};

}  // namespace quenla
