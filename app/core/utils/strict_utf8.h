#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace quenla {

// The text of UTF-8 bytes, or nothing when any sequence is malformed (no replacement
// characters are made up).
std::optional<QString> strictUtf8(QByteArrayView bytes);

}  // namespace quenla
