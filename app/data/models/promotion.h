#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace quenla {

// A promotion of the institution: a percent off ("percent") or N+M units with M free
// ("n_plus_m"), limited by weekdays, a date range, a daily time window and a scope of products
// and categories. Dates are "YYYY-MM-DD", times "HH:MM"; both are compared as text.
struct Promotion {
    qint64 id = 0;
    QString kind = QStringLiteral("procent");
    std::optional<double> percent;
    // N, the units to buy, and M, the units given free.
    std::optional<qint64> buy;
    std::optional<qint64> free;
    // Weekdays, 1 = Monday ... 7 = Sunday.
    std::optional<QList<qint64>> weekdays;
    // The daily window: from fromTime, up to toTime (not included).
    std::optional<QString> fromTime;
    std::optional<QString> toTime;
    // First and last day, both included.
    std::optional<QString> fromDate;
    std::optional<QString> toDate;
    // Product and category ids in scope; neither given means every product.
    std::optional<QList<qint64>> products;
    std::optional<QList<qint64>> categories;

    bool operator==(const Promotion&) const = default;
    // Throws FormatException when the map cannot be read.
    static Promotion fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
    QString toString() const;
};
size_t qHash(const Promotion& value, size_t seed = 0);

}  // namespace quenla
