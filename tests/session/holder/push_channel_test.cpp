#include "auth_fixture.h"

#include "data/datasources/remote/session_remote_data_source.h"
#include "presentation/providers/session_provider.h"
#include "services/session/session_service.h"
#include "services/websocket/websocket_service.h"
#include "support/backoffice_process.h"
#include "support/log_capture.h"
#include "support/waits.h"

#include <QJsonArray>
#include <QTest>

#include <memory>

#include <gtest/gtest.h>

namespace quenla {
namespace {

using test::kDemoToken;

// The demo back office, a login service on it, the push channel and the session holder, with
// the institution checked.
class SessionPushChannel : public ::testing::Test {
protected:
    void SetUp() override {
        backoffice.setArguments({"--test-hooks"});
        ASSERT_TRUE(backoffice.start()) << backoffice.output().toStdString();
        rig = std::make_unique<test::AuthRig>(backoffice.baseUrl());
        service = std::make_unique<SessionService>(rig->storage);
        socket = std::make_unique<WebSocketService>(WebSocketService::Settings{backoffice.baseUrl(), 200});
        shifts = std::make_unique<SessionRemoteDataSourceImpl>(rig->api);
        holder = std::make_unique<SessionNotifier>(*service, *socket, rig->auth,
                                                   [this]() -> SessionRemoteDataSource& { return *shifts; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return !holder->state().isLoading(); }, 20000));
        startedWithSocket = socket->hasSocket();

        const auto check = test::run(rig->auth.checkInstitution(kDemoToken));
        ASSERT_TRUE(check.value) << test::textOf(check.error);
        institution = SessionInstitution::fromCheckResponse(*check.value, kDemoToken);
    }

    void TearDown() override {
        holder.reset();
        shifts.reset();
        socket.reset();
        service.reset();
        rig.reset();
    }

    QJsonArray connections() { return backoffice.hook("GET", "state")["connections"].toArray(); }

    test::BackofficeProcess backoffice;
    std::unique_ptr<test::AuthRig> rig;
    std::unique_ptr<SessionService> service;
    std::unique_ptr<WebSocketService> socket;
    std::unique_ptr<SessionRemoteDataSourceImpl> shifts;
    std::unique_ptr<SessionNotifier> holder;
    bool startedWithSocket = false;
    SessionInstitution institution;
    const SessionCashRegister kassa{1, QStringLiteral("Main hall"), true, std::nullopt};
};

// The push channel follows the session: a new staff member's token gets a socket of its own,
// and logout closes it.
TEST_F(SessionPushChannel, FollowsTheStaffMemberAndClosesAtLogout) {
    EXPECT_FALSE(startedWithSocket);  // nothing stored, nothing restored

    QStringList tokens;
    for (const QString& pin : {QStringLiteral("2222"), QStringLiteral("2222"), QStringLiteral("1111")}) {
        const auto login = test::run(rig->auth.loginByPin(PinLoginRequest{pin, kDemoToken, 1, {}}));
        ASSERT_TRUE(login.value) << test::textOf(login.error);
        tokens << login.value->accessToken;
        test::runVoid(holder->initializeSession(kassa, institution, login.value->legalEntities, *login.value));
        ASSERT_TRUE(QTest::qWaitFor([&] { return socket->isConnected(); }, 20000));
        EXPECT_EQ(connections().last()["auth"]["accessToken"].toString(), login.value->accessToken);
    }
    // A second login of the same staff member gets a new token, so three sockets in all; the
    // owner's login replaced the cashier's socket->
    ASSERT_NE(tokens.at(0), tokens.at(1));
    EXPECT_EQ(connections().size(), 3);
    EXPECT_TRUE(QTest::qWaitFor([&] { return backoffice.hook("GET", "state")["sockets"].toInt() == 1; }, 20000));
    EXPECT_EQ(holder->state().valueOrNull()->user.name, "Olena");

    // Unchanged token, channel up: kept.
    PinLoginResponse again;
    again.user.id = 1;
    again.accessToken = tokens.last();
    test::runVoid(holder->initializeSession(kassa, institution, std::nullopt, again));
    EXPECT_TRUE(socket->isConnected());
    EXPECT_EQ(connections().size(), 3);

    ASSERT_FALSE(test::runVoid(rig->auth.logout()));
    EXPECT_FALSE(socket->hasSocket());
    EXPECT_FALSE(socket->isConnected());
    EXPECT_TRUE(QTest::qWaitFor([&] { return backoffice.hook("GET", "state")["sockets"].toInt() == 0; }, 20000));
    // Nothing to wait for: a reconnection by itself would come after its delay (200 ms).
    QTest::qWait(500);
    EXPECT_EQ(connections().size(), 3);
}

// An offline login's socket is refused by the back office; once the interceptor has renewed
// the login online, the channel opens with the new token without another PIN login.
TEST_F(SessionPushChannel, ARenewedLoginReopensTheChannel) {
    ASSERT_TRUE(test::run(rig->auth.loginByPin(PinLoginRequest{"2222", kDemoToken, 1, {}})).value);

    // Offline while the back office is down; it comes back having forgotten every token.
    test::LogCapture log;
    backoffice.stop();
    const auto offline = test::run(rig->auth.loginByPin(PinLoginRequest{"2222", kDemoToken, 1, {}}));
    ASSERT_TRUE(offline.value) << test::textOf(offline.error);
    ASSERT_TRUE(rig->auth.hasOfflineLogin());
    ASSERT_TRUE(backoffice.start()) << backoffice.output().toStdString();

    test::runVoid(holder->initializeSession(kassa, institution, offline.value->legalEntities, *offline.value));
    ASSERT_TRUE(QTest::qWaitFor([&] { return socket->hasSocket() && !socket->isConnected(); }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.contains(QStringLiteral("WebSocket: Connection error - ")); }, test::kWaitBoundMs))
        << log.lines().join(u'\n').toStdString();
    EXPECT_FALSE(socket->isConnected());  // the old token is refused
    EXPECT_TRUE(connections().isEmpty());

    // Any authorised request: 401, renewal online, repeat.
    const auto got = test::run(rig->api.get(QStringLiteral("/staffShifts")));
    ASSERT_TRUE(got.value) << test::textOf(got.error);
    EXPECT_FALSE(rig->auth.hasOfflineLogin());
    const std::optional<QString> renewed = rig->storage.getAccessToken();
    ASSERT_TRUE(renewed);
    ASSERT_NE(*renewed, offline.value->accessToken);

    ASSERT_TRUE(QTest::qWaitFor([&] { return socket->isConnected(); }, 20000)) << "the channel stayed closed";
    ASSERT_EQ(connections().size(), 1);
    EXPECT_EQ(connections().last()["auth"]["accessToken"].toString(), *renewed);
}

}  // namespace
}  // namespace quenla
