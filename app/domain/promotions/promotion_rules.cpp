/*
 * Tests promotions against a product and a local moment, then selects one for the price or for a
 * gift. InstitutionMoment::at supplies the date and time as text in the form the promotion's
 * bounds are compared with, and promotionApplies is the shared filter behind both selections. Each
 * selection first checks that the promotion is of its kind with usable numbers, then keeps the
 * best candidate seen so far by pointer into the caller's list. ticketLinePrice feeds the current
 * time into the price selection and drops the promotion id.
 */
#include "domain/promotions/promotion_rules.h"

#include "core/utils/clock.h"

#include <cmath>

namespace quenla {

namespace {

const QString kPercentKind = QStringLiteral("procent");
const QString kNPlusM = QStringLiteral("n_plus_m");

QString twoDigits(int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

bool filled(const std::optional<QList<qint64>>& list) { return list && !list->isEmpty(); }

// Times compare as text; a start after the end runs across midnight; an equal start and end
// never applies.
bool withinHours(const QString& time, const std::optional<QString>& start, const std::optional<QString>& end) {
    // Both bounds are needed to limit the hours; a single one is ignored.
    if (!start || !end) return true;
    // A window from 23:00 to 03:00 takes 23:00 and 02:59 but not 03:00, because the start is
    // inclusive and the end exclusive.
    if (*start > *end) return time >= *start || time < *end;
    return time >= *start && time < *end;
}

bool isPercentPromotion(const Promotion& promotion) {
    const double percent = promotion.percent.value_or(0);
    // Above 100 the line would get a negative price.
    return promotion.kind == kPercentKind && percent > 0 && percent <= 100;
}

bool nPlusM(const Promotion& promotion) {
    return promotion.kind == kNPlusM && promotion.buy.value_or(0) >= 1 && promotion.free.value_or(0) >= 1;
}

}  // namespace

InstitutionMoment InstitutionMoment::at(const QDateTime& local) {
    const QDate day = local.date();
    const QTime clock = local.time();
    // The text comparisons in promotionApplies depend on this fixed-width form, year first and
    // hour first: "2024-09-30" sorts before "2024-10-01" only because the month is padded.
    return {QString::number(day.year()) + u'-' + twoDigits(day.month()) + u'-' + twoDigits(day.day()),
            day.dayOfWeek(), twoDigits(clock.hour()) + u':' + twoDigits(clock.minute())};
}

bool promotionApplies(const Promotion& promotion, qint64 productId, std::optional<qint64> categoryId,
                    const InstitutionMoment& moment) {
    if (filled(promotion.weekdays) && !promotion.weekdays->contains(moment.weekday)) return false;
    // Both dates are inclusive: the promotion still applies on toDate itself.
    if (promotion.fromDate && moment.date < *promotion.fromDate) return false;
    if (promotion.toDate && moment.date > *promotion.toDate) return false;
    if (!withinHours(moment.time, promotion.fromTime, promotion.toTime)) return false;
    if (!filled(promotion.products) && !filled(promotion.categories)) return true;
    // The scopes widen each other: a product missing from the product list can still qualify
    // through its category.
    if (filled(promotion.products) && promotion.products->contains(productId)) return true;
    return filled(promotion.categories) && categoryId && promotion.categories->contains(*categoryId);
}

// A price of 12.50 at 15 percent gives 12.50 * 85 = 1062.5, rounded to 1063, so 10.63. Without a
// candidate the price comes back as passed in, with no rounding.
PromotionPrice priceAfterPromotion(qint64 productId, std::optional<qint64> categoryId, const QList<Promotion>& promotions,
                           const InstitutionMoment& moment, double price) {
    const Promotion* best = nullptr;
    for (const Promotion& promotion : promotions) {
        if (!isPercentPromotion(promotion) || !promotionApplies(promotion, productId, categoryId, moment)) continue;
        const double percent = *promotion.percent;
        // A later promotion replaces the best one only with a higher percent, or with the same
        // percent and a lower id.
        if (!best || percent > *best->percent || (percent == *best->percent && promotion.id < best->id))
            best = &promotion;
    }
    if (!best) return {std::nullopt, price};
    // std::round takes halves away from zero.
    return {best->id, std::round(price * (100 - *best->percent)) / 100};
}

double ticketLinePrice(const QList<Promotion>& promotions, std::optional<qint64> categoryId, qint64 productId,
                     double cataloguePrice) {
    const InstitutionMoment now = InstitutionMoment::at(appClock().now().toLocalTime());
    return priceAfterPromotion(productId, categoryId, promotions, now, cataloguePrice).price;
}

std::optional<Promotion> giftPromotion(qint64 productId, std::optional<qint64> categoryId,
                                     const QList<Promotion>& promotions, const InstitutionMoment& moment) {
    const Promotion* first = nullptr;
    for (const Promotion& promotion : promotions) {
        if (!nPlusM(promotion) || !promotionApplies(promotion, productId, categoryId, moment)) continue;
        if (!first || promotion.id < first->id) first = &promotion;
    }
    return first ? std::optional<Promotion>(*first) : std::nullopt;
}

}  // namespace quenla
