#include "presentation/screens/tables/tables_grid.h"

#include <QPainter>
#include <QQuickWindow>
#include <QSGImageNode>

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
    redraw();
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
    redraw();
}

void TablesGrid::setColor(const QColor& color) {
    if (color == _color) return;
    _color = color;
    emit colorChanged();
    redraw();
}

void TablesGrid::setBackground(const QColor& background) {
    if (background == _background) return;
    _background = background;
    emit backgroundChanged();
    redraw();
}

void TablesGrid::redraw() {
    _pictureStale = true;
    update();
}

void TablesGrid::geometryChange(const QRectF& next, const QRectF& previous) {
    QQuickItem::geometryChange(next, previous);
    if (next.size() != previous.size()) redraw();
}

QRectF TablesGrid::coveredRect() const {
    if (_zoom <= 0 || _surface.isEmpty()) return {};
    // A line is one unit of the room wide: the last one may sit on the surface's edge.
    const QRectF placed(_origin, QSizeF((_surface.width() + 1) * _zoom, (_surface.height() + 1) * _zoom));
    return placed.intersected(QRectF(0, 0, width(), height()));
}

QImage TablesGrid::picture(qreal period, qreal ratio) const {
    const int width = int(std::ceil((this->width() + period) * ratio)) + 1;
    const int height = int(std::ceil((this->height() + period) * ratio)) + 1;
    const bool opaque = _background.alpha() == 255;
    QImage image(width, height, opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    image.fill(opaque ? _background : QColor(Qt::transparent));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, false);
    // As the room draws a rectangle one unit wide: across, then down, the crossings blended twice.
    const qreal pixels = period * ratio;
    const qreal line = _zoom * ratio;
    for (qreal x = 0; x < width; x += pixels) painter.fillRect(QRectF(x, 0, line, height), _color);
    for (qreal y = 0; y < height; y += pixels) painter.fillRect(QRectF(0, y, width, line), _color);
    return image;
}

QSGNode* TablesGrid::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    auto* node = static_cast<QSGImageNode*>(old);
    const QRectF covered = coveredRect();
    const qreal period = _step * _zoom;
    if (!window() || covered.isEmpty() || !(period > 0) || _color.alpha() == 0) {
        delete node;
        _pictureStale = true;
        return nullptr;
    }
    const qreal ratio = window()->effectiveDevicePixelRatio();
    if (!node) {
        node = window()->createImageNode();
        node->setOwnsTexture(true);
        node->setFiltering(QSGTexture::Nearest);
        _pictureStale = true;
    }
    if (_pictureStale) {
        const QImage image = picture(period, ratio);
        node->setTexture(window()->createTextureFromImage(
            image, image.hasAlphaChannel() ? QQuickWindow::CreateTextureOptions() : QQuickWindow::TextureIsOpaque));
        _pictureStale = false;
    }
    // The picture starts on a line: the last line of the room's grid at or before the corner.
    const qreal firstX = _origin.x() + std::floor((covered.left() - _origin.x()) / period) * period;
    const qreal firstY = _origin.y() + std::floor((covered.top() - _origin.y()) / period) * period;
    node->setRect(covered);
    node->setSourceRect(QRectF((covered.left() - firstX) * ratio, (covered.top() - firstY) * ratio, covered.width() * ratio,
                               covered.height() * ratio));
    return node;
}

}  // namespace quenla
