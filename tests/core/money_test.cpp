/*
 * Pins down in tables how amounts are rounded, shown, typed and multiplied, which currency a time
 * zone selects and what name a ticket's payment gets. Two ways of rounding live side by side: the
 * double-based helpers turn 1.005 into 1.00, while money::Kopecks reads the decimal value and
 * gives 101. The locale and the session currency are shared by the whole process, so the tests
 * that switch the locale set kFallbackLocale again before they end. A new case goes into the table
 * of its test; the loop under it needs no change.
 */
#include "core/localization/localization.h"
#include "core/utils/kopecks.h"
#include "core/utils/money_input.h"
#include "domain/tickets/pay_type_name.h"
#include "services/currency/currency_service.h"

#include <gtest/gtest.h>

#include <limits>

namespace quenla {
namespace {

const QChar nbsp(0x00A0);

TEST(CurrencyService, ChoosesByTimeZone) {
    struct Case {
        QString zone;
        QString code;
        QString symbol;
    };
    // The table also fixes the fallbacks: Europe/Minsk gives EUR, while Asia/Tokyo and an empty
    // zone give USD. The lower-case europe/kyiv gives USD as well, so zone names are matched with
    // their exact case.
    const QList<Case> cases = {
        {QStringLiteral("Europe/Kiev"), QStringLiteral("UAH"), QStringLiteral("₴")},
        {QStringLiteral("Europe/Kyiv"), QStringLiteral("UAH"), QStringLiteral("₴")},
        {QStringLiteral("Europe/Uzhgorod"), QStringLiteral("UAH"), QStringLiteral("₴")},
        {QStringLiteral("Europe/Zaporozhye"), QStringLiteral("UAH"), QStringLiteral("₴")},
        {QStringLiteral("Europe/Simferopol"), QStringLiteral("UAH"), QStringLiteral("₴")},
        {QStringLiteral("Europe/London"), QStringLiteral("GBP"), QStringLiteral("£")},
        {QStringLiteral("Europe/Warsaw"), QStringLiteral("PLN"), QStringLiteral("zł")},
        {QStringLiteral("Poland"), QStringLiteral("PLN"), QStringLiteral("zł")},
        {QStringLiteral("Europe/Minsk"), QStringLiteral("EUR"), QStringLiteral("€")},
        {QStringLiteral("Europe/Moscow"), QStringLiteral("RUB"), QStringLiteral("₽")},
        {QStringLiteral("America/New_York"), QStringLiteral("USD"), QStringLiteral("$")},
        {QStringLiteral("Asia/Riyadh"), QStringLiteral("SAR"), QString(QChar(0xFDFC))},
        {QStringLiteral("Asia/Dubai"), QStringLiteral("AED"), QStringLiteral("د.إ")},
        {QStringLiteral("Asia/Tokyo"), QStringLiteral("USD"), QStringLiteral("$")},
        {QString(), QStringLiteral("USD"), QStringLiteral("$")},
        {QStringLiteral("europe/kyiv"), QStringLiteral("USD"), QStringLiteral("$")},
    };
    for (const Case& c : cases) {
        CurrencyService service;
        // The first call leaves a choice behind that the second has to replace. Without it, an
        // update that returned early on an empty zone could pass unnoticed on a fresh service.
        service.updateFromTimezone(QStringLiteral("Europe/Paris"));
        service.updateFromTimezone(c.zone);
        EXPECT_EQ(service.code(), c.code) << c.zone.toStdString();
        EXPECT_EQ(service.symbol(), c.symbol) << c.zone.toStdString();
    }
}

TEST(MoneyText, FormatsByCurrency) {
    // The hryvnia as Ukrainian writes it, the rest as English does.
    struct Case {
        double amount;
        QString code;
        QString symbol;
        bool forceMinus;
        QString expected;
    };
    // Three rows show the rounding: 999.999 carries into a new group and becomes 1 000,00; 0.125
    // is an exact tie in binary and goes away from zero to 0.13; 1.005 is stored slightly below
    // its decimal value and stays at 1.00.
    const QList<Case> cases = {
        {1234.5, "UAH", "₴", false, QStringLiteral("1") + nbsp + "234,50" + nbsp + "₴"},
        {1234.5, "USD", "$", false, "$1,234.50"},
        {-0.004, "USD", "$", false, "$0.00"},
        {-12, "EUR", "€", false, "-€12.00"},
        {12, "UAH", "₴", true, QStringLiteral("-12,00") + nbsp + "₴"},
        {1234567, "GBP", "£", false, "£1,234,567.00"},
        {0, "UAH", "₴", false, QStringLiteral("0,00") + nbsp + "₴"},
        {999.999, "UAH", "₴", false, QStringLiteral("1") + nbsp + "000,00" + nbsp + "₴"},
        {0.125, "USD", "$", false, "$0.13"},
        {1.005, "USD", "$", false, "$1.00"},
        {-0.001, "UAH", "₴", true, QStringLiteral("0,00") + nbsp + "₴"},
        {100, "USD", "$", false, "$100.00"},
        {-1234.567, "UAH", "₴", false, QStringLiteral("-1") + nbsp + "234,57" + nbsp + "₴"},
    };
    for (const Case& c : cases) {
        switchLocale(c.code == "UAH" ? QStringLiteral("uk_UA") : QStringLiteral("en_US"));
        EXPECT_EQ(formatMoney(c.amount, c.code, c.symbol, c.forceMinus), c.expected) << c.amount << " " << c.code.toStdString();
    }
    // The locale outlives the test, so a later one would otherwise run in whatever the last row
    // had set.
    switchLocale(kFallbackLocale);
}

// What shows as zero carries no minus, asked for or not, on screen and on paper.
TEST(MoneyText, AZeroCarriesNoMinus) {
    struct Case {
        const char* name;
        double amount;
        bool forceMinus;
        QString screen;
        QString paper;
    };
    // forceMinus sets the sign and does not flip it: -12.5 taken away is still -12.50. The sign
    // follows the rounded value, so -0.004 loses its minus while -0.005 becomes -0.01 and keeps
    // it. On paper the same amount has neither the symbol nor the group separator.
    const Case cases[] = {
        {"zero", 0, false, "$0.00", "0.00"},
        {"zero taken away", 0, true, "$0.00", "0.00"},
        {"negative zero", -0.0, false, "$0.00", "0.00"},
        {"negative zero taken away", -0.0, true, "$0.00", "0.00"},
        {"a negative below half a cent", -0.004, false, "$0.00", "0.00"},
        {"a negative below half a cent taken away", -0.004, true, "$0.00", "0.00"},
        {"a positive below half a cent taken away", 0.004, true, "$0.00", "0.00"},
        {"half a cent negative", -0.005, false, "-$0.01", "-0.01"},
        {"a real negative", -12.5, false, "-$12.50", "-12.50"},
        {"a real negative taken away", -12.5, true, "-$12.50", "-12.50"},
        {"a positive taken away", 1234.5, true, "-$1,234.50", "-1234.50"},
        {"a positive", 1234.5, false, "$1,234.50", "1234.50"},
    };
    switchLocale(QStringLiteral("en_US"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(formatMoney(c.amount, "USD", "$", c.forceMinus), c.screen);
        EXPECT_EQ(paperMoney(c.amount, c.forceMinus), c.paper);
    }
    switchLocale(kFallbackLocale);
}

TEST(MoneyText, FollowsTheSessionCurrency) {
    switchLocale(QStringLiteral("uk_UA"));
    currencyService().updateFromTimezone(QStringLiteral("Europe/Kyiv"));
    EXPECT_EQ(toCurrency(5), QStringLiteral("5,00") + nbsp + "₴");
    EXPECT_EQ(toNegativeCurrency(5), QStringLiteral("-5,00") + nbsp + "₴");
    switchLocale(kFallbackLocale);
    // The service keeps the last zone it was given. This call moves it from the hryvnia to the
    // dollar, where it stays when the test ends.
    currencyService().updateFromTimezone(QStringLiteral("America/Chicago"));
    EXPECT_EQ(toCurrency(5), QStringLiteral("$5.00"));
}

TEST(MoneyInput, FiltersTypedText) {
    struct Case {
        QString typed;
        QString money;
        QString quantity;
    };
    // Text is cut at the first character that does not fit, not cleaned of it: 7a5 gives 7 and not
    // 75, and 12.3.4 stops at the second dot. A comma becomes a dot, and decimals past two for
    // money or three for a quantity are dropped.
    const QList<Case> cases = {
        {"12,345", "12.34", "12.345"},
        {"12.3.4", "12.3", "12.3"},
        {"abc", "", ""},
        {"7a5", "7", "7"},
        {",5", ".5", ".5"},
        {"1234", "1234", "1234"},
        {"-3", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MoneyInput::apply(MoneyInput::formatters(), c.typed), c.money) << c.typed.toStdString();
        EXPECT_EQ(MoneyInput::apply(MoneyInput::quantityFormatters(), c.typed), c.quantity) << c.typed.toStdString();
    }
}

TEST(MoneyInput, ParsesTypedAmounts) {
    struct Case {
        QString text;
        std::optional<double> expected;
    };
    // Empty or unreadable text gives nullopt, which differs from a typed zero. Both nan and inf
    // are refused, although common number parsers accept them. A minus is read here even though
    // the typing filter drops it.
    const QList<Case> cases = {
        {"  1 234,5  ", 1234.5},
        {QStringLiteral("1") + nbsp + "000,25", 1000.25},
        {"12.5", 12.5},
        {"-3", -3},
        {"", std::nullopt},
        {",", std::nullopt},
        {"abc", std::nullopt},
        {"1,2,3", std::nullopt},
        {"nan", std::nullopt},
        {"inf", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(MoneyInput::parse(c.text), c.expected) << c.text.toStdString();
}

TEST(MoneyInput, RoundsToCentsOnDoubles) {
    // The products of the doubles decide: 2.675 * 100 comes out as 267.5 and rounds to 268, but
    // 1.005 * 100 comes out just under 100.5 and rounds to 100. Exact ties go away from zero on
    // both sides.
    EXPECT_DOUBLE_EQ(MoneyInput::roundToKopecks(2.675), 2.68);
    EXPECT_DOUBLE_EQ(MoneyInput::roundToKopecks(1.005), 1.00);
    EXPECT_DOUBLE_EQ(MoneyInput::roundToKopecks(0.125), 0.13);
    EXPECT_DOUBLE_EQ(MoneyInput::roundToKopecks(-0.125), -0.13);
}

TEST(Kopecks, ReadsTheDecimalValue) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double amount;
        std::optional<qint64> kopecks;
    };
    // Here 1.005 gives 101, because the decimal digits are rounded and not the slightly smaller
    // binary value. The upper bound is tighter than 64 bits: 1e14 would be 1e16 kopecks, which
    // fits a qint64, and is still refused.
    const QList<Case> cases = {
        {1.005, 101},  {0.945, 95},   {6.195, 620},  {2.475, 248},     {-2.475, -248}, {41.3, 4130},
        {0.004, 0},    {-0.005, -1},  {1e-300, 0},   {90071992547409.9, 9007199254740990},
        {1e14, std::nullopt}, {nan, std::nullopt}, {inf, std::nullopt}, {-inf, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<money::Kopecks> read = money::Kopecks::fromAmount(c.amount);
        EXPECT_EQ(read ? std::optional(read->value) : std::nullopt, c.kopecks) << c.amount;
    }
    // The second argument is the number of decimal places kept: 0.0000015 at six places is 1.5 and
    // rounds to 2, and 12.5 at none rounds to 13. A value too large for the result gives nullopt.
    EXPECT_EQ(money::scaledDecimal(0.0000015, 6), 2);
    EXPECT_EQ(money::scaledDecimal(12.5, 0), 13);
    EXPECT_EQ(money::scaledDecimal(1e300, 2), std::nullopt);
}

// (x × y + z) / d exactly, also where x × y needs more than 64 bits.
TEST(Kopecks, MultipliesAndDividesExactly) {
    const qint64 big = std::numeric_limits<qint64>::max();
    struct Case {
        qint64 x, y, z, d;
        std::optional<qint64> expected;
    };
    // Halves go away from zero whatever the sign: 4130 * 15 / 100 is 619.5 and gives 620, or -620
    // with either factor negative. The addend joins before the division, so 250 * 990000 +
    // 50000000 over 1000000 is 297.5 and gives 298. Only the quotient has to fit: big * big / big
    // is accepted, big * 3 / 2 is not, and a zero divisor gives nullopt.
    const QList<Case> cases = {
        {4130, 15, 0, 100, 620},           {-4130, 15, 0, 100, -620},        {4130, -15, 0, 100, -620},
        {250, 990000, 0, 1000000, 248},    {250, 990000, 50000000, 1000000, 298}, {3, 1, 0, 2, 2},
        {-3, 1, 0, 2, -2},                 {-7, 1, 0, 5, -1},                {-8, 1, 0, 5, -2},
        {1, 1, -3, 2, -1},                 {big, big, 0, big, big},          {big, 3, 0, 3, big},
        {big, 3, 0, 2, std::nullopt},      {big, big - 1, 0, big, big - 1},  {5, 5, 0, 0, std::nullopt},
        {std::numeric_limits<qint64>::min(), 1, 0, 1, std::numeric_limits<qint64>::min()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(money::mulAddDivRounded(c.x, c.y, c.z, c.d), c.expected) << c.x << " x " << c.y << " + " << c.z << " / " << c.d;
}

TEST(PayTypeName, NamesHowATicketWasPaid) {
    // The gift method has an empty name on purpose: its ticket must then show the code instead of
    // a blank.
    const QList<PaymentMethod> methods = {{"cash", QStringLiteral("Готівка")}, {"gift", QString()}, {"card", QStringLiteral("Visa")}};
    struct Case {
        std::optional<TicketPayType> type;
        std::optional<QString> code;
        QString expected;
    };
    // The type wins over the code, so CASH with the code card is still cash. Without a type the
    // code is looked up among the methods, an unlisted code is shown as it stands, and an empty or
    // absent one gives the unknown text.
    const QList<Case> cases = {
        {TicketPayType::CASH, QStringLiteral("card"), translate("tickets.payTypeCash")},
        {TicketPayType::CARD, std::nullopt, translate("tickets.payTypeCard")},
        {TicketPayType::MIXED, std::nullopt, translate("tickets.payTypeMixed")},
        {TicketPayType::INSTITUTION_PAY, std::nullopt, translate("tickets.payTypeInstitution")},
        {std::nullopt, QStringLiteral("card"), QStringLiteral("Visa")},
        {std::nullopt, QStringLiteral("gift"), QStringLiteral("gift")},
        {std::nullopt, QStringLiteral("crypto"), QStringLiteral("crypto")},
        {std::nullopt, QString(), translate("tickets.payTypeUnknown")},
        {std::nullopt, std::nullopt, translate("tickets.payTypeUnknown")},
    };
    for (const Case& c : cases) EXPECT_EQ(payTypeName(c.type, c.code, methods), c.expected) << c.expected.toStdString();
    // The rows compare against translate() itself, so they would pass even if it handed back the
    // bare key. This line makes sure the key has a text.
    EXPECT_NE(translate("tickets.payTypeUnknown"), QStringLiteral("tickets.payTypeUnknown"));
}

}  // namespace
}  // namespace quenla
