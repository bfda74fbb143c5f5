/*
 * Turns double amounts into exact integers and does overflow-checked integer arithmetic on them.
 * Amounts are read digit by digit from their shortest decimal text, so binary error never reaches
 * the rounding. Products are held in 128 bits and then divided, and results that do not fit come
 * back as nothing instead of wrapping.
 */
#include "core/utils/kopecks.h"

#include "core/utils/money_limits.h"

#include <QtNumeric>

#include <algorithm>
#include <charconv>
#include <limits>
#include <utility>
#include <cmath>

namespace quenla::money {

namespace {

// An unsigned 128-bit number as two halves (portable; no compiler extension).
struct Wide {
    quint64 hi = 0;
    quint64 lo = 0;
};

// Schoolbook multiplication on 32-bit halves. The middle column adds three values below 2^32, so
// it cannot overflow, and its upper half is the carry into hi.
Wide wideProduct(quint64 a, quint64 b) {
    const quint64 aLo = a & 0xffffffffu, aHi = a >> 32, bLo = b & 0xffffffffu, bHi = b >> 32;
    const quint64 ll = aLo * bLo, lh = aLo * bHi, hl = aHi * bLo, hh = aHi * bHi;
    const quint64 middle = (ll >> 32) + (lh & 0xffffffffu) + (hl & 0xffffffffu);
    return {hh + (lh >> 32) + (hl >> 32) + (middle >> 32), (middle << 32) | (ll & 0xffffffffu)};
}

// Quotient and remainder of n by d (0 < d < 2^63); nothing when the quotient needs 64 bits or more.
std::optional<std::pair<quint64, quint64>> wideDivide(Wide n, quint64 d) {
    // With hi below d the quotient fits in 64 bits, and rest starts out below d, as the loop
    // needs.
    if (n.hi >= d) return std::nullopt;
    quint64 rest = n.hi;
    quint64 quotient = 0;
    for (int bit = 63; bit >= 0; --bit) {
        // rest stays below d, which is below 2^63, so the shift loses no bit.
        rest = (rest << 1) | ((n.lo >> bit) & 1u);
        quotient <<= 1;
        if (rest >= d) {
            rest -= d;
            quotient |= 1u;
        }
    }
    return std::pair{quotient, rest};
}

// Negating after the cast to unsigned also works for the smallest qint64, whose magnitude 2^63 has
// no signed form.
quint64 magnitude(qint64 v) { return v < 0 ? 0 - quint64(v) : quint64(v); }

}  // namespace

std::optional<qint64> scaledDecimal(double amount, int places) {
    if (!std::isfinite(amount) || places < 0 || places > 9) return std::nullopt;
    // Shortest text that reads back to the same double: the number as written.
    char text[400];
    const auto [end, error] = std::to_chars(text, text + sizeof text, amount, std::chars_format::fixed);
    if (error != std::errc()) return std::nullopt;
    const char* p = text;
    const bool negative = *p == '-';
    if (negative) ++p;
    qint64 scaled = 0;
    bool roundUp = false;
    // -1 means the point has not been reached; from there on it counts the digits after it.
    int decimals = -1;
    for (; p != end; ++p) {
        if (*p == '.') {
            decimals = 0;
            continue;
        }
        const int digit = *p - '0';
        if (decimals >= places) {
            // Only the first digit past the kept places decides the rounding. With places 2, 1.005
            // is read as 100, the 5 sets roundUp, and the result is 101; later digits cannot
            // change that.
            if (decimals == places) roundUp = digit >= 5;
            ++decimals;
            continue;
        }
        if (qMulOverflow(scaled, qint64(10), &scaled) || qAddOverflow(scaled, qint64(digit), &scaled)) return std::nullopt;
        if (decimals >= 0) ++decimals;
    }
    // Pads short fractions: 41.3 at 2 places was read as 413 with one decimal and becomes 4130.
    for (int i = std::max(decimals, 0); i < places; ++i)
        if (qMulOverflow(scaled, qint64(10), &scaled)) return std::nullopt;
    if (roundUp && qAddOverflow(scaled, qint64(1), &scaled)) return std::nullopt;
    // The sign goes on last, so rounding up the magnitude moves halves away from zero; scaled is
    // never negative here, so negating it cannot overflow.
    return negative ? -scaled : scaled;
}

std::optional<Kopecks> Kopecks::fromAmount(double amount) {
    const std::optional<qint64> cents = scaledDecimal(amount, 2);
    if (!cents || double(magnitude(*cents)) > kMaxCents) return std::nullopt;
    return Kopecks{*cents};
}

std::optional<qint64> mulAddDivRounded(qint64 x, qint64 y, qint64 z, qint64 d) {
    if (d <= 0) return std::nullopt;
    // x × y = sign × (q × d + r), 0 <= r < d.
    const auto divided = wideDivide(wideProduct(magnitude(x), magnitude(y)), quint64(d));
    const bool negative = (x < 0) != (y < 0);
    // The negative side reaches one further, to -2^63.
    const quint64 limit = quint64(std::numeric_limits<qint64>::max()) + (negative ? 1u : 0u);
    if (!divided || divided->first > limit) return std::nullopt;
    qint64 whole = negative ? qint64(0 - divided->first) : qint64(divided->first);
    qint64 rest = negative ? -qint64(divided->second) : qint64(divided->second);
    // Now x × y + z = whole × d + rest + z; bring the rest into [0, d).
    qint64 sum = 0;
    if (qAddOverflow(rest, z, &sum)) return std::nullopt;
    qint64 carry = sum / d;
    sum %= d;
    // C++ division truncates toward zero, so a negative sum leaves a negative remainder; one d is
    // borrowed from the whole part.
    if (sum < 0) {
        sum += d;
        --carry;
    }
    if (qAddOverflow(whole, carry, &whole)) return std::nullopt;
    // whole + sum / d, 0 <= sum < d: halves away from zero.
    qint64 out = whole;
    // Comparing with d - sum avoids doubling sum, which could overflow. For -7 / 2, whole is -4
    // and sum is 1, meaning -3.5: out becomes -3, then the half takes it back to -4.
    if (whole >= 0) {
        if (sum >= d - sum && qAddOverflow(out, qint64(1), &out)) return std::nullopt;
    } else if (sum != 0) {
        // -(|whole| - 1) - (d - sum) / d
        out = whole + 1;
        if (d - sum >= sum) --out;
    }
    return out;
}

// A missing operand gives a missing result, so a chain of calls needs only one check at its end.
std::optional<qint64> checkedAdd(std::optional<qint64> a, std::optional<qint64> b) {
    qint64 out = 0;
    if (!a || !b || qAddOverflow(*a, *b, &out)) return std::nullopt;
    return out;
}

std::optional<qint64> checkedMul(std::optional<qint64> a, std::optional<qint64> b) {
    qint64 out = 0;
    if (!a || !b || qMulOverflow(*a, *b, &out)) return std::nullopt;
    return out;
}

}  // namespace quenla::money
