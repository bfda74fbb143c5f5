#pragma once

#include "prefs/preferences_store.h"

#include <QString>

#include <optional>

namespace quenla {

// A language code with an optional country code.
struct AppLocale {
    QString language;
    QString country;

    // "uk_UA", or the language alone without a country.
    QString toString() const { return country.isEmpty() ? language : language + u'_' + country; }
    static AppLocale parse(const QString& text);
    bool operator==(const AppLocale&) const = default;
};

inline const QString kLocaleKey = QStringLiteral("locale");

// True for the languages the till speaks: en, ar, ru, uk.
bool isSupportedLanguage(const QString& language);

// The saved "locale" preference when present, not empty and of a supported language.
std::optional<AppLocale> readSavedLocale(const prefs::PreferencesStore& store);

// The locale the texts start in: the first supported locale equal in language and country,
// else the first with the same language, else en_US.
QString matchSupportedLocale(const AppLocale& wanted);

// "English", "العربية", "Русский", "Українська" by language; any other language: its code.
QString getLanguageName(const AppLocale& locale);

}  // namespace quenla
