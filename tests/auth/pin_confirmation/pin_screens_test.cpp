/*
 * Real QML scenes are shown in a window and driven with mouse and key events, to check the lock
 * layout, the PIN keypad and the PIN confirmation dialog. A test builds a Scene, finds items by
 * object name among what is shown, acts on them and compares geometry, properties or the verdict
 * of the awaited confirmation. The confirmation tests put an offline PIN store and a session into
 * the service locator before the first dialog opens, and reset the locator at their end. Waiting
 * goes by bounded conditions on the scene, not by fixed sleeps. A QML warning raised while a Scene
 * lives fails the test.
 */
#include "support/screen_checks.h"
#include "support/screenshot.h"
#include "support/waits.h"
#include "core/di/service_locator.h"
#include "core/localization/localization.h"
#include "presentation/widgets/auth/pin_confirmation_dialog.h"
#include "presentation/widgets/auth/pin_layout.h"
#include "services/auth/pin_confirmation.h"

#include "securestore/secure_store.h"

#include <QColor>
#include <QCoroTask>
#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace quenla {
namespace {

using test::saveScreenshot;

// A Qt message handler is a plain function and cannot capture, so the messages gather in a global.
// Scene clears it when built and reads it when destroyed, so two Scenes must not live at once.
QStringList gPinScreensWarnings;
// Keeps warnings and worse, and passes nothing on to the handler that was there before: while a
// Scene lives, messages show up only in its final expectation.
void collectPinScreensWarnings(QtMsgType type, const QMessageLogContext&, const QString& message) {
    // The offline PIN store's own warning about the pause is expected.
    if (type != QtDebugMsg && type != QtInfoMsg && !message.startsWith(QStringLiteral("OflajnPin: "))) gPinScreensWarnings << message;
}

// A window holding one QML scene; fails on any QML warning.
class Scene {
public:
    Scene(const QByteArray& qml, QSize size) {
        gPinScreensWarnings.clear();
        // Installed before the QML is compiled, so warnings from loading and from first bindings
        // count too. The handler it replaces is kept for the destructor to put back.
        _previous = qInstallMessageHandler(collectPinScreensWarnings);
        view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        installQmlTranslations(*view.engine());
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.setColor(Qt::white);
        view.resize(size);
        // The component may go when the constructor ends: the item it creates lives on, owned by
        // root.
        QQmlComponent component(view.engine());
        component.setData(qml, QUrl(QStringLiteral("qrc:/scene.qml")));
        root.reset(qobject_cast<QQuickItem*>(component.create()));
        // The fatal ASSERT macros cannot be used in a constructor, so a scene that does not load
        // is only recorded here and root stays null for the rest of the test.
        if (!root) ADD_FAILURE() << component.errorString().toStdString();
        else root->setParentItem(view.contentItem()), root->setSize(size);
        view.show();
        // Tests read item geometry right after construction, so the window has to be exposed and
        // the scene at rest by then.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
        EXPECT_TRUE(test::waitStill(view));
    }
    // The item goes first, while the collecting handler is still in place, so warnings raised as
    // its bindings are torn down are counted. The old handler is back before the result is
    // reported.
    ~Scene() {
        root.reset();
        qInstallMessageHandler(_previous);
        EXPECT_TRUE(gPinScreensWarnings.isEmpty()) << gPinScreensWarnings.join(u'\n').toStdString();
    }
    // Searched by visual parent: the keys of a Repeater and the dialogs of the overlay.
    QQuickItem* item(const QString& name) const { return find(view.contentItem(), name); }
    // Null when no shown item has the name. The dialog tests use this as the sign that a dialog
    // has gone.
    static QQuickItem* find(QQuickItem* from, const QString& name) { return test::findShown(from, name); }
    // Gives the item's rectangle in scene coordinates, the ones mouse events on the view use. A
    // missing item gives a null rectangle.
    QRectF sceneRect(const QString& name) const {
        QQuickItem* i = item(name);
        return i ? i->mapRectToScene(QRectF(0, 0, i->width(), i->height())) : QRectF();
    }
    // Clicks the middle of the item. The ASSERT leaves only this method, not the calling test: a
    // missing key is reported by name and the test goes on without that click.
    void click(const QString& name) {
        const QRectF r = sceneRect(name);
        ASSERT_FALSE(r.isNull()) << name.toStdString();
        QTest::mouseClick(&view, Qt::LeftButton, {}, r.center().toPoint());
    }

    // Declared before root, so that the engine it owns outlives the item created from it.
    QQuickView view;
    std::unique_ptr<QQuickItem> root;

private:
    QtMessageHandler _previous = nullptr;
};

// Waits for a PIN confirmation dialog other than `last` to be open on the scene, and keeps it.
bool nextDialogOpened(const Scene& scene, QPointer<QObject>& last) {
    // Guarded pointers, because a dialog can be destroyed while the event loop runs inside the
    // waits.
    QPointer<QObject> found;
    const bool appeared = QTest::qWaitFor([&] {
        // The previous dialog may still be visible on its way out when the next one is asked for,
        // so it is skipped by address. Once it has been destroyed, `last` reads as null and
        // excludes nothing.
        for (QObject* d : scene.view.contentItem()->findChildren<QObject*>(QStringLiteral("pinConfirmationDialog")))
            if (d != last.data() && d->property("visible").toBool()) {
                found = d;
                return true;
            }
        return false;
    }, test::kWaitBoundMs);
    // Replaced on failure as well: `last` is then null, and checking() treats that as not busy.
    last = found;
    return appeared && test::waitOpened(found);
}

// Whether the dialog is still checking a typed PIN.
bool checking(const QObject* dialog) {
    // A dialog that has gone counts as not checking. This ends the wait after a right PIN, which
    // closes the dialog and takes the controller with it.
    const auto* controller = dialog ? dialog->findChild<PinConfirmationController*>() : nullptr;
    return controller && controller->busy();
}

// The PIN dots under `from` are drawn in their ink: their colour fades are over.
bool dotsInked(const QQuickItem* from) {
    // The target is read from the parent's current ink and not fixed here, so the same check
    // serves the normal and the error colour.
    if (from->objectName().startsWith(QLatin1String("pinDot_")) && from->parentItem() &&
        from->property("color").value<QColor>() != from->parentItem()->property("ink").value<QColor>())
        return false;
    // Recurses through visual children. all_of over no children is true, so a leaf or a branch
    // without dots never holds the wait up.
    const QList<QQuickItem*> children = from->childItems();
    return std::all_of(children.begin(), children.end(), [](const QQuickItem* child) { return dotsInked(child); });
}

// The lock screen's arrangement under a 64 high header.
const QByteArray kLock = R"(
import QtQuick
import QtQuick.Controls
import Quenla
Rectangle {
    color: Theme.background
    Rectangle { id: header; width: parent.width; height: 64; color: Theme.titleBar }
    LockLayout {
        id: layout
        objectName: "layout"
        anchors { top: header.bottom; left: parent.left; right: parent.right; bottom: parent.bottom }
        gap: Window.height < 750 ? 20 : 32
        padding: Window.height < 750 ? 16 : 24
        firstGroup: [
            Rectangle { objectName: "badge"; width: 72; height: 72; radius: 36; color: Theme.accent
                        anchors.horizontalCenter: parent.horizontalCenter },
            Item { width: 1; height: 16 },
            Label { text: "Till locked"; font.pixelSize: 26; font.bold: true; color: Theme.onSurface
                    anchors.horizontalCenter: parent.horizontalCenter },
            Item { width: 1; height: 16 },
            AppCard { width: parent.width; height: 110 }
        ]
        secondGroup: [
            PinDisplay { objectName: "dots"; width: parent.width; count: 2 },
            PinAuthStatus { width: parent.width; busy: true; message: "Signing in..." },
            PinKeypad { objectName: "keypad"; availableWidth: parent.width; canClear: true
                        anchors.horizontalCenter: parent.horizontalCenter }
        ]
    }
}
)";

// Opens one window per case: 1280x720 gives two columns side by side, 390x780 and 360x640 give one
// above the other. The key width is checked against keypadMeasures and also against the plain
// number 64, so a change in that function cannot move the layout and its expectation together
// unnoticed.
TEST(LockLayoutScreen, ColumnsAndKeysFollowTheSpace) {
    struct Case {
        QSize window;
        bool twoColumns;
        double key;
        const char* shot;
    };
    for (const Case& c : {Case{{1280, 720}, true, 64, "lock_layout_1280x720"}, Case{{390, 780}, false, 64, "lock_layout_390x780"},
                          Case{{360, 640}, false, 64, "lock_layout_360x640"}}) {
        Scene scene(kLock, c.window);
        const QRectF first = scene.sceneRect("lockFirstGroup");
        const QRectF second = scene.sceneRect("lockSecondGroup");
        EXPECT_EQ(scene.item("layout")->property("twoColumns").toBool(), c.twoColumns) << c.shot;
        EXPECT_LE(first.width(), kLockColumnMaxWidth);
        // Side by side, the space between the groups is exactly the column gap. Stacked, the
        // second group starts below the first and both share a left edge.
        if (c.twoColumns) {
            EXPECT_DOUBLE_EQ(second.left() - first.right(), kLockColumnGap) << c.shot;
        } else {
            EXPECT_GT(second.top(), first.bottom()) << c.shot;
            EXPECT_DOUBLE_EQ(first.left(), second.left()) << c.shot;
        }
        // Measured from the width the second group really received, not from the window's, since
        // the keypad is given that group's width as its available width.
        const KeypadMeasures m = keypadMeasures(second.width(), c.window.height());
        EXPECT_DOUBLE_EQ(scene.sceneRect("pinKey_1").width(), m.key) << c.shot;
        EXPECT_DOUBLE_EQ(scene.sceneRect("pinKey_2").left() - scene.sceneRect("pinKey_1").right(), m.gap) << c.shot;
        EXPECT_DOUBLE_EQ(scene.sceneRect("pinKey_1").width(), c.key) << c.shot;
        // Centred across the window.
        const double middle = c.twoColumns ? (first.left() + second.right()) / 2 : first.center().x();
        // In two columns the middle is halfway between the outer edges: 640 for a 1280 wide
        // window. Stacked, the first group's own centre serves: 195 for 390. One pixel is allowed
        // for rounding.
        EXPECT_NEAR(middle, c.window.width() / 2.0, 1) << c.shot;
        saveScreenshot(scene.view, c.shot);
    }
}

// Takes one keypad through three states in turn: no clear offered, clear offered, disabled. The
// counters are not reset between them, so each expectation includes what earlier steps left
// behind.
TEST(PinKeypadScreen, DisabledKeysAndTheLongPress) {
    const QByteArray qml = R"(
import QtQuick
import Quenla
Rectangle {
    color: Theme.surface
    property alias keypad: pad
    property string typed: ""
    property int erased: 0
    property int cleared: 0
    PinDisplay { id: dots; anchors.horizontalCenter: parent.horizontalCenter; y: 24; count: typed.length; error: typed.length > 3 }
    PinKeypad {
        id: pad
        anchors.centerIn: parent
        onDigitPressed: (d) => typed += d
        onErasePressed: erased++
        onClearPressed: cleared++
    }
}
)";
    Scene scene(qml, {360, 420});
    QObject* keypad = scene.root->property("keypad").value<QObject*>();
    scene.click("pinKey_7");
    scene.click("pinKey_0");
    // The blank place in the key grid is an item that can be clicked, but it must add nothing:
    // typed is "70" from the two digit keys alone.
    scene.click("pinKeyBlank");
    scene.click("pinKeyErase");
    EXPECT_EQ(scene.root->property("typed").toString(), "70");
    EXPECT_EQ(scene.root->property("erased").toInt(), 1);

    const QPoint erase = scene.sceneRect("pinKeyErase").center().toPoint();
    // Held until the toolkit's press-and-hold time has passed, as its mouse area says.
    QObject* eraseArea = nullptr;
    for (QQuickItem* child : scene.item("pinKeyErase")->childItems())
        if (child->inherits("QQuickMouseArea")) eraseArea = child;
    ASSERT_TRUE(eraseArea);
    // QQuickMouseArea is a private Qt class, so the signal is named by string here, just as the
    // area was found by class name above.
    QSignalSpy held(eraseArea, SIGNAL(pressAndHold(QQuickMouseEvent*)));
    // Clears the spy first, or the signal of an earlier hold would end the wait at once. Press and
    // release are separate events so that the button stays down until the hold is reported.
    auto longPress = [&] {
        held.clear();
        QTest::mousePress(&scene.view, Qt::LeftButton, {}, erase);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !held.isEmpty(); }, test::kWaitBoundMs));
        QTest::mouseRelease(&scene.view, Qt::LeftButton, {}, erase);
    };
    longPress();  // no clear offered: nothing at all
    EXPECT_EQ(scene.root->property("cleared").toInt(), 0);
    EXPECT_EQ(scene.root->property("erased").toInt(), 1);
    // canClear alone decides what a hold does: cleared goes from 0 to 1. erased stays at 1, so
    // letting go after a hold does not also count as an erase.
    keypad->setProperty("canClear", true);
    longPress();
    EXPECT_EQ(scene.root->property("cleared").toInt(), 1);
    EXPECT_EQ(scene.root->property("erased").toInt(), 1);

    // The scene's erase handler only counts, so typed is still "70" and becomes "7012". Four
    // characters pass the scene's `typed.length > 3`, and the dots fade to their error colour
    // before the screenshot.
    scene.click("pinKey_1");
    scene.click("pinKey_2");
    ASSERT_TRUE(QTest::qWaitFor([&] { return dotsInked(scene.root.get()); }, test::kWaitBoundMs));
    saveScreenshot(scene.view, "pin_keypad_error");

    // longPress still expects the hold to be reported here, so the mouse area keeps working when
    // disabled. It is the keypad that must ignore it, along with the digit and the erase.
    keypad->setProperty("disabled", true);
    scene.click("pinKey_5");
    scene.click("pinKeyErase");
    longPress();
    EXPECT_EQ(scene.root->property("typed").toString(), "7012");
    EXPECT_EQ(scene.root->property("erased").toInt(), 1);
    EXPECT_EQ(scene.root->property("cleared").toInt(), 1);
    // The keys' fade to their disabled look is over.
    const auto dimmed = [&] {
        // The first visible text directly under the key decides. The fuzzy compare allows for
        // rounding in the opacity.
        for (QQuickItem* part : scene.item("pinKey_5")->childItems())
            if (part->inherits("QQuickText") && part->isVisible()) return qFuzzyCompare(part->opacity(), 0.35);
        return false;
    };
    ASSERT_TRUE(QTest::qWaitFor(dimmed, test::kWaitBoundMs));
    saveScreenshot(scene.view, "pin_keypad_disabled");
}

// Repeats the 5 and the "inst-token-T" that the tests pass to remember(), so the session and the
// stored PINs agree. Change them together.
class FakePinSession final : public PinSession {
public:
    QString institutionToken() const override { return QStringLiteral("inst-token-T"); }
    std::optional<qint64> cashRegisterId() const override { return 5; }
};

// Takes the task by value, so this coroutine owns it while it waits. QCoro tasks start when
// called: the dialog opens while the test goes on, and the verdict is collected later with
// waitFor, as 1 or 0.
QCoro::Task<int> asInt(QCoro::Task<bool> task) { co_return (co_await std::move(task)) ? 1 : 0; }

// Three confirmations in a row on one scene and one PIN store: refusals and then the right PIN
// give true, cancelling gives false, and five wrong PINs lead to a pause that is then cancelled.
TEST(PinConfirmationScreen, TypedPinDecidesAndCancelGivesFalse) {
    securestore::MemorySecureStore secure;
    auto offlinePin = std::make_shared<OfflinePin>(PinSecureStore(secure), OfflinePin::kMinIterations);
    // Builds the staff record stored with a PIN. Staff 1 with "1234" has open_shift, staff 2 with
    // "5555" does not, so a known PIN can still be refused.
    const auto staff = [](int id, bool right) {
        return QJsonObject{{"staff", QJsonObject{{"id", id}, {"role", QJsonObject{{"open_shift", right}}}}}};
    };
    offlinePin->remember(5, staff(1, true), "1234", 1, "inst-token-T");
    offlinePin->remember(5, staff(2, false), "5555", 2, "inst-token-T");
    serviceLocator().registerSingleton<OfflinePin>(offlinePin);
    serviceLocator().registerSingleton<PinSession>(std::make_shared<FakePinSession>());

    Scene scene("import QtQuick\nimport Quenla\nRectangle { color: Theme.background }\n", {1280, 720});
    QPointer<QObject> dialog;
    // No confirm key is pressed: the fourth digit starts the check, so the wait for it follows the
    // last click. With fewer digits nothing is being checked and the wait ends at once.
    auto typePin = [&](const QString& pin) {
        for (QChar d : pin) scene.click(QStringLiteral("pinKey_") + d);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !checking(dialog); }, test::kWaitBoundMs));
    };
    auto errorText = [&] { return scene.item("pinConfirmationError")->property("text").toString(); };

    auto first = asInt(confirmWithPin(scene.root.get(), QStringLiteral("To log the till out")));
    ASSERT_TRUE(nextDialogOpened(scene, dialog));
    ASSERT_TRUE(scene.item("pinKey_1"));
    typePin("12");
    saveScreenshot(scene.view, "pin_confirmation_two_digits");
    // Two erases empty the entry again. Without them the next PIN would be checked as 1255, with
    // two digits left over.
    scene.click("pinKeyErase");
    scene.click("pinKeyErase");
    // 5555 is a stored PIN without the right, 9999 is not stored at all. The two refusals must
    // show different texts, and each leaves the entry empty for the next four digits.
    typePin("5555");
    EXPECT_EQ(errorText(), translate("pinPidtverdzhennya.bezPrava"));
    typePin("9999");
    EXPECT_EQ(errorText(), translate("pinPidtverdzhennya.nevirnyj"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dotsInked(scene.view.contentItem()); }, test::kWaitBoundMs));
    saveScreenshot(scene.view, "pin_confirmation_refused");
    typePin("1234");
    EXPECT_EQ(QCoro::waitFor(std::move(first)), 1);
    (void)QTest::qWaitFor([&] { return !scene.item("pinConfirmationCancel"); }, test::kWaitBoundMs);
    EXPECT_FALSE(scene.item("pinConfirmationCancel"));  // the dialog has gone

    auto second = asInt(confirmWithPin(scene.root.get(), QStringLiteral("To close every staff shift")));
    ASSERT_TRUE(nextDialogOpened(scene, dialog));
    QTest::mouseClick(&scene.view, Qt::LeftButton, {}, QPoint(20, 20));  // outside: stays open
    // A frame after the tap: a dialog that took it for a close would be leaving now.
    ASSERT_TRUE(test::waitFrame(scene.view));
    EXPECT_TRUE(dialog && dialog->property("opened").toBool());
    ASSERT_TRUE(scene.item("pinConfirmationCancel"));
    scene.click("pinConfirmationCancel");
    EXPECT_EQ(QCoro::waitFor(std::move(second)), 0);

    // Five wrong PINs in a row: the pause shows as a wait and the keys rest.
    auto third = asInt(confirmWithPin(scene.root.get(), QStringLiteral("To close every staff shift")));
    ASSERT_TRUE(nextDialogOpened(scene, dialog));
    // Four wrong PINs still give the plain refusal and the fifth starts the pause. The two
    // refusals in the first dialog do not add to these, or 2 + 4 would already have passed five:
    // the right PIN came in between.
    for (int i = 0; i < 4; ++i) typePin("0000");
    EXPECT_EQ(errorText(), translate("pinPidtverdzhennya.nevirnyj"));
    typePin("0000");
    EXPECT_EQ(errorText(), translate("pinPidtverdzhennya.zachekajte", {{"seconds", "30"}})) << "the fifth wrong PIN";
    // During the pause even the right PIN changes nothing: the wait text stays and the dialog
    // remains open to be cancelled.
    typePin("1234");
    EXPECT_EQ(errorText(), translate("pinPidtverdzhennya.zachekajte", {{"seconds", "30"}}));
    // Arabic runs right to left, so the screenshot waits for the scene to come to rest again. The
    // fallback locale is restored before the test goes on.
    switchLocale("ar_SA");
    ASSERT_TRUE(test::waitStill(scene.view));
    saveScreenshot(scene.view, "pin_confirmation_wait_arabic");
    switchLocale(kFallbackLocale);
    scene.click("pinConfirmationCancel");
    EXPECT_EQ(QCoro::waitFor(std::move(third)), 0);
    // The locator is shared by the tests of the process, so the registrations are dropped and the
    // next test makes its own.
    serviceLocator().reset();
}

// A keyboard's digits and Backspace work in the dialog as its keys do.
TEST(PinConfirmationScreen, AKeyboardTypesThePin) {
    securestore::MemorySecureStore secure;
    auto offlinePin = std::make_shared<OfflinePin>(PinSecureStore(secure), OfflinePin::kMinIterations);
    offlinePin->remember(5, QJsonObject{{"staff", QJsonObject{{"id", 1}, {"role", QJsonObject{{"open_shift", true}}}}}},
                         "1234", 1, "inst-token-T");
    serviceLocator().registerSingleton<OfflinePin>(offlinePin);
    serviceLocator().registerSingleton<PinSession>(std::make_shared<FakePinSession>());

    Scene scene("import QtQuick\nimport Quenla\nRectangle { color: Theme.background }\n", {1280, 720});
    // Key events need an active window with a focus item. Clicks are aimed at a position, so the
    // other tests do without this step.
    scene.view.requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&scene.view));
    QPointer<QObject> dialog;
    const auto type = [&](std::initializer_list<Qt::Key> keys, Qt::KeyboardModifiers modifiers = {}) {
        for (const Qt::Key key : keys) QTest::keyClick(&scene.view, key, modifiers);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !checking(dialog); }, test::kWaitBoundMs));
    };
    auto verdict = asInt(confirmWithPin(scene.root.get(), QStringLiteral("To log the till out")));
    ASSERT_TRUE(nextDialogOpened(scene, dialog));
    type({Qt::Key_9, Qt::Key_9, Qt::Key_9, Qt::Key_9});
    EXPECT_EQ(scene.item("pinConfirmationError")->property("text").toString(), translate("pinPidtverdzhennya.nevirnyj"));
    // The entry goes 1, 17, 1, 12, and the 3 and 4 below complete 1234. Those two carry the keypad
    // modifier, so keys of both kinds work within one PIN.
    type({Qt::Key_1, Qt::Key_7, Qt::Key_Backspace, Qt::Key_2});
    type({Qt::Key_3, Qt::Key_4}, Qt::KeypadModifier);
    // Still open: cancel, so the wait ends with false.
    if (!QTest::qWaitFor([&] { return !scene.item("pinConfirmationCancel"); }, 2000)) scene.click("pinConfirmationCancel");
    EXPECT_EQ(QCoro::waitFor(std::move(verdict)), 1);
    serviceLocator().reset();
}

}  // namespace
}  // namespace quenla
