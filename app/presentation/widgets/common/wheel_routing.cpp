#include "presentation/widgets/common/wheel_routing.h"

#include <QCoreApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QWheelEvent>

namespace quenla {

namespace {

// A scrolling view of the till's dialogs and sheets (`ScrollArea.qml`) marks itself so.
bool isScrollArea(const QQuickItem* item) { return item->property("wheelStep").isValid() && item->metaObject()->indexOfMethod("scrollBy(QVariant)") >= 0; }

bool isPopupItem(const QQuickItem* item) { return qstrcmp(item->metaObject()->className(), "QQuickPopupItem") == 0; }

bool hits(const QQuickItem* item, const QPointF& scenePos) {
    return item->isVisible() && item->opacity() > 0 && item->contains(item->mapFromScene(scenePos));
}

// The innermost scrolling view under `scenePos` within `item`, topmost first.
QQuickItem* scrollAreaAt(QQuickItem* item, const QPointF& scenePos) {
    const QList<QQuickItem*> children = item->childItems();
    for (auto it = children.crbegin(); it != children.crend(); ++it) {
        QQuickItem* child = *it;
        if (!child->isVisible() || child->opacity() <= 0) continue;
        if (child->clip() && !hits(child, scenePos)) continue;
        if (QQuickItem* found = scrollAreaAt(child, scenePos)) return found;
    }
    return isScrollArea(item) && hits(item, scenePos) ? item : nullptr;
}

// The overlay holding the popups: the window content's child with popup items.
QQuickItem* overlayOf(QQuickWindow& window) {
    for (QQuickItem* child : window.contentItem()->childItems())
        if (qstrcmp(child->metaObject()->className(), "QQuickOverlay") == 0) return child;
    return nullptr;
}

class WheelRouter final : public QObject {
public:
    explicit WheelRouter(QQuickWindow& window) : QObject(&window), _window(window) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != &_window || event->type() != QEvent::Wheel) return false;
        QQuickItem* overlay = overlayOf(_window);
        if (!overlay) return false;
        auto* wheel = static_cast<QWheelEvent*>(event);
        const QPointF at = wheel->position();
        // Only a popup stacked over another open popup needs the help.
        QList<QQuickItem*> popups;
        for (QQuickItem* child : overlay->childItems())
            if (isPopupItem(child) && child->isVisible()) popups << child;
        if (popups.size() < 2) return false;
        QQuickItem* top = popups.last();
        for (QQuickItem* popup : popups)
            if (popup->z() >= top->z()) top = popup;
        if (!hits(top, at)) return false;
        QQuickItem* area = scrollAreaAt(top, at);
        if (!area) return false;
        const QPoint pixels = wheel->pixelDelta();
        const qreal step = area->property("wheelStep").toReal();
        const qreal dy = pixels.y() != 0 ? pixels.y() : wheel->angleDelta().y() / 120.0 * step;
        QMetaObject::invokeMethod(area, "scrollBy", Q_ARG(QVariant, QVariant(-dy)));
        return true;
    }

private:
    QQuickWindow& _window;
};

}  // namespace

// On the application: the overlay's own filter on the window, installed as popups open, would
// see the event first.
void routeWheelToTopPopup(QQuickWindow& window) { QCoreApplication::instance()->installEventFilter(new WheelRouter(window)); }

}  // namespace quenla
