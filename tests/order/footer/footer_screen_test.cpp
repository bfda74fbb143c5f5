// The order footer and the order step's dialogs on screen: no QML warning, readable, inside the
// window, in every look.
#include "core/localization/localization.h"
#include "core/di/service_locator.h"
#include "prefs/preferences_store.h"
#include "presentation/providers/app_container.h"
#include "presentation/providers/printer_provider.h"
#include "presentation/providers/ticket/ticket_provider.h"
#include "presentation/widgets/ticket_panel/barcode_scanner_stub.h"
#include "presentation/widgets/ticket_panel/open_bottle_dialog_controller.h"
#include "presentation/widgets/ticket_panel/order_footer_controller.h"
#include "presentation/widgets/ticket_panel/runner_comment_prompt.h"
#include "services/printing/network_printer_transport.h"
#include "support/memory_printer_store.h"
#include "support/screen_checks.h"
#include "support/screenshot.h"
#include "support/waits.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace quenla;
using namespace quenla::test;

namespace {

// A Qt message handler is a plain function without an object of its own, so the messages are kept
// in a global that each `Screen` clears at its start.
QStringList gFooterScreenWarnings;
void collectFooterScreenWarnings(QtMsgType type, const QMessageLogContext&, const QString& message) {
    // Debug and info messages are let go; a warning or worse is kept and fails the test when its
    // `Screen` ends.
    if (type != QtDebugMsg && type != QtInfoMsg) gFooterScreenWarnings << message;
}

using NoPrinters = test::MemoryPrinterStore;

// A window over a container with an empty ticket store, no printers and the runner memory.
struct Screen {
    Screen(QSize size, bool dark, const QByteArray& content = {}) {
        gFooterScreenWarnings.clear();
        // Installed before any QML is loaded, so warnings of the creation count too. The handler
        // it replaces is kept for the destructor.
        _previous = qInstallMessageHandler(collectFooterScreenWarnings);
        // A notifier with empty sources: these screens need a ticket store to be there, not one
        // with data.
        container.overrideWith(ticketProvider, std::make_shared<TicketNotifier>(TicketNotifier::Sources{}));
        auto network = std::make_shared<NetworkPrinterTransport>();
        container.overrideWith(printerProvider,
                               std::make_shared<PrinterNotifier>(printerService, printerStore,
                                                                 PrinterConnectionPool::Transports{network, network, network}));
        // The container and the service locator are shared by the whole process. They are filled
        // before the QML is created, so controllers made with it find them, and the destructor
        // empties them again.
        setAppContainer(&container);
        serviceLocator().registerSingleton<RunnerDeltaCalculator>(std::make_shared<RunnerDeltaCalculator>(prefs));
        // Lets the `import Quenla` below find the module in the resources.
        view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        installQmlTranslations(*view.engine());
        view.resize(size);
        mirrorLikeTheRootView(view);
        QQmlComponent component(view.engine());
        // The tested content goes inside a rectangle with the theme's background. The branch for
        // the look also writes the closing brace, so `content` must be complete QML in itself.
        // Mode 2 is the dark look, mode 1 the light one.
        component.setData(QByteArray("import QtQuick\nimport Quenla\nRectangle { color: Theme.background\n") + content +
                              (dark ? "\nComponent.onCompleted: Theme.setMode(2) }\n" : "\nComponent.onCompleted: Theme.setMode(1) }\n"),
                          QUrl(QStringLiteral("qrc:/footer_host.qml")));
        root.reset(qobject_cast<QQuickItem*>(component.create()));
        EXPECT_TRUE(root) << component.errorString().toStdString();
        // This sets the visual parent and nothing more; `root` still owns the item.
        root->setParentItem(view.contentItem());
        // The view sizes a root it has loaded itself. This one is added by hand and has to be
        // given the window's size.
        root->setSize(size);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    ~Screen() {
        // What the window still had to lay out or draw runs first: a warning it gives is seen.
        EXPECT_TRUE(test::waitFrame(view));
        // The dialog and then the root go while the handler and the container are still in place,
        // so their end can reach the container and its warnings are counted. Without a dialog the
        // pointer is null and the delete does nothing.
        delete dialog;
        root.reset();
        // The handler must be put back before the next test, and the process must not keep a
        // pointer to a container that is about to go.
        qInstallMessageHandler(_previous);
        setAppContainer(nullptr);
        serviceLocator().reset();
        EXPECT_TRUE(gFooterScreenWarnings.isEmpty()) << gFooterScreenWarnings.join(u'\n').toStdString();
    }
    // Finds shown items alone: null can also mean that an item is there but hidden, which the
    // hint's test relies on.
    QQuickItem* item(const QString& name) const { return find(view.contentItem(), name); }
    static QQuickItem* find(QQuickItem* from, const QString& name) { return test::findShown(from, name); }
    // Creates a dialog of the module over the window; its controller comes back.
    template <class C>
    C* openDialog(const char* file, const std::function<void(C&)>& prepare = {}) {
        QQmlComponent component(view.engine(), QUrl(QStringLiteral("qrc:/qt/qml/Quenla/") + QLatin1String(file)));
        // The parent is given at creation, so the dialog belongs to the window before it opens.
        // The pointer is overwritten here: a caller that opens a second dialog deletes the first
        // one before.
        dialog = component.createWithInitialProperties({{QStringLiteral("parent"), QVariant::fromValue(view.contentItem())}});
        EXPECT_TRUE(dialog) << component.errorString().toStdString();
        // An EXPECT does not end the function, so a dialog that failed to load has to leave here.
        if (!dialog) return nullptr;
        auto* controller = dialog->findChild<C*>();
        EXPECT_TRUE(controller);
        // Runs before the dialog opens, so the first thing shown has its lines, title or text
        // already.
        if (controller && prepare) prepare(*controller);
        QMetaObject::invokeMethod(dialog, "open");
        // `opened` turns true when the enter transition has ended, so callers can click without
        // hitting a moving item.
        EXPECT_TRUE(QTest::qWaitFor([&] { return dialog->property("opened").toBool(); }, 20000));
        return controller;
    }
    void inspect(const QString& name) {
        // A check in the middle of a transition would report faults that are gone a moment later.
        EXPECT_TRUE(test::waitStill(view)) << name.toStdString();
        const QStringList faults = screenFaults(view);
        EXPECT_TRUE(faults.isEmpty()) << name.toStdString() << ":\n" << faults.join(u'\n').toStdString();
        // Saved even when faults were found, so there is a picture to go with the failure. The
        // name has to differ for each look and size, or one picture takes another's place.
        saveScreenshot(view, name);
    }

    // The store, the service and the preferences stand before the container because members are
    // destroyed in reverse: the container, with the notifier built over them, goes first.
    NoPrinters printerStore;
    PosPrinterService printerService{PosPrinterService::Platform{}};
    prefs::MemoryPreferencesStore prefs;
    state::ProviderContainer container;
    QuickAnimations quickAnimations;  // transitions and Behaviors run at ten times the speed
    QQuickView view;
    std::unique_ptr<QQuickItem> root;
    // Owned by this struct and deleted in the destructor. A test that deletes it earlier must set
    // it to null.
    QObject* dialog = nullptr;

private:
    QtMessageHandler _previous = nullptr;
};

// The footer as QML text. `footerAt(320, true, false)` gives width 320, `hasLines: true` and
// `hasType: false`; the total is the same for all. It sits at the bottom of the host.
QByteArray footerAt(int width, bool hasLines, bool hasType) {
    return QStringLiteral("OrderFooter { objectName: \"footer\"; width: %1; anchors.bottom: parent.bottom; "
                          "total: 1245.5; hasLines: %2; hasType: %3 }")
        .arg(width)
        .arg(hasLines ? "true" : "false", hasType ? "true" : "false")
        .toUtf8();
}

TEST(FooterScreen, LabelsAndButtonsFollowTheRulesAndTheWidth) {
    struct Row {
        const char* name;
        int width;
        bool hasLines;
        bool hasType;
        const char* kitchenText;
        const char* payText;
        bool payEnabled;
        const char* hint;  // none: hidden
    };
    // At 320 the payment button has the short `Pay`, at 420 the long text. Payment needs both
    // lines and a type, and the hint names the one that is missing.
    const Row rows[] = {
        {"normal", 420, true, true, "To kitchen", "Go to payment", true, nullptr},
        {"narrow", 320, true, true, "To kitchen", "Pay", true, nullptr},
        {"no type", 420, true, false, "To kitchen", "Go to payment", false, "Choose the ticket type to go on to payment"},
        {"no lines", 420, false, true, "To kitchen", "Go to payment", false, "Add products to go on to payment"},
    };
    // The rows hold English texts, so the language is fixed first.
    switchLocale(kFallbackLocale);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A window for each row: its destructor checks the warnings while the row's name is still
        // in the trace.
        Screen screen({row.width, 400}, false, footerAt(row.width, row.hasLines, row.hasType));
        QQuickItem* footer = screen.item(QStringLiteral("footer"));
        ASSERT_TRUE(footer);
        EXPECT_EQ(screen.item(QStringLiteral("orderFooterKitchen"))->property("text").toString(), row.kitchenText);
        // Sending to the kitchen needs lines alone, so it stays possible without a ticket type.
        EXPECT_EQ(screen.item(QStringLiteral("orderFooterKitchen"))->isEnabled(), row.hasLines);
        QQuickItem* pay = screen.item(QStringLiteral("orderFooterPay"));
        EXPECT_EQ(pay->property("text").toString(), row.payText);
        EXPECT_EQ(pay->isEnabled(), row.payEnabled);
        QQuickItem* hint = screen.item(QStringLiteral("orderFooterHint"));
        // The hint has to be hidden when nothing is missing, not just empty.
        EXPECT_EQ(hint != nullptr, row.hint != nullptr);
        if (hint && row.hint) {
            EXPECT_EQ(hint->property("text").toString(), row.hint);
        }
        // Checks that a total is shown and leaves its format open.
        EXPECT_FALSE(screen.item(QStringLiteral("orderFooterTotal"))->property("text").toString().isEmpty());

        int proceeded = 0;
        auto* controller = footer->property("controller").value<OrderFooterController*>();
        ASSERT_TRUE(controller);
        QObject::connect(controller, &OrderFooterController::proceed, [&] { ++proceeded; });
        // The click goes to the middle of the button in window coordinates. It is made on the
        // disabled button too, where it must not let the order go on.
        QTest::mouseClick(&screen.view, Qt::LeftButton, {}, pay->mapToScene(QPointF(pay->width() / 2, pay->height() / 2)).toPoint());
        EXPECT_EQ(proceeded, row.payEnabled ? 1 : 0);
        // Blanks become underscores for the picture's name: `no type` gives
        // `order_footer_no_type`.
        screen.inspect(QStringLiteral("order_footer_%1").arg(QString::fromLatin1(row.name).replace(u' ', u'_')));
    }
}

TEST(FooterScreen, IsReadableInEveryLook) {
    for (const Look& look : kLooks) {
        switchLocale(look.locale);
        // The two widths cover the short and the long text of the payment button.
        for (const int width : {320, 420}) {
            SCOPED_TRACE(QStringLiteral("%1 %2").arg(look.name).arg(width).toStdString());
            // Without a type the hint is shown too, so its text is checked in each look along with
            // the buttons.
            Screen screen({width, 300}, look.dark, footerAt(width, true, false));
            screen.inspect(QStringLiteral("order_footer_%1_%2").arg(look.name).arg(width));
        }
    }
    // The language outlives the test, so it is set back for the next one.
    switchLocale(kFallbackLocale);
}

// A line with the three fields these tests give the dialog. The title is read as UTF-8, so it may
// hold letters beyond Latin-1.
TicketProductModel bottle(const char* uuid, const char* title, qint64 quantity) {
    TicketProductModel l;
    l.uuid = QString::fromLatin1(uuid);
    l.title = QString::fromUtf8(title);
    l.quantity = quantity;
    return l;
}

TEST(FooterScreen, TheOpenBottleDialogInEveryLook) {
    for (const Look& look : kLooks) {
        switchLocale(look.locale);
        for (const QSize& size : kScreenSizes) {
            SCOPED_TRACE(QStringLiteral("%1 %2").arg(look.name).arg(size.width()).toStdString());
            Screen screen(size, look.dark);
            auto* controller = screen.openDialog<OpenBottleDialogController>(
                "OpenBottleDialog.qml", [](OpenBottleDialogController& c) {
                    // No store and no scanner are given: the opening is refused for want of a line
                    // before either is needed. The markup in the first title puts angle brackets
                    // on screen.
                    c.setup(QStringLiteral("t-1"), {bottle("l-1", "Chardonnay <b>reserve</b>", 2), bottle("l-2", "Whisky", 1)},
                            nullptr, {});
                });
            ASSERT_TRUE(controller);
            // Two lines and none chosen, so the field shows its hint instead of a title.
            EXPECT_EQ(screen.item(QStringLiteral("bottleLine"))->property("displayText").toString(),
                      translate(QStringLiteral("ticketPanel.selectProductHint")));
            // With neither a line nor a stamp, the error box names the line.
            controller->openBottle();
            // The box appears after the call has returned, so the test waits for it before reading
            // its text.
            EXPECT_TRUE(QTest::qWaitFor([&] { return screen.item(QStringLiteral("bottleErrorText")); }, test::kWaitBoundMs));
            QQuickItem* error = screen.item(QStringLiteral("bottleErrorText"));
            ASSERT_TRUE(error);
            EXPECT_EQ(error->property("text").toString(), translate(QStringLiteral("ticketPanel.selectProductFirst")));
            screen.inspect(QStringLiteral("order_bottle_%1_%2").arg(look.name).arg(size.width()));
        }
    }
    switchLocale(kFallbackLocale);
}

TEST(FooterScreen, AScannedStampShowsInTheField) {
    Screen screen({1280, 720}, false);
    auto* controller = screen.openDialog<OpenBottleDialogController>(
        "OpenBottleDialog.qml", [](OpenBottleDialogController& c) {
            // The scanner answers at once and captures nothing, so its coroutine depends on no
            // object of the test.
            c.setup(QStringLiteral("t-1"), {bottle("l-1", "Chardonnay", 2)}, nullptr,
                    [](QString) -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("EX-77"); });
        });
    ASSERT_TRUE(controller);
    // The only line is chosen without a click and shown with its quantity.
    EXPECT_EQ(screen.item(QStringLiteral("bottleLine"))->property("currentText").toString(), QStringLiteral("Chardonnay (2x)"));
    QQuickItem* scan = screen.item(QStringLiteral("bottleScan"));
    ASSERT_TRUE(scan);
    QTest::mouseClick(&screen.view, Qt::LeftButton, {}, scan->mapToScene(QPointF(scan->width() / 2, scan->height() / 2)).toPoint());
    // The click starts a task, so the stamp is waited for in the controller; the field must then
    // show the same.
    EXPECT_TRUE(QTest::qWaitFor([&] { return controller->stamp() == QStringLiteral("EX-77"); }, 20000));
    EXPECT_EQ(screen.item(QStringLiteral("bottleStamp"))->property("text").toString(), QStringLiteral("EX-77"));
}

TEST(FooterScreen, TheNotSupportedScannerDialog) {
    for (const Look& look : kLooks) {
        switchLocale(look.locale);
        SCOPED_TRACE(look.name);
        Screen screen({400, 720}, look.dark);
        // The title is set before opening, in the language of the look.
        auto* controller = screen.openDialog<BarcodeScannerStubController>(
            "BarcodeScannerStubDialog.qml",
            [](BarcodeScannerStubController& c) { c.setTitle(translate(QStringLiteral("ticketPanel.scanExciseStamp"))); });
        ASSERT_TRUE(controller);
        EXPECT_EQ(screen.item(QStringLiteral("scannerNotSupportedText"))->property("text").toString(),
                  translate(QStringLiteral("ticketPanel.scannerNotSupported")));
        screen.inspect(QStringLiteral("order_scanner_stub_%1").arg(look.name));
        QQuickItem* ok = screen.item(QStringLiteral("scannerStubOk"));
        ASSERT_TRUE(ok);
        QTest::mouseClick(&screen.view, Qt::LeftButton, {}, ok->mapToScene(QPointF(ok->width() / 2, ok->height() / 2)).toPoint());
        // The dialog stays visible until its exit transition has ended, so its closing is waited
        // for.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !screen.dialog->property("visible").toBool(); }, 20000));
    }
    switchLocale(kFallbackLocale);
}

// Opened again after a send that failed, the box shows the comment typed for it.
TEST(FooterScreen, TheRunnerCommentPromptShowsTheCommentTypedBefore) {
    // A wide window and a narrow one, since the kept comment has to fit in both.
    for (const QSize& size : {QSize(1280, 720), QSize(360, 720)}) {
        SCOPED_TRACE(size.width());
        Screen screen(size, false);
        auto* prompt = screen.openDialog<RunnerCommentPromptController>(
            "RunnerCommentPrompt.qml", [](RunnerCommentPromptController& c) { c.setShown(QStringLiteral("no onions")); });
        ASSERT_TRUE(prompt);
        QQuickItem* field = screen.item(QStringLiteral("runnerCommentField"));
        ASSERT_TRUE(field);
        EXPECT_EQ(field->property("text").toString(), QStringLiteral("no onions"));
        // The field has the focus on opening, so typing can start without a click.
        EXPECT_TRUE(field->hasActiveFocus());
        screen.inspect(QStringLiteral("order_runner_comment_kept_%1").arg(size.width()));
    }
}

TEST(FooterScreen, TheRunnerCommentPromptAndTheGuestRemovalQuestion) {
    Screen screen({400, 720}, false);
    auto* prompt = screen.openDialog<RunnerCommentPromptController>("RunnerCommentPrompt.qml");
    ASSERT_TRUE(prompt);
    // The sink is shared between the test and the controller, so the text can be read whatever
    // becomes of the dialog.
    auto text = std::make_shared<QString>();
    prompt->setSink(text);
    QQuickItem* field = screen.item(QStringLiteral("runnerCommentField"));
    ASSERT_TRUE(field);
    EXPECT_TRUE(field->hasActiveFocus());
    // The blanks around the text are there to be cut: what arrives below is `no onions`.
    field->setProperty("text", QStringLiteral("  no onions "));
    screen.inspect(QStringLiteral("order_runner_comment"));
    QQuickItem* send = screen.item(QStringLiteral("runnerCommentSend"));
    QTest::mouseClick(&screen.view, Qt::LeftButton, {}, send->mapToScene(QPointF(send->width() / 2, send->height() / 2)).toPoint());
    // Read straight after the click, without a wait: the text and the answer have to be there
    // before the dialog has closed.
    EXPECT_EQ(*text, QStringLiteral("no onions"));
    EXPECT_EQ(prompt->answer(), true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !screen.dialog->property("visible").toBool(); }, 20000));
    // Makes room for the second dialog. The null that follows keeps the destructor from deleting
    // the first one again.
    delete screen.dialog;
    screen.dialog = nullptr;

    // Asked for by the base controller type: the search also accepts a controller derived from it.
    auto* question = screen.openDialog<ShiftDialogController>("GuestRemovalDialog.qml");
    ASSERT_TRUE(question);
    QQuickItem* yes = screen.item(QStringLiteral("guestRemovalYes"));
    ASSERT_TRUE(yes);
    // Removing a guest cannot be taken for the harmless choice, so its button has to carry the
    // danger tone.
    EXPECT_EQ(yes->property("tone").toString(), QStringLiteral("danger"));
    screen.inspect(QStringLiteral("order_guest_removal"));
    QQuickItem* no = screen.item(QStringLiteral("guestRemovalNo"));
    QTest::mouseClick(&screen.view, Qt::LeftButton, {}, no->mapToScene(QPointF(no->width() / 2, no->height() / 2)).toPoint());
    // A refusal is an answer of its own, false, as `true` is for the comment sent above.
    EXPECT_EQ(question->answer(), false);
}

}  // namespace
