/*
 * Holds the calculations behind the payment step: the discount, the points that can be spent, the
 * cash field and the split status. Typed text goes through MoneyInput::parse, and text it can't
 * read counts as 0. maxPointsFor and pointsValue use the same rate in opposite directions, so they
 * must change together. The results depend on the arguments alone.
 */
#include "domain/payment/payment_step_rules.h"

#include "core/utils/money_input.h"

#include <algorithm>
#include <cmath>

namespace quenla {

using money::Kopecks;

double stepDiscount(double clientPercent, bool applyClient, bool manualOn, double manualPercent, double roleLimit) {
    // Non-finite values are caught first because NaN would pass through clamp.
    const double client = applyClient && std::isfinite(clientPercent) ? std::clamp(clientPercent, 0.0, 100.0) : 0.0;
    const double limit = std::isfinite(roleLimit) ? std::clamp(roleLimit, 0.0, 100.0) : 0.0;
    const double manual = manualOn && std::isfinite(manualPercent) ? std::clamp(manualPercent, 0.0, limit) : 0.0;
    // The larger discount wins; they are not added. Client 10 and manual 15 under a role limit of
    // 12 give 12. The role limit doesn't bound the client's discount.
    return std::max(client, manual);
}

PercentField percentFromField(const QString& text, double limit) {
    const std::optional<double> typed = MoneyInput::parse(text);
    const double value = typed && std::isfinite(*typed) ? *typed : 0.0;
    const double top = std::isfinite(limit) ? std::max(limit, 0.0) : 0.0;
    PercentField out{std::clamp(value, 0.0, top), std::nullopt};
    // Only a value above the limit rewrites the field: 25 with a limit of 15 gives 15 and the text
    // "15", while a negative value becomes 0 with no new text.
    if (value > top) out.rewritten = QString::number(top, 'f', 0);
    return out;
}

qint64 maxPointsFor(Kopecks base, double maxRedeemPercent, double currencyPerPoints, qint64 balance, Kopecks paidBonus) {
    if (!std::isfinite(currencyPerPoints) || currencyPerPoints <= 0) return 0;
    if (!std::isfinite(maxRedeemPercent) || maxRedeemPercent <= 0 || balance <= 0) return 0;
    // What is left of the base once the bonus already paid is taken off: points never pay more.
    const Kopecks left = base - paidBonus;
    if (left.value <= 0) return 0;
    // In kopecks: the share of the base the programme lets points pay, less what points paid.
    const long double share = std::min(maxRedeemPercent, 100.0);
    // Base 500.00, 30 percent, 50.00 already paid and rate 10: 15000 - 5000 leaves 10000 kopecks,
    // which is 1000 points; a balance of 700 cuts that to 700.
    const long double byShare = (long double)base.value * share / 100.0L - (long double)paidBonus.value;
    const long double limitKop = std::min<long double>(byShare, (long double)left.value);
    if (limitKop <= 0) return 0;
    const long double byPercent = limitKop * currencyPerPoints / 100.0L;
    const long double points = std::min<long double>(byPercent, (long double)balance);
    // A hair of tolerance: 100.00 at rate 10 is 1000 points, not 999.
    qint64 most = qint64(std::floor(points + 1e-6L));
    // The tolerance never buys a point worth more than what is left (a point of great worth).
    while (most > 0 && pointsValue(most, currencyPerPoints) > left) --most;
    return most;
}

Kopecks pointsValue(qint64 points, double currencyPerPoints) {
    if (!std::isfinite(currencyPerPoints) || currencyPerPoints <= 0 || points <= 0) return {};
    return Kopecks{qint64(std::llround((long double)points * 100.0L / currencyPerPoints))};
}

bool cashFieldFollows(Kopecks toPay, Kopecks lastSeen, bool focused) {
    if (toPay.value <= 0) return false;
    if (toPay != lastSeen && !focused) return true;
    // Once an amount has been seen, a focused field keeps what was typed; the first amount fills
    // it even in focus.
    return lastSeen.value == 0;
}

SplitStatus splitStatus(Kopecks change, Kopecks remaining) {
    // Change is tested first and outranks what remains; a remaining 0 still reads as remaining.
    if (change.value > 0) return SplitStatus::change;
    if (remaining.value >= 0) return SplitStatus::remaining;
    return SplitStatus::excess;
}

Kopecks kopecksFromField(const QString& text) {
    const std::optional<double> typed = MoneyInput::parse(text);
    if (!typed) return {};
    return Kopecks::fromAmount(*typed).value_or(Kopecks{});
}

QString twoDecimals(Kopecks amount) {
    // The sign is written apart because -5 / 100 is 0 and would lose it: -5 kopecks gives -0.05.
    const qint64 abs = amount.value < 0 ? -amount.value : amount.value;
    return QStringLiteral("%1%2.%3")
        .arg(amount.value < 0 ? QStringLiteral("-") : QString())
        .arg(abs / 100)
        .arg(abs % 100, 2, 10, QLatin1Char('0'));
}

}  // namespace quenla
