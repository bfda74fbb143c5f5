/*
 * Looks a key up in the in-memory map and gives nothing when it is absent.
 */
#include "securestore/secure_store.h"

namespace quenla::securestore {

std::optional<QString> MemorySecureStore::read(const QString& key) const {
    const auto it = _values.constFind(key);
    if (it == _values.constEnd()) return std::nullopt;
    return *it;
}

}  // namespace quenla::securestore
