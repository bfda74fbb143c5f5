#pragma once

#include "data/models/promotion.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace quenla {

// The moment promotions are tested against, in the till's local time.
struct InstitutionMoment {
    QString date;     // "YYYY-MM-DD"
    int weekday = 1;  // 1 = Monday ... 7 = Sunday
    QString time;     // "HH:MM", 24-hour

    bool operator==(const InstitutionMoment&) const = default;
    // From a local date-time.
    static InstitutionMoment at(const QDateTime& local);
};

// The promotion applies to this product at this moment (weekday, dates, daily window, scope).
bool promotionApplies(const Promotion& promotion, qint64 productId, std::optional<qint64> categoryId,
                      const InstitutionMoment& moment);

struct PromotionPrice {
    // The percent promotion used; none when the price is unchanged.
    std::optional<qint64> promotionId;
    double price = 0;

    bool operator==(const PromotionPrice&) const = default;
};

// The price after the best applicable percent promotion (the highest percent, then the lowest
// id), in whole cents. A percent above 100 counts as no percent promotion.
PromotionPrice priceAfterPromotion(qint64 productId, std::optional<qint64> categoryId, const QList<Promotion>& promotions,
                                   const InstitutionMoment& moment, double price);

// The price a new ticket line gets now, by the application clock in local time.
double ticketLinePrice(const QList<Promotion>& promotions, std::optional<qint64> categoryId, qint64 productId,
                       double cataloguePrice);

// The N+M promotion that applies (N and M at least 1), the lowest id first; none when none does.
std::optional<Promotion> giftPromotion(qint64 productId, std::optional<qint64> categoryId,
                                       const QList<Promotion>& promotions, const InstitutionMoment& moment);

}  // namespace quenla
