#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace quenla {

// A promotion of the institution: a percent off ("procent") or N+M units with M free
// ("n_plus_m"), limited by weekdays, a date range, a daily time window and a scope of products
// and categories. Dates are "YYYY-MM-DD", times "HH:MM"; both are compared as text.
struct Akciya {
    qint64 id = 0;
    QString vid = QStringLiteral("procent");
    std::optional<double> procent;
    // N, the units to buy, and M, the units given free.
    std::optional<qint64> kupit;
    std::optional<qint64> besplatno;
    // Weekdays, 1 = Monday ... 7 = Sunday.
    std::optional<QList<qint64>> dni;
    // The daily window: from sVremeni, up to poVremya (not included).
    std::optional<QString> sVremeni;
    std::optional<QString> poVremya;
    // First and last day, both included.
    std::optional<QString> sDaty;
    std::optional<QString> poDatu;
    // Product and category ids in scope; neither given means every product.
    std::optional<QList<qint64>> tovary;
    std::optional<QList<qint64>> kategorii;

    bool operator==(const Akciya&) const = default;
    // Throws FormatException when the map cannot be read.
    static Akciya fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
    QString toString() const;
};
size_t qHash(const Akciya& value, size_t seed = 0);

}  // namespace quenla
