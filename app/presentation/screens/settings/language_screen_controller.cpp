/*
 * Lists the supported languages and switches the application to the chosen one. rows() turns each
 * supported locale into a map for the page, with a flag, or the country's letters where flags
 * cannot be drawn. select() changes the translator first, then the locale provider, then shows a
 * notice in the new language. The two must change together, or the texts and the provider's locale
 * would disagree.
 */
#include "presentation/screens/settings/language_screen_controller.h"

#include "core/errors/entry_guard.h"
#include "core/localization/app_locale.h"
#include "core/localization/localization.h"
#include "core/utils/detached_task.h"
#include "core/utils/logger.h"
#include "presentation/providers/app_container.h"
#include "presentation/providers/locale_provider.h"
#include "presentation/providers/page_openers.h"
#include "presentation/widgets/common/toast_notification.h"

#include <QFontDatabase>
#include <QFontMetrics>

namespace quenla {

namespace {
const Logger kLanguageScreenLog(QStringLiteral("LanguageScreen"));

// What a row shows for a language. The name is written in the language itself, so its speakers
// recognise it whatever language is active; the description is in English.
struct LanguageInfo {
    QString flag;
    QString name;
    QString description;
};

// Looks at the language and not at the country. A language without an entry still gets a usable
// row: "de" would show the globe with "de" as both name and description.
LanguageInfo languageInfo(const AppLocale& locale) {
    if (locale.language == u"en") return {QStringLiteral("🇺🇸"), QStringLiteral("English"), QStringLiteral("English (United States)")};
    if (locale.language == u"ar") return {QStringLiteral("🇸🇦"), QStringLiteral("العربية"), QStringLiteral("Arabic (Saudi Arabia)")};
    if (locale.language == u"ru") return {QStringLiteral("🇷🇺"), QStringLiteral("Русский"), QStringLiteral("Russian")};
    if (locale.language == u"uk") return {QStringLiteral("🇺🇦"), QStringLiteral("Українська"), QStringLiteral("Ukrainian")};
    return {QStringLiteral("🌐"), locale.language, locale.language};
}

// Whether an installed colour-emoji font draws the regional letters that make flags.
bool flagsDrawn() {
    // Worked out at the first call and kept for the life of the process, so a font installed later
    // is noticed after a restart.
    static const bool drawn = [] {
        for (const QString& family : {QStringLiteral("Noto Color Emoji"), QStringLiteral("Apple Color Emoji"),
                                      QStringLiteral("Segoe UI Emoji"), QStringLiteral("Twemoji")}) {
            // The family is checked first because QFont quietly substitutes another font for a
            // missing one, and the metrics would then describe the substitute.
            if (QFontDatabase::hasFamily(family) && QFontMetrics(QFont(family)).inFontUcs4(0x1F1FA)) return true;
        }
        return false;
    }();
    return drawn;
}

class LanguageScreenWindow final : public LanguageScreenOpener {
public:
    void show(QQuickItem* host) override { startDetached(showLanguageScreen(host), QStringLiteral("Language screen")); }
};
}  // namespace

std::shared_ptr<LanguageScreenOpener> makeLanguageScreenOpener() { return std::make_shared<LanguageScreenWindow>(); }

LanguageScreenController::LanguageScreenController(QObject* parent) : ShiftDialogController(parent) {}

void LanguageScreenController::bind(state::ProviderContainer& container, QQuickItem* host) {
    _container = &container;
    _host = host;
}

// Without a font for flags the country code stands in: a locale with country "us" gives "US". A
// locale without a country keeps its symbol from languageInfo() in either case, having no letters
// to show.
QString LanguageScreenController::flag(const QString& locale) {
    const AppLocale parsed = AppLocale::parse(locale);
    if (flagsDrawn() || parsed.country.isEmpty()) return languageInfo(parsed).flag;
    return parsed.country.toUpper();
}

// Rows keep the order of kSupportedLocales, and each carries the original locale text, which
// select() expects back unchanged.
QVariantList LanguageScreenController::rows() {
    QVariantList rows;
    for (const QString& locale : kSupportedLocales) {
        const LanguageInfo info = languageInfo(AppLocale::parse(locale));
        rows << QVariantMap{{QStringLiteral("locale"), locale},
                            {QStringLiteral("flag"), flag(locale)},
                            {QStringLiteral("name"), info.name},
                            {QStringLiteral("description"), info.description}};
    }
    return rows;
}

// Compares languages alone, so a current locale that differs from the row just by its country
// still marks the row.
bool LanguageScreenController::isSelected(const QString& currentLocale, const QString& rowLocale) {
    return AppLocale::parse(currentLocale).language == AppLocale::parse(rowLocale).language;
}

void LanguageScreenController::select(const QString& locale) {
    guardEntry("Language.select", [&] {
        // Unsupported locales are dropped silently. So is the active one, though here the whole
        // text must match, unlike in isSelected().
        if (!kSupportedLocales.contains(locale)) return;
        if (translator().locale() == locale) return;
        kLanguageScreenLog.info(QStringLiteral("Changing locale to: ") + locale);
        switchLocale(locale);
        // The provider is updated only if the container already has it; otherwise the change rests
        // on switchLocale() alone.
        if (_container && _container->exists(localeProvider))
            _container->read(localeProvider).setLocale(AppLocale::parse(locale));
        // Translated after the switch: read in the language just chosen.
        ToastNotification::success(translate(QStringLiteral("settings.languageChanged")), QStringLiteral("check_circle"));
    });
}

void LanguageScreenController::close() { finish(false); }

// Opens the page and binds its controller before use through `prepare`; a controller of another
// type is left alone.
QCoro::Task<void> showLanguageScreen(QQuickItem* host) {
    const std::function<void(ShiftDialogController&)> prepare = [host](ShiftDialogController& c) {
        if (auto* controller = qobject_cast<LanguageScreenController*>(&c)) controller->bind(appContainer(), host);
    };
    co_await showShiftDialog(host, QStringLiteral("LanguageScreen.qml"), prepare);
}

}  // namespace quenla
