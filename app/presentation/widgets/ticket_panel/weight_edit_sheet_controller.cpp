/*
 * Holds the amount of one weight line as text, unit and parsed number, and derives grams and price
 * from them. Every change of text goes through setText(), which parses it and emits changed(), so
 * the unit must be set before that call. save() and remove() hand the callbacks from setup() to
 * confirmWith().
 */
#include "presentation/widgets/ticket_panel/weight_edit_sheet_controller.h"

#include "core/errors/entry_guard.h"
#include "presentation/widgets/products/weight_product_modal_controller.h"
#include "services/currency/currency_service.h"

#include <cmath>

namespace quenla {

namespace {
const QString kGrams = QStringLiteral("g");
const QString kKilograms = QStringLiteral("kg");

// Halves round away from zero, so 2.5 gives 3. A non-finite value gives 0, as llround has no
// defined result for it.
qint64 roundedAway(double value) { return std::isfinite(value) ? qint64(std::llround(value)) : 0; }
}  // namespace

WeightEditSheetController::WeightEditSheetController(QObject* parent) : ChoiceSheetController(parent) {}

void WeightEditSheetController::setup(TicketProductModel line, OnSave onSave, OnDelete onDelete) {
    _line = std::move(line);
    _onSave = std::move(onSave);
    _onDelete = std::move(onDelete);
    // A line of 850 opens as "850" in g, one of 1250 as "1.250" in kg.
    if (_line.quantity < 1000) {
        _unit = kGrams;
        setText(QString::number(_line.quantity));
    } else {
        _unit = kKilograms;
        setText(QString::number(double(_line.quantity) / 1000.0, 'f', 3));
    }
}

QString WeightEditSheetController::unitPriceText() const {
    // Always grams, whatever the line's kind: the sheet weighs in grams and kilograms.
    return pricePer100Text(_line.price, kGrams);
}

void WeightEditSheetController::setText(const QString& text) {
    _text = text;
    // Reset first, so empty or unreadable text leaves no earlier weight behind; the text itself is
    // kept as typed.
    _weight = 0;
    if (!text.isEmpty()) {
        bool ok = false;
        const double value = QString(text).replace(u',', u'.').toDouble(&ok);
        if (ok && std::isfinite(value)) _weight = value;
    }
    emit changed();
}

QStringList WeightEditSheetController::quickAmounts() const {
    if (_unit == kGrams) return {"50", "100", "250", "500", "1000"};
    return {"0.1", "0.25", "0.5", "1.0", "2.0"};
}

qint64 WeightEditSheetController::weightInGrams() const {
    // 1.25 kg gives 1250, while 0.0004 kg rounds to 0 and makes valid() false.
    return roundedAway(_unit == kKilograms ? _weight * 1000.0 : _weight);
}

// The price counts per 100 g: 250 g at 40 comes to 100. Rounded grams are used, so the total
// matches what save() hands over.
double WeightEditSheetController::totalPrice() const { return double(weightInGrams()) * _line.price / 100.0; }

QString WeightEditSheetController::totalText() const { return toCurrency(totalPrice()); }

QString WeightEditSheetController::filterTyped(const QString& text) { return NoLeadingZerosFormatter::formatEditUpdate(text); }

void WeightEditSheetController::selectUnit(const QString& unit) {
    if ((unit != kGrams && unit != kKilograms) || unit == _unit) return;
    // 250 g becomes "0.250" and 0.25 kg becomes "250". Worked out before setText() overwrites
    // _weight; an empty field turns into a written zero.
    const QString rewritten = unit == kKilograms ? QString::number(_weight / 1000.0, 'f', 3)
                                                 : QString::number(roundedAway(_weight * 1000.0));
    _unit = unit;
    setText(rewritten);
}

void WeightEditSheetController::pickQuickAmount(const QString& amount) {
    // Only the current unit's amounts are taken: "500" is refused while the unit is kg.
    if (!quickAmounts().contains(amount)) return;
    setText(amount);
}

void WeightEditSheetController::save() {
    // The order step's handler runs from here: nothing it throws may reach QML.
    guardEntry("WeightEditSheet.save", [&] {
        if (!valid()) return;
        // Callback and grams are captured by value, so the action does not depend on this
        // controller when it runs.
        confirmWith([onSave = _onSave, grams = weightInGrams()] {
            if (onSave) onSave(grams);
        });
    });
}

void WeightEditSheetController::remove() {
    guardEntry("WeightEditSheet.remove", [&] {
        confirmWith([onDelete = _onDelete] {
            if (onDelete) onDelete();
        });
    });
}

QCoro::Task<void> showWeightEditSheet(QQuickItem* host, TicketProductModel line, WeightEditSheetController::OnSave onSave,
                                      WeightEditSheetController::OnDelete onDelete) {
    // A named function: a temporary inside the awaited call is destroyed twice by g++ 12.
    const std::function<void(ChoiceSheetController&)> prepare = [&](ChoiceSheetController& c) {
        // The captured references point to this coroutine's parameters, which live in its frame
        // until the wait below is over.
        if (auto* controller = qobject_cast<WeightEditSheetController*>(&c)) controller->setup(line, onSave, onDelete);
    };
    const QString file = QStringLiteral("WeightEditSheet.qml");
    QCoro::Task<void> showing = showChoiceSheet(host, file, prepare);
    co_await std::move(showing);
}

}  // namespace quenla
