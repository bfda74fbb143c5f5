#pragma once

#include <QColor>
#include <QPointF>
#include <QQuickItem>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

namespace quenla {

// The floor plan's grid, laid over the canvas's viewport: a line one unit of the room wide every
// `step` of the room across its surface, in `color` over `background`. Only the lines in the
// viewport are drawn, each a rectangle of the scene graph on whole device pixels; where two cross
// the colour is laid twice. A pan or a zoom moves the few rectangles of the viewport, however far
// the room reaches, and nothing is painted into a picture. Over an opaque background the
// vertical lines are drawn opaque in the blended colour: the software renderer hands a
// translucent fill that tall to its thread pool, which costs more than the line.
class TablesGrid : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    // Where the room's origin lies in this item, and the room's scale.
    Q_PROPERTY(QPointF origin READ origin WRITE setOrigin NOTIFY originChanged)
    Q_PROPERTY(qreal zoom READ zoom WRITE setZoom NOTIFY zoomChanged)
    // The room's surface, in the room's units: no line is drawn past it.
    Q_PROPERTY(QSizeF surface READ surface WRITE setSurface NOTIFY surfaceChanged)
    Q_PROPERTY(qreal step READ step WRITE setStep NOTIFY stepChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(QColor background READ background WRITE setBackground NOTIFY backgroundChanged)
public:
    explicit TablesGrid(QQuickItem* parent = nullptr);

    QPointF origin() const { return _origin; }
    void setOrigin(QPointF origin);
    qreal zoom() const { return _zoom; }
    void setZoom(qreal zoom);
    QSizeF surface() const { return _surface; }
    void setSurface(QSizeF surface);
    qreal step() const { return _step; }
    void setStep(qreal step);
    QColor color() const { return _color; }
    void setColor(const QColor& color);
    QColor background() const { return _background; }
    void setBackground(const QColor& background);

    // The part of this item the lines cover: the surface as placed, within the item.
    QRectF coveredRect() const;
    // The lines drawn, in this item's units: the vertical ones from left to right, then the
    // horizontal ones from top to bottom.
    QList<QRectF> lines() const;

signals:
    void originChanged();
    void zoomChanged();
    void surfaceChanged();
    void stepChanged();
    void colorChanged();
    void backgroundChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;
    void geometryChange(const QRectF& next, const QRectF& previous) override;

private:
    QPointF _origin;
    qreal _zoom = 1;
    QSizeF _surface;
    qreal _step = 50;
    QColor _color = Qt::transparent;
    QColor _background = Qt::transparent;
};

}  // namespace quenla
