/*
 * Holds the chosen locale, starting from the saved one, and writes each accepted change to the
 * preferences.
 */
#include "presentation/providers/locale_provider.h"

#include "core/utils/logger.h"

namespace quenla {

namespace {
const Logger kLocaleProviderLog(QStringLiteral("LocaleProvider"));
}

// Without a saved choice the start is en with US, which is not stored until setLocale accepts a
// locale.
LocaleNotifier::LocaleNotifier(prefs::PreferencesStore& store, std::optional<AppLocale> saved)
    : StateNotifier(saved.value_or(AppLocale{QStringLiteral("en"), QStringLiteral("US")})), _store(store) {
    kLocaleProviderLog.info(QStringLiteral("Initialized with locale: ") + state().toString());
}

void LocaleNotifier::setLocale(const AppLocale& locale) {
    if (!isSupportedLanguage(locale.language)) {
        kLocaleProviderLog.warning(QStringLiteral("Attempted to set unsupported locale: ") + locale.toString());
        return;
    }
    // Listeners hear of the locale before it is stored.
    setState(locale);
    _store.setString(kLocaleKey, locale.toString());
    kLocaleProviderLog.info(QStringLiteral("Locale changed to: ") + locale.toString());
}

// Has no factory, so the override must be in place before the first read.
const state::Provider<LocaleNotifier> localeProvider{QStringLiteral("localeProvider")};

}  // namespace quenla
