// The catalogue of a large shop at login, as the till takes it (tests/support/catalogue_login.h):
// the products tab's load through the catalogue state and the home screen's quick sync, over the
// repository and stores the till uses, against the demo back office holding 100 000 products.
#include "support/catalogue_login.h"
#include "support/waits.h"

#include <QTest>

#include <gtest/gtest.h>

namespace quenla::test {
namespace {

constexpr int kProducts = 100000;

TEST(CatalogueSync, AHundredThousandProductsAtLoginAreReadWholeWithTheUiThreadFree) {
    CatalogueLogin login;
    ASSERT_TRUE(login.start(kProducts)) << login.backoffice.output().toStdString();
    const CatalogueLogin::Figures figures = login.run(100000);
    ASSERT_TRUE(figures.ended) << "loaded " << login.catalogue->state().allProducts.size() << ", error "
                               << login.catalogue->state().error.value_or(QString()).toStdString();

    // Read whole: shown in its order, searchable and kept for offline work. The demo menu's
    // own products come with the shop's.
    const ProductNotifier& catalogue = *login.catalogue;
    const qsizetype all = catalogue.state().allProducts.size();
    EXPECT_GE(all, kProducts);
    EXPECT_EQ(catalogue.state().products.size(), all);
    EXPECT_EQ(catalogue.displayOrder().size(), all);
    EXPECT_EQ(login.sync->state().productsStatus, SyncStatus::success);
    EXPECT_EQ(login.boxes.getBox(QStringLiteral("products"))->size(), all);
    login.catalogue->searchProducts(QStringLiteral("Item 1099999"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !catalogue.viewPending(); }, kWaitBoundMs)) << "the search never landed";
    ASSERT_EQ(catalogue.foundProducts().size(), 1);
    EXPECT_EQ(catalogue.foundProducts().first().id, QStringLiteral("1099999"));

    EXPECT_LE(figures.longestGapMs, 300) << "the UI thread stood still " << figures.longestGapMs << " ms";
    EXPECT_GE(figures.peakGrowthKiB, 0) << "the peak memory could not be read";
    EXPECT_LT(figures.peakGrowthKiB, 400 * 1024) << "the peak grew by " << figures.peakGrowthKiB / 1024 << " MB";
    // Fetched once for the login.
    EXPECT_EQ(figures.productReads, 1);
}

}  // namespace
}  // namespace quenla::test
