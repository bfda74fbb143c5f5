// The ticket panel on an offscreen window: each step's view under the header, the compact header
// of the drawer, the menu by step, in every look.
#include "payment/step/step_rig.h"

#include "core/localization/localization.h"
#include "presentation/providers/app_container.h"
#include "presentation/providers/printer_provider.h"
#include "presentation/providers/session_provider.h"
#include "presentation/providers/shift_dialog_providers.h"
#include "presentation/widgets/ticket_panel/ticket_panel_controller.h"
#include "services/printing/network_printer_transport.h"
#include "support/memory_printer_store.h"
#include "support/screen_checks.h"
#include "support/screenshot.h"
#include "support/waits.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace quenla {
namespace {

using test::StepRig;
using test::ticketOf;
using View = TicketPanelController::View;

// The Qt message handler is a plain function pointer and can carry no state, so what it collects
// lives here. PanelWindow clears the list when it is built and checks it when it goes, so only one
// such window may exist at a time.
QStringList gPanelWarnings;
void collectPanelWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // A QML warning may name its source in the text or in the message context, so both are
    // searched. A context without a file gives an empty string, which matches nothing.
    const bool fromQml = message.contains(QStringLiteral("qrc:")) || message.contains(QStringLiteral(".qml")) ||
                         QString::fromLatin1(context.file).contains(QStringLiteral(".qml"));
    // Everything else is dropped while the handler is installed: nothing is passed on to the
    // previous handler.
    if (fromQml && (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg)) gPanelWarnings << message;
}

// The rig's holders, a shift switch and a printer holder without printers.
struct PanelRig : StepRig {
    // The overrides go in before a PanelWindow hands this container to the QML side, so the panel
    // meets these holders from its first binding on.
    PanelRig() {
        container.overrideWith(isShiftOpenProvider, std::static_pointer_cast<state::StateNotifier<bool>>(shiftOpen));
        auto network = std::make_shared<NetworkPrinterTransport>();
        // One transport object fills all three slots of the pool.
        printers = std::make_shared<PrinterNotifier>(printerService, printerStore,
                                                     PrinterConnectionPool::Transports{network, network, network});
        container.overrideWith(printerProvider, printers);
    }
    // The destructor body runs before any member is destroyed, so the printer holder is disposed
    // while the store and the service it was built with still exist.
    ~PanelRig() { printers->dispose(); }
    // The shift starts open; a test that wants the no-shift notice sets this to false.
    std::shared_ptr<state::ValueNotifier<bool>> shiftOpen = std::make_shared<state::ValueNotifier<bool>>(true);
    test::MemoryPrinterStore printerStore;
    PosPrinterService printerService{PosPrinterService::Platform{}};
    std::shared_ptr<PrinterNotifier> printers;
};

// A ticket with a table, whose label "Window" the tests read back from the header. The header
// shows the last five digits of the number: T0000004217 becomes 04217.
TicketModel sellable(const QString& number = QStringLiteral("T0000004217")) {
    TicketModel t = ticketOf(98750, number);
    t.type = TicketType::IN_THE_INSTITUTION;
    t.tableId = 5;
    t.tableLabel = QStringLiteral("Window");
    return t;
}

// The panel in a window over the rig's container.
class PanelWindow {
public:
    // The order matters: the message handler and the container are in place before the QML is
    // created, so warnings from loading are caught and the panel finds the rig's holders. The rig
    // must outlive the window, because only its container's address is handed over.
    PanelWindow(PanelRig& rig, QSize size, bool dark, bool overlay) : _size(size) {
        gPanelWarnings.clear();
        _previous = qInstallMessageHandler(collectPanelWarnings);
        setAppContainer(&rig.container);
        view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        installQmlTranslations(*view.engine());
        view.resize(size);
        test::mirrorLikeTheRootView(view);
        QQmlComponent component(view.engine());
        // The host is assembled as text: overlay gives "isOverlay: true" and dark gives
        // "Theme.setMode(2)", while light gives mode 1. The mode is set during create(), before
        // the window is shown. The made-up URL contains "qrc:" and ".qml", so a warning from the
        // host itself also passes the handler's filter.
        component.setData(QByteArray("import QtQuick\nimport Quenla\nRectangle { color: Theme.background\n"
                                     "TicketPanel { objectName: \"panel\"; anchors.fill: parent; isOverlay: ") +
                              (overlay ? "true" : "false") + " }\nComponent.onCompleted: Theme.setMode(" + (dark ? "2" : "1") +
                              ") }\n",
                          QUrl(QStringLiteral("qrc:/panel_host.qml")));
        // create() leaves ownership with the caller. It returns null when the source does not
        // compile, and the next check then prints the component's errors.
        root.reset(qobject_cast<QQuickItem*>(component.create()));
        EXPECT_TRUE(root) << component.errorString().toStdString();
        if (root) {
            // This sets only the visual parent; the unique_ptr stays the owner. The size is given
            // by hand because the host rectangle has no anchors or size of its own.
            root->setParentItem(view.contentItem());
            root->setSize(size);
            panel = test::findShown(root.get(), QStringLiteral("panel"));
            controller = panel ? qvariant_cast<TicketPanelController*>(panel->property("controller")) : nullptr;
        }
        // A fatal assertion cannot be used in a constructor, so a missing controller is only
        // recorded here. Tests that call the controller assert it again before they go on.
        EXPECT_TRUE(controller);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    // Teardown mirrors the set-up: the items go first, then the handler and the container. The
    // warnings are checked last, so those given while the items were being destroyed count too.
    ~PanelWindow() {
        // What the window still had to lay out or draw runs first: a warning it gives is seen.
        EXPECT_TRUE(test::waitFrame(view));
        root.reset();
        // Pending work runs while the handler is still installed and the container still set.
        StepRig::settle();
        qInstallMessageHandler(_previous);
        setAppContainer(nullptr);
        EXPECT_TRUE(gPanelWarnings.isEmpty()) << gPanelWarnings.join(u'\n').toStdString();
    }
    // Gives null when no such item is on show, which the tests use to check that something is
    // absent.
    QQuickItem* item(const QString& name) const { return test::findShown(view.contentItem(), name); }
    // A missing item gives an empty string, so a comparison with the expected text fails instead
    // of crashing.
    QString textOf(const QString& name) const {
        QQuickItem* i = item(name);
        return i ? i->property("text").toString() : QString();
    }
    // Sends a real mouse click to the item's centre in scene coordinates, so the click takes the
    // normal delivery path through the window. The assertion leaves only this function: the
    // calling test continues after a missing target.
    void tap(const QString& name) {
        QQuickItem* target = item(name);
        ASSERT_TRUE(target) << name.toStdString();
        QTest::mouseClick(&view, Qt::LeftButton, {}, target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint());
        EXPECT_TRUE(test::waitFrame(view));  // what the tap changed is laid out
    }
    // The panel's menu (a popup).
    QObject* menu() const { return root ? root->findChild<QObject*>(QStringLiteral("ticketPanelMenu")) : nullptr; }
    // Waits until the picture stands still, so that no half-finished transition is judged. The
    // screenshot is saved even when faults were found, as the checks do not return early.
    void inspect(const QString& name) {
        EXPECT_TRUE(test::waitStill(view)) << name.toStdString();
        QStringList faults = test::contrastFaults(view);
        faults << test::boundsFaults(view);
        EXPECT_TRUE(faults.isEmpty()) << name.toStdString() << ":\n" << faults.join(u'\n').toStdString();
        test::saveScreenshot(view, QStringLiteral("ticket_panel_") + name);
    }

    // Declared before the view, so it is in force before the view exists and ends after the view
    // is gone.
    test::QuickAnimations quickAnimations;  // transitions and Behaviors run at ten times the speed
    QQuickView view;
    std::unique_ptr<QQuickItem> root;
    // Neither this nor the controller is owned here; both are valid only until root is reset.
    QQuickItem* panel = nullptr;
    TicketPanelController* controller = nullptr;

private:
    QSize _size;
    // The handler that was installed before, put back by the destructor.
    QtMessageHandler _previous = nullptr;
};

// One state of the panel: set brings it about in a window that is already shown, and view is what
// the controller must then report.
struct PanelScene {
    const char* name;
    View view;
    std::function<void(PanelRig&, PanelWindow&)> set;
};

TEST(TicketPanelScreen, EveryStepInEveryLookInTheDrawerAndTheColumn) {
    const PanelScene scenes[] = {
        {"empty", View::Empty, [](PanelRig&, PanelWindow&) {}},
        {"no_shift", View::NoShift, [](PanelRig& rig, PanelWindow&) { rig.shiftOpen->set(false); }},
        {"step_one", View::StepOne, [](PanelRig& rig, PanelWindow&) { rig.open(sellable()); }},
        {"menu", View::StepOne,
         [](PanelRig& rig, PanelWindow& w) {
             // The ticket comes first, since the menu button is there only with a ticket. The
             // expected view stays StepOne: the menu lies over the step and does not change it.
             rig.open(sellable());
             w.tap(QStringLiteral("ticketPanelMenuButton"));
             EXPECT_TRUE(test::waitOpened(w.menu()));
         }},
        {"step_two", View::StepTwo,
         [](PanelRig& rig, PanelWindow& w) {
             // Opening the ticket leads to step one; the controller then moves on to payment.
             rig.open(sellable());
             w.controller->moveToPayment();
         }},
        {"completed", View::Completed,
         [](PanelRig& rig, PanelWindow&) {
             // The status is set before the ticket is opened, so the panel goes straight to the
             // completed view without passing through payment.
             TicketModel t = sellable();
             t.status = TicketStatus::COMPLETED;
             t.completedType = TicketCompletedType::PAID;
             rig.open(t);
         }},
    };
    // The drawer of a 360 px phone (85 %: the compact header) and the column beside a wide window.
    struct Form {
        const char* name;
        QSize size;
        bool overlay;
    };
    // 85 % of 360 is 306, which is below the 350 tested further down, so the drawer is compact;
    // the column at 380 is not.
    const Form forms[] = {{"drawer_360", {306, 640}, true}, {"column_1280", {380, 720}, false}};
    for (const test::Look& look : test::kLooks) {
        switchLocale(QString::fromLatin1(look.locale));
        for (const Form& form : forms) {
            for (const PanelScene& scene : scenes) {
                const QString name = QStringLiteral("%1_%2_%3").arg(QString::fromLatin1(scene.name),
                                                                    QString::fromLatin1(look.name), QString::fromLatin1(form.name));
                SCOPED_TRACE(name.toStdString());
                // Each combination gets a fresh rig and window, so no ticket or shift state
                // carries over. The rig is declared first and is therefore destroyed after the
                // window that uses it.
                PanelRig rig;
                PanelWindow w(rig, form.size, look.dark, form.overlay);
                ASSERT_TRUE(w.controller);
                scene.set(rig, w);
                StepRig::settle();
                EXPECT_EQ(w.controller->view(), scene.view);
                // The close button only in the drawer; the title of the step only when not compact.
                EXPECT_EQ(w.item(QStringLiteral("ticketPanelClose")) != nullptr, form.overlay);
                const bool ticket = w.controller->hasTicket();
                // With a ticket the step's title is expected at 380 wide and not at 306; without
                // one it is missing at both widths.
                EXPECT_EQ(w.item(QStringLiteral("ticketPanelSubtitle")) != nullptr, ticket && form.size.width() >= 350);
                EXPECT_EQ(w.item(QStringLiteral("ticketPanelMenuButton")) != nullptr, ticket);
                w.inspect(name);
            }
        }
    }
    switchLocale(kFallbackLocale);
}

TEST(TicketPanelScreen, WhatTheHeaderAndTheMenuShow) {
    switchLocale(kFallbackLocale);
    PanelRig rig;
    // An overlay at 380 wide has the close button and also the full header, so one window serves
    // all the checks below.
    PanelWindow w(rig, {380, 720}, false, true);
    ASSERT_TRUE(w.controller);
    EXPECT_EQ(w.textOf(QStringLiteral("ticketPanelTitle")), translate(QStringLiteral("ticketPanel.newTicket")));
    EXPECT_FALSE(w.item(QStringLiteral("ticketPanelSteps")));
    rig.open(sellable());
    EXPECT_EQ(w.textOf(QStringLiteral("ticketPanelTitle")),
              translate(QStringLiteral("ticketPanel.ticketNumber"), {{QStringLiteral("number"), QStringLiteral("04217")}}));
    EXPECT_EQ(w.textOf(QStringLiteral("ticketPanelTableText")), QStringLiteral("Window"));
    EXPECT_TRUE(w.item(QStringLiteral("ticketPanelSteps")));
    EXPECT_TRUE(w.item(QStringLiteral("ticketStepOne")));
    // The menu of step one holds "print"; on the payment step the menu holds none of its entries.
    w.tap(QStringLiteral("ticketPanelMenuButton"));
    ASSERT_TRUE(test::waitOpened(w.menu()));
    EXPECT_TRUE(w.item(QStringLiteral("panelMenu_print")));
    // The menu is closed again before the footer beneath it is tapped.
    QTest::keyClick(&w.view, Qt::Key_Escape);
    ASSERT_TRUE(test::waitFrame(w.view));
    // The footer's pay button leads to the payment step; its back link returns.
    w.tap(QStringLiteral("orderFooterPay"));
    StepRig::settle();
    ASSERT_TRUE(w.item(QStringLiteral("ticketStepTwo")));
    w.tap(QStringLiteral("paymentBack"));
    EXPECT_EQ(w.controller->view(), View::StepOne);
    // A closed ticket shows the completed view; its new-ticket button leads back to the empty view.
    TicketModel closed = sellable();
    closed.status = TicketStatus::COMPLETED;
    closed.completedType = TicketCompletedType::PAID;
    // The closed ticket takes the place of the one still open from the steps above.
    rig.open(closed);
    ASSERT_TRUE(w.item(QStringLiteral("ticketCompletedState")));
    w.tap(QStringLiteral("completedNewTicket"));
    EXPECT_EQ(w.controller->view(), View::Empty);
    // The button must clear the ticket in the shared holder, not merely switch the view.
    EXPECT_FALSE(rig.tickets->state().currentTicket);
    // The drawer's close button asks the host to close.
    QSignalSpy close(w.panel, SIGNAL(closeRequested()));
    w.tap(QStringLiteral("ticketPanelClose"));
    EXPECT_EQ(close.size(), 1);
    // So does the empty list's way to the products, which lie under the drawer.
    TicketModel empty = sellable();
    // The guests stay and only their products go, so there is a current ticket with an empty list,
    // not an empty panel.
    for (TicketGuestModel& guest : empty.guests) guest.products.clear();
    rig.open(empty);
    ASSERT_TRUE(w.item(QStringLiteral("orderEmptyView")));
    w.tap(QStringLiteral("orderEmptyView"));
    EXPECT_EQ(close.size(), 2);
}

// A logout clears the panel: the login that follows, on another register, finds no ticket of
// the session before, whichever step it was shown on.
TEST(TicketPanelScreen, ALogoutLeavesNoTicketForTheNextLogin) {
    switchLocale(kFallbackLocale);
    TicketModel closed = sellable();
    closed.status = TicketStatus::COMPLETED;
    closed.completedType = TicketCompletedType::PAID;
    const struct {
        const char* name;
        TicketModel ticket;
        const char* shown;
    } scenes[] = {
        {"open", sellable(), "ticketStepOne"},
        {"completed", closed, "ticketCompletedState"},
    };
    for (const auto& scene : scenes) {
        SCOPED_TRACE(scene.name);
        PanelRig rig;
        rig.signIn(StaffRole{});
        PanelWindow w(rig, {420, 760}, false, false);
        ASSERT_TRUE(w.controller);
        rig.open(scene.ticket);
        ASSERT_TRUE(w.item(QString::fromLatin1(scene.shown)));
        // Shows that the table was visible beforehand, so its absence after the logout means
        // something.
        EXPECT_EQ(w.textOf(QStringLiteral("ticketPanelTableText")), QStringLiteral("Window"));

        // A logout is announced by a changed number, so the current value is raised by one. The
        // next session is set straight after it, with no settling in between, as in a quick change
        // of staff.
        rig.logouts.set(rig.logouts.state() + 1);
        SessionContext other;
        other.cashRegister.id = 2;
        other.cashRegister.name = QStringLiteral("Bar");
        rig.session->set(other);
        StepRig::settle();
        EXPECT_FALSE(rig.tickets->state().currentTicket);
        // The list of tickets must be emptied too, not just the current one.
        EXPECT_TRUE(rig.tickets->state().tickets.isEmpty());
        EXPECT_TRUE(w.item(QStringLiteral("ticketEmptyState")));
        EXPECT_FALSE(w.item(QString::fromLatin1(scene.shown)));
        EXPECT_FALSE(w.item(QStringLiteral("ticketPanelTable")));
        EXPECT_EQ(w.textOf(QStringLiteral("ticketPanelTitle")), translate(QStringLiteral("ticketPanel.newTicket")));
        w.inspect(QStringLiteral("after_logout_") + QString::fromLatin1(scene.name));
    }
}

TEST(TicketPanelScreen, TheNoShiftNoticeDropsItsHintWhenLow) {
    switchLocale(kFallbackLocale);
    PanelRig rig;
    // Set before the window is built, so the panel starts on the notice instead of changing to it.
    rig.shiftOpen->set(false);
    // At a height of 230 the hint gives way while the title stays.
    PanelWindow w(rig, {380, 230}, false, false);
    EXPECT_FALSE(w.item(QStringLiteral("noShiftHint")));
    EXPECT_TRUE(w.item(QStringLiteral("noShiftTitle")));
    w.inspect(QStringLiteral("no_shift_low"));
}

// Without a shift the panel offers "Open shift" to a staff member who may open one, and the
// button opens its dialog; to one who may not, it says only that no shift is open.
TEST(TicketPanelScreen, TheNoShiftNoticeOffersOpenShiftToWhoMayOpenOne) {
    // Stands in for the dialog: it counts the calls and finishes at once with false, so no dialog
    // has to be driven.
    class CountingOpener final : public OpenShiftOpener {
    public:
        QCoro::Task<bool> show(QQuickItem*) override {
            // A QCoro task starts running when it is called, so the count is already raised when
            // the tap returns.
            ++shown;
            co_return false;
        }
        int shown = 0;
    };
    switchLocale(kFallbackLocale);
    for (const bool mayOpen : {true, false}) {
        SCOPED_TRACE(mayOpen ? "may open shifts" : "may not open shifts");
        PanelRig rig;
        rig.shiftOpen->set(false);
        SessionContext noShift;
        noShift.user.role = test::cashierRole();
        // Both rounds use the same cashier role and differ only in this permission, so the
        // button's presence can depend on nothing else.
        noShift.user.role.openShift = mayOpen;
        rig.storeSession->set(noShift);
        auto opener = std::make_shared<CountingOpener>();
        // The test keeps the concrete pointer to read the count, while the container gets it as
        // the base type.
        rig.container.overrideWith(openShiftOpenerProvider, std::static_pointer_cast<OpenShiftOpener>(opener));
        PanelWindow w(rig, {400, 720}, false, false);
        ASSERT_TRUE(w.item(QStringLiteral("noShiftTitle")));
        EXPECT_EQ(w.item(QStringLiteral("noShiftOpenShift")) != nullptr, mayOpen);
        // Without the button there is nothing to tap; the window's destructor still checks this
        // round for warnings.
        if (!mayOpen) continue;
        EXPECT_EQ(w.textOf(QStringLiteral("noShiftOpenShift")), translate(QStringLiteral("shift.openShift")));
        w.tap(QStringLiteral("noShiftOpenShift"));
        EXPECT_EQ(opener->shown, 1);
        w.inspect(QStringLiteral("no_shift_open_shift"));
    }
}

}  // namespace
}  // namespace quenla
