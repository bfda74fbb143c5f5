// A typed tip and the total of a ticket's tips: tables, no back office.
#include "core/errors/exceptions.h"
#include "data/datasources/remote/tips_api.h"
#include "presentation/widgets/ticket_panel/tip_dialog_controller.h"

#include <gtest/gtest.h>

namespace quenla {
namespace {

// A comma or a dot parts the decimals, with one or two digits after it, and outer spaces are
// dropped: "12,5" gives 1250 and " 7 " gives 700. Zero, signs, exponents, grouped digits and a
// missing digit on either side of the separator give no amount, and so does a number too long to
// hold.
TEST(TipAmount, TypedTextToAnAmount) {
    struct Case {
        const char* typed;
        std::optional<qint64> cents;
    };
    const Case cases[] = {
        {"12,5", 1250},
        {" 7 ", 700},
        {"0.01", 1},
        {"50", 5000},
        {"3.10", 310},
        {"0", std::nullopt},
        {"0.00", std::nullopt},
        {"00,0", std::nullopt},
        {"1.234", std::nullopt},
        {"5.", std::nullopt},
        {".5", std::nullopt},
        {"-3", std::nullopt},
        {"+3", std::nullopt},
        {"1 000", std::nullopt},
        {"1,2,3", std::nullopt},
        {"1e3", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"abc", std::nullopt},
        // Digits of another script are not an amount here.
        {"\u0665", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Read as UTF-8 because the row with the Arabic digit takes more than one byte; Latin-1
        // would turn it into other characters and the row would no longer test a digit.
        const std::optional<money::Kopecks> got = parseTipAmount(QString::fromUtf8(c.typed));
        // Has to stop the test here: once both sides agree, a parsed amount guarantees that the
        // expected one below can be dereferenced.
        ASSERT_EQ(got.has_value(), c.cents.has_value());
        if (got) {
            EXPECT_EQ(got->value, *c.cents);
        }
    }
}

// The sum is exact in hundredths: 50 and 12.5 give 5000 + 1250 = 6250, and 0.1 with 0.2 gives 30
// although their sum as doubles is not exactly 0.3. One bad entry fails the whole answer, so a 5
// beside a bare 7 yields no partial 500.
TEST(TipsTotal, SumOfTheTicketsTipsOrAFailure) {
    struct Case {
        const char* what;
        const char* body;
        std::optional<qint64> cents;  // none: the call fails
    };
    // A missing amount and a null one differ: the first counts 0, the second fails the call.
    const Case cases[] = {
        {"no body", "", 0},
        {"null", "null", 0},
        {"no tips", "[]", 0},
        {"two tips", R"([{"summa": 50, "sposob": "card"}, {"summa": 12.5}])", 6250},
        {"thirds add to the cent", R"([{"summa": 0.1}, {"summa": 0.2}])", 30},
        {"a tip without an amount counts 0", R"([{"sposob": "cash"}, {"summa": 3}])", 300},
        {"an object instead of a list", R"({"summa": 50})", std::nullopt},
        {"an entry that is not a map", R"([{"summa": 5}, 7])", std::nullopt},
        {"a text amount", R"([{"summa": "5"}])", std::nullopt},
        {"a null amount", R"([{"summa": null}])", std::nullopt},
        {"an amount beyond money", R"([{"summa": 1e300}])", std::nullopt},
        {"not JSON", "<html>", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.cents) {
            EXPECT_EQ(TipsApi::totalFromAnswer(c.body).value, *c.cents);
        } else {
            // Only this exception type passes; a row that throws another one, or returns a total,
            // fails.
            EXPECT_THROW(TipsApi::totalFromAnswer(c.body), FormatException);
        }
    }
}

// A tip of 20.00 in cash whose answer was lost: the ticket's tips before the save and after it.
TEST(TipReadBack, OnlyANewEntryOfThisAmountAndMethodIsThisTip) {
    struct Case {
        const char* what;
        const char* before;
        const char* after;
        bool saved;
    };
    // Equal entries are told apart by how many there are, so one before and two after is news even
    // without ids. A new id alone proves nothing: in the last row id 2 is new, but its 25 is not
    // the 20 looked for.
    const Case cases[] = {
        {"a new entry of it", R"([])", R"([{"id":1,"summa":20,"sposob":"cash"}])", true},
        {"a new entry beside the old ones", R"([{"id":1,"summa":5,"sposob":"card"}])",
         R"([{"id":1,"summa":5,"sposob":"card"},{"id":2,"summa":20,"sposob":"cash"}])", true},
        {"the same tip saved before is no news", R"([{"id":1,"summa":20,"sposob":"cash"}])",
         R"([{"id":1,"summa":20,"sposob":"cash"}])", false},
        {"a second equal entry without ids is news", R"([{"summa":20,"sposob":"cash"}])",
         R"([{"summa":20,"sposob":"cash"},{"summa":20,"sposob":"cash"}])", true},
        {"nothing new", R"([])", R"([])", false},
        {"another amount raised the total", R"([])", R"([{"id":1,"summa":30,"sposob":"card"}])", false},
        {"the same amount by card", R"([])", R"([{"id":1,"summa":20,"sposob":"card"}])", false},
        {"no method given", R"([])", R"([{"id":1,"summa":20}])", false},
        {"a text amount", R"([])", R"([{"id":1,"summa":"20","sposob":"cash"}])", false},
        {"an entry gone, another amount new", R"([{"id":1,"summa":20,"sposob":"cash"}])",
         R"([{"id":2,"summa":25,"sposob":"cash"}])", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The list from before the save goes first; swapped, the first row would look for the tip
        // in an empty list.
        EXPECT_EQ(TipsApi::holdsNewTip(TipsApi::tipsFromAnswer(c.before), TipsApi::tipsFromAnswer(c.after),
                                       QStringLiteral("cash"), money::Kopecks{2000}),
                  c.saved);
    }
}

TEST(TipsRequest, TheTicketTheAmountAndHowItWasPaid) {
    const QJsonObject request = TipsApi::tipRequest(42, QStringLiteral("card"), money::Kopecks{1250});
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments. 1250 hundredths go out as 12.5.
    EXPECT_EQ(request, (QJsonObject{{"ticketId", 42}, {"summa", 12.5}, {"sposob", "card"}}));
    EXPECT_TRUE(request.value("summa").isDouble());
}

}  // namespace
}  // namespace quenla
