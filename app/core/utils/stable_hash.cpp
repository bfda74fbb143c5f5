#include "core/utils/stable_hash.h"

#include <QByteArray>

namespace quenla {

quint32 stableHash(const QString& text) {
    quint32 hash = 2166136261u;
    for (const char byte : text.toUtf8()) {
        hash ^= static_cast<quint8>(byte);
        hash *= 16777619u;
    }
    return hash;
}

}  // namespace quenla
