/*
 * Reduces text to a 32-bit number or a hex digest, both from its UTF-8 bytes.
 */
#include "core/utils/stable_hash.h"

#include <QByteArray>
#include <QCryptographicHash>

namespace quenla {

quint32 stableHash(const QString& text) {
    quint32 hash = 2166136261u;
    for (const char byte : text.toUtf8()) {
        // Unsigned, so bytes from 0x80 up are not sign-extended into the high bits.
        hash ^= static_cast<quint8>(byte);
        hash *= 16777619u;
    }
    return hash;
}

QString secretDigest(const QString& secret) {
    return QString::fromLatin1(QCryptographicHash::hash(secret.toUtf8(), QCryptographicHash::Sha256).toHex());
}

}  // namespace quenla
