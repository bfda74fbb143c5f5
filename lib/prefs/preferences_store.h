#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>
#include <stdexcept>

namespace quenla::prefs {

// The disk refused a write; the store keeps the value it had before.
class PreferencesError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A store of strings, booleans, integers and string lists under text keys.
// A read of a key that holds another kind gives nothing.
class PreferencesStore {
public:
    virtual ~PreferencesStore() = default;

    virtual std::optional<QString> getString(const QString& key) const = 0;
    virtual std::optional<bool> getBool(const QString& key) const = 0;
    virtual std::optional<qint64> getInt(const QString& key) const = 0;
    virtual std::optional<QStringList> getStringList(const QString& key) const = 0;

    virtual void setString(const QString& key, const QString& value) = 0;
    virtual void setBool(const QString& key, bool value) = 0;
    virtual void setInt(const QString& key, qint64 value) = 0;
    virtual void setStringList(const QString& key, const QStringList& value) = 0;

    virtual void remove(const QString& key) = 0;
    virtual bool contains(const QString& key) const = 0;
    virtual QStringList keys() const = 0;
    // Removes every key.
    virtual void clear() {
        for (const QString& key : keys()) remove(key);
    }
};

// Kept in memory only: tests and a first run before the disk store opens.
class MemoryPreferencesStore final : public PreferencesStore {
public:
    std::optional<QString> getString(const QString& key) const override;
    std::optional<bool> getBool(const QString& key) const override;
    std::optional<qint64> getInt(const QString& key) const override;
    std::optional<QStringList> getStringList(const QString& key) const override;

    void setString(const QString& key, const QString& value) override { _values.insert(key, value); }
    void setBool(const QString& key, bool value) override { _values.insert(key, value); }
    void setInt(const QString& key, qint64 value) override { _values.insert(key, value); }
    void setStringList(const QString& key, const QStringList& value) override { _values.insert(key, value); }

    void remove(const QString& key) override { _values.remove(key); }
    bool contains(const QString& key) const override { return _values.contains(key); }
    QStringList keys() const override { return _values.keys(); }
    void clear() override { _values.clear(); }

private:
    QHash<QString, QVariant> _values;
};

}  // namespace quenla::prefs

#include <QSettings>

#include <functional>
#include <memory>

namespace quenla::prefs {

// An INI file read into memory when opened; reads come from memory, every change is written
// through before the call returns. Each value carries its kind in the file, so a boolean
// reads back as a boolean and an integer as an integer.
class IniPreferencesStore final : public PreferencesStore {
public:
    explicit IniPreferencesStore(const QString& path);
    ~IniPreferencesStore() override;

    QString path() const;

    std::optional<QString> getString(const QString& key) const override { return _memory.getString(key); }
    std::optional<bool> getBool(const QString& key) const override { return _memory.getBool(key); }
    std::optional<qint64> getInt(const QString& key) const override { return _memory.getInt(key); }
    std::optional<QStringList> getStringList(const QString& key) const override {
        return _memory.getStringList(key);
    }

    void setString(const QString& key, const QString& value) override;
    void setBool(const QString& key, bool value) override;
    void setInt(const QString& key, qint64 value) override;
    void setStringList(const QString& key, const QStringList& value) override;

    void remove(const QString& key) override;
    bool contains(const QString& key) const override { return _memory.contains(key); }
    QStringList keys() const override { return _memory.keys(); }
    void clear() override;

private:
    void store(const QString& key, const QString& encoded, const std::function<void()>& apply);
    void flush();
    void renew();

    std::unique_ptr<QSettings> _settings;
    bool _stale = false;  // the settings object failed a write
    MemoryPreferencesStore _memory;
};

}  // namespace quenla::prefs
