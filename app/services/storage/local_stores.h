#pragma once

#include "prefs/preferences_store.h"
#include "securestore/secure_store.h"

#include <QString>

#include <memory>

namespace quenla {

// The till's own folder in the user profile's application-data location.
QString appDataFolder();

// The preferences file in the app-data folder.
std::unique_ptr<prefs::PreferencesStore> openPreferencesStore(const QString& folder = appDataFolder());
// The secure-store file in the app-data folder (protected per user on Windows, mode 0600 elsewhere).
std::unique_ptr<securestore::SecureStore> openSecureStore(const QString& folder = appDataFolder());

}  // namespace quenla
