/*
 * Keeps a map of values in memory and stores it as one JSON object in a single keychain entry. The
 * constructor reads the entry; each change builds a new map, writes it whole through persist() and
 * swaps it in only after the write succeeded. The keychain jobs are asynchronous, and runJob()
 * turns each into a blocking call.
 */
#include "securestore/keychain_secure_store.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>

#include <qt6keychain/keychain.h>

namespace quenla::securestore {

namespace {

const QString kSecretService = QStringLiteral("org.freedesktop.secrets");

// Starts the job and waits for its end; user input waits meanwhile.
void runJob(QKeychain::Job& job) {
    // The callers keep the job on the stack and read its error and data after it ends, so it must
    // not delete itself.
    job.setAutoDelete(false);
    // Without a usable keychain the job fails instead of storing the value unencrypted.
    job.setInsecureFallback(false);
    QEventLoop loop;
    bool done = false;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        done = true;
        loop.quit();
    });
    job.start();
    // If the job finished inside start(), quit() came before the loop ran and would have no
    // effect, so exec() would wait for ever; `done` prevents that. Timers and sockets are still
    // served during the wait, so other code can run before this returns.
    if (!done) loop.exec(QEventLoop::ExcludeUserInputEvents);
}

[[noreturn]] void fail(const char* what, const QKeychain::Job& job) {
    throw SecureStoreError(std::string(what) + " the Secret Service: " + job.errorString().toStdString());
}

}  // namespace

KeychainSecureStore::KeychainSecureStore(QString service, QString entry)
    : _service(std::move(service)), _entry(std::move(entry)) {
    QKeychain::ReadPasswordJob job(_service);
    job.setKey(_entry);
    runJob(job);
    // No entry yet means an empty store; the first write creates the entry.
    if (job.error() == QKeychain::EntryNotFound) return;
    if (job.error() != QKeychain::NoError) fail("cannot read from", job);
    const QJsonDocument document = QJsonDocument::fromJson(job.binaryData());
    // Data that does not parse gives a null document, which is no object, so it ends here too.
    if (!document.isObject()) throw SecureStoreError("the Secret Service holds an unreadable secure store");
    const QJsonObject entries = document.object();
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (!it->isString()) throw SecureStoreError("the Secret Service holds an unreadable secure store");
        _values.insert(it.key(), it->toString());
    }
}

std::optional<QString> KeychainSecureStore::read(const QString& key) const {
    const auto it = _values.constFind(key);
    if (it == _values.constEnd()) return std::nullopt;
    return *it;
}

void KeychainSecureStore::write(const QString& key, const QString& value) {
    // Changing the copy keeps the held values intact if persist() throws.
    auto next = _values;
    next.insert(key, value);
    persist(next);
    _values = std::move(next);
}

void KeychainSecureStore::remove(const QString& key) {
    if (!_values.contains(key)) return;
    auto next = _values;
    next.remove(key);
    persist(next);
    _values = std::move(next);
}

void KeychainSecureStore::removeAll() {
    // Writes an empty object; the entry itself is not deleted.
    persist({});
    _values.clear();
}

void KeychainSecureStore::adopt(const QMap<QString, QString>& values) {
    auto next = _values;
    // Values already held win: with a=1 held, adopting a=2 and b=3 gives a=1 and b=3.
    for (auto it = values.begin(); it != values.end(); ++it)
        if (!next.contains(it.key())) next.insert(it.key(), *it);
    // Nothing new to take, so the service is not called.
    if (next == _values) return;
    persist(next);
    _values = std::move(next);
}

void KeychainSecureStore::persist(const QMap<QString, QString>& values) {
    QJsonObject entries;
    for (auto it = values.begin(); it != values.end(); ++it) entries.insert(it.key(), *it);
    QKeychain::WritePasswordJob job(_service);
    job.setKey(_entry);
    job.setBinaryData(QJsonDocument(entries).toJson(QJsonDocument::Compact));
    runJob(job);
    if (job.error() != QKeychain::NoError) fail("cannot write to", job);
}

bool secretServiceAvailable() {
    const QDBusConnection bus = QDBusConnection::sessionBus();
    // A session without a bus counts as having no service.
    if (!bus.isConnected() || !bus.interface()) return false;
    // Only a service that already runs: starting one on demand (a bus launched for a bare X
    // display) makes a keyring daemon ask for a new password in the middle of a login.
    return bus.interface()->isServiceRegistered(kSecretService);
}

}  // namespace quenla::securestore
