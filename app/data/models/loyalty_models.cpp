/*
 * Reads loyalty settings, discount tiers and redemption answers from JSON, and gives them debug
 * texts and hashes. Each fromJson fills a default record field by field through the shared
 * helpers. Numbers and money are read leniently, from a number or its text, with 0 for an unusable
 * value. Texts and flags go through the json readers, where a missing key takes a fallback but a
 * present value of the wrong kind throws FormatException.
 */
#include "data/models/loyalty_models.h"

#include "data/models/json_fields.h"

#include <QHashFunctions>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <cmath>

namespace quenla {

namespace loyalty {

namespace {

// The last whole number every double still holds exactly.
constexpr double kMaxWhole = 9007199254740991.0;

double finiteOrZero(double value) { return std::isfinite(value) ? value : 0.0; }

// Cuts before testing the limit, so 12.9 gives 12 and -12.9 gives -12. A value past the limit
// gives 0 instead of being held at the limit, and the cast only ever sees a number that fits.
qint64 truncatedOrZero(double value) {
    if (!std::isfinite(value)) return 0;
    const double whole = std::trunc(value);
    return std::fabs(whole) <= kMaxWhole ? qint64(whole) : 0;
}

}  // namespace

// A missing key arrives as an undefined value, which is neither number nor text, and so gives 0
// like null does. The result is always finite, which the clamp in BonusSettings::fromJson relies
// on: a NaN would pass through std::clamp unchanged.
double readDouble(const QJsonValue& value) {
    if (value.isDouble()) return finiteOrZero(value.toDouble());
    if (!value.isString()) return 0;
    bool ok = false;
    const double parsed = value.toString().trimmed().toDouble(&ok);
    return ok ? finiteOrZero(parsed) : 0.0;
}

qint64 readInt(const QJsonValue& value) {
    if (value.isDouble()) {
        // Qt gives a whole JSON number back as LongLong, so it is tested as an integer without a
        // detour through double. Other numbers are cut by truncatedOrZero.
        const QVariant exact = value.toVariant();
        if (exact.typeId() == QMetaType::LongLong) {
            const qint64 whole = exact.toLongLong();
            return std::llabs(whole) <= qint64(kMaxWhole) ? whole : 0;
        }
        return truncatedOrZero(value.toDouble());
    }
    if (!value.isString()) return 0;
    const QString text = value.toString().trimmed();
    bool ok = false;
    // Tried first so that plain digits stay exact. "12.5" and "1e3" fail here and come out of the
    // double path as 12 and 1000. Digits too long for qint64 fail here as well, and the limit in
    // truncatedOrZero then makes them 0.
    const qint64 whole = text.toLongLong(&ok);
    if (ok) return std::llabs(whole) <= qint64(kMaxWhole) ? whole : 0;
    const double parsed = text.toDouble(&ok);
    return ok ? truncatedOrZero(parsed) : 0;
}

// When fromAmount yields no value, the default Kopecks stands in, so an unusable amount does not
// stop the record from being read.
money::Kopecks readMoney(const QJsonValue& value) {
    return money::Kopecks::fromAmount(readDouble(value)).value_or(money::Kopecks{});
}

namespace {

// The fallback covers a missing or null key only. A number under the key makes json::text throw,
// and an empty text is kept as it is.
QString textOr(const QJsonObject& json, const char* key, QString fallback) {
    return json::read<QString>(json, key, json::text).value_or(std::move(fallback));
}

bool flagOr(const QJsonObject& json, const char* key, bool fallback) {
    return json::read<bool>(json, key, json::flag).value_or(fallback);
}

// Keeps an absent text apart from an empty one; toString prints the former as null.
std::optional<QString> optionalText(const QJsonObject& json, const char* key) {
    return json::read<QString>(json, key, json::text);
}

QString optionalForm(const std::optional<QString>& value) { return value ? *value : QStringLiteral("null"); }
QString boolForm(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }
// 17 significant digits are enough to tell any two doubles apart, at the price of 0.1 printing as
// 0.10000000000000001.
QString numberForm(double value) { return QString::number(value, 'g', 17); }
QString moneyForm(money::Kopecks value) { return QString::number(value.amount(), 'f', 2); }

QString record(const QString& name, const QStringList& fields) {
    return name + u'(' + fields.join(QStringLiteral(", ")) + u')';
}

}  // namespace

}  // namespace loyalty

// Throws only through the text and flag readers. A redeem share sent as "150" becomes 100, and an
// unreadable one becomes 0.
BonusSettings BonusSettings::fromJson(const QJsonObject& json) {
    BonusSettings s;
    s.id = loyalty::readInt(json.value(QStringLiteral("id")));
    s.institution = loyalty::textOr(json, "institution", {});
    s.pointsPerCurrency = loyalty::readDouble(json.value(QStringLiteral("points_per_currency")));
    s.currencyPerPoints = loyalty::readDouble(json.value(QStringLiteral("currency_per_points")));
    s.minPointsRedeem = loyalty::readInt(json.value(QStringLiteral("min_points_redeem")));
    // A share of the ticket: one outside 0..100 is read as its limit.
    s.maxRedeemPercent = std::clamp(loyalty::readDouble(json.value(QStringLiteral("max_redeem_percent"))), 0.0, 100.0);
    s.pointsExpiryDays = loyalty::readInt(json.value(QStringLiteral("points_expiry_days")));
    // Missing means inactive here, the opposite of DiscountTier.
    s.isActive = loyalty::flagOr(json, "is_active", false);
    s.createdAt = loyalty::optionalText(json, "created_at");
    s.updatedAt = loyalty::optionalText(json, "updated_at");
    return s;
}

QString BonusSettings::toString() const {
    return loyalty::record(QStringLiteral("BonusSettings"),
                  {QStringLiteral("id: %1").arg(id), QStringLiteral("institution: ") + institution,
                   QStringLiteral("pointsPerCurrency: ") + loyalty::numberForm(pointsPerCurrency),
                   QStringLiteral("currencyPerPoints: ") + loyalty::numberForm(currencyPerPoints),
                   QStringLiteral("minPointsRedeem: %1").arg(minPointsRedeem),
                   QStringLiteral("maxRedeemPercent: ") + loyalty::numberForm(maxRedeemPercent),
                   QStringLiteral("pointsExpiryDays: %1").arg(pointsExpiryDays),
                   QStringLiteral("isActive: ") + loyalty::boolForm(isActive),
                   QStringLiteral("createdAt: ") + loyalty::optionalForm(createdAt),
                   QStringLiteral("updatedAt: ") + loyalty::optionalForm(updatedAt)});
}

DiscountTier DiscountTier::fromJson(const QJsonObject& json) {
    DiscountTier t;
    t.id = loyalty::readInt(json.value(QStringLiteral("id")));
    t.institution = loyalty::textOr(json, "institution", {});
    t.name = loyalty::textOr(json, "name", {});
    t.minOrders = loyalty::readInt(json.value(QStringLiteral("min_orders")));
    // Money is held as Kopecks, while the percentage below stays a double.
    t.minSpent = loyalty::readMoney(json.value(QStringLiteral("min_spent")));
    t.discountPercent = loyalty::readDouble(json.value(QStringLiteral("discount_percent")));
    t.color = loyalty::textOr(json, "color", kDefaultColor);
    t.sortOrder = loyalty::readInt(json.value(QStringLiteral("sort_order")));
    // A tier without the key counts as active, so leaving "is_active" out does not switch it off.
    t.isActive = loyalty::flagOr(json, "is_active", true);
    t.createdAt = loyalty::optionalText(json, "created_at");
    t.updatedAt = loyalty::optionalText(json, "updated_at");
    return t;
}

QString DiscountTier::toString() const {
    return loyalty::record(QStringLiteral("DiscountTier"),
                  {QStringLiteral("id: %1").arg(id), QStringLiteral("institution: ") + institution,
                   QStringLiteral("name: ") + name, QStringLiteral("minOrders: %1").arg(minOrders),
                   QStringLiteral("minSpent: ") + loyalty::moneyForm(minSpent),
                   QStringLiteral("discountPercent: ") + loyalty::numberForm(discountPercent),
                   QStringLiteral("color: ") + color, QStringLiteral("sortOrder: %1").arg(sortOrder),
                   QStringLiteral("isActive: ") + loyalty::boolForm(isActive),
                   QStringLiteral("createdAt: ") + loyalty::optionalForm(createdAt),
                   QStringLiteral("updatedAt: ") + loyalty::optionalForm(updatedAt)});
}

// The two discounts are read independently, neither derived from the other. 12.5 and "12.50" give
// the same amount. A missing "new_balance" reads as 0, which cannot be told from a balance that is
// really 0.
RedeemPointsResponse RedeemPointsResponse::fromJson(const QJsonObject& json) {
    RedeemPointsResponse r;
    r.discountAmount = loyalty::readMoney(json.value(QStringLiteral("discount_amount")));
    r.ticketBonusDiscount = loyalty::readMoney(json.value(QStringLiteral("ticket_bonus_discount")));
    r.newBalance = loyalty::readInt(json.value(QStringLiteral("new_balance")));
    r.ticketUpdated = loyalty::flagOr(json, "ticket_updated", false);
    return r;
}

QString RedeemPointsResponse::toString() const {
    return loyalty::record(QStringLiteral("RedeemPointsResponse"),
                  {QStringLiteral("discountAmount: ") + loyalty::moneyForm(discountAmount),
                   QStringLiteral("ticketBonusDiscount: ") + loyalty::moneyForm(ticketBonusDiscount),
                   QStringLiteral("newBalance: %1").arg(newBalance),
                   QStringLiteral("ticketUpdated: ") + loyalty::boolForm(ticketUpdated)});
}

// An absent date and an empty one hash alike. That costs a collision at most, since equal records
// still get equal hashes, which is what hashed containers need.
size_t qHash(const BonusSettings& v, size_t seed) {
    return qHashMulti(seed, v.id, v.institution, v.pointsPerCurrency, v.currencyPerPoints, v.minPointsRedeem,
                      v.maxRedeemPercent, v.pointsExpiryDays, v.isActive, v.createdAt.value_or(QString()),
                      v.updatedAt.value_or(QString()));
}

// Money enters the hash through its stored value, not through the amount as a double.
size_t qHash(const DiscountTier& v, size_t seed) {
    return qHashMulti(seed, v.id, v.institution, v.name, v.minOrders, v.minSpent.value, v.discountPercent, v.color,
                      v.sortOrder, v.isActive, v.createdAt.value_or(QString()), v.updatedAt.value_or(QString()));
}

size_t qHash(const RedeemPointsResponse& v, size_t seed) {
    return qHashMulti(seed, v.discountAmount.value, v.ticketBonusDiscount.value, v.newBalance, v.ticketUpdated);
}

}  // namespace quenla
