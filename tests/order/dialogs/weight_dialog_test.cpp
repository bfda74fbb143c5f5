/*
 * Drives WeightProductModalController the way its keypad, text field and unit switch would, and
 * checks the text, the grams, the price and the amount handed over. The entered text and the
 * selected unit are the shared state: keys, quick amounts and setText() change the text, and
 * grams(), total() and valid() follow from both. Prices are per 100 g, while the confirmed amount
 * is in kilograms. The confirm action runs only after confirm(), then sheetClosed(), then a pass
 * of the event loop.
 */
#include "dialog_fixtures.h"

#include "core/utils/unit_utils.h"
#include "data/models/ticket_model.h"
#include "presentation/widgets/products/weight_product_modal_controller.h"

using namespace quenla;
using namespace quenla::test;

namespace {

// 40.00 per 100 g.
constexpr const char* kCheese = R"({"id": "9", "name": "Cheese", "price": 40, "categoryId": "2",
                                    "isWeightGoods": true, "amountType": "g"})";

// Changes only the amount type, so the price of 40 and the id stay the same whichever units the
// dialog picks.
ProductModel weighed(const QString& amountType) {
    ProductModel p = productFromJson(kCheese);
    p.amountType = amountType;
    return p;
}

// The amounts start at -1, which no valid entry can deliver, so an untouched recorder is easy to
// tell from a confirmed weight. The action takes two amounts, and the tests expect them to be
// equal.
struct ConfirmedWeight {
    int calls = 0;
    QString productId;
    double amount = -1;
    double sameAmount = -1;
    OnWeightConfirm action() {
        return [this](const ProductModel& p, double a, double b) {
            ++calls;
            productId = p.id;
            amount = a;
            sameAmount = b;
        };
    }
};

TEST(WeightDialog, Keypad) {
    struct Row {
        const char* name;
        QString start;
        QStringList keys;  // "<" backspace, "<<" long press
        QString text;
    };
    // A lone 0 is replaced by the next digit, so zeros do not pile up in front, while zeros after
    // a point or another digit stay. A key must be exactly one character from 0 to 9 or a point:
    // "12" is ignored as a whole, and so is the Arabic-Indic digit five, although Unicode counts
    // it as a digit.
    const Row rows[] = {
        {"\"\" + 0", "", {"0"}, "0"},
        {"0 + 5", "0", {"5"}, "5"},
        {"0 + 0", "0", {"0"}, "0"},
        {"a point first", "", {"."}, "0."},
        {"0. + 5", "0.", {"5"}, "0.5"},
        {"12 + .", "12", {"."}, "12."},
        {"a second point is ignored", "", {".", "5", "."}, "0.5"},
        {"backspace removes the last character", "0.5", {"<"}, "0."},
        {"backspace on an empty text", "", {"<"}, ""},
        {"a long press clears", "123.5", {"<<"}, ""},
        {"many digits and decimals", "", {"1", "2", "3", "4", "5", ".", "1", "2", "3", "4"}, "12345.1234"},
        {"zeros typed after a point stay", "", {".", "0", "0", "7"}, "0.007"},
        {"zeros then a digit", "", {"0", "0", "7"}, "7"},
        {"zeros, a point and a digit", "0", {"0", ".", "5"}, "0.5"},
        {"a zero after a digit stays", "5", {"0", "0"}, "500"},
        {"anything else than a key is ignored", "1", {"a", "-", "12", "", "\u0665"}, "1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WeightProductModalController c;
        c.setup(weighed("g"), {});
        // Sets the starting text directly, so a row can begin in the middle of an entry.
        c.setText(row.start);
        for (const QString& key : row.keys) {
            if (key == u"<") c.deleteDigit();
            else if (key == u"<<") c.clear();
            else c.appendDigit(key);
        }
        EXPECT_EQ(c.text(), row.text);
    }
}

TEST(WeightDialog, KeyboardFilters) {
    struct Row {
        const char* typed;
        const char* kept;
    };
    // A comma becomes a point, and reading stops at the first character that does not fit: "1.2.3"
    // keeps "1.2" rather than "1.23", and "-5" keeps nothing. Leading zeros go last. Unlike the
    // keypad, the field leaves "00" as it is.
    const Row rows[] = {
        {"1,5", "1.5"},   {"07", "7"},       {"05.5", "5.5"},   {"0.05", "0.05"}, {"00", "00"},
        {"007", "7"},     {"0", "0"},        {"", ""},          {"1.2.3", "1.2"}, {"12a", "12"},
        {"-5", ""},       {"0,", "0."},      {"000.5", ".5"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.typed);
        EXPECT_EQ(WeightProductModalController::filterTyped(QString::fromUtf8(row.typed)), QString::fromUtf8(row.kept));
    }
    // The formatter alone.
    for (const auto& [in, out] : std::initializer_list<std::pair<const char*, const char*>>{
             {"", ""}, {"0.", "0."}, {"0", "0"}, {"7", "7"}, {"07", "7"}, {"00", "00"}, {"05.5", "5.5"}, {"0.05", "0.05"},
             {"000", "000"}, {"007", "7"}, {"0070", "70"}, {"000.5", ".5"}, {"10", "10"}, {"100.05", "100.05"},
             {".", "."}, {"00.", "."}, {"0.0", "0.0"}}) {
        SCOPED_TRACE(in);
        // Text made only of zeros stays, and so does a single zero before a point. Otherwise all
        // leading zeros go, even those before a point, so "000.5" becomes ".5".
        EXPECT_EQ(NoLeadingZerosFormatter::formatEditUpdate(QString::fromUtf8(in)), QString::fromUtf8(out));
    }
    // A typed comma reads as a point.
    WeightProductModalController c;
    c.setup(weighed("g"), {});
    c.setText(QStringLiteral("1,5"));
    EXPECT_DOUBLE_EQ(c.enteredValue(), 1.5);
}

TEST(WeightDialog, UnitsByAmountType) {
    struct Row {
        const char* amountType;
        QString small, large;
        QString smallLabel;
    };
    // Litres are recognised in short and long spellings and in either case. Everything else falls
    // back to grams and kilograms, including "piece" and an empty type.
    const Row rows[] = {
        {"l", "ml", "L", "ml"},     {"liter", "ml", "L", "ml"}, {"L", "ml", "L", "ml"}, {"Litre", "ml", "L", "ml"},
        {"gr", "g", "kg", "g"},     {"piece", "g", "kg", "g"},  {"whatever", "g", "kg", "g"}, {"", "g", "kg", "g"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.amountType);
        WeightProductModalController c;
        c.setup(weighed(QString::fromUtf8(row.amountType)), {});
        EXPECT_EQ(c.smallUnit(), row.small);
        // The small unit is the one selected at the start.
        EXPECT_EQ(c.weightUnit(), row.small);
        ASSERT_EQ(c.units().size(), 2);
        EXPECT_EQ(c.units()[1].toMap().value("code").toString(), row.large);
        EXPECT_EQ(c.weightUnitLabel(), row.smallLabel);
        EXPECT_TRUE(c.unitPriceText().endsWith(QStringLiteral(" / 100") + row.smallLabel)) << c.unitPriceText().toStdString();
    }
    EXPECT_EQ(UnitUtils::getLocalizedUnit("gr"), "gr");
    EXPECT_EQ(UnitUtils::getLocalizedUnit("L"), "L");
    EXPECT_EQ(UnitUtils::getBaseUnit("Litre"), "L");
    // An unknown unit becomes "pc" here, whereas the dialog treats an unknown amount type as
    // grams.
    EXPECT_EQ(UnitUtils::getBaseUnit("bucket"), "pc");
}

TEST(WeightDialog, AmountPriceAndUnitSwitch) {
    ConfirmedWeight got;
    WeightProductModalController c;
    c.setup(weighed("g"), got.action());
    for (const char* key : {"2", "5", "0"}) c.appendDigit(QString::fromUtf8(key));
    EXPECT_EQ(c.grams(), 250);
    // 250 g at 40.00 per 100 g: 2.5 * 40 = 100.
    EXPECT_DOUBLE_EQ(c.total(), 100.00);
    EXPECT_EQ(c.quickAmounts(), (QStringList{"50", "100", "250", "500", "1000"}));
    // The same number read in kilograms.
    c.selectUnit("kg");
    // Switching the unit keeps the text and does not convert it, so 250 now means 250 kg, or
    // 250000 g, and the price grows a thousandfold. The quick amounts change with the unit.
    EXPECT_EQ(c.text(), "250");
    EXPECT_EQ(c.grams(), 250000);
    EXPECT_DOUBLE_EQ(c.total(), 100000.00);
    EXPECT_EQ(c.quickAmounts(), (QStringList{"0.1", "0.25", "0.5", "1", "2"}));
    c.selectUnit("L");  // not a unit of this product
    EXPECT_EQ(c.weightUnit(), "kg");
    // Back to grams, so that the confirmation hands over 250 g as 0.25 kg.
    c.selectUnit("g");
    c.confirm();
    c.sheetClosed();
    settleEvents();
    ASSERT_EQ(got.calls, 1);
    EXPECT_EQ(got.productId, "9");
    EXPECT_DOUBLE_EQ(got.amount, 0.25);
    EXPECT_DOUBLE_EQ(got.sameAmount, 0.25);
}

TEST(WeightDialog, HalfAKilogramConfirmsHalfAndAddsFiveHundredGrams) {
    ConfirmedWeight got;
    WeightProductModalController c;
    c.setup(weighed("g"), got.action());
    c.selectUnit("kg");
    c.pickQuickAmount("0.5");
    EXPECT_EQ(c.text(), "0.5");
    c.confirm();
    c.sheetClosed();
    settleEvents();
    ASSERT_EQ(got.calls, 1);
    EXPECT_DOUBLE_EQ(got.amount, 0.5);
    // Converting the confirmed kilograms back has to give the whole 500 g.
    EXPECT_EQ(gramsFromKilograms(got.amount), 500);
}

TEST(WeightDialog, TheButtonNeedsAtLeastOneWholeGram) {
    struct Row {
        const char* text;
        const char* unit;
        bool valid;
        bool framed;  // the field's frame is highlighted
    };
    // The entry is rounded to whole grams and needs at least one: 0.4 g gives 0, 0.5 g gives 1,
    // and 0.0004 kg is 0.4 g again. The frame asks only for a finite number above zero, so 0.4 is
    // framed but not valid. 1e400 is beyond the range of a double and counts as no amount.
    const Row rows[] = {
        {"", "g", false, false},      {"0", "g", false, false},    {"0.", "g", false, false},
        {".", "g", false, false},     {"0.4", "g", false, true},   {"0.5", "g", true, true},
        {"1", "g", true, true},       {"0.0004", "kg", false, true}, {"0.001", "kg", true, true},
        {"inf", "g", false, false},   {"nan", "g", false, false},  {"1e400", "g", false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.text) + " " + row.unit);
        ConfirmedWeight got;
        WeightProductModalController c;
        c.setup(weighed("g"), got.action());
        c.selectUnit(QString::fromUtf8(row.unit));
        c.setText(QString::fromUtf8(row.text));
        EXPECT_EQ(c.valid(), row.valid);
        EXPECT_EQ(c.hasAmount(), row.framed);
        // Called for invalid rows too: the sheet then closes without a confirmation and the action
        // must stay silent.
        c.confirm();
        c.sheetClosed();
        settleEvents();
        EXPECT_EQ(got.calls, row.valid ? 1 : 0);
    }
}

TEST(WeightDialog, AnyOtherCloseHandsOverNothing) {
    ConfirmedWeight got;
    WeightProductModalController c;
    c.setup(weighed("g"), got.action());
    // 300 g is a valid amount, so only the close coming before confirm() keeps the action from
    // running.
    c.setText("300");
    c.sheetClosed();
    c.confirm();
    settleEvents();
    EXPECT_EQ(got.calls, 0);
}

TEST(WeightDialog, APromotionThatStartsWhileTheDialogIsOpenReprices) {
    FakeClock clock;
    const QDateTime local = clock.now().toLocalTime();
    // The start below is a plain time of day; close to midnight, adding minutes would wrap it to
    // the next day.
    ASSERT_LT(local.time(), QTime(23, 0));
    ProductModel cheese = weighed("g");
    cheese.id = QStringLiteral("7");  // the promotion's product
    LoadedPromotions promotions(clock, 25, local.addSecs(5 * 60).time().toString(QStringLiteral("HH:mm")));
    WeightProductModalController c;
    c.setup(cheese, {});
    c.watchPromotions(promotions.notifier.get());
    c.setText("250");
    EXPECT_DOUBLE_EQ(c.total(), 100.00);
    clock.advance(10 * 60 * 1000);
    // The new key both changes the weight and brings in the price that now applies: 40 less 25
    // percent is 30, and 2500 g cost 25 * 30 = 750.
    c.appendDigit("0");  // 2500 g
    EXPECT_DOUBLE_EQ(c.unitPrice(), 30.00);
    EXPECT_DOUBLE_EQ(c.total(), 750.00);
}

}  // namespace
