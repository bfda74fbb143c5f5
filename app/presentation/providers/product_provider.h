#pragma once

#include "data/datasources/remote/product_remote_data_source.h"
#include "data/models/product_model.h"
#include "domain/usecases/catalogue/catalogue_use_cases.h"
#include "prefs/preferences_store.h"
#include "presentation/providers/session_source_provider.h"
#include "services/images/image_cache.h"
#include "services/terminals/one_shot_signal.h"
#include "state/provider.h"
#include "state/state_notifier.h"

#include <QCoroTask>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <array>
#include <atomic>
#include <memory>
#include <optional>

namespace quenla {

// What the products tab draws from: the catalogue, the view of it being shown, the breadcrumb,
// the search and the pins. Copy-with is a copy plus assignment.
struct ProductState {
    // A view asked for (a category, a search, another catalogue or closed set) is being worked
    // out aside; `products` and `found` are still the ones before. First, so that an equality
    // check told it changed never compares the lists.
    bool viewPending = false;
    // The current view: a category with its active descendants, all products, or a search
    // result; never a closed product.
    QList<ProductModel> products;
    // The catalogue as last loaded, closed products included, with saved positions applied.
    QList<ProductModel> allProducts;
    // Every loaded category, active or not, with saved positions applied.
    QList<CategoryModel> categories;
    bool isLoading = false;
    bool isSyncing = false;  // nothing raises it
    std::optional<QString> error;  // the user text of the last failed load
    std::optional<QString> selectedCategoryId;  // none: all products
    std::optional<QString> searchQuery;  // set while a search result is shown
    // The search result: positions in `allProducts` of the matches, in display order. A new
    // catalogue, closed set or category view ends it; `products` keeps the view under the search.
    std::optional<QList<qsizetype>> found;
    QList<CategoryModel> categoryHistory;  // the breadcrumb from the root
    QString currentCategoryId = QStringLiteral("0");  // "0": the root
    bool isReorderMode = false;
    QStringList pinnedProductIds;  // as stored, in pin order
    QSet<QString> closedProducts;  // products closed for the signed-in cashier
    // The lists of reorder mode, made with the view: positions in `allProducts`, in display
    // order, of the open products pinned (pin order, each once), without category, of the
    // active root categories, and of the current category itself (at the root: the same as the
    // root categories'). A new catalogue empties them until its own are made.
    QList<qsizetype> pinnedShown;
    QList<qsizetype> uncategorizedShown;
    QList<qsizetype> rootCategoryShown;
    QList<qsizetype> directShown;
    // The positions in `products` in display order.
    QList<qsizetype> productsOrder;

    bool operator==(const ProductState&) const = default;
};
size_t qHash(const ProductState& state, size_t seed = 0);

namespace catalogue {

// Ascending sortOrder (none counts as 999999), then the name by UTF-16 code units.
bool displayBefore(const ProductModel& a, const ProductModel& b);
bool displayBefore(const CategoryModel& a, const CategoryModel& b);
// The positions of `all` in display order (displayBefore, ties in list order).
QList<qsizetype> inDisplayOrder(const QList<ProductModel>& all);
// A product without category: none, "0" or "null".
bool isUncategorized(const ProductModel& product);
// The same list, not an equal copy.
template <class T>
bool sameList(const QList<T>& a, const QList<T>& b) {
    return a.constData() == b.constData() && a.size() == b.size();
}
// The active children of `parentId` in display order.
QList<CategoryModel> activeChildren(const QList<CategoryModel>& categories, const QString& parentId);

}  // namespace catalogue

// The catalogue state holder. It loads through the use cases, hides products closed for the
// cashier, keeps the breadcrumb, the search, the pins and the saved orders (preferences
// "pinned_product_ids", "product_sort_order" and "category_sort_order"). A choice (a category,
// a search text, a closed set, a catalogue) is published at once; the view it makes is worked
// out on the holder's own worker from the lists as they stood, and of views asked one after
// another only the last one lands.
class ProductNotifier : public state::StateNotifier<ProductState> {
public:
    static inline const QString kPinnedKey = QStringLiteral("pinned_product_ids");
    static inline const QString kProductOrderKey = QStringLiteral("product_sort_order");
    static inline const QString kCategoryOrderKey = QStringLiteral("category_sort_order");

    struct Sources {
        GetProductsUseCase* products = nullptr;
        GetCategoriesUseCase* categories = nullptr;
        prefs::PreferencesStore* preferences = nullptr;
        ImageCache* images = nullptr;  // none: pictures are not fetched ahead
        // Where catalogues land and views are made, each one at a time; none: threads of its own.
        QThreadPool* landings = nullptr;
        QThreadPool* views = nullptr;
    };

    explicit ProductNotifier(Sources sources);
    ~ProductNotifier() override;

    // Loading. `screen` is the calling screen: pictures are fetched ahead only while it exists.
    // A product load or refresh ends once its view is shown.
    [[nodiscard]] QCoro::Task<void> loadProducts(const QObject* screen, std::optional<QString> categoryId = std::nullopt);
    [[nodiscard]] QCoro::Task<void> loadCategories(const QObject* screen);
    // Reloads without the loading flag, the saved order or the pins.
    [[nodiscard]] QCoro::Task<void> refreshProducts();

    // A view is being worked out aside (the state's `viewPending`).
    bool viewPending() const { return state().viewPending; }
    // Ends once the view asked last is in the state, or the holder went.
    [[nodiscard]] QCoro::Task<void> viewShown();

    void rememberClosed(const QList<qint64>& ids);
    // Empties the lists, the view and the search's copies; the closed set stays.
    void forgetCatalogue();

    // Views and navigation.
    void selectCategory(const std::optional<QString>& categoryId);
    void navigateIntoCategory(const CategoryModel& category);
    void navigateTo(int index);
    void navigateBack();
    void navigateToRoot();
    // The lists below are read from the state as last made aside: while a view is on its way
    // they are the ones shown before.
    QList<ProductModel> getDirectCategoryProducts() const;
    QList<ProductModel> getRootCategoryProducts() const;
    QList<ProductModel> getCurrentProductsSorted() const;
    // The products of the search result in display order, or the view when none is shown.
    QList<ProductModel> foundProducts() const;
    QList<CategoryModel> getCurrentCategoriesSorted() const;
    QList<ProductModel> getUncategorizedProducts() const;
    void searchProducts(const QString& query);
    void clearSearch();
    // The positions of `allProducts` in display order (displayBefore, ties in list order),
    // sorted once for each catalogue.
    const QList<qsizetype>& displayOrder() const;
    // The display order when it is known without sorting the catalogue; none before.
    std::optional<QList<qsizetype>> knownDisplayOrder() const;
    void toggleReorderMode();

    // Pins and saved orders. The preferences store is synchronous, so these return once the
    // value is written; errors of the store and of unreadable saved orders are thrown.
    // Reading after a load (the pins, the saved orders) logs its errors and changes nothing.
    void loadPinnedProducts();
    QList<ProductModel> getPinnedProducts() const;
    bool isProductPinned(const QString& productId) const;
    void togglePinProduct(const QString& productId);
    void pinProductToRoot(const QString& productId);
    void unpinProductFromRoot(const QString& productId);
    // Indexes count in the list as shown before the drag; the new one after taking the item out.
    // The saved order is written before they return; the positions the catalogue and the view
    // take from it are merged aside, with the view.
    void reorderPinnedProducts(int oldIndex, int newIndex);
    void applySavedProductOrder();
    // `shownList`: the list the grid shows, when it is not the state's `products`.
    void reorderProducts(int oldIndex, int newIndex, const std::optional<QList<ProductModel>>& shownList = std::nullopt);
    void applySavedCategoryOrder();
    void reorderCategories(int oldIndex, int newIndex);

    // The category and its active descendants (an inactive child hides its whole branch).
    // A category met again on the way (a cycle in the data) is not walked twice.
    QSet<QString> allDescendantCategoryIds(const QString& categoryId) const;

private:
    // The products of `allProducts` at `rows`.
    QList<ProductModel> productsAt(const QList<qsizetype>& rows) const;
    void savePinnedProducts(const QStringList& ids);
    // The merged list stored under `categoryId`: the new ids, then the earlier ones not among them.
    QStringList saveProductSortOrder(const QString& categoryId, const QStringList& ids);
    void saveCategorySortOrder(const QString& parentId, const QStringList& ids);
    void startPrecache(const QPointer<const QObject>& screen, const QList<ProductModel>& products) const;
    // A load starts: loading, no error.
    void startLoading();
    // A load ended: loading while another (the products', the categories') is still under way.
    void endLoading(ProductState& next);
    // A load or refresh failed: logged as `what` and its text shown; a load also ends loading
    // (a refresh never started it).
    void loadFailed(const QString& what, const Failure& failure, bool endsLoading = true);
    int _loadsUnderWay = 0;
    // Which catalogue a load belongs to: `forgetCatalogue` starts another.
    quint64 _catalogue = 0;

    // The lower-cased name, description and code of every product of `allProducts` and their
    // display order, for the catalogue of one generation. Built aside when a catalogue lands;
    // a search that comes first builds it on the view's worker. It keeps no product.
    struct SearchIndex {
        quint64 generation = 0;
        QList<std::array<QString, 3>> lowered;
        QList<qsizetype> order;
    };
    // A product order as saved by a move: its count (`_ordersSaved`) and the positions it gives.
    struct SavedPositions {
        quint64 count = 0;
        QHash<QString, qint64> positions;
    };
    // What a worker makes of a catalogue that came, before it is shown: the saved positions
    // applied, its display order, and whether it is the catalogue held already.
    struct Landing {
        QList<ProductModel> products;
        QList<qsizetype> order;
        bool same = false;
        QString orderError;  // a saved order that could not be read: logged, not applied
        // The product orders saved after it began, in the order saved: they are not in it.
        QList<SavedPositions> savedSince;
    };
    static Landing land(QList<ProductModel> fetched, QList<ProductModel> held, std::optional<QString> savedOrder);
    // A loaded catalogue landed off the event loop, the saved order applied when asked; none
    // when the holder went meanwhile.
    QCoro::Task<std::optional<Landing>> landAside(QList<ProductModel> fetched, bool withSavedOrder = true);
    using StopFlag = std::shared_ptr<std::atomic<bool>>;
    // Stops early with an empty index (generation 0) once `stop` is set.
    static SearchIndex buildSearchIndex(const QList<ProductModel>& all, quint64 generation, const StopFlag& stop = {});
    static QFuture<SearchIndex> startSearchIndex(QList<ProductModel> all, quint64 generation, StopFlag stop);
    // Stops the build running aside, if any: its catalogue was replaced or the holder goes.
    void stopSearchIndex();
    QCoro::Task<void> keepSearchIndex(QFuture<SearchIndex> building);
    // A view to work out aside: the products of a category, the result of the state's search, or both.
    struct ViewAsk {
        // Set: `products` made anew, for this category (none or "0": every open product).
        std::optional<std::optional<QString>> category;
        // `found` made for the state's `searchQuery`; else the view ends a search result.
        bool search = false;
        // The lists of reorder mode made anew (merged positions remake them too).
        bool lists = false;
        // Saved orders whose positions the catalogue takes, in the order given (a later one
        // wins), and the view too: `reordered` when set, else the view as it stands. Each is
        // counted when saved (`_ordersSaved`).
        QList<SavedPositions> positions{};
        std::optional<QList<ProductModel>> reordered{};
        // The ask makes a view: `products`, a search result, or their end.
        bool makesView() const { return category || search; }
    };
    // What the worker is given: the ask and the state's lists as they stood when it was made.
    struct ViewInputs {
        ViewAsk ask;
        QList<ProductModel> all;
        QList<CategoryModel> categories;
        QSet<QString> closed;
        QString query;
        SearchIndex index;  // the catalogue's when it was built, else empty
        quint64 generation = 0;
        QList<ProductModel> products;
        QStringList pinned;
        QString currentCategoryId;
        std::optional<QList<qsizetype>> order;  // the display order of `all` when known
    };
    struct ReorderLists {
        QList<qsizetype> pinned;
        QList<qsizetype> uncategorized;
        QList<qsizetype> rootCategory;
        QList<qsizetype> direct;
    };
    static ReorderLists makeReorderLists(const ViewInputs& inputs, const QList<ProductModel>& all,
                                         const QList<qsizetype>& order);
    struct MadeView {
        bool view = false;  // the ask made a view: `found` is its search result or none
        std::optional<QList<ProductModel>> products;
        QList<qsizetype> productsOrder;
        std::optional<QList<qsizetype>> found;
        SearchIndex index;  // the catalogue's, when the search had to build it
        std::optional<ReorderLists> lists;
        // The catalogue with the positions merged, and its display order.
        std::optional<QList<ProductModel>> all;
        // The display order of the catalogue as made, when it was sorted here.
        std::optional<QList<qsizetype>> order;
    };
    static MadeView makeView(const ViewInputs& inputs);
    // The view of `inputs` made on the worker and published, unless a newer one was asked meanwhile.
    QCoro::Task<void> showView(ViewInputs inputs, quint64 request);
    // A catalogue that landed aside: its display order and, for a load or a refresh, the product
    // orders saved after it began, which are not in it.
    struct Landed {
        QList<qsizetype> order;
        std::optional<QList<SavedPositions>> savedSince;
    };
    // Every state change goes here: a new catalogue or closed set ends the search result, and a
    // new catalogue gets its index built aside. A catalogue landed aside was compared with the
    // one held there. `ask`: the view to work out for `next`; a view on its way whose lists
    // change under it is asked again over the new ones.
    void publish(ProductState next, std::optional<Landed> landed = std::nullopt, std::optional<ViewAsk> ask = std::nullopt);
    // `next` published with the view of `categoryId` asked, and the category selected unless
    // `select` is false. While no catalogue is loaded the view is empty and the id only recorded.
    void publishCategory(ProductState next, const std::optional<QString>& categoryId, bool select = true,
                         std::optional<Landed> landed = std::nullopt);

    Sources _sources;
    // Counts the catalogues: an index or a result of another one is never used.
    quint64 _generation = 0;
    SearchIndex _searchIndex;
    // Set to stop the build of the current catalogue's index running aside.
    StopFlag _indexStop;
    // The product orders saved, counted: a load or refresh that began before one was saved
    // does not hold its positions.
    quint64 _ordersSaved = 0;
    // The count when each landing under way began, and the orders saved since the oldest of them.
    QList<quint64> _landingsFrom;
    QList<SavedPositions> _savedDuringLandings;
    // The display order when it was asked before the index was there.
    mutable std::pair<quint64, QList<qsizetype>> _displayOrder{0, {}};
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    // The views asked for, counted: one made for an older ask is never shown, and one not begun
    // when a newer comes is not made.
    std::shared_ptr<std::atomic<quint64>> _latestView = std::make_shared<std::atomic<quint64>>(0);
    // What the view on its way covers, and its end told to those who wait for it.
    std::optional<ViewAsk> _viewAsk;
    std::shared_ptr<OneShotSignal> _viewShown;
    // The landings of loaded catalogues, one at a time, on a thread of their own unless given one.
    QThreadPool _ownWorkers;
    QThreadPool* _workers = &_ownWorkers;
    // The views, one at a time in the order asked, likewise.
    QThreadPool _ownViewWorker;
    QThreadPool* _viewWorker = &_ownViewWorker;
};

// The catalogue holder's sources: the locator's use cases and preferences and the process's
// picture cache. Tests override it.
extern const state::Provider<ProductNotifier::Sources> productSourcesProvider;

// The catalogue holder; its closed set follows the current session's cashier.
class SessionProductNotifier final : public ProductNotifier {
public:
    SessionProductNotifier(Sources sources, SessionSource& session);

private:
    state::Subscription _session;
    qint64 _institution = 0;  // the last session's with one, 0 before any
};

extern const state::Provider<ProductNotifier> productProvider;

// The details card of a product, fetched from the back office only. A product's card is kept
// for the rest of the process once fetched; a failed fetch answers none and is tried again
// by the next reader.
class ProductDetailsSource {
public:
    explicit ProductDetailsSource(ProductRemoteDataSource& remote) : _remote(remote) {}

    [[nodiscard]] QCoro::Task<std::optional<ProductDetailsModel>> details(QString productId);

private:
    ProductRemoteDataSource& _remote;
    QHash<QString, ProductDetailsModel> _kept;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

extern const state::Provider<ProductDetailsSource> productDetailsProvider;

}  // namespace quenla
