/*
 * Keeps the product catalogue and its categories in one state value and works out on worker
 * threads what a screen shows of them. Fetched products land aside with their saved positions;
 * publish() then puts them in the state, decides what has gone stale and starts showView(), whose
 * result comes back through publish() in turn. Search results, pins and the reorder lists are rows
 * into allProducts, so they hold for one catalogue, told apart by _generation, while _latestView
 * numbers the views so that an overtaken one is dropped. After a wait, coroutines check that the
 * notifier is alive, and loads also that _catalogue is unchanged, before they touch members.
 */
#include "presentation/providers/product_provider.h"

#include "core/di/service_locator.h"
#include "core/errors/exceptions.h"
#include "core/errors/failure_text.h"
#include "core/utils/detached_task.h"
#include "core/utils/logger.h"
#include "core/utils/ordered_json.h"
#include "core/utils/worker.h"
#include "services/images/image_precache_service.h"

#include <QCoroFuture>
#include <QCoroSignal>
#include <QtConcurrent/QtConcurrentRun>

#include <QJsonArray>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

namespace quenla {

namespace {

const Logger kProductProviderLog{QStringLiteral("ProductProvider")};
const Logger kDetailsLog{QStringLiteral("ProductDetailsProvider")};
// Doubles as the parent id of top-level categories and as currentCategoryId when no category is
// entered.
const QString kRoot = QStringLiteral("0");
// Stands in for a missing sortOrder, so such a record goes behind those with a smaller one; a
// record that really carries 999999 ties with it and the name decides.
constexpr qint64 kNoSortOrder = 999999;

// No id and the id 0 mean the same view, the whole catalogue. An empty text is not the root here,
// though isUncategorized() takes it as no category.
bool isRootId(const std::optional<QString>& id) { return !id || *id == kRoot; }

// Ascending sort order, then the name by UTF-16 code units.
bool keyBefore(qint64 leftOrder, QStringView left, qint64 rightOrder, QStringView right) {
    // The names matter only between equal orders: 2 goes before 10 whatever the two records are
    // called.
    if (leftOrder != rightOrder) return leftOrder < rightOrder;
    // Code units give the same order under any locale, with capitals first: Z (0x5A) goes before a
    // (0x61).
    return std::lexicographical_compare(left.utf16(), left.utf16() + left.size(), right.utf16(), right.utf16() + right.size());
}

// Serves products and categories alike, as both have an optional sortOrder and a name. With equal
// keys neither is before the other, so a stable sort leaves them as they came.
template <class Record>
bool recordBefore(const Record& a, const Record& b) {
    return keyBefore(a.sortOrder.value_or(kNoSortOrder), a.name, b.sortOrder.value_or(kNoSortOrder), b.name);
}

// Takes the list by value, so the caller's own list keeps its order.
template <class Record>
QList<Record> sorted(QList<Record> records) {
    std::stable_sort(records.begin(), records.end(), [](const Record& a, const Record& b) {
        return catalogue::displayBefore(a, b);
    });
    return records;
}

// The shown list with the item at `oldIndex` moved to `newIndex`; none when either index is
// outside the list or both are equal.
template <class T>
std::optional<QList<T>> moved(QList<T> shown, int oldIndex, int newIndex) {
    const qsizetype count = shown.size();
    // Equal indices count as no move, so callers return early and neither publish nor save
    // anything.
    if (oldIndex < 0 || newIndex < 0 || oldIndex >= count || newIndex >= count || oldIndex == newIndex)
        return std::nullopt;
    T item = shown.takeAt(oldIndex);
    // newIndex counts in the list after the item is taken out. Moving 0 to 2 in A B C D leaves B C
    // D, and the insert gives B C A D.
    shown.insert(newIndex, std::move(item));
    return shown;
}

// A stored list of ids; anything but an array of texts is an error.
QStringList idTexts(const QJsonValue& value, const QString& key) {
    if (!value.isArray()) throw FormatException(QStringLiteral("Saved order \"%1\" is not an array").arg(key));
    QStringList ids;
    for (const QJsonValue& id : value.toArray()) {
        if (!id.isString()) throw FormatException(QStringLiteral("Saved order \"%1\" holds a value that is not a text").arg(key));
        ids << id.toString();
    }
    return ids;
}

// The first position of each id.
QHash<QString, qint64> positions(const QStringList& ids) {
    QHash<QString, qint64> out;
    out.reserve(ids.size());
    // A repeated id leaves a gap instead of closing up: a, b, a, c gives a=0, b=1, c=3.
    for (qsizetype i = 0; i < ids.size(); ++i)
        if (!out.contains(ids[i])) out.insert(ids[i], i);
    return out;
}

template <class Record>
QStringList idsOf(const QList<Record>& records) {
    QStringList ids;
    ids.reserve(records.size());
    for (const Record& record : records) ids << record.id;
    return ids;
}

// The products that `merged` names get their position in it as sortOrder.
QList<ProductModel> withPositions(QList<ProductModel> products, const QHash<QString, qint64>& merged) {
    // A product that merged does not name keeps its sortOrder. Of several products with one id
    // each gets the position, unlike applyPositions, which sets the first.
    for (ProductModel& product : products)
        if (const auto found = merged.constFind(product.id); found != merged.cend()) product.sortOrder = *found;
    return products;
}

OrderedJsonObject readOrder(const prefs::PreferencesStore& store, const QString& key) {
    const std::optional<QString> text = store.getString(key);
    // A key never saved reads as an empty object, so callers can add to it without a special case.
    return text ? OrderedJsonObject::parse(*text) : OrderedJsonObject{};
}

// The products a saved order names get their positions in it as sortOrder (the first product of
// an id; a later list of the order wins). An unreadable saved order throws before any is set.
void applyPositions(QList<ProductModel>& products, const OrderedJsonObject& saved) {
    QList<std::pair<QString, QStringList>> lists;
    // The lists are all checked in this pass, ahead of the loop that writes, so a bad last list
    // cannot leave the earlier ones half applied.
    for (const auto& [key, value] : saved.members()) lists.append({key, idTexts(value, key)});
    // Built once, so that each saved id is one lookup instead of a walk through the catalogue.
    QHash<QString, qsizetype> firstOf;
    firstOf.reserve(products.size());
    for (qsizetype i = 0; i < products.size(); ++i)
        if (!firstOf.contains(products[i].id)) firstOf.insert(products[i].id, i);
    // Lists are applied in the order members() gives them. If b stands at 1 in one list and at 0
    // in a later one, b ends with 0. Ids no longer in the catalogue are passed over but still use
    // up their position.
    for (const auto& [key, ids] : lists)
        for (qsizetype i = 0; i < ids.size(); ++i)
            if (const auto found = firstOf.constFind(ids[i]); found != firstOf.cend()) products[*found].sortOrder = i;
}

}  // namespace

// As displayBefore orders the records, sorted on their keys alone in one small array: a sort
// through the records themselves reaches all over a large catalogue for every comparison.
QList<qsizetype> catalogue::inDisplayOrder(const QList<ProductModel>& all) {
    // The name is a view into the product's own text, so a key is valid only while the list passed
    // in is unchanged; the keys are gone before this returns.
    struct Key {
        qint64 sortOrder;
        QStringView name;
        qsizetype at;
    };
    std::vector<Key> keys;
    keys.reserve(size_t(all.size()));
    for (qsizetype i = 0; i < all.size(); ++i) keys.push_back({all[i].sortOrder.value_or(kNoSortOrder), all[i].name, i});
    // Stable, so products with equal order and name keep their catalogue rows in sequence, the
    // same result as a stable sort of the records with displayBefore.
    std::stable_sort(keys.begin(), keys.end(),
                     [](const Key& a, const Key& b) { return keyBefore(a.sortOrder, a.name, b.sortOrder, b.name); });
    // The result holds rows, not products: sort orders 3, none, 1 give the rows 2, 0, 1.
    QList<qsizetype> order;
    order.reserve(all.size());
    for (const Key& key : keys) order << key.at;
    return order;
}

namespace {

// The catalogue without the products closed for the cashier.
QList<ProductModel> openOf(const QList<ProductModel>& all, const QSet<QString>& closed) {
    // With nothing closed the returned list shares the catalogue's data, so no product is copied.
    if (closed.isEmpty()) return all;
    QList<ProductModel> open;
    open.reserve(all.size());
    for (const ProductModel& product : all)
        if (!closed.contains(product.id)) open << product;
    return open;
}

// The category and its active descendants (an inactive child hides its whole branch); a
// category met again on the way is not walked twice.
QSet<QString> descendantIds(const QList<CategoryModel>& categories, const QString& categoryId) {
    // Grouped by parent once, so the walk below does not go through the whole category list for
    // each step.
    QHash<QString, QStringList> activeChildren;
    for (const CategoryModel& category : categories)
        if (category.isActive) activeChildren[category.parentId] << category.id;
    // The asked category is in the result whether or not it is active or even known. With 2 active
    // and 3 inactive under 1, a child of 2 is found but a child of 3 is not, which gives 1, 2 and
    // the child of 2.
    QSet<QString> found{categoryId};
    QStringList pending{categoryId};
    while (!pending.isEmpty()) {
        const QString parent = pending.takeLast();
        for (const QString& child : activeChildren.value(parent)) {
            // Also what ends the walk when parents form a ring, such as 5 under 6 and 6 under 5.
            if (found.contains(child)) continue;
            found.insert(child);
            pending << child;
        }
    }
    return found;
}

// The open products of a category and its active descendants, or of the whole catalogue, in
// catalogue order.
QList<ProductModel> categoryView(const QList<ProductModel>& all, const QList<CategoryModel>& categories,
                                 const QSet<QString>& closed, const std::optional<QString>& categoryId) {
    // The root does not look at categories at all, so a product of an inactive or unknown category
    // is shown there too.
    if (isRootId(categoryId)) {
        QList<ProductModel> open = openOf(all, closed);
        kProductProviderLog.info(QStringLiteral("Showing all %1 products").arg(open.size()));
        return open;
    }
    const QSet<QString> ids = descendantIds(categories, *categoryId);
    kProductProviderLog.info(QStringLiteral("Category %1 includes IDs: %2")
                                 .arg(*categoryId, QStringList(ids.begin(), ids.end()).join(QStringLiteral(", "))));
    // Kept in catalogue order on purpose: the display order travels beside the list as rows, in
    // productsOrder.
    QList<ProductModel> shown;
    for (const ProductModel& product : all)
        if (ids.contains(product.categoryId) && (closed.isEmpty() || !closed.contains(product.id))) shown << product;
    kProductProviderLog.info(QStringLiteral("Filtered to %1 products").arg(shown.size()));
    return shown;
}

}  // namespace

// Absent texts hash like empty ones. That makes two such states collide, which a hash may do;
// telling them apart is left to the comparison of states.
size_t qHash(const ProductState& state, size_t seed) {
    QtPrivate::QHashCombine combine;
    seed = combine(seed, state.viewPending);
    seed = combine(seed, qHashRange(state.products.begin(), state.products.end()));
    seed = combine(seed, qHashRange(state.allProducts.begin(), state.allProducts.end()));
    seed = combine(seed, qHashRange(state.categories.begin(), state.categories.end()));
    seed = combine(seed, state.isLoading);
    seed = combine(seed, state.isSyncing);
    seed = combine(seed, state.error.value_or(QString()));
    seed = combine(seed, state.selectedCategoryId.value_or(QString()));
    seed = combine(seed, state.searchQuery.value_or(QString()));
    if (state.found) seed = combine(seed, qHashRange(state.found->begin(), state.found->end()));
    seed = combine(seed, qHashRange(state.categoryHistory.begin(), state.categoryHistory.end()));
    seed = combine(seed, state.currentCategoryId);
    seed = combine(seed, state.isReorderMode);
    seed = combine(seed, qHashRange(state.pinnedProductIds.begin(), state.pinnedProductIds.end()));
    // A set has no fixed iteration order, so its hash must not depend on it: equal sets filled in
    // another sequence have to give the same value.
    seed = combine(seed, qHashRangeCommutative(state.closedProducts.begin(), state.closedProducts.end()));
    for (const QList<qsizetype>* rows : {&state.pinnedShown, &state.uncategorizedShown, &state.rootCategoryShown,
                                         &state.directShown, &state.productsOrder})
        seed = combine(seed, qHashRange(rows->begin(), rows->end()));
    return seed;
}

namespace catalogue {

bool displayBefore(const ProductModel& a, const ProductModel& b) { return recordBefore(a, b); }

bool isUncategorized(const ProductModel& product) {
    // An empty id, the root's id and the literal text null all count as having no category.
    return product.categoryId.isEmpty() || product.categoryId == kRoot || product.categoryId == QLatin1String("null");
}
bool displayBefore(const CategoryModel& a, const CategoryModel& b) { return recordBefore(a, b); }

// Direct children alone, without the deeper levels that descendantIds() walks.
QList<CategoryModel> activeChildren(const QList<CategoryModel>& categories, const QString& parentId) {
    QList<CategoryModel> children;
    for (const CategoryModel& category : categories)
        if (category.parentId == parentId && category.isActive) children << category;
    return sorted(std::move(children));
}

}  // namespace catalogue

ProductNotifier::ProductNotifier(Sources sources) : StateNotifier(ProductState{}), _sources(sources) {
    // One thread per pool makes its jobs run one after another. A view asked while another is
    // being made waits in the queue, and can find itself overtaken before it starts.
    _ownWorkers.setMaxThreadCount(1);
    _ownViewWorker.setMaxThreadCount(1);
    // Pools handed in with the sources take the place of the notifier's own.
    if (_sources.landings) _workers = _sources.landings;
    if (_sources.views) _viewWorker = _sources.views;
}

ProductNotifier::~ProductNotifier() {
    *_alive = false;
    // A view not begun is not made; a load waiting for its view goes on and finds the holder gone.
    ++*_latestView;
    // Completed from the event loop and not here, so a waiting coroutine resumes after this
    // destructor instead of inside it. The lambda holds the signal until then.
    if (std::shared_ptr<OneShotSignal> shown = std::exchange(_viewShown, nullptr))
        QMetaObject::invokeMethod(shown.get(), [shown] { shown->complete(); }, Qt::QueuedConnection);
    // Only raises the stop flag and does not wait; a build that still finishes finds the holder
    // gone in keepSearchIndex().
    stopSearchIndex();
}

// ---- loading ----

QCoro::Task<void> ProductNotifier::loadProducts(const QObject* screen, std::optional<QString> categoryId) {
    const QPointer<const QObject> shown(screen);
    const std::weak_ptr<bool> alive = _alive;
    // A catalogue forgotten meanwhile (another institution) never gets this answer.
    const quint64 catalogue = _catalogue;
    // Counts this load as under way. A failure ends it in loadFailed() and a success in
    // endLoading() below; a load of a forgotten catalogue returns without either, as
    // forgetCatalogue() has set the count to zero.
    startLoading();
    QCoro::Task<Result<QList<ProductModel>>> loading = _sources.products->call(categoryId);
    const Result<QList<ProductModel>> answer = co_await std::move(loading);
    // The alive check has to come first, since _catalogue is itself a member and may be gone.
    if (!alive.lock() || catalogue != _catalogue) co_return;
    if (!answer) {
        loadFailed(QStringLiteral("Failed to load products"), answer.error());
        co_return;
    }
    kProductProviderLog.info(QStringLiteral("Loaded %1 products").arg(answer->size()));
    // Sorted and given its saved positions aside: this thread only swaps the finished lists in.
    QCoro::Task<std::optional<Landing>> landing = landAside(*answer);
    const std::optional<Landing> landed = co_await std::move(landing);
    if (!alive.lock() || catalogue != _catalogue || !landed) co_return;
    // Read after the waits, so a category selected while the products were loading is the one
    // shown. A category passed in wins over the selection.
    const std::optional<QString> toShow = categoryId ? categoryId : state().selectedCategoryId;
    {
        ProductState next = state();
        next.allProducts = landed->products;
        // Cleared in the same state that brings the products, so no listener sees the new list
        // with the loading flag of this load still counted.
        endLoading(next);
        next.error.reset();
        // The root shows every open product and leaves the selection as it is.
        publishCategory(std::move(next), toShow, !isRootId(toShow), Landed{landed->order, landed->savedSince});
    }
    // Pictures and pins come after the products are shown. This wait can last over several views,
    // as one asked meanwhile takes the place of the earlier one.
    QCoro::Task<void> showing = viewShown();
    co_await std::move(showing);
    if (!alive.lock() || catalogue != _catalogue) co_return;
    startPrecache(shown, landed->products);
    // New pins change the inputs of the reorder lists, so publish() asks for another view; that is
    // why a second wait follows.
    loadPinnedProducts();
    // The pins' lists are made aside too.
    QCoro::Task<void> pinsShown = viewShown();
    co_await std::move(pinsShown);
}

QCoro::Task<void> ProductNotifier::loadCategories(const QObject* screen) {
    const QPointer<const QObject> shown(screen);
    const std::weak_ptr<bool> alive = _alive;
    // A catalogue forgotten meanwhile (another institution) never gets this answer.
    const quint64 catalogue = _catalogue;
    startLoading();
    QCoro::Task<Result<QList<CategoryModel>>> loading = _sources.categories->call();
    const Result<QList<CategoryModel>> answer = co_await std::move(loading);
    if (!alive.lock() || catalogue != _catalogue) co_return;
    if (!answer) {
        loadFailed(QStringLiteral("Failed to load categories"), answer.error());
        co_return;
    }
    kProductProviderLog.info(QStringLiteral("Loaded %1 categories").arg(answer->size()));
    {
        ProductState next = state();
        next.categories = *answer;
        endLoading(next);
        next.error.reset();
        // Published before the saved order is applied, because applySavedCategoryOrder() reads the
        // categories from the state. If the saved order cannot be read, the categories stay as
        // fetched.
        publish(std::move(next));
    }
    applySavedCategoryOrder();
    // The screen may have closed during the fetch, in which case the pointer is null and no
    // pictures are fetched. They run detached, so the load does not wait for them.
    if (shown && _sources.images) {
        startDetached(ImagePrecacheService::precacheCategoryImages(*_sources.images, *answer),
                      QStringLiteral("Catalogue: category pictures"));
    }
}

QCoro::Task<void> ProductNotifier::refreshProducts() {
    // Held weakly, so a refresh under way does not keep the flag alive; a failed lock means the
    // notifier has been destroyed.
    const std::weak_ptr<bool> alive = _alive;
    // A catalogue forgotten meanwhile (another institution) never gets this answer.
    const quint64 catalogue = _catalogue;
    const std::optional<QString> selected = state().selectedCategoryId;
    QCoro::Task<Result<QList<ProductModel>>> loading = _sources.products->call(std::nullopt);
    const Result<QList<ProductModel>> answer = co_await std::move(loading);
    if (!alive.lock() || catalogue != _catalogue) co_return;
    if (!answer) {
        // The refresh never called startLoading(), so it must not end a load: with one load
        // running, the count would fall from 1 to 0 and the flag would go out too early.
        loadFailed(QStringLiteral("Refresh failed"), answer.error(), false);
        co_return;
    }
    kProductProviderLog.info(QStringLiteral("Refreshed %1 products").arg(answer->size()));
    // A refresh shows the back office's positions until the next load.
    QCoro::Task<std::optional<Landing>> landing = landAside(*answer, false);
    const std::optional<Landing> landed = co_await std::move(landing);
    if (!alive.lock() || catalogue != _catalogue || !landed) co_return;
    ProductState next = state();
    next.allProducts = landed->products;
    next.error.reset();
    // savedSince goes along even though the saved order was not applied: an order dropped while
    // the refresh was running still shows.
    publishCategory(std::move(next), selected, true, Landed{landed->order, landed->savedSince});
    QCoro::Task<void> showing = viewShown();
    co_await std::move(showing);
}

// Runs on a worker with copies alone, so it must not reach for the notifier or its state.
ProductNotifier::Landing ProductNotifier::land(QList<ProductModel> fetched, QList<ProductModel> held,
                                               std::optional<QString> savedOrder) {
    Landing landed;
    if (savedOrder) {
        try {
            applyPositions(fetched, OrderedJsonObject::parse(*savedOrder));
        } catch (const std::exception& error) {
            // Kept as text and logged by landAside() once back. The products are still as fetched
            // then, because applyPositions() throws before it sets any position.
            landed.orderError = QString::fromUtf8(error.what());
        }
    }
    // Compared after the positions are applied, since the held catalogue carries its own. When
    // equal, the held list is handed back: publish() sees the same data pointer and keeps the
    // search index, the order and the views made from it.
    landed.same = fetched == held;
    landed.products = landed.same ? held : fetched;
    landed.order = catalogue::inDisplayOrder(landed.products);
    return landed;
}

QCoro::Task<std::optional<ProductNotifier::Landing>> ProductNotifier::landAside(QList<ProductModel> fetched, bool withSavedOrder) {
    const std::weak_ptr<bool> alive = _alive;
    std::optional<QString> savedOrder;
    // The number of orders saved so far marks where this landing began: orders with a higher
    // number are missing from the text it reads.
    const quint64 ordersBefore = _ordersSaved;
    // Registered before the wait, so that reorderProducts() knows to remember an order dropped
    // meanwhile.
    _landingsFrom << ordersBefore;
    try {
        // The preferences are read here and the worker is given the text, so the store is not used
        // from another thread. A failed read costs the positions, not the products.
        if (withSavedOrder) savedOrder = _sources.preferences->getString(kProductOrderKey);
    } catch (const std::exception& error) {
        kProductProviderLog.warning(QStringLiteral("Failed to apply saved product order - ") + QString::fromUtf8(error.what()));
    }
    // The worker holds its copies only while it works: the held catalogue is not kept alive by it.
    QCoro::Task<Landing> landing = onWorker<Landing>(_workers, [fetched = std::move(fetched), held = state().allProducts, savedOrder] {
        return land(fetched, held, savedOrder);
    });
    Landing landed = co_await std::move(landing);
    if (!alive.lock()) co_return std::nullopt;
    // Takes out one entry, as two landings can have begun at the same number.
    _landingsFrom.removeOne(ordersBefore);
    // For a landing begun at 4, the orders numbered 5 and 6 are handed along and 4 is not.
    for (const SavedPositions& saved : _savedDuringLandings)
        if (saved.count > ordersBefore) landed.savedSince << saved;
    // Remembered orders go once no landing needs them. If the landing begun at 4 ends while one
    // begun at 5 is still running, order 5 is dropped and 6 stays; with none running, everything
    // is dropped.
    const quint64 oldest = _landingsFrom.isEmpty() ? _ordersSaved : *std::ranges::min_element(_landingsFrom);
    _savedDuringLandings.removeIf([oldest](const SavedPositions& saved) { return saved.count <= oldest; });
    if (!landed.orderError.isEmpty())
        kProductProviderLog.warning(QStringLiteral("Failed to apply saved product order - ") + landed.orderError);
    co_return landed;
}

void ProductNotifier::startLoading() {
    // A count and not a flag, since products and categories can load at the same time: the first
    // to end must not put out the indicator of the other.
    ++_loadsUnderWay;
    ProductState next = state();
    next.isLoading = true;
    next.error.reset();
    publish(std::move(next));
}

void ProductNotifier::endLoading(ProductState& next) {
    // Never below zero, so a surplus end cannot swallow the start of a later load.
    _loadsUnderWay = std::max(0, _loadsUnderWay - 1);
    next.isLoading = _loadsUnderWay > 0;
}

void ProductNotifier::loadFailed(const QString& what, const Failure& failure, bool endsLoading) {
    kProductProviderLog.error(what + QStringLiteral(" - ") + failure.message());
    // Starts from the present state, so the lists already shown stay on screen beside the error.
    ProductState next = state();
    if (endsLoading) endLoading(next);
    next.error = failureMessage(failure);
    publish(std::move(next));
}

void ProductNotifier::startPrecache(const QPointer<const QObject>& screen, const QList<ProductModel>& products) const {
    // Without a screen or an image source there is nothing to prepare for.
    if (!screen || !_sources.images) return;
    startDetached(ImagePrecacheService::precacheProductImages(*_sources.images, products),
                  QStringLiteral("Catalogue: product pictures"));
}

// ---- closed products ----

void ProductNotifier::rememberClosed(const QList<qint64>& ids) {
    QSet<QString> closed;
    closed.reserve(ids.size());
    // Product ids are texts here, so 42 becomes the text it is compared with.
    for (qint64 id : ids) closed.insert(QString::number(id));
    // The session reports other changes as well; an unchanged set must not cost a new view.
    if (closed == state().closedProducts) return;
    kProductProviderLog.info(QStringLiteral("%1 products closed for the cashier").arg(closed.size()));
    ProductState next = state();
    next.closedProducts = std::move(closed);
    if (next.allProducts.isEmpty()) {
        publish(std::move(next));
        return;
    }
    // Copied out before next is moved into the call. A reference into next would be read after the
    // move and no longer hold the id. The same is done further down.
    const std::optional<QString> selected = next.selectedCategoryId;
    publishCategory(std::move(next), selected);
}

QList<ProductModel> ProductNotifier::productsAt(const QList<qsizetype>& rows) const {
    const QList<ProductModel>& all = state().allProducts;
    QList<ProductModel> products;
    products.reserve(rows.size());
    // A row outside the catalogue is skipped rather than trusted to be in range.
    for (const qsizetype i : rows)
        if (i >= 0 && i < all.size()) products << all.at(i);
    return products;
}

// ---- views and navigation ----

QSet<QString> ProductNotifier::allDescendantCategoryIds(const QString& categoryId) const {
    return descendantIds(state().categories, categoryId);
}

// Changes the selection and the view but leaves categoryHistory and currentCategoryId alone,
// unlike the navigate methods.
void ProductNotifier::selectCategory(const std::optional<QString>& categoryId) { publishCategory(state(), categoryId); }

void ProductNotifier::publishCategory(ProductState next, const std::optional<QString>& categoryId, bool select,
                                      std::optional<Landed> landed) {
    if (select) kProductProviderLog.info(QStringLiteral("Selecting category ") + categoryId.value_or(QStringLiteral("null")));
    if (next.allProducts.isEmpty()) {
        // Nothing to show; a view of a catalogue before this empty one is not kept either.
        if (select) {
            kProductProviderLog.warning(QStringLiteral("No products loaded yet; the category is only recorded"));
            next.selectedCategoryId = categoryId;
        }
        // No view is asked for an empty catalogue, so the shown list and its rows have to be
        // cleared here, together.
        next.products = {};
        next.productsOrder = {};
        publish(std::move(next), std::move(landed));
        return;
    }
    // The root is recorded as no selection, so later comparisons have one form of it to deal with.
    if (select) next.selectedCategoryId = isRootId(categoryId) ? std::nullopt : categoryId;
    // The category in the ask is an optional inside an optional: here the outer one is set even
    // for the root, and an empty inner one means the whole catalogue. A search leaves the outer
    // one empty.
    publish(std::move(next), std::move(landed), ViewAsk{categoryId, false});
}

void ProductNotifier::navigateIntoCategory(const CategoryModel& category) {
    kProductProviderLog.info(QStringLiteral("Navigating into category %1 (ID: %2)").arg(category.name, category.id));
    ProductState next = state();
    // The last entry of the history and currentCategoryId name the same category; an empty history
    // goes with the root. The navigate methods change the two together.
    next.categoryHistory.append(category);
    next.currentCategoryId = category.id;
    publishCategory(std::move(next), category.id);
}

void ProductNotifier::navigateTo(int index) {
    kProductProviderLog.info(QStringLiteral("Navigating to history index %1").arg(index));
    if (index < 0 || index >= state().categoryHistory.size()) {
        kProductProviderLog.warning(QStringLiteral("History index %1 is out of range").arg(index));
        return;
    }
    ProductState next = state();
    // Keeps the entry at index as the last one: from A, B, C, index 1 leaves A, B and makes B
    // current. The range check above makes sure at least one entry is left.
    next.categoryHistory = next.categoryHistory.first(index + 1);
    next.currentCategoryId = next.categoryHistory.last().id;
    const QString selected = next.currentCategoryId;
    publishCategory(std::move(next), selected);
}

void ProductNotifier::navigateBack() {
    if (state().categoryHistory.isEmpty()) {
        kProductProviderLog.warning(QStringLiteral("Already at the root"));
        return;
    }
    ProductState next = state();
    next.categoryHistory.removeLast();
    // From A, B this goes to A; from A alone it goes to the root.
    next.currentCategoryId = next.categoryHistory.isEmpty() ? kRoot : next.categoryHistory.last().id;
    const std::optional<QString> selected =
        next.currentCategoryId == kRoot ? std::nullopt : std::optional(next.currentCategoryId);
    publishCategory(std::move(next), selected);
}

void ProductNotifier::navigateToRoot() {
    ProductState next = state();
    next.categoryHistory.clear();
    next.currentCategoryId = kRoot;
    publishCategory(std::move(next), std::nullopt);
}

// A search result is in display order already.
QList<ProductModel> ProductNotifier::getCurrentProductsSorted() const {
    const ProductState& s = state();
    if (s.found) return foundProducts();
    // productsOrder holds rows into the shown list, s.products, and not into allProducts as the
    // other row lists do.
    QList<ProductModel> products;
    products.reserve(s.productsOrder.size());
    for (const qsizetype i : s.productsOrder)
        if (i >= 0 && i < s.products.size()) products << s.products.at(i);
    return products;
}

QList<CategoryModel> ProductNotifier::getCurrentCategoriesSorted() const {
    return catalogue::activeChildren(state().categories, state().currentCategoryId);
}

// The rows were made by makeReorderLists() on the worker. After a new catalogue these getters give
// empty lists until the view for it lands.
QList<ProductModel> ProductNotifier::getDirectCategoryProducts() const { return productsAt(state().directShown); }

QList<ProductModel> ProductNotifier::getRootCategoryProducts() const { return productsAt(state().rootCategoryShown); }

QList<ProductModel> ProductNotifier::getUncategorizedProducts() const { return productsAt(state().uncategorizedShown); }

void ProductNotifier::searchProducts(const QString& query) {
    // A query of blanks alone would match nearly any text, so it ends the search instead.
    if (query.trimmed().isEmpty()) {
        clearSearch();
        return;
    }
    ProductState next = state();
    // Kept as typed: blanks around the words are part of what is looked for.
    next.searchQuery = query;
    // No category is named, so the shown view stays as it is and the matches come beside it in
    // found. Until they land, getters go on with what they had.
    publish(std::move(next), std::nullopt, ViewAsk{std::nullopt, true});
}

QList<ProductModel> ProductNotifier::foundProducts() const {
    const ProductState& s = state();
    // No result yet, or no search: the shown view stands in.
    if (!s.found) return s.products;
    QList<ProductModel> products;
    products.reserve(s.found->size());
    // Unchecked access holds because publish() clears found whenever the catalogue changes, so the
    // rows always belong to this list.
    for (const qsizetype i : *s.found) products << s.allProducts.at(i);
    return products;
}


ProductNotifier::SearchIndex ProductNotifier::buildSearchIndex(const QList<ProductModel>& all, quint64 generation,
                                                               const StopFlag& stop) {
    // How many products may be lowered before the stop flag is read again: at 0, 512, 1024 and so
    // on.
    constexpr qsizetype kStopCheckEvery = 512;
    // A null flag means the build cannot be stopped, as when makeView() builds the index for its
    // own search. Relaxed is enough, since no other data depends on the flag.
    const auto stopped = [&stop] { return stop && stop->load(std::memory_order_relaxed); };
    // An index with generation 0 means there is none; keepSearchIndex() throws such a result away.
    if (stopped()) return {};
    // An absent description or code is an empty text, which no query matches.
    SearchIndex index{generation, {}, catalogue::inDisplayOrder(all)};
    // Entry i belongs to catalogue row i, while order says in which sequence to visit the rows.
    // Leaving out a product here would shift the matches.
    index.lowered.reserve(all.size());
    for (const ProductModel& product : all) {
        if (index.lowered.size() % kStopCheckEvery == 0 && stopped()) return {};
        index.lowered.append({product.name.toLower(), product.description.value_or(QString()).toLower(),
                              product.sku.value_or(QString()).toLower()});
    }
    return index;
}

ProductNotifier::ReorderLists ProductNotifier::makeReorderLists(const ViewInputs& in, const QList<ProductModel>& all,
                                                                const QList<qsizetype>& order) {
    const auto open = [&](const ProductModel& p) { return in.closed.isEmpty() || !in.closed.contains(p.id); };
    QSet<QString> roots;
    // Active top-level categories alone: the products of a hidden one are in no root list.
    for (const CategoryModel& category : in.categories)
        if (category.parentId == kRoot && category.isActive) roots.insert(category.id);
    const bool atRoot = in.currentCategoryId == kRoot;
    ReorderLists lists;
    // Walking the rows in display order makes the three lists come out sorted without a sort of
    // their own.
    for (const qsizetype i : order) {
        const ProductModel& product = all.at(i);
        if (!open(product)) continue;
        if (catalogue::isUncategorized(product)) lists.uncategorized << i;
        if (roots.contains(product.categoryId)) lists.rootCategory << i;
        // Products directly in the current category; those of its subcategories are not in this
        // list.
        if (!atRoot && product.categoryId == in.currentCategoryId) lists.direct << i;
    }
    // At the root no product is directly in the current category, so the products of the top-level
    // categories take that place.
    if (atRoot) lists.direct = lists.rootCategory;
    // The pins in pin order, each product once: its first open product; a closed or unknown one is left out.
    QHash<QString, qsizetype> at;
    // -1 marks a pin not found yet. A pin listed twice is one entry here, so the count below is of
    // distinct ids.
    for (const QString& id : in.pinned) at.insert(id, -1);
    qsizetype unfound = at.size();
    // Ends as soon as each pin has its row, so a few pins near the start do not cost a walk
    // through a large catalogue.
    for (qsizetype i = 0; i < all.size() && unfound > 0; ++i) {
        const ProductModel& product = all.at(i);
        // A closed product does not use up the pin: the walk goes on to a later open product with
        // the same id.
        if (const auto found = at.find(product.id); found != at.end() && *found < 0 && open(product)) {
            *found = i;
            --unfound;
        }
    }
    QSet<QString> seen;
    // With pins p9, p2, p9 and the products at rows 4 and 0, the result is 4, 0.
    for (const QString& id : in.pinned)
        if (const qsizetype found = at.value(id, -1); found >= 0 && !seen.contains(id)) {
            seen.insert(id);
            lists.pinned << found;
        }
    return lists;
}

// Runs on the worker from the snapshot in ViewInputs and returns just the parts it made;
// showView() leaves the rest of the state as it is.
ProductNotifier::MadeView ProductNotifier::makeView(const ViewInputs& in) {
    MadeView made;
    made.view = in.ask.makesView();
    // A drop's saved orders give the catalogue its positions first: the view and lists are made over it.
    QList<ProductModel> all = in.all;
    // Applied from oldest to newest, so for a product in two orders the later position stays.
    for (const SavedPositions& merged : in.ask.positions) all = withPositions(std::move(all), merged.positions);
    std::optional<QList<qsizetype>> order = in.order;
    if (!in.ask.positions.isEmpty()) {
        // A set made.all tells showView() to replace the catalogue, not just the view. The order
        // known before no longer fits the new positions, so it is made again.
        made.all = all;
        order = made.order = catalogue::inDisplayOrder(all);
    } else if (!order && in.index.generation == in.generation) {
        order = in.index.order;
    }
    // Sorts at most once, and only when some part needs it. A fresh order is also put in
    // made.order, so that showView() can keep it for the next view.
    const auto displayOrder = [&]() -> const QList<qsizetype>& {
        if (!order) order = made.order = catalogue::inDisplayOrder(all);
        return *order;
    };
    if (in.ask.category) {
        made.products = categoryView(all, in.categories, in.closed, *in.ask.category);
    } else if (!in.ask.positions.isEmpty()) {
        // A drop without a category ask keeps what the view contains: the list as moved if there
        // is one, otherwise the present view, with the new positions either way.
        QList<ProductModel> view = in.ask.reordered.value_or(in.products);
        for (const SavedPositions& merged : in.ask.positions) view = withPositions(std::move(view), merged.positions);
        made.products = std::move(view);
    }
    if (made.products)
        made.productsOrder = catalogue::sameList(*made.products, all) ? displayOrder() : catalogue::inDisplayOrder(*made.products);
    // New positions change the sequence of the reorder lists as well, so they are made anew even
    // if nobody asked for them.
    if (in.ask.lists || made.all) made.lists = makeReorderLists(in, all, displayOrder());
    if (!in.ask.search) return made;
    // The index built aside may not be there yet: then it is built here, and kept.
    if (in.index.generation != in.generation) made.index = buildSearchIndex(in.all, in.generation);
    const SearchIndex& index = in.index.generation == in.generation ? in.index : made.index;
    // Both sides are lowered, so the search ignores case.
    const QString needle = in.query.toLower();
    QList<qsizetype> found;
    // Visiting the rows in display order gives the matches sorted already.
    for (const qsizetype i : index.order) {
        if (!in.closed.isEmpty() && in.closed.contains(in.all[i].id)) continue;
        const std::array<QString, 3>& texts = index.lowered[i];
        // A match anywhere in the name, the description or the code counts: tea finds Green Tea
        // and Steak.
        if (texts[0].contains(needle) || texts[1].contains(needle) || texts[2].contains(needle)) found << i;
    }
    kProductProviderLog.info(QStringLiteral("Found %1 products matching \"%2\"").arg(found.size()).arg(in.query));
    made.found = std::move(found);
    return made;
}

QCoro::Task<void> ProductNotifier::showView(ViewInputs inputs, quint64 request) {
    const std::weak_ptr<bool> alive = _alive;
    // Shared with the worker, because it may read the counter after the notifier is gone; the
    // destructor raises it so that queued views give up.
    const std::shared_ptr<std::atomic<quint64>> latest = _latestView;
    // The worker holds its copies of the lists only while it works. The task is named before it
    // is awaited: a lambda made inside a co_await is destroyed twice by g++ 12.
    QCoro::Task<std::optional<MadeView>> making = onWorker<std::optional<MadeView>>(
        _viewWorker, [inputs = std::move(inputs), latest, request]() -> std::optional<MadeView> {
            // A newer view was asked before this one began: it is not made.
            if (latest->load() != request) return std::nullopt;
            return makeView(inputs);
        });
    std::optional<MadeView> made = co_await std::move(making);
    // Checked once more after the work: a newer view may have been asked while this one was being
    // made, and its result replaces this one.
    if (!alive.lock() || !made || latest->load() != request) co_return;
    // A search that came before the background build made its own index. It is kept for the next
    // search and the build still running is stopped.
    if (made->index.generation != 0 && made->index.generation == _generation && _searchIndex.generation != _generation) {
        stopSearchIndex();
        _searchIndex = std::move(made->index);
    }
    // Read now and not at the time of asking, so changes published meanwhile, such as reorder
    // mode, are not undone; just the made parts are replaced.
    ProductState next = state();
    std::optional<Landed> landed;
    if (made->all && made->order) {
        next.allProducts = std::move(*made->all);
        // Without savedSince, publish() knows this catalogue from a drop apart from a loaded one,
        // which may still lack orders.
        landed = Landed{std::move(*made->order), std::nullopt};
    } else if (made->order && _displayOrder.first != _generation && _searchIndex.generation != _generation) {
        // The order made on the way is kept for this generation, so that the next view need not
        // sort the catalogue again.
        _displayOrder = {_generation, std::move(*made->order)};
    }
    if (made->products) {
        next.products = std::move(*made->products);
        next.productsOrder = std::move(made->productsOrder);
    }
    if (made->lists) {
        next.pinnedShown = std::move(made->lists->pinned);
        next.uncategorizedShown = std::move(made->lists->uncategorized);
        next.rootCategoryShown = std::move(made->lists->rootCategory);
        next.directShown = std::move(made->lists->direct);
    }
    // A finished view brings its own result, and that is none when it was not a search; a run for
    // the reorder lists alone leaves the result in place.
    if (made->view) next.found = std::move(made->found);
    // publish() recognises a landing by this flag going from true to false, then ends the wait of
    // viewShown().
    next.viewPending = false;
    publish(std::move(next), std::move(landed));
}

QCoro::Task<void> ProductNotifier::viewShown() {
    // A copy of the pointer, as publish() lets go of the member when the view lands while this
    // coroutine still waits on the signal.
    const std::shared_ptr<OneShotSignal> shown = _viewShown;
    // A signal already given does not come again, so waiting on a finished one would never end.
    // With no view on its way this returns at once.
    if (shown && !shown->isDone()) co_await qCoro(shown.get(), &OneShotSignal::done);
}

std::optional<QList<qsizetype>> ProductNotifier::knownDisplayOrder() const {
    // The search index carries the same order, so no second copy is needed once it is there.
    // Unlike displayOrder(), this never sorts on the calling thread.
    if (_searchIndex.generation == _generation) return _searchIndex.order;
    if (_displayOrder.first == _generation) return _displayOrder.second;
    return std::nullopt;
}

const QList<qsizetype>& ProductNotifier::displayOrder() const {
    if (_searchIndex.generation == _generation) return _searchIndex.order;
    // Filled from a const method as a cache; the generation beside it tells when it belongs to an
    // earlier catalogue.
    if (_displayOrder.first != _generation) _displayOrder = {_generation, catalogue::inDisplayOrder(state().allProducts)};
    return _displayOrder.second;
}

QFuture<ProductNotifier::SearchIndex> ProductNotifier::startSearchIndex(QList<ProductModel> all, quint64 generation,
                                                                        StopFlag stop) {
    // The worker holds the only copy of the list, and lets it go when it is done.
    return QtConcurrent::run([all = std::move(all), generation, stop = std::move(stop)]() mutable {
        SearchIndex index = buildSearchIndex(all, generation, stop);
        if (index.generation == 0)
            kProductProviderLog.info(QStringLiteral("Search index of catalogue %1 stopped: replaced or let go").arg(generation));
        // Let go before the result is delivered, so the finished task does not hold a whole
        // catalogue.
        all = {};
        return index;
    });
}

void ProductNotifier::stopSearchIndex() {
    // The worker has its own share of the flag, so it can be let go here at once; the build sees
    // it at its next check.
    if (_indexStop) *_indexStop = true;
    _indexStop.reset();
}

QCoro::Task<void> ProductNotifier::keepSearchIndex(QFuture<SearchIndex> building) {
    const std::weak_ptr<bool> alive = _alive;
    SearchIndex built = co_await building;
    // Dropped when the build was stopped, when the catalogue has changed since, or when a search
    // has already brought an index for this one.
    if (!alive.lock() || built.generation == 0 || built.generation != _generation || _searchIndex.generation == _generation)
        co_return;
    _searchIndex = std::move(built);
}

void ProductNotifier::publish(ProductState next, std::optional<Landed> landed, std::optional<ViewAsk> ask) {
    // A reference to the state being replaced, good for comparisons until setState() below.
    const ProductState& now = state();
    // A catalogue loaded again with the same products is the one already held: the views made
    // from it stay as they are, and the new copy is let go instead of living on beside it. One
    // that landed aside was compared there.
    if (!landed && next.allProducts.constData() != now.allProducts.constData() && next.allProducts == now.allProducts)
        next.allProducts = now.allProducts;
    // Compares the data pointer and size, not the products: a state copied and left alone shares
    // its list with the old one, so an ordinary change costs no walk through the catalogue.
    const bool newCatalogue = next.allProducts.constData() != now.allProducts.constData() ||
                              next.allProducts.size() != now.allProducts.size();
    if (newCatalogue) {
        stopSearchIndex();
        // Raising the number makes the index, the order and results built for the old catalogue
        // recognisably stale.
        ++_generation;
        _searchIndex = SearchIndex{};
        _displayOrder = {};
        // The order came with the landing, so it does not have to be sorted on this thread.
        if (landed) _displayOrder = {_generation, landed->order};
    }
    const bool newLists = newCatalogue || next.closedProducts != now.closedProducts;
    // The rows found belong to the old catalogue or may name a product now closed, and without a
    // query there is no result to show.
    if (newLists || !next.searchQuery) next.found.reset();
    // A view landing brings the lists of reorder mode made with it. Else positions in another
    // catalogue are let go, and lists whose inputs changed are made anew aside.
    const bool landing = now.viewPending && !next.viewPending;
    if (next.allProducts.isEmpty() || (newCatalogue && !landing)) {
        next.pinnedShown = {};
        next.uncategorizedShown = {};
        next.rootCategoryShown = {};
        next.directShown = {};
    }
    // These are the inputs of makeReorderLists(). A landing is left out because it brings the
    // lists with it; counting it would have the same work done again.
    const bool listsChange = !landing && !next.allProducts.isEmpty() &&
                             (newLists || next.pinnedProductIds != now.pinnedProductIds ||
                              next.currentCategoryId != now.currentCategoryId || next.categories != now.categories);
    // A view on its way whose lists changed under it is asked again over the new ones, with
    // what it was to make: a search asked while a category view is on its way takes that view
    // with it, and the positions of a drop go along onto a catalogue that does not hold them; one
    // given every saved order holds them all.
    if (now.viewPending && next.viewPending && _viewAsk) {
        ViewAsk carried = *_viewAsk;
        // The moved list holds products of the old catalogue and must not be shown over the new
        // one.
        if (newCatalogue) carried.reordered.reset();
        // A loaded or refreshed catalogue is given the orders saved after it began, below.
        if (newCatalogue || (landed && landed->savedSince)) carried.positions.clear();
        // Nothing new was asked, but the view on its way was made from old inputs, so the same ask
        // is sent again.
        if (!ask && listsChange) {
            ask = std::move(carried);
        } else if (ask) {
            // A category in the new ask replaces the earlier one; a search or a drop names none
            // and takes it over. A newer moved list likewise wins over the carried one.
            if (!ask->category) {
                ask->category = carried.category;
                if (!ask->reordered) ask->reordered = std::move(carried.reordered);
            }
            ask->lists = ask->lists || carried.lists;
            // Older positions first, because makeView() applies them in sequence and the last one
            // stays.
            ask->positions = carried.positions + ask->positions;
        }
    }
    // A loaded or refreshed catalogue takes the positions of the orders saved after it began,
    // whether their merge is still undone or landed before it.
    if (landed && landed->savedSince && !landed->savedSince->isEmpty() && !next.allProducts.isEmpty()) {
        if (!ask) ask = ViewAsk{};
        // Put in front of the positions asked now, which are the newer ones.
        ask->positions = *landed->savedSince + ask->positions;
    }
    if (listsChange) {
        if (!ask) ask = ViewAsk{};
        ask->lists = true;
    }
    std::optional<ViewInputs> inputs;
    std::shared_ptr<OneShotSignal> ended;
    quint64 request = 0;
    if (ask) {
        next.viewPending = true;
        // From here on views with a lower number are out of date, whether waiting, being made or
        // just finished.
        request = ++*_latestView;
        _viewAsk = ask;
        // Made once and kept while views replace each other, so a waiter is told when the last one
        // lands and not by one that was overtaken.
        if (!_viewShown) _viewShown = std::make_shared<OneShotSignal>();
        // A snapshot for the worker. The lists are implicitly shared, so this copies no products,
        // and a later change of the state leaves the snapshot as it was.
        inputs = ViewInputs{*ask,
                            next.allProducts,
                            next.categories,
                            next.closedProducts,
                            next.searchQuery.value_or(QString()),
                            _searchIndex.generation == _generation ? _searchIndex : SearchIndex{},
                            _generation,
                            next.products,
                            next.pinnedProductIds,
                            next.currentCategoryId,
                            knownDisplayOrder()};
    } else if (now.viewPending && !next.viewPending) {
        // Landed, or given up for a state that needs none (a forgotten catalogue).
        ++*_latestView;
        // Raising the number above also drops a view still being made for a state that was given
        // up.
        _viewAsk.reset();
        ended = std::exchange(_viewShown, nullptr);
    }
    // Worked out before next is moved away.
    const bool index = newCatalogue && !next.allProducts.isEmpty();
    // Set before the index and the view are started, so that both find in the state the catalogue
    // they were asked for.
    setState(std::move(next));
    if (index) {
        // A flag of its own for each build, so that stopping an old one does not stop this one.
        _indexStop = std::make_shared<std::atomic<bool>>(false);
        startDetached(keepSearchIndex(startSearchIndex(state().allProducts, _generation, _indexStop)),
                      QStringLiteral("search index"));
    }
    if (inputs) startDetached(showView(std::move(*inputs), request), QStringLiteral("products view"));
    // Told on the next turn of the loop: whoever waits goes on after this change is published.
    if (ended) QMetaObject::invokeMethod(ended.get(), [ended] { ended->complete(); }, Qt::QueuedConnection);
}

void ProductNotifier::forgetCatalogue() {
    kProductProviderLog.info(QStringLiteral("The catalogue is forgotten"));
    // The loads under way are the forgotten catalogue's: they end here, and never land.
    ++_catalogue;
    // Those loads return at their catalogue check without reaching endLoading(), so the count is
    // cleared for them here.
    _loadsUnderWay = 0;
    ProductState next;
    // Closed products belong to the session and not to the catalogue, so they outlast it. The
    // rest, pins and navigation included, starts afresh.
    next.closedProducts = state().closedProducts;
    publish(std::move(next));
}

void ProductNotifier::clearSearch() {
    ProductState next = state();
    next.searchQuery.reset();
    // Goes back to the view of the selected category, or to the whole catalogue if none is
    // selected.
    const std::optional<QString> selected = next.selectedCategoryId;
    publishCategory(std::move(next), selected);
}

void ProductNotifier::toggleReorderMode() {
    ProductState next = state();
    next.isReorderMode = !next.isReorderMode;
    const bool on = next.isReorderMode;
    publish(std::move(next));
    kProductProviderLog.info(QStringLiteral("Reorder mode ") + (on ? QStringLiteral("ON") : QStringLiteral("OFF")));
}

// ---- pins ----

void ProductNotifier::loadPinnedProducts() {
    try {
        const std::optional<QStringList> pinned = _sources.preferences->getStringList(kPinnedKey);
        // Nothing saved leaves the pins of the state as they are.
        if (!pinned || pinned->isEmpty()) return;
        ProductState next = state();
        next.pinnedProductIds = *pinned;
        publish(std::move(next));
        kProductProviderLog.info(QStringLiteral("Loaded %1 pinned products").arg(pinned->size()));
    } catch (const std::exception& error) {
        kProductProviderLog.warning(QStringLiteral("Failed to load pinned products - ") + QString::fromUtf8(error.what()));
    }
}

QList<ProductModel> ProductNotifier::getPinnedProducts() const { return productsAt(state().pinnedShown); }

bool ProductNotifier::isProductPinned(const QString& productId) const {
    return state().pinnedProductIds.contains(productId);
}

void ProductNotifier::togglePinProduct(const QString& productId) {
    if (isProductPinned(productId)) unpinProductFromRoot(productId);
    else pinProductToRoot(productId);
}

void ProductNotifier::pinProductToRoot(const QString& productId) {
    // Keeps an id from being pinned twice. Unknown ids are accepted; they stay in the list and are
    // left out of what is shown.
    if (isProductPinned(productId)) return;
    ProductState next = state();
    next.pinnedProductIds.append(productId);
    const QStringList ids = next.pinnedProductIds;
    publish(std::move(next));
    savePinnedProducts(ids);
    kProductProviderLog.info(QStringLiteral("Pinned product %1 to root").arg(productId));
}

void ProductNotifier::unpinProductFromRoot(const QString& productId) {
    ProductState next = state();
    next.pinnedProductIds.removeOne(productId);
    // Saved from the same list that is published, so the state and the preferences agree.
    const QStringList ids = next.pinnedProductIds;
    publish(std::move(next));
    savePinnedProducts(ids);
    kProductProviderLog.info(QStringLiteral("Unpinned product %1 from root").arg(productId));
}

void ProductNotifier::reorderPinnedProducts(int oldIndex, int newIndex) {
    // The indices count among the pins on screen, where closed and unknown ones are missing, and
    // not in pinnedProductIds.
    const QStringList shown = idsOf(getPinnedProducts());
    const std::optional<QStringList> reordered = moved(shown, oldIndex, newIndex);
    if (!reordered) return;
    kProductProviderLog.debug(QStringLiteral("reorderPinnedProducts oldIndex=%1, newIndex=%2, length=%3")
                   .arg(oldIndex)
                   .arg(newIndex)
                   .arg(shown.size()));
    const QSet<QString> shownSet(shown.begin(), shown.end());
    QStringList merged;
    qsizetype nextShown = 0;
    // Hidden pins keep their slots and the shown ones fill the others in their new sequence. With
    // pins a, x, b, c, where x is closed, moving 0 to 2 gives b, c, a, and merged becomes b, x, c,
    // a.
    for (const QString& id : state().pinnedProductIds)
        merged << (shownSet.contains(id) && nextShown < reordered->size() ? reordered->at(nextShown++) : id);
    ProductState next = state();
    next.pinnedProductIds = merged;
    publish(std::move(next));
    savePinnedProducts(merged);
    kProductProviderLog.info(QStringLiteral("Reordered pinned products, old=%1 -> new=%2").arg(oldIndex).arg(newIndex));
}

void ProductNotifier::savePinnedProducts(const QStringList& ids) { _sources.preferences->setStringList(kPinnedKey, ids); }

// ---- saved product order ----

void ProductNotifier::applySavedProductOrder() {
    try {
        // Without a saved order nothing is published, so no view is made for nothing.
        if (!_sources.preferences->getString(kProductOrderKey)) return;
        const OrderedJsonObject saved = readOrder(*_sources.preferences, kProductOrderKey);
        // Worked on as a copy: if the saved order turns out unreadable, the state has not been
        // touched.
        QList<ProductModel> products = state().allProducts;
        applyPositions(products, saved);
        ProductState next = state();
        next.allProducts = std::move(products);
        const std::optional<QString> selected = next.selectedCategoryId;
        publishCategory(std::move(next), selected);
    } catch (const std::exception& error) {
        kProductProviderLog.warning(QStringLiteral("Failed to apply saved product order - ") + QString::fromUtf8(error.what()));
    }
}

void ProductNotifier::reorderProducts(int oldIndex, int newIndex, const std::optional<QList<ProductModel>>& shownList) {
    // The indices count in the list the caller showed, or in the sorted current view if none is
    // given.
    const QList<ProductModel> shown = shownList ? *shownList : getCurrentProductsSorted();
    const std::optional<QList<ProductModel>> reordered = moved(shown, oldIndex, newIndex);
    if (!reordered) return;
    kProductProviderLog.debug(QStringLiteral("reorderProducts oldIndex=%1, newIndex=%2, length=%3")
                   .arg(oldIndex)
                   .arg(newIndex)
                   .arg(shown.size()));
    const QString category = state().currentCategoryId;
    // Written here; the catalogue and the view take the merged positions aside. Without a shown
    // list the view becomes the list as moved.
    ViewAsk ask;
    // Holds more than the shown products: those saved earlier for this category follow behind, so
    // their positions move along too.
    const QHash<QString, qint64> merged = positions(saveProductSortOrder(category, idsOf(*reordered)));
    // The number goes up with each saved order, so a landing can tell which ones came after it
    // began.
    const SavedPositions saved{++_ordersSaved, merged};
    // A landing under way that began before it does not hold it.
    if (!_landingsFrom.isEmpty()) _savedDuringLandings << saved;
    ask.positions = {saved};
    if (!shownList) ask.reordered = std::move(*reordered);
    // The state goes in unchanged; the new positions travel in the ask and show when the view
    // lands.
    publish(state(), std::nullopt, std::move(ask));
    kProductProviderLog.info(QStringLiteral("Products reordered for category=%1, old=%2 -> new=%3").arg(category).arg(oldIndex).arg(newIndex));
}

QStringList ProductNotifier::saveProductSortOrder(const QString& categoryId, const QStringList& ids) {
    OrderedJsonObject saved = readOrder(*_sources.preferences, kProductOrderKey);
    const QJsonValue previousValue = saved.value(categoryId);
    // An entry that is not an array counts as no earlier order and is overwritten below.
    const QStringList previous = previousValue.isArray() ? idTexts(previousValue, categoryId) : QStringList{};
    QStringList merged = ids;
    const QSet<QString> shown(ids.begin(), ids.end());
    // Ids not shown now, such as closed products, keep their sequence behind the shown ones. With
    // a, b, c, d saved and c, a passed in, the result is c, a, b, d.
    for (const QString& id : previous)
        if (!shown.contains(id)) merged << id;
    saved.set(categoryId, QJsonArray::fromStringList(merged));
    _sources.preferences->setString(kProductOrderKey, saved.toJson());
    return merged;
}

// ---- saved category order ----

void ProductNotifier::applySavedCategoryOrder() {
    try {
        if (!_sources.preferences->getString(kCategoryOrderKey)) return;
        const OrderedJsonObject saved = readOrder(*_sources.preferences, kCategoryOrderKey);
        // Changed as a copy and published once at the end, so an unreadable list further on leaves
        // the state untouched.
        QList<CategoryModel> categories = state().categories;
        for (const auto& [parent, value] : saved.members()) {
            const QStringList ids = idTexts(value, parent);
            for (qsizetype i = 0; i < ids.size(); ++i) {
                for (CategoryModel& category : categories) {
                    // The parent has to match as well: a category since moved under another parent
                    // does not take a position from its old one.
                    if (category.id == ids[i] && category.parentId == parent) {
                        category.sortOrder = i;
                        break;
                    }
                }
            }
        }
        ProductState next = state();
        next.categories = std::move(categories);
        publish(std::move(next));
    } catch (const std::exception& error) {
        kProductProviderLog.warning(QStringLiteral("Failed to apply saved category order - ") + QString::fromUtf8(error.what()));
    }
}

void ProductNotifier::reorderCategories(int oldIndex, int newIndex) {
    const QList<CategoryModel> shown = getCurrentCategoriesSorted();
    const std::optional<QList<CategoryModel>> reordered = moved(shown, oldIndex, newIndex);
    if (!reordered) return;
    kProductProviderLog.debug(QStringLiteral("reorderCategories oldIndex=%1, newIndex=%2, length=%3")
                   .arg(oldIndex)
                   .arg(newIndex)
                   .arg(shown.size()));
    const QStringList ids = idsOf(*reordered);
    ProductState next = state();
    // Each shown sibling gets its place from 0 on, not just the moved one: A, B, C with 2 moved to
    // 0 gives C=0, A=1, B=2. Inactive siblings are not shown and keep their order.
    for (qsizetype i = 0; i < ids.size(); ++i) {
        for (CategoryModel& category : next.categories) {
            if (category.id == ids[i]) {
                category.sortOrder = i;
                break;
            }
        }
    }
    // Read before next is moved into publish().
    const QString parent = next.currentCategoryId;
    publish(std::move(next));
    saveCategorySortOrder(parent, ids);
    kProductProviderLog.info(QStringLiteral("Categories reordered for parent=%1, old=%2 -> new=%3").arg(parent).arg(oldIndex).arg(newIndex));
}

void ProductNotifier::saveCategorySortOrder(const QString& parentId, const QStringList& ids) {
    OrderedJsonObject saved = readOrder(*_sources.preferences, kCategoryOrderKey);
    // Replaces the parent's whole list; unlike saveProductSortOrder() it does not append earlier
    // ids that are not shown. Lists of other parents stay.
    saved.set(parentId, QJsonArray::fromStringList(ids));
    _sources.preferences->setString(kCategoryOrderKey, saved.toJson());
}

// ---- providers ----

const state::Provider<ProductNotifier::Sources> productSourcesProvider{
    QStringLiteral("productSourcesProvider"), [](state::ProviderContainer&) {
        locator::Locator& locator = serviceLocator();
        // Holds plain addresses, so the services must live as long as the notifier. No pools are
        // given, so it works on its own.
        return std::make_shared<ProductNotifier::Sources>(
            ProductNotifier::Sources{&locator.get<GetProductsUseCase>(), &locator.get<GetCategoriesUseCase>(),
                                     &locator.get<prefs::PreferencesStore>(), &NetworkImageCache::instance()});
    }};

SessionProductNotifier::SessionProductNotifier(Sources sources, SessionSource& session) : ProductNotifier(sources) {
    // Without a session no product is closed.
    const auto closedOf = [](const std::optional<SessionContext>& context) {
        return context ? context->user.excludingProducts : QList<qint64>{};
    };
    // 0 stands for no institution, as when nobody is signed in.
    const auto institutionOf = [](const std::optional<SessionContext>& context) {
        return context ? context->institution.id : 0;
    };
    // Taken from the session as it is now, since the listener below reports later changes.
    rememberClosed(closedOf(session.state()));
    _institution = institutionOf(session.state());
    _session = session.listen([this, closedOf, institutionOf](const auto&, const std::optional<SessionContext>& next) {
        // Another institution's catalogue is not this one's: its lists and copies go.
        const qint64 institution = institutionOf(next);
        // A session without an institution keeps the catalogue and the last id. Going from 5 to
        // none and back to 5 keeps the catalogue; from 5 to none and then 7 forgets it when 7
        // arrives.
        if (institution != 0) {
            if (_institution != 0 && institution != _institution) forgetCatalogue();
            _institution = institution;
        }
        // Comes after forgetCatalogue(), which carries the old closed products over; with the
        // catalogue already empty, the new set is then published without a view.
        rememberClosed(closedOf(next));
    });
}

QCoro::Task<std::optional<ProductDetailsModel>> ProductDetailsSource::details(QString productId) {
    if (const auto kept = _kept.constFind(productId); kept != _kept.cend()) {
        // Copied out of the table, so the answer does not depend on an entry that may be replaced
        // later.
        const ProductDetailsModel copy = *kept;
        co_return copy;
    }
    kDetailsLog.info(QStringLiteral("Fetching details for product ") + productId);
    const std::weak_ptr<bool> alive = _alive;
    // Stays empty when the fetch throws. The failure is not kept, so the next call for this
    // product tries again.
    std::optional<ProductDetailsModel> fetched;
    try {
        QCoro::Task<ProductDetailsModel> fetching = _remote.getProductDetails(productId);
        fetched = co_await std::move(fetching);
    } catch (const std::exception& error) {
        kDetailsLog.error(QStringLiteral("Failed to fetch details - ") + QString::fromUtf8(error.what()));
    } catch (...) {
        kDetailsLog.error(QStringLiteral("Failed to fetch details - unknown error"));
    }
    // The table may be gone with its owner after the wait; the caller still gets its answer then.
    if (fetched && alive.lock()) _kept.insert(productId, *fetched);
    co_return fetched;
}

const state::Provider<ProductDetailsSource> productDetailsProvider{
    QStringLiteral("productDetailsProvider"), [](state::ProviderContainer&) {
        return std::make_shared<ProductDetailsSource>(serviceLocator().get<ProductRemoteDataSource>());
    }};

const state::Provider<ProductNotifier> productProvider{
    QStringLiteral("productProvider"), [](state::ProviderContainer& container) -> std::shared_ptr<ProductNotifier> {
        // Readers see the base type, while the session part works behind it to close products and
        // to forget another institution's catalogue.
        return std::make_shared<SessionProductNotifier>(container.read(productSourcesProvider),
                                                        container.read(sessionSourceProvider));
    }};

}  // namespace quenla
