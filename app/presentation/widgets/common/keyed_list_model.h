#pragma once

#include <QAbstractListModel>
#include <QList>

#include <algorithm>

namespace quenla {

// A list model whose rows carry a `key`: an update keeps the rows equal by key at both ends,
// changing them in place, and replaces only the middle, so a view keeps its delegates.
class KeyedListModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

protected:
    template <class Row>
    void replaceRows(QList<Row>& rows, const QList<Row>& next, int changedRole) {
        qsizetype head = 0;
        const qsizetype common = std::min(rows.size(), next.size());
        while (head < common && rows.at(head).key == next.at(head).key) ++head;
        qsizetype tail = 0;
        while (tail < common - head && rows.at(rows.size() - 1 - tail).key == next.at(next.size() - 1 - tail).key)
            ++tail;

        const qsizetype oldMiddleEnd = rows.size() - tail;
        const qsizetype newMiddleEnd = next.size() - tail;
        if (oldMiddleEnd > head) {
            beginRemoveRows({}, int(head), int(oldMiddleEnd - 1));
            rows.remove(head, oldMiddleEnd - head);
            endRemoveRows();
        }
        if (newMiddleEnd > head) {
            beginInsertRows({}, int(head), int(newMiddleEnd - 1));
            for (qsizetype i = head; i < newMiddleEnd; ++i) rows.insert(i, next.at(i));
            endInsertRows();
        }
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (rows.at(i) == next.at(i)) continue;
            rows[i] = next.at(i);
            emit dataChanged(index(int(i)), index(int(i)), {changedRole});
        }
    }
};

}  // namespace quenla
