/*
 * Tests the institution login in two layers: first the controller's static validation and
 * error-to-notice mapping as plain tables, then a live controller that talks over HTTP to a
 * scripted server or to a started demo back office. The fixture joins an AuthRig, a StartRig and a
 * controller by overriding the auth service provider in the start container. A test prepares the
 * reply, submits a token, waits for checkEnded and then reads the outcome from the validation key,
 * the toast, the router location and the stored token. The toast is one shared instance, so it is
 * dismissed before and after each fixture test.
 */
#include "start_fixture.h"

#include "auth_fixture.h"
#include "core/errors/exceptions.h"
#include "core/localization/localization.h"
#include "presentation/providers/auth_provider.h"
#include "presentation/screens/auth/institution_login_controller.h"
#include "presentation/widgets/common/toast_notification.h"
#include "support/backoffice_process.h"
#include "support/waits.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>

namespace quenla {
namespace {

using test::RecordedRequest;
using test::ScriptedReply;

TEST(InstitutionLogin, ValidationOfTheTokenAsTyped) {
    // An empty key means the token is valid. Length is counted on the raw text, spaces included,
    // so three spaces are too short rather than missing, nine characters fail and ten pass.
    const QList<std::pair<QString, QString>> cases = {
        {"", "auth.institutionToken.validation.required"},
        {"   ", "auth.institutionToken.validation.minLength"},
        {"123456789", "auth.institutionToken.validation.minLength"},
        {"1234567890", ""},
        {"  abcdef  ", ""},  // ten as typed, though shorter once trimmed
    };
    for (const auto& [token, key] : cases) EXPECT_EQ(InstitutionLoginController::validate(token), key) << token.toStdString();
}

TEST(InstitutionLogin, NoticeByTheKindOfError) {
    // A server error is split by its status: 404 gets a notice of its own, while 502 falls to the
    // general server notice and passes its message on as the "error" argument. The third member,
    // true for the 404 row alone, goes with a message said at the field instead of in a toast, as
    // RefusalsShowTheirNoticesAndStay checks.
    const QList<std::pair<std::exception_ptr, LoginNotice>> cases = {
        {std::make_exception_ptr(UnauthorizedException("Invalid institution token")),
         {"auth.institutionToken.invalidToken", {}}},
        {std::make_exception_ptr(ServerException("Institution not found", 404)), {"auth.institutionToken.unknownToken", {}, true}},
        {std::make_exception_ptr(ServerException("Bad gateway", 502)),
         {"auth.institutionToken.serverError", {{"error", "Bad gateway"}}}},
        {std::make_exception_ptr(NetworkException("No connection")), {"auth.institutionToken.networkError", {}}},
        {std::make_exception_ptr(TimeoutException("Receive timeout")), {"auth.institutionToken.timeout", {}}},
        {std::make_exception_ptr(CacheException("disk full")),
         {"auth.institutionToken.error", {{"error", "CacheException: disk full"}}}},
        {std::make_exception_ptr(std::runtime_error("boom")), {"auth.institutionToken.error", {{"error", describeError(std::make_exception_ptr(std::runtime_error("boom")))}}}},
    };
    for (const auto& [error, notice] : cases) {
        const LoginNotice got = InstitutionLoginController::failureNotice(error);
        EXPECT_EQ(got, notice) << got.key.toStdString();
    }
}

// The login screen against a scripted back office.
class InstitutionLoginTest : public ::testing::Test {
protected:
    void SetUp() override {
        ToastNotification::dismiss();
        useBackOffice(server.baseUrl());
    }
    void TearDown() override { ToastNotification::dismiss(); }

    // Builds the whole chain anew for one base address. SetUp points it at the scripted server,
    // and a test calls it again to replace both rigs and the controller when it needs another back
    // office.
    void useBackOffice(const QUrl& base) {
        auth = std::make_unique<test::AuthRig>(base);
        start = std::make_unique<test::StartRig>();
        // The service belongs to the AuthRig, so the shared pointer gets a deleter that does
        // nothing; a normal one would delete an object it does not own.
        start->container.overrideWith(authServiceProvider, std::shared_ptr<AuthService>(&auth->auth, [](AuthService*) {}));
        start->router().go("/login");
        controller = std::make_unique<InstitutionLoginController>(start->container);
    }
    // Runs one check to its end. The spy is connected before the submit so that no signal is
    // missed, and the wait is entered only while a check is loading: a token refused by validation
    // starts none, and waiting for it would run into the time limit. A failed ASSERT here leaves
    // this helper only, and the calling test goes on.
    void submit(const QString& token) {
        QSignalSpy ended(controller.get(), &InstitutionLoginController::checkEnded);
        controller->setToken(token);
        controller->submit();
        if (controller->isLoading()) {
            ASSERT_TRUE(ended.wait(test::kWaitBoundMs));
        }
    }
    // Gives the message whether or not the toast is on screen, so a test that expects no toast has
    // to ask shown() as well.
    QString notice() const { return ToastNotification::instance().message(); }

    // Members are destroyed in reverse order: the controller goes before the container it was
    // built on, the container before the auth service it borrows, and the server last.
    test::ScriptedHttpServer server;
    std::unique_ptr<test::AuthRig> auth;
    std::unique_ptr<test::StartRig> start;
    std::unique_ptr<InstitutionLoginController> controller;
};

TEST_F(InstitutionLoginTest, AnInvalidTokenSendsNothing) {
    submit("123456789");
    EXPECT_EQ(controller->validationKey(), "auth.institutionToken.validation.minLength");
    submit("");
    EXPECT_EQ(controller->validationKey(), "auth.institutionToken.validation.required");
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_FALSE(controller->isLoading());
}

// Once a message shows, it follows the field as it is typed: gone as soon as the token is valid.
TEST_F(InstitutionLoginTest, TheMessageFollowsTheTokenOnceShown) {
    struct Step {
        const char* typed;
        const char* message;
    };
    submit("");
    ASSERT_EQ(controller->validationKey(), "auth.institutionToken.validation.required");
    // The steps build on each other. "12" turns the required message into the length one, clearing
    // the field turns it back, and ten characters remove it. The last "12" is too short again but
    // shows nothing, because no message is up any more for it to follow.
    for (const Step& step : {Step{"12", "auth.institutionToken.validation.minLength"}, Step{"", "auth.institutionToken.validation.required"},
                             Step{"1234567890", ""}, Step{"12", ""}}) {
        SCOPED_TRACE(step.typed);
        controller->setToken(step.typed);
        EXPECT_EQ(controller->validationKey(), step.message);
    }
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(InstitutionLoginTest, SuccessSendsTheTrimmedTokenAndGoesToTheRegisterChoice) {
    server.setHandler([](const RecordedRequest&) {
        return ScriptedReply::json(200, QJsonObject{{"id", 5}, {"title", "Kavarnia"}, {"timezone", "Europe/Kyiv"}});
    });
    // Twelve characters as typed, so validation passes although only eight remain after trimming.
    // Unescaped, the slash would add a path segment and the question mark would start a query; the
    // storage check below expects the plain form, not the escaped one.
    submit("  abc/def?  ");
    ASSERT_EQ(server.requests().size(), 1);
    // Trimmed, and sent as one path segment.
    EXPECT_EQ(server.requests()[0].path, "/pos-api/institutions/abc%2Fdef%3F/check");
    EXPECT_EQ(controller->validationKey(), "");
    EXPECT_EQ(notice(), translate("auth.institutionToken.success", {{"name", "Kavarnia"}}));
    EXPECT_EQ(ToastNotification::instance().type(), ToastType::success);
    EXPECT_EQ(start->router().location(), "/cash-register-selection");
    EXPECT_EQ(auth->storage.getInstitutionToken(), "abc/def?");
    EXPECT_FALSE(controller->isLoading());
}

TEST_F(InstitutionLoginTest, RefusalsShowTheirNoticesAndStay) {
    // A token the back office does not know is said at the field; the others as a notice.
    const QList<std::tuple<int, QString, QString>> cases = {
        {404, "", "auth.institutionToken.unknownToken"},
        {401, translate("auth.institutionToken.invalidToken"), ""},
    };
    // Both rounds use the same controller. The 401 round therefore also shows that the field
    // message left by the 404 before it has gone.
    for (const auto& [status, text, fieldKey] : cases) {
        ToastNotification::dismiss();
        server.setHandler([status](const RecordedRequest&) { return ScriptedReply::json(status, QJsonObject{}); });
        submit("unknown-token-1");
        // A toast that is not shown counts as empty text, whatever message it may still hold.
        EXPECT_EQ(ToastNotification::instance().shown() ? notice() : QString(), text) << status;
        EXPECT_EQ(controller->validationKey(), fieldKey) << status;
        if (!text.isEmpty()) {
            EXPECT_EQ(ToastNotification::instance().type(), ToastType::error);
        }
        EXPECT_EQ(start->router().location(), "/login");
        EXPECT_FALSE(controller->isLoading());
        EXPECT_EQ(auth->storage.getInstitutionToken(), std::nullopt);
    }
}

TEST_F(InstitutionLoginTest, NoBackOfficeShowsTheNetworkNotice) {
    // Listening without a port lets the system pick a free one. Once the server is closed nobody
    // answers there, so the connection is refused and the network notice comes instead of the
    // timeout one.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    QUrl base;
    base.setScheme("http");
    base.setHost("127.0.0.1");
    base.setPort(closed.serverPort());
    closed.close();
    useBackOffice(base);
    submit("demo-kavarnia-2024");
    EXPECT_EQ(notice(), translate("auth.institutionToken.networkError"));
    EXPECT_EQ(start->router().location(), "/login");
}

TEST_F(InstitutionLoginTest, TapsWhileACheckRunsDoNothing) {
    ScriptedReply slow = ScriptedReply::json(200, QJsonObject{{"id", 5}, {"title", "K"}, {"timezone", "UTC"}});
    slow.delayMs = 200;
    server.enqueue(slow);
    // The spy is set up by hand because the submit() helper would wait for the end of the check,
    // and this test has to act while it is still running.
    QSignalSpy ended(controller.get(), &InstitutionLoginController::checkEnded);
    controller->setToken("demo-kavarnia-2024");
    controller->submit();
    EXPECT_TRUE(controller->isLoading());
    // An emptied field makes an ignored submit visible: had either of the next two run, the
    // validation key would be the required message. One signal and one request at the end show
    // that no second check was started or queued.
    controller->setToken("");
    controller->submit();  // would fail validation if it ran
    controller->submit();
    EXPECT_EQ(controller->validationKey(), "");
    ASSERT_TRUE(ended.wait(test::kWaitBoundMs));
    EXPECT_EQ(ended.size(), 1);
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(InstitutionLoginTest, ScreenGoneBeforeTheAnswer_NoNoticeNoNavigation) {
    ScriptedReply slow = ScriptedReply::json(200, QJsonObject{{"id", 5}, {"title", "K"}, {"timezone", "UTC"}});
    slow.delayMs = 100;
    server.enqueue(slow);
    QSignalSpy ended(controller.get(), &InstitutionLoginController::checkEnded);
    controller->setToken("demo-kavarnia-2024");
    controller->submit();
    // The controller stays alive here; only the route changes. The check still runs to its end and
    // emits checkEnded, but its successful answer must neither show a toast nor pull the user away
    // from the new screen.
    start->router().go("/kuhnya-privyazka");
    ASSERT_TRUE(server.waitForRequests(1, test::kWaitBoundMs));
    // Waiting for the request runs the event loop, so the signal may have come already.
    // QSignalSpy::wait() looks for a further emission, hence the count is asked first.
    ASSERT_TRUE(ended.count() == 1 || ended.wait(test::kWaitBoundMs));
    EXPECT_FALSE(ToastNotification::instance().shown());
    EXPECT_EQ(start->router().location(), "/kuhnya-privyazka");
}

TEST_F(InstitutionLoginTest, TheDemoTokenOfTheReadmeReachesTheRegisterChoice) {
    test::BackofficeProcess backoffice;
    ASSERT_TRUE(backoffice.start());
    // From here on the controller talks to the started process, and the fixture's scripted server
    // no longer takes part.
    useBackOffice(backoffice.baseUrl());
    submit("demo-kavarnia-2024");
    EXPECT_EQ(ToastNotification::instance().type(), ToastType::success);
    EXPECT_EQ(start->router().location(), "/cash-register-selection");
    EXPECT_EQ(auth->storage.getInstitutionToken(), "demo-kavarnia-2024");
}

// The demo back office's answer to a token it does not know: said at the field in the user's
// words, gone once the token is typed again.
TEST_F(InstitutionLoginTest, AnUnknownTokenIsSaidAtTheField) {
    test::BackofficeProcess backoffice;
    ASSERT_TRUE(backoffice.start());
    useBackOffice(backoffice.baseUrl());
    submit("not-a-demo-token");
    EXPECT_EQ(controller->validationKey(), "auth.institutionToken.unknownToken");
    // Compares the wording itself and not just the key, so it depends on the locale in use being
    // the English one.
    EXPECT_EQ(translate(controller->validationKey()),
              "This token is not known to the back office. Check it and try again");
    EXPECT_FALSE(ToastNotification::instance().shown()) << notice().toStdString();
    EXPECT_EQ(start->router().location(), "/login");
    EXPECT_EQ(auth->storage.getInstitutionToken(), std::nullopt);
    // A message that came from the server follows the same rule as a validation message: a valid
    // token typed over it removes it.
    controller->setToken("demo-kavarnia-2024");
    EXPECT_EQ(controller->validationKey(), "");
}

TEST_F(InstitutionLoginTest, PasteShowHideAndKitchenPairing) {
    controller->setToken("typed-before");
    // Pasting from an empty clipboard must leave the field as it was, not clear it.
    QGuiApplication::clipboard()->setText(QString());
    controller->paste();
    EXPECT_EQ(controller->token(), "typed-before");
    QGuiApplication::clipboard()->setText("pasted-token-42");
    controller->paste();
    EXPECT_EQ(controller->token(), "pasted-token-42");

    // The token starts out hidden, and two toggles bring it back to that state.
    EXPECT_TRUE(controller->tokenHidden());
    controller->toggleTokenHidden();
    EXPECT_FALSE(controller->tokenHidden());
    controller->toggleTokenHidden();
    EXPECT_TRUE(controller->tokenHidden());

    controller->openKitchenPairing();
    EXPECT_EQ(start->router().location(), "/kuhnya-privyazka");
}

}  // namespace
}  // namespace quenla
