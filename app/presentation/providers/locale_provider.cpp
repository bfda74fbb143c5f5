#include "presentation/providers/locale_provider.h"

#include "core/utils/logger.h"

namespace quenla {

namespace {
const Logger kLog(QStringLiteral("LocaleProvider"));
}

LocaleNotifier::LocaleNotifier(prefs::PreferencesStore& store, std::optional<AppLocale> saved)
    : StateNotifier(saved.value_or(AppLocale{QStringLiteral("en"), QStringLiteral("US")})), _store(store) {
    kLog.info(QStringLiteral("Initialized with locale: ") + state().toString());
}

void LocaleNotifier::setLocale(const AppLocale& locale) {
    if (!isSupportedLanguage(locale.language)) {
        kLog.warning(QStringLiteral("Attempted to set unsupported locale: ") + locale.toString());
        return;
    }
    setState(locale);
    _store.setString(kLocaleKey, locale.toString());
    kLog.info(QStringLiteral("Locale changed to: ") + locale.toString());
}

const state::Provider<LocaleNotifier> localeProvider{QStringLiteral("localeProvider")};

}  // namespace quenla
