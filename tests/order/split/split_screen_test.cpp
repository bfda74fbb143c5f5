// The split dialog on screen: steppers, totals and the split button, in every look and size.
#include "core/localization/localization.h"
#include "presentation/widgets/ticket_panel/split_ticket_modal_controller.h"
#include "support/screen_checks.h"
#include "support/screenshot.h"
#include "support/waits.h"
#include "support/long_lists.h"
#include "data/models/record_bounds.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace quenla;
using namespace quenla::test;

namespace {

// Qt calls the message handler as a plain function without any context of the caller, so the
// messages have to be gathered in a global list.
QStringList gSplitScreenWarnings;
void collectSplitScreenWarnings(QtMsgType type, const QMessageLogContext&, const QString& message) {
    // Warnings and anything graver are kept. While this handler is installed they go into the list
    // instead of the log, so the destructor below prints them.
    if (type != QtDebugMsg && type != QtInfoMsg) gSplitScreenWarnings << message;
}

// All lines share one product, since the dialog is driven by line uuids. A weight line has its
// amount in grams and its price for 100 of them.
TicketProductModel line(const char* uuid, const QString& title, double price, qint64 quantity, bool weight = false) {
    TicketProductModel l;
    l.uuid = QString::fromLatin1(uuid);
    l.productId = 111;
    l.title = title;
    l.price = price;
    l.quantity = quantity;
    l.isWeightGoods = weight;
    if (weight) l.amountType = QStringLiteral("g");
    return l;
}

// The ticket holds one of each kind of line: three pieces with a modifier, a weight line, and a
// single unit at a second guest. The latte has to stay the first line, as the test of a thousand
// modifiers extends products[0].
TicketModel twoGuests() {
    TicketModel t;
    t.uuid = QStringLiteral("src");
    t.number = QStringLiteral("T1702");
    TicketGuestModel a;
    a.uuid = QStringLiteral("g1");
    // Tags and length in one title: the screen checks meet text that could be taken for markup and
    // text too wide for its row.
    TicketProductModel latte = line("l1", QStringLiteral("Latte <b>grande</b> with a name long enough to be cut"), 55, 3);
    TicketModifierModel oat;
    oat.uuid = QStringLiteral("m1");
    oat.modifierId = 11;
    oat.title = QStringLiteral("Oat milk");
    oat.price = 15;
    latte.modifiers << oat;
    a.products << latte << line("l2", QStringLiteral("Cheese"), 40, 250, true);
    TicketGuestModel b;
    b.uuid = QStringLiteral("g2");
    b.products << line("l3", QStringLiteral("Black tea"), 40, 1);
    t.guests << a << b;
    return t;
}

// The window of one test. The constructor shows the dialog's host, and the destructor checks that
// no warning came up. The handler and the list are shared by the program, so two of these must not
// overlap.
struct SplitScreen {
    SplitScreen(QSize size, bool dark) {
        gSplitScreenWarnings.clear();
        // Installed before the engine loads anything, so warnings from loading the QML are caught
        // as well.
        _previous = qInstallMessageHandler(collectSplitScreenWarnings);
        view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        installQmlTranslations(*view.engine());
        view.resize(size);
        mirrorLikeTheRootView(view);
        QQmlComponent component(view.engine());
        // The host exposes the dialog through an alias, because an id cannot be reached from C++.
        // Theme mode 2 is the dark look and mode 1 the light one.
        component.setData(QByteArray("import QtQuick\nimport Quenla\nRectangle { color: Theme.background\n"
                                     "property alias dialog: d\nSplitTicketModal { id: d }\n") +
                              (dark ? "Component.onCompleted: Theme.setMode(2) }\n" : "Component.onCompleted: Theme.setMode(1) }\n"),
                          QUrl(QStringLiteral("qrc:/split_host.qml")));
        root.reset(qobject_cast<QQuickItem*>(component.create()));
        EXPECT_TRUE(root) << component.errorString().toStdString();
        root->setParentItem(view.contentItem());
        root->setSize(size);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
        dialog = root->property("dialog").value<QObject*>();
        // The tests assert on this pointer after construction, because a constructor cannot use
        // the ASSERT macros.
        controller = dialog->property("controller").value<SplitTicketModalController*>();
    }
    ~SplitScreen() {
        // What the window still had to lay out or draw runs first: a warning it gives is seen.
        EXPECT_TRUE(test::waitFrame(view));
        // The items go while the handler is still in place, so warnings given as they are
        // destroyed count too.
        root.reset();
        qInstallMessageHandler(_previous);
        EXPECT_TRUE(gSplitScreenWarnings.isEmpty()) << gSplitScreenWarnings.join(u'\n').toStdString();
    }
    // Finds shown items by object name, so a null result also means that an item exists but is
    // hidden.
    QQuickItem* item(const QString& name) const { return find(view.contentItem(), name); }
    static QQuickItem* find(QQuickItem* from, const QString& name) { return test::findShown(from, name); }
    // A real click at the middle of the item, in window coordinates: something lying over the item
    // would take it, as it would a finger.
    void tap(const QString& name) {
        QQuickItem* target = item(name);
        ASSERT_TRUE(target) << name.toStdString();
        QTest::mouseClick(&view, Qt::LeftButton, {},
                          target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint());
        EXPECT_TRUE(test::waitFrame(view));  // what the tap changed is laid out
    }
    void inspect(const QString& name) {
        // Checks and picture wait until nothing moves, as an item caught halfway through a
        // transition could count as a fault.
        EXPECT_TRUE(test::waitStill(view)) << name.toStdString();
        const QStringList faults = screenFaults(view);
        EXPECT_TRUE(faults.isEmpty()) << name.toStdString() << ":\n" << faults.join(u'\n').toStdString();
        test::saveScreenshot(view, name);
    }

    QuickAnimations quickAnimations;  // transitions and Behaviors run at ten times the speed
    QQuickView view;
    std::unique_ptr<QQuickItem> root;
    QObject* dialog = nullptr;
    SplitTicketModalController* controller = nullptr;

private:
    QtMessageHandler _previous = nullptr;
};

TEST(SplitScreen, StepperTapsChooseAndTheButtonFollows) {
    SplitScreen screen({1280, 720}, false);
    ASSERT_TRUE(screen.controller);
    // No store is needed, since this test chooses and cancels but does not split.
    screen.controller->setup(twoGuests(), nullptr, nullptr);
    QMetaObject::invokeMethod(screen.dialog, "open");
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen.dialog->property("opened").toBool(); }, 20000));
    ASSERT_TRUE(test::waitStill(screen.view));  // the dialog's entry
    // With nothing chosen there is nothing to split and nothing to step back from, so both
    // controls are off.
    EXPECT_FALSE(screen.item("splitConfirm")->isEnabled());
    EXPECT_FALSE(screen.item("splitMinus_l1")->isEnabled());

    screen.tap("splitPlus_l1");
    EXPECT_EQ(screen.controller->chosen("l1"), 1);
    EXPECT_EQ(screen.item("splitValue_l1")->property("text").toString(), "1");
    EXPECT_TRUE(screen.item("splitConfirm")->isEnabled());
    // The weight line is taken whole by one tap, so its text turns into the tick and its plus has
    // nothing left to add.
    screen.tap("splitPlus_l2");
    EXPECT_EQ(screen.item("splitValue_l2")->property("text").toString(), QStringLiteral("✓"));
    EXPECT_FALSE(screen.item("splitPlus_l2")->isEnabled());
    // The latte goes from 1 back to 0 while the weight line stays chosen.
    screen.tap("splitMinus_l1");
    EXPECT_EQ(screen.controller->chosen("l1"), 0);

    screen.tap("splitCancel");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !screen.dialog->property("visible").toBool(); }, 20000));
}

TEST(SplitScreen, IsReadableAndInsideTheWindowInEveryLook) {
    for (const Look& look : kLooks) {
        // Switched before the window is made, so the dialog is built in the language it is checked
        // in.
        switchLocale(look.locale);
        for (const QSize& size : kScreenSizes) {
            SCOPED_TRACE(QStringLiteral("%1 %2").arg(look.name).arg(size.width()).toStdString());
            // A window of its own for each look and size; its destructor runs inside this trace,
            // so a warning is reported with the look that gave it.
            SplitScreen screen(size, look.dark);
            ASSERT_TRUE(screen.controller);
            screen.controller->setup(twoGuests(), nullptr, nullptr);
            // One of three lattes and the single tea of the second guest: the picture has a line
            // in part and a line moved whole.
            screen.controller->increase("l1");
            screen.controller->increase("l3");
            QMetaObject::invokeMethod(screen.dialog, "open");
            ASSERT_TRUE(QTest::qWaitFor([&] { return screen.dialog->property("opened").toBool(); }, 20000));
            // "+ Oat milk" starts with its sign in Arabic too.
            // The lines are made by the list once it is laid out in the opened dialog.
            ASSERT_TRUE(QTest::qWaitFor([&] { return screen.item(QStringLiteral("splitModifier")) != nullptr; }, 20000));
            QQuickItem* modifier = screen.item(QStringLiteral("splitModifier"));
            EXPECT_TRUE(signLeads(*modifier, look.locale == std::string_view("ar_SA")));
            screen.inspect(QStringLiteral("order_split_%1_%2").arg(look.name).arg(size.width()));
        }
    }
    // The locale outlives the test, so the tests after this one get the default back.
    switchLocale(kFallbackLocale);
}

// A line of a thousand modifiers keeps a few lines' height in the split dialog: only the
// modifiers in sight are made, and the last is reached by scrolling within the line.
TEST(SplitScreen, ALineOfAThousandModifiersMakesOnlyThoseInSight) {
    // A wide and a phone window, since the number of modifiers in sight depends on the room the
    // row gets.
    for (const QSize size : {QSize(1280, 720), QSize(360, 640)}) {
        SCOPED_TRACE(size.width());
        SplitScreen screen(size, false);
        ASSERT_TRUE(screen.controller);
        TicketModel ticket = twoGuests();
        // A reference into the local ticket: the extras are appended to it before setup is given
        // the ticket.
        TicketProductModel& latte = ticket.guests[0].products[0];
        // The extras come on top of the oat milk the line already has, so it holds one more than
        // the bound's count.
        for (int k = 0; k < int(bounds::kLineModifiers); ++k) {
            TicketModifierModel extra;
            extra.uuid = QStringLiteral("x%1").arg(k);
            extra.modifierId = 1000 + k;
            extra.title = QStringLiteral("Extra %1").arg(k);
            latte.modifiers << extra;
        }
        screen.controller->setup(ticket, nullptr, nullptr);
        QMetaObject::invokeMethod(screen.dialog, "open");
        ASSERT_TRUE(QTest::qWaitFor([&] { return screen.dialog->property("opened").toBool(); }, 20000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return screen.item(QStringLiteral("splitRow_l1")) != nullptr; }, 20000));
        QQuickItem* row = screen.item(QStringLiteral("splitRow_l1"));
        // Counts the modifier items that exist under the row, in sight or not. A row that made one
        // for each modifier would be far over 80.
        EXPECT_LT(test::madeUnder(row, QStringLiteral("splitModifier")), 80) << "modifiers made for one line";
        EXPECT_LT(row->height(), 240) << "the line grows with its modifiers";
        // Searched under this row, so a list belonging to another line cannot be taken for it.
        QQuickItem* modifiers = SplitScreen::find(row, QStringLiteral("splitModifierList"));
        ASSERT_TRUE(modifiers) << "no list view";
        EXPECT_TRUE(test::makesOnlyRowsInSight(modifiers, 80));
        screen.inspect(QStringLiteral("order_split_1000_modifiers_%1").arg(size.width()));
    }
}

}  // namespace
