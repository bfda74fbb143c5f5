// The products tab on screen over an in-memory catalogue: the search field's pause on the fake
// clock, the breadcrumb, the load failure, and how each state looks.
#include "catalogue/state/catalogue_state_support.h"
#include "core/localization/localization.h"
#include "data/datasources/remote/product_remote_data_source.h"
#include "presentation/providers/app_container.h"
#include "presentation/providers/loyalty_provider.h"
#include "presentation/providers/session_source_provider.h"
#include "presentation/screens/products/product_details_controller.h"
#include "presentation/screens/products/products_tab_controller.h"
#include "services/currency/currency_service.h"
#include "presentation/widgets/common/chip_lines.h"
#include "core/utils/detached_task.h"
#include "support/fake_clock.h"
#include "support/log_capture.h"
#include "support/screen_checks.h"
#include "support/screenshot.h"
#include "support/waits.h"
#include "support/long_lists.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

#include <atomic>
#include <functional>
#include <memory>

using namespace quenla;
using namespace quenla::test;

namespace {

QStringList gProductsTabWarnings;
void collectProductsTabWarnings(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type != QtDebugMsg && type != QtInfoMsg) gProductsTabWarnings << message;
}

// Coffee (1) > Milk drinks (2) > Seasonal (3); Bakery (4).
QList<CategoryModel> tree() {
    QList<CategoryModel> list{category("1", "0"), category("2", "1"), category("3", "2"), category("4", "0")};
    const char* names[] = {"Coffee", "Milk drinks", "Seasonal", "Bakery"};
    for (int i = 0; i < list.size(); ++i) list[i].name = QString::fromUtf8(names[i]);
    return list;
}

QList<ProductModel> menu() {
    QList<ProductModel> list{product("10", "Espresso", "1"),       product("20", "Latte", "2"),
                             product("21", "Flat white", "2"),     product("30", "Pumpkin latte", "3"),
                             product("40", "Croissant", "4"),      product("41", "Cheese", "4"),
                             product("42", "Almond cake", "4")};
    const double prices[] = {45, 60, 65, 80, 50, 40, 95};
    for (int i = 0; i < list.size(); ++i) list[i].price = prices[i];
    list[5].isWeightGoods = true;
    list[6].isAvailable = false;
    return list;
}

// A bonus programme that answers at once and notes whether a frame was drawn before it was asked.
struct FramedLoyalty final : LoyaltyRemoteDataSource {
    QCoro::Task<std::optional<BonusSettings>> getBonusSettings() override {
        asked << framesDrawn.load();
        BonusSettings settings;
        settings.currencyPerPoints = 10;
        settings.isActive = true;
        co_return settings;
    }
    QCoro::Task<QList<DiscountTier>> getDiscountTiers() override { co_return {}; }
    QCoro::Task<RedeemPointsResponse> redeemPoints(qint64, QString, qint64, QString) override {
        throw std::logic_error("not asked here");
    }
    std::atomic<int> framesDrawn = 0;
    QList<int> asked;  // frames drawn at each settings request
};

// The details cards of the back office: per product id an answer, a failure (no entry), and
// optionally a gate that holds every answer.
struct FakeDetails final : ProductRemoteDataSource {
    QCoro::Task<QList<ProductModel>> getProducts() override { co_return {}; }
    QCoro::Task<QList<CategoryModel>> getCategories() override { co_return {}; }
    QCoro::Task<ProductDetailsModel> getProductDetails(QString id) override {
        asked << id;
        if (!gate.isOpen) co_await qCoro(&gate, &Latch::opened);
        if (!cards.contains(id)) throw std::runtime_error("no card");
        co_return cards.value(id);
    }
    QHash<QString, ProductDetailsModel> cards;
    Latch gate;
    QStringList asked;
};

// The dialogs of the add flow: every notice it shows, by key.
struct NoticeUi final : ProductAddUi {
    QCoro::Task<void> weightDialog(ProductModel, OnWeight) override { co_return; }
    QCoro::Task<void> modifiersDialog(ProductModel, OnModifiers) override { co_return; }
    QCoro::Task<std::optional<TicketType>> ticketTypeDialog(QList<TicketType>) override { co_return std::nullopt; }
    void zReportBlocked() override {}
    void notice(ToastType, const QString& key) override { notices << key; }
    QStringList notices;
};

// The tab in a window of the theme's background, over a container of its own whose catalogue
// answers from memory; the fake clock drives the search pause. App log lines are captured, so
// any warning left is the screen's.
struct TabRig {
    explicit TabRig(bool dark = false, QSize size = {1280, 720}, bool failProducts = false) {
        catalogue.categories = tree();
        catalogue.products = menu();
        if (failProducts)
            catalogue.products = std::unexpected(NetworkFailure(QStringLiteral("The back office did not answer")));
        container.overrideWith(productSourcesProvider,
                               std::make_shared<ProductNotifier::Sources>(
                                   ProductNotifier::Sources{&getProducts, &getCategories, &preferences, nullptr}));
        container.overrideWith(sessionSourceProvider, std::shared_ptr<SessionSource>(session));
        container.overrideWith(loyaltyProvider, std::make_shared<LoyaltyNotifier>(loyalty));
        details.gate.open();
        container.overrideWith(productDetailsProvider, std::make_shared<ProductDetailsSource>(details));
        QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [this] { ++loyalty.framesDrawn; }, Qt::DirectConnection);
        setAppContainer(&container);
        gProductsTabWarnings.clear();
        _previous = qInstallMessageHandler(collectProductsTabWarnings);
        view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        installQmlTranslations(*view.engine());
        view.resize(size);
        mirrorLikeTheRootView(view);
        QQmlComponent component(view.engine());
        component.setData(QByteArray("import QtQuick\nimport Quenla\nRectangle { color: Theme.background\n") +
                              (dark ? "Component.onCompleted: Theme.setMode(2)\n" : "Component.onCompleted: Theme.setMode(1)\n") +
                              "ProductsTab { anchors.fill: parent; anchors.margins: 12 } }\n",
                          QUrl(QStringLiteral("qrc:/tab_host.qml")));
        root.reset(qobject_cast<QQuickItem*>(component.create()));
        EXPECT_TRUE(root) << component.errorString().toStdString();
        if (!root) return;
        root->setParentItem(view.contentItem());
        root->setSize(size);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
        tab = root->findChild<ProductsTabController*>();
        EXPECT_TRUE(tab);
        EXPECT_TRUE(QTest::qWaitFor([this] { return tab && tab->view() != ProductsTabController::View::loading; }, 20000));
    }
    ~TabRig() {
        // What the window still had to lay out or draw runs first: a warning it gives is seen.
        EXPECT_TRUE(waitFrame(view));
        root.reset();
        qInstallMessageHandler(_previous);
        setAppContainer(nullptr);
        EXPECT_TRUE(gProductsTabWarnings.isEmpty()) << gProductsTabWarnings.join(u'\n').toStdString();
    }

    const ProductState& now() { return container.read(productProvider).state(); }
    // The view last asked for is in the grid and laid out: it is worked out on a worker.
    void settleGrid() const {
        if (!tab || !tab->gridPending()) return;
        EXPECT_TRUE(QTest::qWaitFor([this] { return !tab->gridPending(); }, kWaitBoundMs)) << "the grid never came";
        EXPECT_TRUE(waitFrame(view));
    }
    QQuickItem* item(const QString& name) const {
        settleGrid();
        return find(view.contentItem(), name);
    }
    static QQuickItem* find(QQuickItem* from, const QString& name) { return test::findShown(from, name); }
    // The item once it is shown and stands still: under load it may come, or still move while
    // the grid lays out, a frame or two after the step before.
    QQuickItem* settled(const QString& name) const {
        QPointF last(-1e9, -1e9);
        int still = 0;
        (void)QTest::qWaitFor([&] {
            QQuickItem* target = item(name);
            if (!target) return false;
            const QPointF at = target->mapToScene(QPointF(target->width(), target->height()));
            still = at == last ? still + 1 : 0;
            last = at;
            return still >= 3;
        }, 20000);
        return item(name);
    }
    bool tap(const QString& name) {
        QQuickItem* target = settled(name);
        EXPECT_TRUE(target) << name.toStdString();
        if (!target) return false;
        QTest::mouseClick(&view, Qt::LeftButton, {},
                          target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint());
        EXPECT_TRUE(waitFrame(view));  // what the tap changed is laid out
        return true;
    }
    void type(const QString& text) {
        for (const QChar c : text) QTest::keyClick(&view, c.toLatin1());
    }
    // The visible text items of the window.
    QList<QQuickItem*> texts() const {
        QList<QQuickItem*> found;
        const std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
            if (!item->isVisible()) return;
            if (item->inherits("QQuickText")) found << item;
            for (QQuickItem* child : item->childItems()) walk(child);
        };
        walk(view.contentItem());
        return found;
    }
    bool textShown(const QString& text) const {
        for (QQuickItem* t : texts())
            if (t->property("text").toString() == text) return true;
        return false;
    }
    // A press on the middle of `from`, moved in steps to `to` (window coordinates) and let go.
    void drag(const QString& from, QPointF to) {
        QQuickItem* source = settled(from);
        ASSERT_TRUE(source) << from.toStdString();
        const QPointF start = source->mapToScene(QPointF(source->width() / 2, source->height() / 2));
        QTest::mousePress(&view, Qt::LeftButton, {}, start.toPoint());
        constexpr int kSteps = 8;
        for (int i = 1; i <= kSteps; ++i) {
            QTest::mouseMove(&view, (start + (to - start) * i / kSteps).toPoint());
            EXPECT_TRUE(waitFrame(view));  // laid out after each step, as a finger's frames are
        }
        QTest::mouseRelease(&view, Qt::LeftButton, {}, to.toPoint());
        EXPECT_TRUE(waitStill(view));
    }
    // The middle of the item by that name, in the window.
    QPointF middleOf(const QString& name) const {
        QQuickItem* target = settled(name);
        EXPECT_TRUE(target) << name.toStdString();
        return target ? target->mapToScene(QPointF(target->width() / 2, target->height() / 2)) : QPointF(-50, -50);
    }
    // The add flow of the tab, on the payment step: every add it is asked for shows a notice.
    std::shared_ptr<NoticeUi> addsOnPaymentStep() {
        auto ui = std::make_shared<NoticeUi>();
        ProductAddFlow::Sources sources;
        sources.step = &paymentStep;
        sources.ui = ui;
        tab->setFlows(std::make_shared<ProductAddFlow>(sources), nullptr);
        return ui;
    }
    QString fieldText() const { return item(QStringLiteral("productsSearch"))->property("text").toString(); }
    QStringList shownIds() const {
        settleGrid();
        return tab->shownIds();
    }
    QStringList keys() const {
        settleGrid();
        return tab->keys();
    }
    // Checks the window as it is now and keeps its picture.
    void inspect(const QString& name) {
        SCOPED_TRACE(name.toStdString());
        settleGrid();
        EXPECT_TRUE(waitStill(view));
        const QStringList faults = screenFaults(view);
        EXPECT_TRUE(faults.isEmpty()) << name.toStdString() << ":\n" << faults.join(u'\n').toStdString();
        saveScreenshot(view, name);
    }

    FakeClock clock;
    LogCapture log;
    FramedLoyalty loyalty;
    FakeDetails details;
    state::ValueNotifier<TicketPanelStep> paymentStep{TicketPanelStep::stepTwo};
    FakeCatalogue catalogue;
    GetProductsUseCase getProducts{catalogue};
    GetCategoriesUseCase getCategories{catalogue};
    prefs::MemoryPreferencesStore preferences;
    std::shared_ptr<state::ValueNotifier<std::optional<SessionContext>>> session =
        std::make_shared<state::ValueNotifier<std::optional<SessionContext>>>(std::nullopt);
    state::ProviderContainer container;
    QuickAnimations quickAnimations;  // transitions and Behaviors run at ten times the speed
    mutable QQuickView view;
    std::unique_ptr<QQuickItem> root;
    ProductsTabController* tab = nullptr;

private:
    QtMessageHandler _previous = nullptr;
};

// Every search the catalogue ran, as its query ("-" for none), in order.
struct Searches {
    explicit Searches(ProductNotifier& catalogue)
        : _watch(catalogue.listen([this](const ProductState& before, const ProductState& after) {
              if (before.searchQuery != after.searchQuery) seen << after.searchQuery.value_or(QStringLiteral("-"));
          })) {}
    QStringList seen;

private:
    state::Subscription _watch;
};

TEST(ProductsTab, TheBonusProgrammeLoadsOnceAfterTheFirstFrame) {
    TabRig rig;
    ASSERT_TRUE(rig.tab);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.loyalty.asked.isEmpty(); }, 20000));
    // Another frame drawn since: a second load would have come with it.
    ASSERT_TRUE(waitFrame(rig.view));
    ASSERT_EQ(rig.loyalty.asked.size(), 1);
    EXPECT_GE(rig.loyalty.asked.first(), 1);
    EXPECT_TRUE(rig.container.read(isBonusSystemActiveProvider).state());
}

TEST(ProductsTab, SearchRunsOncePerPauseWithTheLastText) {
    TabRig rig;
    ASSERT_TRUE(rig.tab);
    Searches searches(rig.container.read(productProvider));
    ASSERT_TRUE(rig.tap("productsSearch"));

    // Two letters 100 ms apart: nothing until 300 ms after the last one, then one search.
    rig.type("l");
    rig.clock.advance(100);
    rig.type("a");
    rig.clock.advance(299);
    EXPECT_TRUE(searches.seen.isEmpty());
    EXPECT_FALSE(rig.item("productsSearchClear"));
    rig.clock.advance(1);
    EXPECT_EQ(searches.seen, QStringList{"la"});
    EXPECT_EQ(rig.shownIds(), (QStringList{"21", "20", "30"}));  // by name
    EXPECT_TRUE(rig.item("productsSearchClear"));
    rig.clock.advance(1000);
    EXPECT_EQ(searches.seen, QStringList{"la"});

    // The catalogue ignores case.
    rig.type("tT");
    rig.clock.advance(300);
    EXPECT_EQ(searches.seen.last(), "latT");
    EXPECT_EQ(rig.shownIds(), (QStringList{"20", "30"}));

    // Erasing the text down to nothing ends the search after the pause.
    for (int i = 0; i < 4; ++i) QTest::keyClick(&rig.view, Qt::Key_Backspace);
    rig.clock.advance(300);
    EXPECT_EQ(searches.seen.last(), "-");
    EXPECT_FALSE(rig.tab->searching());
    EXPECT_TRUE(rig.shownIds().contains("c1"));
}

TEST(ProductsTab, ClearingWithinThePauseLeavesNoSearchBehind) {
    TabRig rig;
    ASSERT_TRUE(rig.tab);
    Searches searches(rig.container.read(productProvider));
    ASSERT_TRUE(rig.tap("productsSearch"));
    rig.type("latte");
    rig.clock.advance(300);
    ASSERT_EQ(searches.seen, QStringList{"latte"});

    // More typing, then the clear button before the pause is over.
    rig.type("s");
    rig.clock.advance(200);
    ASSERT_TRUE(rig.tap("productsSearchClear"));
    rig.clock.advance(1000);
    EXPECT_EQ(searches.seen, (QStringList{"latte", "-"}));
    EXPECT_EQ(rig.fieldText(), "");
    EXPECT_FALSE(rig.item("productsSearch")->hasActiveFocus());
    EXPECT_FALSE(rig.item("productsSearchClear"));
    EXPECT_TRUE(rig.shownIds().contains("c1"));
}

TEST(ProductsTab, BreadcrumbFollowsTheWayDown) {
    TabRig rig;
    ASSERT_TRUE(rig.tab);
    const auto crumbs = [&] { return rig.tab->breadcrumb(); };

    // The root has no breadcrumb: the root categories, and no product, as each has a category.
    EXPECT_FALSE(rig.item("breadcrumbBack"));
    EXPECT_EQ(rig.shownIds(), (QStringList{"c4", "c1"}));  // by name

    // Into a category: its children and its own products.
    ASSERT_TRUE(rig.tap("category_1"));
    EXPECT_EQ(crumbs(), QStringList{"Coffee"});
    EXPECT_TRUE(rig.item("breadcrumbRoot"));
    EXPECT_EQ(rig.shownIds(), (QStringList{"c2", "10"}));
    ASSERT_TRUE(rig.tap("category_2"));
    ASSERT_TRUE(rig.tap("category_3"));
    EXPECT_EQ(crumbs(), (QStringList{"Coffee", "Milk drinks", "Seasonal"}));
    EXPECT_EQ(rig.shownIds(), QStringList{"30"});

    // The last crumb is where the cashier is: a tap on it does nothing.
    rig.tap("breadcrumb_2");
    EXPECT_EQ(crumbs().size(), 3);
    rig.tab->crumb(2);
    EXPECT_EQ(crumbs().size(), 3);

    // The first of three leaves one.
    ASSERT_TRUE(rig.tap("breadcrumb_0"));
    EXPECT_EQ(crumbs(), QStringList{"Coffee"});
    EXPECT_EQ(rig.shownIds(), (QStringList{"c2", "10"}));

    // Back from the first level is the root, and the breadcrumb goes.
    ASSERT_TRUE(rig.tap("category_2"));
    ASSERT_TRUE(rig.tap("breadcrumbBack"));
    EXPECT_EQ(crumbs(), QStringList{"Coffee"});
    ASSERT_TRUE(rig.tap("breadcrumbBack"));
    EXPECT_TRUE(crumbs().isEmpty());
    EXPECT_FALSE(rig.item("breadcrumbBack"));
    EXPECT_FALSE(rig.now().selectedCategoryId);

    // Names from the back office are shown as they stand, never read as markup.
    QList<CategoryModel> marked = tree();
    marked[1].name = QStringLiteral("Milk <b>drinks</b>");
    rig.catalogue.categories = marked;
    rig.tab->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.item("category_1"); }, 20000));
    ASSERT_TRUE(rig.tap("category_1"));
    ASSERT_TRUE(rig.tap("category_2"));
    ASSERT_TRUE(rig.tap("category_3"));
    int names = 0;
    for (QQuickItem* t : rig.texts())
        if (t->property("text").toString().contains(QStringLiteral("</"))) {
            ++names;
            EXPECT_EQ(t->property("textFormat").toInt(), int(Qt::PlainText)) << t->property("text").toString().toStdString();
        }
    EXPECT_EQ(names, 1) << "the crumb";
    ASSERT_TRUE(rig.tap("breadcrumb_1"));
    EXPECT_EQ(crumbs(), (QStringList{"Coffee", "Milk <b>drinks</b>"}));
    for (QQuickItem* t : rig.texts()) {
        if (t->property("text").toString().contains(QStringLiteral("</"))) {
            EXPECT_EQ(t->property("textFormat").toInt(), int(Qt::PlainText)) << "the current crumb";
        }
    }

    // The root label from two levels down.
    ASSERT_TRUE(rig.tap("breadcrumbRoot"));
    EXPECT_TRUE(crumbs().isEmpty());
    EXPECT_EQ(rig.shownIds().first(), "c4");
}

// The tiles and cards of each view, by name: a search shows its results alone, wherever it
// starts; the root its categories and the products without one; a level with subcategories
// them and its own products; a level without subcategories all of its products.
TEST(ProductsTab, EachViewShowsItsOwnTilesAndCards) {
    TabRig rig;
    ASSERT_TRUE(rig.tab);
    QList<ProductModel> products = menu();
    products << product("50", "Water", "0") << product("51", "Napkins", "") << product("52", "Gift card", "null");
    rig.catalogue.products = products;
    rig.tab->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.now().allProducts.size() == products.size(); }, 20000));

    const auto search = [&](const QString& text) {
        rig.tab->searchEdited(text);
        rig.clock.advance(300);
    };
    struct Row {
        const char* name;
        std::function<void()> go;
        QStringList shown;
    };
    const Row rows[] = {
        {"the root", [&] { rig.tab->root(); }, {"c4", "c1", "52", "51", "50"}},
        {"a category with a subcategory", [&] { rig.tab->openCategory("1"); }, {"c2", "10"}},
        {"a subcategory with one of its own", [&] { rig.tab->openCategory("2"); }, {"c3", "21", "20"}},
        {"a level without subcategories", [&] { rig.tab->openCategory("3"); }, {"30"}},
        {"a search inside a category", [&] { search("la"); }, {"21", "20", "30"}},
        {"the search cleared", [&] { rig.tab->clearSearch(); }, {"30"}},
        {"a category without subcategories", [&] { rig.tab->root(); rig.tab->openCategory("4"); }, {"42", "41", "40"}},
        {"a search at the root", [&] { rig.tab->root(); search("in"); }, {"51", "30"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.go();
        EXPECT_EQ(rig.shownIds(), row.shown);
        // The grid draws what the tab hands it.
        for (const QString& id : row.shown)
            EXPECT_TRUE(rig.settled(id.startsWith(u'c') ? "category_" + id.mid(1) : "product_" + id)) << id.toStdString();
    }
}

// Columns by the grid's width against the screen's height, and the card's shape by the screen.
TEST(ProductsTab, ColumnsAndCardShapeFollowTheSize) {
    struct Columns {
        qreal width, height;
        int columns;
    };
    const Columns columns[] = {
        {359, 200, 3},   {359, 640, 2},   {360, 200, 3},  {360, 640, 3},   {599, 800, 3},    {600, 400, 4},
        {600, 800, 3},   {899, 600, 4},   {900, 600, 5},  {900, 1000, 4},  {1199, 800, 5},   {1200, 800, 6},
        {1200, 1200, 5}, {1280, 720, 6},
    };
    for (const Columns& row : columns)
        EXPECT_EQ(ProductsTabController::columnsFor(row.width, row.height), row.columns) << row.width << "x" << row.height;
    struct Ratio {
        qreal width, height, ratio;
    };
    const Ratio ratios[] = {
        {320, 200, 0.85}, {320, 640, 0.7}, {360, 200, 0.85}, {360, 640, 0.58}, {599, 900, 0.58}, {600, 400, 0.8},
        {600, 900, 0.75}, {900, 600, 0.75}, {900, 1200, 0.75}, {1280, 720, 0.75},
    };
    for (const Ratio& row : ratios)
        EXPECT_DOUBLE_EQ(ProductsTabController::cardRatio(row.width, row.height), row.ratio) << row.width << "x" << row.height;
}

// The weights and the tax percent of the details, as printed.
TEST(ProductsTab, DetailNumbersArePrintedShort) {
    struct Row {
        std::optional<double> value;
        const char* text;
    };
    const Row rows[] = {{250.0, "250"}, {12.5, "12.5"}, {std::nullopt, "0"}, {12.345, "12.3"},
                        {0.0, "0"},     {0.04, "0.0"},  {99.96, "100.0"},    {1e6, "1000000"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(ProductsTabController::withoutTrailingZero(row.value), QString::fromLatin1(row.text));
        EXPECT_EQ(ProductsTabController::withoutTrailingZeroText(row.value ? QVariant(*row.value) : QVariant()),
                  QString::fromLatin1(row.text));
    }
    EXPECT_EQ(ProductsTabController::withoutTrailingZeroText(QVariant(QStringLiteral("heavy"))), "0");
    struct Tax {
        double percent;
        const char* text;
    };
    for (const Tax tax : {Tax{7.5, "7%"}, Tax{20, "20%"}, Tax{0, "0%"}, Tax{7.99, "7%"}})
        EXPECT_EQ(ProductsTabController::taxPercentText(tax.percent), QString::fromLatin1(tax.text)) << tax.percent;
}

// A catalogue loaded again with the same products is the list already held; one with changes
// takes its place everywhere, and the list shown before is let go rather than kept beside it.
TEST(ProductsTab, AReloadedCatalogueIsNeverKeptBesideTheOneBefore) {
    TabRig rig;
    ASSERT_TRUE(rig.tab);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.now().allProducts.isEmpty(); }, 20000));
    QList<ProductModel> before = rig.now().allProducts;
    const QStringList shown = rig.shownIds();
    rig.catalogue.products = menu();
    rig.tab->retry();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.now().isLoading; }, 20000));
    EXPECT_EQ(rig.now().allProducts.constData(), before.constData());

    QList<ProductModel> changed = menu();
    changed[0].name = QStringLiteral("Ristretto");
    rig.catalogue.products = changed;
    rig.tab->retry();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.now().allProducts.constData() != before.constData(); }, 20000));
    EXPECT_EQ(rig.now().allProducts, changed);
    rig.settleGrid();
    EXPECT_EQ(rig.now().products.constData(), rig.now().allProducts.constData());
    // The search index of the first list is made on a worker that holds it until it is done.
    EXPECT_TRUE(QTest::qWaitFor([&] { return before.isDetached(); }, 20000));
    EXPECT_EQ(rig.shownIds(), shown);
}

// The identity keys of each view: the pins stand at the root only, a pinned product without
// category stands in both of its sections under two keys, a search shows neither tiles nor pins,
// and a closed pinned product is not shown.
TEST(ProductsTab, EachSectionKeysItsCardsApart) {
    TabRig rig;
    ASSERT_TRUE(rig.tab);
    QList<ProductModel> products = menu();
    products << product("50", "Water", "0") << product("51", "Napkins", "");
    rig.catalogue.products = products;
    rig.tab->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.now().allProducts.size() == products.size(); }, 20000));
    ProductNotifier& catalogue = rig.container.read(productProvider);
    for (const char* id : {"50", "20", "99"}) catalogue.togglePinProduct(QString::fromLatin1(id));
    ASSERT_TRUE(waitFrame(rig.view));

    const auto search = [&](const QString& text) {
        rig.tab->searchEdited(text);
        rig.clock.advance(300);
    };
    struct Row {
        const char* name;
        std::function<void()> go;
        QStringList keys;
    };
    const Row rows[] = {
        {"the root", [] {}, {"4", "1", "pinned_50", "pinned_20", "uncat_51", "uncat_50"}},
        {"a category with a subcategory", [&] { rig.tab->openCategory("1"); }, {"2", "direct_10"}},
        {"a level without subcategories", [&] { rig.tab->openCategory("2"); rig.tab->openCategory("3"); }, {"30"}},
        {"a search at the root", [&] { rig.tab->root(); search("water"); }, {"50"}},
        {"the pins closed for the cashier", [&] { rig.tab->clearSearch(); catalogue.rememberClosed({20}); },
         {"4", "1", "pinned_50", "uncat_51", "uncat_50"}},
        {"a catalogue loaded again in another order",
         [&] {
             products.last().name = QStringLiteral("Zest napkins");
             rig.catalogue.products = products;
             rig.tab->refresh();
             ASSERT_TRUE(QTest::qWaitFor([&] { return rig.now().allProducts == products; }, 20000));
         },
         {"4", "1", "pinned_50", "uncat_50", "uncat_51"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.go();
        ASSERT_TRUE(waitFrame(rig.view));
        EXPECT_EQ(rig.keys(), row.keys);
        for (const QString& key : row.keys) {
            if (key.startsWith(QLatin1String("pinned_"))) {
                EXPECT_TRUE(rig.item(key)) << key.toStdString();
            }
        }
        EXPECT_EQ(rig.item("pinnedHeading") != nullptr, row.keys.contains("pinned_50"));
    }
}

// In reorder mode the pin of a card pins and unpins, also on an unavailable card, and the card
// adds nothing; outside it no pin is offered.
TEST(ProductsTab, ThePinOfACardWorksInReorderModeOnly) {
    TabRig rig;
    ASSERT_TRUE(rig.tab);
    rig.tab->openCategory("4");
    ASSERT_TRUE(waitFrame(rig.view));
    EXPECT_FALSE(rig.item("pin_42"));
    rig.tab->toggleReorder();
    ASSERT_TRUE(rig.tap("pin_42"));  // the almond cake is unavailable
    ASSERT_TRUE(rig.tap("pin_40"));
    EXPECT_EQ(rig.now().pinnedProductIds, (QStringList{"42", "40"}));
    ASSERT_TRUE(rig.tap("pin_42"));
    EXPECT_EQ(rig.now().pinnedProductIds, QStringList{"40"});
    EXPECT_EQ(rig.preferences.getStringList(ProductNotifier::kPinnedKey).value_or(QStringList{}), QStringList{"40"});
    rig.tab->root();
    ASSERT_TRUE(waitFrame(rig.view));
    EXPECT_TRUE(rig.item("pin_pinned_40"));
    ASSERT_TRUE(rig.tap("pin_pinned_40"));
    EXPECT_TRUE(rig.now().pinnedProductIds.isEmpty());
    EXPECT_FALSE(rig.item("pinnedHeading"));
}

// The root with pins and products without category, in reorder mode too, and a category's own
// products beside its subcategories: light, dark and Arabic, on a desk and on a phone.
TEST(ProductsTab, SectionsAndReorderModeAreReadable) {
    struct Look {
        const char* locale;
        bool dark;
    };
    for (const Look look : {Look{"en_US", false}, Look{"en_US", true}, Look{"ar_SA", false}}) {
        switchLocale(QString::fromLatin1(look.locale));
        for (const QSize size : {QSize(1280, 720), QSize(360, 640)}) {
            const QString suffix = QString::fromLatin1(look.dark ? "_dark" : "_light") +
                                   (QString::fromLatin1(look.locale) == "ar_SA" ? "_ar" : "") +
                                   (size.width() < 400 ? "_360" : "");
            TabRig rig(look.dark, size);
            ASSERT_TRUE(rig.tab);
            QList<ProductModel> products = menu();
            products << product("50", "Water", "0") << product("51", "Napkins", "");
            products[4].isPopular = true;
            rig.catalogue.products = products;
            rig.tab->start();
            ASSERT_TRUE(QTest::qWaitFor([&] { return rig.now().allProducts.size() == products.size(); }, 20000));
            ProductNotifier& catalogue = rig.container.read(productProvider);
            for (const char* id : {"40", "41", "42", "50"}) catalogue.togglePinProduct(QString::fromLatin1(id));
            rig.inspect("order_products_pins" + suffix);
            rig.tab->toggleReorder();
            rig.inspect("order_products_reorder" + suffix);
            rig.tab->toggleReorder();
            rig.tab->openCategory("1");
            rig.inspect("order_products_direct" + suffix);
        }
    }
    switchLocale(kFallbackLocale);
}

// A product changed by a reload redraws its own card only: the other cards of the view keep
// their items, and the changed one shows its new look.
TEST(ProductsTab, AChangedProductRedrawsItsOwnCardAlone) {
    TabRig rig;
    ASSERT_TRUE(rig.tab);
    rig.tab->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.now().allProducts.size() == menu().size(); }, 20000));
    rig.tab->openCategory("4");
    ASSERT_TRUE(waitFrame(rig.view));
    struct Row {
        const char* name;
        std::function<void(ProductModel&)> change;
        QString shownText;
    };
    const Row rows[] = {
        {"a new price", [](ProductModel& p) { p.price = 44; }, toCurrency(44)},
        {"a new name", [](ProductModel& p) { p.name = QStringLiteral("Cheddar"); }, QStringLiteral("Cheddar")},
        {"no longer available", [](ProductModel& p) { p.isAvailable = false; }, QString()},
    };
    QList<ProductModel> products = menu();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QQuickItem* before40 = rig.item("product_40");
        QQuickItem* before42 = rig.item("product_42");
        ASSERT_TRUE(before40 && before42);
        row.change(products[5]);  // the cheese, "41"
        rig.catalogue.products = products;
        rig.tab->refresh();
        ASSERT_TRUE(QTest::qWaitFor([&] { return rig.now().allProducts == products; }, 20000));
        // The grid takes the change after the catalogue does: wait for the card to show it.
        const auto shown = [&] {
            QQuickItem* card = rig.item("product_41");
            return card && (row.shownText.isEmpty() ? !card->isEnabled() : rig.textShown(row.shownText));
        };
        EXPECT_TRUE(QTest::qWaitFor(shown, 20000));
        ASSERT_TRUE(waitFrame(rig.view));
        EXPECT_EQ(rig.item("product_40"), before40);
        EXPECT_EQ(rig.item("product_42"), before42);
    }
}

TEST(ProductsTab, ALoadFailureShowsTheErrorAndRetryReloadsTheSelectedCategory) {
    TabRig rig(false, {1280, 720}, true);
    ASSERT_TRUE(rig.tab);
    ASSERT_EQ(rig.tab->view(), ProductsTabController::View::error);
    EXPECT_TRUE(rig.item("productsError"));
    EXPECT_FALSE(rig.tab->errorText().isEmpty());
    EXPECT_TRUE(rig.textShown(rig.tab->errorText()));

    // A category chosen meanwhile is what the retry loads.
    rig.tab->openCategory("4");
    ASSERT_EQ(rig.tab->view(), ProductsTabController::View::error);
    rig.catalogue.products = menu();
    const int calls = rig.catalogue.productCalls;
    ASSERT_TRUE(rig.tap("productsRetry"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.tab->view() == ProductsTabController::View::catalogue; }, 20000));
    EXPECT_EQ(rig.catalogue.productCalls, calls + 1);
    EXPECT_EQ(rig.now().selectedCategoryId, "4");
    EXPECT_EQ(rig.shownIds(), (QStringList{"42", "41", "40"}));

    // A failed refresh with products on screen keeps the grid.
    rig.catalogue.products = std::unexpected(NetworkFailure(QStringLiteral("Gone again")));
    rig.tab->refresh();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.now().error.has_value(); }, 20000));
    EXPECT_EQ(rig.tab->view(), ProductsTabController::View::catalogue);
    EXPECT_TRUE(rig.item("productsGrid"));
}

// Root, a category, a search and the error in light, on a desk and on a phone; the root in
// dark too.
TEST(ProductsTab, EachStateIsReadableAndInsideTheWindow) {
    switchLocale(kFallbackLocale);
    for (const bool dark : {false, true}) {
        for (const QSize size : {QSize(1280, 720), QSize(360, 640)}) {
            const QString suffix = QString::fromLatin1(dark ? "_dark" : "_light") + (size.width() < 400 ? "_360" : "");
            TabRig rig(dark, size);
            ASSERT_TRUE(rig.tab);
            rig.inspect("order_products_root" + suffix);
            if (dark) break;
            ASSERT_TRUE(rig.tap("category_1"));
            ASSERT_TRUE(rig.tap("category_2"));
            rig.inspect("order_products_category" + suffix);
            // On a phone the root's crumb is folded into "…", which leads there.
            ASSERT_TRUE(rig.tap(rig.item("breadcrumbRoot") ? "breadcrumbRoot" : "breadcrumbFolded"));
            ASSERT_TRUE(rig.tap("productsSearch"));
            rig.type("la");
            rig.clock.advance(300);
            ASSERT_TRUE(rig.tab->searching());
            rig.inspect("order_products_search" + suffix);
        }
    }
    TabRig failed(false, {1280, 720}, true);
    ASSERT_TRUE(failed.tab);
    failed.inspect("order_products_error_light");
}

// The ids a saved order holds for `id` ("-" when none is saved).
QString savedOrder(const prefs::PreferencesStore& preferences, const QString& key, const QString& id) {
    const QJsonObject saved = QJsonDocument::fromJson(preferences.getString(key).value_or(QString()).toUtf8()).object();
    if (!saved.contains(id)) return QStringLiteral("-");
    QStringList ids;
    for (const QJsonValue& value : saved.value(id).toArray()) ids << value.toString();
    return ids.join(u',');
}

// In reorder mode a tile or card dragged onto another of its own section takes that place, and
// the catalogue gets that section's list: the pins, the root's products without category, a
// category's own products beside its subcategories, a level's whole list. Let go on its own
// place, over another section, outside every list or over a search, nothing moves.
TEST(ProductsTab, ADragMovesWithinItsOwnSection) {
    // Tall enough for every section of the root at once.
    TabRig rig(false, {1280, 1400});
    ASSERT_TRUE(rig.tab);
    QList<ProductModel> products = menu();
    products << product("11", "Americano", "1") << product("50", "Water", "0") << product("51", "Napkins", "")
             << product("52", "Gift card", "null");
    rig.catalogue.products = products;
    rig.tab->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.now().allProducts.size() == products.size(); }, 20000));
    ProductNotifier& catalogue = rig.container.read(productProvider);
    for (const char* id : {"50", "40", "20"}) catalogue.togglePinProduct(QString::fromLatin1(id));
    rig.tab->toggleReorder();
    ASSERT_TRUE(waitFrame(rig.view));

    // What the catalogue keeps: the pins, the saved product orders of the root and of the
    // categories 1 and 4, the saved category order of the root.
    const auto stored = [&] {
        const prefs::PreferencesStore& p = rig.preferences;
        return p.getStringList(ProductNotifier::kPinnedKey).value_or(QStringList{}).join(u',') + " | " +
               savedOrder(p, ProductNotifier::kProductOrderKey, "0") + " | " +
               savedOrder(p, ProductNotifier::kProductOrderKey, "1") + " | " +
               savedOrder(p, ProductNotifier::kProductOrderKey, "4") + " | " +
               savedOrder(p, ProductNotifier::kCategoryOrderKey, "0");
    };
    ASSERT_EQ(stored().toStdString(), "50,40,20 | - | - | - | -");
    struct Row {
        const char* name;
        std::function<void()> go;
        const char* from;
        std::function<QPointF()> to;
        QStringList keys;  // empty: as before the drag
        const char* stored;  // none: as before the drag
    };
    const auto onto = [&](const char* name) { return [&rig, name] { return rig.middleOf(QString::fromLatin1(name)); }; };
    const QStringList root{"4", "1", "pinned_50", "pinned_40", "pinned_20", "uncat_52", "uncat_51", "uncat_50"};
    const Row rows[] = {
        {"a pin onto the last pin", [] {}, "pinned_50", onto("pinned_20"),
         {"4", "1", "pinned_40", "pinned_20", "pinned_50", "uncat_52", "uncat_51", "uncat_50"}, "40,20,50 | - | - | - | -"},
        {"a product without category onto the last one, also pinned", [] {}, "product_52", onto("product_50"),
         {"4", "1", "pinned_40", "pinned_20", "pinned_50", "uncat_51", "uncat_50", "uncat_52"},
         "40,20,50 | 51,50,52 | - | - | -"},
        {"a tile onto the next", [] {}, "category_4", onto("category_1"),
         {"1", "4", "pinned_40", "pinned_20", "pinned_50", "uncat_51", "uncat_50", "uncat_52"},
         "40,20,50 | 51,50,52 | - | - | 1,4"},
        {"a card on its own place", [] {}, "product_51", [&] { return rig.middleOf("product_51") + QPointF(20, 12); }, {}, nullptr},
        {"a pin over the products without category", [] {}, "pinned_20", onto("product_51"), {}, nullptr},
        {"a tile over the search field", [] {}, "category_1", onto("productsSearch"), {}, nullptr},
        {"a category's own product beside its subcategory", [&] { rig.tab->openCategory("1"); }, "product_11",
         onto("product_10"), {"2", "direct_10", "direct_11"}, "40,20,50 | 51,50,52 | 10,11 | - | 1,4"},
        {"a level without subcategories", [&] { rig.tab->root(); rig.tab->openCategory("4"); }, "product_42",
         onto("product_40"), {"41", "40", "42"}, "40,20,50 | 51,50,52 | 10,11 | 41,40,42 | 1,4"},
        {"a search", [&] { rig.tab->searchEdited("o"); rig.clock.advance(300); }, "product_10", onto("product_40"), {}, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.go();
        ASSERT_TRUE(waitFrame(rig.view));
        const QStringList keysBefore = rig.keys();
        const QString storedBefore = stored();
        rig.drag(QString::fromLatin1(row.from), row.to());
        EXPECT_EQ(rig.keys(), row.keys.isEmpty() ? keysBefore : row.keys);
        EXPECT_EQ(stored().toStdString(), row.stored ? std::string(row.stored) : storedBefore.toStdString());
    }
    // Over a search the cards offer no pin either.
    EXPECT_FALSE(rig.item("pin_10"));
}

// An unavailable card adds nothing, from the card or its button, but its details open; in
// reorder mode no card adds or opens its details.
TEST(ProductsTab, AnUnavailableCardAddsNothingButOpensItsDetails) {
    TabRig rig;
    ASSERT_TRUE(rig.tab);
    const std::shared_ptr<NoticeUi> adds = rig.addsOnPaymentStep();
    rig.tab->openCategory("4");
    ASSERT_TRUE(waitFrame(rig.view));
    // The sheet has risen whole and names the product.
    const auto sheetShows = [&](const QString& name) {
        QObject* sheet = rig.root->findChild<QObject*>("productDetailsSheet");
        QQuickItem* shown = rig.item("productDetailsName");
        return sheet && sheet->property("opened").toBool() && shown && shown->property("text").toString() == name;
    };

    ASSERT_TRUE(rig.tap("product_40"));
    ASSERT_TRUE(rig.tap("add_40"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return adds->notices.size() == 2; }, 20000));
    EXPECT_EQ(adds->notices.first(), "ticketPanel.cannotAddProductsInPayment");

    ASSERT_TRUE(rig.tap("product_42"));  // the almond cake is unavailable
    ASSERT_TRUE(rig.tap("add_42"));
    // The tap has been handled and a frame drawn since: a notice would have come.
    EXPECT_EQ(adds->notices.size(), 2);
    EXPECT_FALSE(rig.item("add_42")->isEnabled());
    EXPECT_TRUE(rig.item("add_40")->isEnabled());
    ASSERT_TRUE(rig.tap("details_42"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheetShows("Almond cake"); }, 20000));
    ASSERT_TRUE(rig.tap("productDetailsClose"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.item("productDetailsName"); }, 20000));

    rig.tab->toggleReorder();
    ASSERT_TRUE(waitFrame(rig.view));
    rig.tap("product_40");
    rig.tap("add_40");
    rig.tap("details_40");
    // The taps have been handled and the window is still: a notice or a sheet would show by now.
    ASSERT_TRUE(waitStill(rig.view));
    EXPECT_EQ(adds->notices.size(), 2);
    EXPECT_FALSE(rig.item("productDetailsName"));
}

// The ingredients of the details: a spinner while they come, a line per ingredient (its name as
// plain text, its gross weight when there is one), nothing for an empty composition or a failed
// request. A card once fetched is kept; a failed one is asked for again.
TEST(ProductsTab, TheDetailsShowTheIngredientsOfTheBackOffice) {
    TabRig rig;
    ASSERT_TRUE(rig.tab);
    ProductDetailsModel cheese;
    cheese.composition = {CompositionModel{QStringLiteral("Milk <b>raw</b>"), 200, 250.0},
                          CompositionModel{QStringLiteral("Salt"), 0, 0}};
    rig.details.cards.insert("41", cheese);
    rig.details.cards.insert("40", ProductDetailsModel{});
    rig.tab->openCategory("4");
    ASSERT_TRUE(waitFrame(rig.view));
    auto* sheet = rig.root->findChild<ProductDetailsController*>();
    ASSERT_TRUE(sheet);
    const auto rows = [&] {
        QStringList lines;
        for (const QVariant& row : sheet->ingredientRows())
            lines << row.toMap().value("name").toString() + "/" + row.toMap().value("amount").toString();
        return lines;
    };

    rig.details.gate.isOpen = false;
    ASSERT_TRUE(rig.tap("details_41"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.item("productDetailsLoading"); }, 20000));
    EXPECT_FALSE(rig.item("productDetailsIngredients"));
    rig.details.gate.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.item("productDetailsIngredients"); }, 20000));
    EXPECT_FALSE(rig.item("productDetailsLoading"));
    EXPECT_EQ(rows(), (QStringList{"Milk <b>raw</b>/250g", "Salt/"}));
    // The rows are made by a list view: under load a frame or two after its model.
    QQuickItem* milk = nullptr;
    EXPECT_TRUE(QTest::qWaitFor([&] {
        for (QQuickItem* t : rig.texts())
            if (t->property("text").toString() == "Milk <b>raw</b>") milk = t;
        return milk != nullptr;
    }, kWaitBoundMs));
    EXPECT_TRUE(milk && milk->property("textFormat").toInt() == int(Qt::PlainText));

    struct Row {
        const char* id;
        QStringList shown;
        bool ingredients;
    };
    for (const Row& row : {Row{"40", {}, false}, Row{"42", {}, false}, Row{"41", {"Milk <b>raw</b>/250g", "Salt/"}, true},
                           Row{"42", {}, false}}) {
        SCOPED_TRACE(row.id);
        sheet->show(QString::fromLatin1(row.id));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->ingredientsLoading(); }, 20000));
        EXPECT_EQ(rows(), row.shown);
        EXPECT_EQ(sheet->ingredientsShown(), row.ingredients);
    }
    // The cheese and the empty card were fetched once; the failed one each time.
    EXPECT_EQ(rig.details.asked, (QStringList{"41", "40", "42", "42"}));
}

// Chips break into lines as a flow lays them: as many as fit with their spacing, a chip wider
// than a line alone on one.
TEST(ChipLines, BreakAsAFlowDoes) {
    const struct {
        const char* name;
        QList<qreal> widths;
        QList<qsizetype> starts;
    } rows[] = {
        {"none", {}, {}},
        {"all on one line", {28, 28, 28}, {0}},
        {"exactly the width with the spacing", {46, 46}, {0}},
        {"a pixel over breaks", {46, 47}, {0, 1}},
        {"a chip wider than a line stands alone", {20, 150, 20}, {0, 1, 2}},
        {"lines fill again after a break", {60, 30, 60, 30, 10}, {0, 2, 4}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ChipLines::breaks(row.widths, 100, 8), row.starts);
    }
}

// A product of thousands of modifiers and ingredients opens its details as one of a few does: the
// modifiers' chips (in lines as a flow lays them) and the ingredients make only what is in sight,
// and the last of each is reached by scrolling within its section, on a desk and a phone.
TEST(ProductsTab, TheDetailsLongListsMakeOnlyTheRowsInSight) {
    constexpr int kRows = 2000;
    const struct Case {
        const char* name;
        const char* view;
        const char* prefix;
        // Fewer than this many rows, and items named `prefix`, are made: a screenful and the
        // view's cache above and below it.
        int rows;
        int items;
    } cases[] = {
        {"the modifiers' chips", "productDetailsModifiers", "productDetailsModifier", 60, 600},
        {"the ingredients", "productDetailsIngredientList", "productDetailsIngredient_", 80, 80},
    };
    for (const QSize size : {QSize(1280, 720), QSize(360, 640)}) {
        SCOPED_TRACE(size.width());
        TabRig rig(false, size);
        ASSERT_TRUE(rig.tab);
        QList<ProductModel> products = menu();
        QList<ModifierGroupModel> groups;
        for (int g = 0; g < 10; ++g) {
            ModifierGroupModel group;
            group.id = QStringLiteral("g%1").arg(g);
            group.name = QStringLiteral("Group %1").arg(g);
            for (int k = 0; k < kRows / 10; ++k) {
                ModifierModel modifier;
                modifier.id = QString::number(1000 + g * 1000 + k);
                modifier.name = QStringLiteral("Extra %1").arg(g * 1000 + k);
                modifier.price = k % 3 == 0 ? 5 : 0;
                group.modifiers << modifier;
            }
            groups << group;
        }
        products[4].modifierGroups = groups;
        rig.catalogue.products = products;
        ProductDetailsModel card;
        for (int k = 0; k < kRows; ++k) card.composition << CompositionModel{QStringLiteral("Ingredient %1").arg(k), 0, 10.0 + k};
        rig.details.cards.insert("40", card);
        rig.tab->start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return rig.now().allProducts == products; }, 20000));
        rig.tab->openCategory("4");
        ASSERT_TRUE(waitFrame(rig.view));
        ASSERT_TRUE(rig.tap("details_40"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return rig.item("productDetailsIngredients") != nullptr; }, 20000));
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_LT(test::madeUnder(rig.view.contentItem(), QString::fromLatin1(c.prefix)), c.items) << "rows made for one screen";
            QQuickItem* view = rig.item(QString::fromLatin1(c.view));
            ASSERT_TRUE(view) << "no list view";
            EXPECT_TRUE(test::makesOnlyRowsInSight(view, c.rows));
        }
        ASSERT_TRUE(waitStill(rig.view));
        test::saveScreenshot(rig.view, QStringLiteral("product_details_2000_%1").arg(size.width()));
    }
}

// The sheet opens at 70 % of the window; its grip drags it between 50 % and 92 %. The code of a
// product is copied with a tap and shows "copied" for 2 s.
TEST(ProductsTab, TheDetailsSheetResizesByItsGripAndCopiesTheCode) {
    TabRig rig;
    ASSERT_TRUE(rig.tab);
    QList<ProductModel> products = menu();
    products[4].sku = QStringLiteral("4820000000400");
    rig.catalogue.products = products;
    rig.tab->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.now().allProducts == products; }, 20000));
    rig.tab->openCategory("4");
    ASSERT_TRUE(waitFrame(rig.view));
    QObject* sheet = rig.root->findChild<QObject*>("productDetailsSheet");
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(rig.tap("details_40"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->property("opened").toBool(); }, 20000));
    EXPECT_DOUBLE_EQ(sheet->property("height").toDouble(), 720 * 0.7);

    struct Row {
        const char* name;
        qreal by;  // up is negative
        qreal share;
    };
    for (const Row row : {Row{"up a little", -72, 0.8}, Row{"up past the top", -300, 0.92}, Row{"down past the bottom", 500, 0.5}}) {
        SCOPED_TRACE(row.name);
        const QPointF grip = rig.middleOf("productDetailsGrip");
        rig.drag("productDetailsGrip", grip + QPointF(0, row.by));
        EXPECT_NEAR(sheet->property("height").toDouble(), 720 * row.share, 0.5);
        const auto bottom = [&] { return sheet->property("y").toDouble() + sheet->property("height").toDouble(); };
        EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(bottom() - 720) <= 0.5; }, kWaitBoundMs));
        EXPECT_NEAR(sheet->property("y").toDouble() + sheet->property("height").toDouble(), 720, 0.5) << "on the bottom edge";
    }

    auto* details = rig.root->findChild<ProductDetailsController*>();
    ASSERT_TRUE(details);
    EXPECT_FALSE(details->copied());
    ASSERT_TRUE(rig.tap("productDetailsCopy"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "4820000000400");
    EXPECT_TRUE(details->copied());
    EXPECT_TRUE(rig.textShown("Copied"));
    rig.clock.advance(1999);
    EXPECT_TRUE(details->copied());
    rig.clock.advance(1);
    EXPECT_FALSE(details->copied());
    EXPECT_TRUE(rig.textShown("Copy"));
}

// A search hands the grid the catalogue's sorted list, as browsing does: saved positions first,
// then names.
TEST(ProductsTab, ASearchShowsTheSortedList) {
    TabRig rig;
    ASSERT_TRUE(rig.tab);
    QList<ProductModel> products = menu();
    products[3].sortOrder = 0;  // the pumpkin latte first
    products[2].sortOrder = 5;  // the flat white after it
    rig.catalogue.products = products;
    rig.tab->start();
    // The same number of products as the menu the rig loaded: the reloaded ones, with their positions.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.now().allProducts == products; }, 20000));
    rig.tab->searchEdited("la");
    rig.clock.advance(300);
    rig.settleGrid();
    const QStringList sorted = idsOf(rig.container.read(productProvider).getCurrentProductsSorted());
    EXPECT_EQ(sorted, (QStringList{"30", "21", "20"}));
    EXPECT_EQ(rig.shownIds(), sorted);

    // New lists under the search (the closed set of another cashier, a reload): the field keeps
    // its text and the grid what it finds in them, never the whole catalogue.
    ProductNotifier& catalogue = rig.container.read(productProvider);
    catalogue.rememberClosed({21});
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.now().found.has_value() && !rig.now().viewPending; }, kWaitBoundMs));
    EXPECT_EQ(rig.shownIds(), (QStringList{"30", "20"}));
    products[0].name = QStringLiteral("Latte macchiato");
    rig.catalogue.products = products;
    startDetached(catalogue.refreshProducts(), QStringLiteral("refresh"));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return rig.now().allProducts.first().name == products[0].name && rig.now().found.has_value() && !rig.now().viewPending;
    }, kWaitBoundMs));
    EXPECT_EQ(rig.now().searchQuery, QStringLiteral("la"));
    EXPECT_TRUE(rig.shownIds().contains(products[0].id)) << rig.shownIds().join(u' ').toStdString();
    EXPECT_FALSE(rig.shownIds().contains(QStringLiteral("21")));
}

// The chips, modifiers and tax line of the details, as shown.
TEST(ProductsTab, TheDetailsNameTheProductsFeatures) {
    switchLocale(kFallbackLocale);
    struct Row {
        const char* name;
        std::function<void(ProductModel&)> change;
        QStringList chips;
    };
    const Row rows[] = {
        {"a plain product", [](ProductModel&) {}, {}},
        {"weights of the composition and of a piece",
         [](ProductModel& p) { p.compositionsWeight = 250.0; p.pieceAmount = 330; }, {"250g", "330ml"}},
        {"a weight product by its amount type", [](ProductModel& p) { p.pieceAmount = 100; p.amountType = "weight"; },
         {"100g", "Sold by weight"}},
        {"every mark", [](ProductModel& p) {
             p.compositionsWeight = 12.345;
             p.isWeightGoods = true;
             p.bottleCanBeOpened = true;
             p.modifierGroups = QList<ModifierGroupModel>{ModifierGroupModel{}};
             p.notInDiscount = true;
             p.isAvailable = false;
         }, {"12.3g", "Sold by weight", "Can be opened", "With options", "No discount", "Out of stock"}},
        {"no weights at zero", [](ProductModel& p) { p.compositionsWeight = 0.0; p.pieceAmount = 0; }, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ProductModel p = product("1", "Tea", "0");
        row.change(p);
        EXPECT_EQ(ProductDetailsController::chipsOf(p), row.chips);
    }
    ProductModel tea = product("1", "Tea", "0");
    ModifierModel lemon;
    lemon.name = QStringLiteral("Lemon");
    lemon.price = 5;
    ModifierModel sugar;
    sugar.name = QStringLiteral("Sugar");
    ModifierGroupModel extras;
    extras.modifiers = {lemon, sugar};
    ModifierGroupModel milk;
    milk.modifiers = {sugar};
    tea.modifierGroups = QList<ModifierGroupModel>{extras, milk};
    EXPECT_EQ(ProductDetailsController::modifiersOf(tea), (QStringList{"Lemon +" + toCurrency(5), "Sugar", "Sugar"}));

    // The tax line: the rate is written once, also when the title already names it.
    struct TaxRow {
        std::optional<QString> title;
        double percent;
        const char* shown;
    };
    const TaxRow taxes[] = {
        {QStringLiteral("VAT"), 20, "VAT 20%"},
        {QStringLiteral("VAT 20%"), 20, "VAT 20%"},
        {QStringLiteral("VAT 20%"), 7, "VAT 20% 7%"},
        {QStringLiteral("VAT 120%"), 20, "VAT 120% 20%"},
        {QStringLiteral("20%"), 20, "20%"},
        {std::nullopt, 7.5, " 7%"},
    };
    for (const TaxRow& row : taxes) {
        ProductTaxModel tax;
        tax.title = row.title;
        tax.percent = row.percent;
        EXPECT_EQ(ProductDetailsController::taxLineOf(tax), QString::fromLatin1(row.shown)) << row.title.value_or("none").toStdString();
    }
}

// One price on every card: the catalogue's own, also for a product on a promotion, at the root,
// in its category and in a search; the line added to the ticket gets the promotion's price.
TEST(ProductsTab, ACardShowsTheCataloguePriceAndTheTicketLineThePromotion) {
    TabRig rig;
    ASSERT_TRUE(rig.tab);
    ProductNotifier& catalogue = rig.container.read(productProvider);
    catalogue.togglePinProduct("20");  // the latte, 60
    Promotion fifth;
    fifth.id = 7;
    fifth.percent = 20;
    fifth.products = QList<qint64>{20};
    state::ValueNotifier<QList<Promotion>> promotions{QList<Promotion>{fifth}};
    const auto textsOf = [&](const QString& name) {
        QStringList shown;
        QQuickItem* card = rig.item(name);
        if (!card) return shown;
        for (QQuickItem* t : rig.texts())
            if (card->isAncestorOf(t)) shown << t->property("text").toString();
        return shown;
    };
    struct Row {
        const char* name;
        std::function<void()> go;
        const char* card;
    };
    const Row rows[] = {
        {"pinned at the root", [] {}, "pinned_20"},
        {"in its category", [&] { rig.tab->openCategory("1"); rig.tab->openCategory("2"); }, "product_20"},
        {"in a search", [&] { rig.tab->root(); rig.tab->searchEdited("latte"); rig.clock.advance(300); }, "product_20"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.go();
        ASSERT_TRUE(waitFrame(rig.view));
        const QStringList shown = textsOf(QString::fromLatin1(row.card));
        EXPECT_TRUE(shown.contains(toCurrency(60))) << shown.join(u'|').toStdString();
        EXPECT_FALSE(shown.contains(toCurrency(48))) << shown.join(u'|').toStdString();
    }
    ProductAddFlow::Sources sources;
    sources.promotions = &promotions;
    const auto flow = std::make_shared<ProductAddFlow>(sources);
    EXPECT_DOUBLE_EQ(flow->_ticketLinePrice(menu()[1]), 48);
    EXPECT_DOUBLE_EQ(flow->_ticketLinePrice(menu()[2]), 65);
}

// The details sheet with its ingredients, while they load and without any, and an unavailable
// card: light, dark and Arabic, on a desk and on a phone.
TEST(ProductsTab, TheDetailsAndAnUnavailableCardAreReadable) {
    ProductDetailsModel cheese;
    cheese.composition = {CompositionModel{QStringLiteral("Milk"), 200, 250.0}, CompositionModel{QStringLiteral("Salt"), 0, 2.5},
                          CompositionModel{QStringLiteral("Rennet"), 0, 0}};
    for (const Look look : kLooks) {
        switchLocale(QString::fromLatin1(look.locale));
        for (const QSize size : {QSize(1280, 720), QSize(360, 640)}) {
            const QString suffix = "_" + QString::fromLatin1(look.name) + (size.width() < 400 ? "_360" : "");
            TabRig rig(look.dark, size);
            ASSERT_TRUE(rig.tab);
            QList<ProductModel> products = menu();
            ProductModel& cheddar = products[5];
            cheddar.description = QStringLiteral("A hard cheese, aged <i>twelve</i> months.");
            cheddar.sku = QStringLiteral("4820000000417");
            cheddar.compositionsWeight = 250.0;
            ProductTaxModel vat;
            vat.title = QStringLiteral("VAT");
            vat.percent = 7.5;
            cheddar.tax = vat;
            ModifierModel honey;
            honey.name = QStringLiteral("Honey");
            honey.price = 15;
            ModifierGroupModel extras;
            extras.modifiers = {honey};
            cheddar.modifierGroups = QList<ModifierGroupModel>{extras};
            products[6].isPopular = true;
            rig.catalogue.products = products;
            rig.details.cards.insert("41", cheese);
            rig.tab->start();
            ASSERT_TRUE(QTest::qWaitFor([&] { return rig.now().allProducts == products; }, 20000));
            rig.tab->openCategory("4");
            rig.inspect("order_products_unavailable" + suffix);
            ASSERT_TRUE(rig.tap("details_41"));
            ASSERT_TRUE(QTest::qWaitFor([&] {
                QObject* sheet = rig.root->findChild<QObject*>("productDetailsSheet");
                return rig.item("productDetailsIngredients") && sheet && sheet->property("opened").toBool();
            }, 20000));
            rig.inspect("order_products_details" + suffix);
            rig.details.gate.isOpen = false;
            rig.root->findChild<ProductDetailsController*>()->show("40");
            rig.inspect("order_products_details_loading" + suffix);
            rig.details.gate.open();
            ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.item("productDetailsLoading"); }, 20000));
            rig.inspect("order_products_details_none" + suffix);
        }
    }
    switchLocale(kFallbackLocale);
}


// The grid's views of a large catalogue of 100 000 products are filtered and sorted on a worker,
// and of views asked one after another only the last one lands in the grid.
TEST(ProductsTab, ALargeCatalogueIsFilteredAsideAndOnlyTheLatestViewLands) {
    TabRig rig;
    ASSERT_TRUE(rig.tab);
    QList<ProductModel> products;
    products.reserve(100000);
    const char* categories[] = {"1", "2", "3", "4", "0"};
    for (int i = 0; i < 100000; ++i)
        products << product(QString::number(1000 + i), QStringLiteral("Item %1").arg(100000 - i), QString::fromLatin1(categories[i % 5]));
    rig.catalogue.products = products;
    rig.tab->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.now().allProducts.size() == products.size(); }, 60000));
    rig.settleGrid();
    CatalogueGridModel& grid = *rig.tab->grid();
    ASSERT_EQ(grid.rowCount(), 20000) << "the root's products without category";

    // What the grid held each time cards came in: their count and the first.
    QStringList landed;
    const auto note = [&] {
        landed << QStringLiteral("%1 from %2").arg(grid.rowCount()).arg(grid.data(grid.index(0), CatalogueGridModel::EntryIdRole).toString());
    };
    QObject::connect(&grid, &QAbstractItemModel::rowsInserted, &grid, note);
    QObject::connect(&grid, &QAbstractItemModel::modelReset, &grid, note);
    rig.tab->openCategory("1");
    rig.tab->root();
    rig.tab->openCategory("4");
    // The grid's filters and sorts run aside; what the screens' thread spends on them is a
    // figure of bench_catalogue, not asserted here.
    rig.settleGrid();

    QStringList expected;
    for (const ProductModel& p : products)
        if (p.categoryId == QLatin1String("4")) expected << p.id;
    std::ranges::sort(expected, [&](const QString& a, const QString& b) {
        return catalogue::displayBefore(products.at(a.toInt() - 1000), products.at(b.toInt() - 1000));
    });
    EXPECT_EQ(rig.shownIds(), expected);
    EXPECT_EQ(landed, QStringList{QStringLiteral("20000 from ") + expected.first()}) << "a view asked before the last one landed";
}

}  // namespace

// Each view opens at its top, also a root whose tiles and pins are taller than the view and
// have no card below them.
TEST(ProductsTab, EachViewOpensAtItsTop) {
    TabRig rig(false, {1280, 520});
    ASSERT_TRUE(rig.tab);
    rig.tab->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.now().allProducts.size() == menu().size(); }, 20000));
    QQuickItem* grid = rig.settled(QStringLiteral("productsGrid"));
    ASSERT_TRUE(grid);
    const struct Row {
        const char* name;
        std::function<void()> go;
    } rows[] = {
        {"pins make the root taller than the view",
         [&] {
             for (const char* id : {"10", "20", "21", "30", "40", "41"}) rig.container.read(productProvider).pinProductToRoot(id);
         }},
        {"a category", [&] { rig.tab->openCategory("4"); }},
        {"back at the root", [&] { rig.tab->root(); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.go();
        rig.settleGrid();
        ASSERT_TRUE(waitStill(rig.view));
        EXPECT_EQ(grid->property("contentY").toDouble(), grid->property("originY").toDouble());
    }
    ASSERT_GT(grid->property("contentHeight").toDouble(), grid->height()) << "the root fits the view";
    rig.inspect("products_root_taller_than_the_view");
}
