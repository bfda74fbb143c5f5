#pragma once

// Orders of the delivery platforms as the back office forwards them. The till keeps no copy:
// they are read again from the back office each time.

#include "core/utils/ordered_json.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QRgb>
#include <QString>

#include <optional>

namespace quenla {

// The wire text is the member's name, compared exactly.
enum class DeliveryOrderStatus {
    RECEIVED,
    PENDING,
    ACCEPTED,
    PREPARING,
    READY,
    PICKED_UP,
    DELIVERED,
    COMPLETED,
    CANCELLED,
    REJECTED,
    FAILED
};
enum class DeliveryPlatformType { VIZE, GLOVO, BOLT_FOOD, UKLON };
// Why an order is rejected or cancelled; in the order of the reason pickers.
enum class OrderCancellationReason { OUT_OF_STOCK, KITCHEN_CLOSED, TOO_BUSY, CANNOT_FULFILL, CUSTOMER_REQUEST, OTHER };

// Exact names, case included; anything else gives PENDING / VIZE / nothing.
DeliveryOrderStatus deliveryOrderStatusFromString(const QString& wire);
DeliveryPlatformType deliveryPlatformFromString(const QString& wire);
std::optional<OrderCancellationReason> cancellationReasonFromString(const QString& wire);

QString toWire(DeliveryOrderStatus status);
QString toWire(DeliveryPlatformType platform);
QString toWire(OrderCancellationReason reason);

// Translated "delivery.status.<name>" and "delivery.reasonName.<name>".
QString displayName(DeliveryOrderStatus status);
QString displayName(OrderCancellationReason reason);
// The platform's fixed name ("Bolt Food") and its colour (opaque RGB).
QString platformLabel(DeliveryPlatformType platform);
QRgb platformColor(DeliveryPlatformType platform);

// Delivered, completed, cancelled, rejected or failed: the orders of the history.
bool isFinal(DeliveryOrderStatus status);
// RECEIVED or PENDING: waiting for an answer.
bool isWaiting(DeliveryOrderStatus status);
// ACCEPTED, PREPARING or READY.
bool isActive(DeliveryOrderStatus status);

const QList<DeliveryOrderStatus>& allDeliveryStatuses();
const QList<DeliveryPlatformType>& allDeliveryPlatforms();
const QList<OrderCancellationReason>& allCancellationReasons();

struct DeliveryCustomer {
    std::optional<QString> name;
    std::optional<QString> phone;

    bool operator==(const DeliveryCustomer&) const = default;
    static DeliveryCustomer fromJson(const QJsonObject& json);
    OrderedJson toJson() const;
};
// A courier carries the same two fields.
using DeliveryCourier = DeliveryCustomer;

struct DeliveryProductModifier {
    QString name;
    double price = 0;

    bool operator==(const DeliveryProductModifier&) const = default;
    static DeliveryProductModifier fromJson(const QJsonObject& json);
    OrderedJson toJson() const;
};

struct DeliveryProduct {
    QString name;
    qint64 quantity = 1;
    double unitPrice = 0;
    double totalPrice = 0;
    // Absent stays absent: no empty list is made of it.
    std::optional<QList<DeliveryProductModifier>> modifiers;

    bool operator==(const DeliveryProduct&) const = default;
    static DeliveryProduct fromJson(const QJsonObject& json);
    OrderedJson toJson() const;
};

struct DeliveryOrder {
    QString id;
    QString platformType = QStringLiteral("VIZE");  // as sent
    QString platformOrderId;
    QString orderCode;
    DeliveryOrderStatus status = DeliveryOrderStatus::PENDING;
    QDateTime orderTime;  // local time
    std::optional<QDateTime> estimatedPickupTime;
    double total = 0;
    QString currency = QStringLiteral("UAH");
    std::optional<DeliveryCustomer> customer;
    std::optional<DeliveryCourier> courier;
    QList<DeliveryProduct> products;
    std::optional<qint64> ticketId;
    QDateTime createdAt;

    bool operator==(const DeliveryOrder&) const = default;
    // A value of the wrong kind throws FormatException; times without a zone are UTC, absent or
    // unreadable ones the clock's now.
    static DeliveryOrder fromJson(const QJsonObject& json);
    // Keys in the wire's order; empty optional values are left out.
    OrderedJson toJson() const;

    DeliveryPlatformType platform() const { return deliveryPlatformFromString(platformType); }
};

struct DeliveryOrderStats {
    qint64 pending = 0;
    qint64 active = 0;
    qint64 preparing = 0;
    qint64 ready = 0;

    bool operator==(const DeliveryOrderStats&) const = default;
    static DeliveryOrderStats fromJson(const QJsonObject& json);
};

// The list answer; one unreadable order fails it whole.
struct DeliveryOrdersResponse {
    QList<DeliveryOrder> orders;

    static DeliveryOrdersResponse fromJson(const QJsonObject& json);
};

struct DeliveryOrderActionResponse {
    bool success = false;
    std::optional<QString> orderId;
    std::optional<QString> status;
    std::optional<bool> platformNotified;
    std::optional<QString> message;

    bool operator==(const DeliveryOrderActionResponse&) const = default;
    static DeliveryOrderActionResponse fromJson(const QJsonObject& json);
};

}  // namespace quenla
