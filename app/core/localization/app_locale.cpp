/*
 * Parses locale codes and picks which supported locale serves a wanted one. A saved preference is
 * checked by language only, and matchSupportedLocale then settles the country.
 */
#include "core/localization/app_locale.h"

#include "core/localization/localization.h"

namespace quenla {

AppLocale AppLocale::parse(const QString& text) {
    // "uk_UA" gives uk and UA, "uk" leaves the country empty, and pieces past the second are
    // dropped.
    const QStringList pieces = text.split(u'_');
    return {pieces.value(0), pieces.size() >= 2 ? pieces.at(1) : QString()};
}

bool isSupportedLanguage(const QString& language) {
    for (const QString& locale : kSupportedLocales)
        if (locale.section(u'_', 0, 0) == language) return true;
    return false;
}

std::optional<AppLocale> readSavedLocale(const prefs::PreferencesStore& store) {
    const std::optional<QString> saved = store.getString(kLocaleKey);
    if (!saved || saved->isEmpty()) return std::nullopt;
    const AppLocale locale = AppLocale::parse(*saved);
    // The country is not checked: a saved "en_GB" is returned as it is, and matchSupportedLocale
    // maps it to en_US.
    if (!isSupportedLanguage(locale.language)) return std::nullopt;
    return locale;
}

// Two passes, so that an exact match further down the list beats a mere language match above it.
QString matchSupportedLocale(const AppLocale& wanted) {
    for (const QString& locale : kSupportedLocales)
        if (AppLocale::parse(locale) == wanted) return locale;
    for (const QString& locale : kSupportedLocales)
        if (AppLocale::parse(locale).language == wanted.language) return locale;
    return kFallbackLocale;
}

QString getLanguageName(const AppLocale& locale) {
    if (locale.language == u"en") return QStringLiteral("English");
    if (locale.language == u"ar") return QStringLiteral("العربية");
    if (locale.language == u"ru") return QStringLiteral("Русский");
    if (locale.language == u"uk") return QStringLiteral("Українська");
    return locale.language;
}

}  // namespace quenla
