#pragma once

#include "prefs/preferences_store.h"
#include "state/provider.h"
#include "state/state_notifier.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace quenla {

class AppTimer;

inline const QString kAutoLockEnabledKey = QStringLiteral("auto_lock_enabled");
inline const QString kAutoLockTimeoutKey = QStringLiteral("auto_lock_timeout_seconds");

// One idle-time choice of the settings screen.
struct AutoLockTimeoutOption {
    int seconds = 60;
    QString labelKey;
    // The label in the current language.
    QString displayDuration() const;
    // The sentences that name this time, whole in each language, which gives the count and its
    // noun the case the sentence asks ("Після 1 хвилини", "через 1 хвилину"): the information box
    // and the notice of a new choice.
    QString lockInfo() const;
    QString changedNotice() const;
    bool operator==(const AutoLockTimeoutOption&) const = default;
};

struct AutoLockTimeoutOptions {
    // 30 s, 1, 2, 5, 10, 15 and 30 min, in this order.
    static const QList<AutoLockTimeoutOption>& options();
    // The option of exactly these seconds, else the 60 s one.
    static const AutoLockTimeoutOption& getOptionBySeconds(qint64 seconds);
};

struct AutoLockSettings {
    bool enabled = true;
    qint64 timeoutSeconds = 60;

    AutoLockSettings copyWith(std::optional<bool> enabled_, std::optional<qint64> timeoutSeconds_ = std::nullopt) const {
        return {enabled_.value_or(enabled), timeoutSeconds_.value_or(timeoutSeconds)};
    }
    const AutoLockTimeoutOption& currentOption() const { return AutoLockTimeoutOptions::getOptionBySeconds(timeoutSeconds); }
    bool operator==(const AutoLockSettings&) const = default;
};

// The auto-lock settings, kept as "auto_lock_enabled" and "auto_lock_timeout_seconds".
// Setters write first and publish only after the write went through; a failed write reaches
// the caller and the published settings stay.
class AutoLockSettingsNotifier : public state::StateNotifier<AutoLockSettings> {
public:
    explicit AutoLockSettingsNotifier(prefs::PreferencesStore& store);

    void setEnabled(bool enabled);
    void setTimeoutSeconds(qint64 seconds);
    void resetToDefaults();

private:
    void _loadSettings();

    prefs::PreferencesStore& _store;
};

struct AutoLockState {
    std::optional<QDateTime> lastActivityTime;
    bool isLocked = false;
    std::optional<qint64> lastCashRegisterId;

    // An absent argument keeps the old value.
    AutoLockState copyWith(std::optional<bool> isLocked_, std::optional<QDateTime> lastActivityTime_ = std::nullopt,
                           std::optional<qint64> lastCashRegisterId_ = std::nullopt) const {
        return {lastActivityTime_ ? lastActivityTime_ : lastActivityTime, isLocked_.value_or(isLocked),
                lastCashRegisterId_ ? lastCashRegisterId_ : lastCashRegisterId};
    }
    bool operator==(const AutoLockState&) const = default;
};

// Locks the till after the configured idle time and when the cash register changes. Checks
// the idle time every 5 s on the application clock for as long as it lives.
class AutoLockNotifier : public state::StateNotifier<AutoLockState> {
public:
    explicit AutoLockNotifier(state::ProviderContainer& container);
    ~AutoLockNotifier() override;

    // User input; ignored while locked. Publishes only after 3 s or more since the last call.
    void recordActivity();
    // The session's cash register; a different one than the last reported locks the till.
    void checkCashRegisterSwitch(qint64 cashRegisterId);
    void unlock();
    void dispose();

private:
    void _startInactivityTimer();
    void _checkInactivity();
    void _triggerLock(const QString& reason);
    AutoLockSettings _settings() const;

    state::ProviderContainer& _container;
    std::unique_ptr<AppTimer> _timer;
    std::optional<QDateTime> _activityMark;
};

// Start-up overrides it with an AutoLockSettingsNotifier on the preferences store.
extern const state::Provider<AutoLockSettingsNotifier> autoLockSettingsProvider;

extern const state::Provider<AutoLockNotifier> autoLockProvider;

// The till should show the lock screen; tells its listeners only when the flag changes.
extern const state::Provider<state::DerivedNotifier<bool>> shouldLockScreenProvider;

}  // namespace quenla
