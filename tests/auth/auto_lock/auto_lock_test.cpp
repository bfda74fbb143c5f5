/*
 * Tests the timeout options, the settings holder and the lock holder, with a fake clock in place
 * of real waiting. The settings holder loads from a preferences store when constructed and writes
 * to it before publishing; the lock holder reads those settings at its checks. A lock comes from
 * idle time that reaches the timeout or from a change of cash register, and unlock restarts the
 * idle time. AutoLockTest overrides the settings first, creates the lock holder on the first
 * holder() call and records what it publishes.
 */
#include "core/localization/localization.h"
#include "presentation/providers/auto_lock_provider.h"

#include "support/fake_clock.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

namespace quenla {
namespace {

// A preferences store whose writes can be made to fail.
class FlakyPreferences final : public prefs::PreferencesStore {
public:
    // The comma operator runs check() first, so a failing read throws before the wrapped store is
    // asked.
    std::optional<QString> getString(const QString& key) const override { return check(), memory.getString(key); }
    std::optional<bool> getBool(const QString& key) const override { return check(), memory.getBool(key); }
    std::optional<qint64> getInt(const QString& key) const override { return check(), memory.getInt(key); }
    std::optional<QStringList> getStringList(const QString& key) const override { return memory.getStringList(key); }
    // fail() throws before the wrapped store is reached, so a failed write leaves the old value in
    // memory.
    void setString(const QString& key, const QString& value) override { fail(), memory.setString(key, value); }
    void setBool(const QString& key, bool value) override { fail(), memory.setBool(key, value); }
    void setInt(const QString& key, qint64 value) override { fail(), memory.setInt(key, value); }
    void setStringList(const QString& key, const QStringList& value) override { fail(), memory.setStringList(key, value); }
    void remove(const QString& key) override { memory.remove(key); }
    bool contains(const QString& key) const override { return memory.contains(key); }
    QStringList keys() const override { return memory.keys(); }

    void check() const {
        if (failReads) throw prefs::PreferencesError("unreadable");
    }
    void fail() const {
        if (failWrites) throw prefs::PreferencesError("disk full");
    }

    // Public so that a test can look at what was really stored, past the failure flags.
    prefs::MemoryPreferencesStore memory;
    bool failReads = false;
    bool failWrites = false;
};

TEST(AutoLockOptions, FixedListAndLookupFallsBackToOneMinute) {
    QList<int> seconds;
    for (const AutoLockTimeoutOption& option : AutoLockTimeoutOptions::options()) seconds << option.seconds;
    EXPECT_EQ(seconds, (QList<int>{30, 60, 120, 300, 600, 900, 1800}));

    struct Case {
        qint64 seconds;
        int expected;
    };
    // A value missing from the list gives the 60 s option, not the nearest one: 3600 falls back to
    // 60 although 1800 is closer.
    for (const Case c : {Case{30, 30}, Case{1800, 1800}, Case{45, 60}, Case{0, 60}, Case{-30, 60}, Case{3600, 60}})
        EXPECT_EQ(AutoLockTimeoutOptions::getOptionBySeconds(c.seconds).seconds, c.expected) << c.seconds;

    // Only the label falls back here; the settings object itself still holds 45.
    EXPECT_EQ((AutoLockSettings{true, 45}.currentOption().labelKey), "settings.autoLock1Minute");
    switchLocale("uk_UA");
    EXPECT_EQ(AutoLockTimeoutOptions::getOptionBySeconds(300).displayDuration(), "5 хвилин");
    // The locale is set by a free function and outlasts this test, so switching back also matters
    // to the tests that run later.
    switchLocale(kFallbackLocale);
    EXPECT_EQ(AutoLockTimeoutOptions::getOptionBySeconds(30).displayDuration(), "30 seconds");
}

TEST(AutoLockSettingsHolder, LoadsStoredValuesOrDefaults) {
    struct Case {
        const char* name;
        std::function<void(prefs::PreferencesStore&)> store;
        AutoLockSettings expected;
    };
    // The third and fourth rows differ: an integer outside the list is kept as it is, while a
    // value stored as another kind is treated as absent and gives the default.
    const Case cases[] = {
        {"nothing stored", [](prefs::PreferencesStore&) {}, {true, 60}},
        {"both stored", [](prefs::PreferencesStore& s) { s.setBool(kAutoLockEnabledKey, false), s.setInt(kAutoLockTimeoutKey, 300); }, {false, 300}},
        {"value outside the list kept", [](prefs::PreferencesStore& s) { s.setInt(kAutoLockTimeoutKey, 45); }, {true, 45}},
        {"wrong kinds read as missing", [](prefs::PreferencesStore& s) { s.setString(kAutoLockEnabledKey, "false"), s.setString(kAutoLockTimeoutKey, "30"); }, {true, 60}},
    };
    for (const Case& c : cases) {
        prefs::MemoryPreferencesStore store;
        c.store(store);
        // The capture must exist before the holder, because loading and its log line happen in the
        // constructor.
        test::LogCapture log;
        AutoLockSettingsNotifier holder(store);
        EXPECT_EQ(holder.state(), c.expected) << c.name;
        EXPECT_TRUE(log.contains(QStringLiteral("AutoLockSettings: Loaded settings - enabled: %1, timeout: %2s")
                                     .arg(c.expected.enabled ? "true" : "false")
                                     .arg(c.expected.timeoutSeconds)))
            << c.name;
    }

    FlakyPreferences unreadable;
    unreadable.failReads = true;
    // A read that throws ends in the defaults and does not escape the constructor.
    EXPECT_EQ(AutoLockSettingsNotifier(unreadable).state(), (AutoLockSettings{true, 60}));
}

TEST(AutoLockSettingsHolder, WritesThenPublishesAndKeepsStateWhenTheWriteFails) {
    FlakyPreferences store;
    AutoLockSettingsNotifier holder(store);
    int published = 0;
    auto subscription = holder.listen([&](const AutoLockSettings&, const AutoLockSettings&) { ++published; });

    holder.setEnabled(false);
    holder.setTimeoutSeconds(600);
    EXPECT_EQ(holder.state(), (AutoLockSettings{false, 600}));
    EXPECT_EQ(store.memory.getBool(kAutoLockEnabledKey), false);
    EXPECT_EQ(store.memory.getInt(kAutoLockTimeoutKey), 600);
    // One publication for each setter; the subscription does not report the state that was there
    // before.
    EXPECT_EQ(published, 2);

    store.failWrites = true;
    // Each of these three calls would change the state if its write succeeded. The unchanged state
    // and the count still at 2 show that nothing is published before the write.
    EXPECT_THROW(holder.setEnabled(true), prefs::PreferencesError);
    EXPECT_THROW(holder.setTimeoutSeconds(30), prefs::PreferencesError);
    EXPECT_THROW(holder.resetToDefaults(), prefs::PreferencesError);
    EXPECT_EQ(holder.state(), (AutoLockSettings{false, 600}));
    EXPECT_EQ(published, 2);

    store.failWrites = false;
    holder.resetToDefaults();
    EXPECT_EQ(holder.state(), AutoLockSettings{});
    // Resetting stores the default values under both keys; it does not remove them.
    EXPECT_EQ(store.memory.getBool(kAutoLockEnabledKey), true);
    EXPECT_EQ(store.memory.getInt(kAutoLockTimeoutKey), 60);
}

TEST(AutoLockSettingsHolder, ProviderMustBeOverriddenWithThePreferencesStore) {
    state::ProviderContainer container;
    // A try block is used because the message is examined too; an exception of another type
    // escapes and fails the test.
    try {
        container.read(autoLockSettingsProvider);
        FAIL() << "read without an override";
    } catch (const state::UnimplementedError& error) {
        EXPECT_TRUE(QString(error.what()).contains("autoLockSettingsProvider")) << error.what();
        EXPECT_TRUE(QString(error.what()).contains("preferences store")) << error.what();
    }
}

// The holder in a container of its own, on a fake clock.
class AutoLockTest : public ::testing::Test {
protected:
    AutoLockTest() {
        container.overrideWith(autoLockSettingsProvider, std::make_shared<AutoLockSettingsNotifier>(store));
    }
    AutoLockSettingsNotifier& settings() { return container.read(autoLockSettingsProvider); }
    // The lock holder is created on the first call, and its idle time and checks start then. A
    // test that needs other settings from the beginning changes them before calling this. Later
    // calls return the same object and do not subscribe again, so each state is recorded once.
    AutoLockNotifier& holder() {
        AutoLockNotifier& h = container.read(autoLockProvider);
        if (!subscription) {
            subscription = std::make_unique<state::Subscription>(
                h.listen([this](const AutoLockState&, const AutoLockState& next) { published << next; }));
        }
        return h;
    }
    // Seconds since the start of the test.
    qint64 elapsed() const { return start.secsTo(clock.now()); }
    // Moves on in one-second steps until the till locks or `limit` seconds have passed.
    qint64 secondsUntilLock(qint64 limit) {
        // The limit counts steps from the call, but the result is the time since the start of the
        // test: a call made at 180 s that sees the lock 60 steps later returns 240. Without a lock
        // the result is -1.
        for (qint64 s = 0; s < limit && !holder().state().isLocked; ++s) clock.advance(1000);
        return holder().state().isLocked ? elapsed() : -1;
    }

    const QDateTime start{QDate(2024, 5, 1), QTime(12, 0), Qt::UTC};
    test::FakeClock clock{start};
    prefs::MemoryPreferencesStore store;
    state::ProviderContainer container;
    QList<AutoLockState> published;
    // Declared last and so destroyed first: listening ends while the published list and the
    // container still exist.
    std::unique_ptr<state::Subscription> subscription;
};

TEST_F(AutoLockTest, StartsUnlockedWithActivityNow) {
    const AutoLockState& s = holder().state();
    EXPECT_FALSE(s.isLocked);
    EXPECT_EQ(s.lastActivityTime, start);
    EXPECT_FALSE(s.lastCashRegisterId);
}

TEST_F(AutoLockTest, LocksAtTheFirstCheckWhereWholeIdleSecondsReachTheTimeout) {
    struct Case {
        qint64 timeout;
        qint64 expectedLockS;
    };
    // Checks run every 5 s from creation; the idle time counts from creation.
    for (const Case c : {Case{60, 60}, Case{45, 45}, Case{30, 30}, Case{62, 65}}) {
        test::FakeClock localClock{start};
        prefs::MemoryPreferencesStore localStore;
        localStore.setInt(kAutoLockTimeoutKey, c.timeout);
        state::ProviderContainer local;
        local.overrideWith(autoLockSettingsProvider, std::make_shared<AutoLockSettingsNotifier>(localStore));
        test::LogCapture log;
        AutoLockNotifier& h = local.read(autoLockProvider);
        // Stops at the check before the expected one. With a timeout of 62 the check at 60 s sees
        // too little idle time, and the next one, at 65 s, locks; the log then gives 65 as the
        // idle time and 62 as the timeout.
        localClock.advance((c.expectedLockS - 5) * 1000);
        EXPECT_FALSE(h.state().isLocked) << c.timeout;
        localClock.advance(5000);
        EXPECT_TRUE(h.state().isLocked) << c.timeout;
        EXPECT_TRUE(log.contains(QStringLiteral("AutoLock: Inactivity timeout reached (%1s >= %2s)")
                                     .arg(c.expectedLockS)
                                     .arg(c.timeout)))
            << log.lines().join('\n').toStdString();
        EXPECT_TRUE(log.contains("AutoLock: Triggering lock - reason: inactivity"));
    }
}

TEST_F(AutoLockTest, SubSecondShortOfTheTimeoutDoesNotLock) {
    holder();
    clock.advance(4900);
    holder().recordActivity();  // 4.9 s: published, the idle time now counts from here
    // The check at 65 s sees 60.1 s of idle time; the one at 60 s saw 55.1 s.
    clock.advance(60000 - 4900);
    EXPECT_FALSE(holder().state().isLocked);
    // At 64.999 s the idle time is already 60.099 s, over the timeout, but no check has run since
    // 60 s. The last millisecond brings the check at 65 s.
    clock.advance(4999);
    EXPECT_FALSE(holder().state().isLocked);
    clock.advance(1);
    EXPECT_TRUE(holder().state().isLocked);
}

TEST_F(AutoLockTest, CallsLessThanThreeSecondsApartNeverPublish) {
    holder();
    // Calls every second: the holder publishes only after 3 s since the previous call, which
    // never comes; the detector's 5 s throttle is what keeps such input apart.
    for (int s = 0; s < 180; ++s) {
        clock.advance(1000);
        holder().recordActivity();
    }
    // ...so the idle time counts from creation: the one publication is the lock at 60 s.
    ASSERT_EQ(published.size(), 1);
    // The loop runs on to 180 s, so the calls after the lock publish nothing either, and the
    // locked state keeps the creation time as its last activity.
    EXPECT_TRUE(published[0].isLocked);
    EXPECT_EQ(published[0].lastActivityTime, start);
}

TEST_F(AutoLockTest, ForwardedInputEveryFiveSecondsKeepsTheTillUnlocked) {
    holder();
    for (int s = 0; s < 36; ++s) {
        clock.advance(5000);
        holder().recordActivity();
    }
    EXPECT_FALSE(holder().state().isLocked);
    // Calls five seconds apart are past the holder's own three-second limit, so each of the 36 is
    // published. The last falls at 180 s, and the lock follows 60 s later, at 240 s.
    EXPECT_EQ(published.size(), 36);
    EXPECT_EQ(published.last().lastActivityTime, start.addSecs(180));
    EXPECT_EQ(secondsUntilLock(120), 240);
}

TEST_F(AutoLockTest, HolderThrottleMovesTheMarkOnEveryCall) {
    holder();
    clock.advance(3000);
    holder().recordActivity();  // 3 s after the creation mark: published
    ASSERT_EQ(published.size(), 1);
    clock.advance(2000);
    holder().recordActivity();  // 2 s: nothing, mark moves
    clock.advance(2000);
    holder().recordActivity();  // 2 s after the moved mark: nothing
    // Counted from the publication at 3 s, the call at 7 s would be 4 s apart and would publish.
    // It does not, because the unpublished call at 5 s had already moved the mark.
    EXPECT_EQ(published.size(), 1);
    clock.advance(3000);
    holder().recordActivity();
    EXPECT_EQ(published.size(), 2);
    EXPECT_EQ(published.last().lastActivityTime, start.addSecs(10));
}

TEST_F(AutoLockTest, InputWhileLockedCountsForNothingAndUnlockRestartsTheIdleTime) {
    holder();
    EXPECT_EQ(secondsUntilLock(70), 60);
    // Taken as a copy, since state() returns a reference to a value that a later publication
    // replaces.
    const QDateTime lastActivity = *holder().state().lastActivityTime;
    clock.advance(10000);
    holder().recordActivity();
    EXPECT_TRUE(holder().state().isLocked);
    EXPECT_EQ(holder().state().lastActivityTime, lastActivity);

    clock.advance(2500);  // 72.5 s
    holder().unlock();
    EXPECT_FALSE(holder().state().isLocked);
    // Unlocking at 72.5 s makes the one-second steps of secondsUntilLock land on half seconds. The
    // lock made by the check at 135 s is seen at 135.5 s, and secsTo drops the half, which gives
    // 135.
    EXPECT_EQ(holder().state().lastActivityTime, start.addMSecs(72500));
    // The checks at 75, 80 ... 130 s see less than 60 s; the one at 135 s sees 62.5 s.
    EXPECT_EQ(secondsUntilLock(70), 135);
}

TEST_F(AutoLockTest, SwitchedOffNothingLocksAndRegistersAreNotRemembered) {
    // Switched off before the first holder() call, so the lock holder never sees the setting on
    // until the test turns it on below.
    settings().setEnabled(false);
    holder();
    clock.advance(10 * 60 * 1000);
    EXPECT_FALSE(holder().state().isLocked);
    holder().checkCashRegisterSwitch(3);
    holder().checkCashRegisterSwitch(4);
    EXPECT_FALSE(holder().state().isLocked);
    // With locking off the ids are not stored, so a first register seen after switching on has
    // nothing to differ from.
    EXPECT_FALSE(holder().state().lastCashRegisterId);

    // Switched on again: read at the next check.
    settings().setEnabled(true);
    // The idle time was not restarted while locking was off: it still counts from creation, so the
    // first check after ten minutes locks at once.
    clock.advance(5000);
    EXPECT_TRUE(holder().state().isLocked);
}

TEST_F(AutoLockTest, TimeoutChangeTakesEffectAtTheNextCheck) {
    holder();
    clock.advance(30000);
    EXPECT_FALSE(holder().state().isLocked);
    settings().setTimeoutSeconds(30);
    // The next check, at 35 s, sees more idle time than the new 30 s timeout; under the old 60 s
    // it would not have locked.
    clock.advance(5000);
    EXPECT_TRUE(holder().state().isLocked);
}

TEST_F(AutoLockTest, CashRegisterSwitch) {
    struct Step {
        qint64 id;
        bool locked;
        qint64 remembered;
    };
    test::LogCapture log;
    // The first id is only remembered, as there is none to compare it with, and a repeat changes
    // nothing. Going from 7 to 9 locks. Going back to 7 while locked still updates the remembered
    // id, so after the unlock a further 7 would be no switch.
    const Step steps[] = {{7, false, 7}, {7, false, 7}, {9, true, 9}, {9, true, 9}, {7, true, 7}};
    for (const Step& step : steps) {
        holder().checkCashRegisterSwitch(step.id);
        EXPECT_EQ(holder().state().isLocked, step.locked) << step.id;
        EXPECT_EQ(holder().state().lastCashRegisterId, step.remembered) << step.id;
    }
    EXPECT_TRUE(log.contains("AutoLock: Cash register switched from 7 to 9"));
    EXPECT_TRUE(log.contains("AutoLock: Triggering lock - reason: cash_register_switch"));
    holder().unlock();
    // Unlocking clears the flag but keeps the remembered register.
    EXPECT_EQ(holder().state().lastCashRegisterId, 7);
    EXPECT_FALSE(holder().state().isLocked);
}

TEST_F(AutoLockTest, ClockSetBackDelaysTheLock) {
    holder();
    clock.set(start.addSecs(-120));
    // The idle time is negative here, at -60 s, and must count as not yet reached, neither as an
    // error nor as a large value.
    clock.advance(60000);  // now 60 s before the last activity
    EXPECT_FALSE(holder().state().isLocked);
    // It takes 120 steps to get from 60 s before the mark to 60 s after it, within the limit of
    // 200; the result counts from the start of the test.
    EXPECT_EQ(secondsUntilLock(200), 60);  // 60 s past the activity mark again
}

TEST_F(AutoLockTest, ShouldLockScreenHearsOnlyChangesOfTheFlag) {
    auto& flag = container.read(shouldLockScreenProvider);
    QList<bool> heard;
    auto sub = flag.listen([&](bool, bool next) { heard << next; });
    for (int i = 0; i < 5; ++i) {
        clock.advance(5000);
        // Each call publishes a new activity time while the lock flag stays false, so the flag's
        // listeners hear nothing.
        holder().recordActivity();
    }
    EXPECT_TRUE(heard.isEmpty());
    holder().checkCashRegisterSwitch(1);
    holder().checkCashRegisterSwitch(2);
    holder().checkCashRegisterSwitch(3);
    holder().unlock();
    // Register 1 is only remembered, 2 locks, 3 arrives while already locked and leaves the flag
    // as it is, and unlock clears it: two changes from four calls.
    EXPECT_EQ(heard, (QList<bool>{true, false}));
    EXPECT_FALSE(flag.state());
}

TEST_F(AutoLockTest, DisposeStopsTheChecks) {
    // The container keeps the object after dispose, so the holder() call below returns the same
    // one and its state can still be read. Ten minutes is far past the 60 s default, so a check
    // still running would have locked.
    holder().dispose();
    clock.advance(10 * 60 * 1000);
    EXPECT_FALSE(holder().state().isLocked);
}

}  // namespace
}  // namespace quenla
