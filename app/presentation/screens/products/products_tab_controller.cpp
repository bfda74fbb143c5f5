#include "presentation/screens/products/products_tab_controller.h"

#include "core/errors/entry_guard.h"
#include "core/utils/clock.h"
#include "core/utils/detached_task.h"
#include "core/utils/logger.h"
#include "presentation/providers/app_container.h"
#include "presentation/widgets/products/choice_sheet.h"
#include "services/currency/currency_service.h"

namespace quenla {

namespace {
constexpr int kSearchDebounceMs = 300;
const Logger kLog(QStringLiteral("ProductsTab"));

// The tiles and cards of the view being shown.
struct GridContent {
    QList<CategoryModel> categories;
    QList<ProductModel> products;
};

// A search shows its results alone; the root with categories shows them and the products
// without a category; another level with subcategories shows them and its own products only;
// a level without subcategories shows its whole product list.
GridContent gridContent(const ProductNotifier& catalogue) {
    const ProductState& s = catalogue.state();
    if (s.searchQuery && !s.searchQuery->isEmpty()) return {{}, catalogue.getCurrentProductsSorted()};
    GridContent shown{catalogue.getCurrentCategoriesSorted(), {}};
    if (shown.categories.isEmpty()) shown.products = catalogue.getCurrentProductsSorted();
    else if (s.categoryHistory.isEmpty()) shown.products = catalogue.getUncategorizedProducts();
    else shown.products = catalogue.getDirectCategoryProducts();
    return shown;
}

// A product card. Its price is the catalogue price as stored (per piece, or per 100 g or ml of
// weight goods) in every view: a promotion shows on the ticket line, never on the card.
QVariantMap card(const ProductModel& p) {
    return {{QStringLiteral("id"), p.id},
            {QStringLiteral("name"), p.name},
            {QStringLiteral("price"), toCurrency(p.price)},
            {QStringLiteral("image"), cachedImageUrl(p.image)},
            {QStringLiteral("available"), p.isAvailable},
            {QStringLiteral("weighed"), p.isWeightGoods}};
}

}  // namespace

ProductsTabController::ProductsTabController(QObject* parent) : ProductsTabController(appContainer(), parent) {}

ProductsTabController::ProductsTabController(state::ProviderContainer& container, QObject* parent)
    : QObject(parent), _container(container) {}

ProductsTabController::~ProductsTabController() = default;

ProductNotifier* ProductsTabController::catalogue() const {
    if (!_catalogue && !_noCatalogue) {
        try {
            _catalogue = &_container.read(productProvider);
        } catch (const std::exception& e) {
            // A view loaded without the start-up has no catalogue: it shows an empty tab.
            _noCatalogue = true;
            kLog.info(QStringLiteral("No catalogue: %1").arg(QString::fromUtf8(e.what())));
        }
    }
    return _catalogue;
}

void ProductsTabController::setHost(QQuickItem* host) {
    if (_host == host) return;
    _host = host;
    emit hostChanged();
}

void ProductsTabController::setFlows(std::shared_ptr<ProductAddFlow> addFlow, std::shared_ptr<ObrobkaSkanu> scans) {
    _addFlow = std::move(addFlow);
    _scans = std::move(scans);
}

void ProductsTabController::ensureFlows() {
    if (!_addFlow) _addFlow = makeProductAddFlow(_container, _host.data());
    if (!_scans) _scans = makeObrobkaSkanu(_container, _host.data(), _addFlow);
}

ProductsTabController::View ProductsTabController::view() const {
    return guardEntry("ProductsTabController.view", View::loading, [&] {
        if (!catalogue()) return View::empty;
        const ProductState& s = catalogue()->state();
        if (s.isLoading && s.products.isEmpty()) return View::loading;
        if (!s.error || !s.products.isEmpty()) return s.products.isEmpty() ? View::empty : View::catalogue;
        return View::error;
    });
}

QVariantList ProductsTabController::categories() const {
    return guardEntry("ProductsTabController.categories", QVariantList{}, [&] {
        QVariantList list;
        if (!catalogue()) return list;
        for (const CategoryModel& category : gridContent(*catalogue()).categories)
            list << QVariantMap{{QStringLiteral("id"), category.id},
                                {QStringLiteral("name"), category.name},
                                {QStringLiteral("image"), cachedImageUrl(category.image)}};
        return list;
    });
}

QVariantList ProductsTabController::products() const {
    return guardEntry("ProductsTabController.products", QVariantList{}, [&] {
        QVariantList list;
        if (!catalogue()) return list;
        for (const ProductModel& p : gridContent(*catalogue()).products) list << card(p);
        return list;
    });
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
                c.listen([this](const ProductState&, const ProductState&) { emit changed(); }));
        c.navigateToRoot();
        // A new tab starts with an empty field: a search left by the one before ends with it.
        if (c.state().searchQuery) c.clearSearch();
        startDetached(c.loadCategories(_host.data()), QStringLiteral("load categories"));
        startDetached(c.loadProducts(_host.data()), QStringLiteral("load products"));
        emit changed();
    });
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
        startDetached(_scans->_poshukAboSkan(text, std::move(clear)), QStringLiteral("search or scan"));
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
        ensureFlows();
        for (const ProductModel& p : catalogue()->state().allProducts)
            if (p.id == productId) {
                // The tile offers the tap only for an available product outside reorder mode.
                if (!p.isAvailable || catalogue()->state().isReorderMode) return;
                startDetached(_addFlow->dobavytyTovarYakPlytka(p), QStringLiteral("add product"));
                return;
            }
    });
}

void ProductsTabController::scanned(const QString& code) {
    guardEntry("ProductsTabController.scanned", [&] {
        ensureFlows();
        startDetached(_scans->obrobytySkan(code), QStringLiteral("scan"));
    });
}

}  // namespace quenla
