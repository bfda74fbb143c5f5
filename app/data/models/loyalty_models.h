#pragma once

#include "core/utils/kopecks.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// The back office's bonus-points programme: its settings, the client tiers and the answer of a
// redemption. Numbers are read leniently (texts holding numbers count); text and bool fields
// are strict, so a value of another kind makes the record unreadable.
namespace quenla {

namespace loyalty {

// Absent, null, an unreadable text or another kind give 0; so does anything not finite.
double readDouble(const QJsonValue& value);
// As readDouble, cut toward zero; 0 beyond ±(2^53 - 1), where a double stops holding whole numbers.
qint64 readInt(const QJsonValue& value);
// An amount of money to the cent; 0 when unreadable or beyond the cent range.
money::Kopecks readMoney(const QJsonValue& value);

}  // namespace loyalty

// The programme's settings.
struct BonusSettings {
    qint64 id = 0;
    QString institution;
    double pointsPerCurrency = 0;
    // Points worth one unit of money.
    double currencyPerPoints = 0;
    qint64 minPointsRedeem = 0;
    // The share of a ticket's total points may pay, in percent: 0..100, one outside read as its
    // limit.
    double maxRedeemPercent = 0;
    qint64 pointsExpiryDays = 0;
    bool isActive = false;
    std::optional<QString> createdAt;
    std::optional<QString> updatedAt;

    bool operator==(const BonusSettings&) const = default;
    static BonusSettings fromJson(const QJsonObject& json);
    QString toString() const;
};

// One client tier.
struct DiscountTier {
    static inline const QString kDefaultColor = QStringLiteral("#CD7F32");

    qint64 id = 0;
    QString institution;
    QString name;
    qint64 minOrders = 0;
    money::Kopecks minSpent;
    double discountPercent = 0;
    QString color = kDefaultColor;
    qint64 sortOrder = 0;
    bool isActive = true;
    std::optional<QString> createdAt;
    std::optional<QString> updatedAt;

    bool operator==(const DiscountTier&) const = default;
    static DiscountTier fromJson(const QJsonObject& json);
    QString toString() const;
};

// The answer of a redemption.
struct RedeemPointsResponse {
    money::Kopecks discountAmount;
    // The amount the ticket now carries as paid with points.
    money::Kopecks ticketBonusDiscount;
    qint64 newBalance = 0;
    bool ticketUpdated = false;

    bool operator==(const RedeemPointsResponse&) const = default;
    static RedeemPointsResponse fromJson(const QJsonObject& json);
    QString toString() const;
};

size_t qHash(const BonusSettings& value, size_t seed = 0);
size_t qHash(const DiscountTier& value, size_t seed = 0);
size_t qHash(const RedeemPointsResponse& value, size_t seed = 0);

}  // namespace quenla
