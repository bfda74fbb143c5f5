#pragma once

#include <QString>

#include <optional>

namespace quenla {

// The whole decimal number `text` spells (an id sent as text); none when it spells no number.
std::optional<qint64> integerOf(const QString& text);

}  // namespace quenla
