#pragma once

#include "core/utils/kopecks.h"

#include <QString>

#include <optional>

// The arithmetic of the payment step, in whole kopecks where money is concerned.
namespace quenla {

// The discount of the sale in percent: the larger of the client's and the manual one, which
// never add up; the client's within 0..100 whatever its record holds, the manual one within the
// role's limit.
double stepDiscount(double clientPercent, bool applyClient, bool manualOn, double manualPercent, double roleLimit);

// What the percent field holds: the number typed (0 when it spells none) clamped to 0..limit,
// and the text to show instead when the number was above the limit.
struct PercentField {
    double percent = 0;
    std::optional<QString> rewritten;
    bool operator==(const PercentField&) const = default;
};
PercentField percentFromField(const QString& text, double limit);

// The most points a ticket of `base` may take: the smaller of `maxRedeemPercent` of the base
// (less the bonus already paid on it) and the balance's worth, in points, rounded down. A share
// above 100 % counts as 100 %: the points' worth never exceeds the base less the bonus already
// paid, so the amount to pay never goes below zero. 0 when `currencyPerPoints` is not a
// positive number.
qint64 maxPointsFor(money::Kopecks base, double maxRedeemPercent, double currencyPerPoints, qint64 balance,
                    money::Kopecks paidBonus = {});

// The money value of points: points / currencyPerPoints to the kopeck; 0 when the rate is not a
// positive number.
money::Kopecks pointsValue(qint64 points, double currencyPerPoints);

// Whether the cash field takes the amount to pay: it follows the amount while the cashier is not
// typing in it; the first amount above 0 fills it even while it has focus.
bool cashFieldFollows(money::Kopecks toPay, money::Kopecks lastSeen, bool focused);

// The status line under the split rows.
enum class SplitStatus { change, remaining, excess };
SplitStatus splitStatus(money::Kopecks change, money::Kopecks remaining);

// An amount typed in a money field, to the kopeck; 0 when it spells none.
money::Kopecks kopecksFromField(const QString& text);

// Two decimals with a point, as the fields show amounts.
QString twoDecimals(money::Kopecks amount);

}  // namespace quenla
