#pragma once

#include "securestore/secure_store.h"

#include <QMap>
#include <QString>

#include <optional>

namespace quenla {

// The offline PIN store's thin way into the secure store; every call passes straight through.
class PinSecureStore {
public:
    explicit PinSecureStore(securestore::SecureStore& store) : _store(store) {}

    std::optional<QString> read(const QString& key) const { return _store.read(key); }
    void write(const QString& key, const QString& value) { _store.write(key, value); }
    QMap<QString, QString> readAll() const { return _store.readAll(); }
    void remove(const QString& key) { _store.remove(key); }

private:
    securestore::SecureStore& _store;
};

}  // namespace quenla
