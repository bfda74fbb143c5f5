/*
 * Fills the details sheet of one product from two sources: the product is copied at once from the
 * catalogue in memory, and its composition is fetched in the background. show() resets the state,
 * starts the fetch and emits `changed`; the fetch emits it again once the ingredients are settled.
 * The getters work their values out from the copy on each read and give empty values when no
 * product is set. The "copied" mark of the code runs apart from this, with its own timer and
 * signal.
 */
#include "presentation/screens/products/product_details_controller.h"

#include "core/errors/entry_guard.h"
#include "core/localization/localization.h"
#include "core/utils/clock.h"
#include "core/utils/detached_task.h"
#include "core/utils/logger.h"
#include "presentation/providers/app_container.h"
#include "presentation/providers/product_provider.h"
#include "presentation/screens/products/products_tab_controller.h"
#include "presentation/widgets/products/choice_sheet.h"
#include "services/currency/currency_service.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>

namespace quenla {

namespace {
const Logger kProductDetailsLog(QStringLiteral("ProductDetails"));
constexpr int kCopiedMs = 2000;
}  // namespace

// QML creates the element with a parent at most, so this constructor supplies the application's
// container.
ProductDetailsController::ProductDetailsController(QObject* parent) : ProductDetailsController(appContainer(), parent) {}

ProductDetailsController::ProductDetailsController(state::ProviderContainer& container, QObject* parent)
    : QObject(parent), _container(container) {}

// Defined here because the header only forward-declares AppTimer, and destroying its unique_ptr
// needs the complete type.
ProductDetailsController::~ProductDetailsController() = default;

QStringList ProductDetailsController::chipsOf(const ProductModel& p) {
    QStringList chips;
    const QString gram = translate(QStringLiteral("products.weightUnit.gram"));
    // A missing or zero weight gives no chip. 250.0 is written "250" and 250.5 "250.5", each
    // followed by the translated gram unit.
    if (p.compositionsWeight.value_or(0) > 0) chips << ProductsTabController::withoutTrailingZero(p.compositionsWeight) + gram;
    // Only the amount type "weight" is written in grams; every other value falls to millilitres.
    if (p.pieceAmount.value_or(0) > 0)
        chips << QString::number(*p.pieceAmount) +
                     (p.amountType == QLatin1String("weight") ? gram : translate(QStringLiteral("products.weightUnit.milliliter")));
    if (p.isWeightProduct()) chips << translate(QStringLiteral("products.weightProduct"));
    if (p.bottleCanBeOpened) chips << translate(QStringLiteral("products.canBeOpened"));
    if (p.hasModifiers()) chips << translate(QStringLiteral("products.hasModifiers"));
    if (p.notInDiscount) chips << translate(QStringLiteral("products.noDiscount"));
    if (!p.isAvailable) chips << translate(QStringLiteral("products.outOfStock"));
    return chips;
}

QStringList ProductDetailsController::modifiersOf(const ProductModel& p) {
    QStringList chips;
    // Has to stay ahead of the loop, which dereferences the optional group list.
    if (!p.hasModifiers()) return chips;
    for (const ModifierGroupModel& group : *p.modifierGroups)
        for (const ModifierModel& modifier : group.modifiers)
            chips << (modifier.price > 0 ? modifier.name + QStringLiteral(" +") + toCurrency(modifier.price) : modifier.name);
    return chips;
}

QString ProductDetailsController::name() const { return _product ? _product->name : QString(); }
QString ProductDetailsController::price() const { return _product ? toCurrency(_product->price) : QString(); }
QString ProductDetailsController::image() const { return _product ? cachedImageUrl(_product->image) : QString(); }
QStringList ProductDetailsController::chips() const { return _product ? chipsOf(*_product) : QStringList{}; }
QStringList ProductDetailsController::modifiers() const { return _product ? modifiersOf(*_product) : QStringList{}; }
QString ProductDetailsController::description() const { return _product ? _product->description.value_or(QString()) : QString(); }
QString ProductDetailsController::sku() const { return _product ? _product->sku.value_or(QString()) : QString(); }

QString ProductDetailsController::taxText() const {
    // Covers both a missing product and a product without tax, so the two dereferences below are
    // valid.
    if (!hasTax()) return {};
    return taxLineOf(*_product->tax);
}

QString ProductDetailsController::taxLineOf(const ProductTaxModel& tax) {
    const QString title = tax.title.value_or(QString());
    // The rate is cut to a whole percent, not rounded: 20.0 gives "20%" and 7.5 gives "7%".
    const QString rate = ProductsTabController::taxPercentText(tax.percent);
    // Back offices often name a tax by its rate ("VAT 20%"): the rate is not written twice.
    const QString trimmed = title.trimmed();
    // The character before the rate must not be a digit: "VAT 20%" at 20 is returned alone, but at
    // 0 the ending "0%" follows a "2", so the rate is still added. The size comparison comes first
    // for a title that is just "20%", where there is no character before the rate to read.
    if (trimmed.endsWith(rate) && (trimmed.size() == rate.size() || !trimmed.at(trimmed.size() - rate.size() - 1).isDigit()))
        return trimmed;
    return title + u' ' + rate;
}

QVariantList ProductDetailsController::ingredientRows() const {
    QVariantList rows;
    // While loading, or without ingredients, the list is empty; ingredientsLoading tells the two
    // apart.
    if (_ingredients != Ingredients::shown) return rows;
    const QString gram = translate(QStringLiteral("products.weightUnit.gram"));
    for (const CompositionModel& line : _composition)
        rows << QVariantMap{{QStringLiteral("name"), line.name},
                            {QStringLiteral("amount"), line.brutto > 0 ? ProductsTabController::withoutTrailingZero(line.brutto) + gram : QString()}};
    return rows;
}

void ProductDetailsController::show(const QString& productId) {
    guardEntry("ProductDetailsController.show", [&] {
        // Cleared before the search, so an unknown id leaves an empty sheet rather than the
        // previous product.
        _product.reset();
        _composition.clear();
        _ingredients = Ingredients::none;
        try {
            for (const ProductModel& p : _container.read(productProvider).state().allProducts)
                if (p.id == productId) {
                    // A copy, so a later reload of the catalogue does not change or invalidate
                    // what the sheet shows.
                    _product = p;
                    break;
                }
        } catch (const std::exception& e) {
            kProductDetailsLog.info(QStringLiteral("No catalogue: %1").arg(QString::fromUtf8(e.what())));
        }
        if (_product) {
            // Must be set before the fetch starts: a QCoro task runs at once up to its first
            // suspension, and fetch drops its result unless the state is `loading`.
            _ingredients = Ingredients::loading;
            startDetached(fetch(productId), QStringLiteral("product details"));
        }
        emit changed();
    });
}

// The id is taken by value, as it is compared again after the wait. If the same product is shown
// twice while requests are under way, the first answer settles the state and the second finds it
// no longer `loading` and stops. A failed request goes on with empty details, so the loading state
// still ends.
QCoro::Task<void> ProductDetailsController::fetch(QString productId) {
    // The controller can be destroyed during the wait; after it, members are reached through this
    // pointer and only once it is checked.
    QPointer<ProductDetailsController> self(this);
    std::optional<ProductDetailsModel> details;
    try {
        ProductDetailsSource& source = _container.read(productDetailsProvider);
        QCoro::Task<std::optional<ProductDetailsModel>> asking = source.details(productId);
        details = co_await std::move(asking);
    } catch (const std::exception& e) {
        // No back office to ask (a view without the start-up): no ingredients.
        kProductDetailsLog.info(QStringLiteral("No product details: %1").arg(QString::fromUtf8(e.what())));
    }
    // The sheet may be gone, or show another product by now.
    if (!self || self->productId() != productId || self->_ingredients != Ingredients::loading) co_return;
    guardEntry("ProductDetailsController.fetched", [&] {
        self->_composition = details ? details->composition : QList<CompositionModel>{};
        // A failed request and an empty composition both end as `none`, so `shown` means at least
        // one row.
        self->_ingredients = self->_composition.isEmpty() ? Ingredients::none : Ingredients::shown;
        emit self->changed();
    });
}

void ProductDetailsController::copySku() {
    guardEntry("ProductDetailsController.copySku", [&] {
        // Without a code the clipboard keeps its content and the "copied" mark stays off.
        if (sku().isEmpty()) return;
        if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(sku());
        // Made on the first copy and then reused, so the timeout is connected only once.
        if (!_copiedTimer) {
            _copiedTimer = appClock().createTimer();
            _copiedTimer->setSingleShot(true);
            connect(_copiedTimer.get(), &AppTimer::timeout, this, [this] {
                _copied = false;
                emit copiedChanged();
            });
        }
        _copiedTimer->start(kCopiedMs);
        // A second copy while the mark is still on starts the timer again but sends no signal,
        // since the value has not changed.
        if (!_copied) {
            _copied = true;
            emit copiedChanged();
        }
    });
}

}  // namespace quenla
