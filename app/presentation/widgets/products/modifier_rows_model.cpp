/*
 * Flattens modifier groups into the rows of a list. setGroups keeps the groups and builds small
 * line records that hold indexes into them; data turns one record into a heading or a line of
 * cards when the view asks, calling the card function for each modifier. Groups and records have
 * to change together inside a model reset, since an index from one set means nothing in another.
 */
#include "presentation/widgets/products/modifier_rows_model.h"

#include "core/utils/freed_memory.h"

#include <QVariantList>

#include <algorithm>

namespace quenla {

ModifierRowsModel::ModifierRowsModel(CardOf cardOf, QObject* parent) : QAbstractListModel(parent), _cardOf(std::move(cardOf)) {}

int ModifierRowsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(_lines.size()); }

QVariant ModifierRowsModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const Line& line = _lines.at(index.row());
    const ModifierGroupModel& group = _groups.at(line.group);
    switch (role) {
    case KindRole: return int(line.kind);
    case KeyRole:
        // The key is built from ids and positions, such as "g:7" and "c:7:3", so it stays the same
        // when a card's look changes.
        return line.kind == HeadingRow ? QStringLiteral("g:") + group.id
                                       : QStringLiteral("c:%1:%2").arg(group.id).arg(line.first);
    case RowRole: {
        if (line.kind == HeadingRow)
            return QVariantMap{{QStringLiteral("id"), group.id},
                               {QStringLiteral("name"), group.name},
                               {QStringLiteral("required"), group.isRequired}};
        QVariantList cards;
        // Cuts the last line short: with 7 modifiers and first = 6 the end is min(7, 9) = 7, which
        // gives one card.
        const qsizetype to = std::min<qsizetype>(group.modifiers.size(), line.first + kCardsPerLine);
        for (qsizetype m = line.first; m < to; ++m) cards.append(_cardOf(group, group.modifiers.at(m)));
        return QVariantMap{{QStringLiteral("groupId"), group.id}, {QStringLiteral("cards"), cards}};
    }
    default: return {};
    }
}

QHash<int, QByteArray> ModifierRowsModel::roleNames() const { return {{KindRole, "kind"}, {KeyRole, "key"}, {RowRole, "row"}}; }

namespace {

qsizetype modifiersIn(const QList<ModifierGroupModel>& groups) {
    qsizetype count = 0;
    for (const ModifierGroupModel& group : groups) count += group.modifiers.size();
    return count;
}

}  // namespace

ModifierRowsModel::~ModifierRowsModel() { returnFreedMemory(modifiersIn(_groups)); }

void ModifierRowsModel::setGroups(QList<ModifierGroupModel> groups) {
    // Counted before the move below replaces the old groups.
    const qsizetype before = modifiersIn(_groups);
    beginResetModel();
    _groups = std::move(groups);
    _lines.clear();
    for (int g = 0; g < int(_groups.size()); ++g) {
        _lines.append(Line{HeadingRow, g, 0});
        // A group of 7 modifiers gets lines starting at 0, 3 and 6; a group without modifiers gets
        // its heading alone.
        for (int m = 0; m < int(_groups.at(g).modifiers.size()); m += kCardsPerLine) _lines.append(Line{CardsRow, g, m});
    }
    endResetModel();
    if (const qsizetype now = modifiersIn(_groups); before > now) returnFreedMemory(before - now);
}

void ModifierRowsModel::allChanged() {
    // An empty model has no last row to name. Kind and key do not depend on the choice or on
    // prices, so the row content is the one role announced.
    if (!_lines.isEmpty()) emit dataChanged(index(0), index(int(_lines.size()) - 1), {RowRole});
}

}  // namespace quenla
