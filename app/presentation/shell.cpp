/*
 * Gives QML access to the router and the language choice held in the application container.
 * Location, path and query are read from the router at each call, so nothing here is cached. A
 * language change goes to the translator first and then to the locale holder, whose listener
 * reports it back as chosenLocaleChanged.
 */
#include "presentation/shell.h"

#include "core/errors/entry_guard.h"
#include "core/localization/localization.h"
#include "core/routing/app_router.h"
#include "core/utils/logger.h"
#include "presentation/providers/app_container.h"
#include "presentation/providers/locale_provider.h"

#include <exception>

namespace quenla {

namespace {
const Logger kLanguageLog(QStringLiteral("LanguageSelectorButton"));
}

// The router is kept by reference, so it must outlive the shell. The locale holder has to exist by
// now for its later changes to be signalled.
Shell::Shell(QObject* parent) : QObject(parent), _router(appContainer().read(routerProvider)) {
    connect(&_router, &router::Router::locationChanged, this, &Shell::locationChanged);
    state::ProviderContainer& container = appContainer();
    if (container.exists(localeProvider))
        _localeSubscription = std::make_unique<state::Subscription>(
            container.read(localeProvider).listen([this](const AppLocale&, const AppLocale&) { emit chosenLocaleChanged(); }));
}

// Defined here because the header only forward-declares Subscription, and unique_ptr needs the
// complete type to delete it.
Shell::~Shell() = default;

QString Shell::location() const { return _router.location(); }
QString Shell::path() const { return _router.path(); }
bool Shell::knownPath() const { return _router.known(); }
QStringList Shell::locales() const { return kSupportedLocales; }

QString Shell::chosenLocale() const {
    return guardEntry("Shell.chosenLocale", QString(), [] {
        state::ProviderContainer& container = appContainer();
        if (container.exists(localeProvider)) return container.read(localeProvider).state().toString();
        return translator().locale();
    });
}

void Shell::go(const QString& location) {
    guardEntry("Shell.go", [&] { _router.go(location); });
}

QString Shell::queryValue(const QString& name) const {
    return guardEntry("Shell.queryValue", QString(), [&] { return _router.query().queryItemValue(name); });
}

QString Shell::languageName(const QString& locale) const {
    return guardEntry("Shell.languageName", locale, [&] { return getLanguageName(AppLocale::parse(locale)); });
}

void Shell::changeLanguage(const QString& locale) {
    try {
        kLanguageLog.info(QStringLiteral("Changing locale to: ") + locale);
        // The texts switch before any signal, so bindings that react to it already read the new
        // language. If this throws, the holder keeps the earlier choice.
        switchLocale(locale);
        state::ProviderContainer& container = appContainer();
        // With a holder, the constructor's listener emits the signal; without one it must be
        // emitted here.
        if (container.exists(localeProvider))
            container.read(localeProvider).setLocale(AppLocale::parse(locale));
        else
            emit chosenLocaleChanged();
    } catch (const std::exception& error) {
        kLanguageLog.error(QStringLiteral("Error changing language: ") + QString::fromUtf8(error.what()));
    } catch (...) {
        kLanguageLog.error(QStringLiteral("Error changing language: non-standard exception"));
    }
}

}  // namespace quenla
