#pragma once

// QR-menu and web-site orders as the back office sends them.

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace quenla {

// Status of an order; the wire text is the member's name.
enum class QrOrderStatus { pending, accepted, rejected, preparing, ready, completed, cancelled };
// How the guest is served; the wire text is the member's name.
enum class QrOrderType { dine_in, takeaway, delivery };
// Where the order was placed: the QR menu or the web site.
enum class QrSource { qr, site };

// The member whose name is the text in lower case; any other text gives pending.
QrOrderStatus qrOrderStatusFromString(const QString& wire);
// The member whose name is the text in lower case; any other text gives dine_in.
QrOrderType qrOrderTypeFromString(const QString& wire);
// Exactly "site" gives site; anything else qr.
QrSource qrSourceFromString(const QString& wire);

QString toWire(QrOrderStatus status);
QString toWire(QrOrderType type);
QString toWire(QrSource source);

// Translated labels ("qr.status.<name>", "qr.orderType.<name>").
QString displayName(QrOrderStatus status);
QString displayName(QrOrderType type);

// The ticket type an order of this kind becomes ("in_the_institution", "takeaway", "delivery").
QString ticketTypeFor(QrOrderType type);

size_t qHash(QrOrderStatus value, size_t seed = 0);
size_t qHash(QrOrderType value, size_t seed = 0);
size_t qHash(QrSource value, size_t seed = 0);

// Money of an order, an item or a modifier: a number as it is, a text parsed as a decimal
// number (0 when it does not parse); any other kind, and an amount that is not whole cents,
// throws FormatException.
double qrMoney(const QJsonValue& value, const QString& key);

struct QrOrderItemModifier {
    qint64 id = 0;
    qint64 modifierId = 0;
    QString name;
    double price = 0;

    bool operator==(const QrOrderItemModifier&) const = default;
    static QrOrderItemModifier fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
    QString toString() const;
};
size_t qHash(const QrOrderItemModifier& value, size_t seed = 0);

// Modifiers of one catalogue id: the first of them and how many the item carries.
struct ModifierCount {
    QrOrderItemModifier modifier;
    qint64 count = 0;

    bool operator==(const ModifierCount&) const = default;
};

struct QrOrderItem {
    qint64 id = 0;
    qint64 productId = 0;
    QString title;
    double price = 0;  // one piece, without modifiers
    qint64 quantity = 1;
    std::optional<QString> amountType;
    QList<QrOrderItemModifier> modifiers;  // the first bounds::kLineModifiers

    bool operator==(const QrOrderItem&) const = default;
    static QrOrderItem fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
    QString toString() const;

    // (price + the modifiers' prices) x quantity.
    double totalPrice() const;
    // The modifiers grouped by modifierId, in order of first occurrence.
    QList<ModifierCount> modifiersByCount() const;
};
size_t qHash(const QrOrderItem& value, size_t seed = 0);

struct QrOrder {
    qint64 id = 0;
    QString uuid;
    QString institution;
    std::optional<qint64> tableId;
    std::optional<QString> tableLabel;
    QrOrderType orderType = QrOrderType::dine_in;
    QrOrderStatus status = QrOrderStatus::pending;
    QrSource source = QrSource::qr;
    std::optional<QString> customerNote;
    std::optional<QString> customerName;
    std::optional<QString> customerPhone;
    std::optional<QString> customerAddress;
    // What the lines read come to, in whole cents; the back office's "total_price" is only checked.
    double totalPrice = 0;
    QString currency = QStringLiteral("UAH");
    std::optional<qint64> ticketId;  // server id of the linked ticket
    bool paidOnline = false;
    std::optional<qint64> courierId;
    std::optional<QString> deliveryStatus;
    QList<QrOrderItem> items;  // the first bounds::kOrderLines lines
    qint64 linesNotRead = 0;   // the lines past them, left unread
    QDateTime createdAt;  // local time
    QDateTime updatedAt;

    bool operator==(const QrOrder&) const = default;
    // Times without a zone are UTC; absent or unreadable ones give the clock's now.
    static QrOrder fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
    QString toString() const;

    // The one change an order takes on the till.
    QrOrder copyWith(QrOrderStatus newStatus) const;
};
size_t qHash(const QrOrder& value, size_t seed = 0);

// The list answer; one unreadable order fails it whole.
struct QrOrdersResponse {
    QList<QrOrder> orders;

    static QrOrdersResponse fromJson(const QJsonObject& json);
};

// Counted on the till from the last load.
struct QrOrderStats {
    qint64 pending = 0;

    bool operator==(const QrOrderStats&) const = default;
};

}  // namespace quenla
