/*
 * Turns the passing of time and cash register reports into one lock flag that a screen can follow.
 * The settings holder reads two preferences at construction and writes each later change through
 * to the store. The lock holder asks for those settings anew at each check, so a new timeout
 * counts from the next tick without a restart of the timer. Both lock causes end in _triggerLock,
 * unlock clears the flag, and shouldLockScreenProvider derives its value from the same state.
 */
#include "presentation/providers/auto_lock_provider.h"

#include "core/errors/entry_guard.h"
#include "core/localization/localization.h"
#include "core/utils/clock.h"
#include "core/utils/logger.h"

#include <QObject>

#include <exception>

namespace quenla {

namespace {
const Logger kSettingsLog(QStringLiteral("AutoLockSettings"));
const Logger kAutoLockLog(QStringLiteral("AutoLock"));
// A lock can come up to one interval late, since the idle time is looked at on ticks and not at
// the moment it runs out.
constexpr int kCheckIntervalMs = 5000;
constexpr qint64 kPublishGapMs = 3000;
}  // namespace

QString AutoLockTimeoutOption::displayDuration() const { return translate(labelKey); }

QString AutoLockTimeoutOption::lockInfo() const {
    // The division drops the remainder, which loses nothing for the listed options: 30 takes the
    // seconds sentence with 30, 900 the minutes sentence with 15. A new option of 90 would read as
    // 1 minute.
    if (seconds < 60) return translate(QStringLiteral("settings.autoLockInfoSeconds"), {}, seconds);
    return translate(QStringLiteral("settings.autoLockInfoMinutes"), {}, seconds / 60);
}

QString AutoLockTimeoutOption::changedNotice() const {
    if (seconds < 60) return translate(QStringLiteral("settings.autoLockChangedSeconds"), {}, seconds);
    return translate(QStringLiteral("settings.autoLockChangedMinutes"), {}, seconds / 60);
}

const QList<AutoLockTimeoutOption>& AutoLockTimeoutOptions::options() {
    // Built at the first call and kept for the life of the process, so the references that
    // getOptionBySeconds hands out stay valid.
    static const QList<AutoLockTimeoutOption> list = {
        {30, QStringLiteral("settings.autoLock30Seconds")},   {60, QStringLiteral("settings.autoLock1Minute")},
        {120, QStringLiteral("settings.autoLock2Minutes")},   {300, QStringLiteral("settings.autoLock5Minutes")},
        {600, QStringLiteral("settings.autoLock10Minutes")},  {900, QStringLiteral("settings.autoLock15Minutes")},
        {1800, QStringLiteral("settings.autoLock30Minutes")},
    };
    return list;
}

const AutoLockTimeoutOption& AutoLockTimeoutOptions::getOptionBySeconds(qint64 seconds) {
    for (const AutoLockTimeoutOption& option : options())
        if (option.seconds == seconds) return option;
    // Index 1 is the 60 s entry, so an option put in before it would change the fallback. The
    // fallback serves the display alone: with a stored 45 this option is shown, while the idle
    // check still compares with 45.
    return options()[1];
}

AutoLockSettingsNotifier::AutoLockSettingsNotifier(prefs::PreferencesStore& store)
    : StateNotifier(AutoLockSettings{}), _store(store) {
    _loadSettings();
}

void AutoLockSettingsNotifier::_loadSettings() {
    try {
        // A key that was not stored yet takes its own default, independent of the other. Both
        // reads come before the publish, so when one throws the state stays as the constructor set
        // it: enabled, 60 s.
        const AutoLockSettings loaded{_store.getBool(kAutoLockEnabledKey).value_or(true),
                                      _store.getInt(kAutoLockTimeoutKey).value_or(60)};
        kSettingsLog.info(QStringLiteral("Loaded settings - enabled: %1, timeout: %2s")
                              .arg(loaded.enabled ? QStringLiteral("true") : QStringLiteral("false"))
                              .arg(loaded.timeoutSeconds));
        setState(loaded);
    } catch (const std::exception& error) {
        kSettingsLog.error(QStringLiteral("Error loading settings: ") + QString::fromUtf8(error.what()));
    }
}

void AutoLockSettingsNotifier::setEnabled(bool enabled) {
    _store.setBool(kAutoLockEnabledKey, enabled);
    setState(state().copyWith(enabled));
    kSettingsLog.info(QStringLiteral("Set enabled = ") + (enabled ? QStringLiteral("true") : QStringLiteral("false")));
}

void AutoLockSettingsNotifier::setTimeoutSeconds(qint64 seconds) {
    _store.setInt(kAutoLockTimeoutKey, seconds);
    setState(state().copyWith(std::nullopt, seconds));
    kSettingsLog.info(QStringLiteral("Set timeout = %1s").arg(seconds));
}

void AutoLockSettingsNotifier::resetToDefaults() {
    // These two values repeat the defaults of AutoLockSettings and of _loadSettings; change the
    // three places together, or a reset and a first start would differ.
    _store.setBool(kAutoLockEnabledKey, true);
    _store.setInt(kAutoLockTimeoutKey, 60);
    setState(AutoLockSettings{});
    kSettingsLog.info(QStringLiteral("Reset to defaults"));
}

AutoLockNotifier::AutoLockNotifier(state::ProviderContainer& container)
    : StateNotifier(AutoLockState{}), _container(container) {
    // Idle time counts from construction, so a till that nobody touches after the start locks as
    // well.
    const QDateTime now = appClock().now();
    _activityMark = now;
    setState(AutoLockState{now, false, std::nullopt});
    _startInactivityTimer();
}

AutoLockNotifier::~AutoLockNotifier() { dispose(); }

void AutoLockNotifier::dispose() {
    // May be called repeatedly and before a timer exists: the destructor and _startInactivityTimer
    // both come through here. Afterwards the idle check rests, but a register switch can still
    // lock.
    if (_timer) _timer->stop();
    _timer.reset();
}

AutoLockSettings AutoLockNotifier::_settings() const {
    try {
        return _container.read(autoLockSettingsProvider).state();
    } catch (...) {
        // Settings that cannot be read count as the defaults, so the till then locks after 60 s
        // rather than not at all.
        return AutoLockSettings{};
    }
}

void AutoLockNotifier::_startInactivityTimer() {
    dispose();
    _timer = appClock().createTimer();
    _timer->setSingleShot(false);
    // The timer is also the context object, so the connection ends with it. The bare `this` holds
    // because this object owns the timer and resets it in its destructor.
    QObject::connect(_timer.get(), &AppTimer::timeout, _timer.get(), [this] { guardEntry("AutoLock.check", [this] { _checkInactivity(); }); });
    _timer->start(kCheckIntervalMs);
}

void AutoLockNotifier::_checkInactivity() {
    const AutoLockSettings settings = _settings();
    if (!settings.enabled) return;
    if (state().isLocked || !state().lastActivityTime) return;
    // Whole seconds, rounded down: with a 60 s timeout 59,999 ms gives 59 and waits, 60,000 ms
    // gives 60 and locks. If one tick falls at 58 s, the lock comes with the next, at about 63 s.
    const qint64 idleSeconds = state().lastActivityTime->msecsTo(appClock().now()) / 1000;
    if (idleSeconds < settings.timeoutSeconds) return;
    kAutoLockLog.info(QStringLiteral("Inactivity timeout reached (%1s >= %2s)").arg(idleSeconds).arg(settings.timeoutSeconds));
    _triggerLock(QStringLiteral("inactivity"));
}

void AutoLockNotifier::_triggerLock(const QString& reason) {
    kAutoLockLog.info(QStringLiteral("Triggering lock - reason: ") + reason);
    setState(state().copyWith(true));
}

void AutoLockNotifier::recordActivity() {
    if (state().isLocked) return;
    const QDateTime now = appClock().now();
    const bool publish = !_activityMark || _activityMark->msecsTo(now) >= kPublishGapMs;
    _activityMark = now;
    if (publish) setState(state().copyWith(false, now));
}

void AutoLockNotifier::checkCashRegisterSwitch(qint64 cashRegisterId) {
    // While auto-lock is off a report is not recorded either, so a later comparison uses the last
    // register reported while it was on.
    if (!_settings().enabled) return;
    // The first report has nothing to compare with: it sets the starting register and does not
    // lock.
    if (!state().lastCashRegisterId) {
        setState(state().copyWith(std::nullopt, std::nullopt, cashRegisterId));
        return;
    }
    if (*state().lastCashRegisterId == cashRegisterId) return;
    kAutoLockLog.info(QStringLiteral("Cash register switched from %1 to %2").arg(*state().lastCashRegisterId).arg(cashRegisterId));
    _triggerLock(QStringLiteral("cash_register_switch"));
    // Starts from the state _triggerLock has just published, so the lock flag survives. Without
    // the new number here, the next report of the same register after an unlock would lock the
    // till again.
    setState(state().copyWith(std::nullopt, std::nullopt, cashRegisterId));
}

void AutoLockNotifier::unlock() {
    kAutoLockLog.info(QStringLiteral("Unlocked"));
    const QDateTime now = appClock().now();
    // The fresh time matters as much as the flag: with the old one the next tick would find the
    // timeout still exceeded and lock again within 5 s.
    setState(state().copyWith(false, now));
    _activityMark = now;
}

const state::Provider<AutoLockSettingsNotifier> autoLockSettingsProvider{
    QStringLiteral("autoLockSettingsProvider, built on the preferences store,")};
const state::Provider<AutoLockNotifier> autoLockProvider{
    QStringLiteral("autoLockProvider"),
    [](state::ProviderContainer& container) { return std::make_shared<AutoLockNotifier>(container); }};
const state::Provider<state::DerivedNotifier<bool>> shouldLockScreenProvider{
    QStringLiteral("shouldLockScreenProvider"), [](state::ProviderContainer& container) {
        // The lambda refers to the lock holder without owning it, so that holder has to outlive
        // the derived one.
        AutoLockNotifier& holder = container.read(autoLockProvider);
        return std::make_shared<state::DerivedNotifier<bool>>([&holder] { return holder.state().isLocked; }, holder);
    }};

}  // namespace quenla
