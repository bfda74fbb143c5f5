/*
 * Converts delivery orders, their statistics and the answers to order actions between JSON and
 * records, and maps the enums to wire names, labels and colours. An order is read from the outside
 * in: its customer and courier, then its products, and within each product the modifiers, the
 * lists passing through one bounded helper. Writing follows the same nesting and leaves absent
 * optional members out. The enum functions share constant tables indexed by enum value, so the
 * tables and the enum declarations have to change together.
 */
#include "data/models/delivery_order.h"

#include "core/errors/exceptions.h"
#include "core/localization/localization.h"
#include "core/utils/clock.h"
#include "core/utils/date_time_utils.h"
#include "core/utils/json_readers.h"
#include "data/models/json_fields.h"
#include "data/models/record_bounds.h"

#include <array>

namespace quenla {

namespace {

// The position in the table is the enum's numeric value, so the order must match the declaration
// of DeliveryOrderStatus. A swapped pair would still compile, but orders would be read and sent
// with the wrong status.
constexpr std::array kDeliveryStatusNames{"RECEIVED",  "PENDING",   "ACCEPTED",  "PREPARING", "READY", "PICKED_UP",
                                          "DELIVERED", "COMPLETED", "CANCELLED", "REJECTED",  "FAILED"};
// Parallel to the names above: index 5 is "PICKED_UP" on the wire and "pickedUp" in the
// translation key. A new status needs an entry at the same place in both.
constexpr std::array kDeliveryStatusKeys{"received",  "pending",   "accepted",  "preparing", "ready", "pickedUp",
                                         "delivered", "completed", "cancelled", "rejected",  "failed"};
constexpr std::array kDeliveryPlatformNames{"VIZE", "GLOVO", "BOLT_FOOD", "UKLON"};
constexpr std::array kDeliveryPlatformLabels{"Vize", "Glovo", "Bolt Food", "Uklon"};
// QRgb values are 0xAARRGGBB, so the leading FF makes each colour opaque. The order follows the
// platform names above.
constexpr std::array<QRgb, 4> kDeliveryPlatformColors{0xFF00B050, 0xFFFFC244, 0xFF34D186, 0xFF00A0E3};
constexpr std::array kDeliveryReasonNames{"OUT_OF_STOCK",   "KITCHEN_CLOSED",   "TOO_BUSY",
                                          "CANNOT_FULFILL", "CUSTOMER_REQUEST", "OTHER"};
constexpr std::array kDeliveryReasonKeys{"outOfStock",    "kitchenClosed",   "tooBusy",
                                         "cannotFulfill", "customerRequest", "other"};

// Compares exactly, so "accepted" does not find "ACCEPTED". It returns none for an unknown name
// and leaves it to the caller whether a default makes sense.
template <class E, size_t N>
std::optional<E> deliveryByName(const std::array<const char*, N>& names, const QString& wire) {
    for (size_t i = 0; i < N; ++i)
        if (wire == QLatin1String(names[i])) return static_cast<E>(i);
    return std::nullopt;
}

// Casts 0 to count - 1, which gives the enum's values only while they are numbered from 0 without
// gaps and count is the size of its table.
template <class E>
QList<E> deliveryAll(size_t count) {
    QList<E> out;
    for (size_t i = 0; i < count; ++i) out.append(static_cast<E>(i));
    return out;
}

std::optional<QString> deliveryText(const QJsonObject& json, const char* key) { return json::read(json, key, json::text); }

// A text read UTC-to-local; absent, empty or unreadable gives nothing.
std::optional<QDateTime> deliveryTime(const QJsonObject& json, const char* key) {
    const std::optional<QString> text = deliveryText(json, key);
    return text ? DateTimeUtils::parseUtcToLocal(*text) : std::nullopt;
}

// The fallback is the moment of reading, so the same JSON without this time gives a different
// value on each read. It comes from appClock, as local time like the parsed values.
QDateTime deliveryTimeOrNow(const QJsonObject& json, const char* key) {
    if (std::optional<QDateTime> time = deliveryTime(json, key)) return *time;
    return appClock().now().toLocalTime();
}

OrderedJson deliveryTimeJson(const QDateTime& time) {
    // Fixing the offset first makes the text carry it: 18:30 local time at two hours ahead of UTC
    // is written "2025-03-14T18:30:00+02:00". A plain local QDateTime would be written without any
    // zone, and the reader could not tell the instant. Qt::ISODate drops the milliseconds.
    return time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODate);
}

// A nested object or nothing; any other kind throws.
std::optional<QJsonObject> deliveryObject(const QJsonObject& json, const char* key) {
    return json::read(json, key, json::object);
}

template <class T>
QList<T> deliveryList(const QJsonArray& array, qsizetype bound, const QString& what) {
    // Only the first count entries are read, where boundedCount sets count from the array and the
    // bound; `what` tells it which list is meant.
    const qsizetype count = json::boundedCount(array, bound, what);
    QList<T> out;
    out.reserve(count);
    for (qsizetype i = 0; i < count; ++i) out.append(T::fromJson(asJsonMap(array.at(i))));
    return out;
}

}  // namespace

// An unknown status becomes PENDING, which isWaiting accepts, so such an order shows up as waiting
// and does not fail to load.
DeliveryOrderStatus deliveryOrderStatusFromString(const QString& wire) {
    return deliveryByName<DeliveryOrderStatus>(kDeliveryStatusNames, wire).value_or(DeliveryOrderStatus::PENDING);
}
DeliveryPlatformType deliveryPlatformFromString(const QString& wire) {
    return deliveryByName<DeliveryPlatformType>(kDeliveryPlatformNames, wire).value_or(DeliveryPlatformType::VIZE);
}
// Unlike the status and the platform, a reason has no default: an unknown one gives none.
std::optional<OrderCancellationReason> cancellationReasonFromString(const QString& wire) {
    return deliveryByName<OrderCancellationReason>(kDeliveryReasonNames, wire);
}

// The tables are read with at(), so a value outside the enum throws std::out_of_range and does not
// read past the end.
QString toWire(DeliveryOrderStatus status) { return QLatin1String(kDeliveryStatusNames.at(size_t(status))); }
QString toWire(DeliveryPlatformType platform) { return QLatin1String(kDeliveryPlatformNames.at(size_t(platform))); }
QString toWire(OrderCancellationReason reason) { return QLatin1String(kDeliveryReasonNames.at(size_t(reason))); }

QString displayName(DeliveryOrderStatus status) {
    // PICKED_UP, for example, asks for the text "delivery.status.pickedUp".
    return translate(QStringLiteral("delivery.status.") + QLatin1String(kDeliveryStatusKeys.at(size_t(status))));
}
QString displayName(OrderCancellationReason reason) {
    return translate(QStringLiteral("delivery.reasonName.") + QLatin1String(kDeliveryReasonKeys.at(size_t(reason))));
}
QString platformLabel(DeliveryPlatformType platform) { return QLatin1String(kDeliveryPlatformLabels.at(size_t(platform))); }
QRgb platformColor(DeliveryPlatformType platform) { return kDeliveryPlatformColors.at(size_t(platform)); }

// Final, waiting and active do not overlap, but they do not cover everything: PICKED_UP is in none
// of them, so "not final" must not be taken to mean waiting or active. Through the default branch
// a newly added status counts as not final until it is listed here.
bool isFinal(DeliveryOrderStatus status) {
    switch (status) {
    case DeliveryOrderStatus::DELIVERED:
    case DeliveryOrderStatus::COMPLETED:
    case DeliveryOrderStatus::CANCELLED:
    case DeliveryOrderStatus::REJECTED:
    case DeliveryOrderStatus::FAILED: return true;
    default: return false;
    }
}
bool isWaiting(DeliveryOrderStatus status) {
    return status == DeliveryOrderStatus::RECEIVED || status == DeliveryOrderStatus::PENDING;
}
bool isActive(DeliveryOrderStatus status) {
    return status == DeliveryOrderStatus::ACCEPTED || status == DeliveryOrderStatus::PREPARING ||
           status == DeliveryOrderStatus::READY;
}

// Built on the first call and kept for the life of the program, so callers may hold the reference.
// The order is that of the name table.
const QList<DeliveryOrderStatus>& allDeliveryStatuses() {
    static const QList<DeliveryOrderStatus> all = deliveryAll<DeliveryOrderStatus>(kDeliveryStatusNames.size());
    return all;
}
const QList<DeliveryPlatformType>& allDeliveryPlatforms() {
    static const QList<DeliveryPlatformType> all = deliveryAll<DeliveryPlatformType>(kDeliveryPlatformNames.size());
    return all;
}
const QList<OrderCancellationReason>& allCancellationReasons() {
    static const QList<OrderCancellationReason> all = deliveryAll<OrderCancellationReason>(kDeliveryReasonNames.size());
    return all;
}

// ---- records ----

DeliveryCustomer DeliveryCustomer::fromJson(const QJsonObject& json) {
    // Positional initialisation: name has to stay declared before phone, since both are optional
    // texts and a swap would compile.
    return {deliveryText(json, "name"), deliveryText(json, "phone")};
}

OrderedJson DeliveryCustomer::toJson() const {
    OrderedJson out = OrderedJson::object();
    // An absent member leaves its key out; a present but empty text is written as "".
    if (name) out.insert(QStringLiteral("name"), *name);
    if (phone) out.insert(QStringLiteral("phone"), *phone);
    return out;
}

DeliveryProductModifier DeliveryProductModifier::fromJson(const QJsonObject& json) {
    DeliveryProductModifier modifier;
    modifier.name = deliveryText(json, "name").value_or(QString());
    modifier.price = json::read(json, "price", json::money).value_or(0);
    return modifier;
}

OrderedJson DeliveryProductModifier::toJson() const {
    return OrderedJson::object({{QStringLiteral("name"), name}, {QStringLiteral("price"), price}});
}

DeliveryProduct DeliveryProduct::fromJson(const QJsonObject& json) {
    DeliveryProduct product;
    product.name = deliveryText(json, "name").value_or(QString());
    product.quantity = json::read(json, "quantity", json::integer).value_or(1);
    product.unitPrice = json::read(json, "unitPrice", json::money).value_or(0);
    // The total is taken as sent and not worked out from the other two: 2 pieces at 50 without a
    // "totalPrice" read as a total of 0.
    product.totalPrice = json::read(json, "totalPrice", json::money).value_or(0);
    // Without the key the modifiers stay unset, while an empty array gives a set but empty list;
    // toJson keeps the two apart.
    if (const std::optional<QJsonArray> modifiers = json::read(json, "modifiers", json::array))
        product.modifiers = deliveryList<DeliveryProductModifier>(*modifiers, bounds::kLineModifiers, QStringLiteral("modifiers"));
    return product;
}

OrderedJson DeliveryProduct::toJson() const {
    OrderedJson out = OrderedJson::object({{QStringLiteral("name"), name},
                                           {QStringLiteral("quantity"), quantity},
                                           {QStringLiteral("unitPrice"), unitPrice},
                                           {QStringLiteral("totalPrice"), totalPrice}});
    if (modifiers) {
        QList<OrderedJson> items;
        for (const DeliveryProductModifier& modifier : *modifiers) items.append(modifier.toJson());
        out.insert(QStringLiteral("modifiers"), OrderedJson::array(items));
    }
    return out;
}

DeliveryOrder DeliveryOrder::fromJson(const QJsonObject& json) {
    DeliveryOrder order;
    order.id = deliveryText(json, "id").value_or(QString());
    // Kept as text and not turned into the enum, so a platform this till does not know is written
    // back unchanged.
    order.platformType = deliveryText(json, "platformType").value_or(QStringLiteral("VIZE"));
    order.platformOrderId = deliveryText(json, "platformOrderId").value_or(QString());
    order.orderCode = deliveryText(json, "orderCode").value_or(QString());
    // Here the original text is not kept: an unknown status is stored as PENDING and toJson writes
    // it as "PENDING".
    order.status = deliveryOrderStatusFromString(deliveryText(json, "status").value_or(QStringLiteral("PENDING")));
    order.orderTime = deliveryTimeOrNow(json, "orderTime");
    // No fallback to the present moment here: a missing pickup estimate stays unknown and is left
    // out again when written.
    order.estimatedPickupTime = deliveryTime(json, "estimatedPickupTime");
    order.total = json::read(json, "total", json::money).value_or(0);
    order.currency = deliveryText(json, "currency").value_or(QStringLiteral("UAH"));
    if (const std::optional<QJsonObject> customer = deliveryObject(json, "customer"))
        order.customer = DeliveryCustomer::fromJson(*customer);
    if (const std::optional<QJsonObject> courier = deliveryObject(json, "courier"))
        order.courier = DeliveryCourier::fromJson(*courier);
    // A missing list leaves products empty, and toJson writes it as an empty array, so unlike the
    // modifiers the difference is lost.
    if (const std::optional<QJsonArray> products = json::read(json, "products", json::array))
        order.products = deliveryList<DeliveryProduct>(*products, bounds::kOrderLines, QStringLiteral("products"));
    order.ticketId = json::read(json, "ticketId", json::integer);
    order.createdAt = deliveryTimeOrNow(json, "createdAt");
    return order;
}

OrderedJson DeliveryOrder::toJson() const {
    OrderedJson out = OrderedJson::object({{QStringLiteral("id"), id},
                                           {QStringLiteral("platformType"), platformType},
                                           {QStringLiteral("platformOrderId"), platformOrderId},
                                           {QStringLiteral("orderCode"), orderCode},
                                           {QStringLiteral("status"), toWire(status)},
                                           {QStringLiteral("orderTime"), deliveryTimeJson(orderTime)}});
    if (estimatedPickupTime) out.insert(QStringLiteral("estimatedPickupTime"), deliveryTimeJson(*estimatedPickupTime));
    out.insert(QStringLiteral("total"), total);
    out.insert(QStringLiteral("currency"), currency);
    if (customer) out.insert(QStringLiteral("customer"), customer->toJson());
    if (courier) out.insert(QStringLiteral("courier"), courier->toJson());
    QList<OrderedJson> lines;
    for (const DeliveryProduct& product : products) lines.append(product.toJson());
    out.insert(QStringLiteral("products"), OrderedJson::array(lines));
    if (ticketId) out.insert(QStringLiteral("ticketId"), *ticketId);
    out.insert(QStringLiteral("createdAt"), deliveryTimeJson(createdAt));
    return out;
}

// Each figure is read on its own and a missing one counts as 0; active is not added up from
// preparing and ready.
DeliveryOrderStats DeliveryOrderStats::fromJson(const QJsonObject& json) {
    DeliveryOrderStats stats;
    stats.pending = json::read(json, "pending", json::integer).value_or(0);
    stats.active = json::read(json, "active", json::integer).value_or(0);
    stats.preparing = json::read(json, "preparing", json::integer).value_or(0);
    stats.ready = json::read(json, "ready", json::integer).value_or(0);
    return stats;
}

DeliveryOrdersResponse DeliveryOrdersResponse::fromJson(const QJsonObject& json) {
    json::read(json, "total", json::integer);  // checked, not kept
    DeliveryOrdersResponse response;
    if (const std::optional<QJsonArray> orders = json::read(json, "orders", json::array))
        response.orders = parseListStrict<DeliveryOrder>(QStringLiteral("DeliveryOrder"), *orders, &DeliveryOrder::fromJson);
    return response;
}

DeliveryOrderActionResponse DeliveryOrderActionResponse::fromJson(const QJsonObject& json) {
    DeliveryOrderActionResponse answer;
    // An answer that does not say whether it succeeded counts as a failure.
    answer.success = json::read(json, "success", json::flag).value_or(false);
    answer.orderId = deliveryText(json, "orderId");
    // The status stays text, so an unknown one reaches the caller as sent and is not turned into
    // PENDING.
    answer.status = deliveryText(json, "status");
    // Left unset when the answer does not mention it, so "not notified" and "not said" stay
    // distinct.
    answer.platformNotified = json::read(json, "platformNotified", json::flag);
    answer.message = json::read(json, "message", json::words);
    return answer;
}

}  // namespace quenla
