#pragma once

#include <QJsonValue>
#include <QString>

#include <optional>

namespace quenla {

// Card data fit for a log or debug line, at any depth of objects and arrays: a "pan" keeps its
// last 4 digits ("****3333"); track data, the holder, the expiry and the terminal's receipt
// are left out. Keys compare without regard to case.
QJsonValue redactCardData(const QJsonValue& value);
// The redacted value as compact JSON text.
QString cardSafeText(const QJsonValue& value);

// A card number fit to keep or print: of a number 13 places or longer (digits and mask
// characters, blanks not counted) the first 6 and last 4 digits stay, of a shorter one the last
// 4; every other digit becomes "*", blanks and mask characters stay where they are.
QString maskCardNumber(const QString& number);
std::optional<QString> maskCardNumber(const std::optional<QString>& number);

}  // namespace quenla
