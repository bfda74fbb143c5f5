/*
 * Holds keyed rows for a QML view and turns a whole new list into row-by-row changes. A list set
 * from QML passes through keyed(), which gives each map a key, and then setRows, which hands old
 * and new rows to the base class to reconcile.
 */
#include "presentation/widgets/common/row_list_model.h"

#include "core/errors/entry_guard.h"

namespace quenla {

RowListModel::RowListModel(QObject* parent) : KeyedListModel(parent) {}

int RowListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(_rows.size()); }

QVariant RowListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const Row& row = _rows.at(index.row());
    switch (role) {
    case KeyRole: return row.key;
    case RowRole: return row.data;
    default: return {};
    }
}

QHash<int, QByteArray> RowListModel::roleNames() const { return {{KeyRole, "key"}, {RowRole, "row"}}; }

void RowListModel::setRows(QList<Row> rows) {
    // An equal list ends here without a signal, so setting the same rows again does not disturb
    // the view.
    if (rows == _rows) return;
    replaceRows(_rows, rows, RowRole);
    emit rowsChanged();
}

QVariantList RowListModel::rowList() const {
    QVariantList out;
    out.reserve(_rows.size());
    for (const Row& row : _rows) out.append(row.data);
    return out;
}

void RowListModel::setRowList(const QVariantList& rows) {
    guardEntry("RowListModel.rows", [&] { setRows(keyed(rows, _keyName)); });
}

void RowListModel::setKeyName(const QString& name) {
    if (name == _keyName) return;
    // Rows already held keep their keys; the new name is used from the next setRowList on.
    _keyName = name;
    emit keyNameChanged();
}

QList<RowListModel::Row> RowListModel::keyed(const QVariantList& rows, const QString& keyName) {
    QList<Row> out;
    out.reserve(rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        QVariantMap data = rows.at(i).toMap();
        const QVariant key = data.value(keyName);
        // The place counts from 0, so a third row without the field gets "#2". Such a key belongs
        // to the place, not the content: a row inserted above shifts it.
        out.append(Row{key.isValid() ? key.toString() : QStringLiteral("#%1").arg(i), std::move(data)});
    }
    return out;
}

}  // namespace quenla
