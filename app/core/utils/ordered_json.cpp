#include "core/utils/ordered_json.h"

#include <QJsonDocument>

namespace quenla {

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
    if (_kind != Kind::object) {
        _kind = Kind::object;
        _scalar = QJsonValue();
        _items.clear();
    }
    for (Member& member : _members) {
        if (member.first == key) {
            member.second = value;
            return;
        }
    }
    _members.append({key, value});
}

QJsonValue OrderedJson::value(const QString& key) const {
    if (_kind != Kind::object) return QJsonValue(QJsonValue::Undefined);
    for (const Member& member : _members)
        if (member.first == key) return member.second.toJsonValue();
    return QJsonValue(QJsonValue::Undefined);
}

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

void OrderedJson::write(QByteArray& out) const {
    switch (_kind) {
    case Kind::object: {
        out.append('{');
        bool first = true;
        for (const Member& member : _members) {
            if (!first) out.append(',');
            first = false;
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

}  // namespace quenla
