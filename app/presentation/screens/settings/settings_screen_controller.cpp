/*
 * Reads the theme, locale and auto-lock holders for a QML page and writes the user's choices back
 * to them. bind() must come first: it stores the container and subscribes to the holders, and from
 * then on a change in one of them reaches the page as one shared changed() signal, on which the
 * getters are read afresh. Before bind() the getters answer with fallbacks and no choice is
 * written. The reset takes two steps, askReset() and then answerReset(). showSettingsScreen()
 * opens the dialog and binds its controller; the opener runs that task detached.
 */
#include "presentation/screens/settings/settings_screen_controller.h"

#include "core/config/app_version.h"
#include "core/errors/entry_guard.h"
#include "core/errors/exceptions.h"
#include "core/localization/app_locale.h"
#include "core/localization/localization.h"
#include "core/theme/theme_mode.h"
#include "core/utils/detached_task.h"
#include "core/utils/logger.h"
#include "presentation/providers/app_container.h"
#include "presentation/providers/auto_lock_provider.h"
#include "presentation/providers/locale_provider.h"
#include "presentation/providers/page_openers.h"
#include "presentation/widgets/common/toast_notification.h"

#include <algorithm>

namespace quenla {

namespace {
const Logger kSettingsScreenLog(QStringLiteral("SettingsScreen"));

// The icons of the theme choices, by mode: system, light, dark.
QString themeIcon(ThemeMode mode) {
    switch (mode) {
        case ThemeMode::system: return QStringLiteral("brightness_auto");
        case ThemeMode::light: return QStringLiteral("light_mode");
        case ThemeMode::dark: return QStringLiteral("dark_mode");
    }
    // Reached when `mode` holds a number outside the three enumerators, which a cast from int can
    // produce.
    return QStringLiteral("light_mode");
}

class SettingsScreenWindow final : public SettingsScreenOpener {
public:
    // Started detached: the caller gets nothing to await and does not learn when the page closes.
    void show(QQuickItem* host) override { startDetached(showSettingsScreen(host), QStringLiteral("Settings screen")); }
};
}  // namespace

std::shared_ptr<SettingsScreenOpener> makeSettingsScreenOpener() { return std::make_shared<SettingsScreenWindow>(); }

SettingsScreenController::SettingsScreenController(QObject* parent) : ShiftDialogController(parent) {}

SettingsScreenController::~SettingsScreenController() = default;

void SettingsScreenController::bind(state::ProviderContainer& container, QQuickItem* host) {
    _container = &container;
    _host = host;
    // Old and new values are ignored: the getters read the holders themselves, so one listener
    // fits holders of different types.
    auto redraw = [this](const auto&, const auto&) { emit changed(); };
    // Theme and locale are watched only if the container has them, matching the exists() checks in
    // themeMode() and languageName(). The auto-lock holder is read without such a check.
    if (container.exists(themeModeProvider)) _watches.push_back(container.read(themeModeProvider).listen(redraw));
    if (container.exists(localeProvider)) _watches.push_back(container.read(localeProvider).listen(redraw));
    _watches.push_back(container.read(autoLockSettingsProvider).listen(redraw));
    // Bindings evaluated before the container was set hold the fallbacks; this makes them read the
    // real values.
    emit changed();
}

int SettingsScreenController::themeMode() const {
    if (!_container || !_container->exists(themeModeProvider)) return static_cast<int>(ThemeMode::light);
    return static_cast<int>(_container->read(themeModeProvider).state());
}

// Without a locale holder the name comes from the locale the translator is using, so it still
// matches the texts on screen.
QString SettingsScreenController::languageName() const {
    if (_container && _container->exists(localeProvider)) return getLanguageName(_container->read(localeProvider).state());
    return getLanguageName(AppLocale::parse(translator().locale()));
}

// True is both the fallback given to guardEntry and the answer before bind(), so auto-lock is
// shown as on when its state cannot be read.
bool SettingsScreenController::autoLockEnabled() const {
    return guardEntry("Settings.autoLockEnabled", true,
                      [&] { return !_container || _container->read(autoLockSettingsProvider).state().enabled; });
}

QVariantList SettingsScreenController::timeoutChips() const {
    // Read once, before the loop, so the chips are compared with the same value. If the holder has
    // a time that is not among the options, no chip is selected.
    const qint64 chosen = guardEntry("Settings.timeoutChips", qint64(60), [&] {
        return _container ? _container->read(autoLockSettingsProvider).state().timeoutSeconds : qint64(60);
    });
    QVariantList chips;
    for (const AutoLockTimeoutOption& option : AutoLockTimeoutOptions::options())
        chips << QVariantMap{{QStringLiteral("seconds"), option.seconds},
                             {QStringLiteral("labelKey"), option.labelKey},
                             {QStringLiteral("selected"), option.seconds == chosen}};
    return chips;
}

QString SettingsScreenController::autoLockInfo() const {
    return guardEntry("Settings.autoLockInfo", QString(), [&] {
        const AutoLockSettings settings = _container ? _container->read(autoLockSettingsProvider).state() : AutoLockSettings{};
        return settings.currentOption().lockInfo();
    });
}

QString SettingsScreenController::version() const { return AppVersion::version(); }
QString SettingsScreenController::buildNumber() const { return AppVersion::buildNumber(); }

void SettingsScreenController::chooseTheme(int mode) {
    guardEntry("Settings.chooseTheme", [&] {
        // The range is checked before the cast because the number comes from QML: 0, 1 and 2 pass,
        // while 3 or -1 ends here with no write and no toast.
        if (!_container || mode < 0 || mode > 2) return;
        const auto next = static_cast<ThemeMode>(mode);
        // The holder shows the mode before it writes it: a failed write still leaves it shown.
        try {
            _container->read(themeModeProvider).setThemeMode(next);
        } catch (...) {
            kSettingsScreenLog.warning(QStringLiteral("Theme mode not saved: ") + describeError(std::current_exception()));
        }
        ToastNotification::success(translate(QStringLiteral("settings.themeChanged")), themeIcon(next));
    });
}

void SettingsScreenController::setAutoLockEnabled(bool enabled) {
    guardEntry("Settings.setAutoLockEnabled", [&] {
        if (!_container) return;
        _container->read(autoLockSettingsProvider).setEnabled(enabled);
        if (enabled)
            ToastNotification::success(translate(QStringLiteral("settings.autoLockEnabled")), QStringLiteral("lock"));
        else
            ToastNotification::success(translate(QStringLiteral("settings.autoLockDisabled")), QStringLiteral("lock_open"));
    });
}

void SettingsScreenController::chooseTimeout(int seconds) {
    guardEntry("Settings.chooseTimeout", [&] {
        if (!_container) return;
        const QList<AutoLockTimeoutOption>& options = AutoLockTimeoutOptions::options();
        const auto option = std::find_if(options.begin(), options.end(),
                                         [seconds](const AutoLockTimeoutOption& o) { return o.seconds == seconds; });
        // Only the seven choices are offered.
        if (option == options.end()) return;
        // Reached only with a listed number of seconds. `option` points into the options list,
        // which is held by reference, so it is still valid for the notice below.
        _container->read(autoLockSettingsProvider).setTimeoutSeconds(seconds);
        ToastNotification::success(option->changedNotice(), QStringLiteral("timer"));
    });
}

void SettingsScreenController::openLanguage() {
    guardEntry("Settings.openLanguage", [&] {
        // _host is a QPointer and turns null when its item is destroyed; the language page is then
        // not opened.
        if (_container && _host) _container->read(languageScreenProvider).show(_host);
    });
}

void SettingsScreenController::askReset() {
    if (_resetAsked) return;
    _resetAsked = true;
    emit changed();
}

void SettingsScreenController::answerReset(bool reset) {
    guardEntry("Settings.answerReset", [&] {
        // An answer counts only while the question is open, so a second one, such as a dismissal
        // following a button press, resets nothing and shows no toast.
        if (!_resetAsked) return;
        if (reset && _container) {
            // Caught here so that a theme write that fails is logged and the auto-lock is still
            // reset.
            try {
                _container->read(themeModeProvider).setThemeMode(ThemeMode::light);
            } catch (...) {
                kSettingsScreenLog.warning(QStringLiteral("Theme mode not reset: ") + describeError(std::current_exception()));
            }
            _container->read(autoLockSettingsProvider).resetToDefaults();
        }
        // Cleared before the signal, because QML reads resetAsked again while changed() is being
        // emitted.
        _resetAsked = false;
        emit changed();
        if (reset) ToastNotification::success(translate(QStringLiteral("settings.settingsReset")), QStringLiteral("check_circle"));
    });
}

void SettingsScreenController::close() { finish(false); }

QCoro::Task<void> showSettingsScreen(QQuickItem* host) {
    // A named function: a temporary inside the awaited call is destroyed twice by g++ 12.
    const std::function<void(ShiftDialogController&)> prepare = [host](ShiftDialogController& c) {
        // The cast gives null for a controller of another type, and then nothing is bound.
        if (auto* controller = qobject_cast<SettingsScreenController*>(&c)) controller->bind(appContainer(), host);
    };
    co_await showShiftDialog(host, QStringLiteral("SettingsScreen.qml"), prepare);
}

}  // namespace quenla
