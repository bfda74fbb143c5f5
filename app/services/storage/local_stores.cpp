#include "services/storage/local_stores.h"

#include "securestore/file_secure_store.h"

#include <QDir>
#include <QStandardPaths>

namespace quenla {

QString appDataFolder() { return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation); }

std::unique_ptr<prefs::PreferencesStore> openPreferencesStore(const QString& folder) {
    QDir().mkpath(folder);
    return std::make_unique<prefs::IniPreferencesStore>(QDir(folder).filePath(QStringLiteral("preferences") +
                                                                              QStringLiteral(".ini")));
}

std::unique_ptr<securestore::SecureStore> openSecureStore(const QString& folder) {
    return std::make_unique<securestore::FileSecureStore>(QDir(folder).filePath(QStringLiteral("secure_store.json")));
}

}  // namespace quenla
