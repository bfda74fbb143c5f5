#pragma once

// Checks of a long list on screen: how many of its rows the view made, and that its last row is
// reached by scrolling.

#include "support/waits.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QQuickItem>
#include <QString>
#include <QTest>

#include <gtest/gtest.h>

namespace quenla::test {

// How many items at or under `from` have a name starting with `prefix`, shown or not: the rows
// a view has made.
inline int madeUnder(const QQuickItem* from, const QString& prefix) {
    if (!from) return 0;
    int made = from->objectName().startsWith(prefix) ? 1 : 0;
    for (const QQuickItem* child : from->childItems()) made += madeUnder(child, prefix);
    return made;
}

// The item named `name` at or under `from`, shown or not.
inline QQuickItem* namedAt(QQuickItem* from, const QString& name) {
    if (!from) return nullptr;
    if (from->objectName() == name) return from;
    for (QQuickItem* child : from->childItems())
        if (QQuickItem* found = namedAt(child, name)) return found;
    return nullptr;
}

// Whether a shown item under `from` reads `text`.
inline bool drawsText(QQuickItem* from, const QString& text) {
    if (!from || !from->isVisible()) return false;
    if (from->property("text").toString() == text) return true;
    for (QQuickItem* child : from->childItems())
        if (drawsText(child, text)) return true;
    return false;
}

// Moves `view` (a ListView or GridView) to its end. A view that shows its start until a person
// moves it (ScrollList) counts as moved.
inline void moveToTheEnd(QQuickItem* view) {
    if (view->property("moved").isValid()) view->setProperty("moved", true);
    QMetaObject::invokeMethod(view, "positionViewAtEnd");
}

// Scrolls `view` to its end and waits until a shown item under `from` reads `text`.
inline bool reachedAtTheEnd(QQuickItem* view, QQuickItem* from, const QString& text, int waitMs = kWaitBoundMs) {
    if (!view) return false;
    moveToTheEnd(view);
    return QTest::qWaitFor([&] { return drawsText(from, text); }, waitMs);
}

// The rows a list view has made now: the items on its content item (the rows, and a header or
// footer where it has them), once the rows it let go of are deleted.
inline int rowsMade(QQuickItem* view) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const auto* content = view ? view->property("contentItem").value<QQuickItem*>() : nullptr;
    return content ? int(content->childItems().size()) : 0;
}

// A long list drawn by the list view `view` makes only the rows in sight: fewer than `most` rows
// at its start and once it is moved to its end, where its last row is drawn inside the view.
inline ::testing::AssertionResult makesOnlyRowsInSight(QQuickItem* view, int most) {
    if (!view) return ::testing::AssertionFailure() << "no view";
    const int rows = view->property("count").toInt();
    const int atStart = rowsMade(view);
    if (atStart == 0) return ::testing::AssertionFailure() << "no row made at the start";
    if (atStart >= most) return ::testing::AssertionFailure() << atStart << " rows made at the start of " << rows;
    moveToTheEnd(view);
    const auto drawn = [&] {
        QQuickItem* last = nullptr;
        QMetaObject::invokeMethod(view, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, last), Q_ARG(int, rows - 1));
        if (!last || !last->isVisible() || last->width() <= 0 || last->height() <= 0) return false;
        const QRectF at = last->mapRectToItem(view, QRectF(0, 0, last->width(), last->height()));
        return at.intersects(QRectF(0, 0, view->width(), view->height()));
    };
    if (!QTest::qWaitFor(drawn, kWaitBoundMs)) return ::testing::AssertionFailure() << "the last of " << rows << " rows is not drawn";
    const int atEnd = rowsMade(view);
    if (atEnd >= most) return ::testing::AssertionFailure() << atEnd << " rows made at the end of " << rows;
    return ::testing::AssertionSuccess() << atStart << " rows made at the start of " << rows << ", " << atEnd << " at the end";
}

}  // namespace quenla::test
