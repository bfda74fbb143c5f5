#pragma once

#include <QObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>
#include <QTest>
#include <QVariant>

#include <cstdio>
#include <functional>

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

#include "core/utils/detached_task.h"

#include <QAbstractAnimation>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QList>
#include <QQmlEngine>
#include <QQmlIncubationController>
#include <QRectF>
#include <QSet>

#include <functional>
#include <memory>
#include <utility>

namespace quenla::test {

namespace waits_detail {

// Whether `object` is an animation, or lies inside one, that repeats without end.
inline bool insideEndlessAnimation(const QObject* object) {
    for (const QObject* at = object; at; at = at->parent()) {
        if (at->inherits("QQuickAbstractAnimation") && at->property("loops").toInt() < 0) return true;
        if (const auto* animation = qobject_cast<const QAbstractAnimation*>(at); animation && animation->loopCount() < 0)
            return true;
    }
    return false;
}

// Whether the item an animation belongs to (the nearest item above it: the one a Behavior
// controls, the one declaring it) is hidden. An animation of a hidden item changes nothing drawn,
// and an animator there only moves with frames that hidden item never asks for.
inline bool ofHiddenItem(const QObject* animation) {
    for (const QObject* at = animation->parent(); at; at = at->parent())
        if (const auto* item = qobject_cast<const QQuickItem*>(at)) return !item->isVisible();
    return false;
}

// Whether a transition is a scroll bar's or scroll indicator's own (declared on it or on its
// handle): it fades the bar out for seconds after a scroll and draws no text.
inline bool ofScrollBar(const QObject* transition) {
    const auto isBar = [](const QObject* o) {
        return o && (o->inherits("QQuickScrollBar") || o->inherits("QQuickScrollIndicator"));
    };
    const QObject* owner = transition->parent();
    const auto* item = qobject_cast<const QQuickItem*>(owner);
    return isBar(owner) || (owner && isBar(owner->parent())) || (item && isBar(item->parentItem()));
}

// Whether this object of a window is in motion (see isStill).
inline bool inMotion(const QObject* object) {
    if (object->inherits("QQuickAbstractAnimation"))
        return object->property("running").toBool() && !object->property("paused").toBool() &&
               !insideEndlessAnimation(object) && !ofHiddenItem(object);
    if (const auto* animation = qobject_cast<const QAbstractAnimation*>(object))
        return animation->state() == QAbstractAnimation::Running && !insideEndlessAnimation(object);
    // A popup's own transitions are told by the popup's state (below): one cut short by a close
    // may keep saying it runs.
    if (object->inherits("QQuickTransition"))
        return object->property("running").toBool() && !ofScrollBar(object) &&
               !(object->parent() && object->parent()->inherits("QQuickPopup"));
    if (object->inherits("QQuickPopup")) return object->property("visible").toBool() && !object->property("opened").toBool();
    if (object->inherits("QQuickFlickable")) return object->property("moving").toBool();
    // An asynchronous loader still making its item (Loader.Loading).
    if (object->inherits("QQuickLoader")) return object->property("status").toInt() == 2;
    return false;
}

// Whether the window's QML engine is still making objects bit by bit (an asynchronous loader's
// item, the delegates of a view inside it).
inline bool incubating(QQuickWindow& window) {
    for (QQuickItem* item : window.contentItem()->childItems())
        if (QQmlEngine* engine = qmlEngine(item))
            return engine->incubationController() && engine->incubationController()->incubatingObjectCount() > 0;
    return false;
}

inline bool anyInMotion(const QObject* object, QSet<const QObject*>& seen) {
    if (!object || seen.contains(object)) return false;
    seen.insert(object);
    if (inMotion(object)) return true;
    for (const QObject* child : object->children())
        if (anyInMotion(child, seen)) return true;
    if (const auto* item = qobject_cast<const QQuickItem*>(object)) {
        for (const QQuickItem* child : item->childItems())
            if (anyInMotion(child, seen)) return true;
        // A popup's item lies in the overlay; the popup itself (its state, its transitions) is
        // the item's QObject parent only where QML declared it, so look up as well.
        if (item->inherits("QQuickPopupItem") && anyInMotion(item->parent(), seen)) return true;
    }
    return false;
}

// What is in motion (see isStill), named for a failed wait: at most ten, each with its item.
inline QStringList whatMoves(QQuickWindow& window) {
    QStringList named;
    QSet<const QObject*> seen;
    const std::function<void(const QObject*)> walk = [&](const QObject* object) {
        if (!object || seen.contains(object) || named.size() >= 10) return;
        seen.insert(object);
        if (inMotion(object)) {
            const QObject* owner = object->parent();
            named << QStringLiteral("%1 \"%2\" of %3 \"%4\"")
                         .arg(QString::fromLatin1(object->metaObject()->className()), object->objectName(),
                              owner ? QString::fromLatin1(owner->metaObject()->className()) : QStringLiteral("nothing"),
                              owner ? owner->objectName() : QString());
        }
        for (const QObject* child : object->children()) walk(child);
        if (const auto* item = qobject_cast<const QQuickItem*>(object))
            for (const QQuickItem* child : item->childItems()) walk(child);
    };
    walk(window.contentItem());
    if (incubating(window)) named << QStringLiteral("objects still incubating");
    return named;
}

}  // namespace waits_detail

// Whether nothing in the window moves or is still coming: no animation, Behavior or transition
// is running (endless loops, those of hidden items and a scroll bar fading out after a scroll
// aside), no popup is entering or leaving, no flickable is being dragged, flicked or scrolled,
// no asynchronous loader is still making its item.
inline bool isStill(QQuickWindow& window) {
    QSet<const QObject*> seen;
    return !waits_detail::incubating(window) && !waits_detail::anyInMotion(window.contentItem(), seen);
}

namespace waits_detail {

// Where each shown item of the window lies in its parent, in the order of the item tree (a
// rotation or a scale, such as a spinning busy indicator's, moves nothing here).
inline QList<std::pair<const QQuickItem*, QRectF>> layoutOf(QQuickWindow& window) {
    QList<std::pair<const QQuickItem*, QRectF>> placed;
    const std::function<void(const QQuickItem*)> walk = [&](const QQuickItem* item) {
        if (!item->isVisible()) return;
        placed.append({item, QRectF(item->x(), item->y(), item->width(), item->height())});
        for (const QQuickItem* child : item->childItems()) walk(child);
    };
    walk(window.contentItem());
    return placed;
}

}  // namespace waits_detail

// A window where nothing moves (isStill), laid out and drawn as it then stands: what a check of
// the drawn screen needs after a change that animates (a sheet sliding in, a theme's colours) or
// lays out over more than one frame (a list placing its items after they took their size).
inline bool waitStill(QQuickWindow& window, int boundMs = kWaitBoundMs) {
    QDeadlineTimer deadline(boundMs);
    for (;;) {
        if (!QTest::qWaitFor([&window] { return isStill(window); }, int(deadline.remainingTime()))) {
            std::fprintf(stderr, "waitStill: still moving after %d ms: %s\n", boundMs,
                         qPrintable(waits_detail::whatMoves(window).join(QStringLiteral("; "))));
            return false;
        }
        // A frame that moves nothing and starts nothing: the window has settled.
        const auto before = waits_detail::layoutOf(window);
        if (!waitFrame(window, int(deadline.remainingTime()))) return false;
        if (isStill(window) && waits_detail::layoutOf(window) == before) return true;
        if (deadline.hasExpired()) return false;
    }
}

// No popup (Popup, Dialog, Drawer, Menu, ToolTip) of the window is in its enter or exit
// transition: every one shown is opened. Other motion may go on (a busy indicator, a list).
inline bool waitPopupsAtRest(QQuickWindow& window, int boundMs = kWaitBoundMs) {
    const auto popupMoving = [](const QObject* o, QSet<const QObject*>& seen, const auto& self) -> bool {
        if (!o || seen.contains(o)) return false;
        seen.insert(o);
        if (o->inherits("QQuickPopup") && o->property("visible").toBool() && !o->property("opened").toBool()) return true;
        for (const QObject* child : o->children())
            if (self(child, seen, self)) return true;
        if (const auto* item = qobject_cast<const QQuickItem*>(o))
            for (const QQuickItem* child : item->childItems())
                if (self(child, seen, self)) return true;
        return false;
    };
    return QTest::qWaitFor([&] {
        QSet<const QObject*> seen;
        return !popupMoving(window.contentItem(), seen, popupMoving);
    }, boundMs);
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

#include <QAnimationDriver>
#include <QBasicTimer>
#include <QTimerEvent>

namespace quenla::test {

namespace waits_detail {

// Qt's animation clock for tests: it ticks as often as Qt's own (every 16 ms of real time) and
// each tick moves animations on by ten times that.
class QuickAnimationDriver final : public QAnimationDriver {
public:
    static constexpr int kTickMs = 16;
    static constexpr int kStepMs = 160;
    qint64 elapsed() const override { return _elapsed; }

protected:
    void start() override {
        _elapsed = 0;
        _timer.start(kTickMs, Qt::PreciseTimer, this);
        QAnimationDriver::start();
    }
    void stop() override {
        _timer.stop();
        QAnimationDriver::stop();
    }
    void timerEvent(QTimerEvent* event) override {
        if (event->timerId() != _timer.timerId()) return QAnimationDriver::timerEvent(event);
        _elapsed += kStepMs;
        advance();
    }

private:
    QBasicTimer _timer;
    qint64 _elapsed = 0;
};

}  // namespace waits_detail

// While one lives, Qt Quick's animations (popup transitions, Behaviors, animators, scrolling)
// run ten times faster than real time, so that a screen test waiting for them (waitStill) waits
// a tenth as long. They still run through every step the app's code sees; only pauses
// (PauseAnimation alone) and timers keep real time. Any number may live at once.
class QuickAnimations {
public:
    QuickAnimations() {
        if (users()++ == 0) {
            driver() = new waits_detail::QuickAnimationDriver;
            driver()->install();
        }
    }
    ~QuickAnimations() {
        if (--users() == 0) {
            driver()->uninstall();
            delete driver();
            driver() = nullptr;
        }
    }
    QuickAnimations(const QuickAnimations&) = delete;
    QuickAnimations& operator=(const QuickAnimations&) = delete;

private:
    static int& users() {
        static int count = 0;
        return count;
    }
    static waits_detail::QuickAnimationDriver*& driver() {
        static waits_detail::QuickAnimationDriver* installed = nullptr;
        return installed;
    }
};

}  // namespace quenla::test

#include "support/screen_checks.h"
#include "support/screenshot.h"

#include <QElapsedTimer>
#include <QImage>
#include <QStringList>

namespace quenla::test {

// The screen checks (screenFaults) of a still window (waitStill), taken again until they pass:
// a fading text may still be on its way. The faults of the last look when they never pass.
inline QStringList settledScreenFaults(QQuickWindow& window, int boundMs = kWaitBoundMs) {
    if (!waitStill(window, boundMs)) return {QStringLiteral("the window never came to rest")};
    QStringList faults;
    if (QTest::qWaitFor([&] {
            faults = screenFaults(window);
            return faults.isEmpty();
        }, boundMs))
        return {};
    return faults;
}

// Saves a picture of the window where pictures are kept (QUENLA_SCREENSHOT_DIR), once it is
// still and its frames have shown the same for `quietMs`, or after two seconds, as a spinner
// never rests. For the record only: no assertion may rest on this quiet time.
inline void saveSettledScreenshot(QQuickWindow& window, const QString& name, int quietMs = 300) {
    if (qEnvironmentVariable("QUENLA_SCREENSHOT_DIR").isEmpty()) return;
    (void)waitStill(window);
    QImage last = window.grabWindow();
    QElapsedTimer same;
    same.start();
    (void)QTest::qWaitFor([&] {
        if (!waitFrame(window)) return false;
        if (QImage now = window.grabWindow(); now != last) {
            last = std::move(now);
            same.restart();
        }
        return same.elapsed() >= quietMs;
    }, 2000);
    savePicture(last, name);
}

}  // namespace quenla::test
