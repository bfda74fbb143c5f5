/*
 * Presents category tiles and product cards as one flat list and turns each new catalogue state
 * into small row changes. show() matches the new cells with the old ones from both ends, replaces
 * the middle, then signals the matched cells whose look differs. cellOf() maps a row to its
 * category or product, for data() and for both sides of that comparison. Product rows are
 * positions in the source list, so _source and _rows must change together.
 */
#include "presentation/screens/products/catalogue_grid_model.h"

#include "presentation/widgets/products/choice_sheet.h"
#include "services/currency/currency_service.h"

#include <algorithm>

namespace quenla {

CatalogueGridModel::CatalogueGridModel(QObject* parent, QString keyPrefix)
    : QAbstractListModel(parent), _keyPrefix(std::move(keyPrefix)) {}

void CatalogueGridModel::setKeyPrefix(const QString& prefix) {
    if (_keyPrefix == prefix) return;
    _keyPrefix = prefix;
    // An empty model has no last row to name in the signal, hence the guard.
    if (rowCount() > 0) emit dataChanged(index(0), index(rowCount() - 1), {KeyRole});
}

void CatalogueGridModel::setPinned(const QStringList& ids) {
    if (_pinned == ids) return;
    _pinned = ids;
    if (rowCount() > 0) emit dataChanged(index(0), index(rowCount() - 1), {PinnedRole});
}

int CatalogueGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(_categories.size() + _rows.size());
}

// Static, so show() can look into lists the model does not hold yet. With 2 categories, row 1 is
// the second category and row 4 is source.at(rows.at(2)). The returned pointers lead into the
// given lists and last only while those stay unchanged.
CatalogueGridModel::Cell CatalogueGridModel::cellOf(const QList<CategoryModel>& categories,
                                                    const QList<ProductModel>& source, const QList<qsizetype>& rows,
                                                    qsizetype row) {
    if (row < categories.size()) return {&categories.at(row), nullptr};
    return {nullptr, &source.at(rows.at(row - categories.size()))};
}

CatalogueGridModel::Cell CatalogueGridModel::cell(qsizetype row) const { return cellOf(_categories, _source, _rows, row); }

// Compares the fields that data() turns into roles; a role drawn from another field needs that
// field added here, or show() would not signal its change. Prefix and pins are left out because
// their setters signal them.
bool CatalogueGridModel::Cell::sameLook(const Cell& other) const {
    if (category || other.category) {
        return category && other.category && category->id == other.category->id &&
               category->name == other.category->name && category->image == other.category->image;
    }
    const ProductModel& a = *product;
    const ProductModel& b = *other.product;
    return a.id == b.id && a.name == b.name && a.price == b.price && a.image == b.image &&
           a.isAvailable == b.isAvailable && a.isWeightProduct() == b.isWeightProduct() &&
           a.isPopular == b.isPopular && a.hasModifiers() == b.hasModifiers();
}

QVariant CatalogueGridModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const Cell shown = cell(index.row());
    if (shown.category) {
        const CategoryModel& category = *shown.category;
        switch (role) {
        case IsCategoryRole: return true;
        case EntryIdRole: return category.id;
        case NameRole: return category.name;
        case PriceRole: return QString();
        case ImageRole: return cachedImageUrl(category.image);
        case AvailableRole: return true;
        case WeighedRole: return false;
        case KeyRole: return category.id;
        case PopularRole: return false;
        case ModifiersRole: return false;
        case PinnedRole: return false;
        default: return {};
        }
    }
    // A card shows the catalogue price as stored (per piece, or per 100 g or ml of weight
    // goods) in every view: a promotion shows on the ticket line, never on the card.
    const ProductModel& product = *shown.product;
    switch (role) {
    case IsCategoryRole: return false;
    case EntryIdRole: return product.id;
    case NameRole: return product.name;
    case PriceRole: return toCurrency(product.price);
    case ImageRole: return cachedImageUrl(product.image);
    case AvailableRole: return product.isAvailable;
    case WeighedRole: return product.isWeightProduct();
    case KeyRole: return _keyPrefix + product.id;
    case PopularRole: return product.isPopular;
    case ModifiersRole: return product.hasModifiers();
    case PinnedRole: return _pinned.contains(product.id);
    default: return {};
    }
}

QHash<int, QByteArray> CatalogueGridModel::roleNames() const {
    return {{IsCategoryRole, "isCategory"}, {EntryIdRole, "entryId"},     {NameRole, "name"},
            {PriceRole, "price"},           {ImageRole, "image"},         {AvailableRole, "available"},
            {WeighedRole, "weighed"},       {KeyRole, "key"},             {PopularRole, "popular"},
            {ModifiersRole, "withModifiers"}, {PinnedRole, "pinned"}};
}

QStringList CatalogueGridModel::ids() const {
    QStringList ids;
    ids.reserve(rowCount());
    // With the "c", category 5 becomes "c5" and cannot be taken for product 5.
    for (const CategoryModel& category : _categories) ids << QStringLiteral("c") + category.id;
    for (qsizetype row : _rows) ids << _source.at(row).id;
    return ids;
}

QStringList CatalogueGridModel::keys() const {
    QStringList keys;
    keys.reserve(rowCount());
    for (const CategoryModel& category : _categories) keys << category.id;
    for (qsizetype row : _rows) keys << _keyPrefix + _source.at(row).id;
    return keys;
}

void CatalogueGridModel::show(QList<CategoryModel> categories, QList<ProductModel> source, QList<qsizetype> rows) {
    // The list it holds (the model keeps it alive, so its address is its own) at the same rows.
    if (source.constData() == _source.constData() && source.size() == _source.size() && rows == _rows &&
        categories == _categories)
        return;
    const qsizetype oldCount = rowCount();
    const qsizetype newCount = categories.size() + rows.size();
    // Compares ids, not positions: once a product leaves the source, the ones after it sit at
    // other positions but are still the same cells.
    const auto sameKey = [&](qsizetype oldRow, qsizetype newRow) {
        const Cell before = cell(oldRow);
        const Cell after = cellOf(categories, source, rows, newRow);
        return bool(before.category) == bool(after.category) && before.id() == after.id();
    };
    // Cells kept at both ends (by kind and id) are changed in place; the middle is replaced.
    const qsizetype common = std::min(oldCount, newCount);
    // Old cells A B C D and new A B E D give head 2 and tail 1, so only row 2 is removed and
    // inserted. A reorder gets no move signal: A B C to C A B matches at neither end, and all
    // three are replaced.
    qsizetype head = 0;
    while (head < common && sameKey(head, head)) ++head;
    // Limited to what head left over, so no cell is matched twice: from A A to A, head is 1, tail
    // stays 0 and row 1 is removed.
    qsizetype tail = 0;
    while (tail < common - head && sameKey(oldCount - 1 - tail, newCount - 1 - tail)) ++tail;

    // The old lists stay alive until the end, so the cells compared below still point into them.
    const QList<CategoryModel> oldCategories = _categories;
    const QList<ProductModel> oldSource = _source;
    const QList<qsizetype> oldRows = _rows;
    const qsizetype oldMiddleEnd = oldCount - tail;
    const qsizetype newMiddleEnd = newCount - tail;
    // endRemoveRows() needs the model to have the shorter row count already, so the lists are set
    // to the new head and tail without the new middle.
    if (oldMiddleEnd > head) {
        beginRemoveRows({}, int(head), int(oldMiddleEnd - 1));
        // The cells after the middle are the new lists' own: the old ones leave with the middle.
        _categories = categories.first(std::min(head, categories.size()));
        _source = source;
        // With 3 categories and head 5 this keeps all 3 categories and 2 rows; with head 2, two
        // categories and no rows.
        _rows = rows.first(std::max<qsizetype>(0, head - categories.size()));
        for (qsizetype i = oldMiddleEnd; i < oldCount; ++i) {
            const Cell kept = cellOf(categories, source, rows, newMiddleEnd + (i - oldMiddleEnd));
            if (kept.category) _categories << *kept.category;
            else _rows << rows.at(newMiddleEnd + (i - oldMiddleEnd) - categories.size());
        }
        endRemoveRows();
    }
    if (newMiddleEnd > head) {
        // At this point the model has head + tail cells, with or without a removal, so taking the
        // full new lists adds exactly the announced rows.
        beginInsertRows({}, int(head), int(newMiddleEnd - 1));
        _categories = categories;
        _source = source;
        _rows = rows;
        endInsertRows();
    }
    // Now the model holds the new lists; the cells kept at both ends show their new look.
    _categories = std::move(categories);
    _source = std::move(source);
    _rows = std::move(rows);
    const auto changedAt = [&](qsizetype row, qsizetype oldRow) {
        if (cell(row).sameLook(cellOf(oldCategories, oldSource, oldRows, oldRow))) return;
        emit dataChanged(index(int(row)), index(int(row)));
    };
    for (qsizetype i = 0; i < head; ++i) changedAt(i, i);
    // Counted from the end, since the middle may have changed length: with 5 old and 4 new cells,
    // new row 3 is compared with old row 4.
    for (qsizetype i = 0; i < tail; ++i) changedAt(newCount - 1 - i, oldCount - 1 - i);
}

}  // namespace quenla
