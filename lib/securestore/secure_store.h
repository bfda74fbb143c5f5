#pragma once

#include <QMap>
#include <QString>

#include <optional>
#include <stdexcept>

namespace quenla::securestore {

// A store that refused a read or a write (unreadable file, full disk, protection failed).
class SecureStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Text values under text keys, kept away from other users of the machine.
// A call returns when the store has taken the change; a failed write changes nothing.
class SecureStore {
public:
    virtual ~SecureStore() = default;

    virtual std::optional<QString> read(const QString& key) const = 0;
    virtual void write(const QString& key, const QString& value) = 0;
    // Removing a key that is not there is no error.
    virtual void remove(const QString& key) = 0;
    // Every entry, in key order.
    virtual QMap<QString, QString> readAll() const = 0;
    virtual void removeAll() = 0;
};

// Kept in memory only: tests.
class MemorySecureStore final : public SecureStore {
public:
    std::optional<QString> read(const QString& key) const override;
    void write(const QString& key, const QString& value) override { _values.insert(key, value); }
    void remove(const QString& key) override { _values.remove(key); }
    QMap<QString, QString> readAll() const override { return _values; }
    void removeAll() override { _values.clear(); }

private:
    QMap<QString, QString> _values;
};

}  // namespace quenla::securestore
