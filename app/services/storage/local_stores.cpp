/*
 * Opens the preferences and the secure store in a private folder, and keeps start-up going when a
 * file cannot be read: the file is renamed, not deleted, and the store is opened again without it.
 * Outside Windows the secure store is first sought in the Secret Service, which takes over the
 * values of an existing file; any failure there leads back to the file.
 */
#include "services/storage/local_stores.h"

#include "core/utils/clock.h"
#include "core/utils/logger.h"
#include "securestore/file_secure_store.h"
#ifndef _WIN32
#include "securestore/keychain_secure_store.h"
#endif

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>

#include <stdexcept>

namespace quenla {

namespace {

const Logger kLocalStoresLog(QStringLiteral("LocalStores"));
const QString kPreferencesFile = QStringLiteral("preferences") + QStringLiteral(".ini");  // not a message key
const QString kSecureStoreFile = QStringLiteral("secure_store.json");
// The Secret Service entry of a profile is named by its folder.
const QString kKeychainService = QStringLiteral("Quenla POS");

}  // namespace

QString appDataFolder() { return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation); }

void makePrivateFolder(const QString& folder) {
    // mkpath also succeeds for a folder that exists, so each opening may call this again.
    if (!QDir().mkpath(folder)) throw std::runtime_error("cannot create the folder " + folder.toStdString());
    // The execute right is what lets the owner enter a folder.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

void removeLeftoverTempFiles(const QString& folder) {
    // "<store file>.XXXXXX" of a unique temp file, and the ".tmp" of older versions. Six lower-case
    // letters are more likely a word ("backup") than a random name, and are kept.
    static const QRegularExpression temp(QStringLiteral("^(preferences\\.ini|secure_store\\.json)\\.([A-Za-z0-9]{6}|tmp)$"));
    static const QRegularExpression word(QStringLiteral("\\.[a-z]{6}$"));
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        // "secure_store.json.aB3xYz" and "preferences.ini.tmp" are removed;
        // "preferences.ini.backup" is kept as a word. Names that do not start with one of the two
        // store files are never touched.
        if (!temp.match(name).hasMatch() || word.match(name).hasMatch()) continue;
        if (QFile::remove(dir.filePath(name))) kLocalStoresLog.info(QStringLiteral("Removed the leftover temp file ") + name);
        else kLocalStoresLog.warning(QStringLiteral("Cannot remove the leftover temp file ") + name);
    }
}

QString moveAside(const QString& path) {
    const QString stamp = appClock().now().toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = path + QStringLiteral(".damaged-") + stamp;
    // A second file set aside within the same second gets "-2" after the stamp, the next one "-3",
    // so an earlier damaged file is not in the way of the rename.
    for (int n = 2; QFile::exists(aside); ++n) aside = path + QStringLiteral(".damaged-%1-%2").arg(stamp).arg(n);
    if (!QFile::rename(path, aside)) throw std::runtime_error("cannot move " + path.toStdString() + " aside");
    return aside;
}

std::unique_ptr<prefs::PreferencesStore> openPreferencesStore(const QString& folder) {
    makePrivateFolder(folder);
    const QString path = QDir(folder).filePath(kPreferencesFile);
    try {
        return std::make_unique<prefs::IniPreferencesStore>(path);
    } catch (const prefs::PreferencesError& error) {
        // Without a file the error cannot come from its content, and moving it aside would not
        // help, so the caller gets the original error.
        if (!QFile::exists(path)) throw;
        const QString aside = moveAside(path);
        kLocalStoresLog.warning(QStringLiteral("The preferences file could not be read (%1); it was moved to %2 and the "
                                    "preferences start empty")
                         .arg(QString::fromStdString(error.what()), aside));
        // This second try has no handler: if it fails as well, the error goes to the caller.
        return std::make_unique<prefs::IniPreferencesStore>(path);
    }
}

std::unique_ptr<securestore::SecureStore> openFileSecureStore(const QString& folder) {
    makePrivateFolder(folder);
    const QString path = QDir(folder).filePath(kSecureStoreFile);
    try {
        return std::make_unique<securestore::FileSecureStore>(path);
    } catch (const securestore::SecureStoreError& error) {
        if (!QFile::exists(path)) throw;
        // The unreadable file stays beside the new one under the name in the log, but its secrets
        // are not carried over.
        const QString aside = moveAside(path);
        kLocalStoresLog.warning(QStringLiteral("The secure store could not be read (%1); it was moved to %2 and the secure "
                                    "store starts empty")
                         .arg(QString::fromStdString(error.what()), aside));
        return std::make_unique<securestore::FileSecureStore>(path);
    }
}

std::unique_ptr<securestore::SecureStore> openSecureStore(const QString& folder) {
#ifndef _WIN32
    // Tests keep away from the keyring of the desktop they run in.
    if (!QStandardPaths::isTestModeEnabled() && securestore::secretServiceAvailable()) {
        try {
            // The absolute folder path is part of the entry, so two data folders do not share
            // their secrets.
            auto keychain = std::make_unique<securestore::KeychainSecureStore>(kKeychainService,
                                                                               QDir(folder).absolutePath());
            const QString path = QDir(folder).filePath(kSecureStoreFile);
            if (QFile::exists(path)) {
                // Values of the file move into the Secret Service; the file then goes.
                keychain->adopt(openFileSecureStore(folder)->readAll());
                // Opening a damaged file has already moved it aside, so nothing is left to remove
                // and no warning is due.
                if (!QFile::exists(path)) {
                } else if (QFile::remove(path)) {
                    kLocalStoresLog.info(QStringLiteral("The secure-store file was moved into the Secret Service"));
                } else {
                    // A file that stays is adopted again at the next opening.
                    kLocalStoresLog.warning(QStringLiteral("Cannot remove the secure-store file after moving it into the Secret Service"));
                }
            }
            kLocalStoresLog.info(QStringLiteral("Secrets are kept in the Secret Service of the session"));
            return keychain;
        } catch (const std::exception& error) {
            // Not passed on: control goes on to the file store below.
            kLocalStoresLog.warning(QStringLiteral("The Secret Service cannot be used: ") + QString::fromStdString(error.what()));
        }
    }
    kLocalStoresLog.warning(QStringLiteral("No Secret Service: secrets are kept in a file of mode 0600, not encrypted at rest"));
#endif
    return openFileSecureStore(folder);
}

}  // namespace quenla
