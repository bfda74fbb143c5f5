/*
 * Takes the program from launch to something on screen by calling the steps in one fixed order,
 * and turns a std::exception from a step into a crash entry and a failure screen. The preferences
 * store opened early on is the shared piece: localization, registrations, the saved locale and the
 * state holders all read from it.
 */
#include "composition/startup.h"

#include "core/errors/crash_trail.h"
#include "core/errors/exceptions.h"
#include "core/theme/theme_mode.h"
#include "presentation/providers/auto_lock_provider.h"
#include "presentation/providers/locale_provider.h"
#include "presentation/widgets/tables/table_selection_sheet.h"

#include <exception>

namespace quenla {

bool runStartup(StartupSteps& steps) {
    try {
        steps.bindToolkit();
        steps.installCrashHooks();
        steps.addTrustedRoots();
        const std::shared_ptr<prefs::PreferencesStore> store = steps.openPreferences();
        // A null store becomes an exception here because the lines below dereference it.
        if (!store) throw std::runtime_error("the preferences store did not open");
        steps.initLocalization(*store);
        steps.loadVersion();
        steps.initBoxStoreFolder();
        steps.loadRunnerBookkeeping();
        steps.setupDependencyInjection(store);
        steps.initOrderAlert();
        const std::optional<AppLocale> saved = readSavedLocale(*store);
        steps.buildStateHolders(*store, saved);
        if (!steps.showRoot()) throw std::runtime_error("the main screen did not load");
        return true;
    } catch (const std::exception& error) {
        writeCrashToDeviceLog(crashLogLine(error, currentStackTrace()));
        // Showing the failure may throw as well; that second error gets its own crash entry and
        // the result is false.
        try {
            return steps.showStartFailure(errorText(error));
        } catch (const std::exception& failure) {
            writeCrashToDeviceLog(crashLogLine(failure, currentStackTrace()));
            return false;
        }
    }
}

void buildStateHolders(state::ProviderContainer& container, prefs::PreferencesStore& store,
                       const std::optional<AppLocale>& savedLocale) {
    container.overrideWith(localeProvider, std::make_shared<LocaleNotifier>(store, savedLocale));
    container.overrideWith(themeModeProvider, std::make_shared<ThemeModeNotifier>(store));
    container.overrideWith(autoLockSettingsProvider, std::make_shared<AutoLockSettingsNotifier>(store));
    container.overrideWith(tableSelectionProvider, std::shared_ptr<TableSelection>(std::make_shared<TableSelectionSheet>()));
}

QString startLocale(const prefs::PreferencesStore& store, const QString& systemLocale) {
    const std::optional<QString> stored = store.getString(kLocaleKey);
    // An empty stored text counts as none: with "" stored and "en_US" from the system, "en_US" is
    // parsed and matched.
    return matchSupportedLocale(AppLocale::parse(stored && !stored->isEmpty() ? *stored : systemLocale));
}

}  // namespace quenla
