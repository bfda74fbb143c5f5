#pragma once

#include "core/localization/app_locale.h"
#include "prefs/preferences_store.h"
#include "state/provider.h"
#include "state/state_notifier.h"

#include <optional>

namespace quenla {

// The chosen locale and its "locale" preference. Switching the texts on screen is the
// translation service's job (switchLocale); this holder keeps the choice.
class LocaleNotifier : public state::StateNotifier<AppLocale> {
public:
    LocaleNotifier(prefs::PreferencesStore& store, std::optional<AppLocale> saved);

    // Publishes and stores a locale of a supported language; any other changes nothing.
    void setLocale(const AppLocale& locale);

private:
    prefs::PreferencesStore& _store;
};

// No usable default: start-up overrides it with a LocaleNotifier on the preferences store.
extern const state::Provider<LocaleNotifier> localeProvider;

}  // namespace quenla
