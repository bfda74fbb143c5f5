/*
 * Sends synthetic mouse and key events to a QML scene in a real window and counts the states that
 * the auto-lock holder publishes in response. The fixture installs its container, overrides the
 * settings, builds the scene and only then subscribes to the holder. Each test moves the fake
 * clock, sends input and compares the published list with the scene's own click and key counters,
 * which shows both what the detector forwards and what still reaches the items under it.
 */
#include "presentation/providers/app_container.h"
#include "presentation/providers/auto_lock_provider.h"

#include "support/fake_clock.h"
#include "support/waits.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <gtest/gtest.h>

namespace quenla {
namespace {

// A detector over the left 400 x 300 of a 600 x 300 window, a button in it and a dialog that
// opens over the window.
const char* kScene = R"(
import QtQuick
import QtQuick.Controls
import Quenla
Item {
    width: 600; height: 300
    property int clicks: 0
    property int keys: 0
    ActivityDetector {
        width: 400; height: 300
        MouseArea { anchors.fill: parent; onClicked: clicks++ }
        Item { id: keyTarget; objectName: "keyTarget"; focus: true; Keys.onPressed: keys++ }
        Popup { objectName: "popup"; x: 50; y: 50; width: 100; height: 100; closePolicy: Popup.NoAutoClose }
    }
})";

// Members are destroyed in reverse order, so the scene and the view go before the container, and
// the container before the store and the clock that its objects work with.
class ActivityDetectorTest : public ::testing::Test {
protected:
    void SetUp() override {
        setAppContainer(&container);
        // overrideWith throws once the provider has an object, so this comes before the scene is
        // created and before autoLockProvider is read.
        container.overrideWith(autoLockSettingsProvider, std::make_shared<AutoLockSettingsNotifier>(store));
        view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        component = std::make_unique<QQmlComponent>(view.engine());
        component->setData(kScene, QUrl());
        // A scene that fails to load gives a null root, and the assertion then prints the QML
        // error and keeps the test body from running.
        root.reset(qobject_cast<QQuickItem*>(component->create()));
        ASSERT_TRUE(root) << component->errorString().toStdString();
        // This sets only the visual parent; ownership stays with the root pointer, which TearDown
        // releases.
        root->setParentItem(view.contentItem());
        view.resize(600, 300);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        holder = &container.read(autoLockProvider);
        // listen does not report the current state, so the list starts empty and holds only what
        // is published from here on.
        subscription = holder->listen([this](const AutoLockState&, const AutoLockState& next) { published << next; });
    }
    void TearDown() override {
        subscription.cancel();
        // The scene goes while the container is still installed; the global pointer is cleared
        // afterwards, before the fixture destroys the container.
        root.reset();
        setAppContainer(nullptr);
    }

    test::FakeClock clock{QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC)};
    prefs::MemoryPreferencesStore store;
    state::ProviderContainer container;
    QQuickView view;
    std::unique_ptr<QQmlComponent> component;
    std::unique_ptr<QQuickItem> root;
    AutoLockNotifier* holder = nullptr;
    state::Subscription subscription;
    QList<AutoLockState> published;
};

TEST_F(ActivityDetectorTest, ForwardsAtMostOncePerFiveSecondsAndPassesEveryEventOn) {
    struct Step {
        qint64 advanceMs;
        std::function<void(QQuickView&)> input;
        int publishedAfter;
    };
    // The inputs fall at 5, 6, 9, 10, 15, 20 and 20 s. Those at 6 and 9 s are within five seconds
    // of the forward at 5 s and add nothing. The last click comes with no time added and still
    // publishes, so the move beside the detector did not use up the interval. The whole run stays
    // below the 60 s default timeout, so no lock adds an entry.
    const Step steps[] = {
        {5000, [](QQuickView& v) { QTest::mouseClick(&v, Qt::LeftButton, {}, QPoint(100, 100)); }, 1},
        {1000, [](QQuickView& v) { QTest::mouseMove(&v, QPoint(120, 110)); }, 1},
        {3000, [](QQuickView& v) { QTest::mouseClick(&v, Qt::LeftButton, {}, QPoint(100, 100)); }, 1},
        {1000, [](QQuickView& v) { QTest::mouseMove(&v, QPoint(130, 120)); }, 2},     // 5 s since the last forward
        {5000, [](QQuickView& v) { QTest::keyClick(&v, Qt::Key_5); }, 3},
        {5000, [](QQuickView& v) { QTest::mouseMove(&v, QPoint(500, 100)); }, 3},     // beside the detector
        {0, [](QQuickView& v) { QTest::mouseClick(&v, Qt::LeftButton, {}, QPoint(300, 200)); }, 4},
    };
    for (const Step& step : steps) {
        clock.advance(step.advanceMs);
        step.input(view);
        EXPECT_EQ(published.size(), step.publishedAfter) << "at " << clock.now().toString().toStdString();
    }
    EXPECT_EQ(published.last().lastActivityTime, clock.now());
    // The click at 9 s was not forwarded to the holder but still reached the MouseArea, hence
    // three clicks.
    EXPECT_EQ(root->property("clicks").toInt(), 3);
    EXPECT_EQ(root->property("keys").toInt(), 1);
}

TEST_F(ActivityDetectorTest, InputOnADialogOverTheContentCounts) {
    auto* popup = root->findChild<QObject*>("popup");
    ASSERT_TRUE(popup);
    QMetaObject::invokeMethod(popup, "open");
    ASSERT_TRUE(test::waitOpened(popup));
    clock.advance(5000);
    // The point (80, 80) lies inside the popup, which covers 50 to 150 on both axes.
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(80, 80));
    EXPECT_EQ(published.size(), 1);
    EXPECT_EQ(root->property("clicks").toInt(), 0);  // the popup took the click
}

TEST_F(ActivityDetectorTest, InputKeepsTheTillUnlockedAndIsIgnoredOnceLocked) {
    for (int s = 0; s < 120; ++s) {
        clock.advance(1000);
        // Switching between x 100 and 101 makes each event a real change of position.
        QTest::mouseMove(&view, QPoint(100 + s % 2, 100));
    }
    EXPECT_FALSE(holder->state().isLocked);
    // The last forwarded input is at most a few seconds old here, so 65 s more takes the idle time
    // past the 60 s default and over a check.
    clock.advance(65000);
    EXPECT_TRUE(holder->state().isLocked);
    const auto count = published.size();
    clock.advance(5000);
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(100, 100));
    EXPECT_TRUE(holder->state().isLocked);
    EXPECT_EQ(published.size(), count);
}

}  // namespace
}  // namespace quenla
