/*
 * Turns decimal text and doubles into whole kopecks, refusing an inexact amount instead of
 * rounding it to fit. Text is read through integers alone; a double must scale to within a
 * millionth of a whole kopeck. Both terminalKopecks overloads also hold the result between 1 and
 * kMaxTerminalKopecks, a bound kopecksFromText does not apply.
 */
#include "services/terminals/terminal_amount.h"

#include <QRegularExpression>

#include <cmath>

namespace quenla {

std::optional<qint64> kopecksFromText(const QString& text) {
    // Fifteen digits at most keep units * 100 well inside qint64.
    static const QRegularExpression kNumber(QStringLiteral("^([0-9]{1,15})(?:\\.([0-9]{0,2}))?$"));
    const QRegularExpressionMatch match = kNumber.match(text.trimmed());
    if (!match.hasMatch()) return std::nullopt;
    const qint64 units = match.captured(1).toLongLong();
    // "12.5" captures "5", padded to "50", giving 1250; "12" and "12." pad to "00".
    const QString fraction = match.captured(2).leftJustified(2, QLatin1Char('0'));
    return units * 100 + fraction.toLongLong();
}

std::optional<qint64> terminalKopecks(double amount) {
    if (!std::isfinite(amount) || amount <= 0 || amount > double(kMaxTerminalKopecks) / 100.0) return std::nullopt;
    const double scaled = amount * 100.0;
    // Binary noise is expected: 0.29 * 100 comes out just under 29, and rounding restores it.
    const double kopecks = std::round(scaled);
    // A third decimal (0.004, 1.005) is no amount a terminal can charge.
    if (std::abs(scaled - kopecks) > 1e-6 || kopecks < 1 || kopecks > double(kMaxTerminalKopecks)) return std::nullopt;
    return qint64(kopecks);
}

std::optional<qint64> terminalKopecks(const QString& text) {
    const std::optional<qint64> kopecks = kopecksFromText(text);
    if (!kopecks || *kopecks < 1 || *kopecks > kMaxTerminalKopecks) return std::nullopt;
    return kopecks;
}

}  // namespace quenla
