#include "presentation/screens/tables/table_elements_model.h"

#include "presentation/screens/tables/table_look.h"

namespace quenla {

TableElementsModel::TableElementsModel(QObject* parent) : KeyedListModel(parent) {}

int TableElementsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(_rows.size()); }

QVariant TableElementsModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const Row& row = _rows.at(index.row());
    switch (role) {
    case KeyRole: return row.key;
    case LookRole: return row.look;
    default: return {};
    }
}

QHash<int, QByteArray> TableElementsModel::roleNames() const { return {{KeyRole, "key"}, {LookRole, "elementLook"}}; }

void TableElementsModel::update(const QList<TableElement>& elements, bool dark) {
    QList<Row> next;
    next.reserve(elements.size());
    for (const TableElement& element : elements) {
        // A row whose element did not change keeps its look: nothing is worked out again.
        const qsizetype at = next.size();
        if (at < _rows.size() && _rows.at(at).element == element && _rows.at(at).look.value(QStringLiteral("darkLook")) == dark) {
            next.append(_rows.at(at));
            continue;
        }
        QVariantMap look = elementLook(element, dark);
        look.insert(QStringLiteral("darkLook"), dark);
        next.append(Row{QString::number(element.id), std::move(look), element});
    }
    replaceRows(_rows, next, LookRole);
    // Rows equal by look may still carry a newer element (a field the look does not show).
    for (qsizetype i = 0; i < _rows.size(); ++i) _rows[i].element = next.at(i).element;
}

std::optional<TableElement> TableElementsModel::element(const QString& key) const {
    for (const Row& row : _rows)
        if (row.key == key) return row.element;
    return std::nullopt;
}

}  // namespace quenla
