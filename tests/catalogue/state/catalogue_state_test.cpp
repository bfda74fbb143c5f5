#include "catalogue/state/catalogue_state_support.h"
#include "core/errors/exceptions.h"
#include "core/errors/failure_text.h"
#include "core/utils/detached_task.h"
#include "presentation/screens/products/products_tab_controller.h"
#include "support/log_capture.h"
#include "support/task_result.h"
#include "support/ui_lateness.h"
#include "support/waits.h"

#include <QTest>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>

using namespace quenla;
using namespace quenla::test;

namespace {

using Session = state::ValueNotifier<std::optional<SessionContext>>;

SessionContext cashierClosing(QList<qint64> closed) {
    SessionContext context;
    context.user.id = 7;
    context.user.excludingProducts = std::move(closed);
    return context;
}

// A tree with an inactive branch and an inactive root:
//   1 (root) > 2 > 3 (inactive) > 4;  5 (root, inactive);  6 (root) > 7
QList<CategoryModel> tree() {
    return {category("1", "0"), category("2", "1"), category("3", "2", false), category("4", "3"),
            category("5", "0", false), category("6", "0"), category("7", "6")};
}

QList<ProductModel> menu() {
    return {product("10", "Espresso", "1"),     product("20", "Latte", "2"),        product("30", "Mocha", "3"),
            product("40", "Frappe", "4"),       product("50", "Old tea", "5"),      product("60", "Croissant", "6"),
            product("70", "Bagel", "7"),        product("80", "Loose bottle", "0"), product("81", "Blank category", ""),
            product("82", "Null category", "null")};
}

// The holder as the application builds it: through the provider, with a session holder of its
// own, an in-memory catalogue and preferences, and a picture recorder.
class CatalogueState : public ::testing::Test {
protected:
    void SetUp() override {
        catalogue.products = menu();
        catalogue.categories = tree();
        container.overrideWith(productSourcesProvider,
                               std::make_shared<ProductNotifier::Sources>(
                                   ProductNotifier::Sources{&getProducts, &getCategories, &preferences, &images}));
        container.overrideWith(sessionSourceProvider, std::shared_ptr<SessionSource>(session));
    }

    ProductNotifier& holder() { return container.read(productProvider); }
    // The holder once the view asked last is in its state: views are worked out aside.
    ProductNotifier& settled() {
        EXPECT_TRUE(QTest::qWaitFor([this] { return !holder().viewPending(); }, kWaitBoundMs)) << "the view never came";
        return holder();
    }
    const ProductState& now() { return settled().state(); }
    // The state as it stands, the view perhaps still on its way.
    const ProductState& asked() { return holder().state(); }
    void load(const QObject* screen = nullptr) {
        ASSERT_FALSE(runVoid(holder().loadCategories(screen)));
        ASSERT_FALSE(runVoid(holder().loadProducts(screen)));
    }
    int publications() {
        if (!_isCounting) _counting = holder().listen([this](const auto&, const auto&) { ++_published; });
        _isCounting = true;
        return _published;
    }

    FakeCatalogue catalogue;
    GetProductsUseCase getProducts{catalogue};
    GetCategoriesUseCase getCategories{catalogue};
    prefs::MemoryPreferencesStore memory;
    CountingPreferences preferences{memory};
    RecordingImages images;
    std::shared_ptr<Session> session = std::make_shared<Session>(std::nullopt);
    state::ProviderContainer container;

private:
    state::Subscription _counting;
    bool _isCounting = false;
    int _published = 0;
};

// ---- loading and the closed set ----

TEST_F(CatalogueState, ClosedSetFollowsTheSession) {
    // No session: nothing closed.
    EXPECT_TRUE(now().closedProducts.isEmpty());

    // Closed ids before the first load change only the set; the load then shows the rest.
    session->set(cashierClosing({10, 60}));
    EXPECT_EQ(now().closedProducts, (QSet<QString>{"10", "60"}));
    EXPECT_TRUE(now().products.isEmpty());
    load();
    EXPECT_EQ(now().allProducts.size(), menu().size());
    EXPECT_FALSE(idsOf(now().products).contains("10"));
    EXPECT_FALSE(idsOf(now().products).contains("60"));
    EXPECT_EQ(now().products.size(), menu().size() - 2);

    // The same ids in another order: nothing is published.
    const int before = publications();
    session->set(cashierClosing({60, 10}));
    EXPECT_EQ(publications(), before);

    // Another cashier: the shown list regains and loses products at once, search included.
    holder().searchProducts("e");
    session->set(cashierClosing({20}));
    EXPECT_TRUE(idsOf(now().products).contains("10"));
    EXPECT_FALSE(idsOf(now().products).contains("20"));
    EXPECT_EQ(now().searchQuery, QStringLiteral("e"));  // the search result gave way, its text stays
    EXPECT_FALSE(now().found.has_value());
    EXPECT_EQ(now().products.size(), menu().size() - 1);
    // The closed product stays in the catalogue for scanned codes.
    EXPECT_TRUE(idsOf(now().allProducts).contains("20"));

    // Logged out: everything shows.
    session->set(std::nullopt);
    EXPECT_EQ(now().products.size(), menu().size());
}

TEST_F(CatalogueState, ALoadFailureKeepsTheListsAndARefreshTouchesOnlyTheError) {
    load();
    const ProductState loaded = now();
    const Failure failure = NetworkFailure(QStringLiteral("No internet connection and no cached products"));
    catalogue.products = std::unexpected(failure);
    catalogue.categories = std::unexpected(failure);

    ASSERT_FALSE(runVoid(holder().loadProducts(nullptr)));
    EXPECT_EQ(now().error, failureMessage(failure));
    EXPECT_FALSE(now().isLoading);
    EXPECT_EQ(now().allProducts, loaded.allProducts);
    EXPECT_EQ(now().products, loaded.products);

    ASSERT_FALSE(runVoid(holder().loadCategories(nullptr)));
    EXPECT_EQ(now().categories, loaded.categories);

    // A refresh never raises the loading flag; a failed one sets the error only.
    catalogue.products = QList<ProductModel>{product("99", "New", "1")};
    ASSERT_FALSE(runVoid(holder().loadCategories(nullptr)));  // still failing: error set
    {
        Latch gate;
        catalogue.productGate = &gate;
        auto refreshing = holder().refreshProducts();
        EXPECT_FALSE(now().isLoading);
        gate.open();
        ASSERT_FALSE(runVoid(std::move(refreshing)));
        catalogue.productGate = nullptr;
    }
    EXPECT_FALSE(now().error.has_value());
    EXPECT_EQ(idsOf(now().products), QStringList{"99"});

    catalogue.products = std::unexpected(failure);
    ASSERT_FALSE(runVoid(holder().refreshProducts()));
    EXPECT_EQ(now().error, failureMessage(failure));
    EXPECT_EQ(idsOf(now().allProducts), QStringList{"99"});
}

// The products' and the categories' loads run side by side: the first to end leaves the
// catalogue loading while the other is under way, so an empty grid never says "no products".
TEST_F(CatalogueState, LoadingLastsUntilEveryLoadUnderWayEnds) {
    const Failure failure = NetworkFailure(QStringLiteral("No internet connection"));
    for (const bool categoriesFail : {false, true}) {
        SCOPED_TRACE(categoriesFail ? "the categories fail" : "the categories come");
        catalogue.products = QList<ProductModel>{product("1", "Tea", "1")};
        catalogue.categories = categoriesFail ? Result<QList<CategoryModel>>(std::unexpected(failure))
                                              : Result<QList<CategoryModel>>(QList<CategoryModel>{});
        Latch gate;
        catalogue.productGate = &gate;
        auto products = holder().loadProducts(nullptr);
        ASSERT_FALSE(runVoid(holder().loadCategories(nullptr)));
        EXPECT_TRUE(asked().isLoading);
        gate.open();
        ASSERT_FALSE(runVoid(std::move(products)));
        catalogue.productGate = nullptr;
        EXPECT_FALSE(now().isLoading);
        EXPECT_EQ(idsOf(now().allProducts), QStringList{"1"});
    }
}

// A catalogue forgotten (another institution's session) while a load of the one before is under
// way: that load's answer is the other institution's and never lands, and loading ends.
TEST_F(CatalogueState, ALoadUnderWayWhenTheCatalogueIsForgottenNeverLands) {
    catalogue.products = QList<ProductModel>{product("1", "Tea", "1")};
    Latch gate;
    catalogue.productGate = &gate;
    auto products = holder().loadProducts(nullptr);
    EXPECT_TRUE(asked().isLoading);
    holder().forgetCatalogue();
    gate.open();
    ASSERT_FALSE(runVoid(std::move(products)));
    catalogue.productGate = nullptr;
    EXPECT_TRUE(now().allProducts.isEmpty()) << "the forgotten catalogue's load was shown";
    EXPECT_FALSE(now().isLoading);
}

TEST_F(CatalogueState, PicturesAreFetchedOnlyWhileTheScreenExists) {
    QList<ProductModel> pictured = menu();
    pictured[0].image = QStringLiteral("https://cdn.example/espresso.png");
    catalogue.products = pictured;
    {
        QObject screen;
        ASSERT_FALSE(runVoid(holder().loadProducts(&screen)));
        ASSERT_TRUE(QTest::qWaitFor([] { return runningDetachedTasks() == 0; }, 20000));
        EXPECT_EQ(images.asked, QStringList{"https://cdn.example/espresso.png"});
    }
    images.asked.clear();

    // The screen goes while the load waits: the load still shows its answer, fetches nothing.
    Latch gate;
    catalogue.productGate = &gate;
    auto screen = std::make_unique<QObject>();
    auto loading = holder().loadProducts(screen.get());
    screen.reset();
    gate.open();
    ASSERT_FALSE(runVoid(std::move(loading)));
    ASSERT_TRUE(QTest::qWaitFor([] { return runningDetachedTasks() == 0; }, 20000));
    EXPECT_TRUE(images.asked.isEmpty());
    EXPECT_EQ(now().allProducts.size(), menu().size());
}

// ---- views and the breadcrumb ----

TEST_F(CatalogueState, CategoryViewsFollowTheActiveTree) {
    load();
    const struct Row {
        const char* name;
        std::optional<QString> category;
        QSet<QString> shown;
        std::optional<QString> selected;
    } rows[] = {
        {"a root with an inactive branch below", "1", {"10", "20"}, "1"},
        {"an inactive category shows its own and its active children", "3", {"30", "40"}, "3"},
        {"an inactive root shows its own", "5", {"50"}, "5"},
        {"the root id shows everything and selects nothing", "0", {}, std::nullopt},
        {"no category shows everything", std::nullopt, {}, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        holder().selectCategory(row.category);
        const QStringList ids = idsOf(now().products);
        if (row.shown.isEmpty()) EXPECT_EQ(ids.size(), menu().size());
        else EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()), row.shown);
        EXPECT_EQ(now().selectedCategoryId, row.selected);
    }

    // Sorted views at the root.
    EXPECT_EQ(idsOf(holder().getCurrentCategoriesSorted()), (QStringList{"1", "6"}));
    EXPECT_EQ(idsOf(holder().getRootCategoryProducts()), (QStringList{"60", "10"}));  // 50: inactive root
    EXPECT_EQ(idsOf(holder().getDirectCategoryProducts()), (QStringList{"60", "10"}));
    EXPECT_EQ(idsOf(holder().getUncategorizedProducts()), (QStringList{"81", "80", "82"}));
}

TEST_F(CatalogueState, BreadcrumbWalksInAndOut) {
    load();
    holder().navigateIntoCategory(tree()[0]);
    holder().navigateIntoCategory(tree()[1]);
    EXPECT_EQ(idsOf(now().categoryHistory), (QStringList{"1", "2"}));
    EXPECT_EQ(now().currentCategoryId, "2");
    EXPECT_EQ(idsOf(now().products), QStringList{"20"});
    EXPECT_EQ(idsOf(holder().getDirectCategoryProducts()), QStringList{"20"});
    EXPECT_TRUE(holder().getCurrentCategoriesSorted().isEmpty());  // 3 is inactive

    // Out-of-range indexes are ignored; the last index selects the same category again.
    const ProductState before = now();
    holder().navigateTo(2);
    holder().navigateTo(-1);
    holder().navigateTo(1);
    EXPECT_EQ(now(), before);

    holder().navigateTo(0);
    EXPECT_EQ(idsOf(now().categoryHistory), QStringList{"1"});
    EXPECT_EQ(now().selectedCategoryId, QStringLiteral("1"));
    const QStringList shown = idsOf(now().products);
    EXPECT_EQ(QSet<QString>(shown.begin(), shown.end()), (QSet<QString>{"10", "20"}));

    // Back from the first level leads to the root; back at the root does nothing.
    holder().navigateBack();
    EXPECT_EQ(now().currentCategoryId, "0");
    EXPECT_FALSE(now().selectedCategoryId.has_value());
    EXPECT_EQ(now().products.size(), menu().size());
    const ProductState atRoot = now();
    holder().navigateBack();
    EXPECT_EQ(now(), atRoot);

    // Back to a middle level selects it; the root resets the breadcrumb.
    holder().navigateIntoCategory(tree()[5]);
    holder().navigateIntoCategory(tree()[6]);
    holder().navigateBack();
    EXPECT_EQ(now().selectedCategoryId, QStringLiteral("6"));
    holder().navigateToRoot();
    EXPECT_TRUE(now().categoryHistory.isEmpty());
    EXPECT_EQ(now().currentCategoryId, "0");
    EXPECT_FALSE(now().selectedCategoryId.has_value());
}

TEST_F(CatalogueState, SelectingBeforeALoadOnlyRecordsTheCategory) {
    holder().selectCategory(QStringLiteral("0"));
    EXPECT_EQ(now().selectedCategoryId, QStringLiteral("0"));
    holder().selectCategory(QStringLiteral("2"));
    EXPECT_TRUE(now().products.isEmpty());
    // The load then shows the recorded category.
    ASSERT_FALSE(runVoid(holder().loadCategories(nullptr)));
    ASSERT_FALSE(runVoid(holder().loadProducts(nullptr)));
    EXPECT_EQ(idsOf(now().products), QStringList{"20"});

    // A catalogue answered empty shows nothing, not the view of the one before; a refresh too.
    catalogue.products = QList<ProductModel>{};
    ASSERT_FALSE(runVoid(holder().loadProducts(nullptr)));
    EXPECT_TRUE(now().products.isEmpty());
    EXPECT_EQ(now().selectedCategoryId, QStringLiteral("2"));
    catalogue.products = menu();
    load();
    ASSERT_EQ(idsOf(now().products), QStringList{"20"});
    catalogue.products = QList<ProductModel>{};
    ASSERT_FALSE(runVoid(holder().refreshProducts()));
    EXPECT_TRUE(now().products.isEmpty());
}

TEST_F(CatalogueState, ACycleInTheCategoryTreeEnds) {
    // 1 and 2 are each other's parent; 3 is its own.
    catalogue.categories = QList<CategoryModel>{category("1", "2"), category("2", "1"), category("3", "3")};
    catalogue.products = QList<ProductModel>{product("10", "A", "1"), product("20", "B", "2"), product("30", "C", "3")};
    load();
    holder().selectCategory(QStringLiteral("1"));
    EXPECT_EQ(idsOf(now().products), (QStringList{"10", "20"}));
    holder().selectCategory(QStringLiteral("3"));
    EXPECT_EQ(idsOf(now().products), QStringList{"30"});
    EXPECT_EQ(holder().allDescendantCategoryIds(QStringLiteral("2")), (QSet<QString>{"1", "2"}));
}

// ---- search ----

TEST_F(CatalogueState, SearchMatchesNameDescriptionAndCodeAcrossScripts) {
    QList<ProductModel> products = {product("1", "Капучино", "1"), product("2", "КАКАО", "1"),
                                    product("3", "Cappuccino", "2"), product("4", "Tea", "6"),
                                    product("5", "Ice tea", "6")};
    products[3].description = QStringLiteral("Чай чорний");
    products[3].sku = QStringLiteral("4820000123");
    catalogue.products = products;
    session->set(cashierClosing({5}));
    load();
    holder().navigateIntoCategory(tree()[5]);

    const struct Row {
        const char* name;
        QString query;
        QStringList found;
    } rows[] = {
        {"Cyrillic, any case", "КАП", {"1"}},
        {"Cyrillic lower against upper", "какао", {"2"}},
        {"Latin, any case, whole catalogue", "cAp", {"3"}},
        {"description", "чорн", {"4"}},
        {"code", "0001", {"4"}},
        {"a closed product is never found", "ice", {}},
        {"a leading blank must be matched", " tea", {}},
        {"several, in display order", "ка", {"2", "1"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        holder().searchProducts(row.query);
        EXPECT_EQ(idsOf(settled().foundProducts()), row.found);
        // The view under the search stays as it was.
        EXPECT_EQ(idsOf(now().products), QStringList{"4"});
        EXPECT_EQ(now().searchQuery, row.query);
        EXPECT_EQ(now().currentCategoryId, "6");
    }

    // Blanks only end the search like clearSearch: back to the selected category.
    holder().searchProducts("   ");
    EXPECT_FALSE(now().searchQuery.has_value());
    EXPECT_EQ(idsOf(now().products), QStringList{"4"});

    // A changed catalogue ends a result found in the old one, and is searched as it now is.
    holder().searchProducts("ка");
    products[0].name = QStringLiteral("Лате");
    catalogue.products = products;
    ASSERT_FALSE(runVoid(holder().refreshProducts()));
    EXPECT_FALSE(now().found.has_value());
    holder().searchProducts("лат");
    EXPECT_EQ(idsOf(settled().foundProducts()), QStringList{"1"});
    holder().searchProducts("кап");
    EXPECT_TRUE(settled().foundProducts().isEmpty());
}

// ---- views worked out aside ----

// 100 000 products, named "Item <n>" (n from 0), over the tree's categories 1, 2, 4, 6 and 7 in turn.
const QList<ProductModel>& largeMenu() {
    static const QList<ProductModel> made = [] {
        QList<ProductModel> products;
        products.reserve(100000);
        const char* categories[] = {"1", "2", "4", "6", "7"};
        for (int i = 0; i < 100000; ++i)
            products << product(QString::number(100000 + i), QStringLiteral("Item %1").arg(i), QString::fromLatin1(categories[i % 5]));
        return products;
    }();
    return made;
}

QSet<QString> categoriesOf(const QList<ProductModel>& products) {
    QSet<QString> found;
    for (const ProductModel& p : products) found.insert(p.categoryId);
    return found;
}

// The ids of the large menu whose name contains `text`, ignoring case.
QSet<QString> largeMatches(const QString& text) {
    QSet<QString> ids;
    for (const ProductModel& p : largeMenu())
        if (p.name.contains(text, Qt::CaseInsensitive)) ids.insert(p.id);
    return ids;
}

QSet<QString> idSet(const QList<ProductModel>& products) {
    const QStringList ids = idsOf(products);
    return QSet<QString>(ids.begin(), ids.end());
}

// The threads that logged the counts of views and searches while it lives.
class ViewThreads {
public:
    ViewThreads() {
        Logger::setSink([this](Logger::Level, const QString& line) {
            static const QStringList counts = {QStringLiteral("ProductProvider: Filtered to "), QStringLiteral("ProductProvider: Showing all "),
                                               QStringLiteral("ProductProvider: Found ")};
            for (const QString& count : counts)
                if (line.startsWith(count)) {
                    const std::lock_guard<std::mutex> lock(_mutex);
                    _threads << QThread::currentThread();
                }
        });
    }
    ~ViewThreads() { Logger::setSink({}); }
    QList<QThread*> threads() const {
        const std::lock_guard<std::mutex> lock(_mutex);
        return _threads;
    }

private:
    mutable std::mutex _mutex;
    QList<QThread*> _threads;
};

// Over 100 000 products each choice returns at once with itself published and its view on the
// way, the list shown before still in place; the view is made on another thread and lands later.
// How long the UI thread was kept from its loop is recorded for the reader, never asserted.
TEST_F(CatalogueState, ALargeCatalogueIsFilteredOffTheUiThread) {
    catalogue.products = largeMenu();
    load();
    ASSERT_EQ(now().products.size(), largeMenu().size());
    const struct Row {
        const char* name;
        std::function<void()> ask;
        std::function<bool(const ProductState&)> chosen;  // published at once
        std::function<void(const ProductState&)> landed;
    } rows[] = {
        {"a category", [&] { holder().selectCategory(QStringLiteral("1")); },
         [](const ProductState& s) { return s.selectedCategoryId == QStringLiteral("1"); },
         [](const ProductState& s) {
             EXPECT_EQ(s.products.size(), 40000);
             EXPECT_EQ(categoriesOf(s.products), (QSet<QString>{"1", "2"}));
         }},
        {"a search", [&] { holder().searchProducts(QStringLiteral("item 4242")); },
         [](const ProductState& s) { return s.searchQuery == QStringLiteral("item 4242"); },
         [&](const ProductState& s) {
             ASSERT_TRUE(s.found);
             EXPECT_EQ(idSet(holder().foundProducts()), largeMatches(QStringLiteral("item 4242")));
         }},
        {"the search cleared", [&] { holder().clearSearch(); },
         [](const ProductState& s) { return !s.searchQuery; },
         [](const ProductState& s) {
             EXPECT_FALSE(s.found);
             EXPECT_EQ(s.products.size(), 40000);
         }},
        {"a closed product", [&] { session->set(cashierClosing({100000})); },
         [](const ProductState& s) { return s.closedProducts == QSet<QString>{"100000"}; },
         [](const ProductState& s) {
             EXPECT_EQ(s.products.size(), 39999);
             EXPECT_FALSE(idsOf(s.products).contains("100000"));
         }},
        {"all products", [&] { holder().navigateToRoot(); },
         [](const ProductState& s) { return !s.selectedCategoryId && s.categoryHistory.isEmpty(); },
         [](const ProductState& s) { EXPECT_EQ(s.products.size(), largeMenu().size() - 1); }},
    };
    double longestGapMs = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QList<ProductModel> before = now().products;
        const ViewThreads threads;
        {
            const UiLateness lateness;
            row.ask();
            longestGapMs = std::max(longestGapMs, lateness.longestGapMs());
        }
        EXPECT_TRUE(row.chosen(asked()));
        // Made on a worker: a worker done before this thread awaits it lands the view at once.
        if (asked().viewPending) {
            EXPECT_EQ(asked().products.constData(), before.constData());
        }
        row.landed(now());
        EXPECT_TRUE(row.chosen(now()));
        ASSERT_FALSE(threads.threads().isEmpty());
        for (QThread* thread : threads.threads()) EXPECT_NE(thread, QThread::currentThread()) << "counted on the UI thread";
    }
    RecordProperty("longest_ui_gap_ms", QString::number(longestGapMs, 'f', 1).toStdString());
}

// Over 100 000 products the lists of reorder mode (the pins, the root's products without
// category, a category's own products) and the positions a drop gives the catalogue are made
// aside like the view: each call returns with the work pending and the lists read meanwhile
// still the ones shown before; then they land. The UI thread's longest gap is only recorded.
TEST_F(CatalogueState, ALargeCatalogueMakesTheReorderListsOffTheUiThread) {
    QList<ProductModel> products = largeMenu();
    products << product("9", "Loose bottle", "0") << product("8", "Loose bag", "") << product("7", "Loose box", "null");
    catalogue.products = products;
    load();
    holder().toggleReorderMode();
    ASSERT_EQ(now().allProducts.size(), products.size());
    const auto displayOrdered = [](const QList<ProductModel>& list) {
        return std::is_sorted(list.begin(), list.end(), [](const ProductModel& a, const ProductModel& b) {
            return catalogue::displayBefore(a, b);
        });
    };
    QString movedId;
    const struct Row {
        const char* name;
        std::function<QList<ProductModel>()> list;  // the list the ask changes
        std::function<void()> ask;
        std::function<void(const QList<ProductModel>&)> landed;
    } rows[] = {
        {"a pin", [&] { return holder().getPinnedProducts(); }, [&] { holder().pinProductToRoot("100007"); },
         [](const QList<ProductModel>& pinned) { EXPECT_EQ(idsOf(pinned), QStringList{"100007"}); }},
        {"a product without category closed", [&] { return holder().getUncategorizedProducts(); },
         [&] { session->set(cashierClosing({9})); },
         [](const QList<ProductModel>& loose) { EXPECT_EQ(idsOf(loose), (QStringList{"8", "7"})); }},
        {"into a category", [&] { return holder().getDirectCategoryProducts(); },
         [&] { holder().navigateIntoCategory(tree()[0]); },
         [&](const QList<ProductModel>& own) {
             EXPECT_EQ(own.size(), 20000);
             EXPECT_EQ(categoriesOf(own), QSet<QString>{"1"});
             EXPECT_TRUE(displayOrdered(own));
         }},
        {"a drop in the category", [&] { return holder().getDirectCategoryProducts(); },
         [&] {
             const QList<ProductModel> shown = holder().getDirectCategoryProducts();
             movedId = shown.at(5).id;
             holder().reorderProducts(5, 0, shown);
         },
         [&](const QList<ProductModel>& own) {
             EXPECT_EQ(own.first().id, movedId);
             EXPECT_TRUE(displayOrdered(own));
             for (const ProductModel& p : now().allProducts) {
                 if (p.id == movedId) {
                     EXPECT_EQ(p.sortOrder, 0);
                 }
             }
         }},
    };
    double longestGapMs = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QList<ProductModel> before = (settled(), row.list());
        const QList<ProductModel> catalogueBefore = now().allProducts;
        {
            const UiLateness lateness;
            row.ask();
            longestGapMs = std::max(longestGapMs, lateness.longestGapMs());
        }
        ASSERT_TRUE(asked().viewPending) << "the lists were made before the call returned";
        EXPECT_EQ(idsOf(row.list()), idsOf(before)) << "a list read while pending is the one shown before";
        EXPECT_EQ(asked().allProducts.constData(), catalogueBefore.constData());
        settled();
        row.landed(row.list());
    }
    RecordProperty("longest_ui_gap_ms", QString::number(longestGapMs, 'f', 1).toStdString());
}

// Of views asked one after another only the last lands: one made for an earlier ask is never
// published, whether it had not begun or was being made when the next came; a category view
// still lands under a search asked after it.
TEST_F(CatalogueState, OfViewsAskedInTurnOnlyTheLastLands) {
    catalogue.products = largeMenu();
    load();
    const auto search = [&](const char* text) { holder().searchProducts(QString::fromUtf8(text)); };
    const struct Row {
        const char* name;
        std::function<void()> first;
        std::function<void()> then;
        std::function<bool(const ProductState&)> stale;  // a state that must never be published
        std::function<void()> landed;
    } rows[] = {
        {"a search, then a longer one", [&] { search("item 1"); }, [&] { search("item 12"); },
         [](const ProductState& s) { return s.found && s.found->size() != largeMatches("item 12").size(); },
         [&] {
             EXPECT_EQ(now().searchQuery, QStringLiteral("item 12"));
             EXPECT_EQ(idSet(settled().foundProducts()), largeMatches("item 12"));
         }},
        {"a category, then another", [&] { holder().selectCategory(QStringLiteral("1")); }, [&] { holder().selectCategory(QStringLiteral("6")); },
         [](const ProductState& s) { return categoriesOf(s.products) == QSet<QString>{"1", "2"}; },
         [&] {
             EXPECT_EQ(now().selectedCategoryId, QStringLiteral("6"));
             EXPECT_EQ(categoriesOf(now().products), (QSet<QString>{"6", "7"}));
         }},
        {"a search, then a category", [&] { search("item 1"); }, [&] { holder().navigateIntoCategory(tree()[0]); },
         [](const ProductState& s) { return s.found.has_value(); },
         [&] {
             EXPECT_EQ(now().searchQuery, QStringLiteral("item 1"));  // the text stays; its result gave way
             EXPECT_FALSE(now().found);
             EXPECT_EQ(categoriesOf(now().products), (QSet<QString>{"1", "2"}));
         }},
        {"a category, then a search", [&] { holder().navigateIntoCategory(tree()[5]); }, [&] { search("item 12"); },
         [](const ProductState&) { return false; },
         [&] {
             EXPECT_EQ(idSet(settled().foundProducts()), largeMatches("item 12"));
             EXPECT_EQ(categoriesOf(now().products), (QSet<QString>{"6", "7"})) << "the view under the search";
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        holder().clearSearch();
        holder().navigateToRoot();
        ASSERT_EQ(now().products.size(), largeMenu().size());
        QList<ProductState> published;
        const state::Subscription watch = holder().listen([&](const ProductState&, const ProductState& next) { published << next; });
        row.first();
        // A worker done before this thread awaits it lands the first view at once: then no view
        // was on its way when the next was asked.
        const bool firstOnItsWay = holder().viewPending();
        row.then();
        row.landed();
        if (!firstOnItsWay) continue;
        for (const ProductState& s : published) EXPECT_FALSE(row.stale(s)) << "a view asked before the last one landed";
    }
}

// A closed product is in no view, whichever road the view was made on: a load, a load into a
// category, a refresh, and a closed set that changed while a load or a view was on its way.
TEST_F(CatalogueState, ClosedProductsStayHiddenThroughLoadsAndRefreshes) {
    const QList<qint64> closed = {20, 60};
    const struct Row {
        const char* name;
        std::function<void()> go;
        QStringList shown;  // empty: the whole open catalogue
    } rows[] = {
        {"a load at the root", [&] { load(); }, {}},
        {"a load into a category", [&] { ASSERT_FALSE(runVoid(holder().loadProducts(nullptr, QStringLiteral("1")))); }, {"10"}},
        {"a refresh in a category",
         [&] {
             holder().navigateIntoCategory(tree()[5]);
             ASSERT_FALSE(runVoid(holder().refreshProducts()));
         },
         {"70"}},
        {"a refresh under a search",
         [&] {
             holder().searchProducts(QStringLiteral("a"));
             ASSERT_FALSE(runVoid(holder().refreshProducts()));
         },
         {}},
        {"closed while a load waits for its answer",
         [&] {
             session->set(std::nullopt);
             Latch gate;
             catalogue.productGate = &gate;
             QCoro::Task<void> loading = holder().loadProducts(nullptr);
             session->set(cashierClosing(closed));
             gate.open();
             ASSERT_FALSE(runVoid(std::move(loading)));
             catalogue.productGate = nullptr;
         },
         {}},
        {"closed while a category view is on its way",
         [&] {
             session->set(std::nullopt);
             holder().navigateIntoCategory(tree()[0]);
             session->set(cashierClosing(closed));
         },
         {"10"}},
        {"closed while a search is on its way",
         [&] {
             session->set(std::nullopt);
             holder().searchProducts(QStringLiteral("a"));
             session->set(cashierClosing(closed));
         },
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        session->set(cashierClosing(closed));
        load();
        holder().clearSearch();
        holder().navigateToRoot();
        row.go();
        QStringList open = row.shown;
        if (open.isEmpty())
            for (const ProductModel& p : menu())
                if (p.id != "20" && p.id != "60") open << p.id;
        EXPECT_EQ(idsOf(now().products), open);
        holder().searchProducts(QStringLiteral("e"));
        for (const QString& id : idsOf(settled().foundProducts())) EXPECT_TRUE(id != "20" && id != "60") << id.toStdString();
    }
}

// The holder may go while a view is being made for it, or while a load waits for its view: the
// work ends by itself and nothing touches the holder after it went.
TEST_F(CatalogueState, AHolderGoneWhileItsViewIsOnItsWayEndsQuietly) {
    catalogue.products = largeMenu();
    const struct Row {
        const char* name;
        std::function<void(ProductNotifier&)> ask;  // none: a load waits for its view
    } rows[] = {
        {"a search", [](ProductNotifier& h) { h.searchProducts(QStringLiteral("item 9")); }},
        {"a category", [](ProductNotifier& h) { h.selectCategory(QStringLiteral("6")); }},
        {"a closed set", [](ProductNotifier& h) { h.rememberClosed({100000}); }},
        {"a load waiting for its view", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const int running = runningDetachedTasks();
        auto own = std::make_unique<ProductNotifier>(ProductNotifier::Sources{&getProducts, &getCategories, &preferences, &images});
        ASSERT_FALSE(runVoid(own->loadCategories(nullptr)));
        if (row.ask) {
            ASSERT_FALSE(runVoid(own->loadProducts(nullptr)));
            row.ask(*own);
            // A worker done before this thread awaits it lands the view at once: nothing left on its way.
            if (!own->viewPending()) continue;
            own.reset();
        } else {
            // The holder goes in the first event after the load asked for its view: before the
            // view can land, as its landing is posted once the worker is done.
            const state::Subscription watch = own->listen([&](const ProductState&, const ProductState& next) {
                if (next.viewPending)
                    QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { own.reset(); }, Qt::QueuedConnection);
            });
            QCoro::Task<void> loading = own->loadProducts(nullptr);
            EXPECT_FALSE(runVoid(std::move(loading)));
            EXPECT_FALSE(own) << "the view landed before the holder went";
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return runningDetachedTasks() <= running; }, kWaitBoundMs)) << "work is left behind";
    }
}

// The holder keeps no copy of a catalogue it no longer shows: not after a reload with fewer
// products, not after the session moved to another institution (which also empties the lists).
TEST_F(CatalogueState, AnOldCatalogueLeavesNoCopyBehind) {
    SessionContext first;
    first.institution.id = 1;
    session->set(first);
    struct Row {
        const char* name;
        std::function<void()> change;
        bool emptied;
    };
    const Row rows[] = {
        {"a reload with fewer products",
         [&] {
             catalogue.products = QList<ProductModel>{product("10", "Espresso", "1")};
             ASSERT_FALSE(runVoid(holder().loadProducts(nullptr)));
         },
         false},
        {"another institution",
         [&] {
             // Its back office has a catalogue of its own, not loaded yet.
             catalogue.products = QList<ProductModel>{product("90", "Tea", "1")};
             SessionContext other;
             other.institution.id = 2;
             session->set(other);
         },
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        catalogue.products = menu();
        load();
        holder().searchProducts("a");
        holder().clearSearch();
        QList<ProductModel> old = now().allProducts;
        ASSERT_EQ(old.size(), menu().size());
        row.change();
        // The search index is built aside from a copy that the worker lets go when done.
        QThreadPool::globalInstance()->waitForDone();
        EXPECT_TRUE(old.isDetached()) << "the old catalogue is still held";
        EXPECT_EQ(now().allProducts.isEmpty(), row.emptied);
        EXPECT_EQ(now().products.isEmpty(), row.emptied);
        session->set(first);
    }
}

// The search index is built aside. A build whose catalogue was replaced, or whose holder went,
// before it ran stops there; a catalogue that stays gets its index.
TEST_F(CatalogueState, AnIndexBuildNoLongerWantedStops) {
    QList<ProductModel> other = menu();
    other << product("90", "Lemonade", "1");
    const struct {
        const char* name;
        bool holderGoes;
        QStringList stopped;
    } rows[] = {
        {"the catalogue replaced", false, {QStringLiteral("catalogue 1 stopped")}},
        {"the holder gone", true, {QStringLiteral("catalogue 1 stopped")}},
    };
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->waitForDone();
    const int threads = pool->maxThreadCount();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        LogCapture log;
        const int running = runningDetachedTasks();
        // The one worker waits at the gate: the builds queue behind it.
        pool->setMaxThreadCount(1);
        QSemaphore gate;
        pool->start([&gate] { gate.acquire(); });
        catalogue.products = menu();
        auto own = std::make_unique<ProductNotifier>(ProductNotifier::Sources{&getProducts, &getCategories, &preferences, &images});
        ASSERT_FALSE(runVoid(own->loadCategories(nullptr)));
        ASSERT_FALSE(runVoid(own->loadProducts(nullptr)));
        if (row.holderGoes) {
            own.reset();
        } else {
            catalogue.products = other;
            ASSERT_FALSE(runVoid(own->loadProducts(nullptr)));
        }
        gate.release();
        pool->waitForDone();
        pool->setMaxThreadCount(threads);
        EXPECT_TRUE(QTest::qWaitFor([&] { return runningDetachedTasks() <= running; }, 20000)) << "a build is left behind";
        QStringList stopped;
        for (const QString& line : log.lines())
            if (line.contains(QLatin1String("Search index of"))) stopped << line.section(QLatin1String("Search index of "), 1);
        QStringList expected;
        for (const QString& text : row.stopped) expected << text + QStringLiteral(": replaced or let go");
        EXPECT_EQ(stopped.join(u'\n').toStdString(), expected.join(u'\n').toStdString());
        if (own) {
            own->searchProducts(QStringLiteral("lemon"));
            ASSERT_TRUE(QTest::qWaitFor([&] { return !own->viewPending(); }, kWaitBoundMs));
            ASSERT_TRUE(own->state().found);
            EXPECT_EQ(own->foundProducts().size(), 1);
        }
    }
}

TEST_F(CatalogueState, DisplayOrderIsSortOrderThenNameByCodeUnits) {
    const struct Row {
        const char* name;
        ProductModel first;
        ProductModel second;
    } rows[] = {
        {"a smaller sortOrder first", product("1", "Z", "0", 1), product("2", "A", "0", 2)},
        {"999999 ties with none, then the name", product("1", "A", "0"), product("2", "B", "0", 999999)},
        {"none and 999999, the other way", product("1", "A", "0", 999999), product("2", "B", "0")},
        {"a capital Latin letter before a small one", product("1", "Zebra", "0", 5), product("2", "apple", "0", 5)},
        {"Latin before Cyrillic", product("1", "zz", "0"), product("2", "Аа", "0")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(catalogue::displayBefore(row.first, row.second));
        EXPECT_FALSE(catalogue::displayBefore(row.second, row.first));
    }
}

// ---- pins ----

TEST_F(CatalogueState, PinsKeepTheirPlacesForClosedProducts) {
    load();
    holder().pinProductToRoot("10");
    holder().pinProductToRoot("20");
    holder().pinProductToRoot("30");
    EXPECT_EQ(memory.getStringList(ProductNotifier::kPinnedKey), (QStringList{"10", "20", "30"}));

    // Pinning again writes nothing; unpinning what is not pinned writes the same list.
    const int writes = preferences.writes;
    holder().pinProductToRoot("20");
    EXPECT_EQ(preferences.writes, writes);
    holder().unpinProductFromRoot("99");
    EXPECT_EQ(preferences.writes, writes + 1);
    EXPECT_EQ(memory.getStringList(ProductNotifier::kPinnedKey), (QStringList{"10", "20", "30"}));

    // Closed for this cashier: hidden from the pinned row, its place kept when the row moves.
    session->set(cashierClosing({20}));
    EXPECT_EQ(idsOf(settled().getPinnedProducts()), (QStringList{"10", "30"}));
    EXPECT_TRUE(holder().isProductPinned("20"));
    holder().reorderPinnedProducts(1, 0);
    EXPECT_EQ(now().pinnedProductIds, (QStringList{"30", "20", "10"}));
    EXPECT_EQ(memory.getStringList(ProductNotifier::kPinnedKey), (QStringList{"30", "20", "10"}));

    // Open again for the next cashier.
    session->set(std::nullopt);
    EXPECT_EQ(idsOf(settled().getPinnedProducts()), (QStringList{"30", "20", "10"}));

    holder().togglePinProduct("20");
    EXPECT_EQ(now().pinnedProductIds, (QStringList{"30", "10"}));
    holder().togglePinProduct("20");
    EXPECT_EQ(now().pinnedProductIds, (QStringList{"30", "10", "20"}));

    // A stored empty list does not clear the pins of the state.
    memory.setStringList(ProductNotifier::kPinnedKey, {});
    holder().loadPinnedProducts();
    EXPECT_EQ(now().pinnedProductIds, (QStringList{"30", "10", "20"}));
}

TEST_F(CatalogueState, MovesCheckTheirIndexes) {
    catalogue.products = QList<ProductModel>{product("1", "A", "0"), product("2", "B", "0"), product("3", "C", "0")};
    catalogue.categories = QList<CategoryModel>{category("a", "0"), category("b", "0"), category("c", "0")};
    memory.setStringList(ProductNotifier::kPinnedKey, {"1", "2", "3"});
    load();
    const struct Row {
        const char* name;
        int from;
        int to;
        QStringList after;  // empty: nothing changes, nothing is written
    } rows[] = {
        {"first to the last index", 0, 2, {"2", "3", "1"}},
        {"last to the first index", 2, 0, {"3", "1", "2"}},
        {"a middle one down", 1, 2, {"1", "3", "2"}},
        {"the new index equals the length", 0, 3, {}},
        {"a negative index", -1, 1, {}},
        {"a negative new index", 1, -1, {}},
        {"equal indexes", 1, 1, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QStringList letters = {"a", "b", "c"};
        QStringList letterAfter;
        for (const QString& id : row.after) letterAfter << letters[id.toInt() - 1];

        memory.clear();
        memory.setStringList(ProductNotifier::kPinnedKey, {"1", "2", "3"});
        load();
        holder().navigateToRoot();
        const ProductState before = now();
        const int writes = preferences.writes;

        holder().reorderPinnedProducts(row.from, row.to);
        holder().reorderProducts(row.from, row.to);
        holder().reorderCategories(row.from, row.to);
        if (row.after.isEmpty()) {
            EXPECT_EQ(now(), before);
            EXPECT_EQ(preferences.writes, writes);
            continue;
        }
        EXPECT_EQ(now().pinnedProductIds, row.after);
        EXPECT_EQ(idsOf(now().products), row.after);
        EXPECT_EQ(idsOf(settled().getCurrentProductsSorted()), row.after);
        EXPECT_EQ(idsOf(holder().getCurrentCategoriesSorted()), letterAfter);
    }
}

// ---- saved orders ----

TEST_F(CatalogueState, SavedProductOrderMergesAndTheLaterKeyWins) {
    catalogue.products = QList<ProductModel>{product("1", "A", "7", 50), product("2", "B", "7", 60),
                                             product("3", "C", "7", 70), product("4", "D", "7", 1)};
    catalogue.categories = QList<CategoryModel>{category("7", "0")};
    // Saved earlier under "7": a product since gone and product 3.
    memory.setString(ProductNotifier::kProductOrderKey, R"({"7":["gone","3"]})");
    load();
    EXPECT_EQ(now().allProducts[2].sortOrder, 1);  // 3 took its saved position

    // In the category, with the grid's own list: products keeps its order, only numbers change.
    holder().navigateIntoCategory(catalogue.categories->at(0));
    const QList<ProductModel> shown = settled().getDirectCategoryProducts();  // 4(1) 3(1) 1(50) 2(60)
    ASSERT_EQ(idsOf(shown), (QStringList{"3", "4", "1", "2"}));
    const QStringList order = idsOf(now().products);
    holder().reorderProducts(3, 0, shown);
    EXPECT_EQ(idsOf(now().products), order);
    EXPECT_EQ(memory.getString(ProductNotifier::kProductOrderKey), R"({"7":["2","3","4","1","gone"]})");
    EXPECT_EQ(idsOf(settled().getCurrentProductsSorted()), (QStringList{"2", "3", "4", "1"}));

    // At the root, without a shown list: products takes the new order; a new key
    // goes after the earlier one.
    holder().navigateToRoot();
    settled().reorderProducts(0, 1);  // sorted: 2 3 4 1 -> 3 2 4 1
    EXPECT_EQ(idsOf(now().products), (QStringList{"3", "2", "4", "1"}));
    EXPECT_EQ(memory.getString(ProductNotifier::kProductOrderKey),
              R"({"7":["2","3","4","1","gone"],"0":["3","2","4","1"]})");

    // Saving "7" again keeps its place in the text, so "0" still decides after a load.
    holder().navigateIntoCategory(catalogue.categories->at(0));
    settled().reorderProducts(1, 0);  // sorted here: 3 2 4 1 -> 2 3 4 1
    EXPECT_EQ(memory.getString(ProductNotifier::kProductOrderKey),
              R"({"7":["2","3","4","1","gone"],"0":["3","2","4","1"]})");
    load();
    holder().navigateToRoot();
    EXPECT_EQ(idsOf(settled().getCurrentProductsSorted()), (QStringList{"3", "2", "4", "1"}));

    // A refresh shows the server's numbers until the next load.
    ASSERT_FALSE(runVoid(holder().refreshProducts()));
    EXPECT_EQ(idsOf(settled().getCurrentProductsSorted()), (QStringList{"4", "1", "2", "3"}));
    load();
    EXPECT_EQ(idsOf(settled().getCurrentProductsSorted()), (QStringList{"3", "2", "4", "1"}));
}

// One thread; while held, what is started on it waits until it is let go.
class HeldPool {
public:
    HeldPool() { pool.setMaxThreadCount(1); }
    ~HeldPool() {
        letGo();
        pool.waitForDone();
    }
    void hold() {
        if (std::exchange(_held, true)) return;
        pool.start([this] { _gate.acquire(); });
    }
    void letGo() {
        if (!std::exchange(_held, false)) return;
        _gate.release();
    }
    QThreadPool pool;

private:
    QSemaphore _gate;
    bool _held = false;
};

// A drop's positions are merged on the view's worker. A load that lands after the drop and read
// the saved orders before it does not hold them: they go onto it, whether their merge is still
// undone or landed before it. One that read them after the drop holds them already, and a key
// saved after the drop's still wins over it. A refresh shows the back office's positions, and a
// drop made while it was under way on top of them.
TEST_F(CatalogueState, ALoadLandingWhileADropIsMergedHoldsTheDropOnce) {
    const auto abcd = [](const char* second) {
        return QList<ProductModel>{product("1", "A", "7", 50), product("2", second, "7", 60), product("3", "C", "7", 70),
                                   product("4", "D", "7", 1)};
    };
    const struct Row {
        const char* name;
        QString saved;    // before the first load
        bool intoSeven;   // the drop is made in category 7, else at the root
        bool loadFirst;   // the second load begins before the drop, else after it
        bool mergeFirst;  // the drop's merge lands before the load, else after it
        bool refresh;     // a refresh instead of the second load
        int from, to;
        QList<ProductModel> reloaded;
        QStringList rootOrder;  // once everything landed
    } rows[] = {
        // 4 1 2 3 -> 1 4 2 3 at the root.
        {"the load read the saved orders before the drop, another catalogue came", QString(), false, true, false, false,
         0, 1, abcd("B renamed"), {"1", "4", "2", "3"}},
        {"the load read them before the drop, whose merge landed first", QString(), false, true, true, false, 0, 1,
         abcd("B"), {"1", "4", "2", "3"}},
        {"a refresh began before the drop", QString(), false, true, false, true, 0, 1, abcd("B renamed"),
         {"1", "4", "2", "3"}},
        {"a refresh began before the drop, whose merge landed first", QString(), false, true, true, true, 0, 1,
         abcd("B"), {"1", "4", "2", "3"}},
        // In 7: 3 2 4 1 -> 2 3 4 1, saved under "7" in its place: "0" still decides.
        {"the load read them after the drop, the same catalogue came", R"({"7":["2","3","4","1"],"0":["3","2","4","1"]})",
         true, false, false, false, 1, 0, abcd("B"), {"3", "2", "4", "1"}},
        {"the load read them after the drop, whose merge landed first", R"({"7":["2","3","4","1"],"0":["3","2","4","1"]})",
         true, false, true, false, 1, 0, abcd("B"), {"3", "2", "4", "1"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        memory.remove(ProductNotifier::kProductOrderKey);
        if (!row.saved.isEmpty()) memory.setString(ProductNotifier::kProductOrderKey, row.saved);
        catalogue.products = abcd("B");
        catalogue.categories = QList<CategoryModel>{category("7", "0")};
        HeldPool landings;
        HeldPool views;
        ProductNotifier own(ProductNotifier::Sources{&getProducts, &getCategories, &preferences, &images, &landings.pool, &views.pool});
        ASSERT_FALSE(runVoid(own.loadCategories(nullptr)));
        ASSERT_FALSE(runVoid(own.loadProducts(nullptr)));
        if (row.intoSeven) {
            own.navigateIntoCategory(own.state().categories.at(0));
            ASSERT_TRUE(QTest::qWaitFor([&] { return !own.viewPending(); }, kWaitBoundMs));
        }

        landings.hold();
        views.hold();
        catalogue.products = row.reloaded;
        const auto reloading = [&] { return row.refresh ? own.refreshProducts() : own.loadProducts(nullptr); };
        std::optional<QCoro::Task<void>> reload;
        if (row.loadFirst) reload.emplace(reloading());
        own.reorderProducts(row.from, row.to);
        if (!row.loadFirst) reload.emplace(reloading());
        if (row.mergeFirst) {
            views.letGo();
            ASSERT_TRUE(QTest::qWaitFor([&] { return !own.viewPending(); }, kWaitBoundMs)) << "the merge never landed";
            landings.letGo();
        } else {
            // The load lands while the drop's merge still waits: a refresh raises no loading
            // flag, but its catalogue was renamed.
            const QList<ProductModel> held = own.state().allProducts;
            landings.letGo();
            ASSERT_TRUE(QTest::qWaitFor([&] {
                return row.refresh ? own.state().allProducts.constData() != held.constData() : !own.state().isLoading;
            }, kWaitBoundMs)) << "the load never landed";
            ASSERT_TRUE(own.viewPending());
            views.letGo();
        }
        ASSERT_FALSE(runVoid(std::move(*reload)));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !own.viewPending(); }, kWaitBoundMs));
        own.navigateToRoot();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !own.viewPending(); }, kWaitBoundMs));
        EXPECT_EQ(idsOf(own.getCurrentProductsSorted()), row.rootOrder);
        QList<ProductModel> all = own.state().allProducts;
        std::stable_sort(all.begin(), all.end(), [](const ProductModel& a, const ProductModel& b) {
            return catalogue::displayBefore(a, b);
        });
        EXPECT_EQ(idsOf(all), row.rootOrder) << "the catalogue and its view differ";
    }
}

// The products tab takes a drop only over the grid it shows: when the catalogue's next view has
// come but the grid still shows the one before, the indexes of the drag are of that grid, and the
// drop moves nothing in the view that came.
TEST_F(CatalogueState, ADropOverTheGridShownBeforeTheNextViewMovesNothing) {
    QList<ProductModel> products = menu();
    products << product("71", "Bun", "7");
    catalogue.products = products;
    ProductsTabController tab(container);
    // Told of a change before the tab is: the drag over the level shown ends just as the next
    // view comes, before the grid is asked to show it.
    bool armed = false;
    bool dropped = false;
    const state::Subscription watch = holder().listen([&](const ProductState& before, const ProductState& after) {
        if (!armed || !before.viewPending || after.viewPending) return;
        armed = false;
        dropped = true;
        tab.dropped(QStringLiteral("products"), 0, 1);
    });
    tab.start();
    const auto gridShown = [&] {
        return QTest::qWaitFor([&] { return !tab.gridPending(); }, kWaitBoundMs);
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked().allProducts.size() == products.size() && !tab.gridPending(); },
                                kWaitBoundMs));
    tab.toggleReorder();
    const struct Row {
        const char* name;
        std::function<void()> go;
    } rows[] = {
        {"back to the root", [&] { tab.root(); }},
        {"up a crumb, to a level with subcategories", [&] { tab.crumb(0); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        tab.root();
        tab.openCategory("6");
        ASSERT_TRUE(gridShown());
        tab.openCategory("7");
        ASSERT_TRUE(gridShown());
        ASSERT_EQ(tab.shownIds(), (QStringList{"70", "71"}));
        memory.remove(ProductNotifier::kProductOrderKey);
        const QList<ProductModel> before = now().allProducts;
        dropped = false;
        armed = true;
        row.go();
        ASSERT_TRUE(QTest::qWaitFor([&] { return dropped; }, kWaitBoundMs));
        ASSERT_TRUE(gridShown());
        EXPECT_EQ(memory.getString(ProductNotifier::kProductOrderKey).value_or("none").toStdString(), "none");
        EXPECT_EQ(now().allProducts, before);
    }
}

TEST_F(CatalogueState, SavedCategoryOrderAppliesUnderItsParentOnly) {
    catalogue.categories = QList<CategoryModel>{category("a", "0", true, 3), category("b", "0", true, 1),
                                                category("c", "0", true, 2), category("x", "a")};
    load();
    holder().reorderCategories(0, 2);  // b c a -> c a b
    EXPECT_EQ(idsOf(holder().getCurrentCategoriesSorted()), (QStringList{"c", "a", "b"}));
    EXPECT_EQ(memory.getString(ProductNotifier::kCategoryOrderKey), R"({"0":["c","a","b"]})");

    // Category b moved on the server under a: its saved place under "0" no longer applies; a
    // category new on the server keeps its own number among the saved ones.
    catalogue.categories = QList<CategoryModel>{category("a", "0", true, 3), category("b", "a", true, 0),
                                                category("c", "0", true, 2), category("n", "0", true, 1)};
    ASSERT_FALSE(runVoid(holder().loadCategories(nullptr)));
    EXPECT_EQ(idsOf(holder().getCurrentCategoriesSorted()), (QStringList{"c", "a", "n"}));
    EXPECT_EQ(now().categories[1].sortOrder, 0);
}

TEST_F(CatalogueState, UnreadableSavedOrdersNeverFailALoadButFailAMove) {
    const struct Row {
        const char* name;
        QString stored;
        bool categoryMoveFails;  // a category move replaces its parent's entry without reading it
    } rows[] = {
        {"not JSON", "{\"0\":", true},
        {"not an object", "[\"1\"]", true},
        {"an entry holding a number", R"({"0":["1",2]})", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        memory.clear();
        memory.setString(ProductNotifier::kProductOrderKey, row.stored);
        memory.setString(ProductNotifier::kCategoryOrderKey, row.stored);
        LogCapture log;
        load();
        EXPECT_EQ(now().allProducts, menu());
        EXPECT_EQ(now().categories, tree());
        EXPECT_TRUE(log.contains("ProductProvider: Failed to apply saved product order - "));
        EXPECT_TRUE(log.contains("ProductProvider: Failed to apply saved category order - "));

        holder().navigateToRoot();
        const ProductState before = now();
        const int writes = preferences.writes;
        EXPECT_THROW(holder().reorderProducts(0, 1), FormatException);
        EXPECT_EQ(now(), before);
        EXPECT_EQ(preferences.writes, writes);
        // A category move publishes first; then its write fails or replaces the entry.
        if (row.categoryMoveFails) {
            EXPECT_THROW(holder().reorderCategories(0, 1), FormatException);
            EXPECT_EQ(memory.getString(ProductNotifier::kCategoryOrderKey), row.stored);
        } else {
            holder().reorderCategories(0, 1);
            EXPECT_EQ(memory.getString(ProductNotifier::kCategoryOrderKey), R"({"0":["6","1"]})");
        }
        EXPECT_EQ(idsOf(holder().getCurrentCategoriesSorted()), (QStringList{"6", "1"}));
    }
}

// ---- product details ----

class FakeDetailsRemote final : public ProductRemoteDataSource {
public:
    QCoro::Task<QList<ProductModel>> getProducts() override { co_return QList<ProductModel>{}; }
    QCoro::Task<QList<CategoryModel>> getCategories() override { co_return QList<CategoryModel>{}; }
    QCoro::Task<ProductDetailsModel> getProductDetails(QString id) override {
        ++calls;
        if (offline) throw NetworkException(QStringLiteral("No internet connection"));
        ProductDetailsModel details;
        details.title = QStringLiteral("Card of ") + id;
        co_return details;
    }
    bool offline = true;
    int calls = 0;
};

TEST(CatalogueDetails, AFailedFetchIsTriedAgainAndAFetchedCardIsKept) {
    FakeDetailsRemote remote;
    state::ProviderContainer container;
    container.overrideWith(productDetailsProvider, std::make_shared<ProductDetailsSource>(remote));
    ProductDetailsSource& details = container.read(productDetailsProvider);

    LogCapture log;
    Got<std::optional<ProductDetailsModel>> got = run(details.details("10"));
    ASSERT_FALSE(got.error);
    EXPECT_FALSE(got.value->has_value());
    EXPECT_TRUE(log.contains("ProductDetailsProvider: Failed to fetch details - "));

    remote.offline = false;
    got = run(details.details("10"));
    ASSERT_TRUE(got.value && got.value->has_value());
    EXPECT_EQ((*got.value)->title, "Card of 10");
    EXPECT_EQ(remote.calls, 2);

    remote.offline = true;
    got = run(details.details("10"));
    ASSERT_TRUE(got.value && got.value->has_value());
    EXPECT_EQ((*got.value)->title, "Card of 10");
    EXPECT_EQ(remote.calls, 2);
}

}  // namespace

namespace {

TEST(CatalogueStateRecord, EqualStatesHashAlikeWhateverTheClosedSetsOrder) {
    ProductState a;
    ProductState b;
    for (int i = 0; i < 50; ++i) a.closedProducts.insert(QString::number(i));
    for (int i = 49; i >= 0; --i) b.closedProducts.insert(QString::number(i));
    b.closedProducts.reserve(500);
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    b.pinnedProductIds = {"1"};
    EXPECT_NE(a, b);
}

}  // namespace
