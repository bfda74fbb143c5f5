/*
 * Chooses which promotion in a list applies to a product at a given local moment, and derives a
 * price or a gift promotion from it. A date-time is first turned into a weekday and fixed-width
 * text, which akciyaPodhodit holds against the promotion's limits. cenaPoAkcii and podarokPoAkcii
 * scan the list through that test, each for its own kind, and settle ties by the lowest id, so
 * list order does not decide while ids differ. cenaDlyaCheka takes the same price path with the
 * moment read from the application clock.
 */
#include "domain/promotions/akcii.h"

#include "core/utils/clock.h"

#include <cmath>

namespace quenla {

namespace {

const QString kProcent = QStringLiteral("procent");
const QString kNPlusM = QStringLiteral("n_plus_m");

QString twoDigits(int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

bool filled(const std::optional<QList<qint64>>& list) { return list && !list->isEmpty(); }

// Times compare as text; a start after the end runs across midnight; an equal start and end
// never applies.
bool vChasah(const QString& time, const std::optional<QString>& start, const std::optional<QString>& end) {
    // With only one of the two bounds set there is no window, and any time passes.
    if (!start || !end) return true;
    // For 22:00 to 02:00, 23:30 passes by the first test and 01:15 by the second; 02:00 itself is
    // already out.
    if (*start > *end) return time >= *start || time < *end;
    return time >= *start && time < *end;
}

bool procentnaya(const Akciya& promotion) {
    const double percent = promotion.procent.value_or(0);
    // Above 100 the line would get a negative price.
    return promotion.vid == kProcent && percent > 0 && percent <= 100;
}

bool nPlusM(const Akciya& promotion) {
    return promotion.vid == kNPlusM && promotion.kupit.value_or(0) >= 1 && promotion.besplatno.value_or(0) >= 1;
}

}  // namespace

MomentZavedeniya MomentZavedeniya::iz(const QDateTime& local) {
    const QDate day = local.date();
    const QTime clock = local.time();
    // Zero padding makes text order equal time order; without it "9:05" would sort after "10:00".
    return {QString::number(day.year()) + u'-' + twoDigits(day.month()) + u'-' + twoDigits(day.day()),
            day.dayOfWeek(), twoDigits(clock.hour()) + u':' + twoDigits(clock.minute())};
}

bool akciyaPodhodit(const Akciya& promotion, qint64 productId, std::optional<qint64> categoryId,
                    const MomentZavedeniya& moment) {
    if (filled(promotion.dni) && !promotion.dni->contains(moment.weekday)) return false;
    if (promotion.sDaty && moment.date < *promotion.sDaty) return false;
    if (promotion.poDatu && moment.date > *promotion.poDatu) return false;
    if (!vChasah(moment.time, promotion.sVremeni, promotion.poVremya)) return false;
    // An empty list counts the same as a missing one, so a promotion with neither scope covers
    // every product.
    if (!filled(promotion.tovary) && !filled(promotion.kategorii)) return true;
    if (filled(promotion.tovary) && promotion.tovary->contains(productId)) return true;
    return filled(promotion.kategorii) && categoryId && promotion.kategorii->contains(*categoryId);
}

// At a price of 9.99 and 15 percent, 9.99 * 85 is 849.15, which rounds to 849 and gives 8.49.
PromotionPrice cenaPoAkcii(qint64 productId, std::optional<qint64> categoryId, const QList<Akciya>& promotions,
                           const MomentZavedeniya& moment, double price) {
    const Akciya* best = nullptr;
    for (const Akciya& promotion : promotions) {
        if (!procentnaya(promotion) || !akciyaPodhodit(promotion, productId, categoryId, moment)) continue;
        // The dereference relies on procentnaya, which reads a missing percent as 0 and rejects
        // it.
        const double percent = *promotion.procent;
        if (!best || percent > *best->procent || (percent == *best->procent && promotion.id < best->id))
            best = &promotion;
    }
    if (!best) return {std::nullopt, price};
    // std::round takes halves away from zero.
    return {best->id, std::round(price * (100 - *best->procent)) / 100};
}

double cenaDlyaCheka(const QList<Akciya>& promotions, std::optional<qint64> categoryId, qint64 productId,
                     double cataloguePrice) {
    const MomentZavedeniya now = MomentZavedeniya::iz(appClock().now().toLocalTime());
    return cenaPoAkcii(productId, categoryId, promotions, now, cataloguePrice).price;
}

std::optional<Akciya> podarokPoAkcii(qint64 productId, std::optional<qint64> categoryId,
                                     const QList<Akciya>& promotions, const MomentZavedeniya& moment) {
    const Akciya* first = nullptr;
    for (const Akciya& promotion : promotions) {
        if (!nPlusM(promotion) || !akciyaPodhodit(promotion, productId, categoryId, moment)) continue;
        if (!first || promotion.id < first->id) first = &promotion;
    }
    return first ? std::optional<Akciya>(*first) : std::nullopt;
}

}  // namespace quenla
