/*
 * Checks the choice rules, prices and confirmation of ModifiersModalController by calling it
 * directly, with no sheet on screen. Each test parses one of the JSON products, passes it to
 * setup() together with an optional confirm action, preselected ids and an edited line, and then
 * drives toggle(), changeCount() and the quantity calls. Confirmation runs in steps: confirm()
 * requests the close, sheetClosed() reports it, and the action runs on a later pass of the event
 * loop. Tests that look at the outcome therefore call settleEvents() before they read the
 * Confirmed recorder.
 */
#include "dialog_fixtures.h"

#include "presentation/widgets/products/modifiers_modal_controller.h"

#include <QJsonArray>

#include <cmath>

using namespace quenla;
using namespace quenla::test;

namespace {

// Milk: required, one choice. Syrups: several, at most 2. Toppings: at least 2.
constexpr const char* kLatteJson = R"({
  "id": "7", "name": "Latte <b>big</b>", "price": 10, "categoryId": "3",
  "modifierGroups": [
    {"id": "milk", "name": "Milk", "isRequired": true, "allowMultiple": false, "modifiers": [
      {"id": "11", "name": "Oat", "price": 2.5},
      {"id": "12", "name": "Soy", "price": 1.5},
      {"id": "13", "name": "Almond", "price": 3, "isAvailable": false}]},
    {"id": "syrup", "name": "Syrup", "isRequired": false, "allowMultiple": true, "maxSelection": 2, "modifiers": [
      {"id": "21", "name": "Vanilla", "price": 1, "image": "img/vanilla.png", "brutto": 15},
      {"id": "22", "name": "Caramel", "price": 1},
      {"id": "23", "name": "Hazelnut", "price": 1}]},
    {"id": "top", "name": "Toppings", "isRequired": false, "allowMultiple": true, "minSelection": 2, "modifiers": [
      {"id": "31", "name": "Cream", "price": 0},
      {"id": "32", "name": "Cocoa", "price": 0},
      {"id": "33", "name": "Cinnamon", "price": 0}]}]
})";

// One optional group with one modifier of 5.00 (id 41), as on an edited line.
constexpr const char* kSoupJson = R"({
  "id": "8", "name": "Soup", "price": 40, "categoryId": "x",
  "modifierGroups": [
    {"id": "extra", "name": "Extra", "isRequired": false, "allowMultiple": true, "modifiers": [
      {"id": "41", "name": "Bread", "price": 5}]}]
})";

// Records what the confirm action receives and how often it runs. The lambda from action()
// captures this, so the recorder has to stay at its address and outlive the pending call; the
// tests declare it before the controller for that reason.
struct Confirmed {
    int calls = 0;
    ProductModel product;
    QList<SelectedModifier> modifiers;
    int quantity = 0;
    OnModifiersConfirm action() {
        return [this](const ProductModel& p, const QList<SelectedModifier>& m, int q) {
            ++calls;
            product = p;
            modifiers = m;
            quantity = q;
        };
    }
};

// The price of 5 equals that of Bread in kSoupJson, so the expected totals hold whichever of the
// two prices is used. The uuid derives from the id alone, so two modifiers built with the same id
// also share a uuid.
TicketModifierModel lineModifier(qint64 id, qint64 quantity) {
    TicketModifierModel m;
    m.uuid = QStringLiteral("m-%1").arg(id);
    m.modifierId = id;
    m.quantity = quantity;
    m.price = 5;
    return m;
}

// The meaning of quantity depends on weight: grams for a weight line, pieces otherwise. The
// product id, title and price match kSoupJson, which is the product every edited line here is
// opened with.
TicketProductModel line(bool weight, qint64 quantity, QList<TicketModifierModel> modifiers) {
    TicketProductModel l;
    l.uuid = QStringLiteral("line-1");
    l.productId = 8;
    l.title = QStringLiteral("Soup");
    l.price = 40;
    l.quantity = quantity;
    l.isWeightGoods = weight;
    l.amountType = weight ? QStringLiteral("g") : QStringLiteral("piece");
    l.modifiers = std::move(modifiers);
    return l;
}

// The starting point of every rule row: Oat chosen, two toppings chosen (valid).
void startValid(ModifiersModalController& c) {
    c.toggle("milk", "11");
    c.toggle("top", "31");
    c.toggle("top", "32");
}

TEST(ModifierDialog, GroupRules) {
    // A row's act starts from an empty selection and calls startValid() itself when it needs a
    // valid one. The three lists are compared in order, so they also pin the order of selection.
    struct Row {
        const char* name;
        std::function<void(ModifiersModalController&)> act;
        QStringList milk, syrup, top;
        bool valid;
        QHash<QString, int> counts;  // counts expected after the act
    };
    // Deselecting resets a count. In the replacement row Oat is raised to 2, then Soy takes its
    // place and Oat reads 1 again; counting Cream down from 1 to 0 removes it, and it too reads 1
    // afterwards. The minimum holds for a group that is not required: one topping of two leaves
    // the dialog invalid.
    const Row rows[] = {
        {"nothing chosen: the required group is empty", [](auto&) {}, {}, {}, {}, false, {}},
        {"required chosen but one topping of at least two", [](auto& c) { c.toggle("milk", "11"); c.toggle("top", "31"); },
         {"11"}, {}, {"31"}, false, {}},
        {"required and two toppings", startValid, {"11"}, {}, {"31", "32"}, true, {}},
        {"single choice: another replaces the first",
         [](auto& c) { startValid(c); c.changeCount("milk", "11", 1); c.toggle("milk", "12"); },
         {"12"}, {}, {"31", "32"}, true, {{"11", 1}, {"12", 1}}},
        {"single choice: tapping the chosen one again empties the group",
         [](auto& c) { startValid(c); c.toggle("milk", "11"); }, {}, {}, {"31", "32"}, false, {}},
        {"at most two: a third is ignored",
         [](auto& c) { startValid(c); c.toggle("syrup", "21"); c.toggle("syrup", "22"); c.toggle("syrup", "23"); },
         {"11"}, {"21", "22"}, {"31", "32"}, true, {}},
        {"at most two: dropping one lets another in",
         [](auto& c) {
             // Syrup is full with 21 and 22. Toggling 21 off frees a place, and 23 joins behind
             // the remaining 22, hence the expected order 22, 23.
             startValid(c);
             c.toggle("syrup", "21");
             c.toggle("syrup", "22");
             c.toggle("syrup", "21");
             c.toggle("syrup", "23");
         },
         {"11"}, {"22", "23"}, {"31", "32"}, true, {}},
        {"counting down to 0 deselects",
         [](auto& c) { startValid(c); c.changeCount("top", "31", -1); }, {"11"}, {}, {"32"}, false, {{"31", 1}}},
        {"counting up has no limit",
         [](auto& c) { startValid(c); for (int i = 0; i < 20; ++i) c.changeCount("milk", "11", 1); },
         {"11"}, {}, {"31", "32"}, true, {{"11", 21}}},
        {"a count on a modifier not chosen changes nothing",
         [](auto& c) { startValid(c); c.changeCount("syrup", "21", 3); }, {"11"}, {}, {"31", "32"}, true, {{"21", 1}}},
        {"an unavailable modifier is inert",
         [](auto& c) { startValid(c); c.toggle("milk", "13"); c.changeCount("milk", "13", 1); },
         {"11"}, {}, {"31", "32"}, true, {}},
        {"an id the group does not hold is ignored",
         [](auto& c) { startValid(c); c.toggle("milk", "21"); c.toggle("nogroup", "11"); },
         {"11"}, {}, {"31", "32"}, true, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ModifiersModalController c;
        // A new controller for each row keeps choices and counts from leaking into the next one.
        c.setup(productFromJson(kLatteJson), {});
        row.act(c);
        EXPECT_EQ(c.selectedIn("milk"), row.milk);
        EXPECT_EQ(c.selectedIn("syrup"), row.syrup);
        EXPECT_EQ(c.selectedIn("top"), row.top);
        EXPECT_EQ(c.valid(), row.valid);
        // Only the ids a row names are checked; an empty hash makes no statement about counts.
        for (auto it = row.counts.cbegin(); it != row.counts.cend(); ++it) EXPECT_EQ(c.count(it.key()), it.value()) << it.key().toStdString();
    }
}

// For a new line the quantity starts at 1, stays there on a decrease, then goes to 3 and back to
// 2. The edited line holds 2 pieces, yet quantity() reads 1 and an increase leaves it so.
TEST(ModifierDialog, LineQuantityOnlyForANewLineAndNeverBelowOne) {
    ModifiersModalController c;
    c.setup(productFromJson(kLatteJson), {});
    c.decreaseQuantity();
    EXPECT_EQ(c.quantity(), 1);
    c.increaseQuantity();
    c.increaseQuantity();
    c.decreaseQuantity();
    EXPECT_EQ(c.quantity(), 2);

    ModifiersModalController editing;
    editing.setup(productFromJson(kSoupJson), {}, {}, line(false, 2, {}));
    editing.increaseQuantity();
    EXPECT_EQ(editing.quantity(), 1);
    EXPECT_TRUE(editing.editing());
}

TEST(ModifierDialog, Totals) {
    // New line: quantity 3, unit 10.00, Oat 2.50 counted twice; two free toppings.
    {
        ModifiersModalController c;
        c.setup(productFromJson(kLatteJson), {});
        startValid(c);
        c.changeCount("milk", "11", 1);
        for (int i = 0; i < 2; ++i) c.increaseQuantity();
        // The modifiers belong to the unit and are multiplied with it: 3 * (10.00 + 2 * 2.50) =
        // 45.00.
        EXPECT_DOUBLE_EQ(c.total(), 45.00);
    }
    struct Row {
        const char* name;
        TicketProductModel edited;
        QSet<QString> ids;
        double total;
    };
    // An edited line is priced with its own quantity, although quantity() reads 1 for it. By
    // weight, 250 g cost 250 / 100 * 40 = 100 and Bread is added once. By piece, Bread is
    // multiplied too: 2 * (40 + 5) = 90. Two line modifiers for id 41 with 1 and 2 add up to 3,
    // giving 2 * (40 + 3 * 5) = 110.
    const Row rows[] = {
        {"a weight line of 250 g at 40.00 per 100 g: the modifier once", line(true, 250, {lineModifier(41, 1)}), {"41"}, 100.00 + 5.00},
        {"a piece line of 2 at 40.00: the modifier per piece", line(false, 2, {lineModifier(41, 1)}), {"41"}, 80.00 + 10.00},
        {"ids the groups no longer hold add nothing", line(false, 2, {lineModifier(99, 3), lineModifier(41, 1)}), {"41", "99"},
         80.00 + 10.00},
        {"a modifier on several line modifiers counts their sum", line(false, 2, {lineModifier(41, 1), lineModifier(41, 2)}),
         {"41"}, 80.00 + 30.00},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ModifiersModalController c;
        c.setup(productFromJson(kSoupJson), {}, row.ids, row.edited);
        // Id 99 is preselected in one row but belongs to no group, so it must not show up in the
        // selection either.
        EXPECT_EQ(c.selectedIn("extra"), QStringList{"41"});
        EXPECT_DOUBLE_EQ(c.total(), row.total);
    }
}

TEST(ModifierDialog, InitialSelectionFollowsTheGroupOrderAndCountsStartAtOne) {
    ModifiersModalController c;
    // The ids come as a set without a useful order, so the order of the product's groups decides:
    // 31 before 33. The id 999 matches no modifier and is dropped.
    c.setup(productFromJson(kLatteJson), {}, {"33", "31", "22", "999"});
    EXPECT_EQ(c.selectedIn("top"), (QStringList{"31", "33"}));
    EXPECT_EQ(c.selectedIn("syrup"), QStringList{"22"});
    EXPECT_EQ(c.count("31"), 1);
    // A line modifier of quantity 0 on a chosen id still counts 1.
    ModifiersModalController edited;
    // A chosen modifier cannot have a count below 1, so the stored 0 is raised.
    edited.setup(productFromJson(kSoupJson), {}, {"41"}, line(false, 1, {lineModifier(41, 0)}));
    EXPECT_EQ(edited.count("41"), 1);
}

TEST(ModifierDialog, ConfirmationHandsTheChoiceOverOnceAfterTheClose) {
    Confirmed got;
    ModifiersModalController c;
    c.setup(productFromJson(kLatteJson), got.action());
    int closeRequests = 0;
    QObject::connect(&c, &ChoiceSheetController::closeRequested, [&] { ++closeRequests; });

    c.confirm();  // invalid: nothing happens
    EXPECT_EQ(closeRequests, 0);
    EXPECT_FALSE(c.confirmed());

    startValid(c);
    // Caramel is chosen before Vanilla, against the order of the product, so that the check below
    // can tell selection order from group order.
    c.toggle("syrup", "22");
    c.toggle("syrup", "21");
    // The second argument is the modifier and the third a difference, not a new value: 1 + 2 = 3.
    c.changeCount("syrup", "21", 2);
    c.increaseQuantity();
    c.confirm();
    // The second call must not request another close, since the first one is still pending.
    c.confirm();
    EXPECT_EQ(closeRequests, 1);
    // Running the event loop here shows that confirm() has not queued the action itself; it waits
    // for the close.
    settleEvents();
    EXPECT_EQ(got.calls, 0) << "called before the sheet closed";
    // Changes after the confirmation are not taken.
    c.toggle("syrup", "23");
    c.sheetClosed();
    EXPECT_EQ(got.calls, 0) << "called inside the close";
    settleEvents();
    // A repeated close report must not run the action a second time.
    c.sheetClosed();
    settleEvents();
    ASSERT_EQ(got.calls, 1);
    EXPECT_EQ(got.product.id, "7");
    EXPECT_EQ(got.quantity, 2);
    // Oat, Caramel, Vanilla, Cream and Cocoa, listed group by group in the order of the product.
    ASSERT_EQ(got.modifiers.size(), 5);
    // The whole struct is compared, so the group's id and name, the image, the brutto value and
    // the count of 3 all have to be carried over.
    const SelectedModifier vanilla{"21", "Vanilla", "syrup", "Syrup", 1, QStringLiteral("img/vanilla.png"), 15.0, 3};
    EXPECT_EQ(got.modifiers[0].modifierId, "11");
    EXPECT_EQ(got.modifiers[1].modifierId, "22");  // selection order inside a group
    EXPECT_EQ(got.modifiers[2], vanilla);
    EXPECT_EQ(got.modifiers[3].modifierId, "31");
    EXPECT_EQ(vanilla.toJson(), (QJsonObject{{"modifierId", "21"}, {"modifierName", "Vanilla"}, {"groupId", "syrup"},
                                             {"groupName", "Syrup"}, {"price", 1}, {"image", "img/vanilla.png"},
                                             {"brutto", 15}, {"quantity", 3}}));
    // Cream has no image. A missing key would read as Undefined, which differs from Null, so this
    // also proves that the key is written.
    EXPECT_EQ(got.modifiers[3].toJson().value("image"), QJsonValue(QJsonValue::Null));
}

TEST(ModifierDialog, AnEditedLineConfirmsQuantityOne) {
    Confirmed got;
    ModifiersModalController c;
    // The line's 4 pieces are not handed back, since the quantity of an edited line is not changed
    // here. The modifier's count of 2 does come through.
    c.setup(productFromJson(kSoupJson), got.action(), {"41"}, line(false, 4, {lineModifier(41, 2)}));
    c.confirm();
    c.sheetClosed();
    settleEvents();
    ASSERT_EQ(got.calls, 1);
    EXPECT_EQ(got.quantity, 1);
    ASSERT_EQ(got.modifiers.size(), 1);
    EXPECT_EQ(got.modifiers[0].quantity, 2);
}

TEST(ModifierDialog, AnyOtherCloseHandsOverNothing) {
    Confirmed got;
    ModifiersModalController c;
    c.setup(productFromJson(kLatteJson), got.action());
    // The choice is valid, so nothing but the close without a confirmation can keep the action
    // from running.
    startValid(c);
    c.sheetClosed();
    c.confirm();  // too late: the sheet is gone
    settleEvents();
    EXPECT_EQ(got.calls, 0);
    EXPECT_FALSE(c.confirmed());
}

TEST(ModifierDialog, AThrowingConfirmActionIsContained) {
    ModifiersModalController c;
    c.setup(productFromJson(kSoupJson), [](const ProductModel&, const QList<SelectedModifier>&, int) {
        throw std::runtime_error("add failed");
    });
    // The only group of the soup is optional, so the dialog is valid with nothing chosen and the
    // action is really reached.
    c.confirm();
    c.sheetClosed();
    settleEvents();  // a throw here would end the test program
    SUCCEED();
}

TEST(ModifierDialog, APromotionThatStartsWhileTheDialogIsOpenReprices) {
    FakeClock clock;
    const QDateTime local = clock.now().toLocalTime();
    // The start is a time of day without a date. The check below keeps the clock clear of
    // midnight, where ten minutes more would wrap to a small time such as 00:05 and the window
    // would not lie ahead.
    const QString startsAt = local.addSecs(10 * 60).time().toString(QStringLiteral("HH:mm"));
    ASSERT_LT(local.time(), QTime(23, 0)) << "the fake clock's local time leaves no room for the window";
    LoadedPromotions promotions(clock, 20, startsAt);

    ModifiersModalController c;
    c.setup(productFromJson(kLatteJson), {});
    c.watchPromotions(promotions.notifier.get());
    startValid(c);
    EXPECT_DOUBLE_EQ(c.unitPrice(), 10.00);
    EXPECT_DOUBLE_EQ(c.total(), 12.50);

    // Fifteen minutes pass the start, which was set ten minutes ahead.
    clock.advance(15 * 60 * 1000);
    int changes = 0;
    // Connected after the clock has moved, so it counts from here on: one call gives one signal,
    // even though count and price both change.
    QObject::connect(&c, &ModifiersModalController::changed, [&] { ++changes; });
    c.changeCount("milk", "11", 1);  // the next change draws the prices again
    EXPECT_EQ(changes, 1);
    EXPECT_DOUBLE_EQ(c.unitPrice(), 8.00);
    // The 20 percent come off the product alone, 10.00 to 8.00; Oat keeps its price, 2 * 2.50.
    EXPECT_DOUBLE_EQ(c.total(), 8.00 + 5.00);
    // A product outside the promotion keeps its price.
    ModifiersModalController soup;
    soup.setup(productFromJson(kSoupJson), {});
    soup.watchPromotions(promotions.notifier.get());
    EXPECT_DOUBLE_EQ(soup.unitPrice(), 40.00);
}

}  // namespace
