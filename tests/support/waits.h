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

#include "support/screen_checks.h"
#include "support/screenshot.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QImage>
#include <QStringList>

#include <algorithm>
#include <utility>

namespace quenla::test {

// Whether a popup shown in the window is in its enter or exit transition: shown but not yet
// (or no longer) `opened`.
inline bool popupMoving(const QQuickWindow& window) {
    for (const QQuickItem* layer : window.contentItem()->childItems()) {
        if (!layer->inherits("QQuickOverlay")) continue;
        for (const QQuickItem* item : layer->childItems()) {
            const QObject* popup = item->inherits("QQuickPopupItem") ? item->parent() : nullptr;
            if (popup && popup->property("visible").toBool() != popup->property("opened").toBool()) return true;
        }
    }
    return false;
}

// A window whose popups have all ended their transitions and that has drawn a frame since:
// what a view test measures now is where it stays. A popup opened asynchronously must be
// waited for first (it cannot be moving before it is shown).
inline bool waitSettled(QQuickWindow& window, int boundMs = kWaitBoundMs) {
    return QTest::qWaitFor([&window] { return !popupMoving(window); }, boundMs) && waitFrame(window, boundMs);
}

// Whether a Loader in the window's item tree, popups included, is still loading (one that loads
// asynchronously, or once the window has shown a frame).
inline bool loaderLoading(const QQuickWindow& window) {
    QList<const QQuickItem*> pending{window.contentItem()};
    while (!pending.isEmpty()) {
        const QQuickItem* item = pending.takeLast();
        if (item->inherits("QQuickLoader") && item->property("status").toInt() == 2) return true;  // Loader.Loading
        for (const QQuickItem* child : item->childItems()) pending << child;
    }
    return false;
}

// A window that has drawn two frames in a row with no Loader loading: what loads beside the
// first frames, and what that in turn starts with the next frame, is made (or has failed).
inline bool waitLoaded(QQuickWindow& window, int boundMs = kWaitBoundMs) {
    QDeadlineTimer deadline(boundMs);
    int quiet = 0;
    while (quiet < 2) {
        if (deadline.hasExpired() || !waitFrame(window, int(std::max<qint64>(1, deadline.remainingTime())))) return false;
        quiet = loaderLoading(window) ? 0 : quiet + 1;
    }
    return true;
}

// The screen checks (screenFaults) of a loaded, settled window, taken again until they pass: a
// fading text may still be on its way. The faults of the last look when they never pass.
inline QStringList settledScreenFaults(QQuickWindow& window, int boundMs = kWaitBoundMs) {
    if (!waitLoaded(window, boundMs)) return {QStringLiteral("a Loader never ended loading")};
    if (!waitSettled(window, boundMs)) return {QStringLiteral("a popup never ended its transition")};
    QStringList faults;
    if (QTest::qWaitFor([&] {
            faults = screenFaults(window);
            return faults.isEmpty();
        }, boundMs))
        return {};
    return faults;
}

// Saves a picture of the window where pictures are kept (QUENLA_SCREENSHOT_DIR), once its popups
// have settled and its frames have shown the same for `quietMs` (a colour or fade animation
// shows no state to wait for), or after two seconds, as a spinner never rests. For the record
// only: no assertion may rest on this quiet time.
inline void saveSettledScreenshot(QQuickWindow& window, const QString& name, int quietMs = 300) {
    if (qEnvironmentVariable("QUENLA_SCREENSHOT_DIR").isEmpty()) return;
    (void)waitLoaded(window);
    (void)waitSettled(window);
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
