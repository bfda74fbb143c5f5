/*
 * Checks the price, discount, weight and unit arithmetic of ticket models against tables of worked
 * figures. Small builders make lines and tickets directly, without JSON, so prices and quantities
 * reach the methods exactly as given. Line totals feed guest and ticket subtotals, and discounts,
 * printed totals and the amount still due follow from those. Unit texts depend on the current
 * locale, which is shared state: the test that switches it sets the fallback locale again at its
 * end.
 */
#include "core/localization/localization.h"
#include "core/utils/unit_utils.h"
#include "data/models/ticket_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quenla {
namespace {

// For weight goods the quantity is in grams and the price is for 100 g; otherwise the quantity
// counts pieces and the price is for one.
TicketProductModel line(double price, qint64 quantity, bool weight = false, QList<TicketModifierModel> modifiers = {},
                        QString amountType = QStringLiteral("piece")) {
    // The counter lives as long as the process, so lines get distinct uuids across tests. Which
    // number a line gets depends on what ran before, so do not compare against a fixed one.
    static int next = 0;
    TicketProductModel out;
    out.uuid = QStringLiteral("l-%1").arg(++next);
    out.productId = 1;
    out.title = QStringLiteral("Item");
    out.price = price;
    out.quantity = quantity;
    out.isWeightGoods = weight;
    out.amountType = amountType;
    out.modifiers = modifiers;
    return out;
}

TicketModifierModel modifier(double price, qint64 quantity) { return {QStringLiteral("m"), 1, QStringLiteral("M"), price, quantity}; }

TicketModel ticketOf(QList<QList<TicketProductModel>> guests) {
    TicketModel t;
    t.uuid = QStringLiteral("t");
    // Each inner list becomes one guest. The guests share the uuid "g", so they cannot be told
    // apart by it.
    for (const auto& products : guests) t.guests.append({QStringLiteral("g"), products});
    return t;
}

TEST(TicketMoney, LineValuesWeightAgainstPiece) {
    struct Case {
        TicketProductModel line;
        double total, modifiers, lineTotal;
        const char* what;
    };
    // By weight, 120 x 250 / 100 = 300, and the modifiers 5 x 2 = 10 are added once, giving 310.
    // By piece, 12.5 x 3 = 37.5, and the modifiers 1.5 x 2 = 3 count for each of the three pieces,
    // giving 46.5.
    const QList<Case> cases = {
        {line(120.0, 250, true), 300.0, 0.0, 300.0, "250 g at 120 per 100 g"},
        {line(120.0, 250, true, {modifier(5.0, 2)}), 300.0, 10.0, 310.0, "weight: modifiers once"},
        {line(12.5, 3, false, {modifier(1.5, 2)}), 37.5, 9.0, 46.5, "piece: modifiers per piece"},
        {line(12.5, 0, false, {modifier(1.5, 2)}), 0.0, 0.0, 0.0, "no pieces"},
        {line(9.99, 1, false, {modifier(1.0, 1), modifier(0.5, 3)}), 9.99, 2.5, 12.49, "two modifiers"},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(c.line.totalPrice(), c.total) << c.what;
        EXPECT_DOUBLE_EQ(c.line.modifiersSubtotal(), c.modifiers) << c.what;
        EXPECT_DOUBLE_EQ(c.line.lineTotal(), c.lineTotal) << c.what;
        // Taking the full quantity with modifiers must agree with the line total, and a line with
        // no pieces must give 0.
        EXPECT_DOUBLE_EQ(c.line.partOfLine(c.line.quantity, true), c.line.quantity >= 1 ? c.lineTotal : 0.0) << c.what;
    }
}

TEST(TicketMoney, PartOfALine) {
    const TicketProductModel weight = line(120.0, 500, true, {modifier(5.0, 2)});
    const TicketProductModel piece = line(12.5, 3, false, {modifier(1.5, 2)});
    struct Case {
        // Held by reference, so the two lines above must outlive the table.
        const TicketProductModel& line;
        qint64 units;
        bool withModifiers;
        double expected;
    };
    // A part of a weighed line carries its modifiers in full: 200 of 500 g cost 240 + 10 = 250.
    // Pieces carry their own share: 12.5 x 2 + 3 x 2 = 31. Zero or negative units give 0, even
    // when modifiers are asked for.
    const QList<Case> cases = {
        {weight, 0, true, 0.0},      {weight, -2, true, 0.0},    {weight, 200, false, 240.0},
        {weight, 200, true, 250.0},  {piece, 1, false, 12.5},    {piece, 2, true, 31.0},
        {piece, -1, false, 0.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(c.line.partOfLine(c.units, c.withModifiers), c.expected) << c.units << " " << c.withModifiers;
}

TEST(TicketMoney, SubtotalsAndDiscounts) {
    const TicketModel empty = ticketOf({});
    EXPECT_EQ(empty.subtotal(), 0.0);
    EXPECT_EQ(empty.amountDue(0, 10), 0.0);
    EXPECT_EQ(ticketOf({{}, {}}).subtotal(), 0.0);

    const TicketModel t = ticketOf({{line(12.5, 3, false, {modifier(1.5, 2)})}, {line(120.0, 250, true)}});
    EXPECT_DOUBLE_EQ(t.guests[0].subtotal(), 46.5);
    EXPECT_DOUBLE_EQ(t.subtotal(), 346.5);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // A percentage counts only above 0 and up to 100; anything else means no discount. NaN
    // compares false with every number, so a check that only rejects p <= 0 or p > 100 would let
    // it through.
    for (double invalid : {0.0, -5.0, 100.5, inf, -inf, nan}) {
        EXPECT_EQ(t.discountAmount(invalid), 0.0) << invalid;
        EXPECT_DOUBLE_EQ(t.totalAfterDiscount(invalid), 346.5) << invalid;
        EXPECT_EQ(t.printedDiscount(invalid), 0.0) << invalid;
        EXPECT_DOUBLE_EQ(t.printedTotal(invalid), 346.5) << invalid;
    }
    EXPECT_DOUBLE_EQ(t.discountAmount(100), 346.5);
    EXPECT_DOUBLE_EQ(t.totalAfterDiscount(100), 0.0);

    // 99.99 at 15 %: on screen unrounded, on paper to the cent.
    const TicketModel odd = ticketOf({{line(99.99, 1)}});
    // The tolerance absorbs binary rounding but is far below a cent, so a value already rounded to
    // 15.00 would fail.
    EXPECT_NEAR(odd.discountAmount(15), 14.9985, 1e-9);
    EXPECT_NEAR(odd.totalAfterDiscount(15), 84.9915, 1e-9);
    EXPECT_DOUBLE_EQ(odd.printedDiscount(15), 15.0);
    // The printed total is what remains after the printed discount: 99.99 - 15.00 = 84.99, so the
    // figures on paper add up.
    EXPECT_DOUBLE_EQ(odd.printedTotal(15), 84.99);
}

TEST(TicketMoney, StillToPayRoundsHalvesAwayFromZero) {
    struct Case {
        double linePrice;
        double paid;
        double percent;
        double expected;
    };
    // Overpayment gives a negative amount and is rounded by the same rule: 10.0 - 10.125 = -0.125
    // becomes -0.13, not -0.12.
    const QList<Case> cases = {
        {10.125, 0, 0, 10.13},
        {10.0, 10.125, 0, -0.13},
        {100.0, 0, 10, 90.0},
        {100.0, 95.0, 10, -5.0},
        {0.005, 0, 0, 0.01},
        {99.99, 50.0, 15, 34.99},
    };
    for (const Case& c : cases) {
        const TicketModel t = ticketOf({{line(c.linePrice, 1)}});
        EXPECT_DOUBLE_EQ(t.amountDue(c.paid, c.percent), c.expected) << c.linePrice << " - " << c.paid;
    }
}

// Decimal halves that binary doubles hold just below the half: each figure is taken to the cent
// once, from its decimal value, and the amount asked equals the printed total.
TEST(TicketMoney, DecimalHalvesToTheCent) {
    struct Case {
        QList<TicketProductModel> lines;
        double percent;
        double paid;
        double subtotal, discount, total, toPay;
        const char* what;
    };
    // The order of rounding decides the cents. For 41.30 at 15 % the discount 6.195 becomes 6.20
    // and the total 35.10, while rounding 35.105 by itself would give 35.11. Two lines of 2.475
    // become 2.48 each and add up to 4.96, not 4.95. A modifier joins its line before rounding:
    // 2.475 + 0.5 = 2.975 gives 2.98.
    const QList<Case> cases = {
        {{line(41.30, 1)}, 15, 0, 41.30, 6.20, 35.10, 35.10, "41.30 at 15 %: 6.195 off"},
        {{line(41.30, 1)}, 15, 10, 41.30, 6.20, 35.10, 25.10, "the same, 10 paid"},
        {{line(18.90, 1)}, 5, 0, 18.90, 0.95, 17.95, 17.95, "18.90 at 5 %: 0.945 off"},
        {{line(84.50, 1)}, 5, 0, 84.50, 4.23, 80.27, 80.27, "84.50 at 5 %: 4.225 off"},
        {{line(3.35, 3)}, 10, 0, 10.05, 1.01, 9.04, 9.04, "3 x 3.35 at 10 %: 1.005 off"},
        {{line(0.99, 250, true)}, 0, 0, 2.48, 0, 2.48, 2.48, "250 g at 0.99 per 100 g: 2.475"},
        {{line(0.99, 250, true), line(0.99, 250, true)}, 0, 0, 4.96, 0, 4.96, 4.96, "each line to the cent"},
        {{line(0.99, 250, true, {modifier(0.5, 1)})}, 0, 0, 2.98, 0, 2.98, 2.98, "a line once, modifiers in"},
        {{line(0.945, 1)}, 0, 0, 0.95, 0, 0.95, 0.95, "0.945"},
        {{line(6.195, 1)}, 0, 0, 6.20, 0, 6.20, 6.20, "6.195"},
        {{line(2.475, 1)}, 0, 5, 2.48, 0, 2.48, -2.52, "2.475, more paid"},
        {{line(1.005, 1)}, 50, 0, 1.01, 0.51, 0.50, 0.50, "1.005 at 50 %"},
    };
    for (const Case& c : cases) {
        const TicketModel t = ticketOf({c.lines});
        EXPECT_DOUBLE_EQ(t.subtotal(), c.subtotal) << c.what;
        EXPECT_DOUBLE_EQ(t.printedDiscount(c.percent), c.discount) << c.what;
        EXPECT_DOUBLE_EQ(t.printedTotal(c.percent), c.total) << c.what;
        EXPECT_DOUBLE_EQ(t.amountDue(c.paid, c.percent), c.toPay) << c.what;
    }
}

TEST(TicketMoney, WeightText) {
    const QString g = translate("products.weightUnit.gram");
    const QString kg = translate("products.weightUnit.kilogram");
    const QString ml = translate("products.weightUnit.milliliter");
    const QString l = translate("products.weightUnit.liter");
    struct Case {
        TicketProductModel line;
        QString expected;
    };
    // The larger unit starts at 1000. Whole amounts show no decimals and others show two, so 1000
    // gives "1" and 1234 gives "1.23". The amount type only chooses between weight and volume: 750
    // with "kg" is still 750 g. For piece goods it is ignored.
    const QList<Case> cases = {
        {line(1, 750, true, {}, "kg"), "750 " + g},
        {line(1, 999, true, {}, "weight"), "999 " + g},
        {line(1, 1000, true, {}, "kg"), "1 " + kg},
        {line(1, 1500, true, {}, "g"), "1.50 " + kg},
        {line(1, 1234, true, {}, "kg"), "1.23 " + kg},
        {line(1, 250, true, {}, "ml"), "250 " + ml},
        {line(1, 2500, true, {}, "litre"), "2.50 " + l},
        {line(1, 3000, true, {}, "L"), "3 " + l},
        {line(1, 2, false, {}, "kg"), "2"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.line.weightString(), c.expected) << c.line.amountType.toStdString();
    // An untranslated key would appear on both sides of the rows above and pass there, so it is
    // ruled out here.
    EXPECT_NE(g, "products.weightUnit.gram");

    // The point stays a point whatever the language.
    switchLocale("uk_UA");
    // The unit name is translated afresh, because kg was fetched before the switch.
    EXPECT_EQ(line(1, 1500, true, {}, "kg").weightString(), "1.50 " + translate("products.weightUnit.kilogram"));
    switchLocale(kFallbackLocale);
}

TEST(TicketMoney, KilogramsToGrams) {
    struct Case {
        double kilograms;
        qint64 grams;
    };
    // Halves go away from zero: 0.0005 kg is 0.5 g and gives 1, and the negative gives -1. NaN and
    // infinity have no integer value and must give 0.
    const QList<Case> cases = {{0.25, 250},  {1.5, 1500}, {0.0005, 1}, {-0.0005, -1},
                               {0.0004, 0},  {2.0, 2000}, {std::numeric_limits<double>::quiet_NaN(), 0},
                               {std::numeric_limits<double>::infinity(), 0}};
    for (const Case& c : cases) EXPECT_EQ(gramsFromKilograms(c.kilograms), c.grams) << c.kilograms;
}

TEST(UnitUtils, CodesPairsAndNames) {
    struct Case {
        QString unit;
        QString base;
        bool volume;
    };
    const QList<Case> cases = {
        {"gr", "g", false},     {"Gram", "g", false},  {"G", "g", false},    {"KG", "kg", false},
        {"kilogram", "kg", false}, {"ml", "ml", true}, {"MilliLiter", "ml", true}, {"l", "L", true},
        {"Liter", "L", true},   {"litre", "L", true},  {"lb", "lb", false},  {"pound", "lb", false},
        {"oz", "oz", false},    {"ounce", "oz", false}, {"piece", "pc", false}, {"", "pc", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UnitUtils::getBaseUnit(c.unit), c.base) << c.unit.toStdString();
        EXPECT_EQ(UnitUtils::isVolumeType(c.unit), c.volume) << c.unit.toStdString();
        // Pounds, ounces and pieces also get the gram pair, so a pair does not prove that the unit
        // was metric.
        EXPECT_EQ(UnitUtils::getUnitPair(c.unit),
                  c.volume ? QStringList({"ml", "L"}) : QStringList({"g", "kg"}))
            << c.unit.toStdString();
    }
    const QList<std::pair<QString, QString>> names = {
        {"g", "products.weightUnit.gram"},       {"KG", "products.weightUnit.kilogram"},
        {"ml", "products.weightUnit.milliliter"}, {"L", "products.weightUnit.liter"},
        {"lb", "products.weightUnit.pound"},     {"oz", "products.weightUnit.ounce"},
        {"pc", "products.weightUnit.piece"},     {"Piece", "products.weightUnit.piece"},
    };
    for (const auto& [unit, key] : names) {
        EXPECT_EQ(UnitUtils::getLocalizedUnit(unit), translate(key)) << unit.toStdString();
        EXPECT_NE(translate(key), key);
    }
    // "Gram" and "liter" are known to getBaseUnit but are not translated here, so convert such a
    // word to its base code first.
    for (const QString& unchanged : {QStringLiteral("Gram"), QStringLiteral("liter"), QStringLiteral("box")})
        EXPECT_EQ(UnitUtils::getLocalizedUnit(unchanged), unchanged);
}

}  // namespace
}  // namespace quenla
