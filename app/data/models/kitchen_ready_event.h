#pragma once

#include <QJsonValue>
#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

namespace quenla {

// One ready dish of a kitchen-ready notice.
struct KitchenReadyItem {
    QString name;
    std::optional<double> quantity;
    bool weighed = false;

    bool operator==(const KitchenReadyItem&) const = default;
    // Nothing for a value that is not an object or has no name.
    static std::optional<KitchenReadyItem> fromJson(const QJsonValue& value);
};

// The "kitchenReady" push: the kitchen has finished these dishes of a ticket.
struct KitchenReadyEvent {
    std::optional<QString> ticketUuid;
    std::optional<QString> ticketNumber;
    std::optional<QString> table;
    std::optional<qint64> waiterId;
    QList<KitchenReadyItem> items;

    bool operator==(const KitchenReadyEvent&) const = default;
    // Throws FormatException "kitchenReady: ожидался объект" for a value that is not an object;
    // unreadable fields read as nothing and unreadable items are skipped.
    static KitchenReadyEvent fromJson(const QJsonValue& value);
};

// A quantity without trailing zeros: 2 -> "2", 1.5 -> "1.5", 0.33333 -> "0.333".
QString quantityWithoutZeros(double value);

}  // namespace quenla

Q_DECLARE_METATYPE(quenla::KitchenReadyEvent)
