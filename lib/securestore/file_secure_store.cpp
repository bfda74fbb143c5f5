/*
 * Loads a JSON object of base64 texts into a map when opened, unprotecting each value, and serves
 * reads from that map. A change is made on a copy, the whole copy is written to disk, and only
 * then does it replace the map. A throw from the write therefore leaves memory as it was.
 */
#include "securestore/file_secure_store.h"

#include "securestore/value_protection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace quenla::securestore {

FileSecureStore::FileSecureStore(QString path) : _path(std::move(path)) {
    QFile file(_path);
    // A missing file is an empty store; the first change creates it.
    if (!file.exists()) return;
    if (!file.open(QIODevice::ReadOnly))
        throw SecureStoreError("cannot open " + _path.toStdString() + ": " + file.errorString().toStdString());
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    // An existing but empty file is a parse error and throws; it does not count as an empty store.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw SecureStoreError("unreadable secure store " + _path.toStdString());
    const QJsonObject entries = document.object();
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (!it->isString()) throw SecureStoreError("unreadable secure store " + _path.toStdString());
        // Undoes persist() in reverse: base64 to protected bytes, then to UTF-8, then to text.
        const QByteArray bytes = QByteArray::fromBase64(it->toString().toLatin1());
        _values.insert(it.key(), QString::fromUtf8(unprotectValue(bytes)));
    }
}

std::optional<QString> FileSecureStore::read(const QString& key) const {
    const auto it = _values.constFind(key);
    if (it == _values.constEnd()) return std::nullopt;
    return *it;
}

void FileSecureStore::write(const QString& key, const QString& value) {
    auto next = _values;
    next.insert(key, value);
    persist(next);
    _values = std::move(next);
}

void FileSecureStore::remove(const QString& key) {
    // An absent key costs no rewrite of the file.
    if (!_values.contains(key)) return;
    auto next = _values;
    next.remove(key);
    persist(next);
    _values = std::move(next);
}

void FileSecureStore::removeAll() {
    // The file stays, holding an empty object.
    persist({});
    _values.clear();
}

void FileSecureStore::persist(const QMap<QString, QString>& values) {
    const QString folder = QFileInfo(_path).absolutePath();
    if (!QDir().mkpath(folder)) throw SecureStoreError("cannot create folder " + folder.toStdString());
    // Protected bytes need not be valid text, so base64 carries them through JSON.
    QJsonObject entries;
    for (auto it = values.begin(); it != values.end(); ++it)
        entries.insert(it.key(), QString::fromLatin1(protectValue(it->toUtf8()).toBase64()));
    writeFileAtomically(_path, QJsonDocument(entries).toJson(QJsonDocument::Compact));
}

}  // namespace quenla::securestore
