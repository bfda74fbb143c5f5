/*
 * Turns input events of the window that holds this item into activity calls on the auto-lock
 * provider. A scene change hands the new window to watch, which moves the event filter there.
 * eventFilter then sends what isUserInput accepts to _recordActivity, which thins it out by time
 * before calling the provider.
 */
#include "presentation/widgets/auth/activity_detector.h"

#include "core/utils/clock.h"
#include "core/utils/logger.h"
#include "presentation/providers/app_container.h"
#include "presentation/providers/auto_lock_provider.h"

#include <QEvent>
#include <QPointerEvent>
#include <QQuickWindow>

#include <exception>

namespace quenla {

namespace {
const Logger kActivityDetectorLog(QStringLiteral("ActivityDetector"));
constexpr qint64 kForwardGapMs = 5000;
}  // namespace

ActivityDetector::ActivityDetector(QQuickItem* parent) : QQuickItem(parent) {
    setObjectName(QStringLiteral("ActivityDetector"));
}

// Unhooked while the object is still an ActivityDetector: once the base destructor runs, virtual
// calls no longer reach these overrides.
ActivityDetector::~ActivityDetector() { watch(nullptr); }

void ActivityDetector::itemChange(ItemChange change, const ItemChangeData& value) {
    if (change == ItemSceneChange) watch(value.window);
    QQuickItem::itemChange(change, value);
}

void ActivityDetector::watch(QQuickWindow* window) {
    if (_window == window) return;
    // A window that was destroyed has already cleared the QPointer, so there is nothing to unhook
    // then.
    if (_window) _window->removeEventFilter(this);
    _window = window;
    if (_window) _window->installEventFilter(this);
}

bool ActivityDetector::isUserInput(const QEvent* event) const {
    switch (event->type()) {
        // These count wherever they happen in the window; a key event has no position to test.
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Enter:
            return true;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::HoverMove:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletMove:
        case QEvent::TabletRelease: {
            // Pointer input counts where it falls over the wrapped content.
            const auto* pointer = static_cast<const QPointerEvent*>(event);
            // contains() works in item coordinates, hence the mapping from the scene. One point
            // inside is enough for a multi-finger touch.
            for (const QEventPoint& point : pointer->points())
                if (contains(mapFromScene(point.scenePosition()))) return true;
            return false;
        }
        default:
            return false;
    }
}

bool ActivityDetector::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _window && isVisible() && isUserInput(event)) _recordActivity();
    return false;
}

void ActivityDetector::_recordActivity() {
    const QDateTime now = appClock().now();
    // After an event forwarded at 0 ms, one at 4999 ms is dropped and one at 5000 ms passes.
    if (_lastForwarded && _lastForwarded->msecsTo(now) < kForwardGapMs) return;
    // Set before the call, so a failing provider is also tried, and logged, at most once per gap.
    _lastForwarded = now;
    // An exception must not escape into Qt's event delivery.
    try {
        appContainer().read(autoLockProvider).recordActivity();
    } catch (const std::exception& error) {
        kActivityDetectorLog.error(QStringLiteral("Activity not recorded: ") + QString::fromUtf8(error.what()));
    } catch (...) {
        kActivityDetectorLog.error(QStringLiteral("Activity not recorded: non-standard exception"));
    }
}

}  // namespace quenla
