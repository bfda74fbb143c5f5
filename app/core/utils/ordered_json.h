#pragma once

#include <QJsonValue>
#include <QList>
#include <QString>

#include <utility>

namespace quenla {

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

    // The compact text, members in order, without white space.
    QString toJson() const;

private:
    QList<Member> _members;
};

}  // namespace quenla
