/*
 * Keeps typed settings in a hash in memory and writes each change to an INI file as a tagged
 * string. Opening restricts the file's mode, loads the settings object and decodes its string
 * values into memory, so later reads touch only the hash. A setter encodes its value, syncs it to
 * disk and touches memory only after the sync reports no error. When the sync fails, the old value
 * goes back into the settings object, the object is marked stale, and the next change replaces it
 * before doing anything else.
 */
#include "prefs/preferences_store.h"

namespace quenla::prefs {

namespace {

template <class T>
std::optional<T> typed(const QHash<QString, QVariant>& values, const QString& key, QMetaType::Type type) {
    // The kind must match exactly; QVariant's own conversions are not used. A stored integer 1
    // gives nothing when read as a boolean or a text, although QVariant could convert it.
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

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace quenla::prefs {

namespace {

// "s:" text, "b:" true/false, "i:" decimal, "l:" JSON array of texts.
QString encodeList(const QStringList& list) {
    return QStringLiteral("l:") +
           QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(list)).toJson(QJsonDocument::Compact));
}

void decodeInto(MemoryPreferencesStore& memory, const QString& key, const QString& encoded) {
    // Drops the two-character tag: "i:42" leaves "42". A text shorter than two characters matches
    // no prefix below, and "s:" alone is a stored empty text.
    const QString body = encoded.mid(2);
    if (encoded.startsWith(QLatin1String("s:"))) {
        memory.setString(key, body);
    } else if (encoded.startsWith(QLatin1String("b:"))) {
        // Just the two exact words count; with another body the key stays absent from memory.
        if (body == QLatin1String("true")) memory.setBool(key, true);
        else if (body == QLatin1String("false")) memory.setBool(key, false);
    } else if (encoded.startsWith(QLatin1String("i:"))) {
        bool ok = false;
        const qint64 value = body.toLongLong(&ok);
        // toLongLong clears ok for text that is no number and for one outside 64 bits, so such a
        // key is skipped rather than read as 0.
        if (ok) memory.setInt(key, value);
    } else if (encoded.startsWith(QLatin1String("l:"))) {
        const QJsonDocument document = QJsonDocument::fromJson(body.toUtf8());
        if (!document.isArray()) return;
        // Built aside and stored only when complete: one item that is not a text drops the whole
        // list, not just that item. "l:[]" is valid and gives an empty list.
        QStringList list;
        for (const QJsonValue& item : document.array()) {
            if (!item.isString()) return;
            list << item.toString();
        }
        memory.setStringList(key, list);
    }
    // Anything else was not written by this store and is left out.
}

// The file is created empty with mode 0600 before the first write: the settings object keeps
// the mode of the file it replaces.
void makePrivate(const QString& path) {
    const QFileDevice::Permissions privateMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    QFile file(path);
    if (file.exists()) {
        file.setPermissions(privateMode);
        return;
    }
    // A failure here shows at the first write.
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly, privateMode)) file.close();
}

}  // namespace

IniPreferencesStore::IniPreferencesStore(const QString& path) {
    // Must come before the settings object, which would otherwise write a new file with its
    // default mode.
    makePrivate(path);
    _settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
    // The constructor has already tried to load the file, so an access or format error shows here,
    // before memory is filled.
    if (_settings->status() != QSettings::NoError)
        throw PreferencesError("cannot read preferences " + path.toStdString());
    for (const QString& key : _settings->allKeys()) {
        const QVariant value = _settings->value(key);
        // An INI value with an unquoted comma reads back as a list, not a text; such entries stay
        // in the file but never reach memory.
        if (value.typeId() == QMetaType::QString) decodeInto(_memory, key, value.toString());
    }
}

IniPreferencesStore::~IniPreferencesStore() = default;

QString IniPreferencesStore::path() const { return _settings->fileName(); }

void IniPreferencesStore::flush() {
    // sync() reports nothing itself, so the outcome has to be read from status().
    _settings->sync();
    if (_settings->status() == QSettings::NoError) return;
    // Set before the throw so that the next change starts with a fresh settings object.
    _stale = true;
    throw PreferencesError("cannot write preferences " + _settings->fileName().toStdString());
}

void IniPreferencesStore::renew() {
    if (!_stale) return;
    // A settings object keeps its first error for good. The new one takes over the changes the
    // old one could not write (rolled back to what the store holds) and writes them with the
    // next change, once the disk takes it.
    const QString path = _settings->fileName();
    // The new object is built before the assignment destroys the old one; settings objects on the
    // same path in one process share their unwritten changes.
    _settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
    _stale = false;
}

// Shared path of the setters. `apply` makes the matching change in memory and runs last, so when
// this throws, reads still give the old value.
void IniPreferencesStore::store(const QString& key, const QString& encoded, const std::function<void()>& apply) {
    renew();
    const QVariant before = _settings->value(key);
    _settings->setValue(key, encoded);
    try {
        flush();
    } catch (...) {
        // Without this, a later sync would write a value the caller was told had failed. If the
        // key held "s:dark" and writing "s:light" fails, "s:dark" is put back; an invalid `before`
        // means the key was absent, so it is removed.
        if (before.isValid()) _settings->setValue(key, before);
        else _settings->remove(key);
        throw;
    }
    apply();
}

void IniPreferencesStore::setString(const QString& key, const QString& value) {
    store(key, QStringLiteral("s:") + value, [&] { _memory.setString(key, value); });
}

void IniPreferencesStore::setBool(const QString& key, bool value) {
    store(key, value ? QStringLiteral("b:true") : QStringLiteral("b:false"), [&] { _memory.setBool(key, value); });
}

void IniPreferencesStore::setInt(const QString& key, qint64 value) {
    store(key, QStringLiteral("i:") + QString::number(value), [&] { _memory.setInt(key, value); });
}

void IniPreferencesStore::setStringList(const QString& key, const QStringList& value) {
    store(key, encodeList(value), [&] { _memory.setStringList(key, value); });
}

void IniPreferencesStore::remove(const QString& key) {
    renew();
    const QVariant before = _settings->value(key);
    _settings->remove(key);
    try {
        flush();
    } catch (...) {
        // An absent key needs no rollback.
        if (before.isValid()) _settings->setValue(key, before);
        throw;
    }
    _memory.remove(key);
}

void IniPreferencesStore::clear() {
    renew();
    // The copy is taken from the settings object rather than from memory, so a failed clear also
    // restores entries that were never decoded.
    QHash<QString, QVariant> before;
    for (const QString& key : _settings->allKeys()) before.insert(key, _settings->value(key));
    _settings->clear();
    try {
        flush();
    } catch (...) {
        for (auto it = before.begin(); it != before.end(); ++it) _settings->setValue(it.key(), *it);
        throw;
    }
    _memory.clear();
}

}  // namespace quenla::prefs
