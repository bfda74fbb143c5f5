#include "presentation/screens/tables/tables_grid.h"

#include <QQuickWindow>
#include <QSGRectangleNode>

#include <algorithm>
#include <cmath>

namespace quenla {

TablesGrid::TablesGrid(QQuickItem* parent) : QQuickItem(parent) { setFlag(ItemHasContents, true); }

void TablesGrid::setOrigin(QPointF origin) {
    if (origin == _origin) return;
    _origin = origin;
    emit originChanged();
    update();
}

void TablesGrid::setZoom(qreal zoom) {
    if (zoom == _zoom) return;
    _zoom = zoom;
    emit zoomChanged();
    update();
}

void TablesGrid::setSurface(QSizeF surface) {
    if (surface == _surface) return;
    _surface = surface;
    emit surfaceChanged();
    update();
}

void TablesGrid::setStep(qreal step) {
    if (step == _step) return;
    _step = step;
    emit stepChanged();
    update();
}

void TablesGrid::setColor(const QColor& color) {
    if (color == _color) return;
    _color = color;
    emit colorChanged();
    update();
}

void TablesGrid::setBackground(const QColor& background) {
    if (background == _background) return;
    _background = background;
    emit backgroundChanged();
    update();
}

void TablesGrid::geometryChange(const QRectF& next, const QRectF& previous) {
    QQuickItem::geometryChange(next, previous);
    if (next.size() != previous.size()) update();
}

QRectF TablesGrid::coveredRect() const {
    if (_zoom <= 0 || _surface.isEmpty()) return {};
    // A line is one unit of the room wide: the last one may sit on the surface's edge.
    const QRectF placed(_origin, QSizeF((_surface.width() + 1) * _zoom, (_surface.height() + 1) * _zoom));
    return placed.intersected(QRectF(0, 0, width(), height()));
}

QList<QRectF> TablesGrid::lines() const {
    const QRectF covered = coveredRect();
    const qreal period = _step * _zoom;
    if (covered.isEmpty() || !(period > 0)) return {};
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    // On whole device pixels, from the rounded start to the rounded end, as the painter fills a
    // rectangle without antialiasing; a line narrower than half a pixel is not drawn.
    const auto pixel = [ratio](qreal at) { return std::round(at * ratio) / ratio; };
    const qreal left = pixel(covered.left());
    const qreal right = pixel(covered.right());
    const qreal top = pixel(covered.top());
    const qreal bottom = pixel(covered.bottom());
    QList<QRectF> lines;
    // The room's lines from the last one at or before the corner.
    for (qreal x = _origin.x() + std::floor((covered.left() - _origin.x()) / period) * period; x < covered.right(); x += period) {
        const qreal from = std::max(left, pixel(x));
        const qreal to = std::min(right, pixel(x + _zoom));
        if (to > from) lines.append(QRectF(from, top, to - from, bottom - top));
    }
    for (qreal y = _origin.y() + std::floor((covered.top() - _origin.y()) / period) * period; y < covered.bottom(); y += period) {
        const qreal from = std::max(top, pixel(y));
        const qreal to = std::min(bottom, pixel(y + _zoom));
        if (to > from) lines.append(QRectF(left, from, right - left, to - from));
    }
    return lines;
}

namespace {

// `color` laid over the opaque `under`, as the renderer blends it.
QColor laidOver(const QColor& color, const QColor& under) {
    const double a = color.alphaF();
    return QColor::fromRgbF(float(color.redF() * a + under.redF() * (1 - a)), float(color.greenF() * a + under.greenF() * (1 - a)),
                            float(color.blueF() * a + under.blueF() * (1 - a)));
}

}  // namespace

QSGNode* TablesGrid::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    const QList<QRectF> drawn = window() && _color.alpha() > 0 ? lines() : QList<QRectF>();
    if (drawn.isEmpty()) {
        delete old;
        return nullptr;
    }
    QSGNode* node = old ? old : new QSGNode;
    // The viewport's lines reuse the rectangles of the last frame.
    while (node->childCount() > drawn.size()) {
        QSGNode* last = node->lastChild();
        node->removeChildNode(last);
        delete last;
    }
    while (node->childCount() < drawn.size()) node->appendChildNode(window()->createRectangleNode());
    const QColor upright = _background.alpha() == 255 ? laidOver(_color, _background) : _color;
    QSGNode* child = node->firstChild();
    for (const QRectF& line : drawn) {
        auto* rectangle = static_cast<QSGRectangleNode*>(child);
        // The vertical lines come first and run down the whole covered height.
        const QColor& color = line.width() < line.height() ? upright : _color;
        if (rectangle->rect() != line) rectangle->setRect(line);
        if (rectangle->color() != color) rectangle->setColor(color);
        child = child->nextSibling();
    }
    return node;
}

}  // namespace quenla
