#include "presentation/screens/products/products_tab_controller.h"

#include "core/errors/entry_guard.h"
#include "core/utils/clock.h"
#include "core/utils/detached_task.h"
#include "core/utils/logger.h"
#include "core/utils/worker.h"
#include "presentation/providers/app_container.h"
#include "presentation/providers/loyalty_provider.h"

#include <QHash>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace quenla {

namespace {
constexpr int kSearchDebounceMs = 300;
const Logger kProductsTabLog(QStringLiteral("ProductsTab"));

}  // namespace

bool ProductsTabController::GridInputs::operator==(const GridInputs& other) const {
    return catalogue::sameList(products, other.products) && catalogue::sameList(allProducts, other.allProducts) &&
           categories == other.categories && closed == other.closed && pinned == other.pinned && found == other.found &&
           productsOrder == other.productsOrder && pinnedShown == other.pinnedShown &&
           uncategorizedShown == other.uncategorizedShown && directShown == other.directShown &&
           currentCategoryId == other.currentCategoryId && depth == other.depth && searching == other.searching;
}

ProductsTabController::ProductsTabController(QObject* parent) : ProductsTabController(appContainer(), parent) {}

ProductsTabController::ProductsTabController(state::ProviderContainer& container, QObject* parent)
    : QObject(parent),
      _container(container),
      _grid(new CatalogueGridModel(this)),
      _categories(new CatalogueGridModel(this)),
      _pinnedGrid(new CatalogueGridModel(this, QStringLiteral("pinned_"))) {
    _gridWorker.setMaxThreadCount(1);
}

int ProductsTabController::columnsFor(qreal width, qreal screenHeight) {
    const bool landscape = width > screenHeight;
    if (width < 360) return landscape ? 3 : 2;
    if (width < 600) return 3;
    if (width < 900) return landscape ? 4 : 3;
    if (width < 1200) return landscape ? 5 : 4;
    return landscape ? 6 : 5;
}

qreal ProductsTabController::cardRatio(qreal screenWidth, qreal screenHeight) {
    const bool landscape = screenWidth > screenHeight;
    if (screenWidth < 360) return landscape ? 0.85 : 0.7;
    if (screenWidth < 600) return landscape ? 0.85 : 0.58;
    if (screenWidth < 900) return landscape ? 0.8 : 0.75;
    return 0.75;
}

QString ProductsTabController::withoutTrailingZero(std::optional<double> value) {
    const double v = value.value_or(0);
    if (!std::isfinite(v)) return QStringLiteral("0");
    if (v == std::trunc(v)) return QString::number(v, 'f', 0);
    return QString::number(v, 'f', 1);
}

QString ProductsTabController::withoutTrailingZeroText(const QVariant& value) {
    return guardEntry("ProductsTabController.bezNulyaText", QStringLiteral("0"), [&] {
        bool number = false;
        const double v = value.toDouble(&number);
        return withoutTrailingZero(value.isNull() || !number ? std::nullopt : std::optional<double>(v));
    });
}

QString ProductsTabController::taxPercentText(double percent) {
    const double whole = std::isfinite(percent) ? std::trunc(percent) : 0;
    return QString::number(whole, 'f', 0) + u'%';
}

QStringList ProductsTabController::shownIds() const {
    QStringList ids = _categories->ids();
    ids << _grid->ids();
    return ids;
}

QStringList ProductsTabController::keys() const {
    QStringList keys = _categories->keys();
    keys << _pinnedGrid->keys() << _grid->keys();
    return keys;
}

ProductsTabController::~ProductsTabController() = default;

bool ProductsTabController::gridPending() const {
    return _gridShown != _latestGrid->load() || (catalogue() && catalogue()->viewPending());
}

ProductNotifier* ProductsTabController::catalogue() const {
    if (!_catalogue && !_noCatalogue) {
        try {
            _catalogue = &_container.read(productProvider);
        } catch (const std::exception& e) {
            // A view loaded without the start-up has no catalogue: it shows an empty tab.
            _noCatalogue = true;
            kProductsTabLog.info(QStringLiteral("No catalogue: %1").arg(QString::fromUtf8(e.what())));
        }
    }
    return _catalogue;
}

void ProductsTabController::setHost(QQuickItem* host) {
    if (_host == host) return;
    _host = host;
    emit hostChanged();
}

void ProductsTabController::setFlows(std::shared_ptr<ProductAddFlow> addFlow, std::shared_ptr<ScanHandler> scans) {
    _addFlow = std::move(addFlow);
    _scans = std::move(scans);
}

void ProductsTabController::ensureFlows() {
    if (!_addFlow) _addFlow = makeProductAddFlow(_container, _host.data());
    if (!_scans) _scans = makeScanHandler(_container, _host.data(), _addFlow);
}

ProductsTabController::View ProductsTabController::view() const {
    return guardEntry("ProductsTabController.view", View::loading, [&] {
        if (!catalogue()) return View::empty;
        const ProductState& s = catalogue()->state();
        if (s.found) return s.found->isEmpty() ? View::empty : View::catalogue;
        if ((s.isLoading || s.viewPending) && s.products.isEmpty()) return View::loading;
        if (!s.error || !s.products.isEmpty()) return s.products.isEmpty() ? View::empty : View::catalogue;
        return View::error;
    });
}

// A search shows its results alone (positions in the catalogue, in display order); the root with
// categories shows them, the pins and the products without a category; another level with
// subcategories shows them and its own products only; a level without subcategories shows its
// whole product list. The cards are positions in the state's own lists. The filters and sorts
// run over the whole catalogue, so they run on the grid's worker: the screens' thread only
// swaps the finished lists in. While the catalogue still works out its view the grid keeps the
// one it shows, and a plan on its way for a state before is not shown.
void ProductsTabController::updateGrid() {
    if (!catalogue()) return;
    const ProductNotifier& c = *catalogue();
    const ProductState& s = c.state();
    if (s.viewPending) {
        _gridInputs.reset();
        _latestGrid->fetch_add(1);
        return;
    }
    const bool searching = s.searchQuery && !s.searchQuery->isEmpty();
    GridInputs inputs{s.products,         s.allProducts,       s.categories,           s.closedProducts, s.pinnedProductIds,
                      s.found,            s.currentCategoryId, s.categoryHistory.size(), searching,        s.productsOrder,
                      s.pinnedShown,      s.uncategorizedShown, s.directShown};
    if (_gridInputs == inputs) return;
    _gridInputs = inputs;
    const quint64 request = _latestGrid->fetch_add(1) + 1;
    startDetached(showGrid(std::move(inputs), request), QStringLiteral("products grid"));
}

// The lists come made with the catalogue's view, in display order.
ProductsTabController::GridPlan ProductsTabController::planGrid(const GridInputs& s) {
    GridPlan plan;
    if (s.found) {
        plan.source = s.allProducts;
        plan.rows = *s.found;
        return plan;
    }
    if (!s.searching) plan.tiles = catalogue::activeChildren(s.categories, s.currentCategoryId);
    if (s.searching || plan.tiles.isEmpty()) {
        plan.source = s.products;
        plan.rows = s.productsOrder;
        return plan;
    }
    plan.source = s.allProducts;
    plan.pinSource = s.allProducts;
    if (s.depth == 0) {
        plan.rootView = true;
        plan.keyPrefix = QStringLiteral("uncat_");
        plan.rows = s.uncategorizedShown;
        plan.pins = s.pinnedShown;
        return plan;
    }
    plan.keyPrefix = QStringLiteral("direct_");
    plan.rows = s.directShown;
    return plan;
}

QCoro::Task<void> ProductsTabController::showGrid(GridInputs inputs, quint64 request) {
    const QPointer<ProductsTabController> self(this);
    const std::shared_ptr<std::atomic<quint64>> latest = _latestGrid;
    const QStringList pinned = inputs.pinned;
    // The task is named before it is awaited: a lambda made inside a co_await is destroyed twice
    // by g++ 12.
    QCoro::Task<std::optional<GridPlan>> planning = onWorker<std::optional<GridPlan>>(
        &_gridWorker, [inputs = std::move(inputs), latest, request]() -> std::optional<GridPlan> {
            // A newer view was asked before this one began: it is not made.
            if (latest->load() != request) return std::nullopt;
            return planGrid(inputs);
        });
    std::optional<GridPlan> plan = co_await std::move(planning);
    if (!self || !plan || latest->load() != request) co_return;
    _gridShown = request;
    for (CatalogueGridModel* model : {_grid, _pinnedGrid}) model->setPinned(pinned);
    const bool wasRoot = _rootView;
    _rootView = plan->rootView;
    _categories->show(std::move(plan->tiles), {}, {});
    _pinnedGrid->show({}, std::move(plan->pinSource), std::move(plan->pins));
    _grid->setKeyPrefix(plan->keyPrefix);
    _grid->show({}, std::move(plan->source), std::move(plan->rows));
    if (wasRoot != _rootView) emit changed();
}

QStringList ProductsTabController::breadcrumb() const {
    return guardEntry("ProductsTabController.breadcrumb", QStringList{}, [&] {
        QStringList names;
        if (!catalogue()) return names;
        for (const CategoryModel& category : catalogue()->state().categoryHistory) names << category.name;
        return names;
    });
}

bool ProductsTabController::searching() const {
    return guardEntry("ProductsTabController.searching", false, [&] {
        if (!catalogue()) return false;
        const auto& query = catalogue()->state().searchQuery;
        return query && !query->isEmpty();
    });
}

QString ProductsTabController::errorText() const {
    return guardEntry("ProductsTabController.errorText", QString(),
                      [&] { return catalogue() ? catalogue()->state().error.value_or(QString()) : QString(); });
}

bool ProductsTabController::categorySelected() const {
    return guardEntry("ProductsTabController.categorySelected", false,
                      [&] { return catalogue() && catalogue()->state().selectedCategoryId.has_value(); });
}

bool ProductsTabController::reorderMode() const {
    return guardEntry("ProductsTabController.reorderMode", false, [&] { return catalogue() && catalogue()->state().isReorderMode; });
}

void ProductsTabController::start() {
    guardEntry("ProductsTabController.start", [&] {
        if (!catalogue()) return;
        ProductNotifier& c = *catalogue();
        if (!_catalogueWatch)
            _catalogueWatch = std::make_unique<state::Subscription>(
                c.listen([this](const ProductState&, const ProductState& next) {
                    guardEntry("ProductsTabController.catalogueChanged", [&] { updateGrid(); });
                    emit changed();
                    // A result that gave way to new lists (a reload, the closed set) is found
                    // again in them while the field still holds its text.
                    if (next.searchQuery && !next.found && !next.viewPending && !_searchText.trimmed().isEmpty()) {
                        QMetaObject::invokeMethod(this, [this] {
                            guardEntry("ProductsTabController.searchAgain", [&] {
                                ProductNotifier* c = catalogue();
                                if (!c || !c->state().searchQuery || c->state().found || c->state().viewPending) return;
                                c->searchProducts(*c->state().searchQuery);
                            });
                        }, Qt::QueuedConnection);
                    }
                }));
        c.navigateToRoot();
        // A new tab starts with an empty field: a search left by the one before ends with it.
        if (c.state().searchQuery) c.clearSearch();
        startDetached(c.loadCategories(_host.data()), QStringLiteral("load categories"));
        startDetached(c.loadProducts(_host.data()), QStringLiteral("load products"));
        updateGrid();
        emit changed();
    });
    guardEntry("ProductsTabController.start.loyalty", [&] { loadLoyaltyAfterFirstFrame(); });
}

void ProductsTabController::loadLoyaltyAfterFirstFrame() {
    const auto load = [this] {
        guardEntry("ProductsTabController.loadLoyalty", [&] {
            LoyaltyNotifier* loyalty = nullptr;
            try {
                loyalty = &_container.read(loyaltyProvider);
            } catch (const std::exception& e) {
                // A view without the start-up has no back office to ask.
                kProductsTabLog.info(QStringLiteral("No bonus programme source: %1").arg(QString::fromUtf8(e.what())));
                return;
            }
            startDetached(loyalty->initialize(), QStringLiteral("load bonus programme"));
        });
    };
    // frameSwapped comes from the render thread: the load runs on this object's thread after it.
    const auto afterFrameOf = [this, load](QQuickWindow* window) {
        connect(window, &QQuickWindow::frameSwapped, this, load,
                Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
    };
    if (!_host) {
        QTimer::singleShot(0, this, load);
    } else if (QQuickWindow* window = _host->window()) {
        afterFrameOf(window);
    } else {
        // Not in a window yet: the first frame is the one of the window it lands in.
        connect(_host.data(), &QQuickItem::windowChanged, this, [afterFrameOf](QQuickWindow* window) {
            if (window) afterFrameOf(window);
        }, Qt::SingleShotConnection);
    }
}

void ProductsTabController::searchEdited(const QString& text) {
    guardEntry("ProductsTabController.searchEdited", [&] {
        if (_searchText != text) {
            _searchText = text;
            emit searchTextChanged();
        }
        if (!_searchTimer) {
            _searchTimer = appClock().createTimer();
            _searchTimer->setSingleShot(true);
            connect(_searchTimer.get(), &AppTimer::timeout, this, [this] {
                guardEntry("ProductsTabController.search", [&] { if (catalogue()) catalogue()->searchProducts(_pendingSearch); });
            });
        }
        _searchTimer->stop();
        _pendingSearch = text;
        _searchTimer->start(kSearchDebounceMs);
    });
}

void ProductsTabController::clearSearch() {
    guardEntry("ProductsTabController.clearSearch", [&] {
        if (_searchTimer) _searchTimer->stop();
        if (!_searchText.isEmpty()) {
            _searchText.clear();
            emit searchTextChanged();
        }
        if (catalogue()) catalogue()->clearSearch();
        emit releaseSearchFocus();
    });
}

void ProductsTabController::submitSearch(const QString& text) {
    guardEntry("ProductsTabController.submitSearch", [&] {
        ensureFlows();
        QPointer<ProductsTabController> self(this);
        std::function<void()> clear = [self] {
            if (self) self->clearSearch();
        };
        startDetached(_scans->_searchOrScan(text, std::move(clear)), QStringLiteral("search or scan"));
    });
}

void ProductsTabController::back() {
    guardEntry("ProductsTabController.back", [&] { if (catalogue()) catalogue()->navigateBack(); });
}

void ProductsTabController::crumb(int index) {
    guardEntry("ProductsTabController.crumb", [&] {
        // The last crumb is where the cashier is.
        if (!catalogue()) return;
        if (index >= 0 && index < catalogue()->state().categoryHistory.size() - 1) catalogue()->navigateTo(index);
    });
}

void ProductsTabController::root() {
    guardEntry("ProductsTabController.root", [&] { if (catalogue()) catalogue()->navigateToRoot(); });
}

void ProductsTabController::openCategory(const QString& categoryId) {
    guardEntry("ProductsTabController.openCategory", [&] {
        if (!catalogue()) return;
        for (const CategoryModel& category : catalogue()->state().categories)
            if (category.id == categoryId) {
                catalogue()->navigateIntoCategory(category);
                return;
            }
    });
}

void ProductsTabController::allCategories() {
    guardEntry("ProductsTabController.allCategories", [&] { if (catalogue()) catalogue()->selectCategory(std::nullopt); });
}

void ProductsTabController::retry() {
    guardEntry("ProductsTabController.retry", [&] {
        if (!catalogue()) return;
        startDetached(catalogue()->loadProducts(_host.data(), catalogue()->state().selectedCategoryId),
                      QStringLiteral("reload products"));
    });
}

void ProductsTabController::refresh() {
    guardEntry("ProductsTabController.refresh",
               [&] { if (catalogue()) startDetached(catalogue()->refreshProducts(), QStringLiteral("refresh products")); });
}

void ProductsTabController::toggleReorder() {
    guardEntry("ProductsTabController.toggleReorder", [&] { if (catalogue()) catalogue()->toggleReorderMode(); });
}

void ProductsTabController::tapProduct(const QString& productId) {
    guardEntry("ProductsTabController.tapProduct", [&] {
        if (!catalogue()) return;
        if (!_addFlow) _addFlow = makeProductAddFlow(_container, _host.data());
        for (const ProductModel& p : catalogue()->state().allProducts)
            if (p.id == productId) {
                // The tile offers the tap only for an available product outside reorder mode.
                if (!p.isAvailable || catalogue()->state().isReorderMode) return;
                startDetached(_addFlow->addProductAsTile(p), QStringLiteral("add product"));
                return;
            }
    });
}

void ProductsTabController::togglePin(const QString& productId) {
    guardEntry("ProductsTabController.togglePin", [&] {
        // The pin is offered on the cards of the reorder mode only.
        if (catalogue() && catalogue()->state().isReorderMode) catalogue()->togglePinProduct(productId);
    });
}

void ProductsTabController::dropped(const QString& section, int from, int to) {
    guardEntry("ProductsTabController.dropped", [&] {
        // A view on its way, of the catalogue or the grid, is not the one the drag was made over.
        if (!catalogue() || !reorderMode() || searching() || gridPending()) return;
        // Its own place or outside the list: nothing moves.
        if (from == to || from < 0 || to < 0) return;
        ProductNotifier& c = *catalogue();
        if (section == QLatin1String("categories")) {
            c.reorderCategories(from, to);
        } else if (section == QLatin1String("pinned")) {
            if (_rootView) c.reorderPinnedProducts(from, to);
        } else if (section == QLatin1String("products")) {
            // The root's products without category and a category's own products beside its
            // subcategories move within that list; a level of products only within its view.
            if (_rootView) c.reorderProducts(from, to, c.getUncategorizedProducts());
            else if (_categories->rowCount() > 0) c.reorderProducts(from, to, c.getDirectCategoryProducts());
            else c.reorderProducts(from, to);
        }
    });
}

void ProductsTabController::scanned(const QString& code) {
    guardEntry("ProductsTabController.scanned", [&] {
        ensureFlows();
        startDetached(_scans->handleScan(code), QStringLiteral("scan"));
    });
}

}  // namespace quenla
