/*
 * Tests where the splash sends the user once its delay has passed, judged by login state, stored
 * values and the outcome of a session restore. FakeRestore takes the place of the session holder
 * and counts its calls, so a test can tell whether a restore was tried and whether it ended. Time
 * moves only through clock.advance(), which makes the delay exact to the millisecond; tests with a
 * delayed restore also turn the real event loop so that the waiting coroutine can go on. Further
 * tests move the router or destroy the splash midway and check that no navigation follows.
 */
#include "start_fixture.h"
#include "support/waits.h"

#include "presentation/screens/splash/splash_controller.h"
#include "core/constants/storage_keys.h"
#include "support/fake_clock.h"
#include "support/log_capture.h"

#include <QCoroSignal>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>

namespace quenla {
namespace {

enum class Restore { none, context, fails, never };

// The session holder's restore: gives its answer after `delayMs` of the application clock.
class FakeRestore final : public SessionRestore {
public:
    // Counts a call on entry and a finish just before the answer, so calls at 1 with finished at 0
    // means a restore under way. Without a delay nothing is awaited: the task starts at once and
    // is complete when it returns, which is why most tests can check the route straight after
    // advancing the clock.
    QCoro::Task<std::optional<SessionContext>> restoreSession() override {
        ++calls;
        if (delayMs > 0) {
            // The timer comes from the application clock, so the fake clock drives it and a delay
            // of 500 ms costs no real time.
            std::unique_ptr<AppTimer> timer = appClock().createTimer();
            timer->setSingleShot(true);
            timer->start(delayMs);
            co_await qCoro(timer.get(), &AppTimer::timeout);
        }
        // Raised before the throw, so a failed restore counts as finished too.
        ++finished;
        if (answer == Restore::fails) throw std::runtime_error("the saved session is broken");
        if (answer == Restore::context) co_return SessionContext{};
        co_return std::nullopt;
    }
    Restore answer = Restore::none;
    int delayMs = 0;
    int calls = 0;
    int finished = 0;
};

// What a start finds saved. No value means never stored, which is different from an empty string
// that was stored. Privacy defaults to accepted and the rest to absent, so a case lists its
// leading fields and stops: Stored() is an accepted policy and nothing else.
struct Stored {
    Stored(std::optional<bool> privacy = true, std::optional<QString> kitchenKey = {},
           std::optional<QString> institutionToken = {}, std::optional<qint64> cashRegisterId = {},
           std::optional<QString> accessToken = {})
        : privacy(privacy), kitchenKey(std::move(kitchenKey)), institutionToken(std::move(institutionToken)),
          cashRegisterId(cashRegisterId), accessToken(std::move(accessToken)) {}
    std::optional<bool> privacy;
    std::optional<QString> kitchenKey;
    std::optional<QString> institutionToken;
    std::optional<qint64> cashRegisterId;
    std::optional<QString> accessToken;
};

class SplashTest : public ::testing::Test {
protected:
    // The override is in place before any test builds a splash. The restore member already exists
    // at this point, since members are initialised before the constructor body runs.
    SplashTest() { rig.container.overrideWith(sessionRestoreProvider, std::static_pointer_cast<SessionRestore>(restore)); }

    // Writes just the values that are set, so an absent one really is missing from the store.
    void store(const Stored& s) {
        if (s.privacy) rig.prefs.setBool(storage_keys::kPrivacyPolicyAccepted, *s.privacy);
        if (s.kitchenKey) rig.storage.saveKitchenKey(*s.kitchenKey);
        if (s.institutionToken) rig.storage.saveInstitutionToken(*s.institutionToken);
        if (s.cashRegisterId) rig.storage.saveCashRegisterId(*s.cashRegisterId);
        if (s.accessToken) rig.storage.saveAccessToken(*s.accessToken);
    }
    std::unique_ptr<SplashController> splash() {
        rig.router();  // the router starts at "/" before the splash is built
        return std::make_unique<SplashController>(rig.container);
    }

    // Declared ahead of the rig, so the clock exists before anything that may ask for a timer and
    // is destroyed after it.
    test::FakeClock clock;
    test::StartRig rig;
    std::shared_ptr<FakeRestore> restore = std::make_shared<FakeRestore>();
};

struct DecisionCase {
    const char* name;
    bool loggedIn;
    Stored stored;
    Restore restore;
    QString target;
    int restoreCalls;
};

TEST_F(SplashTest, DecisionTable) {
    // The rows show which condition outranks which: login state, then privacy, then the kitchen
    // key, then the institution token. Only with all of these passed and both a register and an
    // access token stored is a restore tried. Several rows that expect no restore still have one
    // ready with a session, so a wrongly made call would show up as "/lock" as well as in the
    // count.
    const QList<DecisionCase> cases = {
        {"logged in: home, whatever is stored", true, {std::nullopt, "k"}, Restore::none, "/home", 0},
        {"privacy never answered, kitchen key stored: first-run screens first", false, {std::nullopt, "k", "inst"},
         Restore::none, "/permissions", 0},
        {"privacy stored as false", false, {false, {}, "inst"}, Restore::none, "/permissions", 0},
        {"kitchen key and institution token: kitchen board", false, {true, "k", "inst", 3, "acc"}, Restore::context,
         "/kuhnya", 0},
        {"an empty kitchen key counts as absent", false, {true, "", "inst"}, Restore::none,
         "/cash-register-selection", 0},
        {"access token but no register: no restore", false, {true, {}, "inst", {}, "acc"}, Restore::context,
         "/cash-register-selection", 0},
        {"register but no access token: no restore", false, {true, {}, "inst", 3, {}}, Restore::context,
         "/cash-register-selection", 0},
        {"an empty access token counts as absent", false, {true, {}, "inst", 3, ""}, Restore::context,
         "/cash-register-selection", 0},
        {"restore gives a session: lock screen", false, {true, {}, "inst", 3, "acc"}, Restore::context, "/lock", 1},
        {"restore gives none", false, {true, {}, "inst", 3, "acc"}, Restore::none, "/cash-register-selection", 1},
        {"restore fails", false, {true, {}, "inst", 3, "acc"}, Restore::fails, "/cash-register-selection", 1},
        {"institution token stored empty: login", false, {true, {}, "", 3, "acc"}, Restore::context, "/login", 0},
        {"nothing stored but the acceptance: login", false, Stored(), Restore::none, "/login", 0},
    };
    for (const DecisionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A rig and a restorer for each row keep stored values and call counts from leaking into
        // the next; only the clock is shared.
        test::StartRig fresh;
        auto restorer = std::make_shared<FakeRestore>();
        restorer->answer = c.restore;
        fresh.container.overrideWith(sessionRestoreProvider, std::static_pointer_cast<SessionRestore>(restorer));
        fresh.login->set(false, c.loggedIn);
        if (c.stored.privacy) fresh.prefs.setBool(storage_keys::kPrivacyPolicyAccepted, *c.stored.privacy);
        if (c.stored.kitchenKey) fresh.storage.saveKitchenKey(*c.stored.kitchenKey);
        if (c.stored.institutionToken) fresh.storage.saveInstitutionToken(*c.stored.institutionToken);
        if (c.stored.cashRegisterId) fresh.storage.saveCashRegisterId(*c.stored.cashRegisterId);
        if (c.stored.accessToken) fresh.storage.saveAccessToken(*c.stored.accessToken);
        // A logged-in decision must not read the stores at all.
        fresh.prefs.failReads = c.loggedIn;

        fresh.router();
        SplashController controller(fresh.container);
        // Checks both sides of the limit: one millisecond short of the delay nothing is decided,
        // and the next one brings the decision.
        clock.advance(SplashController::kDelayMs - 1);
        EXPECT_EQ(fresh.router().location(), "/");
        EXPECT_FALSE(controller.decided());
        clock.advance(1);
        EXPECT_EQ(fresh.router().location(), c.target);
        EXPECT_TRUE(controller.decided());
        EXPECT_EQ(restorer->calls, c.restoreCalls);
    }
}

// The completions owed for money taken before a stop go as soon as the saved session is restored:
// before the lock screen shows (so before any PIN or catalogue work). No other road of the start
// sends them: without a restored session there is no login to send them with.
TEST_F(SplashTest, ARestoredSessionSendsTheOwedCompletionsBeforeTheLockScreen) {
    struct Owed final : OwedAtStart {
        explicit Owed(router::Router& router) : router(router) {}
        // Notes where the router stands at the moment of sending, which keeps the order visible
        // afterwards: "/" means the lock screen was not yet open.
        void send() override { seenAt << router.location(); }
        router::Router& router;
        QStringList seenAt;
    };
    // All three rounds store the same complete set of credentials, so a restore is tried in each
    // and its answer is the only difference.
    for (const Restore answer : {Restore::context, Restore::none, Restore::fails}) {
        SCOPED_TRACE(static_cast<int>(answer));
        test::StartRig fresh;
        auto restorer = std::make_shared<FakeRestore>();
        restorer->answer = answer;
        fresh.container.overrideWith(sessionRestoreProvider, std::static_pointer_cast<SessionRestore>(restorer));
        // Asking for the router here also brings it up at "/" before the controller is built, as
        // splash() does for the other tests.
        auto owed = std::make_shared<Owed>(fresh.router());
        fresh.container.overrideWith(owedAtStartProvider, std::static_pointer_cast<OwedAtStart>(owed));
        fresh.prefs.setBool(storage_keys::kPrivacyPolicyAccepted, true);
        fresh.storage.saveInstitutionToken("inst");
        fresh.storage.saveCashRegisterId(3);
        fresh.storage.saveAccessToken("acc");
        SplashController controller(fresh.container);
        clock.advance(SplashController::kDelayMs);
        if (answer == Restore::context) {
            EXPECT_EQ(fresh.router().location(), "/lock");
            EXPECT_EQ(owed->seenAt, QStringList{"/"}) << "sent once, before the lock screen";
        } else {
            EXPECT_EQ(fresh.router().location(), "/cash-register-selection");
            EXPECT_TRUE(owed->seenAt.isEmpty());
        }
    }
}

TEST_F(SplashTest, LogsTheLoginStateAndTheStoredCredentialsWithoutTheirValues) {
    // Both tokens contain the word "secret", so one search through the whole log covers them. The
    // register number is no secret and is logged as it is, while the tokens appear only as present
    // or not.
    store({true, {}, "secret-institution", 7, "secret-access"});
    test::LogCapture log;
    auto controller = splash();
    clock.advance(SplashController::kDelayMs);
    EXPECT_TRUE(log.contains("SplashScreen: isAuthenticated = false"));
    EXPECT_TRUE(log.contains(
        "SplashScreen: Checking stored credentials - institutionToken: true, cashRegisterId: 7, accessToken: true"));
    EXPECT_FALSE(log.lines().join('\n').contains("secret"));
}

TEST_F(SplashTest, AFailedRestoreIsAWarningAndLeadsToTheRegisterChoice) {
    store({true, {}, "inst", 7, "acc"});
    restore->answer = Restore::fails;
    test::LogCapture log;
    auto controller = splash();
    clock.advance(SplashController::kDelayMs);
    EXPECT_EQ(rig.router().location(), "/cash-register-selection");
    const qsizetype at = log.lines().indexOf("SplashScreen: Failed to restore session: the saved session is broken");
    // indexOf() gives -1 for a missing line, which must not be used as an index into the levels
    // below; lines and levels run in parallel.
    ASSERT_GE(at, 0) << log.lines().join('\n').toStdString();
    EXPECT_EQ(log.levels()[at], Logger::Level::Warning);
}

TEST_F(SplashTest, AnUnreadableStoreLeadsToLoginWithAnErrorLine) {
    // With the preferences failing, no rule can be applied, and the splash falls back to login
    // instead of staying at "/". The reason after the colon is left out of the check.
    rig.prefs.failReads = true;
    test::LogCapture log;
    auto controller = splash();
    clock.advance(SplashController::kDelayMs);
    EXPECT_EQ(rig.router().location(), "/login");
    EXPECT_TRUE(log.contains("SplashScreen: could not decide where to go: "));
}

TEST_F(SplashTest, RouterMovedAwayBeforeTheDelayEnds_NoNavigation) {
    store({true, {}, "inst", 7, "acc"});
    restore->answer = Restore::context;
    auto controller = splash();
    // The stored values would lead to the lock screen, so staying here shows that the location is
    // checked when the delay ends, before any restore is started.
    rig.router().go("/kuhnya-privyazka?otvyazan=1");
    test::LogCapture log;
    clock.advance(SplashController::kDelayMs);
    EXPECT_EQ(rig.router().location(), "/kuhnya-privyazka?otvyazan=1");
    EXPECT_EQ(restore->calls, 0);
    EXPECT_FALSE(controller->decided());
    EXPECT_TRUE(log.contains("SplashScreen: Already navigated away from splash (current: /kuhnya-privyazka?otvyazan=1), "
                             "skipping navigation"));
}

TEST_F(SplashTest, RouterMovedAwayDuringTheRestore_NoNavigation) {
    store({true, {}, "inst", 7, "acc"});
    restore->answer = Restore::context;
    restore->delayMs = 500;
    auto controller = splash();
    clock.advance(SplashController::kDelayMs);
    // Makes sure the restore is really under way before the router moves; otherwise this would
    // only repeat the case of moving away during the delay.
    ASSERT_EQ(restore->calls, 1);
    rig.router().go("/kuhnya-privyazka");
    // The restore now succeeds, but the location has to be looked at again after the wait: the
    // check made before it is out of date.
    clock.advance(500);
    // The restore's end and what follows it run as one turn of the event loop.
    EXPECT_TRUE(QTest::qWaitFor([&] { return restore->finished == 1; }, test::kWaitBoundMs));
    EXPECT_EQ(restore->finished, 1);
    EXPECT_EQ(rig.router().location(), "/kuhnya-privyazka");
}

TEST_F(SplashTest, SplashGoneDuringTheRestore_NoNavigation) {
    store({true, {}, "inst", 7, "acc"});
    restore->answer = Restore::context;
    restore->delayMs = 500;
    auto controller = splash();
    clock.advance(SplashController::kDelayMs);
    // The fixture still holds the restore, so it runs to its end without the splash. What would
    // have followed must then neither touch the destroyed controller nor open the lock screen.
    controller.reset();
    clock.advance(500);
    EXPECT_TRUE(QTest::qWaitFor([&] { return restore->finished == 1; }, test::kWaitBoundMs));
    // Without this, the test would also pass if the restore had never ended.
    EXPECT_EQ(restore->finished, 1);
    EXPECT_EQ(rig.router().location(), "/");
}

TEST_F(SplashTest, SplashGoneBeforeTheDelayEnds_NothingHappens) {
    auto controller = splash();
    // The pending delay must go with the controller. Nothing is stored here, so a decision would
    // have led to "/permissions"; still being at "/" shows that none was made.
    controller.reset();
    clock.advance(SplashController::kDelayMs);
    EXPECT_EQ(rig.router().location(), "/");
}

TEST_F(SplashTest, DecidesOnceAndANewSplashDecidesAfresh) {
    store({true});
    auto first = splash();
    clock.advance(SplashController::kDelayMs);
    EXPECT_EQ(rig.router().location(), "/login");
    // Back at "/" (a redirect), the old splash does not decide again.
    rig.router().go("/");
    // Ten more delays pass with the first splash still alive, so a repeating timer would show
    // itself here.
    clock.advance(10 * SplashController::kDelayMs);
    EXPECT_EQ(rig.router().location(), "/");

    // Saved only now, so the second splash has a different target from the first: ending at the
    // register choice proves that it read the store itself.
    rig.storage.saveInstitutionToken("inst");
    auto second = std::make_unique<SplashController>(rig.container);
    clock.advance(SplashController::kDelayMs - 1);
    EXPECT_EQ(rig.router().location(), "/");
    clock.advance(1);
    EXPECT_EQ(rig.router().location(), "/cash-register-selection");
}

}  // namespace
}  // namespace quenla
