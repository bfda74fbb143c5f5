/*
 * Checks what the catalogue holder keeps across restarts and how it behaves while reading from
 * disk. A restart is played by destroying one `Till` and building another over the same temporary
 * folder, so the second can know the first's changes only from the files. The second test loads a
 * large catalogue and watches a timer to see that the event loop keeps turning.
 */
#include "catalogue/state/catalogue_state_support.h"
#include "core/network/api_client.h"
#include "core/network/network_info_service.h"
#include "data/datasources/local/product_local_data_source.h"
#include "data/datasources/remote/product_remote_data_source.h"
#include "data/datasources/local/box_store_service.h"
#include "support/task_result.h"
#include "support/waits.h"

#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using namespace quenla;
using namespace quenla::test;

namespace {

// Reporting no connection is what sends the repository to the boxes instead of the server.
class OfflineSource final : public ConnectivitySource {
public:
    QList<ConnectionKind> currentKinds() override { return {ConnectionKind::None}; }
};

// One run of the till: the box files and the preferences file of a folder, an offline
// connection (the catalogue comes from the boxes) and the catalogue holder over them.
struct Till {
    explicit Till(const QTemporaryDir& dir)
        : boxes({dir.filePath("support"), dir.filePath("documents")}),
          preferences(dir.filePath("preferences.ini")),
          network(std::make_unique<OfflineSource>()) {
        // The boxes are initialised and then opened here, before a test saves to them or a holder
        // loads from them.
        boxes.init();
        boxes.openBoxes();
        network.init();
    }
    // Builds the holder on first use and returns the same one afterwards, so a test can fill the
    // boxes before a holder exists.
    ProductNotifier& holder() {
        if (!_holder) {
            _holder = std::make_unique<ProductNotifier>(
                ProductNotifier::Sources{&getProducts, &getCategories, &preferences, nullptr});
        }
        return *_holder;
    }
    // Loads categories before products. A failed ASSERT leaves this function only; the calling
    // test goes on to its own checks.
    void load() {
        ASSERT_FALSE(runVoid(holder().loadCategories(nullptr)));
        ASSERT_FALSE(runVoid(holder().loadProducts(nullptr)));
        ASSERT_FALSE(holder().state().error.has_value());
    }

    BoxStoreService boxes;
    prefs::IniPreferencesStore preferences;
    NetworkInfoService network;
    // Never reached: the till is offline.
    ApiClient client{ApiSettings{QUrl(QStringLiteral("http://127.0.0.1:9/pos-api")), 1000, 1000}};
    // From here each member is built on earlier ones: sources, then the repository, then the use
    // cases. The declaration order has to follow that chain.
    ProductRemoteDataSourceImpl remote{client};
    ProductLocalDataSourceImpl local{boxes};
    ProductRepositoryImpl repository{remote, local, network};
    GetProductsUseCase getProducts{repository};
    GetCategoriesUseCase getCategories{repository};

private:
    // Declared last so that it is destroyed first, while the use cases and preferences it points
    // to still exist.
    std::unique_ptr<ProductNotifier> _holder;
};

TEST(CatalogueRestart, PinsAndSavedOrdersSurviveARestartAndApplyAfterALoad) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    {
        Till till(dir);
        // Category 3 lies inside category 1, so product 12 shows up in the view of 1 along with 10
        // and 11. The sort orders 5 and 6 put category 1 ahead of 2 at the start.
        till.local.saveCategories({category("1", "0", true, 5), category("2", "0", true, 6), category("3", "1")});
        till.local.saveProducts({product("10", "Борщ", "1", 1), product("11", "Soup", "1", 2),
                                 product("12", "Вареники", "3", 3), product("20", "Tea", "2")});
        till.load();
        ProductNotifier& holder = till.holder();
        holder.pinProductToRoot("20");
        holder.pinProductToRoot("12");
        holder.reorderCategories(1, 0);  // 1 2 -> 2 1
        // Index 0 of the state's own list is still category 1 after the reorder; the saved order
        // shows in `getCurrentCategoriesSorted()`.
        holder.navigateIntoCategory(holder.state().categories[0]);
        // The view is worked out after the call returns. Reordering goes by index, so the view has
        // to be ready before positions 2 and 0 mean anything.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !holder.viewPending(); }, kWaitBoundMs));
        holder.reorderProducts(2, 0);  // in 1: 10 11 12 -> 12 10 11
        ASSERT_TRUE(QTest::qWaitFor([&] { return !holder.viewPending(); }, kWaitBoundMs));
        EXPECT_EQ(idsOf(holder.getCurrentProductsSorted()), (QStringList{"12", "10", "11"}));
    }
    // The first till has been destroyed by now, so nothing in memory carries over.
    Till again(dir);
    ProductNotifier& holder = again.holder();
    EXPECT_TRUE(holder.state().pinnedProductIds.isEmpty());  // read with the first load
    again.load();
    // Pins keep the order in which they were made: 20 first, then 12.
    EXPECT_EQ(holder.state().pinnedProductIds, (QStringList{"20", "12"}));
    EXPECT_EQ(idsOf(holder.getPinnedProducts()), (QStringList{"20", "12"}));
    EXPECT_EQ(idsOf(holder.getCurrentCategoriesSorted()), (QStringList{"2", "1"}));
    holder.navigateIntoCategory(holder.state().categories[0]);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !holder.viewPending(); }, kWaitBoundMs));
    EXPECT_EQ(idsOf(holder.getCurrentProductsSorted()), (QStringList{"12", "10", "11"}));
    // The saved texts are the ones written by the first run, keys in the order first written.
    EXPECT_EQ(again.preferences.getString(ProductNotifier::kProductOrderKey), R"({"1":["12","10","11"]})");
    EXPECT_EQ(again.preferences.getString(ProductNotifier::kCategoryOrderKey), R"({"0":["2","1"]})");
}

}  // namespace

// The catalogue read from the boxes leaves the event loop running: the holder is still loading
// when the read has begun, timers fire during it, and then the whole catalogue is there.
TEST(CatalogueRestart, TheBoxesAreReadWithoutHoldingTheEventLoop) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Till till(dir);
    QList<ProductModel> products;
    for (int i = 0; i < 3000; ++i) products << product(QString::number(1000 + i), QStringLiteral("Dish %1").arg(i), "0");
    till.local.saveProducts(products);
    ASSERT_FALSE(runVoid(till.holder().loadCategories(nullptr)));

    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    // An interval of 0 fires whenever the event loop gets a turn, so `ticks` shows whether the
    // read gave it one.
    ticker.start(0);
    // A QCoro task runs at once up to its first suspension, so the loading flag can be checked
    // before anything is awaited.
    QCoro::Task<void> loading = till.holder().loadProducts(nullptr);
    EXPECT_TRUE(till.holder().state().isLoading);
    EXPECT_TRUE(till.holder().state().allProducts.isEmpty());
    // The task can't be copied, so it is moved into the helper that waits for its end.
    ASSERT_FALSE(runVoid(std::move(loading)));
    ticker.stop();
    // A read that held the thread from start to end would leave this at 0.
    EXPECT_GT(ticks, 0);
    EXPECT_EQ(till.holder().state().allProducts.size(), products.size());
}

