/*
 * Keeps the chosen theme mode in step with the preferences store. Construction starts from light
 * and then reads the saved text; setThemeMode updates the state first and the store second.
 * Reading and writing share themeModeStoredForm, so the two spellings cannot drift apart.
 */
#include "core/theme/theme_mode.h"

#include "core/utils/logger.h"

#include <exception>

namespace quenla {

namespace {
const Logger kThemeModeProviderLog(QStringLiteral("ThemeModeProvider"));
// The modes that can be read back: one left out here would be stored but come back as light.
constexpr ThemeMode kModes[] = {ThemeMode::system, ThemeMode::light, ThemeMode::dark};
}  // namespace

QString themeModeStoredForm(ThemeMode mode) {
    switch (mode) {
        case ThemeMode::system: return QStringLiteral("ThemeMode.system");
        case ThemeMode::light: return QStringLiteral("ThemeMode.light");
        case ThemeMode::dark: return QStringLiteral("ThemeMode.dark");
    }
    return QStringLiteral("ThemeMode.light");
}

std::optional<ThemeMode> themeModeFromStoredForm(const QString& text) {
    for (ThemeMode mode : kModes)
        if (themeModeStoredForm(mode) == text) return mode;
    return std::nullopt;
}

ThemeModeNotifier::ThemeModeNotifier(prefs::PreferencesStore& store) : StateNotifier(ThemeMode::light), _store(store) {
    loadSavedThemeMode();
}

void ThemeModeNotifier::loadSavedThemeMode() {
    try {
        const std::optional<QString> saved = _store.getString(kThemeModeKey);
        if (!saved) {
            kThemeModeProviderLog.info(QStringLiteral("No saved theme mode, using light"));
            return;
        }
        // Unrecognised text, such as "dark" without its prefix, falls back to light; the stored
        // text stays as it is.
        setState(themeModeFromStoredForm(*saved).value_or(ThemeMode::light));
        kThemeModeProviderLog.info(QStringLiteral("Loaded saved theme mode: ") + themeModeStoredForm(state()));
    } catch (const std::exception& error) {
        // A failed read ends here, so the notifier is still built, in light mode.
        kThemeModeProviderLog.error(QStringLiteral("Error loading saved theme mode: ") + QString::fromUtf8(error.what()));
    }
}

void ThemeModeNotifier::setThemeMode(ThemeMode mode) {
    setState(mode);
    _store.setString(kThemeModeKey, themeModeStoredForm(mode));
    kThemeModeProviderLog.info(QStringLiteral("Theme mode changed to: ") + themeModeStoredForm(mode));
}

const state::Provider<ThemeModeNotifier> themeModeProvider{QStringLiteral("themeModeProvider")};

}  // namespace quenla
