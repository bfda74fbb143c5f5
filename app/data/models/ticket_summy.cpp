// Money rules of the ticket records. Amounts are reals in currency units; only the amount still to
// pay and the two printed figures are rounded to cents.
#include "data/models/ticket_model.h"

#include "core/utils/money_input.h"
#include "core/utils/money_limits.h"
#include "core/utils/unit_utils.h"

#include <cmath>

namespace quenla {

namespace {

double modifiersSum(const TicketProductModel& line) {
    double sum = 0.0;
    for (const TicketModifierModel& modifier : line.modifiers) sum += modifier.price * double(modifier.quantity);
    return sum;
}

// isfinite also turns away NaN; 100 itself is valid and takes off the whole subtotal.
bool validPercent(double percent) { return std::isfinite(percent) && percent > 0 && percent <= 100; }

}  // namespace

// Weight goods are priced per 100 units: 750 g at 40.00 gives 750 * 0.40 = 300.00.
double TicketProductModel::totalPrice() const {
    return isWeightGoods ? double(quantity) * (price / 100.0) : double(quantity) * price;
}

double TicketProductModel::modifiersSubtotal() const {
    return isWeightGoods ? modifiersSum(*this) : modifiersSum(*this) * double(quantity);
}

double TicketProductModel::itogPozicii() const { return totalPrice() + modifiersSubtotal(); }

// Units are not capped at the line's quantity, and a weight line adds its full modifier sum
// however few units are asked for.
double TicketProductModel::chastPozicii(qint64 units, bool withModifiers) const {
    if (units < 1) return 0.0;
    const double n = double(units);
    double value = isWeightGoods ? n * (price / 100.0) : n * price;
    if (withModifiers) value += isWeightGoods ? modifiersSum(*this) : modifiersSum(*this) * n;
    return value;
}

QString TicketProductModel::weightString() const {
    return isWeightGoods ? weightText(quantity, amountType) : QString::number(quantity);
}

double TicketGuestModel::podytog() const {
    double sum = 0.0;
    for (const TicketProductModel& line : products) sum += line.itogPozicii();
    return sum;
}

double TicketModel::podytog() const {
    double sum = 0.0;
    for (const TicketGuestModel& guest : guests) sum += guest.podytog();
    return sum;
}

double TicketModel::skidkaSummoj(double percent) const {
    if (!validPercent(percent)) return 0.0;
    return podytog() * percent / 100.0;
}

double TicketModel::itogSoSkidkoj(double percent) const { return podytog() - skidkaSummoj(percent); }

// Rounds once, after the payment is taken off. Nothing is clamped: 180.00 due with 200.00 paid
// gives -20.00.
double TicketModel::kOplate(double alreadyPaid, double percent) const {
    return MoneyInput::kopejky(itogSoSkidkoj(percent) - alreadyPaid);
}

// For 99.99 at 15 percent the raw 14.9985 becomes 15.00, and itogKakVDokumente subtracts this
// rounded figure to get 84.99, so the printed lines add up.
double TicketModel::skidkaKakVDokumente(double percent) const {
    if (skidkaSummoj(percent) == 0.0) return 0.0;
    return MoneyInput::kopejky((podytog() / 100.0) * percent);
}

double TicketModel::itogKakVDokumente(double percent) const {
    return MoneyInput::kopejky(podytog() - skidkaKakVDokumente(percent));
}

QString weightText(qint64 quantity, const QString& amountType) {
    const QStringList units = UnitUtils::getUnitPair(amountType);
    const QString sign = quantity < 0 ? QStringLiteral("-") : QString();
    // Negating as unsigned keeps the smallest qint64 valid, where a signed minus would overflow.
    const quint64 amount = quantity < 0 ? 0 - quint64(quantity) : quint64(quantity);
    if (amount < 1000) return sign + QString::number(amount) + u' ' + UnitUtils::getLocalizedUnit(units.at(0));
    // Whole thousands drop the decimals: 2000 gives "2", 1500 gives "1.50".
    const QString big = amount % 1000 == 0 ? QString::number(amount / 1000) : QString::number(double(amount) / 1000.0, 'f', 2);
    return sign + big + u' ' + UnitUtils::getLocalizedUnit(units.at(1));
}

// Each level is tested, since lines that fit can add up to a sum that does not, and a large
// negative line could hide a large positive one in the total.
bool TicketModel::totalsInRange() const {
    for (const TicketGuestModel& guest : guests) {
        for (const TicketProductModel& line : guest.products)
            if (!money::fitsInCents(line.itogPozicii())) return false;
        if (!money::fitsInCents(guest.podytog())) return false;
    }
    return money::fitsInCents(podytog());
}

qint64 grammyIzKilogrammov(double kilograms) {
    // A weight that is no finite number, or beyond any till's scale, gives no grams.
    const double grams = std::round(kilograms * 1000.0);
    // The check must precede the cast, which is undefined for a double outside qint64; below this
    // bound a double also holds every whole number exactly.
    if (!std::isfinite(grams) || std::fabs(grams) >= 9.0e15) return 0;
    return qint64(grams);
}

}  // namespace quenla
