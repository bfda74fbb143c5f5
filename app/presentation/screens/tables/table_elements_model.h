#pragma once

#include "data/models/table_models.h"
#include "presentation/widgets/common/keyed_list_model.h"

#include <QList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace quenla {

// The elements of the room shown, one row per element keyed by its id: a local mark changes
// the one row it touches, so the view redraws one element.
class TableElementsModel : public KeyedListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the tables tab")
public:
    enum Role { KeyRole = Qt::UserRole + 1, LookRole };
    Q_ENUM(Role)

    struct Row {
        QString key;
        QVariantMap look;
        TableElement element;
        bool operator==(const Row& other) const { return key == other.key && look == other.look; }
    };

    explicit TableElementsModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void update(const QList<TableElement>& elements, bool dark);
    std::optional<TableElement> element(const QString& key) const;
    const QList<Row>& rows() const { return _rows; }

private:
    QList<Row> _rows;
};

}  // namespace quenla
