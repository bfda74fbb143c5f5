#pragma once

// Checks of a long list on screen: how many of its rows the view made, and that its last row is
// reached by scrolling.

#include <QMetaObject>
#include <QQuickItem>
#include <QString>
#include <QTest>

#include <functional>

namespace quenla::test {

// Items under `from` (shown or not) whose object name starts with `prefix`.
inline int itemsNamed(QQuickItem* from, const QString& prefix) {
    if (!from) return 0;
    int count = from->objectName().startsWith(prefix) ? 1 : 0;
    for (QQuickItem* child : from->childItems()) count += itemsNamed(child, prefix);
    return count;
}

// Whether a shown item under `from` reads `text`.
inline bool drawsText(QQuickItem* from, const QString& text) {
    if (!from || !from->isVisible()) return false;
    if (from->property("text").toString() == text) return true;
    for (QQuickItem* child : from->childItems())
        if (drawsText(child, text)) return true;
    return false;
}

// Scrolls `view` (a ListView or GridView) to its end and waits until a shown item under `from`
// reads `text`. A view that shows its start until a person moves it (ScrollList) counts as moved.
inline bool reachedAtTheEnd(QQuickItem* view, QQuickItem* from, const QString& text, int waitMs = 20000) {
    if (!view) return false;
    if (view->property("moved").isValid()) view->setProperty("moved", true);
    QMetaObject::invokeMethod(view, "positionViewAtEnd");
    return QTest::qWaitFor([&] { return drawsText(from, text); }, waitMs);
}

}  // namespace quenla::test
