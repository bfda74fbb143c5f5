/*
 * Starts a back-office process and sends the promotions client to it twice, first without a login
 * and then with one. The refused call must yield an error and no value. The accepted list then
 * goes straight into the price and gift rules, so the process's answer and the rules are checked
 * together.
 */
#include "core/network/session_cut_off.h"
#include "data/datasources/remote/promotions_api.h"
#include "domain/promotions/promotion_rules.h"
#include "session/shifts/shift_test_support.h"
#include "support/backoffice_process.h"

#include <gtest/gtest.h>

using namespace quenla;
using namespace quenla::test;

namespace {

// Given both to the process and to the logged-in client, and the two must agree or the second list
// call is refused as well.
const QString kPromotionsToken = QStringLiteral("promotions-test-access-token");

TEST(PromotionsAgainstBackoffice, APercentPromotionAndTwoPlusOne) {
    BackofficeProcess backoffice;
    backoffice.setArguments({QStringLiteral("--test-hooks"), QStringLiteral("--test-token"), kPromotionsToken});
    ASSERT_TRUE(backoffice.start()) << backoffice.output().toStdString();

    // Without a login the list is refused.
    ApiClient anonymous(settingsFor(backoffice.baseUrl()));
    PromotionsApi refused(anonymous);
    const auto denied = run(refused.list());
    EXPECT_FALSE(denied.value);
    EXPECT_TRUE(denied.error);

    LoggedIn tokens(kPromotionsToken, 1);
    SessionCutOff cutOff;
    ApiClient client(settingsFor(backoffice.baseUrl()));
    client.setupAuthInterceptor(tokens, cutOff);
    PromotionsApi api(client);
    const auto got = run(api.list());
    ASSERT_TRUE(got.value) << thrown(got.error).message.toStdString();
    const QList<Promotion>& promotions = *got.value;
    ASSERT_EQ(promotions.size(), 2);

    // A fixed weekday and time keep the result independent of the day on which the test runs.
    const InstitutionMoment monday{QStringLiteral("2026-12-14"), 1, QStringLiteral("13:00")};
    const auto percent = std::find_if(promotions.begin(), promotions.end(),
                                      [](const Promotion& a) { return a.kind == QStringLiteral("procent"); });
    ASSERT_NE(percent, promotions.end());
    // `categories` is optional and may be empty, so both are ruled out before `first()`, which
    // needs an element.
    ASSERT_TRUE(percent->categories && !percent->categories->isEmpty());
    const qint64 category = percent->categories->first();
    const PromotionPrice discounted = priceAfterPromotion(999, category, promotions, monday, 50);
    EXPECT_EQ(discounted.promotionId, percent->id);
    // Strictly below the 50 passed in: a promotion that is chosen but leaves the price alone fails
    // here.
    EXPECT_LT(discounted.price, 50);

    const auto gift = std::find_if(promotions.begin(), promotions.end(),
                                   [](const Promotion& a) { return a.kind == QStringLiteral("n_plus_m"); });
    ASSERT_NE(gift, promotions.end());
    EXPECT_EQ(gift->buy, 2);
    EXPECT_EQ(gift->free, 1);
    ASSERT_TRUE(gift->products && !gift->products->isEmpty());
    // No category is given, so the gift has to be found through the product id.
    const std::optional<Promotion> found = giftPromotion(gift->products->first(), std::nullopt, promotions, monday);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id, gift->id);
}

}  // namespace
