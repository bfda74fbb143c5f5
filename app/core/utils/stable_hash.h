#pragma once

#include <QString>

namespace quenla {

// 32-bit FNV-1a of the text's UTF-8 bytes: stable across runs and builds.
quint32 stableHash(const QString& text);

// The SHA-256 hex of a secret's UTF-8 bytes: what is kept on disk in place of an institution token.
QString secretDigest(const QString& secret);

}  // namespace quenla
