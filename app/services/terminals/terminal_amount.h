#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace quenla {

// Amounts on their way to and from a card terminal, in exact kopecks.

// The largest amount one terminal operation may carry: 1 000 000.00.
inline constexpr qint64 kMaxTerminalKopecks = 100'000'000;
// The failure text of an amount refused before any terminal is asked.
inline constexpr const char* kInvalidAmount = "Invalid amount";

// Decimal text in currency units ("12", "12.5", "12.50", blanks around allowed) as kopecks;
// nothing for a sign, an exponent, a third decimal or any other text.
std::optional<qint64> kopecksFromText(const QString& text);

// The kopecks of an amount a terminal may be asked for: above 0, at most two decimals, at most
// kMaxTerminalKopecks; nothing otherwise.
std::optional<qint64> terminalKopecks(double amount);
std::optional<qint64> terminalKopecks(const QString& text);

}  // namespace quenla
