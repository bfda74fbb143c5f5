/*
 * Opens the Bluetooth log dialog in a real window, over a client linked in-process to a fake
 * printer host, and checks what it lists, scrolls, copies and draws; the rule that picks a line's
 * colour is checked on its own. Log lines come in two ways: client->addLog() puts the app tag in
 * front and is there at once, while host.log() crosses the link untagged and has to be waited for.
 * Setting up the client already leaves one line, so counts are one higher than what a test added.
 * The rig gathers Qt warnings for as long as it lives and fails the test in its destructor if
 * there were any.
 */
#include "presentation/screens/printers/bluetooth_debug_controller.h"

#include "core/localization/localization.h"
#include "presentation/widgets/common/toast_notification.h"
#include "support/fake_thermal_host.h"
#include "support/screen_checks.h"
#include "support/screenshot.h"
#include "support/task_result.h"
#include "support/waits.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <gtest/gtest.h>

namespace quenla {
namespace {

// Global because a Qt message handler is a plain function pointer and cannot carry a rig with it.
// The rig's constructor empties it and the destructor judges it, so two rigs must not live at the
// same time.
QStringList gBluetoothLogWarnings;
// Debug and info messages are dropped here, and nothing is passed on to the previous handler, so
// Qt's output is silent while a rig lives. What was kept is printed by the destructor's check.
void collectBluetoothLogWarnings(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg) gBluetoothLogWarnings << message;
}

// Runs the dialog's task to its end.
struct Shown {
    // The task run() returns is dropped on purpose: a QCoro task starts at once, and its coroutine
    // goes on without the task object.
    explicit Shown(QCoro::Task<void> task) { run(std::move(task)); }
    QCoro::Task<void> run(QCoro::Task<void> task) {
        // The coroutine keeps its own share of the flag. A test's Shown is destroyed before its
        // rig, and the rig's destructor may be what closes the dialog, so the flag is then set
        // after this object has gone.
        auto flag = done;
        co_await std::move(task);
        *flag = true;
    }
    std::shared_ptr<bool> done = std::make_shared<bool>(false);
};

// A window to show the dialog in, and the host's client on a fake host.
class LogDialogRig {
public:
    // Checks in here and in the destructor are EXPECT, since ASSERT returns from the function,
    // which a constructor or destructor does not allow.
    explicit LogDialogRig(bool dark = false) {
        gBluetoothLogWarnings.clear();
        // Installed before the client is set up and the scene is built, so warnings from both
        // count against the test.
        _previous = qInstallMessageHandler(collectBluetoothLogWarnings);
        EXPECT_FALSE(test::runVoid(client->setup()));
        // Must come before the component is compiled: its import of Quenla is resolved then.
        view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        installQmlTranslations(*view.engine());
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(1280, 720);
        QQmlComponent component(view.engine());
        // Both looks set the theme mode outright, 2 for dark and 1 for light, so neither depends
        // on a default.
        component.setData(dark ? "import QtQuick\nimport Quenla\nRectangle { color: Theme.background\n"
                                 "Component.onCompleted: Theme.setMode(2) }\n"
                               : "import QtQuick\nimport Quenla\nRectangle { color: Theme.background\n"
                                 "Component.onCompleted: Theme.setMode(1) }\n",
                          QUrl(QStringLiteral("qrc:/host.qml")));
        root.reset(qobject_cast<QQuickItem*>(component.create()));
        // This sets the visual parent only; the item stays owned by `root`. The size is given by
        // hand because the view's resize mode acts on a root object the view loaded itself.
        root->setParentItem(view.contentItem());
        root->setSize(QSizeF(1280, 720));
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
        // The toast is one shared instance, so a message from an earlier test could still be up.
        ToastNotification::dismiss();
    }
    ~LogDialogRig() {
        // Closed while the client and its link still exist: the dialog's task holds the client.
        for (auto* c : view.contentItem()->findChildren<BluetoothDebugController*>()) c->close();
        EXPECT_TRUE(QTest::qWaitFor(
            [this] { return view.contentItem()->findChildren<BluetoothDebugController*>().isEmpty(); }, 20000));
        // What the window still had to lay out or draw runs first: a warning it gives is seen.
        EXPECT_TRUE(test::waitFrame(view));
        // Dropped while the collecting handler is still installed, so a warning from tearing down
        // the scene is counted too.
        root.reset();
        qInstallMessageHandler(_previous);
        EXPECT_TRUE(gBluetoothLogWarnings.isEmpty()) << gBluetoothLogWarnings.join(u'\n').toStdString();
    }

    // Returns once the controller exists and the panel is on screen. The result's `done` turns
    // true when the dialog's task ends, that is, after it is closed.
    std::unique_ptr<Shown> open() {
        auto shown = std::make_unique<Shown>(showBluetoothDebugDialog(root.get(), client));
        EXPECT_TRUE(QTest::qWaitFor([this] { return controller() && item(QStringLiteral("bluetoothLogPanel")); }, 20000));
        return shown;
    }
    // A closed dialog can stay in the tree for a moment. Skipping finished controllers makes a
    // second open() find the new dialog and not the old one.
    BluetoothDebugController* controller() const {
        for (auto* c : view.contentItem()->findChildren<BluetoothDebugController*>())
            if (!c->isFinished()) return c;
        return nullptr;
    }
    QQuickItem* item(const QString& name) const { return find(view.contentItem(), name); }
    QQuickItem* list() const { return item(QStringLiteral("bluetoothLogList")); }
    static QQuickItem* find(QQuickItem* from, const QString& name) { return test::findShown(from, name); }
    // The shown message line with this text.
    QQuickItem* line(const QString& message) const {
        QQuickItem* shown = list();
        if (!shown) return nullptr;
        return findLine(shown, message);
    }
    // Depth-first search through the visual children. A list view makes items just for rows near
    // its viewport, so a line scrolled far away is not found even though the model holds it.
    static QQuickItem* findLine(QQuickItem* from, const QString& message) {
        if (from->objectName() == QLatin1String("bluetoothLogMessage") && from->isVisible() &&
            from->property("text").toString() == message)
            return from;
        for (QQuickItem* child : from->childItems())
            if (QQuickItem* found = findLine(child, message)) return found;
        return nullptr;
    }
    // False while the list is not shown yet, so waitForEnd() also waits for the list to appear.
    bool atEnd() const { return list() && list()->property("atYEnd").toBool(); }
    bool waitForEnd() { return QTest::qWaitFor([this] { return atEnd(); }, 20000); }
    void fill(int count, const QString& prefix = QStringLiteral("line")) {
        for (int i = 1; i <= count; ++i) client->addLog(prefix + u' ' + QString::number(i));
    }

    // Members are destroyed in reverse order, so the window and its root go before the client, and
    // the client before the host and the link it talks over.
    channel::InProcessLink link;
    test::FakeThermalHost host{link.host()};
    std::shared_ptr<NativeThermalPrinter> client = std::make_shared<NativeThermalPrinter>(link.application());
    test::QuickAnimations quickAnimations;  // transitions and Behaviors run at ten times the speed
    QQuickView view;
    std::unique_ptr<QQuickItem> root;

private:
    QtMessageHandler _previous = nullptr;
};

QString countText(int count) {
    return translate(QStringLiteral("printer.logEntries"), {{QStringLiteral("count"), QString::number(count)}}, count);
}

// The rows work in pairs. "Print failed" is an error but "Failed" is plain, "Connecting" is
// progress but "connecting" is plain, and a line with both "Error" and the tick is an error
// because that rule comes first.
TEST(BluetoothLogTone, ColourRules) {
    using T = BluetoothLogTone;
    struct Row {
        const char* message;
        T::Tone tone;
    };
    const Row rows[] = {
        {"[APP] connectBle error: timeout", T::Error},
        {"Print failed", T::Error},
        {"Error opening socket \u2705", T::Error},  // the first rule decides
        {"Failed", T::Plain},                       // the rules are case-sensitive
        {"warning: weak signal", T::Warning},
        {"Warning", T::Warning},
        {"success", T::Success},
        {"Print Success", T::Success},
        {"\u2705 printed", T::Success},
        {"Connecting to 00:11:22:33:44:55", T::Progress},
        {"Starting discovery", T::Progress},
        {"connecting", T::Plain},
        {"", T::Plain},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        // The tick is written into a narrow string as UTF-8 bytes, so the message must be decoded
        // as UTF-8.
        EXPECT_EQ(bluetoothLogTone(QString::fromUtf8(row.message)), row.tone);
    }
}

TEST(BluetoothLogDialog, AnEmptyLogShowsItsNoticeAndNoEntries) {
    LogDialogRig rig;
    rig.client->clearDebugLogs();  // the host's set-up line
    auto shown = rig.open();
    BluetoothDebugController* c = rig.controller();
    EXPECT_EQ(c->count(), 0);
    EXPECT_TRUE(c->autoScroll());
    ASSERT_TRUE(rig.item("bluetoothLogEmpty"));
    EXPECT_EQ(rig.item("bluetoothLogEmpty")->property("text").toString(), translate("printer.noLogsYet"));
    EXPECT_EQ(rig.item("bluetoothLogCount")->property("text").toString(), countText(0));
    EXPECT_EQ(test::screenFaults(rig.view), QStringList());
}

TEST(BluetoothLogDialog, AFullLogOpensAtItsLastLineAndTheNextLineDropsTheOldest) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        LogDialogRig rig(dark);
        rig.fill(480);
        const QStringList tail{"Bluetooth manager initialised", "Starting discovery", "Found device XP-58 (00:11:22:33:44:55)",
                               "Connecting to 00:11:22:33:44:55", "warning: weak signal (-88 dBm)",
                               "Socket connect error 10060", "Print job failed, retrying", "\u2705 Print success (512 bytes)"};
        // The tail has 8 messages and i runs to 19, so the last line added is tail[3], the first
        // "Connecting" address. The host's line below carries another address, so waiting for it
        // cannot be satisfied by this one.
        for (int i = 0; i < 20; ++i) rig.client->addLog(tail[i % tail.size()]);
        auto shown = rig.open();
        BluetoothDebugController* c = rig.controller();
        EXPECT_EQ(c->count(), 500);
        EXPECT_EQ(rig.item("bluetoothLogCount")->property("text").toString(), countText(500));
        ASSERT_TRUE(rig.waitForEnd());
        EXPECT_EQ(test::screenFaults(rig.view), QStringList());
        // Being at the end does not mean the window has stopped moving; the picture is taken when
        // it has.
        ASSERT_TRUE(test::waitStill(rig.view));
        test::saveScreenshot(rig.view, dark ? QStringLiteral("bluetooth_log_dark") : QStringLiteral("bluetooth_log_light"));

        // A host line over the channel: the oldest leaves the view, the new one is shown at the end.
        rig.host.log(QStringLiteral("Connecting to AA:BB:CC:DD:EE:FF"), 1700000000000);
        ASSERT_TRUE(QTest::qWaitFor([&] { return c->model().entries().last().message.endsWith("AA:BB:CC:DD:EE:FF"); }, 20000));
        EXPECT_EQ(c->count(), 500);
        EXPECT_EQ(c->model().entries().first().message, NativeThermalPrinter::kAppTag + "line 2");
        ASSERT_TRUE(rig.waitForEnd());
        // The model has the line before the list has made an item for it, so the drawn line is
        // waited for separately.
        EXPECT_TRUE(QTest::qWaitFor([&] { return rig.line("Connecting to AA:BB:CC:DD:EE:FF") != nullptr; }, 20000));
    }
}

TEST(BluetoothLogDialog, WithAutoScrollOffNewLinesLeaveTheViewWhereItIs) {
    LogDialogRig rig;
    rig.fill(100);
    auto shown = rig.open();
    BluetoothDebugController* c = rig.controller();
    ASSERT_TRUE(rig.waitForEnd());
    c->toggleAutoScroll();
    EXPECT_FALSE(c->autoScroll());
    QQuickItem* list = rig.list();
    // With 101 lines the top is far from the end, so a scroll caused by the new line would show as
    // a changed contentY.
    QMetaObject::invokeMethod(list, "positionViewAtBeginning");
    const qreal top = list->property("contentY").toReal();
    const int before = c->count();
    rig.client->addLog(QStringLiteral("while off"));
    // The line is listed and the window still: a scroll it started would have run.
    EXPECT_TRUE(QTest::qWaitFor([&] { return c->count() == before + 1; }, test::kWaitBoundMs));
    ASSERT_TRUE(test::waitStill(rig.view));
    EXPECT_EQ(c->count(), before + 1);
    EXPECT_EQ(list->property("contentY").toReal(), top);
    // Switching it on scrolls nothing by itself; the next line does.
    c->toggleAutoScroll();
    ASSERT_TRUE(test::waitStill(rig.view));
    EXPECT_EQ(list->property("contentY").toReal(), top);
    rig.client->addLog(QStringLiteral("after on"));
    EXPECT_TRUE(rig.waitForEnd());
}

// Clearing has to empty the dialog's model and the client's own log; otherwise the next opening
// would bring the lines back.
TEST(BluetoothLogDialog, ClearEmptiesBothAndCopyThenHoldsOnlyTheHeader) {
    LogDialogRig rig;
    rig.fill(3);
    auto shown = rig.open();
    BluetoothDebugController* c = rig.controller();
    c->copyLogs();
    const QString full = QGuiApplication::clipboard()->text();
    EXPECT_TRUE(full.contains("] [APP] line 3\n")) << full.toStdString();
    EXPECT_EQ(ToastNotification::instance().message(), translate("common.logsCopied"));

    c->clearLogs();
    EXPECT_EQ(c->count(), 0);
    EXPECT_TRUE(rig.client->debugLogs().isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return rig.item("bluetoothLogEmpty") != nullptr; }, 20000));
    c->copyLogs();
    // Blank lines are dropped, so what is left is the three header lines and a log line that
    // survived the clearing would be a fourth.
    const QStringList lines = QGuiApplication::clipboard()->text().split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << lines.join('\n').toStdString();
    EXPECT_EQ(lines[0], "=== Native Bluetooth Logs ===");
    EXPECT_TRUE(lines[1].startsWith("Generated: "));
    EXPECT_TRUE(lines[2].startsWith("Platform: "));
}

TEST(BluetoothLogDialog, LinesAreDrawnInTheirColour) {
    LogDialogRig rig;
    const QString mixed = NativeThermalPrinter::kAppTag + QStringLiteral("Error while printing \u2705");
    const QString failed = QStringLiteral("Failed");
    rig.client->addLog(QStringLiteral("Error while printing \u2705"));
    rig.host.log(failed, 1700000000000);
    // The first line is in the log at once, the second comes over the link. Waiting for both
    // before opening means the dialog starts with them.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.client->debugLogs().size() == 3; }, 20000));  // with the set-up line
    auto shown = rig.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.line(mixed) && rig.line(failed); }, 20000));
    // A colour made from a QRgb ignores the alpha byte and is opaque, so six hex digits are
    // enough.
    EXPECT_EQ(rig.line(mixed)->property("color").value<QColor>(), QColor(QRgb(0xE57373)));
    EXPECT_EQ(rig.line(failed)->property("color").value<QColor>(), QColor(QRgb(0xE0E0E0)));
}

TEST(BluetoothLogDialog, LinesAfterClosingReachOnlyTheClientAndTheNextOpening) {
    LogDialogRig rig;
    rig.fill(2);
    auto shown = rig.open();
    // The controller may be deleted with its dialog. The guarded pointer turns null then, and the
    // count below is checked only if it still exists.
    QPointer<BluetoothDebugController> c = rig.controller();
    QMetaObject::invokeMethod(rig.item("bluetoothLogClose"), "clicked");
    ASSERT_TRUE(QTest::qWaitFor([&] { return *shown->done; }, 20000));
    rig.host.log(QStringLiteral("late line"), 1700000000000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.client->debugLogs().last().message == "late line"; }, 20000));
    if (c) {
        EXPECT_EQ(c->count(), 3);  // the set-up line and two
    }

    auto again = rig.open();
    // The set-up line, the two filled in and the late one: a new dialog reads the client's whole
    // log, not what the closed one had.
    EXPECT_EQ(rig.controller()->count(), 4);
    EXPECT_EQ(rig.controller()->model().entries().last().message, "late line");
    rig.controller()->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return *again->done; }, 20000));
}

}  // namespace
}  // namespace quenla
