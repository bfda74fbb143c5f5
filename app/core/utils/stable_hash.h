#pragma once

#include <QString>

namespace quenla {

// 32-bit FNV-1a of the text's UTF-8 bytes: stable across runs and builds (the same hash as
// catalogue::stableHash, for keys outside the catalogue).
quint32 stableHash(const QString& text);

}  // namespace quenla
