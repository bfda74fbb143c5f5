#pragma once

#include "prefs/preferences_store.h"
#include "state/provider.h"
#include "state/state_notifier.h"

#include <QString>

#include <optional>

namespace quenla {

enum class ThemeMode { system, light, dark };

inline const QString kThemeModeKey = QStringLiteral("app_theme_mode");

// "ThemeMode.system", "ThemeMode.light", "ThemeMode.dark".
QString themeModeStoredForm(ThemeMode mode);
// Exactly one of the three stored forms, else nothing.
std::optional<ThemeMode> themeModeFromStoredForm(const QString& text);

// The chosen theme mode, stored as "app_theme_mode". Starts light, then loads the saved mode.
class ThemeModeNotifier : public state::StateNotifier<ThemeMode> {
public:
    explicit ThemeModeNotifier(prefs::PreferencesStore& store);

    // Shown at once, then stored (also when it is the current mode).
    void setThemeMode(ThemeMode mode);

private:
    void loadSavedThemeMode();

    prefs::PreferencesStore& _store;
};

// No usable default: start-up overrides it with a ThemeModeNotifier on the preferences store.
extern const state::Provider<ThemeModeNotifier> themeModeProvider;

}  // namespace quenla
