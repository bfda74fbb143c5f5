// Money rules of the ticket records. Prices and percents arrive as doubles; each line's value is
// taken to the cent once from the decimal figures (money::Kopecks), the subtotals are sums of
// whole cents, the printed discount is rounded once and the printed total is the subtotal less it.
// A price or percent beyond what the till keeps falls back to binary arithmetic, which
// totalsInRange then refuses.
#include "data/models/ticket_model.h"

#include "core/utils/money_input.h"
#include "core/utils/money_limits.h"
#include "core/utils/unit_utils.h"

#include <cmath>

namespace quenla {

namespace {

// Binary counterpart of modifiersMillionths, used once the exact road has given no value. Nothing
// is rounded here.
double modifiersSum(const TicketProductModel& line) {
    double sum = 0.0;
    for (const TicketModifierModel& modifier : line.modifiers) sum += modifier.price * double(modifier.quantity);
    return sum;
}

// NaN, zero, negatives and anything above 100 mean no discount; 100 itself is allowed. The exact
// and the binary roads both ask here, so they agree on which percents count.
bool validPercent(double percent) { return std::isfinite(percent) && percent > 0 && percent <= 100; }

// Prices and percents are read to the millionth.
constexpr int kPlaces = 6;
// Ten to the power of kPlaces. The two must change together, because the divisors below are built
// from this one.
constexpr qint64 kMillion = 1'000'000;

std::optional<qint64> millionths(double amount) { return money::scaledDecimal(amount, kPlaces); }

// The sum starts as a present 0, so a line without modifiers gives 0 and not nothing. A price that
// cannot be read, or a sum that overflows, leaves it empty and sends the caller to binary
// arithmetic.
std::optional<qint64> modifiersMillionths(const TicketProductModel& line) {
    std::optional<qint64> sum = 0;
    for (const TicketModifierModel& modifier : line.modifiers)
        sum = money::checkedAdd(sum, money::checkedMul(millionths(modifier.price), modifier.quantity));
    return sum;
}

// n units of the line in kopecks, rounded once: n x P / 100 (+ M) for weight, n x (P (+ M)) for pieces.
std::optional<money::Kopecks> unitsKopecks(const TicketProductModel& line, qint64 n, bool withModifiers) {
    const std::optional<qint64> price = millionths(line.price);
    const std::optional<qint64> extra = withModifiers ? modifiersMillionths(line) : std::optional<qint64>(0);
    if (!price || !extra) return std::nullopt;
    std::optional<qint64> value;
    // The price of weight goods is for 100 units and the modifiers count once, whatever the
    // weight. 250 units at 12.50 with modifiers of 3.00: (250 x 12,500,000 + 3,000,000 x 100) /
    // 1,000,000 = 3425 kopecks.
    if (line.isWeightGoods) {
        if (const std::optional<qint64> once = money::checkedMul(extra, 100))
            value = money::mulAddDivRounded(n, *price, *once, kMillion);
    } else if (const std::optional<qint64> each = money::checkedAdd(price, extra)) {
        // Dividing by 10,000 turns millionths into kopecks: 3 pieces at 19.99 with a modifier of
        // 0.50 give 3 x 20,490,000 / 10,000 = 6147.
        value = money::mulDivRounded(n, *each, kMillion / 100);
    }
    if (!value) return std::nullopt;
    return money::Kopecks{*value};
}

// Adds what `part` gives for each item. An empty range sums to 0, while one item without a value
// leaves the whole sum empty, so a partial sum is not mistaken for the full one.
template <typename Range, typename Part>
std::optional<money::Kopecks> sumOf(const Range& range, Part part) {
    std::optional<qint64> sum = 0;
    for (const auto& item : range) {
        const std::optional<money::Kopecks> value = part(item);
        sum = money::checkedAdd(sum, value ? std::optional<qint64>(value->value) : std::nullopt);
    }
    if (!sum) return std::nullopt;
    return money::Kopecks{*sum};
}

}  // namespace

double TicketProductModel::totalPrice() const {
    return isWeightGoods ? double(quantity) * (price / 100.0) : double(quantity) * price;
}

// Modifiers of a weight line are charged once; those of a piece line are charged for every piece.
double TicketProductModel::modifiersSubtotal() const {
    return isWeightGoods ? modifiersSum(*this) : modifiersSum(*this) * double(quantity);
}

std::optional<money::Kopecks> TicketProductModel::lineKopecks() const {
    return unitsKopecks(*this, quantity, true);
}

double TicketProductModel::lineTotal() const {
    if (const std::optional<money::Kopecks> value = lineKopecks()) return value->amount();
    return totalPrice() + modifiersSubtotal();
}

// Each part is rounded on its own, so parts need not add up to the line: at 0.333 a piece, one
// piece is 0.33 but three are 1.00. For weight goods every part asked with modifiers carries them
// in full.
double TicketProductModel::partOfLine(qint64 units, bool withModifiers) const {
    if (units < 1) return 0.0;
    if (const std::optional<money::Kopecks> value = unitsKopecks(*this, units, withModifiers)) return value->amount();
    const double n = double(units);
    double value = isWeightGoods ? n * (price / 100.0) : n * price;
    if (withModifiers) value += isWeightGoods ? modifiersSum(*this) : modifiersSum(*this) * n;
    return value;
}

QString TicketProductModel::weightString() const {
    return isWeightGoods ? weightText(quantity, amountType) : QString::number(quantity);
}

// One line without an exact value moves the whole guest to the sum in doubles, where the other
// lines still bring their rounded totals.
double TicketGuestModel::subtotal() const {
    if (const auto value = sumOf(products, [](const TicketProductModel& line) { return line.lineKopecks(); }))
        return value->amount();
    double sum = 0.0;
    for (const TicketProductModel& line : products) sum += line.lineTotal();
    return sum;
}

std::optional<money::Kopecks> TicketModel::subtotalKopecks() const {
    return sumOf(guests, [](const TicketGuestModel& guest) {
        return sumOf(guest.products, [](const TicketProductModel& line) { return line.lineKopecks(); });
    });
}

// Nothing is returned only when the sums cannot be kept exactly; with a known subtotal, a percent
// that does not count gives a discount of zero. 7.5 percent of 6147 kopecks is 6147 x 7,500,000 /
// 100,000,000 = 461.025, so 461.
std::optional<money::Kopecks> TicketModel::discountKopecks(double percent) const {
    const std::optional<money::Kopecks> subtotal = subtotalKopecks();
    if (!subtotal) return std::nullopt;
    if (!validPercent(percent)) return money::Kopecks{};
    const std::optional<qint64> share = millionths(percent);
    const std::optional<qint64> off = share ? money::mulDivRounded(subtotal->value, *share, 100 * kMillion) : std::nullopt;
    if (!off) return std::nullopt;
    return money::Kopecks{*off};
}

// Takes the rounded discount from the subtotal instead of rounding a second time, so the three
// figures agree: 6147 - 461 = 5686.
std::optional<money::Kopecks> TicketModel::totalKopecks(double percent) const {
    const std::optional<money::Kopecks> subtotal = subtotalKopecks();
    const std::optional<money::Kopecks> off = discountKopecks(percent);
    if (!subtotal || !off) return std::nullopt;
    return *subtotal - *off;
}

double TicketModel::subtotal() const {
    if (const std::optional<money::Kopecks> value = subtotalKopecks()) return value->amount();
    double sum = 0.0;
    for (const TicketGuestModel& guest : guests) sum += guest.subtotal();
    return sum;
}

// Not rounded, unlike printedDiscount: for 61.47 at 7.5 percent this gives about 4.61025 where the
// print shows 4.61.
double TicketModel::discountAmount(double percent) const {
    if (!validPercent(percent)) return 0.0;
    return subtotal() * percent / 100.0;
}

double TicketModel::totalAfterDiscount(double percent) const { return subtotal() - discountAmount(percent); }

// The printed total less what was paid, so the amount asked is the amount printed.
double TicketModel::amountDue(double alreadyPaid, double percent) const {
    // Both sides are whole kopecks, so the difference needs no rounding. It is negative when more
    // was paid than the total.
    const std::optional<money::Kopecks> total = totalKopecks(percent);
    const std::optional<money::Kopecks> paid = money::Kopecks::fromAmount(alreadyPaid);
    if (total && paid) return (*total - *paid).amount();
    return MoneyInput::roundToKopecks(printedTotal(percent) - alreadyPaid);
}

TicketModel::SaleFigures TicketModel::saleFigures(double percent) const {
    const std::optional<money::Kopecks> subtotal = subtotalKopecks();
    const std::optional<money::Kopecks> off = discountKopecks(percent);
    if (subtotal && off) return {*subtotal, *off, *subtotal - *off};
    // Fallback figures that do not fit into kopecks become zero, so a caller that must tell them
    // from a real zero asks totalsInRange.
    const auto cents = [](double amount) {
        return money::Kopecks::fromAmount(MoneyInput::roundToKopecks(amount)).value_or(money::Kopecks{});
    };
    const double sum = this->subtotal();
    // Dividing before multiplying keeps a very large sum from overflowing on the way to a discount
    // that is itself no larger than the sum.
    const double discount = validPercent(percent) ? MoneyInput::roundToKopecks((sum / 100.0) * percent) : 0.0;
    return {cents(sum), cents(discount), cents(MoneyInput::roundToKopecks(sum) - discount)};
}

double TicketModel::printedDiscount(double percent) const { return saleFigures(percent).discount.amount(); }

double TicketModel::printedTotal(double percent) const { return saleFigures(percent).total.amount(); }

QString weightText(qint64 quantity, const QString& amountType) {
    const QStringList units = UnitUtils::getUnitPair(amountType);
    const QString sign = quantity < 0 ? QStringLiteral("-") : QString();
    // Negated as unsigned, because the smallest qint64 has no positive counterpart in the signed
    // type.
    const quint64 amount = quantity < 0 ? 0 - quint64(quantity) : quint64(quantity);
    if (amount < 1000) return sign + QString::number(amount) + u' ' + UnitUtils::getLocalizedUnit(units.at(0));
    // Whole thousands are shown without decimals, others with two: 2000 gives "2", 1500 gives
    // "1.50", both in the second unit of the pair.
    const QString big = amount % 1000 == 0 ? QString::number(amount / 1000) : QString::number(double(amount) / 1000.0, 'f', 2);
    return sign + big + u' ' + UnitUtils::getLocalizedUnit(units.at(1));
}

// Lines, guests and the ticket are each checked, since lines that fit one by one can still add up
// to a sum that does not.
bool TicketModel::totalsInRange() const {
    for (const TicketGuestModel& guest : guests) {
        for (const TicketProductModel& line : guest.products)
            if (!money::fitsInCents(line.lineTotal())) return false;
        if (!money::fitsInCents(guest.subtotal())) return false;
    }
    return money::fitsInCents(subtotal());
}

qint64 gramsFromKilograms(double kilograms) {
    // A weight that is no finite number, or beyond any till's scale, gives no grams.
    const double grams = std::round(kilograms * 1000.0);
    if (!std::isfinite(grams) || std::fabs(grams) >= 9.0e15) return 0;
    return qint64(grams);
}

}  // namespace quenla
