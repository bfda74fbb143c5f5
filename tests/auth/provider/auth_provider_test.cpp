/*
 * Runs the login state holder against a scripted local HTTP server and records each state it
 * publishes. A test sets the server's answer, calls the notifier, and compares both the sequence
 * of (loading, authenticated) pairs and the state left at the end. The last test checks that the
 * router redirects by that same state. The fixture's notifier() both creates the holder and
 * subscribes to it, so tests go through it before expecting anything in `seen`.
 */
#include "auth_fixture.h"

#include "presentation/providers/auth_provider.h"
#include "support/scripted_http_server.h"
#include "support/waits.h"

#include <QTest>

#include <gtest/gtest.h>

namespace quenla {
namespace {

using test::RecordedRequest;
using test::ScriptedReply;
using test::textOf;

QJsonObject loginAnswer(int staff) {
    return QJsonObject{
        {"staff", QJsonObject{{"id", staff}, {"name", "Ivan"}, {"surname", "Petrenko"}, {"role", QJsonObject{}}}},
        {"accessToken", "acc"}};
}

PinLoginRequest request() { return PinLoginRequest{"1234", "inst", 3, {}}; }

class AuthNotifierTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The service is a member of the rig, so the shared pointer gets a deleter that does
        // nothing. The default one would delete an object the fixture owns.
        container.overrideWith(authServiceProvider, std::shared_ptr<AuthService>(&rig.auth, [](AuthService*) {}));
    }
    // The first call subscribes and later calls reuse that subscription, since a second one would
    // record each publication twice.
    AuthNotifier& notifier() {
        AuthNotifier& made = container.read(authProvider);
        if (!subscription)
            subscription = std::make_unique<state::Subscription>(made.listen([this](const AuthState&, const AuthState& next) {
                seen << std::make_pair(next.isLoading, next.isAuthenticated);
            }));
        return made;
    }
    // Answers the PIN login alone and gives 404 to other paths. The handler stays in place
    // afterwards, until a test sets its own.
    void loginOk(int staff) {
        server.setHandler([staff](const RecordedRequest& r) {
            if (r.path.endsWith("/auth/login-by-pin")) return ScriptedReply::json(200, loginAnswer(staff));
            return ScriptedReply::json(404, QJsonObject{});
        });
        ASSERT_TRUE(test::run(notifier().loginByPin(request())).value);
    }

    // The order matters: the rig needs the server's address when built, and the container holds a
    // pointer into the rig, so it must be destroyed before it.
    test::ScriptedHttpServer server;
    test::AuthRig rig{server.baseUrl()};
    state::ProviderContainer container;
    std::unique_ptr<state::Subscription> subscription;
    QList<std::pair<bool, bool>> seen;  // (isLoading, isAuthenticated) of every publication
};

TEST_F(AuthNotifierTest, AStoredTokenFromAnEarlierRunDoesNotLogIn) {
    // Saved before the holder exists, so it is there when the first state is worked out. That
    // state must still be logged out.
    rig.storage.saveAccessToken("from-earlier-run");
    AuthNotifier& holder = notifier();
    EXPECT_FALSE(holder.state().isAuthenticated);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !seen.isEmpty(); }, 20000));
    EXPECT_EQ(seen, (QList<std::pair<bool, bool>>{{false, false}}));
}

TEST_F(AuthNotifierTest, PinLoginPublishesLoadingThenTheUserAndAFailureKeepsTheUser) {
    AuthNotifier& holder = notifier();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !seen.isEmpty(); }, test::kWaitBoundMs));  // its first state
    // The holder publishes a first state of its own. It is waited for and dropped, so that only
    // the login's two publications are compared.
    seen.clear();
    loginOk(12);
    EXPECT_EQ(seen, (QList<std::pair<bool, bool>>{{true, false}, {false, true}}));
    ASSERT_TRUE(holder.state().user);
    EXPECT_EQ(holder.state().user->id, "12");
    EXPECT_EQ(holder.state().user->name, "Ivan Petrenko");
    EXPECT_EQ(holder.state().user->role, "staff");
    EXPECT_TRUE(holder.state().user->email.isEmpty());

    seen.clear();
    server.setHandler([](const RecordedRequest&) { return ScriptedReply::json(401, QJsonObject{}); });
    const auto failed = test::run(holder.loginByPin(request()));
    EXPECT_EQ(textOf(failed.error), "UnauthorizedException: Invalid PIN or cash register");
    // Loading starts with the login still valid, then the failure clears isAuthenticated but keeps
    // the user: the flag, not the presence of a user, tells whether someone is logged in.
    EXPECT_EQ(seen, (QList<std::pair<bool, bool>>{{true, true}, {false, false}}));
    ASSERT_TRUE(holder.state().user);
    EXPECT_EQ(holder.state().user->id, "12");
}

TEST_F(AuthNotifierTest, FailedInstitutionCheckAndFailedLogoutLeaveTheLoginAsItWas) {
    AuthNotifier& holder = notifier();
    loginOk(12);

    server.setHandler([](const RecordedRequest&) { return ScriptedReply::json(404, QJsonObject{}); });
    EXPECT_EQ(textOf(test::run(holder.checkInstitution("inst")).error),
              "ServerException: Institution not found (Status: 404)");
    EXPECT_FALSE(holder.state().isLoading);
    EXPECT_TRUE(holder.state().isAuthenticated);

    // Makes the secure store refuse to remove its entries. The logout must then report the error
    // and leave flag and user untouched, and the same call succeeds once the store works again.
    rig.secure.failRemoveAll = true;
    EXPECT_EQ(textOf(test::runVoid(holder.logout())), "CacheException: Failed to logout");
    EXPECT_FALSE(holder.state().isLoading);
    EXPECT_TRUE(holder.state().isAuthenticated);
    EXPECT_TRUE(holder.state().user);

    rig.secure.failRemoveAll = false;
    EXPECT_EQ(test::runVoid(holder.logout()), nullptr);
    EXPECT_FALSE(holder.state().isAuthenticated);
    EXPECT_FALSE(holder.state().user);
}

TEST_F(AuthNotifierTest, TheRouterFollowsTheLoginState) {
    router::Router& router = container.read(routerProvider);
    router.go(paths::home);
    // Without a login the home path leads to splash; after one, the login path leads to home.
    EXPECT_EQ(router.location(), paths::splash);

    loginOk(12);
    router.go(paths::login);
    EXPECT_EQ(router.location(), paths::home);

    ASSERT_EQ(test::runVoid(notifier().logout()), nullptr);
    EXPECT_EQ(router.location(), paths::splash);  // redirected on the change, without a navigation
}

}  // namespace
}  // namespace quenla
