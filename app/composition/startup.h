#pragma once

#include "core/localization/app_locale.h"
#include "prefs/preferences_store.h"
#include "state/provider.h"

#include <memory>
#include <optional>

namespace quenla {

// The steps of start-up, run one after the other by runStartup in their fixed order.
class StartupSteps {
public:
    virtual ~StartupSteps() = default;
    virtual void bindToolkit() = 0;
    virtual void installCrashHooks() = 0;
    virtual void addTrustedRoots() = 0;
    virtual std::shared_ptr<prefs::PreferencesStore> openPreferences() = 0;
    virtual void initLocalization(const prefs::PreferencesStore& store) = 0;
    virtual void loadVersion() = 0;
    virtual void initBoxStoreFolder() = 0;
    virtual void loadRunnerBookkeeping() = 0;
    virtual void setupDependencyInjection(const std::shared_ptr<prefs::PreferencesStore>& store) = 0;
    virtual void initOrderAlert() = 0;
    virtual void buildStateHolders(prefs::PreferencesStore& store, const std::optional<AppLocale>& savedLocale) = 0;
    virtual bool showRoot() = 0;
    // Shows why the start failed in place of the root; false when even that cannot be shown.
    virtual bool showStartFailure(const QString& reason) {
        Q_UNUSED(reason);
        return false;
    }
};

// Runs the steps; the saved locale is read between the order alert and the holders. An
// error of a step (or a root that did not load) is written as a crash entry, the steps after
// it are not run and the failure is shown instead. True when there is something to show.
bool runStartup(StartupSteps& steps);

// Overrides the holders that need the preferences store: locale, theme mode and auto-lock
// settings.
void buildStateHolders(state::ProviderContainer& container, prefs::PreferencesStore& store,
                       const std::optional<AppLocale>& savedLocale);

// The locale the texts start in: the stored "locale" when there is one, else the system's.
QString startLocale(const prefs::PreferencesStore& store, const QString& systemLocale);

}  // namespace quenla
