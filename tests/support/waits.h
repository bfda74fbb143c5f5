#pragma once

#include <QObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QVariant>

// Waits on what a test asserts next, never on the clock: each returns as soon as the condition
// holds and fails only after a bound far above any machine's need.
namespace quenla::test {

// Long enough for a loaded machine; a passing test never waits it out.
inline constexpr int kWaitBoundMs = 20000;

// A popup (Popup, Dialog, Drawer, Menu) whose enter transition has ended.
inline bool waitOpened(const QObject* popup, int boundMs = kWaitBoundMs) {
    return popup && QTest::qWaitFor([popup] { return popup->property("opened").toBool(); }, boundMs);
}

// A popup whose exit transition has ended.
inline bool waitClosed(const QObject* popup, int boundMs = kWaitBoundMs) {
    return !popup || QTest::qWaitFor([popup] { return !popup->property("visible").toBool(); }, boundMs);
}

// A window that has drawn a frame with what is set on it now: bindings, polish and layout done.
inline bool waitFrame(QQuickWindow& window, int boundMs = kWaitBoundMs) {
    bool swapped = false;
    const auto connection = QObject::connect(&window, &QQuickWindow::frameSwapped, [&swapped] { swapped = true; });
    window.update();
    const bool ok = QTest::qWaitFor([&swapped] { return swapped; }, boundMs);
    QObject::disconnect(connection);
    return ok;
}

}  // namespace quenla::test

// The window at rest and the app's own background work.
#include "core/utils/detached_task.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QQmlEngine>
#include <QQmlIncubationController>
#include <QQmlProperty>

#include <memory>

namespace quenla::test {

namespace waits_detail {
// Whether `test` holds for an item of the window's tree or for an object child of one.
template <class Test>
bool anyInWindow(QQuickWindow& window, const Test& test) {
    const auto under = [&test](QObject* object, const auto& self) -> bool {
        if (test(object)) return true;
        if (auto* item = qobject_cast<QQuickItem*>(object)) {
            for (QObject* child : item->children())
                if (!qobject_cast<QQuickItem*>(child) && test(child)) return true;
            for (QQuickItem* sub : item->childItems())
                if (self(sub, self)) return true;
        }
        return false;
    };
    return under(window.contentItem(), under);
}
// A popup in its enter or exit transition: shown and not opened.
inline bool popupMoving(const QObject* o) {
    return o->inherits("QQuickPopup") && o->property("visible").toBool() && !o->property("opened").toBool();
}
// A Loader still making its item (Loader.Loading).
inline bool loaderLoading(const QObject* o) { return o->inherits("QQuickLoader") && o->property("status").toInt() == 2; }
// Where every shown item of the window lies and how large it is, as one list: equal in two
// frames when nothing moved between them (a list laid out again once its delegates grew).
inline QList<QRectF> shownGeometry(QQuickWindow& window) {
    QList<QRectF> geometry;
    const auto walk = [&geometry](const QQuickItem* item, const auto& self) -> void {
        if (!item->isVisible()) return;
        geometry << QRectF(item->position(), item->size());
        for (const QQuickItem* sub : item->childItems()) self(sub, self);
    };
    walk(window.contentItem(), walk);
    return geometry;
}
// Whether the engine of the window's QML is still making objects bit by bit (an asynchronous
// loader's item, the delegates of a view inside it).
inline bool incubating(QQuickWindow& window) {
    for (QQuickItem* item : window.contentItem()->childItems())
        if (QQmlEngine* engine = qmlEngine(item))
            return engine->incubationController() && engine->incubationController()->incubatingObjectCount() > 0;
    return false;
}
// A Behavior whose property has not reached the value it animates to (a colour fading to the
// theme's, a fade of opacity).
inline bool behaviorMoving(const QObject* o) {
    if (!o->inherits("QQuickBehavior") || !o->property("enabled").toBool()) return false;
    const QVariant target = o->property("targetValue");
    const QQmlProperty property = o->property("targetProperty").value<QQmlProperty>();
    return target.isValid() && property.isValid() && property.read() != target;
}
}  // namespace waits_detail

// No popup (Popup, Dialog, Drawer, Menu, ToolTip) of the window is in its enter or exit
// transition: every one shown is opened. A popup lives as an object child of the item it was
// declared in or made for, so the items of the window's tree are asked for theirs.
inline bool waitPopupsAtRest(QQuickWindow& window, int boundMs = kWaitBoundMs) {
    return QTest::qWaitFor([&] { return !waits_detail::anyInWindow(window, waits_detail::popupMoving); }, boundMs);
}

// The window at rest: two frames drawn between which no item moved or changed its size, after
// which nothing is still being made, no popup is in a transition and no Behavior is animating
// its property (what starts at a frame, as a deferred loader, has started by then).
inline bool waitSettled(QQuickWindow& window, int boundMs = kWaitBoundMs) {
    const QDeadlineTimer deadline(boundMs);
    const auto busy = [&window] {
        return waits_detail::incubating(window) || waits_detail::anyInWindow(window, [](const QObject* o) {
            return waits_detail::popupMoving(o) || waits_detail::loaderLoading(o) || waits_detail::behaviorMoving(o);
        });
    };
    while (!deadline.hasExpired()) {
        if (!waitFrame(window, int(deadline.remainingTime()))) return false;
        const QList<QRectF> before = waits_detail::shownGeometry(window);
        if (!waitFrame(window, int(deadline.remainingTime()))) return false;
        if (!busy() && waits_detail::shownGeometry(window) == before) return true;
        if (!QTest::qWaitFor([&busy] { return !busy(); }, int(deadline.remainingTime()))) return false;
    }
    return false;
}

// Every event posted before the call has been delivered, a queued call or a zero-time single
// shot among them: a marker posted now comes through after them.
inline bool waitPostedEvents(int boundMs = kWaitBoundMs) {
    const auto through = std::make_shared<bool>(false);
    QMetaObject::invokeMethod(QCoreApplication::instance(), [through] { *through = true; }, Qt::QueuedConnection);
    return QTest::qWaitFor([&through] { return *through; }, boundMs);
}

// The work the app runs behind the caller has ended: the events posted so far delivered and no
// detached task running, then the same for what those posted or started (a closed sheet's
// hand-over, the reloads a change sets off).
inline bool waitBackgroundWork(int boundMs = kWaitBoundMs) {
    const QDeadlineTimer deadline(boundMs);
    while (!deadline.hasExpired()) {
        if (!waitPostedEvents(int(deadline.remainingTime()))) return false;
        if (runningDetachedTasks() == 0) return true;
        if (!QTest::qWaitFor([] { return runningDetachedTasks() == 0; }, int(deadline.remainingTime()))) return false;
    }
    return false;
}

}  // namespace quenla::test
