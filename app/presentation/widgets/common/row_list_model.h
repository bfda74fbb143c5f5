#pragma once

#include "presentation/widgets/common/keyed_list_model.h"

#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace quenla {

// The rows of a list a person scrolls, each a map its delegate reads (`row`), for views of
// lines whose shape one controller decides (an order's lines, a line's modifiers). An update
// changes, inserts and removes only the rows that differ, by key, so the view keeps its place
// and its delegates. In QML it can be made over a list the screen already has:
//
//     ListView { model: RowListModel { rows: order.items; keyName: "uuid" } }
class RowListModel : public KeyedListModel {
    Q_OBJECT
    QML_ELEMENT
    // The rows as maps; setting them updates the model row by row.
    Q_PROPERTY(QVariantList rows READ rowList WRITE setRowList NOTIFY rowsChanged)
    // The field of a row that keys it; a row without one is keyed by its place.
    Q_PROPERTY(QString keyName READ keyName WRITE setKeyName NOTIFY keyNameChanged)
    Q_PROPERTY(int count READ count NOTIFY rowsChanged)
public:
    enum Role { KeyRole = Qt::UserRole + 1, RowRole };
    Q_ENUM(Role)

    struct Row {
        QString key;
        QVariantMap data;
        bool operator==(const Row&) const = default;
    };

    explicit RowListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setRows(QList<Row> rows);
    const QList<Row>& rows() const { return _rows; }
    int count() const { return int(_rows.size()); }

    QVariantList rowList() const;
    void setRowList(const QVariantList& rows);
    QString keyName() const { return _keyName; }
    void setKeyName(const QString& name);

    // Rows keyed by `keyName`, the n-th without it by "#n".
    static QList<Row> keyed(const QVariantList& rows, const QString& keyName);

signals:
    void rowsChanged();
    void keyNameChanged();

private:
    QList<Row> _rows;
    QString _keyName = QStringLiteral("key");
};

}  // namespace quenla
