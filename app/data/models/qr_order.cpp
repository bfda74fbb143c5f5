/*
 * Reads QR-menu and web-site orders from JSON into records and writes them back, with one field
 * table per record driving reading, writing, debug text and hashing. Enumerations pass through
 * their wire text in both directions, and nested lists are read by calling the element type's own
 * fromJson, so a bad modifier price surfaces while its order is being read. An order is read in
 * two steps: the table fills the fields and checks the stated total, then fromJson sets the times,
 * the count of unread lines and the total worked out from the items. That second step needs the
 * items, so it must come after the table.
 */
#include "data/models/qr_order.h"

#include "core/errors/exceptions.h"
#include "core/localization/localization.h"
#include "core/utils/clock.h"
#include "core/utils/date_time_utils.h"
#include "core/utils/json_readers.h"
#include "core/utils/money_limits.h"
#include "data/models/record_bounds.h"
#include "data/models/record_table.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace quenla {

namespace {

// The position of a name is the numeric value of its member, and the casts in qrByName and toWire
// rely on it: "ready" stands at index 4 and so does QrOrderStatus::ready. A member added or moved
// in the enumeration needs the same change here.
constexpr std::array kQrStatusNames{"pending", "accepted", "rejected", "preparing", "ready", "completed", "cancelled"};
constexpr std::array kQrTypeNames{"dine_in", "takeaway", "delivery"};

// Only the incoming text is lowered, so the names in the arrays must be lower case to match at
// all. "READY" becomes "ready" and gives index 4; an empty or unknown text gives the fallback
// instead of an error.
template <class E, size_t N>
E qrByName(const std::array<const char*, N>& names, const QString& wire, E fallback) {
    const QString lower = wire.toLower();
    for (size_t i = 0; i < N; ++i)
        if (lower == QLatin1String(names[i])) return static_cast<E>(i);
    return fallback;
}

}  // namespace

QrOrderStatus qrOrderStatusFromString(const QString& wire) { return qrByName(kQrStatusNames, wire, QrOrderStatus::pending); }
QrOrderType qrOrderTypeFromString(const QString& wire) { return qrByName(kQrTypeNames, wire, QrOrderType::dine_in); }
QrSource qrSourceFromString(const QString& wire) {
    // Compared with case, unlike the status and the type: "Site" gives qr.
    return wire == QLatin1String("site") ? QrSource::site : QrSource::qr;
}

// at() throws std::out_of_range for a status that has no name in the array, where plain indexing
// would read past its end.
QString toWire(QrOrderStatus status) { return QLatin1String(kQrStatusNames.at(size_t(status))); }
QString toWire(QrOrderType type) { return QLatin1String(kQrTypeNames.at(size_t(type))); }
QString toWire(QrSource source) {
    return source == QrSource::site ? QStringLiteral("site") : QStringLiteral("qr");
}

QString displayName(QrOrderStatus status) { return translate(QStringLiteral("qr.status.") + toWire(status)); }
QString displayName(QrOrderType type) {
    // The names of the till's own ticket types.
    switch (type) {
    case QrOrderType::takeaway: return translate(QStringLiteral("ticketPanel.typeTakeaway"));
    case QrOrderType::delivery: return translate(QStringLiteral("ticketPanel.typeDelivery"));
    case QrOrderType::dine_in: break;
    }
    return translate(QStringLiteral("ticketPanel.typeDineIn"));
}

// These texts belong to tickets, not to the order's wire form: dine_in is "in_the_institution"
// here but "dine_in" in toWire, so the two can't stand in for each other.
QString ticketTypeFor(QrOrderType type) {
    switch (type) {
    case QrOrderType::takeaway: return QStringLiteral("takeaway");
    case QrOrderType::delivery: return QStringLiteral("delivery");
    case QrOrderType::dine_in: break;
    }
    return QStringLiteral("in_the_institution");
}

size_t qHash(QrOrderStatus value, size_t seed) { return ::qHash(int(value), seed); }
size_t qHash(QrOrderType value, size_t seed) { return ::qHash(int(value), seed); }
size_t qHash(QrSource value, size_t seed) { return ::qHash(int(value), seed); }

double qrMoney(const QJsonValue& value, const QString& key) {
    double amount = 0;
    if (value.isDouble()) {
        amount = value.toDouble();
    } else if (value.isString()) {
        bool ok = false;
        const double parsed = value.toString().trimmed().toDouble(&ok);
        amount = ok && std::isfinite(parsed) ? parsed : 0;
    } else {
        throw FormatException(QStringLiteral("\"%1\": expected a number or a numeric text but got %2").arg(key, jsonTypeName(value)));
    }
    // Checked for both kinds of input, after the parsing: 12.5 passes, while 12.505 throws whether
    // it came as a number or as text.
    if (!money::isWholeCents(amount))
        throw FormatException(QStringLiteral("\"%1\": expected an amount in whole cents but got %2").arg(key, json::textForm(value)));
    return amount;
}

// The table writes and shows the enumerations by their wire text.
static QJsonValue jsonValue(QrOrderStatus value) { return toWire(value); }
static QJsonValue jsonValue(QrOrderType value) { return toWire(value); }
static QJsonValue jsonValue(QrSource value) { return toWire(value); }
static QString debugText(QrOrderStatus value) { return toWire(value); }
static QString debugText(QrOrderType value) { return toWire(value); }
static QString debugText(QrSource value) { return toWire(value); }

namespace record {
namespace {

// A status text that is not known is no reading error: "paused" gives pending, and the order is
// still read.
QrOrderStatus qrStatusRule(const QJsonValue& value, const QString& key) { return qrOrderStatusFromString(json::text(value, key)); }
QrOrderType qrTypeRule(const QJsonValue& value, const QString& key) { return qrOrderTypeFromString(json::text(value, key)); }
QrSource qrSourceRule(const QJsonValue& value, const QString& key) { return qrSourceFromString(json::text(value, key)); }
// Paid online: exactly the text "oplachen"; any other value is not paid.
bool qrPaidRule(const QJsonValue& value, const QString&) { return value == QJsonValue(QStringLiteral("oplachen")); }

// The first `Bound` elements; each must be an object (asJsonMap), and one bad element fails
// the list.
template <class T, qsizetype Bound>
QList<T> qrStrictList(const QJsonValue& value, const QString& key) {
    const QJsonArray list = json::array(value, key);
    // Elements past the bound are never looked at, so a malformed one there does not fail the
    // list. The list is then shorter than the array, and QrOrder::fromJson takes the number of
    // unread lines from that difference.
    const qsizetype count = json::boundedCount(list, Bound, key);
    QList<T> out;
    out.reserve(count);
    for (qsizetype i = 0; i < count; ++i) out.append(T::fromJson(asJsonMap(list.at(i))));
    return out;
}

constexpr auto kQrModifier = table("QrOrderItemModifier",
    field("id", &QrOrderItemModifier::id, "id", integer),
    field("modifierId", &QrOrderItemModifier::modifierId, "modifier_id", integer),
    field("name", &QrOrderItemModifier::name, "name", text),
    field("price", &QrOrderItemModifier::price, "price", qrMoney));

constexpr auto kQrItem = table("QrOrderItem",
    field("id", &QrOrderItem::id, "id", integer),
    field("productId", &QrOrderItem::productId, "product_id", integer),
    field("title", &QrOrderItem::title, "title", text),
    field("price", &QrOrderItem::price, "price", qrMoney),
    field("quantity", &QrOrderItem::quantity, "quantity", integer),
    field("amountType", &QrOrderItem::amountType, "amount_type", text),
    field("modifiers", &QrOrderItem::modifiers, "modifiers", qrStrictList<QrOrderItemModifier, bounds::kLineModifiers>));

// The last three fields carry no reading rule, because their values need more than one key or a
// fallback; QrOrder::fromJson sets them after the table has run. The rule on "total_price" serves
// as a check only, since the value it reads is replaced there.
constexpr auto kQrOrder = table("QrOrder",
    field("id", &QrOrder::id, "id", integer),
    field("uuid", &QrOrder::uuid, "uuid", text),
    field("institution", &QrOrder::institution, "institution", text),
    field("tableId", &QrOrder::tableId, "table_id", integer),
    field("tableLabel", &QrOrder::tableLabel, "table_label", text),
    field("orderType", &QrOrder::orderType, "order_type", qrTypeRule),
    field("status", &QrOrder::status, "status", qrStatusRule),
    field("source", &QrOrder::source, "source", qrSourceRule),
    // What the guest typed.
    field("customerNote", &QrOrder::customerNote, "customer_note", words),
    field("customerName", &QrOrder::customerName, "customer_name", text),
    field("customerPhone", &QrOrder::customerPhone, "customer_phone", text),
    field("customerAddress", &QrOrder::customerAddress, "customer_address", words),
    field("totalPrice", &QrOrder::totalPrice, "total_price", qrMoney),
    field("currency", &QrOrder::currency, "currency", text),
    field("ticketId", &QrOrder::ticketId, "ticket_id", integer),
    field("paidOnline", &QrOrder::paidOnline, "oplata_status", qrPaidRule),
    field("courierId", &QrOrder::courierId, "kurer_id", truncated),
    field("deliveryStatus", &QrOrder::deliveryStatus, "dostavka_status", text),
    field("items", &QrOrder::items, "items", qrStrictList<QrOrderItem, bounds::kOrderLines>),
    field("linesNotRead", &QrOrder::linesNotRead, "lines_not_read"),
    field("createdAt", &QrOrder::createdAt, "created_at"),
    field("updatedAt", &QrOrder::updatedAt, "updated_at"));

// The value's text form as UTC-to-local; absent or unreadable gives the clock's now.
QDateTime qrOrderTime(const QJsonObject& json, const char* key) {
    const std::optional<QJsonValue> value = json::present(json, key);
    if (value) {
        if (auto local = DateTimeUtils::parseUtcToLocal(json::textForm(*value))) return *local;
    }
    // Each missing time asks the clock anew, so the same JSON without dates, read at two moments,
    // can give orders that do not compare equal.
    return appClock().now().toLocalTime();
}

}  // namespace
}  // namespace record

QrOrderItemModifier QrOrderItemModifier::fromJson(const QJsonObject& json) {
    QrOrderItemModifier modifier = record::kQrModifier.fromJson(json);
    json::read(json, "modifier_set_id", json::integer);  // checked, not kept
    return modifier;
}
QJsonObject QrOrderItemModifier::toJson() const { return record::kQrModifier.toJson(*this); }
QString QrOrderItemModifier::toString() const { return record::kQrModifier.toString(*this); }
size_t qHash(const QrOrderItemModifier& value, size_t seed) { return record::kQrModifier.hash(value, seed); }

QrOrderItem QrOrderItem::fromJson(const QJsonObject& json) { return record::kQrItem.fromJson(json); }
QJsonObject QrOrderItem::toJson() const { return record::kQrItem.toJson(*this); }
QString QrOrderItem::toString() const { return record::kQrItem.toString(*this); }
size_t qHash(const QrOrderItem& value, size_t seed) { return record::kQrItem.hash(value, seed); }

// With a price of 100, modifiers of 15 and 5 and a quantity of 2 the result is (100 + 15 + 5) x 2
// = 240. Nothing is rounded here; QrOrder::fromJson rounds once, on the sum of all items.
double QrOrderItem::totalPrice() const {
    double perPiece = price;
    for (const QrOrderItemModifier& modifier : modifiers) perPiece += modifier.price;
    return perPiece * double(quantity);
}

// Modifier ids 7, 9, 7 give 7 with a count of 2, then 9 with a count of 1. A group keeps the name
// and price of its first modifier, so a later one with the same id and another price is counted
// without its price being seen; take sums from totalPrice instead.
QList<ModifierCount> QrOrderItem::modifiersByCount() const {
    QList<ModifierCount> groups;
    for (const QrOrderItemModifier& modifier : modifiers) {
        auto found = std::find_if(groups.begin(), groups.end(),
                                  [&](const ModifierCount& g) { return g.modifier.modifierId == modifier.modifierId; });
        if (found == groups.end())
            groups.append({modifier, 1});
        else
            ++found->count;
    }
    return groups;
}

QrOrder QrOrder::fromJson(const QJsonObject& json) {
    QrOrder order = record::kQrOrder.fromJson(json);
    order.createdAt = record::qrOrderTime(json, "created_at");
    order.updatedAt = record::qrOrderTime(json, "updated_at");
    // The lines past the bound, as the written form keeps them or as the answer held them.
    if (const std::optional<qint64> kept = json::read(json, "lines_not_read", json::integer)) {
        // The kept number goes first because a written order holds only the lines that were read:
        // counting its items again would give 0 and lose the fact that lines were left out. A
        // negative number is taken as 0.
        order.linesNotRead = std::max<qint64>(*kept, 0);
    } else if (const std::optional<QJsonValue> items = json::present(json, "items")) {
        order.linesNotRead = std::max<qint64>(items->toArray().size() - order.items.size(), 0);
    }
    // The total is what the lines read come to; another total stated beside them is not shown.
    double total = 0;
    for (const QrOrderItem& item : std::as_const(order.items)) total += item.totalPrice();
    // Rounding to cents removes the residue of adding doubles: 0.1 + 0.2 is slightly more than
    // 0.3, becomes 30 cents and then 0.3. Lines left unread are not in this sum, so when
    // linesNotRead is above 0 the total covers just part of the order.
    order.totalPrice = money::cents(total) / 100.0;
    return order;
}
QJsonObject QrOrder::toJson() const { return record::kQrOrder.toJson(*this); }
QString QrOrder::toString() const { return record::kQrOrder.toString(*this); }
size_t qHash(const QrOrder& value, size_t seed) { return record::kQrOrder.hash(value, seed); }

// Changes the status of a copy and leaves this order as it was. updatedAt is carried over
// unchanged, and any status is accepted whatever the present one is.
QrOrder QrOrder::copyWith(QrOrderStatus newStatus) const {
    QrOrder copy = *this;
    copy.status = newStatus;
    return copy;
}

QrOrdersResponse QrOrdersResponse::fromJson(const QJsonObject& json) {
    json::read(json, "total", json::integer);  // checked, not kept
    QrOrdersResponse response;
    // With no "orders" value the answer is an empty list, not an error. "total" is not compared
    // with the number of orders read.
    if (const auto orders = json::read(json, "orders", json::array)) {
        response.orders = parseListStrict<QrOrder>(QStringLiteral("QrOrder"), *orders, &QrOrder::fromJson);
    }
    return response;
}

}  // namespace quenla
