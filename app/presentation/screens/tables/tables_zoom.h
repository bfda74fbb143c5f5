#pragma once

// The zoom and fit of the tables tab: the transform of the room's canvas and the factor shown.

#include "data/models/table_models.h"

#include <QList>
#include <QMatrix4x4>
#include <QSizeF>
#include <QString>

#include <optional>

namespace quenla::tables_zoom {

inline constexpr double kButtonMin = 0.3;
inline constexpr double kButtonMax = 3.0;
// The fit shows every element of the room: it goes down to this scale.
inline constexpr double kFitMin = 0.2;
// Pinch and wheel.
inline constexpr double kGestureMin = 0.2;
inline constexpr double kGestureMax = 3.0;
inline constexpr double kGridStep = 50;
inline constexpr double kFitMax = 1.5;
inline constexpr double kStep = 1.2;
// The viewport assumed before the canvas was laid out.
inline constexpr double kDefaultViewport = 400;

double zoomedIn(double scale);
double zoomedOut(double scale);

// The largest scale along an axis of `transform`.
double axisScale(const QMatrix4x4& transform);

// `current` rescaled to `scale` about the viewport's centre (400 x 400 while unmeasured), so the
// point under the centre stays there; from a transform without scale, a plain scale.
QMatrix4x4 scaledTo(const QMatrix4x4& current, double scale, std::optional<QSizeF> viewport);

struct Fit {
    QMatrix4x4 transform;
    double scale = 1;
};
// The canvas at most 85 % of the viewport in the tighter direction, the scale kept in
// [kFitMin, kFitMax] and placed as `placed` does; none until both sizes are measured (an empty
// canvas counts as unmeasured).
std::optional<Fit> fitted(std::optional<QSizeF> viewport, std::optional<QSizeF> canvas);
// The canvas at `scale`, centred along each direction it fits in, else from its start.
QMatrix4x4 placed(QSizeF viewport, QSizeF canvas, double scale);

// The room's extent: 20 past the farthest element edge and a 50 margin; 550 x 550 without
// elements. Angles play no part.
QSizeF canvasExtent(const QList<TableElement>& elements);
// The drawn surface still covers the viewport at the buttons' smallest zoom.
QSizeF surfaceSize(QSizeF canvas, QSizeF viewport);
// A pinch or wheel scale kept in [0.2, 3].
double gestureScale(double scale);

// The zoom kept in the preferences: a scale the buttons or a gesture can give, or none for the
// fit (kFitted, or anything else).
inline constexpr const char* kFitted = "fit";
std::optional<double> keptScale(const std::optional<QString>& stored);
QString keptText(std::optional<double> scale);

// "83%": the scale in whole percent.
QString percentText(double scale);

}  // namespace quenla::tables_zoom
