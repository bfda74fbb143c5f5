#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace quenla::prefs {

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

private:
    QHash<QString, QVariant> _values;
};

}  // namespace quenla::prefs
