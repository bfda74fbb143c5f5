/*
 * Holds the room's elements as list rows, with the settings they are all drawn with. update()
 * builds the next rows, reuses the looks of unchanged elements, passes the result to replaceRows
 * and then rechecks the draw scale, whose upper limit depends on the elements' sizes. The setters
 * signal when a value really changes, since faceChanged has the pictures painted again.
 */
#include "presentation/screens/tables/table_elements_model.h"

#include "presentation/screens/tables/table_look.h"

#include <algorithm>
#include <cmath>

namespace quenla {

TableElementsModel::TableElementsModel(QObject* parent) : KeyedListModel(parent) {}

int TableElementsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(_rows.size()); }

QVariant TableElementsModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const Row& row = _rows.at(index.row());
    switch (role) {
    case KeyRole: return row.key;
    case LookRole: return row.look;
    case PlanRole: return QVariant::fromValue(const_cast<TableElementsModel*>(this));
    default: return {};
    }
}

QHash<int, QByteArray> TableElementsModel::roleNames() const { return {{KeyRole, "elementKey"}, {LookRole, "elementLook"}, {PlanRole, "plan"}}; }

void TableElementsModel::update(const QList<TableElement>& elements, bool dark) {
    QList<Row> next;
    next.reserve(elements.size());
    SpokenWords words;
    for (const TableElement& element : elements) {
        // A row whose element did not change keeps its look: nothing is worked out again.
        const qsizetype at = next.size();
        // Compared by position: an element inserted at the front shifts the others, so their looks
        // are built anew. The theme is read from the look because the element does not carry it.
        if (at < _rows.size() && _rows.at(at).element == element && _rows.at(at).look.value(QStringLiteral("darkLook")) == dark) {
            next.append(_rows.at(at));
            continue;
        }
        QVariantMap look = elementLook(element, dark, &words);
        look.insert(QStringLiteral("darkLook"), dark);
        next.append(Row{QString::number(element.id), std::move(look), element});
    }
    _rowOfKey.clear();
    for (qsizetype i = 0; i < next.size(); ++i) _rowOfKey.insert(next.at(i).key, i);
    replaceRows(_rows, next, LookRole);
    // Rows equal by look may still carry a newer element (a field the look does not show).
    for (qsizetype i = 0; i < _rows.size(); ++i) _rows[i].element = next.at(i).element;
    applyDrawScale();
}

QVariantMap TableElementsModel::lookOf(const QString& key) const {
    // update() fills the index for the next rows before replaceRows changes _rows, so until then
    // an entry may point past the end or at another key; both are checked here.
    const qsizetype row = _rowOfKey.value(key, -1);
    return row >= 0 && row < _rows.size() && _rows.at(row).key == key ? _rows.at(row).look : QVariantMap();
}

void TableElementsModel::setSelectedKey(const QString& key) {
    if (key == _selectedKey) return;
    _selectedKey = key;
    emit selectedKeyChanged();
}

void TableElementsModel::setZoom(double zoom) {
    // Written as !(zoom > 0) so that NaN is refused along with zero and negatives.
    if (zoom == _zoom || !(zoom > 0)) return;
    _zoom = zoom;
    emit zoomChanged();
}

void TableElementsModel::setDrawScale(double scale) {
    if (!(scale > 0)) return;
    // The scale asked for is kept apart from the one in use, so a room whose elements shrink can
    // return to it on the next update().
    _wantedDrawScale = scale;
    applyDrawScale();
}

void TableElementsModel::applyDrawScale() {
    const double scale = std::min(_wantedDrawScale, largestDrawScale(_rows));
    if (scale == _drawScale) return;
    _drawScale = scale;
    emit faceChanged();
}

// Pixels grow with the square of the scale, hence the root. A hundred elements of 84 by 84 count
// as 100 by 100 each, 1,000,000 pixels together, and 16,777,216 / 1,000,000 gives a scale of about
// 4.1. An empty room returns kPictureSide, which avoids a division by zero.
double TableElementsModel::largestDrawScale(const QList<Row>& rows) {
    double pixels = 0;
    for (const Row& row : rows) {
        // The picture's margins: the halo, the side and the shadow.
        const double width = std::min(std::abs(row.element.properties.width) + 16, kPictureSide);
        const double height = std::min(std::abs(row.element.properties.height) + 16, kPictureSide);
        pixels += width * height;
    }
    return pixels > 0 ? std::sqrt(kPicturePixels / pixels) : kPictureSide;
}

void TableElementsModel::setAccent(const QColor& color) {
    if (color == _accent) return;
    _accent = color;
    emit faceChanged();
}

void TableElementsModel::setDropGlow(const QColor& color) {
    if (color == _dropGlow) return;
    _dropGlow = color;
    emit faceChanged();
}

void TableElementsModel::setMirrored(bool mirrored) {
    if (mirrored == _mirrored) return;
    _mirrored = mirrored;
    emit faceChanged();
}

void TableElementsModel::setLocale(const QString& locale) {
    if (locale == _locale) return;
    _locale = locale;
    emit faceChanged();
}

std::optional<TableElement> TableElementsModel::element(const QString& key) const {
    for (const Row& row : _rows)
        if (row.key == key) return row.element;
    return std::nullopt;
}

}  // namespace quenla
