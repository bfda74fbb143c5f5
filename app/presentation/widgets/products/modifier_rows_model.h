#pragma once

#include "data/models/product_model.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace quenla {

// The lines of the modifier dialog as its list scrolls them: per group a heading, then its
// modifiers three to a line. A line's cards are made when the view asks for them, so a group
// of a thousand modifiers costs what the lines in sight cost; a change of the choice or of a
// price redraws only the lines in sight.
class ModifierRowsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the modifier dialog")
public:
    static constexpr int kCardsPerLine = 3;

    enum Kind { HeadingRow = 0, CardsRow = 1 };
    Q_ENUM(Kind)
    // row: a heading {id, name, required}; a line of cards {groupId, cards: [card maps]}.
    enum Role { KindRole = Qt::UserRole + 1, KeyRole, RowRole };
    Q_ENUM(Role)

    // A modifier's card as drawn now.
    using CardOf = std::function<QVariantMap(const ModifierGroupModel&, const ModifierModel&)>;

    explicit ModifierRowsModel(CardOf cardOf, QObject* parent = nullptr);
    ~ModifierRowsModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The lines of these groups, from the start.
    void setGroups(QList<ModifierGroupModel> groups);
    // The cards in sight are drawn again (a choice or a price changed).
    void allChanged();

private:
    struct Line {
        Kind kind = HeadingRow;
        int group = 0;
        int first = 0;  // the first modifier of a line of cards
    };

    CardOf _cardOf;
    QList<ModifierGroupModel> _groups;
    QList<Line> _lines;
};

}  // namespace quenla
