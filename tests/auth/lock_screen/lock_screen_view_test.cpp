/*
 * Draws the lock screen's QML in a real window against a running back office process and checks
 * the result: layout, overlaps, the register list and the reason for a lost login. Each test signs
 * the institution in through a LockRig, hands the rig's container to the app, then builds kHost in
 * a QQuickView and works with its items by object name. The container has to be set before the QML
 * is created and is cleared at the end of the test, since it belongs to a local rig. A message
 * handler records Qt warnings while a view is alive, and a test expects that list to be empty. The
 * handler, its list, the locale and the notices are shared across the process, so every test sets
 * up what it depends on.
 */
#include "support/screen_checks.h"
#include "support/screenshot.h"
#include "lock_rig.h"

#include "core/errors/access_loss.h"
#include "core/theme/theme_mode.h"
#include "presentation/widgets/common/toast_notification.h"
#include "presentation/providers/app_container.h"
#include "support/backoffice_process.h"
#include "support/waits.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <gtest/gtest.h>

namespace quenla {
namespace {

// Shared by the tests, because a Qt message handler is a plain function and can carry no state of
// its own. It has to be cleared before each installation, or one view's warnings would be counted
// against the next.
QStringList gLockScreenViewWarnings;
// The handler that was active before the collector; it receives the messages passed on and is put
// back afterwards.
QtMessageHandler gPrevious = nullptr;

// Records warnings, criticals and fatals; debug and info messages are not recorded. Every message
// still goes on to the earlier handler, so the usual log output is kept.
void collectLockScreenViewWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg) gLockScreenViewWarnings << message;
    if (gPrevious) gPrevious(type, context, message);
}

using test::saveScreenshot;

// Adds a failure that lists the covered actions, then returns the outcome as well, so the caller's
// own expectation marks the line where it happened.
bool coveredNothing(QQuickWindow& window, const QQuickItem& cover) {
    const QStringList covered = test::coveredActions(window, cover);
    EXPECT_TRUE(covered.isEmpty()) << covered.join('\n').toStdString();
    return covered.isEmpty();
}

// The notice's entry is over: in its place and drawn whole.
bool toastIn(const QQuickItem& toast) {
    // All three conditions must hold at once: a notice at opacity 0.6, or still sliding with a
    // slide of 12, is not in yet. Returns false if that state is not reached within kWaitBoundMs.
    return QTest::qWaitFor(
        [&toast] { return toast.isVisible() && toast.opacity() == 1.0 && toast.property("slide").toReal() == 0; },
        test::kWaitBoundMs);
}

// The lock screen as the root view shows it: mirrored in Arabic, with the notices above it.
const QByteArray kHost = R"(
import QtQuick
import Quenla
Item {
    LayoutMirroring.enabled: I18n.rightToLeft
    LayoutMirroring.childrenInherit: true
    Rectangle { anchors.fill: parent; color: Theme.background }
    LockScreen { anchors.fill: parent }
    ToastHost {}
}
)";

// Goes through every pair of look and screen size with a fresh window for each, while the back
// office, the rig and the theme notifier are shared by all of them. The steps inside build on one
// another: the bare screen, its register list, a notice, then the PIN dialog with a notice, each
// closed or dismissed before the next begins.
TEST(LockScreenView, DeskAndPhoneInLightDarkAndArabic) {
    test::BackofficeProcess backoffice;
    ASSERT_TRUE(backoffice.start()) << backoffice.output().toStdString();
    test::LockRig rig(backoffice.baseUrl());
    ASSERT_FALSE(test::run(rig.auth.auth.checkInstitution("demo-kavarnia-2024")).error);
    // Stored before the screen is built, so that the selector has a register to preselect; the
    // check on currentIndex below depends on it.
    rig.auth.storage.saveCashRegisterInfo(2, true, "Bar");
    // The test keeps its own pointer to the notifier, so the loop can switch between light and
    // dark on the same object that the container provides.
    auto theme = std::make_shared<ThemeModeNotifier>(rig.auth.prefs);
    rig.container.overrideWith(themeModeProvider, theme);
    rig.router().go(paths::lock);
    setAppContainer(&rig.container);

    for (const test::Look& look : test::kLooks) {
        for (const QSize& size : test::kScreenSizes) {
            const QString name = QStringLiteral("lock_%1_%2").arg(look.name).arg(size.width());
            SCOPED_TRACE(name.toStdString());
            // Locale and theme are switched before the view exists, so the screen is created in
            // the look under test and not changed over while it is shown.
            switchLocale(look.locale);
            theme->setThemeMode(look.dark ? ThemeMode::dark : ThemeMode::light);
            gLockScreenViewWarnings.clear();
            gPrevious = qInstallMessageHandler(collectLockScreenViewWarnings);
            {
                // The inner scope destroys the view while the collector is still installed, so
                // warnings raised during teardown count too. Locals go in reverse order: the
                // created objects first, the view with its engine last.
                QQuickView view;
                view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
                installQmlTranslations(*view.engine());
                view.setResizeMode(QQuickView::SizeRootObjectToView);
                view.resize(size);
                QQmlComponent component(view.engine());
                // The URL gives the inline text a base inside the module's resource folder, and
                // errors are reported under that name.
                component.setData(kHost, QUrl(QStringLiteral("qrc:/qt/qml/Quenla/LockScreenHost.qml")));
                std::unique_ptr<QObject> object(component.create());
                ASSERT_TRUE(object) << component.errorString().toStdString();
                auto* root = qobject_cast<QQuickItem*>(object.get());
                // The host is created from a component and not loaded by the view, so
                // SizeRootObjectToView does not apply to it. It must be put into the scene and
                // given its size by hand, or it would not be drawn at the window's size.
                root->setParentItem(view.contentItem());
                root->setSize(size);
                view.show();
                ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
                auto* selector = root->findChild<QQuickItem*>("registerSelector");
                ASSERT_TRUE(selector);
                // The registers come from the back office process, hence the long limit of 20
                // seconds.
                EXPECT_TRUE(QTest::qWaitFor([&] { return selector->isVisible(); }, 20000));
                // The index counts from zero: register 2, stored above, is the second row and so
                // has index 1.
                EXPECT_EQ(selector->property("currentIndex").toInt(), 1);  // the stored bar
                auto* keypad = root->findChild<QQuickItem*>("lockPinDisplay");
                ASSERT_TRUE(keypad);
                EXPECT_TRUE(keypad->isVisible());
                // Positions are measured from here on, so the view has to be at rest; a moving
                // item would give passing or failing rectangles by chance.
                ASSERT_TRUE(test::waitStill(view));
                QStringList faults = test::screenFaults(view);
                EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
                // Both header actions whole and apart from the institution at every width.
                const auto sceneRect = [](QQuickItem* item) {
                    // Maps the item's own rectangle to scene coordinates, so that items with
                    // different parents can be compared with each other and with the window. The
                    // host fills the window from its origin, so a button spanning x 320 to 368
                    // would fall outside a window 360 wide.
                    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
                };
                auto* chip = root->findChild<QQuickItem*>("institutionChip");
                ASSERT_TRUE(chip);
                for (const char* action : {"forceLogoutAllButton", "logoutButton"}) {
                    auto* button = root->findChild<QQuickItem*>(action);
                    ASSERT_TRUE(button) << action;
                    // The whole button has to lie in the window; one that is partly cut off fails.
                    EXPECT_TRUE(QRectF(0, 0, size.width(), size.height()).contains(sceneRect(button))) << action;
                    // Rectangles that merely share an edge do not intersect, so a button may touch
                    // the chip but not overlap it.
                    EXPECT_FALSE(sceneRect(button).intersects(sceneRect(chip))) << action;
                }
                // Every key of the keypad in sight without a scroll, down to a phone 640 high.
                for (const char* key : {"pinKey_1", "pinKey_0", "pinKeyErase"}) {
                    QQuickItem* shown = test::findShown(root, QString::fromLatin1(key));
                    ASSERT_TRUE(shown) << key;
                    EXPECT_TRUE(QRectF(0, 0, size.width(), size.height()).contains(sceneRect(shown)))
                        << key << " ends at " << sceneRect(shown).bottom() << " of " << size.height();
                }
                saveScreenshot(view, name);

                // The drop-down's list in the look of the theme.
                QObject* list = selector->property("popup").value<QObject*>();
                ASSERT_TRUE(list);
                // The popup is known here only as a QObject, so its QML method is called by name.
                QMetaObject::invokeMethod(list, "open");
                ASSERT_TRUE(test::waitOpened(list));
                faults = test::screenFaults(view);
                EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
                saveScreenshot(view, name + "_registers");
                QMetaObject::invokeMethod(list, "close");
                ASSERT_TRUE(test::waitClosed(list));

                // A notice covers no action.
                ToastNotification::error(translate("lock.loadRegisterError"));
                // The same item shows the later warning as well, so the pointer is kept for the
                // rest of this view.
                auto* toast = object->findChild<QQuickItem*>("toast");
                ASSERT_TRUE(toast);
                ASSERT_TRUE(toastIn(*toast));
                EXPECT_TRUE(toast->isVisible());
                EXPECT_TRUE(coveredNothing(view, *toast));
                faults = test::boundsFaults(view);
                EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
                saveScreenshot(view, name + "_notice");
                ToastNotification::dismiss();

                // The PIN confirmation over the screen, with the notice above its dimming.
                QQmlComponent pinDialog(view.engine(), QUrl(QStringLiteral("qrc:/qt/qml/Quenla/PinConfirmationDialog.qml")));
                // The parent is given at creation because the dialog is made outside the host's
                // tree; the window's content item ties it to this window. The unique_ptr owns the
                // dialog, which is closed before it is destroyed.
                std::unique_ptr<QObject> pin(pinDialog.createWithInitialProperties(
                    {{"purpose", translate("pinPidtverdzhennya.dlyaVyhodu")}, {"parent", QVariant::fromValue(view.contentItem())}}));
                ASSERT_TRUE(pin) << pinDialog.errorString().toStdString();
                QMetaObject::invokeMethod(pin.get(), "open");
                ToastNotification::warning(translate("pinPidtverdzhennya.pinNevidomyj"));
                // The notice was raised right after the dialog was asked to open, so both entries
                // may run together. Each is waited for before anything is measured.
                ASSERT_TRUE(test::waitOpened(pin.get()));
                ASSERT_TRUE(toastIn(*toast));
                faults = test::screenFaults(view);
                EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
                EXPECT_TRUE(coveredNothing(view, *toast));
                EXPECT_GT(toast->z(), 1000000);  // above the popups' layer
                saveScreenshot(view, name + "_pin");
                ToastNotification::dismiss();
                QMetaObject::invokeMethod(pin.get(), "close");
                EXPECT_TRUE(test::waitClosed(pin.get()));
            }
            // Restored only after the scope has ended, so the list below also holds what the
            // teardown reported.
            qInstallMessageHandler(gPrevious);
            EXPECT_TRUE(gLockScreenViewWarnings.isEmpty()) << gLockScreenViewWarnings.join('\n').toStdString();
        }
    }
    switchLocale("en_US");
    // The container is a member of the local rig, so the global pointer to it has to be dropped
    // before the rig is destroyed.
    setAppContainer(nullptr);
}

// The register list is read again each time the screen comes back into sight and each time its
// list opens: a shift closed or opened elsewhere shows without a restart.
TEST(LockScreenView, TheRegisterListIsReadAgainWhenTheScreenShowsAgain) {
    switchLocale("en_US");
    test::BackofficeProcess backoffice;
    ASSERT_TRUE(backoffice.start()) << backoffice.output().toStdString();
    test::LockRig rig(backoffice.baseUrl());
    ASSERT_FALSE(test::run(rig.auth.auth.checkInstitution("demo-kavarnia-2024")).error);
    // A login on the hall opens its shift; the till then counts the bar as its own register, so
    // the hall is another till's, in use.
    {
        // This login drives a lock screen from the rig without any window. The scope ends it
        // before the drawn screen is built.
        auto screen = rig.lockScreen();
        test::LockRig::choose(*screen, 1);
        test::LockRig::typePin(*screen, "2222");
    }
    // Reaching the home route shows that the PIN was accepted; without that login the hall would
    // have no open shift to be seen in use.
    ASSERT_EQ(rig.router().location(), "/home");
    rig.auth.storage.saveCashRegisterInfo(2, true, "Bar");
    rig.router().go(paths::lock);
    setAppContainer(&rig.container);
    gLockScreenViewWarnings.clear();
    // Installed after the login, so messages from that preparation are not counted against the
    // drawn screen.
    gPrevious = qInstallMessageHandler(collectLockScreenViewWarnings);
    {
        QQuickView view;
        view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        installQmlTranslations(*view.engine());
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(1280, 800);
        QQmlComponent component(view.engine());
        component.setData(kHost, QUrl(QStringLiteral("qrc:/qt/qml/Quenla/LockScreenHost.qml")));
        std::unique_ptr<QObject> object(component.create());
        ASSERT_TRUE(object) << component.errorString().toStdString();
        auto* root = qobject_cast<QQuickItem*>(object.get());
        root->setParentItem(view.contentItem());
        root->setSize(QSizeF(1280, 800));
        view.show();
        // Waits for activation and not just exposure, because the cases below work by taking the
        // focus away from this window and giving it back.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
        auto* selector = root->findChild<QQuickItem*>("registerSelector");
        ASSERT_TRUE(selector);
        ASSERT_TRUE(QTest::qWaitFor([&] { return selector->isVisible(); }, 20000));
        QObject* list = selector->property("popup").value<QObject*>();
        ASSERT_TRUE(list);
        // The hall's row as the opened list draws it: its open-shift badge's text, or none.
        const auto hallBadge = [&] {
            // Searched from the window's content item, as an open popup is drawn outside the host
            // item. A missing row gives its own text, so it cannot pass for a row without a badge.
            QQuickItem* hall = test::findShown(view.contentItem(), QStringLiteral("registerEntry_1"));
            if (!hall) return QStringLiteral("<no row>");
            QQuickItem* badge = test::findShown(hall, QStringLiteral("registerOpenBadge"));
            return badge ? badge->property("text").toString() : QString();
        };
        const auto openList = [&] {
            QMetaObject::invokeMethod(list, "open");
            EXPECT_TRUE(test::waitOpened(list));
        };
        const auto closeList = [&] {
            QMetaObject::invokeMethod(list, "close");
            EXPECT_TRUE(test::waitClosed(list));
        };
        // The hall's shift as the screen last read it: whether it is in use elsewhere.
        auto* screen = root->findChild<LockScreenController*>();
        ASSERT_TRUE(screen);
        // Reads the controller's data and not the drawn list, so it works while the list is
        // closed. It also gives false when no entry has the id 1.
        const auto hallInUse = [&] {
            for (const QVariant& r : screen->registers())
                if (r.toMap().value("id").toLongLong() == 1) return r.toMap().value("inUse").toBool();
            return false;
        };
        const auto badgeOf = [](bool inUse) { return inUse ? translate("lock.inUse") : QString(); };
        openList();
        (void)QTest::qWaitFor([&] { return hallBadge() == translate("lock.inUse"); }, test::kWaitBoundMs);
        // The wait's result is dropped on purpose: after a timeout this comparison fails and
        // prints the text that was found.
        EXPECT_EQ(hallBadge(), translate("lock.inUse"));
        closeList();

        // A second window whose only use is to take the focus from the view.
        QQuickView elsewhere;
        elsewhere.resize(200, 200);
        // The order matters, as each row starts from the state the one before left. The hall
        // begins in use and goes to free, in use, free, so the expected value changes every time
        // and a stale reading cannot pass.
        const struct {
            const char* name;
            bool open;         // the hall's shift after the change elsewhere
            bool byTheWindow;  // shown again by the window coming back, else by the list opening
        } changes[] = {
            {"closed elsewhere, then the list opened", false, false},
            {"opened again elsewhere, then the window back in front", true, true},
            {"closed again, then the window back in front", false, true},
        };
        for (const auto& c : changes) {
            SCOPED_TRACE(c.name);
            // The change is made as the hall's till makes it, the bar then the till's own again.
            ShiftNotifier& shifts = rig.container.read(shiftProvider);
            // The hall is made the stored register for the change and the bar is stored again
            // right after it, before the screen reads the list. Otherwise the hall would count as
            // this till's own register and not as one in use elsewhere.
            rig.auth.storage.saveCashRegisterInfo(1, false, "Main hall");
            // A result without a value counts as no change, so a failed request stops the test at
            // the assertion below.
            const bool changed = c.open ? test::run(shifts.openShift(500, QList<qint64>{1})).value.value_or(false)
                                        : test::run(shifts.closeShift(false, std::nullopt, 700)).value.value_or(false);
            rig.auth.storage.saveCashRegisterInfo(2, true, "Bar");
            ASSERT_TRUE(changed);
            if (c.byTheWindow) {
                elsewhere.show();
                elsewhere.requestActivate();
                // The view must really have lost the focus first; asking to activate a window that
                // is still active would bring no return to react to.
                ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
                view.requestActivate();
                ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
                // Read again for the window's return, before the list opens.
                ASSERT_TRUE(QTest::qWaitFor([&] { return hallInUse() == c.open; }, test::kWaitBoundMs));
                // The list is opened only after the wait above, since opening reads the registers
                // again and would hide a window return that read nothing.
                openList();
            } else {
                // Here opening the list is the one trigger: the window has kept its focus since
                // the change.
                openList();
            }
            (void)QTest::qWaitFor([&] { return hallBadge() == badgeOf(c.open); }, test::kWaitBoundMs);
            EXPECT_EQ(hallBadge(), c.open ? translate("lock.inUse") : QString());
            saveScreenshot(view, QStringLiteral("lock_registers_read_again_%1").arg(c.open ? "in_use" : "free"));
            closeList();
        }
    }
    qInstallMessageHandler(gPrevious);
    EXPECT_TRUE(gLockScreenViewWarnings.isEmpty()) << gLockScreenViewWarnings.join('\n').toStdString();
    setAppContainer(nullptr);
}

// Why the till came to the PIN screen stays drawn there, after its notice has gone, until a PIN
// is entered: for a login the back office ended as for a staff account's state.
TEST(LockScreenView, TheReasonStaysOnThePinScreenUntilAPinIsEntered) {
    switchLocale("en_US");
    test::BackofficeProcess backoffice;
    ASSERT_TRUE(backoffice.start()) << backoffice.output().toStdString();
    const struct {
        AccessLoss reason;
        QSize size;
    } rows[] = {
        {AccessLoss::loginEnded, QSize(1280, 720)},
        {AccessLoss::loginEnded, QSize(360, 740)},
        {AccessLoss::blocked, QSize(1280, 720)},
    };
    for (const auto& row : rows) {
        // The section call keeps what follows the first dot, so a text such as "a.b" gives "b".
        // The width in the name keeps the two loginEnded rows apart.
        const QString name = QStringLiteral("lock_reason_%1_%2").arg(toString(row.reason).section('.', 1)).arg(row.size.width());
        SCOPED_TRACE(name.toStdString());
        // A new rig for each row keeps the reason and the login state of one row out of the next;
        // the back office process is shared.
        test::LockRig rig(backoffice.baseUrl());
        ASSERT_FALSE(test::run(rig.auth.auth.checkInstitution("demo-kavarnia-2024")).error);
        rig.router().go(paths::lock);
        // Raised before the view exists, so the screen has to pick up a reason that was already
        // there when it was created.
        rig.auth.cutOff.cutOff(row.reason);
        setAppContainer(&rig.container);
        gLockScreenViewWarnings.clear();
        gPrevious = qInstallMessageHandler(collectLockScreenViewWarnings);
        {
            QQuickView view;
            view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
            installQmlTranslations(*view.engine());
            view.setResizeMode(QQuickView::SizeRootObjectToView);
            view.resize(row.size);
            QQmlComponent component(view.engine());
            component.setData(kHost, QUrl(QStringLiteral("qrc:/qt/qml/Quenla/LockScreenHost.qml")));
            std::unique_ptr<QObject> object(component.create());
            ASSERT_TRUE(object) << component.errorString().toStdString();
            auto* root = qobject_cast<QQuickItem*>(object.get());
            root->setParentItem(view.contentItem());
            root->setSize(row.size);
            view.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
            auto* selector = root->findChild<QQuickItem*>("registerSelector");
            ASSERT_TRUE(selector);
            EXPECT_TRUE(QTest::qWaitFor([&] { return selector->isVisible(); }, 20000));
            // The text of the reason as the screen draws it, or nothing.
            const auto drawnReason = [&]() -> QString {
                // Three outcomes are kept apart: no card shown gives an empty text, a card without
                // a title gives a marker, and otherwise the title is returned.
                QQuickItem* card = test::findShown(view.contentItem(), QStringLiteral("accessLossReason"));
                if (!card) return {};
                QQuickItem* title = test::findShown(card, QStringLiteral("noticeTitle"));
                return title ? title->property("text").toString() : QStringLiteral("<no title>");
            };
            const QString said = translate(accessLossKey(row.reason));
            EXPECT_EQ(drawnReason().toStdString(), said.toStdString());
            // The cut-off's value is already clear while the reason is still drawn, so the text
            // does not depend on that value staying set.
            EXPECT_FALSE(rig.auth.cutOff.value());

            // The notice goes; the reason stays, while the PIN is typed too.
            ToastNotification::dismiss();
            auto* toast = object->findChild<QQuickItem*>("toast");
            ASSERT_TRUE(toast);
            ASSERT_TRUE(QTest::qWaitFor([&] { return !toast->isVisible(); }, test::kWaitBoundMs));
            // A further frame is drawn after the notice has gone, so the check below sees the
            // screen without it.
            ASSERT_TRUE(test::waitFrame(view));
            EXPECT_EQ(drawnReason().toStdString(), said.toStdString());
            auto* controller = root->findChild<LockScreenController*>();
            ASSERT_TRUE(controller);
            // Three digits leave the PIN unfinished: the fourth, tapped further down, is what
            // sends it.
            for (const QString digit : {"9", "9", "9"}) controller->onNumberTap(digit);
            ASSERT_TRUE(test::waitFrame(view));
            EXPECT_EQ(drawnReason().toStdString(), said.toStdString());
            const QStringList faults = test::screenFaults(view);
            EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
            saveScreenshot(view, name);
            // The refused PIN below logs its own warnings.
            qInstallMessageHandler(gPrevious);
            EXPECT_TRUE(gLockScreenViewWarnings.isEmpty()) << gLockScreenViewWarnings.join('\n').toStdString();

            // The PIN entered: the reason goes (a wrong PIN here, so the screen stays).
            QSignalSpy ended(controller, &LockScreenController::loginEnded);
            controller->onNumberTap("9");
            // wait() answers only to a new emission. If the login had already ended within the
            // tap, waiting would run the full 15 seconds and fail.
            if (ended.isEmpty()) {
                EXPECT_TRUE(ended.wait(15000));
            }
            (void)QTest::qWaitFor([&] { return drawnReason().isEmpty(); }, test::kWaitBoundMs);
            EXPECT_EQ(drawnReason().toStdString(), "");
            // A refused PIN must leave the route alone; this also shows that the reason went
            // because a PIN was entered, not because the screen was left.
            EXPECT_EQ(rig.router().location(), "/lock");
        }
        setAppContainer(nullptr);
        // Notices are not held by the rig, so one left by the refused PIN is dismissed before the
        // next row builds its view.
        ToastNotification::dismiss();
    }
}

}  // namespace
}  // namespace quenla
