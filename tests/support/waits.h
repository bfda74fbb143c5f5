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
