/*
 * Filters text while it is typed into money and quantity fields, and turns the finished text into
 * a number. The filters run in list order, each on the result of the one before.
 */
#include "core/utils/money_input.h"

#include <QRegularExpression>

#include <cmath>

namespace quenla {

namespace {

QString commaToPoint(const QString& text) { return QString(text).replace(u',', u'.'); }

TextFilter leadingMatch(const QString& pattern) {
    const QRegularExpression rx(pattern);
    // Both patterns can match nothing, so text that starts with a letter becomes empty; with two
    // decimals allowed, "12.345" becomes "12.34".
    return [rx](const QString& text) { return rx.match(text).captured(0); };
}

}  // namespace

QList<TextFilter> MoneyInput::formatters() {
    // The comma must be replaced first, or "12,5" would be cut to "12".
    return {commaToPoint, leadingMatch(QStringLiteral("^[0-9]*\\.?[0-9]{0,2}"))};
}

QList<TextFilter> MoneyInput::quantityFormatters() {
    return {commaToPoint, leadingMatch(QStringLiteral("^[0-9]*\\.?[0-9]*"))};
}

QString MoneyInput::apply(const QList<TextFilter>& filters, const QString& text) {
    QString out = text;
    for (const TextFilter& filter : filters) out = filter(out);
    return out;
}

std::optional<double> MoneyInput::parse(const QString& text) {
    static const QRegularExpression blanks(QStringLiteral("[\\s\\x{00A0}\\x{202F}]"));
    // Digits are needed on at least one side of the point: "5." and ".5" pass, "." does not.
    static const QRegularExpression number(QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    // Blanks inside the number go too, so "1 234,50" reads as 1234.5.
    QString cleaned = text.trimmed().replace(u',', u'.').remove(blanks);
    if (cleaned.isEmpty() || !number.match(cleaned).hasMatch()) return std::nullopt;
    bool ok = false;
    const double value = cleaned.toDouble(&ok);
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

double MoneyInput::roundToKopecks(double amount) { return std::round(amount * 100.0) / 100.0; }

}  // namespace quenla
