#pragma once

#include "securestore/secure_store.h"

namespace quenla::securestore {

// One JSON file of protected values (see value_protection.h); the whole file is rewritten on
// every change and read once when the store opens.
class FileSecureStore final : public SecureStore {
public:
    // Reads the file when it exists; throws SecureStoreError when it cannot be read.
    explicit FileSecureStore(QString path);

    const QString& path() const { return _path; }

    std::optional<QString> read(const QString& key) const override;
    void write(const QString& key, const QString& value) override;
    void remove(const QString& key) override;
    QMap<QString, QString> readAll() const override { return _values; }
    void removeAll() override;

private:
    void persist(const QMap<QString, QString>& values);

    QString _path;
    QMap<QString, QString> _values;
};

}  // namespace quenla::securestore
