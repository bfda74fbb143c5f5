/*
 * Turns what the cashier enters into a weight, a price and a confirmed amount. Keypad keys, quick
 * amounts and field edits all end in setText(), which keeps the text and its number side by side.
 * Everything else is computed on demand from that number, the chosen unit and the current
 * promotions: normalizedWeight() scales it, grams() makes it whole, and total() and valid() build
 * on grams(). setup() must come before the dialog is used, and showWeightProductModal() calls it
 * while preparing the sheet.
 */
#include "presentation/widgets/products/weight_product_modal_controller.h"

#include "core/utils/money_input.h"
#include "core/utils/unit_utils.h"
#include "presentation/providers/promotions_provider.h"
#include "presentation/providers/app_container.h"
#include "services/currency/currency_service.h"

#include <QRegularExpression>
#include <QVariantMap>

#include <cmath>

namespace quenla {

namespace {

bool isKey(const QString& key) {
    return key.size() == 1 && ((key.at(0) >= u'0' && key.at(0) <= u'9') || key.at(0) == u'.');
}

}  // namespace

// "007" becomes "7" and "0.5" stays. "00" stays too, because stripping it would leave nothing.
QString NoLeadingZerosFormatter::formatEditUpdate(const QString& text) {
    if (text.isEmpty() || text.startsWith(QStringLiteral("0.")) || text.size() == 1 || !text.startsWith(u'0'))
        return text;
    static const QRegularExpression leadingZeros(QStringLiteral("^0+"));
    const QString stripped = QString(text).remove(leadingZeros);
    return stripped.isEmpty() ? text : stripped;
}

WeightProductModalController::WeightProductModalController(QObject* parent) : ChoiceSheetController(parent) {}

void WeightProductModalController::setup(ProductModel product, OnWeightConfirm onConfirm) {
    _product = std::move(product);
    _onConfirm = std::move(onConfirm);
    _units = UnitUtils::getUnitPair(_product.amountType);
    // The first unit of the pair is also what smallUnit() returns, so entry starts in grams or
    // millilitres.
    _weightUnit = _units.value(0);
    _text.clear();
    _value = 0;
    emit changed();
}

void WeightProductModalController::watchPromotions(PromotionsHolder* promotions) {
    _promotions = promotions;
    // A null argument replaces the earlier subscription with an empty one.
    _promotionsWatch = promotions ? promotions->listen([this](const auto&, const auto&) { emit changed(); })
                                  : state::Subscription();
    emit changed();
}

QString WeightProductModalController::unitPriceText() const {
    return pricePer100Text(unitPrice(), _product.amountType);
}

void WeightProductModalController::setText(const QString& text) {
    _text = text;
    if (text.isEmpty()) {
        _value = 0;
    } else {
        bool ok = false;
        const double value = QString(text).replace(u',', u'.').toDouble(&ok);
        _value = ok && std::isfinite(value) ? value : 0;
    }
    emit changed();
}

QVariantList WeightProductModalController::units() const {
    QVariantList out;
    for (const QString& unit : _units)
        out << QVariantMap{{QStringLiteral("code"), unit}, {QStringLiteral("label"), UnitUtils::getLocalizedUnit(unit)}};
    return out;
}

QString WeightProductModalController::weightUnitLabel() const { return UnitUtils::getLocalizedUnit(_weightUnit); }

QStringList WeightProductModalController::quickAmounts() const {
    if (_weightUnit == smallUnit()) return {"50", "100", "250", "500", "1000"};
    return {"0.1", "0.25", "0.5", "1", "2"};
}

double WeightProductModalController::normalizedWeight() const {
    // 250 in the small unit gives 0.25; in the large unit the number is already right.
    return _weightUnit == smallUnit() ? _value / 1000.0 : _value;
}

qint64 WeightProductModalController::grams() const { return gramsFromKilograms(normalizedWeight()); }

// The unit price is for 100 g or ml, hence the division: 250 g at 40 comes to 250 * 0.4 = 100.
double WeightProductModalController::total() const { return double(grams()) * (unitPrice() / 100.0); }

QString WeightProductModalController::totalText() const { return toCurrency(total()); }

QString WeightProductModalController::filterTyped(const QString& text) {
    // The quantity filters run first, so the zeros are stripped from text they have already
    // cleaned up.
    return NoLeadingZerosFormatter::formatEditUpdate(MoneyInput::apply(MoneyInput::quantityFormatters(), text));
}

void WeightProductModalController::appendDigit(const QString& key) {
    if (!isKey(key)) return;
    if (key == u"." && _text.contains(u'.')) return;
    // A point as the first key gives "0.", so the text never starts with a bare point here.
    if (key == u"." && _text.isEmpty()) {
        setText(QStringLiteral("0."));
        return;
    }
    QString candidate = _text + key;
    // "0" then "5" gives "5", and "0" then "0" stays "0". A field holding "00" that gets a point
    // is stripped to "." and then becomes "0.".
    if (!candidate.startsWith(QStringLiteral("0.")) && candidate.size() >= 2 && candidate.startsWith(u'0')) {
        static const QRegularExpression leadingZeros(QStringLiteral("^0+"));
        candidate.remove(leadingZeros);
        if (candidate.isEmpty()) candidate = QStringLiteral("0");
        else if (candidate.startsWith(u'.')) candidate.prepend(u'0');
    }
    setText(candidate);
}

void WeightProductModalController::deleteDigit() {
    if (_text.isEmpty()) return;
    setText(_text.chopped(1));
}

void WeightProductModalController::clear() { setText(QString()); }

void WeightProductModalController::pickQuickAmount(const QString& amount) {
    // Only amounts offered for the current unit are taken, so "500" is ignored while kilograms are
    // chosen.
    if (!quickAmounts().contains(amount)) return;
    setText(amount);
}

void WeightProductModalController::selectUnit(const QString& unit) {
    if (!_units.contains(unit) || unit == _weightUnit) return;
    // The number is kept and read anew, not converted: 500 g becomes 500 kg, and the total
    // follows.
    _weightUnit = unit;
    emit changed();
}

void WeightProductModalController::confirm() {
    if (!valid()) return;
    const double kilograms = normalizedWeight();
    // The callback runs after the sheet has closed, so it captures copies and doesn't touch this
    // controller. It gets kilograms whatever the unit: 250 g arrives as 0.25 in both arguments.
    confirmWith([onConfirm = _onConfirm, product = _product, kilograms] {
        if (onConfirm) onConfirm(product, kilograms, kilograms);
    });
}

QCoro::Task<void> showWeightProductModal(QQuickItem* host, ProductModel product, OnWeightConfirm onConfirm) {
    // A named function: a temporary inside the awaited call is destroyed twice by g++ 12.
    const std::function<void(ChoiceSheetController&)> prepare = [&](ChoiceSheetController& c) {
        auto* controller = qobject_cast<WeightProductModalController*>(&c);
        if (!controller) return;
        controller->setup(product, onConfirm);
        controller->watchPromotions(&appContainer().read(promotionsProvider));
    };
    // prepare refers to product and onConfirm by reference. Both are by-value parameters, so they
    // live in the coroutine's frame until the sheet is done.
    co_await showChoiceSheet(host, QStringLiteral("WeightProductModal.qml"), prepare);
}

}  // namespace quenla
