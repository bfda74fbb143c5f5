/*
 * Opens the order step's sheets and dialogs in a real window, works them with taps, keys, wheel
 * and drags, and checks what they hand over and how they look. A test builds a ScreenRig, starts
 * the sheet's task in a Running, waits in openSheet until the entry has ended, acts, and then
 * waits for the task. Callbacks are expected only after the sheet has closed, so the event queue
 * is run once more before their results are read. The rig sets the process-wide message handler
 * and app container, so only one can live at a time, and its end fails the test on any warning
 * collected meanwhile.
 */
#include "dialog_fixtures.h"

#include "core/localization/localization.h"
#include "presentation/providers/app_container.h"
#include "presentation/widgets/products/modifiers_modal_controller.h"
#include "presentation/widgets/products/weight_product_modal_controller.h"
#include "presentation/widgets/ticket_panel/order_step_sheets.h"
#include "support/screen_checks.h"
#include "support/screenshot.h"
#include "support/waits.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QWheelEvent>

#include <memory>

using namespace quenla;
using namespace quenla::test;

namespace {

// Global because a Qt message handler is a plain function and can carry no state of its own. Each
// rig empties it at its start.
QStringList gDialogScreensWarnings;
// Debug and info messages are dropped; anything graver is kept. Nothing is passed on to the
// handler that was there before, so the texts are seen only when the rig reports them at its end.
void collectDialogScreensWarnings(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type != QtDebugMsg && type != QtInfoMsg) gDialogScreensWarnings << message;
}

// The required milk group keeps the confirm button off until a choice is made, and Almond cannot
// be chosen. Exactly two names hold a closing tag, the product's and Soy's, which is the number
// the markup check counts on.
constexpr const char* kScreenLatte = R"({
  "id": "7", "name": "Latte <b>grande</b> with a name long enough to wrap onto a second line", "price": 10, "categoryId": "3",
  "modifierGroups": [
    {"id": "milk", "name": "Milk", "isRequired": true, "allowMultiple": false, "modifiers": [
      {"id": "11", "name": "Oat", "price": 2.5},
      {"id": "12", "name": "Soy <i>organic</i>", "price": 1.5},
      {"id": "13", "name": "Almond", "price": 3, "isAvailable": false}]},
    {"id": "top", "name": "Toppings", "isRequired": false, "allowMultiple": true, "modifiers": [
      {"id": "31", "name": "Cream", "price": 0},
      {"id": "32", "name": "Cocoa", "price": 0}]}]
})";

// Sold by weight: the price of 40 is for 100 g, so 250 g cost 100.
constexpr const char* kScreenCheese = R"({"id": "9", "name": "Cheese", "price": 40, "categoryId": "2",
                                    "isWeightGoods": true, "amountType": "g"})";

// A window with the theme's background, the process container with fixed promotions, and a
// collector of every warning.
struct ScreenRig {
    // The message handler goes in before the engine is first used, so warnings from loading are
    // collected too. The fixed promotions are put into the container before it is made the
    // process's own, so whatever reads it there finds them.
    explicit ScreenRig(QSize size = {1280, 720}, bool dark = false) {
        gDialogScreensWarnings.clear();
        _previous = qInstallMessageHandler(collectDialogScreensWarnings);
        container.overrideWith(promotionsProvider, std::static_pointer_cast<PromotionsHolder>(promotions));
        setAppContainer(&container);
        view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        installQmlTranslations(*view.engine());
        view.resize(size);
        mirrorLikeTheRootView(view);
        QQmlComponent component(view.engine());
        // Either look sets its mode outright, so the light one does not rest on a default.
        component.setData(QByteArray("import QtQuick\nimport Quenla\nRectangle { color: Theme.background\n") +
                              (dark ? "Component.onCompleted: Theme.setMode(2) }\n" : "Component.onCompleted: Theme.setMode(1) }\n"),
                          QUrl(QStringLiteral("qrc:/host.qml")));
        // The caller owns what create() returns, so it is held in root. The parent item set next
        // only places it in the window's scene and does not own it.
        root.reset(qobject_cast<QQuickItem*>(component.create()));
        root->setParentItem(view.contentItem());
        root->setSize(size);
        view.show();
        // Nothing is drawn before the window is exposed, so the frame waits need this first.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    // The order counts: the root goes while the handler and the container are still in place, so a
    // warning from its teardown is collected and its bindings still find the container. Only then
    // are both taken back and the list judged.
    ~ScreenRig() {
        // What the window still had to lay out or draw runs first: a warning it gives is seen.
        EXPECT_TRUE(waitFrame(view));
        root.reset();
        qInstallMessageHandler(_previous);
        setAppContainer(nullptr);
        EXPECT_TRUE(gDialogScreensWarnings.isEmpty()) << gDialogScreensWarnings.join(u'\n').toStdString();
    }

    // Searches from the window's content item and not from root, so that it also finds sheets,
    // which are not children of root. Gives null when nothing is found, which some tests use to
    // check that a control is absent.
    QQuickItem* item(const QString& name) const { return find(view.contentItem(), name); }
    static QQuickItem* find(QQuickItem* from, const QString& name) { return test::findShown(from, name); }
    // A missing item fails the test but not the process: the point returned is then 0,0, so a tap
    // lands in the window's corner.
    QPoint centre(const QString& name) const {
        QQuickItem* target = item(name);
        EXPECT_TRUE(target) << name.toStdString();
        if (!target) return {};
        return target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
    }
    void tap(const QString& name) {
        QTest::mouseClick(&view, Qt::LeftButton, {}, centre(name));
        EXPECT_TRUE(waitFrame(view));  // what the tap changed is laid out
    }
    // Presses until the control (a button, a mouse area) says it is held, then lets go.
    void hold(const QString& name) {
        // The signal is named as text because the control is known here only as a QQuickItem. If
        // it has no such signal the spy is invalid, and the assert leaves this method, not the
        // calling test.
        QSignalSpy held(item(name), SIGNAL(pressAndHold()));
        ASSERT_TRUE(held.isValid()) << name.toStdString();
        const QPoint at = centre(name);
        QTest::mousePress(&view, Qt::LeftButton, {}, at);
        // Waits for the signal itself instead of a fixed time, since a release before it would
        // count as a plain tap.
        EXPECT_TRUE(QTest::qWaitFor([&] { return held.count() > 0; }, kWaitBoundMs));
        QTest::mouseRelease(&view, Qt::LeftButton, {}, at);
        EXPECT_TRUE(waitFrame(view));
    }
    template <class C>
    C* controller() const {
        // Goes by QObject parents, not by the visual tree, and takes the last match, so a
        // controller listed earlier does not hide a later one. Null when there is none, hence the
        // asserts in the callers.
        const auto all = view.contentItem()->findChildren<C*>();
        return all.isEmpty() ? nullptr : all.last();
    }
    // Checks the window as it is now and keeps its picture.
    void inspect(const QString& name) {
        SCOPED_TRACE(name.toStdString());
        // Faults and picture are taken only after movement has ended; a sheet halfway in could
        // seem to lie outside the window.
        EXPECT_TRUE(waitStill(view));  // the sheet's entry
        const QStringList faults = screenFaults(view);
        EXPECT_TRUE(faults.isEmpty()) << name.toStdString() << ":\n" << faults.join(u'\n').toStdString();
        test::saveScreenshot(view, name);
    }

    // Members die in reverse order, so the container outlives the view and its engine, and the
    // view outlives root, which the engine made.
    state::ProviderContainer container;
    std::shared_ptr<FixedPromotions> promotions = std::make_shared<FixedPromotions>();
    QuickAnimations quickAnimations;  // transitions and Behaviors run at ten times the speed
    QQuickView view;
    std::unique_ptr<QQuickItem> root;

private:
    QtMessageHandler _previous = nullptr;
};

// Runs a sheet's task to its end.
struct Running {
    // A QCoro task starts at once, so the sheet's opening code has run up to its first suspension
    // when this returns. The task returned by run is dropped, which does not stop the coroutine.
    explicit Running(QCoro::Task<void> task) { run(std::move(task)); }
    QCoro::Task<void> run(QCoro::Task<void> task) {
        // The coroutine keeps its own share of the flag, because it may end after this object is
        // gone, for instance when a failed assert leaves the test early.
        auto flag = done;
        co_await std::move(task);
        *flag = true;
    }
    // Runs the event loop while it waits, which the sheet needs in order to close. False means the
    // time ran out.
    bool wait(int ms = 5000) { return QTest::qWaitFor([this] { return *done; }, ms); }
    std::shared_ptr<bool> done = std::make_shared<bool>(false);
};

// Polls until an object of this name reports itself opened, which a popup does only after its
// entry transition. Being visible would not be enough, as that is already true during the entry.
// Gives null when time runs out; the QPointer also turns null once the sheet is destroyed, so
// callers can ask later whether it is gone.
QPointer<QObject> openSheet(ScreenRig& rig, const char* objectName) {
    QPointer<QObject> sheet;
    EXPECT_TRUE(QTest::qWaitFor([&] {
        for (QObject* o : rig.view.contentItem()->findChildren<QObject*>())
            if (o->objectName() == QLatin1String(objectName) && o->property("opened").toBool()) sheet = o;
        return !sheet.isNull();
    }, 20000)) << objectName;
    return sheet;
}

// The screen waits see a sheet come in and go, and the theme's colours move to the new look:
// the window is still only once each has ended.
TEST(DialogScreens, TheWindowIsStillOnlyOnceTheSheetAndTheColoursHaveSettled) {
    ScreenRig rig;
    Running shown(showWeightProductModal(rig.root.get(), productFromJson(kScreenCheese), {}));
    QPointer<QObject> sheet;
    // Looked up directly, without openSheet, which would wait until the entry is over and so miss
    // the state tested here.
    for (QObject* o : rig.view.contentItem()->findChildren<QObject*>())
        if (o->objectName() == QLatin1String("weightProductModal")) sheet = o;
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->property("visible").toBool());
    EXPECT_FALSE(sheet->property("opened").toBool());  // still entering
    EXPECT_FALSE(isStill(rig.view));
    ASSERT_TRUE(waitStill(rig.view));
    EXPECT_TRUE(sheet->property("opened").toBool());

    // The keys' colours follow the theme through their Behaviors.
    QQmlExpression dark(qmlContext(rig.root.get()), rig.root.get(), QStringLiteral("Theme.setMode(2)"));
    (void)dark.evaluate();
    ASSERT_FALSE(dark.hasError()) << dark.error().toString().toStdString();
    // The mode is switched at once but the colours take time to follow, so a window asked right
    // after the switch must not count as still.
    EXPECT_FALSE(isStill(rig.view));
    ASSERT_TRUE(waitStill(rig.view));
    EXPECT_TRUE(isStill(rig.view));
    QQmlExpression light(qmlContext(rig.root.get()), rig.root.get(), QStringLiteral("Theme.setMode(1)"));
    (void)light.evaluate();
    ASSERT_TRUE(waitStill(rig.view));

    // Clicked without tap(), whose wait for a frame would let the leaving start to run before it
    // is looked at.
    QTest::mouseClick(&rig.view, Qt::LeftButton, {}, rig.centre("weightClose"));
    EXPECT_FALSE(isStill(rig.view));  // leaving
    ASSERT_TRUE(waitStill(rig.view));
    // Closed is either way: the sheet has been destroyed, which empties the pointer, or it is
    // there but hidden.
    EXPECT_FALSE(sheet && sheet->property("visible").toBool());
    ASSERT_TRUE(shown.wait());
}

TEST(DialogScreens, WeightSheetTakesKeysKeyboardAndQuickAmountsAndHandsOverAfterClosing) {
    ScreenRig rig;
    int calls = 0;
    double kilograms = 0;
    // Starts as true, so the check at the end passes only if the callback ran and found the sheet
    // closed.
    bool openDuringCall = true;
    QPointer<QObject> sheet;
    const OnWeightConfirm action = [&](const ProductModel&, double amount, double) {
        ++calls;
        kilograms = amount;
        // The pointer is captured by reference and filled after the sheet has opened. A sheet
        // already destroyed counts as closed.
        openDuringCall = sheet && sheet->property("visible").toBool();
    };
    Running shown(showWeightProductModal(rig.root.get(), productFromJson(kScreenCheese), action));
    sheet = openSheet(rig, "weightProductModal");
    ASSERT_TRUE(sheet);
    auto* c = rig.controller<WeightProductModalController>();
    ASSERT_TRUE(c);
    QQuickItem* field = rig.item("weightAmountInput");
    ASSERT_TRUE(field);
    // Key events go to the item with the focus, so typing has to wait until the field has it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return field->hasActiveFocus(); }, 20000));

    // The text goes "0.", "0.5", still "0.5" because a second point is ignored, and "0." after the
    // backspace.
    for (const char* key : {"weightKey_.", "weightKey_5", "weightKey_.", "weightKey_backspace"}) rig.tap(key);
    EXPECT_EQ(c->text(), "0.");
    EXPECT_EQ(field->property("text").toString(), "0.");
    // A long press on backspace clears the whole text, not one character, and an empty amount
    // cannot be confirmed.
    rig.hold("weightKey_backspace");
    EXPECT_EQ(c->text(), "");
    EXPECT_FALSE(rig.item("weightConfirm")->isEnabled());

    // The keyboard: leading zero dropped, comma read as a point.
    rig.tap("weightAmountInput");
    // After 0 and 7 the text is "7", the comma makes it "7.", and the 5 gives "7.5".
    for (const char key : {'0', '7', ',', '5'}) QTest::keyClick(&rig.view, key);
    EXPECT_EQ(field->property("text").toString(), "7.5");
    EXPECT_EQ(c->text(), "7.5");
    // The amount is rounded to whole grams before it is priced: 7.5 becomes 8, and 8 × 40 / 100 =
    // 3.20. Unrounded it would be 3.00.
    EXPECT_DOUBLE_EQ(c->total(), 3.20);  // 8 g at 40.00 per 100 g

    // A quick amount replaces what was typed, it is not added to the 7.5.
    rig.tap("weightQuick_250");
    EXPECT_EQ(field->property("text").toString(), "250");
    EXPECT_TRUE(rig.item("weightConfirm")->isEnabled());
    rig.tap("weightConfirm");
    ASSERT_TRUE(shown.wait());
    // The task's end does not mean that the callback has run, as the hand-over may still be queued
    // in the event loop.
    settleEvents();
    EXPECT_EQ(calls, 1);
    // The sheet works in grams, the callback gets kilograms: 250 g arrive as 0.25.
    EXPECT_DOUBLE_EQ(kilograms, 0.25);
    EXPECT_FALSE(openDuringCall);
}

TEST(DialogScreens, ClosingASheetByItsButtonCallsNothing) {
    ScreenRig rig;
    int calls = 0;
    {
        const OnWeightConfirm action = [&](const ProductModel&, double, double) { ++calls; };
        Running shown(showWeightProductModal(rig.root.get(), productFromJson(kScreenCheese), action));
        ASSERT_TRUE(openSheet(rig, "weightProductModal"));
        // Something valid is chosen first in both sheets, so there is an amount or a modifier that
        // could be handed over wrongly.
        rig.tap("weightQuick_500");
        rig.tap("weightClose");
        // Waits inside the block, so the first sheet's task is over before the callback goes out
        // of scope and the next sheet opens.
        ASSERT_TRUE(shown.wait());
    }
    {
        const OnModifiersConfirm action = [&](const ProductModel&, const QList<SelectedModifier>&, int) { ++calls; };
        Running shown(showModifiersModal(rig.root.get(), productFromJson(kScreenLatte), action));
        ASSERT_TRUE(openSheet(rig, "modifiersModal"));
        rig.tap("modifierTap_11");
        rig.tap("modifiersClose");
        ASSERT_TRUE(shown.wait());
    }
    // Runs what is still queued before counting; a late call would otherwise be missed and the
    // test would pass.
    settleEvents();
    EXPECT_EQ(calls, 0);
}

TEST(DialogScreens, ModifierSheetFollowsTapsAndHandsOverAfterClosing) {
    ScreenRig rig;
    int calls = 0;
    QList<SelectedModifier> chosen;
    int quantity = 0;
    const OnModifiersConfirm action = [&](const ProductModel&, const QList<SelectedModifier>& m, int q) {
        ++calls;
        chosen = m;
        quantity = q;
    };
    Running shown(showModifiersModal(rig.root.get(), productFromJson(kScreenLatte), action));
    ASSERT_TRUE(openSheet(rig, "modifiersModal"));
    auto* c = rig.controller<ModifiersModalController>();
    ASSERT_TRUE(c);
    // Milk is required and nothing is chosen yet.
    EXPECT_FALSE(rig.item("modifiersConfirm")->isEnabled());
    // Product and modifier names are shown as they stand, never read as markup.
    int names = 0;
    // A std::function because the walk calls itself for each child. It picks texts by a closing
    // tag, so only names that would look different as markup are examined.
    const std::function<void(QQuickItem*)> check = [&](QQuickItem* item) {
        if (item->inherits("QQuickText") && item->property("text").toString().contains(QStringLiteral("</"))) {
            ++names;
            EXPECT_EQ(item->property("textFormat").toInt(), int(Qt::PlainText)) << item->property("text").toString().toStdString();
        }
        for (QQuickItem* child : item->childItems()) check(child);
    };
    check(rig.view.contentItem());
    // Guards the walk itself: had it found no such text, the format check would have passed
    // without testing anything.
    EXPECT_EQ(names, 2);
    rig.tap("modifierTap_13");  // unavailable
    EXPECT_TRUE(c->selectedIn("milk").isEmpty());
    rig.tap("modifierTap_11");
    // This raises the count of the modifier, the next tap the quantity of the whole product.
    rig.tap("modifierMore_11");
    rig.tap("modifiersMore");
    EXPECT_EQ(c->count("11"), 2);
    EXPECT_EQ(c->quantity(), 2);
    // Two portions of oat at 2.50 make one latte 10 + 5 = 15, and two of them 30.
    EXPECT_DOUBLE_EQ(c->total(), 30.00);
    ASSERT_TRUE(rig.item("modifiersConfirm")->isEnabled());
    rig.tap("modifiersConfirm");
    ASSERT_TRUE(shown.wait());
    settleEvents();
    ASSERT_EQ(calls, 1);
    EXPECT_EQ(quantity, 2);
    // Two portions of one modifier arrive as one entry with quantity 2, not as two entries. The
    // count is per product: it stays 2 and is not multiplied by the two lattes.
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen[0].quantity, 2);
}

// Enough groups to overflow the list even on the desk size. None is required, and the only
// unavailable modifier, 23, is in the last group, so its tag is looked at after scrolling to the
// end.
constexpr const char* kScreenManyGroups = R"({
  "id": "8", "name": "Latte", "price": 70, "categoryId": "3",
  "modifierGroups": [
    {"id": "size", "name": "Size", "isRequired": false, "allowMultiple": false, "modifiers": [
      {"id": "41", "name": "Small", "price": 0}, {"id": "42", "name": "Large", "price": 10}]},
    {"id": "milk", "name": "Milk", "isRequired": false, "allowMultiple": false, "modifiers": [
      {"id": "11", "name": "Oat milk", "price": 15}, {"id": "12", "name": "Lactose-free milk", "price": 12}]},
    {"id": "extra", "name": "Extras", "isRequired": false, "allowMultiple": true, "modifiers": [
      {"id": "51", "name": "Extra shot", "price": 15}, {"id": "52", "name": "Cinnamon", "price": 0}]},
    {"id": "syrup", "name": "Syrup", "isRequired": false, "allowMultiple": false, "modifiers": [
      {"id": "21", "name": "Vanilla syrup", "price": 10}, {"id": "22", "name": "Caramel syrup", "price": 10},
      {"id": "23", "name": "Hazelnut syrup", "price": 10, "isAvailable": false}]}]
})";

// The groups scroll down to the last one by the wheel, by the paging keys and by a drag that
// starts on empty space; the tag of an unavailable modifier keeps clear of its name.
TEST(DialogScreens, ModifierGroupsScrollAndTheUnavailableTagKeepsClearOfTheName) {
    // A drag arrives in small steps from a finger, in one jump from a fast mouse.
    enum class Move { Wheel, Keys, Drag, Jump };
    struct Case {
        const char* name;
        QSize size;
        Move move;
    };
    const QList<Case> cases = {
        {"phone, wheel", {360, 640}, Move::Wheel},
        {"phone, keys", {360, 640}, Move::Keys},
        {"phone, drag on empty space", {360, 640}, Move::Drag},
        {"phone, one-jump drag on empty space", {360, 640}, Move::Jump},
        {"desk, wheel", {1280, 720}, Move::Wheel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScreenRig rig(c.size);
        Running shown(showModifiersModal(rig.root.get(), productFromJson(kScreenManyGroups), {}));
        ASSERT_TRUE(openSheet(rig, "modifiersModal"));
        ASSERT_TRUE(waitStill(rig.view));
        QQuickItem* groups = rig.item("modifierGroups");
        ASSERT_TRUE(groups);
        // The greatest contentY the list can reach: the height of its content less the height in
        // view.
        const qreal bottom = groups->property("contentHeight").toReal() - groups->height();
        // If everything fitted, the loop below would stop at once and nothing would have been
        // scrolled.
        ASSERT_GT(bottom, 0);
        const QPointF middle = groups->mapToScene(QPointF(groups->width() / 2, groups->height() / 2));
        // Empty space: right of the last group's title, above its tiles.
        QQuickItem* firstGroup = rig.item("modifierGroup_size");
        ASSERT_TRUE(firstGroup);
        // Three quarters across the first group and 10 pixels below its top, level with the title
        // and above the tiles.
        const QPoint empty = firstGroup->mapToScene(QPointF(firstGroup->width() * 0.75, 10)).toPoint();
        // At most 20 steps, and fewer once the end is reached. Half a pixel is allowed because the
        // position is a fraction.
        for (int step = 0; step < 20 && groups->property("contentY").toReal() < bottom - 0.5; ++step) {
            switch (c.move) {
            case Move::Wheel: {
                // Wheel angles come in eighths of a degree: 120 is one notch of a common mouse,
                // and the minus sign turns it towards the end of the list.
                QWheelEvent event(middle, rig.view.mapToGlobal(middle), QPoint(), QPoint(0, -120), Qt::NoButton,
                                  Qt::NoModifier, Qt::NoScrollPhase, false);
                QCoreApplication::sendEvent(&rig.view, &event);
                break;
            }
            case Move::Keys:
                QTest::keyClick(&rig.view, Qt::Key_PageDown);
                break;
            case Move::Drag:
            case Move::Jump: {
                // The first group may have left the view after one drag, so later drags start 10
                // pixels above the lower edge of the list.
                const QPoint from = groups->mapToScene(QPointF(groups->width() * 0.75, groups->height() - 10)).toPoint();
                const QPoint start = step == 0 ? empty : from;
                QTest::mousePress(&rig.view, Qt::LeftButton, {}, start);
                // A jump starts the count at 10 and so makes a single move of 12 × 10 = 120
                // pixels; a drag gets there in ten moves of 12.
                for (int i = c.move == Move::Jump ? 10 : 1; i <= 10; ++i) {
                    // A move event names no button as its cause, but lists the left one as held;
                    // without that it would be a hover and not a drag.
                    QMouseEvent move(QEvent::MouseMove, start - QPoint(0, 12 * i), rig.view.mapToGlobal(start - QPoint(0, 12 * i)),
                                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
                    QCoreApplication::sendEvent(&rig.view, &move);
                    // A finger's pace between moves: the view reads the drag's speed from them.
                    QTest::qWait(16);
                }
                // Released where the last move ended, 120 pixels above the start, so the release
                // adds no movement.
                QTest::mouseRelease(&rig.view, Qt::LeftButton, {}, start - QPoint(0, 120));
                EXPECT_TRUE(waitStill(rig.view));  // the flick has ended
                break;
            }
            }
            EXPECT_TRUE(waitFrame(rig.view));
        }
        // A wheel or key scroll may still be gliding when the loop ends, so the end position is
        // waited for.
        EXPECT_TRUE(QTest::qWaitFor([&] { return groups->property("contentY").toReal() >= bottom - 0.5; }, 20000))
            << groups->property("contentY").toReal() << " of " << bottom;
        EXPECT_TRUE(openSheet(rig, "modifiersModal"));  // a drag scrolls; it does not close the sheet
        QQuickItem* tag = rig.item("modifierUnavailable_23");
        QQuickItem* name = rig.item("modifierName_23");
        ASSERT_TRUE(tag && name);
        // Both areas are mapped to the scene, because rectangles in the items' own coordinates
        // could not be compared.
        const QRectF tagArea = tag->mapRectToScene(QRectF(0, 0, tag->width(), tag->height()));
        const QRectF nameArea = name->mapRectToScene(QRectF(0, 0, name->width(), name->height()));
        EXPECT_FALSE(tagArea.intersects(nameArea));
        rig.inspect(QStringLiteral("order_modifiers_scrolled_%1").arg(c.size.width()));
        rig.tap("modifiersClose");
        ASSERT_TRUE(shown.wait());
    }
}

// A product whose one group holds `count` modifiers (ids from 1000), every third of them paid.
QByteArray largeGroupProduct(int count) {
    // Counting from 0, the modifiers cost 2, 0, 0, 2 and so on.
    QJsonArray modifiers;
    for (int i = 0; i < count; ++i)
        modifiers.append(QJsonObject{{"id", QString::number(1000 + i)}, {"name", QStringLiteral("Topping %1").arg(i)}, {"price", i % 3 == 0 ? 2 : 0}});
    const QJsonObject product{{"id", "70"}, {"name", "Pizza"}, {"price", 120}, {"categoryId", "3"},
                              {"modifierGroups", QJsonArray{QJsonObject{{"id", "top"}, {"name", "Toppings"}, {"isRequired", false},
                                                                        {"allowMultiple", true}, {"modifiers", modifiers}}}}};
    return QJsonDocument(product).toJson(QJsonDocument::Compact);
}

// Walks the visual tree, depth first and with the starting item included, and collects by the
// start of the object name. Visibility is not asked, so hidden items count as well, which is what
// a test of how many were made needs. A null start gives an empty list.
QList<QQuickItem*> namedUnder(QQuickItem* from, const QString& prefix) {
    QList<QQuickItem*> out;
    if (!from) return out;
    if (from->objectName().startsWith(prefix)) out << from;
    for (QQuickItem* child : from->childItems()) out << namedUnder(child, prefix);
    return out;
}

// A group of a thousand modifiers opens as one of a screenful does: only the cards in sight are
// made, the last is reached by scrolling and chosen there, and the sheet leaves nothing behind
// once closed.
TEST(DialogScreens, ALargeGroupMakesOnlyTheCardsInSight) {
    constexpr int kModifiers = 1000;
    ScreenRig rig;
    int calls = 0;
    QList<SelectedModifier> chosen;
    const OnModifiersConfirm action = [&](const ProductModel&, const QList<SelectedModifier>& m, int) {
        ++calls;
        chosen = m;
    };
    // Kept in a variable because constData() points into it; the bytes must live until they have
    // been parsed.
    const QByteArray json = largeGroupProduct(kModifiers);
    Running shown(showModifiersModal(rig.root.get(), productFromJson(json.constData()), action));
    const QPointer<QObject> sheet = openSheet(rig, "modifiersModal");
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(waitStill(rig.view));
    // Counts anew at each call, so the same check serves at the start, at the end of the list and
    // after closing.
    const auto cards = [&] { return namedUnder(rig.view.contentItem(), QStringLiteral("modifierCard_")).size(); };
    // The upper bound alone would also hold if the cards were not found at all.
    EXPECT_GT(cards(), 0);
    EXPECT_LT(cards(), 60) << "cards made for one screen of three columns";
    rig.inspect(QStringLiteral("order_modifiers_1000"));

    auto* groups = qobject_cast<QQuickItem*>(rig.item("modifierGroups"));
    ASSERT_TRUE(groups);
    // Called by name, since the list is known here only as a QQuickItem. Jumping to the end avoids
    // scrolling through a thousand cards.
    QMetaObject::invokeMethod(groups, "positionViewAtEnd");
    // Ids run from 1000, so the last of 1000 modifiers is 1999.
    const QString last = QStringLiteral("modifierTap_%1").arg(1000 + kModifiers - 1);
    // The cards at the end are made only once the view has moved there, so the last one has to be
    // waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.item(last) != nullptr; }, kWaitBoundMs));
    // Still under the bound: the cards that were left behind have not piled up.
    EXPECT_LT(cards(), 60);
    rig.tap(last);
    auto* c = rig.controller<ModifiersModalController>();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->selectedIn("top"), QStringList{QString::number(1000 + kModifiers - 1)});
    // The card in sight shows the choice at once.
    ASSERT_TRUE(rig.item(QStringLiteral("modifierCheck_%1").arg(1000 + kModifiers - 1)));
    rig.inspect(QStringLiteral("order_modifiers_1000_end"));
    rig.tap("modifiersConfirm");
    ASSERT_TRUE(shown.wait());
    settleEvents();
    ASSERT_EQ(calls, 1);
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen[0].modifierId, QString::number(1000 + kModifiers - 1));
    // The sheet and its cards are gone.
    EXPECT_TRUE(QTest::qWaitFor([&] { return sheet.isNull(); }, kWaitBoundMs));
    EXPECT_EQ(cards(), 0);
}

// Both sheets in light, dark and Arabic, on a phone, a small tablet and a desk.
TEST(DialogScreens, BothSheetsAreReadableAndInsideTheWindow) {
    for (const Look& look : kLooks) {
        // Switched before the rig is built, so that the window and its sheets are made in this
        // locale.
        switchLocale(look.locale);
        for (const QSize& size : kScreenSizes) {
            const QString suffix = QStringLiteral("_%1_%2").arg(look.name).arg(size.width());
            // A new window for each size and look, so warnings are collected and judged for each
            // combination.
            ScreenRig rig(size, look.dark);
            {
                Running shown(showModifiersModal(rig.root.get(), productFromJson(kScreenLatte), {}));
                ASSERT_TRUE(openSheet(rig, "modifiersModal"));
                auto* c = rig.controller<ModifiersModalController>();
                // Soy is chosen and then raised by one, so the picture shows a card with a count
                // of 2 and a name holding markup.
                c->toggle("milk", "12");
                c->changeCount("milk", "12", 1);
                rig.inspect("order_modifiers" + suffix);
                rig.tap("modifiersClose");
                ASSERT_TRUE(shown.wait());
            }
            {
                Running shown(showWeightProductModal(rig.root.get(), productFromJson(kScreenCheese), {}));
                ASSERT_TRUE(openSheet(rig, "weightProductModal"));
                rig.controller<WeightProductModalController>()->setText("250");
                rig.inspect("order_weight" + suffix);
                // The whole pad in sight, none of it under the footer.
                QQuickItem* body = rig.item("weightBody");
                QQuickItem* lastKey = rig.item("weightKey_backspace");
                ASSERT_TRUE(body && lastKey);
                // The lower edge of the last key, in the coordinates of the body, must not pass
                // the body's height; below that line it would be cut off or covered.
                EXPECT_LE(lastKey->mapToItem(body, {0, lastKey->height()}).y(), body->height());
                rig.tap("weightClose");
                ASSERT_TRUE(shown.wait());
            }
        }
    }
    // The locale outlives the rigs, so it is set back for the tests that follow.
    switchLocale(kFallbackLocale);
}

// The order step's line dialogs: each hands over once, after it has closed, and closing it any
// other way hands over nothing.
TEST(DialogScreens, LineDialogsHandOverAfterClosingOnly) {
    ScreenRig rig({400, 720});
    TicketProductModel line;
    line.uuid = QStringLiteral("l1");
    line.title = QStringLiteral("Tea <b>large</b>");
    line.quantity = 2;
    line.comment = QStringLiteral("hot");
    QStringList handed;
    bool openDuringCall = true;
    QPointer<QObject> sheet;
    // Each callback adds an entry, so the list shows which one ran and how often. The comment row
    // puts its text in brackets: an empty comment gives "[]", which differs from no call at all.
    const auto note = [&](const QString& what) {
        handed << what;
        openDuringCall = sheet && sheet->property("visible").toBool();
    };
    // The two functions only describe a row; nothing opens until the loop calls open, and act runs
    // once the sheet is still.
    struct Row {
        const char* name;
        const char* objectName;
        std::function<QCoro::Task<void>()> open;
        std::function<void()> act;
        QStringList handed;
    };
    const Row rows[] = {
        {"quantity: quick 5 and save", "quantityEditDialog",
         [&] { return showQuantityEditDialog(rig.root.get(), line, [&](qint64 q) { note(QString::number(q)); }, [&] { note("remove"); }); },
         [&] { rig.tap("quantityQuick_5"); rig.tap("quantityEditSave"); }, {"5"}},
        {"quantity: close", "quantityEditDialog",
         [&] { return showQuantityEditDialog(rig.root.get(), line, [&](qint64 q) { note(QString::number(q)); }, [&] { note("remove"); }); },
         [&] { rig.tap("quantityQuick_5"); rig.tap("quantityEditClose"); }, {}},
        {"quantity: delete", "quantityEditDialog",
         [&] { return showQuantityEditDialog(rig.root.get(), line, [&](qint64 q) { note(QString::number(q)); }, [&] { note("remove"); }); },
         [&] { rig.tap("quantityEditDelete"); }, {"remove"}},
        {"comment: clear", "productCommentSheet",
         [&] { return showProductCommentSheet(rig.root.get(), line, [&](const QString& c) { note("[" + c + "]"); }); },
         [&] { rig.tap("productCommentClear"); }, {"[]"}},
        {"move: guest 3", "moveProductSheet",
         [&] { return showMoveProductSheet(rig.root.get(), line.title, {{"g1", 1}, {"g3", 3}}, [&](const QString& g) { note(g); }); },
         [&] { rig.tap("moveTarget_3"); }, {"g3"}},
        {"move: cancel", "moveProductSheet",
         [&] { return showMoveProductSheet(rig.root.get(), line.title, {{"g1", 1}, {"g3", 3}}, [&](const QString& g) { note(g); }); },
         [&] { rig.tap("moveProductCancel"); }, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        handed.clear();
        // Set back to true for each row, so an earlier row's false cannot pass for this one.
        openDuringCall = true;
        Running shown(row.open());
        // Assigned before act, because the callback looks at this pointer to tell whether the
        // sheet is still visible.
        sheet = openSheet(rig, row.objectName);
        ASSERT_TRUE(sheet);
        ASSERT_TRUE(waitStill(rig.view));
        row.act();
        ASSERT_TRUE(shown.wait());
        settleEvents();
        // Comparing whole lists also catches a second call, which would add an entry.
        EXPECT_EQ(handed, row.handed);
        // Where nothing is handed over no callback runs, and the flag keeps the true it was given
        // above.
        if (!row.handed.isEmpty()) {
            EXPECT_FALSE(openDuringCall);
        }
    }
}

// Running takes a task without a result, so this waits for the dialog and drops its answer. Only
// the look of the dialog is tested with it.
QCoro::Task<void> askTypeChange(QQuickItem* host) {
    auto asking = showChangeTypeDialog(host, TicketType::IN_THE_INSTITUTION, TicketType::DELIVERY);
    co_await std::move(asking);
}

// The line dialogs and the type confirmation in light, dark and Arabic, on a phone, a small
// tablet and a desk; the quantity dialog also on a short screen, where it is compact.
TEST(DialogScreens, LineDialogsAreReadableAndInsideTheWindow) {
    TicketProductModel line;
    line.uuid = QStringLiteral("l1");
    line.title = QStringLiteral("Latte <b>grande</b> with a name long enough to be cut on one line");
    line.quantity = 2;
    QList<QSize> sizes(std::begin(kScreenSizes), std::end(kScreenSizes));
    // Added for its height: below 600 the quantity dialog has to turn compact, though 400 is wide
    // enough.
    sizes << QSize(400, 560);
    for (const Look& look : kLooks) {
        switchLocale(look.locale);
        for (const QSize& size : sizes) {
            // The height is part of the name here, as sizes may differ in it alone.
            const QString suffix = QStringLiteral("_%1_%2x%3").arg(look.name).arg(size.width()).arg(size.height());
            ScreenRig rig(size, look.dark);
            {
                // Empty callbacks will do, since the dialogs of this test are closed without
                // saving or choosing.
                Running shown(showQuantityEditDialog(rig.root.get(), line, {}, {}));
                QPointer<QObject> dialog = openSheet(rig, "quantityEditDialog");
                ASSERT_TRUE(dialog);
                // Either a width under 360 or a height under 600 is enough: 400 × 560 is compact
                // by its height alone.
                EXPECT_EQ(dialog->property("compact").toBool(), size.width() < 360 || size.height() < 600);
                rig.inspect("order_quantity_dialog" + suffix);
                rig.tap("quantityEditClose");
                ASSERT_TRUE(shown.wait());
            }
            // Only the quantity dialog is tested on the short screen; the others need at least
            // 600.
            if (size.height() < 600) continue;
            for (const bool withComment : {false, true}) {
                TicketProductModel commented = line;
                if (withComment) commented.comment = QStringLiteral("no sugar, <i>please</i>");
                Running shown(showProductCommentSheet(rig.root.get(), commented, {}));
                ASSERT_TRUE(openSheet(rig, "productCommentSheet"));
                // The clear button is there only when the line already has a comment to clear.
                EXPECT_EQ(rig.item("productCommentClear") != nullptr, withComment);
                rig.inspect(QStringLiteral("order_comment_sheet_%1").arg(withComment ? "clear" : "new") + suffix);
                // Closed by the Escape key here, so the way out without a button is covered too.
                QTest::keyClick(&rig.view, Qt::Key_Escape);
                ASSERT_TRUE(shown.wait());
            }
            {
                Running shown(showMoveProductSheet(rig.root.get(), line.title, {{"g1", 1}, {"g3", 3}}, {}));
                ASSERT_TRUE(openSheet(rig, "moveProductSheet"));
                rig.inspect("order_move_product_sheet" + suffix);
                rig.tap("moveProductCancel");
                ASSERT_TRUE(shown.wait());
            }
            {
                Running shown(askTypeChange(rig.root.get()));
                ASSERT_TRUE(openSheet(rig, "changeTypeDialog"));
                rig.inspect("order_change_type" + suffix);
                rig.tap("changeTypeCancel");
                ASSERT_TRUE(shown.wait());
            }
        }
    }
    switchLocale(kFallbackLocale);
}

}  // namespace
