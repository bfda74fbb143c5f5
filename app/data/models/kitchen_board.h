#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace quenla {

// The state of one item on the kitchen board; the wire names are "cooking", "ready" and
// "cancelled", anything else is new.
enum class KitchenStatus { newItem, cooking, ready, cancelled };

KitchenStatus kitchenStatusFromWire(const QString& wire);
QString toWire(KitchenStatus status);
size_t qHash(KitchenStatus value, size_t seed = 0);

// A workshop of the kitchen screen.
struct KitchenWorkshop {
    qint64 id = 0;
    QString name;

    bool operator==(const KitchenWorkshop&) const = default;
    static KitchenWorkshop fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
    QString toString() const;
};
size_t qHash(const KitchenWorkshop& value, size_t seed = 0);

// The paired kitchen screen: its name, the minutes after sending at which a card turns to
// warning and to late, and the workshops it serves.
struct KitchenScreen {
    qint64 id = 0;
    QString name;
    qint64 warnMinutes = 0;
    qint64 lateMinutes = 0;
    QList<KitchenWorkshop> workshops;

    bool operator==(const KitchenScreen&) const = default;
    static KitchenScreen fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
    QString toString() const;
};
size_t qHash(const KitchenScreen& value, size_t seed = 0);

// A modifier of a line; a quantity of zero or less means it was taken off.
struct KitchenModifier {
    QString name;
    double quantity = 0;
    bool modified = false;

    bool operator==(const KitchenModifier&) const = default;
    static KitchenModifier fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
    QString toString() const;
};
size_t qHash(const KitchenModifier& value, size_t seed = 0);

// One ticket line sent to the kitchen. `quantity` is pieces, or grams when `weighed`;
// negative for a line taken back.
struct KitchenItem {
    qint64 id = 0;
    QString runnerUuid;
    QString ticketUuid;
    std::optional<qint64> workshop;
    double quantity = 0;
    KitchenStatus status = KitchenStatus::newItem;
    std::optional<QString> ready;
    QString sentAt;
    std::optional<QString> runnerComment;
    QString name;
    bool weighed = false;
    std::optional<QString> comment;
    std::optional<QString> ticketNumber;
    std::optional<QString> ticketKind;
    std::optional<QString> table;
    std::optional<QString> waiter;
    QList<KitchenModifier> modifiers;

    bool operator==(const KitchenItem&) const = default;
    // Throws FormatException when "gotovo" is neither text nor null.
    static KitchenItem fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
    QString toString() const;

    KitchenItem withStatus(KitchenStatus newStatus) const;
};
size_t qHash(const KitchenItem& value, size_t seed = 0);

// One read of the kitchen board. `serverNow` is the back office's clock at the read.
struct KitchenBoard {
    KitchenScreen screen;
    QString serverNow;
    QList<KitchenItem> items;
    QList<KitchenItem> recentlyReady;

    bool operator==(const KitchenBoard&) const = default;
    // Throws FormatException when "ekran" is no object or an item is unreadable.
    static KitchenBoard fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
    QString toString() const;

    KitchenBoard s(QList<KitchenItem> newItems, QList<KitchenItem> newRecentlyReady) const;
};
size_t qHash(const KitchenBoard& value, size_t seed = 0);

// Milliseconds since the epoch of an ISO-8601 time of the board; 0 when unreadable. A time
// without a zone is the till's local time (the kitchen back office writes local times; the
// online-order readers take zone-less times as UTC instead, which is theirs).
qint64 kitchenMs(const QString& time);

}  // namespace quenla
