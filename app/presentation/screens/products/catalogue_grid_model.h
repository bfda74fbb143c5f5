#pragma once

#include "data/models/product_model.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

namespace quenla {

// The cells of the products grid: the category tiles, then the product cards. The cards are
// positions in a product list shared with the catalogue state, never copies of its products;
// a cell's texts are made when the view asks for them. An update changes, inserts and removes
// only the cells that differ, so the view keeps its place and its delegates.
class CatalogueGridModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the products tab")
public:
    enum Role {
        IsCategoryRole = Qt::UserRole + 1,
        EntryIdRole,
        NameRole,
        PriceRole,  // the catalogue price as text; a category has none
        ImageRole,
        AvailableRole,
        WeighedRole,
        KeyRole,  // the cell's identity key: unique within the whole grid of one view
        PopularRole,
        ModifiersRole,
        PinnedRole,
    };
    Q_ENUM(Role)

    // `keyPrefix` marks the product cards of this model apart from the same product in another
    // section of the view ("pinned_", "uncat_", "direct_"; none for the product section).
    explicit CatalogueGridModel(QObject* parent = nullptr, QString keyPrefix = {});

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Shows `categories`, then the products of `source` at `rows`, in that order.
    void show(QList<CategoryModel> categories, QList<ProductModel> source, QList<qsizetype> rows);
    // The id of each cell, a category's with "c" before it.
    QStringList ids() const;
    qsizetype categoryCount() const { return _categories.size(); }
    // The identity key of each cell: a category by its id, a product by the prefix and its id.
    QStringList keys() const;
    // The section a card stands for; a change of it changes every key.
    void setKeyPrefix(const QString& prefix);
    // The pinned products: a change redraws the pin of each card, nothing else.
    void setPinned(const QStringList& ids);

private:
    // What a cell shows, compared to keep a cell that did not change.
    struct Cell {
        const CategoryModel* category = nullptr;
        const ProductModel* product = nullptr;
        const QString& id() const { return category ? category->id : product->id; }
        bool sameLook(const Cell& other) const;
    };
    Cell cell(qsizetype row) const;
    static Cell cellOf(const QList<CategoryModel>& categories, const QList<ProductModel>& source,
                       const QList<qsizetype>& rows, qsizetype row);

    QList<CategoryModel> _categories;
    QList<ProductModel> _source;
    QList<qsizetype> _rows;
    QString _keyPrefix;
    QStringList _pinned;
};

}  // namespace quenla
