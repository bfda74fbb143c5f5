#pragma once

#include "securestore/secure_store.h"

namespace quenla::securestore {

// Every value kept in one entry of the session's Secret Service: a JSON object of keys and
// values, read once when the store opens and rewritten on every change. The calls wait for the
// service's answer.
class KeychainSecureStore final : public SecureStore {
public:
    // `service` and `entry` name the entry. Throws SecureStoreError when it cannot be read.
    KeychainSecureStore(QString service, QString entry);

    std::optional<QString> read(const QString& key) const override;
    void write(const QString& key, const QString& value) override;
    void remove(const QString& key) override;
    QMap<QString, QString> readAll() const override { return _values; }
    void removeAll() override;

    // Takes the values of keys it does not hold yet, in one write.
    void adopt(const QMap<QString, QString>& values);

private:
    void persist(const QMap<QString, QString>& values);

    QString _service;
    QString _entry;
    QMap<QString, QString> _values;
};

// True when a Secret Service already runs on the session bus (none is started on demand).
bool secretServiceAvailable();

}  // namespace quenla::securestore
