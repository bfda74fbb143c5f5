#pragma once

#include "prefs/preferences_store.h"
#include "securestore/secure_store.h"

#include <QString>

#include <memory>

namespace quenla {

// The till's own folder in the user profile's application-data location.
QString appDataFolder();

// Creates the folder when missing and makes it 0700. Throws std::runtime_error when it cannot
// be created.
void makePrivateFolder(const QString& folder);

// Removes the temp files that writes interrupted by a kill left in the folder; call it only
// while this process holds the profile's lock.
void removeLeftoverTempFiles(const QString& folder);

// Renames a damaged file to "<file>.damaged-<UTC time>" and gives the new path; throws
// std::runtime_error when it cannot be moved.
QString moveAside(const QString& path);

// The preferences file in the app-data folder. A file that cannot be read is moved aside and
// the store starts empty.
std::unique_ptr<prefs::PreferencesStore> openPreferencesStore(const QString& folder = appDataFolder());

// The secure store of the app-data folder: the session's Secret Service where one runs (a
// desktop session; not under Qt's test mode), which then takes over the values of an older
// file; elsewhere a file of mode 0600 (protected per user on Windows). A file that cannot be read is moved aside and the
// store starts empty.
std::unique_ptr<securestore::SecureStore> openSecureStore(const QString& folder = appDataFolder());

// The same without looking for a Secret Service.
std::unique_ptr<securestore::SecureStore> openFileSecureStore(const QString& folder);

}  // namespace quenla
