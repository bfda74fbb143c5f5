/*
 * Turns button, gesture and fit requests for the room's canvas into a scale and a matrix, holding
 * no state of its own. Callers pass in the current matrix and the measured sizes; scaledTo
 * recovers the old scale from the matrix itself, while fitted picks a scale and leaves the
 * position to placed. keptText and keptScale are the two ends of storing a zoom as text.
 */
#include "presentation/screens/tables/tables_zoom.h"

#include <algorithm>
#include <cmath>

namespace quenla::tables_zoom {

double zoomedIn(double scale) { return std::clamp(scale * kStep, kButtonMin, kButtonMax); }

double zoomedOut(double scale) { return std::clamp(scale / kStep, kButtonMin, kButtonMax); }

double axisScale(const QMatrix4x4& transform) {
    double largest = 0;
    for (int column = 0; column < 3; ++column) {
        // The length of a column is the scale along that axis, so a rotation in the matrix does
        // not alter the result.
        const QVector4D axis = transform.column(column);
        largest = std::max(largest, std::sqrt(double(axis.x()) * axis.x() + double(axis.y()) * axis.y() +
                                              double(axis.z()) * axis.z()));
    }
    return largest;
}

QMatrix4x4 scaledTo(const QMatrix4x4& current, double scale, std::optional<QSizeF> viewport) {
    QMatrix4x4 next;
    const double was = axisScale(current);
    if (was != 0) {
        const double ratio = scale / was;
        const double tx = current(0, 3);
        const double ty = current(1, 3);
        const double vw = viewport ? viewport->width() : kDefaultViewport;
        const double vh = viewport ? viewport->height() : kDefaultViewport;
        // With a viewport 400 wide, tx 0 and the scale going from 1 to 2, the shift is 200 - 200 *
        // 2 = -200, so canvas x 200 still lands at 200.
        next.translate(float(vw / 2 - (vw / 2 - tx) * ratio), float(vh / 2 - (vh / 2 - ty) * ratio));
    }
    next.scale(float(scale));
    return next;
}

std::optional<Fit> fitted(std::optional<QSizeF> viewport, std::optional<QSizeF> canvas) {
    if (!viewport || !canvas || canvas->width() <= 0 || canvas->height() <= 0) return std::nullopt;
    const double scale = std::clamp(std::min(viewport->width() * 0.85 / canvas->width(), viewport->height() * 0.85 / canvas->height()),
                                    kFitMin, kFitMax);
    return Fit{placed(*viewport, *canvas, scale), scale};
}

QMatrix4x4 placed(QSizeF viewport, QSizeF canvas, double scale) {
    QMatrix4x4 transform;
    transform.translate(float(std::max(0.0, (viewport.width() - canvas.width() * scale) / 2)),
                        float(std::max(0.0, (viewport.height() - canvas.height() * scale) / 2)));
    transform.scale(float(scale));
    return transform;
}

QSizeF canvasExtent(const QList<TableElement>& elements) {
    if (elements.isEmpty()) return {550, 550};
    double maxX = 0;
    double maxY = 0;
    for (const TableElement& e : elements) {
        maxX = std::max(maxX, e.properties.x + e.properties.width + 20);
        maxY = std::max(maxY, e.properties.y + e.properties.height + 20);
    }
    return {maxX + 50, maxY + 50};
}

QSizeF surfaceSize(QSizeF canvas, QSizeF viewport) {
    // A viewport 300 wide needs 300 / 0.3 = 1000 of surface.
    return {std::max(canvas.width(), viewport.width() / kButtonMin), std::max(canvas.height(), viewport.height() / kButtonMin)};
}

double gestureScale(double scale) { return std::clamp(scale, kGestureMin, kGestureMax); }

std::optional<double> keptScale(const std::optional<QString>& stored) {
    if (!stored) return std::nullopt;
    bool ok = false;
    const double scale = stored->toDouble(&ok);
    // The text "fit" already fails the parse; "nan" parses, and both range comparisons are false
    // for it, hence the isfinite test.
    if (!ok || !std::isfinite(scale) || scale < kGestureMin || scale > kGestureMax) return std::nullopt;
    return scale;
}

QString keptText(std::optional<double> scale) { return scale ? QString::number(*scale, 'f', 4) : QString::fromLatin1(kFitted); }

QString percentText(double scale) { return QString::number(std::lround(scale * 100)) + u'%'; }

}  // namespace quenla::tables_zoom
