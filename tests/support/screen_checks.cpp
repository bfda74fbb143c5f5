/*
 * Walks the item tree of a live Qt Quick window and returns a line of text for each problem found,
 * so an empty list means a check passed. Items are recognised by Qt Quick's internal class names
 * and compared in scene coordinates, after cutting by clipping ancestors. Contrast is worked out
 * from item properties, not from rendered pixels: the layers behind a text are collected, blended
 * from the bottom up and compared with its ink. Only rectangles and the window's own colour count
 * as background.
 */
#include "support/screen_checks.h"

#include <QJSValue>
#include <QQmlListReference>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtMath>

#include <algorithm>
#include <optional>

namespace quenla::test {

namespace {

// Turns an sRGB component between 0 and 1 into linear light; 0.5 becomes about 0.214.
double channel(double c) { return c <= 0.03928 ? c / 12.92 : qPow((c + 0.055) / 1.055, 2.4); }

// The weights add up to 1, so black gives 0 and white gives 1.
double luminance(const QColor& c) {
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// The result is opaque and the alpha of `under` is not used, so callers must blend from an opaque
// base upwards. White at 0.25 over black gives 0.25 in each channel.
QColor blend(const QColor& top, double alpha, const QColor& under) {
    return QColor::fromRgbF(float(top.redF() * alpha + under.redF() * (1 - alpha)),
                            float(top.greenF() * alpha + under.greenF() * (1 - alpha)),
                            float(top.blueF() * alpha + under.blueF() * (1 - alpha)));
}

// Opacity multiplies down the tree: an item at 0.5 inside a parent at 0.5 shows at 0.25.
double effectiveOpacity(const QQuickItem* item) {
    double opacity = 1;
    for (; item; item = item->parentItem()) opacity *= item->opacity();
    return opacity;
}

bool isText(const QQuickItem* item) {
    return item->inherits("QQuickText") || item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit");
}

// An item without a name borrows that of its nearest named ancestor, so the message still tells
// where to look. Texts over 40 characters are shortened.
QString describe(const QQuickItem* item) {
    QString name = item->objectName();
    for (const QQuickItem* up = item->parentItem(); name.isEmpty() && up; up = up->parentItem()) name = up->objectName();
    QString text = item->property("text").toString();
    if (text.size() > 40) text = text.left(40) + QStringLiteral("...");
    return QStringLiteral("%1 in \"%2\" \"%3\"").arg(QString::fromLatin1(item->metaObject()->className()), name, text);
}

// The part of the item that shows through its clipping ancestors, in scene coordinates.
QRectF shownRect(const QQuickItem* item) {
    // Intersecting with each clipping ancestor in turn leaves an empty rectangle when nothing of
    // the item shows.
    QRectF rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    for (const QQuickItem* up = item->parentItem(); up; up = up->parentItem())
        if (up->clip()) rect &= up->mapRectToScene(QRectF(0, 0, up->width(), up->height()));
    return rect;
}

// One painted layer: its colours (more than one for a gradient) and its opacity.
struct Layer {
    QList<QColor> colours;
    double alpha = 1;
};

// Gives no layer for anything but a visible rectangle that covers the point and is not practically
// transparent.
std::optional<Layer> layerOf(const QQuickItem* item, const QPointF& point) {
    if (!item->inherits("QQuickRectangle") || !item->isVisible()) return std::nullopt;
    // What a clipping view around it cuts off is not under anything.
    if (!shownRect(item).contains(point)) return std::nullopt;
    Layer layer;
    const double opacity = effectiveOpacity(item);
    // A rectangle's gradient is a JavaScript value: a Gradient object, or a preset.
    const QVariant gradientValue = item->property("gradient");
    QObject* gradient = gradientValue.value<QObject*>();
    if (!gradient && gradientValue.canConvert<QJSValue>()) {
        const QJSValue js = gradientValue.value<QJSValue>();
        if (js.isQObject()) gradient = js.toQObject();
    }
    if (gradient) {
        QQmlListReference stops(gradient, "stops");
        for (qsizetype i = 0; i < stops.count(); ++i)
            layer.colours << stops.at(i)->property("color").value<QColor>();
    }
    if (layer.colours.isEmpty()) layer.colours << item->property("color").value<QColor>();
    // The most transparent stop stands for the whole gradient. With stops at 1 and 0.5 the layer
    // counts as 0.5, so it is not taken for opaque and what lies below it still matters.
    double alpha = 1;
    for (const QColor& c : layer.colours) alpha = std::min(alpha, double(c.alphaF()));
    layer.alpha = alpha * opacity;
    if (layer.alpha <= 0.001) return std::nullopt;
    return layer;
}

QList<QQuickItem*> paintOrder(const QQuickItem* parent) {
    QList<QQuickItem*> children = parent->childItems();
    // The sort must be stable: siblings of equal z are painted in their order in the child list.
    std::stable_sort(children.begin(), children.end(), [](QQuickItem* a, QQuickItem* b) { return a->z() < b->z(); });
    return children;
}

// The layers of a subtree that cover the point, topmost first.
void layersIn(QQuickItem* item, const QPointF& point, QList<Layer>& out) {
    if (!item->isVisible() || item->opacity() <= 0) return;
    const QList<QQuickItem*> children = paintOrder(item);
    // Children are taken before the item's own rectangle, and the last painted first, which gives
    // the topmost-first order callers rely on.
    for (auto it = children.rbegin(); it != children.rend(); ++it) layersIn(*it, point, out);
    if (const auto layer = layerOf(item, point)) out << *layer;
}

// The layers under `text` at the point, nearest first, down to the first opaque one.
QList<Layer> layersUnder(QQuickItem* text, const QPointF& point) {
    QList<Layer> layers;
    // Looking at the last layer is enough, because layers are added from the nearest outwards and
    // collecting stops at an opaque one.
    const auto opaque = [&layers] { return !layers.isEmpty() && layers.last().alpha >= 0.999; };
    // Children drawn under the text itself (a label's background).
    for (QQuickItem* child : paintOrder(text))
        if (child->z() < 0) layersIn(child, point, layers);
    // Climbs from the text towards the root. At each level the siblings painted before the current
    // item come first, from the nearest down, and then the parent's own rectangle, which lies
    // beneath them all.
    for (QQuickItem* current = text; current->parentItem() && !opaque(); current = current->parentItem()) {
        QQuickItem* parent = current->parentItem();
        const QList<QQuickItem*> siblings = paintOrder(parent);
        const qsizetype index = siblings.indexOf(current);
        for (qsizetype i = index - 1; i >= 0 && !opaque(); --i) {
            QList<Layer> found;
            layersIn(siblings.at(i), point, found);
            for (const Layer& layer : found) {
                layers << layer;
                // Layers past an opaque one cannot be seen, so the rest of this sibling's subtree
                // is dropped.
                if (opaque()) break;
            }
        }
        if (!opaque())
            if (const auto layer = layerOf(parent, point)) layers << *layer;
    }
    return layers;
}

}  // namespace

double contrastRatio(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QStringList contrastFaults(QQuickWindow& window, double minimum) {
    QStringList faults;
    const QRectF windowRect(0, 0, window.width(), window.height());
    QList<QQuickItem*> pending{window.contentItem()};
    while (!pending.isEmpty()) {
        QQuickItem* item = pending.takeLast();
        if (!item->isVisible()) continue;
        // Children are queued before the tests below, so skipping an item does not skip the texts
        // inside it.
        pending << item->childItems();
        if (!isText(item) || !item->isEnabled()) continue;
        if (item->property("text").toString().trimmed().isEmpty()) continue;
        const double opacity = effectiveOpacity(item);
        if (opacity <= 0.01) continue;
        const QRectF shown = shownRect(item) & windowRect;
        if (shown.isEmpty()) continue;
        const QColor ink = item->property("color").value<QColor>();
        if (ink.alphaF() <= 0.001) continue;

        // The background is sampled at one point, the centre of the part of the text that shows.
        const QList<Layer> layers = layersUnder(item, shown.center());
        // Every combination of gradient stops is tried; the worst one counts.
        QList<QColor> backs{window.color()};
        // An opaque bottom layer hides the window's colour, so its own colours become the starting
        // set.
        if (!layers.isEmpty() && layers.last().alpha >= 0.999) backs = layers.last().colours;
        // Works from the deepest layer to the nearest, passing over an opaque bottom that already
        // is the starting set. Each layer multiplies the candidates: a gradient of 3 stops under
        // one of 2 gives 6 backgrounds.
        for (qsizetype i = layers.size() - 1; i >= 0; --i) {
            if (layers.at(i).alpha >= 0.999 && i == layers.size() - 1) continue;
            QList<QColor> next;
            for (const QColor& under : backs)
                for (const QColor& top : layers.at(i).colours) next << blend(top, layers.at(i).alpha, under);
            backs = next;
        }
        double worst = 21;
        QColor worstBack;
        QColor worstInk;
        for (const QColor& back : backs) {
            // Transparent ink is judged by the colour it ends up with. Black at half opacity on
            // white becomes mid grey, with a ratio of about 3.98 instead of 21.
            const QColor shownInk = blend(ink, ink.alphaF() * opacity, back);
            const double ratio = contrastRatio(shownInk, back);
            if (ratio < worst) {
                worst = ratio;
                worstBack = back;
                worstInk = shownInk;
            }
        }
        // The tiny allowance keeps rounding from failing a ratio that equals the minimum.
        if (worst + 1e-6 < minimum)
            faults << QStringLiteral("contrast %1:1 of %2 on %3: %4")
                          .arg(worst, 0, 'f', 2)
                          .arg(worstInk.name(), worstBack.name(), describe(item));
    }
    return faults;
}

QStringList boundsFaults(QQuickWindow& window) {
    QStringList faults;
    // Half a pixel of slack on each side absorbs fractional positions.
    const QRectF windowRect = QRectF(0, 0, window.width(), window.height()).adjusted(-0.5, -0.5, 0.5, 0.5);
    QList<QQuickItem*> pending = window.contentItem()->childItems();
    while (!pending.isEmpty()) {
        QQuickItem* item = pending.takeLast();
        if (!item->isVisible() || item->opacity() <= 0) continue;
        pending << item->childItems();
        // An item without a size is not measured, but its children are already queued, as they may
        // draw outside it.
        if (item->width() <= 0 || item->height() <= 0) continue;
        // Only the part left by clipping is tested, so a row scrolled out of a clipping list is
        // not reported.
        const QRectF shown = shownRect(item);
        if (shown.isEmpty() || windowRect.contains(shown)) continue;
        faults << QStringLiteral("outside the %1x%2 window at (%3, %4, %5 x %6): %7")
                      .arg(window.width())
                      .arg(window.height())
                      .arg(shown.x(), 0, 'f', 0)
                      .arg(shown.y(), 0, 'f', 0)
                      .arg(shown.width(), 0, 'f', 0)
                      .arg(shown.height(), 0, 'f', 0)
                      .arg(describe(item));
    }
    return faults;
}

namespace {

// Mouse areas that accept no button and read-only fields are left out, because they need no room
// for a finger.
bool takesTaps(const QQuickItem* item) {
    if (item->inherits("QQuickMouseArea")) return item->property("acceptedButtons").toInt() != Qt::NoButton;
    if (item->inherits("QQuickTextField") || item->inherits("QQuickTextArea")) return !item->property("readOnly").toBool();
    return item->inherits("QQuickAbstractButton") || item->inherits("QQuickComboBox") || item->inherits("QQuickSpinBox") ||
           item->inherits("QQuickSlider") || item->inherits("QQuickRangeSlider") || item->inherits("QQuickDial");
}

// The largest margin of the item's enabled tap handlers, or none without one.
std::optional<double> tapHandlerMargin(const QQuickItem* item) {
    std::optional<double> margin;
    // Handlers are not items, so they are looked for among the QObject children. An empty result
    // means no enabled handler, which differs from a handler with margin 0.
    for (const QObject* child : item->children())
        if (child->inherits("QQuickTapHandler") && child->property("enabled").toBool())
            margin = std::max(margin.value_or(0), child->property("margin").toDouble());
    return margin;
}

// The tap area in scene coordinates: cut by clipping ancestors up to the nearest scrolling view.
QRectF tapRect(const QQuickItem* item, double grow) {
    // The margin grows the area on every side: an item 30 wide with margin 10 can be tapped over
    // 50. The climb stops at a scrolling view, so a row partly scrolled out keeps its full size.
    QRectF rect = item->mapRectToScene(QRectF(-grow, -grow, item->width() + 2 * grow, item->height() + 2 * grow));
    for (const QQuickItem* up = item->parentItem(); up && !up->inherits("QQuickFlickable"); up = up->parentItem())
        if (up->clip()) rect &= up->mapRectToScene(QRectF(0, 0, up->width(), up->height()));
    return rect;
}

}  // namespace

QStringList touchFaults(QQuickWindow& window, double minimum) {
    QStringList faults;
    const QRectF windowRect(0, 0, window.width(), window.height());
    QList<QQuickItem*> pending{window.contentItem()};
    while (!pending.isEmpty()) {
        QQuickItem* item = pending.takeLast();
        // A disabled item ends its branch, since its children are disabled with it.
        if (!item->isVisible() || !item->isEnabled() || item->opacity() <= 0) continue;
        pending << item->childItems();
        const std::optional<double> margin = tapHandlerMargin(item);
        if (!takesTaps(item) && !margin) continue;
        if (effectiveOpacity(item) <= 0.01 || (shownRect(item) & windowRect).isEmpty()) continue;
        const QRectF area = tapRect(item, margin.value_or(0));
        // Half a pixel is forgiven in each direction: with a minimum of 48, an area 47.5 wide
        // passes.
        if (area.width() + 0.5 >= minimum && area.height() + 0.5 >= minimum) continue;
        faults << QStringLiteral("tap area %1 x %2 below %3 x %3: %4")
                      .arg(area.width(), 0, 'f', 0)
                      .arg(area.height(), 0, 'f', 0)
                      .arg(minimum, 0, 'f', 0)
                      .arg(describe(item));
    }
    return faults;
}

// Joins three of the checks with their default limits; overlaps, cut texts and covered actions
// have to be asked for separately.
QStringList screenFaults(QQuickWindow& window) { return contrastFaults(window) + boundsFaults(window) + touchFaults(window); }

namespace {

bool isControlOrText(const QQuickItem* item) {
    return isText(item) || item->inherits("QQuickAbstractButton") || item->inherits("QQuickComboBox") ||
           item->inherits("QQuickSpinBox") || item->inherits("QQuickSlider");
}

// The visible items under `root` that draw something, depth first.
QList<QQuickItem*> shownItems(QQuickItem& root) {
    QList<QQuickItem*> found;
    QList<QQuickItem*> pending{&root};
    while (!pending.isEmpty()) {
        QQuickItem* item = pending.takeLast();
        if (!item->isVisible() || item->opacity() <= 0.01) continue;
        pending << item->childItems();
        found << item;
    }
    return found;
}

// An item counts as inside itself.
bool inside(const QQuickItem* item, const QQuickItem* ancestor) {
    for (const QQuickItem* up = item; up; up = up->parentItem())
        if (up == ancestor) return true;
    return false;
}

}  // namespace

QStringList overlapFaults(QQuickItem& root) {
    QStringList faults;
    const QQuickWindow* window = root.window();
    // Without a window the bounds are made huge, so that nothing is cut away.
    const QRectF windowRect = window ? QRectF(0, 0, window->width(), window->height()) : QRectF(-1e6, -1e6, 2e6, 2e6);
    QList<std::pair<QQuickItem*, QRectF>> shown;
    for (QQuickItem* item : shownItems(root)) {
        if (!isControlOrText(item) || item->width() <= 0 || item->height() <= 0) continue;
        // An empty text draws nothing.
        if (isText(item) && !item->inherits("QQuickTextInput") && item->property("text").toString().isEmpty()) continue;
        const QRectF rect = shownRect(item) & windowRect;
        if (rect.width() > 0.5 && rect.height() > 0.5) shown << std::pair(item, rect);
    }
    for (qsizetype i = 0; i < shown.size(); ++i)
        for (qsizetype j = i + 1; j < shown.size(); ++j) {
            const auto& [a, ra] = shown.at(i);
            const auto& [b, rb] = shown.at(j);
            // A label within its own button overlaps it by design, so an item and its ancestor are
            // not compared.
            if (inside(a, b) || inside(b, a)) continue;
            const QRectF common = ra & rb;
            // Neighbours that share up to one pixel in either direction count as touching, not
            // overlapping.
            if (common.width() <= 1 || common.height() <= 1) continue;
            faults << QStringLiteral("overlap of %1 x %2 at (%3, %4): %5 and %6")
                          .arg(common.width(), 0, 'f', 0)
                          .arg(common.height(), 0, 'f', 0)
                          .arg(common.x(), 0, 'f', 0)
                          .arg(common.y(), 0, 'f', 0)
                          .arg(describe(a), describe(b));
        }
    return faults;
}

// Relies on the `truncated` property, which Qt Quick sets when a text is elided or exceeds its
// line limit.
QStringList cutFaults(QQuickItem& root) {
    QStringList faults;
    for (QQuickItem* item : shownItems(root)) {
        if (!item->inherits("QQuickText") || item->width() <= 0) continue;
        if (item->property("text").toString().isEmpty()) continue;
        if (item->property("truncated").toBool()) faults << QStringLiteral("cut short: %1").arg(describe(item));
    }
    return faults;
}

}  // namespace quenla::test

namespace quenla::test {

// Lists the enabled controls whose visible part meets the rectangle of `cover`, whether or not the
// cover is painted above them.
QStringList coveredActions(QQuickWindow& window, const QQuickItem& cover) {
    QStringList covered;
    const QRectF area = cover.mapRectToScene(QRectF(0, 0, cover.width(), cover.height()));
    // While a popup is open, what lies under the popups' layer takes no input.
    QQuickItem* from = window.contentItem();
    for (QQuickItem* child : window.contentItem()->childItems()) {
        if (!child->inherits("QQuickOverlay") || !child->isVisible()) continue;
        // One visible popup is enough to move the search to the overlay, leaving the page beneath
        // out of the result.
        for (QQuickItem* popup : child->childItems())
            if (popup->inherits("QQuickPopupItem") && popup->isVisible()) from = child;
    }
    QList<QQuickItem*> pending{from};
    while (!pending.isEmpty()) {
        QQuickItem* item = pending.takeLast();
        // Skipping the cover also skips its children, so its own buttons are not reported.
        if (item == &cover || !item->isVisible() || !item->isEnabled() || item->opacity() <= 0) continue;
        pending << item->childItems();
        const bool action = item->inherits("QQuickAbstractButton") || item->inherits("QQuickComboBox") ||
                            item->inherits("QQuickMouseArea") || item->inherits("QQuickTextInput") ||
                            item->inherits("QQuickTextEdit");
        if (action && !shownRect(item).intersected(area).isEmpty()) covered << describe(item);
    }
    return covered;
}

}  // namespace quenla::test

#include <QQmlComponent>
#include <QQuickView>
#include <QTextLayout>

namespace quenla::test {

// Searches depth first and passes over hidden items of the same name, so a visible namesake
// further on is still found. Gives null when there is none; `from` must not be null.
QQuickItem* findShown(QQuickItem* from, const QString& name) {
    if (from->objectName() == name && from->isVisible()) return from;
    for (QQuickItem* child : from->childItems())
        if (QQuickItem* found = findShown(child, name)) return found;
    return nullptr;
}

// The direction is a binding, so the view turns round whenever I18n.rightToLeft changes, and
// childrenInherit carries it to the items below.
void mirrorLikeTheRootView(QQuickView& view) {
    QQmlComponent mirror(view.engine());
    mirror.setData("import QtQuick\nimport Quenla\nQtObject { property Item target\n"
                   "Component.onCompleted: { target.LayoutMirroring.enabled = Qt.binding(() => I18n.rightToLeft);"
                   " target.LayoutMirroring.childrenInherit = true } }",
                   QUrl(QStringLiteral("qrc:/qt/qml/Quenla/MirrorLikeTheRootView.qml")));
    QObject* object = mirror.createWithInitialProperties({{"target", QVariant::fromValue(view.contentItem())}});
    // The content item owns the helper, which keeps the binding alive for as long as the view's
    // content.
    if (object) object->setParent(view.contentItem());
}

// Tells whether the first plus sign is drawn ahead of the other characters in the reading
// direction. The text is laid out again here, because its stored order says nothing about where
// bidirectional layout puts the sign.
bool signLeads(const QQuickItem& item, bool rightToLeft) {
    const QString text = item.property("text").toString();
    const int sign = int(text.indexOf(u'+'));
    if (sign < 0) return false;
    QTextLayout layout(text, item.property("font").value<QFont>());
    layout.beginLayout();
    QTextLine line = layout.createLine();
    // A very wide line keeps the text from wrapping, so all positions can be compared on one line.
    line.setLineWidth(100000);
    layout.endLayout();
    // In a right-to-left run the leading edge lies to the right of the trailing one, so the two
    // are sorted into left and right.
    const auto span = [&](int i) {
        const qreal a = line.cursorToX(i, QTextLine::Leading);
        const qreal b = line.cursorToX(i, QTextLine::Trailing);
        return std::pair(std::min(a, b), std::max(a, b));
    };
    // One character on the wrong side is enough to fail. With the plus at 0 to 8 and a digit at 8
    // to 16, the sign leads from left to right but not from right to left.
    for (int i = 0; i < text.size(); ++i) {
        if (i == sign || !text.at(i).isPrint() || text.at(i).isSpace()) continue;
        if (rightToLeft ? span(i).second > span(sign).first : span(i).first < span(sign).second) return false;
    }
    return true;
}

}  // namespace quenla::test
