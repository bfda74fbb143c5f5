#pragma once

#include <QString>

namespace quenla {

// 32-bit FNV-1a of the text's UTF-8 bytes: stable across runs and builds.
quint32 stableHash(const QString& text);

}  // namespace quenla
