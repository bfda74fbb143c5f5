#include "prefs/preferences_store.h"

namespace quenla::prefs {

namespace {

template <class T>
std::optional<T> typed(const QHash<QString, QVariant>& values, const QString& key, QMetaType::Type type) {
    const auto it = values.constFind(key);
    if (it == values.constEnd() || it->typeId() != type) return std::nullopt;
    return it->value<T>();
}

}  // namespace

std::optional<QString> MemoryPreferencesStore::getString(const QString& key) const {
    return typed<QString>(_values, key, QMetaType::QString);
}

std::optional<bool> MemoryPreferencesStore::getBool(const QString& key) const {
    return typed<bool>(_values, key, QMetaType::Bool);
}

std::optional<qint64> MemoryPreferencesStore::getInt(const QString& key) const {
    return typed<qint64>(_values, key, QMetaType::LongLong);
}

std::optional<QStringList> MemoryPreferencesStore::getStringList(const QString& key) const {
    return typed<QStringList>(_values, key, QMetaType::QStringList);
}

}  // namespace quenla::prefs
