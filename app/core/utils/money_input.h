#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace quenla {

using TextFilter = std::function<QString(const QString&)>;

// Input side of money and quantity fields.
class MoneyInput {
public:
    // Comma to point, then the leading digits with at most one point and two decimals.
    static QList<TextFilter> formatters();
    // The same with any number of decimals.
    static QList<TextFilter> quantityFormatters();
    static QString apply(const QList<TextFilter>& filters, const QString& text);

    // A typed amount: blanks removed, comma read as point; nothing when it spells no number.
    static std::optional<double> parse(const QString& text);

    // Rounded to cents, halves away from zero.
    static double roundToKopecks(double amount);
};

}  // namespace quenla
