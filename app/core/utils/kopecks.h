#pragma once

#include <QtGlobal>

#include <compare>
#include <optional>

// Money in whole kopecks (cents). Amounts arrive and leave as JSON numbers (doubles in currency
// units); in between, sums, discounts and shares are exact integers, each figure rounded once,
// halves away from zero, from its decimal value (41.30 at 15 % takes 6.20 off, not 6.19).
namespace quenla::money {

struct Kopecks {
    qint64 value = 0;

    // The decimal value the amount spells (its shortest round-trip text, as JSON carries it) to
    // the cent; nothing when it is not finite or lies beyond kMaxCents either way.
    static std::optional<Kopecks> fromAmount(double amount);
    // In currency units, for the wire and the screen.
    double amount() const { return double(value) / 100.0; }

    friend Kopecks operator+(Kopecks a, Kopecks b) { return {a.value + b.value}; }
    friend Kopecks operator-(Kopecks a, Kopecks b) { return {a.value - b.value}; }
    friend auto operator<=>(Kopecks, Kopecks) = default;
};

// The amount's decimal value in units of 10^-places (0 to 9), halves away from zero; nothing when
// it is not finite or does not fit.
std::optional<qint64> scaledDecimal(double amount, int places);

// (x × y + z) / d rounded halves away from zero, exact for any operands (d > 0); nothing when
// the result does not fit.
std::optional<qint64> mulAddDivRounded(qint64 x, qint64 y, qint64 z, qint64 d);
inline std::optional<qint64> mulDivRounded(qint64 x, qint64 y, qint64 d) { return mulAddDivRounded(x, y, 0, d); }

// Sums of checked parts; nothing on overflow or when a part is missing.
std::optional<qint64> checkedAdd(std::optional<qint64> a, std::optional<qint64> b);
std::optional<qint64> checkedMul(std::optional<qint64> a, std::optional<qint64> b);

}  // namespace quenla::money
