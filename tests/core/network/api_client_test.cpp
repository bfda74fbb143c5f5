/*
 * Drives ApiClient against local peers and checks its headers, the renewal of a login after a 401,
 * what is sent again after a failure, and its limits on time, size, redirects and decompression. A
 * request passes through capture(), which turns a throw into an Outcome, and run() waits for that;
 * tests with parallel requests start the captured tasks first and wait for them later. The
 * fixture's token provider and cut-off signal are shared by the clients it makes, so their
 * counters show what the interceptor did. Where a test must show that nothing was repeated, it
 * counts the requests the peer received, often after a later request has been answered. Tests on
 * the fake clock wait until the client's timer is armed before they move time.
 */
#include "core/config/app_version.h"
#include "core/errors/exceptions.h"
#include "core/errors/failed_request.h"
#include "core/network/api_client.h"
#include "core/network/path_segment.h"
#include "core/network/session_cut_off.h"
#include "core/utils/outside_text.h"
#include "support/fake_clock.h"
#include "support/log_capture.h"
#include "support/scripted_http_server.h"
#include "support/streaming_http_peer.h"
#include "support/waits.h"
#include "fake_token_provider.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace quenla;
using quenla::test::FakeTokenProvider;
using quenla::test::RecordedRequest;
using quenla::test::ScriptedReply;

namespace {

// Once capture() has finished, one of the three is set. Tests assert the one they expect before
// they dereference it, so an unexpected kind of result stops them there.
struct Outcome {
    std::optional<ApiResponse> response;
    std::optional<ApiError> error;
    std::exception_ptr other;  // anything else the client threw
};

// Catches every error inside the coroutine: QCoro::waitFor never returns when the task throws.
QCoro::Task<Outcome> capture(QCoro::Task<ApiResponse> task) {
    Outcome outcome;
    try {
        // The task is a by-value parameter, so it lives in this coroutine's frame until the answer
        // comes, and a caller may pass a temporary.
        outcome.response = co_await std::move(task);
    } catch (const ApiError& e) {
        outcome.error = e;
    } catch (...) {
        // Kept and not swallowed: with neither a response nor an ApiError set, the assertion in
        // the test fails instead of the wait hanging.
        outcome.other = std::current_exception();
    }
    co_return outcome;
}

// Waiting runs an event loop, so Qt objects of this thread go on working meanwhile. The task has
// to be captured first, for the reason given at capture().
Outcome run(QCoro::Task<ApiResponse> task) { return QCoro::waitFor(capture(std::move(task))); }

// The type of the value matters to the client: with a 403, a text is an ordinary refusal, while
// the number 4 is taken for a blocked access.
QJsonObject message(const QJsonValue& value) { return QJsonObject{{QStringLiteral("message"), value}}; }

// A loopback port whose accept queue is full: connecting to it hangs without an answer.
class SilentListener {
public:
    SilentListener() {
        _fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(_fd, 0);
        // The socket was bound to port 0, which lets the system pick a free one; the number it
        // picked has to be read back before anyone can connect.
        socklen_t length = sizeof address;
        ::getsockname(_fd, reinterpret_cast<sockaddr*>(&address), &length);
        _port = ntohs(address.sin_port);
        // Nothing here calls accept(), so a connection that enters the queue keeps its place for
        // as long as this object lives.
        for (int i = 0; i < 3; ++i) {
            auto* filler = new QTcpSocket;
            filler->connectToHost(QHostAddress::LocalHost, _port);
            _fillers.emplace_back(filler);
        }
        // The queue is full once a filler is in it; the others wait for room.
        (void)QTest::qWaitFor([this] {
            return std::ranges::any_of(_fillers, [](const auto& f) { return f->state() == QAbstractSocket::ConnectedState; });
        }, test::kWaitBoundMs);
    }
    ~SilentListener() {
        // Members are destroyed after this body, which would be after the listening socket is
        // closed. Clearing them here lets the connections go first.
        _fillers.clear();
        ::close(_fd);
    }
    quint16 port() const { return _port; }

private:
    int _fd = -1;
    quint16 _port = 0;
    std::vector<std::unique_ptr<QTcpSocket>> _fillers;
};

quint16 closedPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    // The number has to be read while the probe still listens, since a closed QTcpServer reports
    // port 0. After close() nothing answers there, and a connection attempt is refused at once.
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

ApiSettings settingsFor(const QUrl& base, int connectMs = 30000, int receiveMs = 30000) {
    QUrl url = base;
    // The host and port of the peer stay and just the path is set, which is why the paths seen by
    // the servers begin with /pos-api. The other limits keep their defaults until a test sets
    // them.
    url.setPath(QStringLiteral("/pos-api"));
    return ApiSettings{url, connectMs, receiveMs};
}

// GoogleTest builds a new fixture for each test, so counters, tokens and the cut-off signal start
// afresh there. Between the rows of one test they carry over, and such loops reset them or compare
// with a count taken before.
class ApiClientTest : public ::testing::Test {
protected:
    void SetUp() override { client = makeClient(settingsFor(server.baseUrl())); }

    // Also used by tests that need other settings or another peer. Such a client works with the
    // same tokens and cutOff as the fixture's own, so tokens.refreshCalls and cutOff tell about it
    // too.
    std::unique_ptr<ApiClient> makeClient(ApiSettings settings) {
        auto made = std::make_unique<ApiClient>(std::move(settings));
        made->setupAuthInterceptor(tokens, cutOff);
        return made;
    }

    // Answers 200 with the path to the renewed token, 401 to anything else.
    void answerOnlyRenewedToken() {
        // The handler compares with the token at the time of the request. A request with the old
        // token therefore gets a 401 first, and its repetition after the renewal gets a 200.
        server.setHandler([this](const RecordedRequest& request) {
            if (request.header("Authorization") == "Bearer " + tokens.renewedToken.toUtf8())
                return ScriptedReply::json(200, QJsonObject{{QStringLiteral("path"), request.path}});
            return ScriptedReply::json(401, message(QStringLiteral("Unauthorized")));
        });
    }

    test::ScriptedHttpServer server;
    FakeTokenProvider tokens;
    SessionCutOff cutOff;
    // Declared last and so destroyed first, while the server, the tokens and the signal it was set
    // up with still exist.
    std::unique_ptr<ApiClient> client;
};

TEST_F(ApiClientTest, HeadersFollowThePathTable) {
    struct Case {
        QString path;
        bool institution, version, device, authorization, cashRegister;
    };
    // The path decides, and not by a simple prefix: of the /auth paths, login-by-pin carries none
    // of the five headers, logout carries all but the device token, and oflajn-dopusk carries all
    // of them. The institution check has its token in the path itself and gets no header for it.
    const QList<Case> cases = {
        {QStringLiteral("/institutions/") + pathSegment(QStringLiteral("inst-secret-token")) + QStringLiteral("/check"),
         false, false, false, false, false},
        {QStringLiteral("/auth/login-by-pin"), false, false, false, false, false},
        {QStringLiteral("/cashRegisters"), true, true, false, false, false},
        {QStringLiteral("/staffShifts/close-all"), true, true, true, false, false},
        {QStringLiteral("/shifts/force-close-fiscal"), true, true, true, false, false},
        {QStringLiteral("/auth/oflajn-dopusk"), true, true, true, true, true},
        {QStringLiteral("/auth/logout"), true, true, false, true, true},
        {QStringLiteral("/tickets/7/complete"), true, true, false, true, true},
    };
    server.setHandler([](const RecordedRequest&) { return ScriptedReply::json(200, QJsonObject{}); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const Outcome outcome = run(client->get(c.path));
        ASSERT_TRUE(outcome.response);
        const RecordedRequest& seen = server.requests().last();
        EXPECT_EQ(seen.path, QStringLiteral("/pos-api") + c.path);
        EXPECT_EQ(seen.header("Content-Type"), "application/json");
        // An empty expectation stands for a header that should not be there. This comparison
        // cannot tell a missing header from an empty one; the next test looks at the header names
        // for that.
        EXPECT_EQ(seen.header("Institution"), c.institution ? "inst-secret-token" : "");
        EXPECT_EQ(seen.header("client-version"), c.version ? AppVersion::version().toUtf8() : "");
        EXPECT_EQ(seen.header("x-device-token"), c.device ? "device-secret-token" : "");
        EXPECT_EQ(seen.header("Authorization"), c.authorization ? "Bearer old-access-token" : "");
        EXPECT_EQ(seen.header("Cashregister"), c.cashRegister ? "42" : "");
    }
    // With an empty version the client-version rows would pass even if the header were left out,
    // so the table means something only when this holds.
    EXPECT_FALSE(AppVersion::version().isEmpty());
}

TEST_F(ApiClientTest, MissingStoredValuesLeaveTheirHeaderOutButTheRequestGoes) {
    server.setHandler([](const RecordedRequest&) { return ScriptedReply::json(200, QJsonObject{}); });
    // The stored values go missing in two ways, absent and stored as an empty text, and both must
    // lead to no header at all instead of one with an empty value.
    tokens.deviceToken.reset();
    tokens.accessToken = QString();  // stored but empty
    tokens.cashRegisterId.reset();
    tokens.institutionToken = QString();

    // By the table above this path carries all five headers, so one request covers every missing
    // value.
    ASSERT_TRUE(run(client->get(QStringLiteral("/auth/oflajn-dopusk"))).response);
    const RecordedRequest& seen = server.requests().last();
    // Recorded header names are looked up in lower case, hence the conversion. The version does
    // not come from the token store and is still expected below.
    for (const char* name : {"x-device-token", "Authorization", "Cashregister", "Institution"})
        EXPECT_FALSE(seen.headers.contains(QByteArray(name).toLower())) << name;
    EXPECT_FALSE(seen.header("client-version").isEmpty());
}

TEST_F(ApiClientTest, CallerHeadersAreReplacedByTheInterceptor) {
    server.setHandler([](const RecordedRequest&) { return ScriptedReply::json(200, QJsonObject{}); });
    ApiRequest request;
    request.path = QStringLiteral("/tickets");
    // The name is in lower case to show that the replacement ignores case. A request that should
    // keep its own header needs AuthInterceptor::kOwnAuthorization as well, as a later test shows.
    request.headers.set("authorization", "Bearer forged");
    ASSERT_TRUE(run(client->send(request)).response);
    EXPECT_EQ(server.requests().last().header("Authorization"), "Bearer old-access-token");
}

TEST_F(ApiClientTest, ThreeParallel401sShareOneRenewalAndRepeatInOrder) {
    answerOnlyRenewedToken();
    // The refusals arrive one after the other: 1, then 2, then 3.
    server.setHandler([this](const RecordedRequest& request) {
        if (request.header("Authorization") == "Bearer new-access-token")
            return ScriptedReply::json(200, QJsonObject{{QStringLiteral("path"), request.path}});
        ScriptedReply refused = ScriptedReply::json(401, message(QStringLiteral("Unauthorized")));
        // Delays of 0, 60 and 120 ms fix the order in which the refusals come back, and with it
        // the order in which the requests queue up behind the renewal. Without them the expected
        // order of the repetitions would be chance.
        refused.delayMs = request.path.endsWith(u'1') ? 0 : request.path.endsWith(u'2') ? 60 : 120;
        return refused;
    });
    // The renewal stays open until release(). If it ended at once, the later 401s could arrive
    // after it and would not share it.
    tokens.holdRenewal = true;

    QStringList completed;
    // The path is taken by value, so the coroutine keeps its own copy across the wait. The
    // captures belong to the lambda object, which therefore has to outlive the three tasks. The
    // path is noted after the await, so the list holds the order of completion.
    auto call = [&](QString path) -> QCoro::Task<Outcome> {
        Outcome outcome = co_await capture(client->get(path));
        completed << path;
        co_return outcome;
    };
    auto first = call(QStringLiteral("/tickets/1"));
    auto second = call(QStringLiteral("/tickets/2"));
    auto third = call(QStringLiteral("/tickets/3"));

    // Two and not three: the first request runs the renewal itself, and the second and third wait
    // for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return client->interceptor()->waitingCount() == 2; }, 20000));
    EXPECT_EQ(tokens.refreshCalls, 1);
    tokens.release();

    const QList<Outcome> outcomes = {QCoro::waitFor(std::move(first)), QCoro::waitFor(std::move(second)),
                                     QCoro::waitFor(std::move(third))};
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(outcomes[i].response) << i;
        EXPECT_EQ(outcomes[i].response->json()[QStringLiteral("path")].toString(),
                  QStringLiteral("/pos-api/tickets/%1").arg(i + 1));
    }
    EXPECT_EQ(tokens.refreshCalls, 1);
    EXPECT_EQ(tokens.endCalls, 0);
    EXPECT_EQ(completed, (QStringList{"/tickets/1", "/tickets/2", "/tickets/3"}));
    // Three refusals and three repetitions. Entries 0 to 2 are the first attempts with the old
    // token, 3 to 5 the repetitions checked below.
    ASSERT_EQ(server.requests().size(), 6);
    QStringList repeats;
    for (int i = 3; i < 6; ++i) {
        EXPECT_EQ(server.requests()[i].header("Authorization"), "Bearer new-access-token");
        EXPECT_EQ(server.requests()[i].header("Cashregister"), "42");
        repeats << server.requests()[i].path;
    }
    EXPECT_EQ(repeats, (QStringList{"/pos-api/tickets/1", "/pos-api/tickets/2", "/pos-api/tickets/3"}));
    EXPECT_FALSE(client->interceptor()->isRenewing());
}

TEST_F(ApiClientTest, FailedRenewalEndsTheLoginAndFailsTheWaitingRequests) {
    // The provider can fail in two ways, by saying no and by throwing. Both have to release the
    // requests that wait, or their tasks would stay open.
    for (const auto renewal : {FakeTokenProvider::Renewal::refused, FakeTokenProvider::Renewal::throws}) {
        SCOPED_TRACE(static_cast<int>(renewal));
        server.setHandler([](const RecordedRequest& request) {
            ScriptedReply refused = ScriptedReply::json(401, message(QStringLiteral("Unauthorized")));
            // The first is refused at once and starts the renewal; the other two are refused 60 ms
            // later and find it running.
            refused.delayMs = request.path.endsWith(u'1') ? 0 : 60;
            return refused;
        });
        // The round before ended the login and left its counts behind, so the provider goes back
        // to its start before the new kind of failure is set.
        tokens.reset();
        tokens.renewal = renewal;
        tokens.holdRenewal = true;
        // The server keeps its list across the rounds, so each round counts from here.
        const qsizetype before = server.requests().size();

        auto first = capture(client->get(QStringLiteral("/tickets/1")));
        auto second = capture(client->get(QStringLiteral("/tickets/2")));
        auto third = capture(client->get(QStringLiteral("/tickets/3")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return client->interceptor()->waitingCount() == 2; }, 20000));
        tokens.release();

        for (Outcome outcome : {QCoro::waitFor(std::move(first)), QCoro::waitFor(std::move(second)),
                                QCoro::waitFor(std::move(third))}) {
            // All three callers get an error, not just the one whose 401 started the renewal.
            ASSERT_TRUE(outcome.error);
            EXPECT_EQ(outcome.error->status(), 401);
            EXPECT_EQ(outcome.error->request().path, QStringLiteral("/tickets/1"));  // the first request's error
        }
        EXPECT_EQ(tokens.refreshCalls, 1);
        EXPECT_EQ(tokens.endCalls, 1);
        EXPECT_EQ(server.requests().size() - before, 3);  // nothing repeated
        EXPECT_FALSE(client->interceptor()->isRenewing());

        // The login is gone: later requests carry no bearer token.
        server.setHandler([](const RecordedRequest&) { return ScriptedReply::json(200, QJsonObject{}); });
        ASSERT_TRUE(run(client->get(QStringLiteral("/tickets"))).response);
        EXPECT_FALSE(server.requests().last().headers.contains("authorization"));
    }
}

TEST_F(ApiClientTest, RenewalOutcomesForOneRequest) {
    struct Case {
        const char* name;
        FakeTokenProvider::Renewal renewal;
        int repeatStatus;      // what the repetition with the new token is answered
        int expectedStatus;    // 200 for success, else the caller's error status
        bool loginEnds;
        int requestsSent;
        bool loggedIn = true;  // the request carries an access token
    };
    // In the rows where the renewal fails, the repeat status is 200: a request wrongly sent again
    // would then come back as a success and be noticed. A second 401, with the new token, ends the
    // login and starts no further renewal, so refreshCalls stays at 1 in each row.
    const QList<Case> cases = {
        {"renewed and repeated", FakeTokenProvider::Renewal::succeeds, 200, 200, false, 2},
        {"repeat answered 404 reaches its caller", FakeTokenProvider::Renewal::succeeds, 404, 404, false, 2},
        {"repeat answered 500 reaches its caller", FakeTokenProvider::Renewal::succeeds, 500, 500, false, 2},
        {"repeat refused again ends the login", FakeTokenProvider::Renewal::succeeds, 401, 401, true, 2},
        {"renewal refused", FakeTokenProvider::Renewal::refused, 200, 401, true, 1},
        {"renewal throws", FakeTokenProvider::Renewal::throws, 200, 401, true, 1},
        {"sent with no login: nothing is said", FakeTokenProvider::Renewal::refused, 200, 401, true, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This resets the provider alone. The signal needs no reset, since take() at the end of
        // the round both reads and empties it.
        tokens.reset();
        tokens.renewal = c.renewal;
        // With no access token the 401 still leads to one renewal attempt and to the end of the
        // login, but the signal stays silent, as no one was logged in to be told.
        if (!c.loggedIn) tokens.accessToken.reset();
        // The handler stays on the fixture's server after this round, so it gets a copy of the
        // number and no reference to the row.
        const int repeatStatus = c.repeatStatus;
        server.setHandler([repeatStatus](const RecordedRequest& request) {
            if (request.header("Authorization") != "Bearer new-access-token")
                return ScriptedReply::json(401, message(QStringLiteral("Unauthorized")));
            return ScriptedReply::json(repeatStatus, message(QStringLiteral("Ticket not found")));
        });
        const qsizetype before = server.requests().size();

        const Outcome outcome = run(client->get(QStringLiteral("/tickets/9")));
        if (c.expectedStatus == 200) {
            ASSERT_TRUE(outcome.response);
        } else {
            ASSERT_TRUE(outcome.error);
            EXPECT_EQ(outcome.error->status(), c.expectedStatus);
        }
        if (c.expectedStatus == 404) {
            EXPECT_EQ(outcome.error->serverMessage(), QStringLiteral("Ticket not found"));
            // transportFailure() turns the client's error into the exception the callers see.
            // Another type would not be caught here and would fail the test.
            try {
                std::rethrow_exception(transportFailure(*outcome.error));
            } catch (const ServerException& e) {
                EXPECT_EQ(e.statusCode(), 404);
            }
        }
        EXPECT_EQ(tokens.refreshCalls, 1);
        EXPECT_EQ(tokens.endCalls, c.loginEnds ? 1 : 0);
        // An ended login is said: the screens go to the PIN with its reason.
        EXPECT_EQ(cutOff.take(), c.loginEnds && c.loggedIn ? std::optional<AccessLoss>(AccessLoss::loginEnded) : std::nullopt);
        EXPECT_EQ(server.requests().size() - before, c.requestsSent);
        EXPECT_FALSE(client->interceptor()->isRenewing());
    }
}

TEST_F(ApiClientTest, RepeatedRequestsOwnErrorStillLetsTheQueueRepeat) {
    server.setHandler([](const RecordedRequest& request) {
        if (request.header("Authorization") == "Bearer new-access-token") {
            // The renewal has worked by now, so this 404 is the first request's own matter. It
            // goes to that caller alone, and the second request, which waited for the same
            // renewal, is still repeated and answered. A failed renewal, in contrast, gives its
            // error to all who wait.
            if (request.path.endsWith(u'1')) return ScriptedReply::json(404, message(QStringLiteral("gone")));
            return ScriptedReply::json(200, QJsonObject{});
        }
        ScriptedReply refused = ScriptedReply::json(401, message(QStringLiteral("Unauthorized")));
        refused.delayMs = request.path.endsWith(u'1') ? 0 : 60;
        return refused;
    });
    tokens.holdRenewal = true;
    auto first = capture(client->get(QStringLiteral("/tickets/1")));
    auto second = capture(client->get(QStringLiteral("/tickets/2")));
    // The second request must be in the queue before the renewal is released; otherwise the test
    // would not show what a failing first repetition does to it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return client->interceptor()->waitingCount() == 1; }, 20000));
    tokens.release();

    const Outcome one = QCoro::waitFor(std::move(first));
    const Outcome two = QCoro::waitFor(std::move(second));
    ASSERT_TRUE(one.error);
    EXPECT_EQ(one.error->status(), 404);
    EXPECT_TRUE(two.response);
    EXPECT_EQ(tokens.endCalls, 0);
}

// A request that carries its own Authorization (the end of a login made to check a PIN) speaks
// for that login alone: a 401 of it renews nothing and ends nothing of the till's login, and it is
// never sent again with the till's token.
TEST_F(ApiClientTest, ARequestWithItsOwnAuthorizationIsNotRenewedWithTheTills) {
    server.setHandler([](const RecordedRequest&) { return ScriptedReply::json(401, message(QStringLiteral("Unauthorized"))); });
    ApiRequest request;
    request.method = "POST";
    request.path = QStringLiteral("/tickets/9/guests");
    request.headers.set("Authorization", "Bearer check-token");
    // This mark is what keeps the header. Without it the interceptor puts the till's own token in
    // its place, as the test with the forged header shows.
    request.extra.insert(AuthInterceptor::kOwnAuthorization, true);
    const qsizetype before = server.requests().size();
    const Outcome outcome = run(client->send(request));
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->status(), 401);
    EXPECT_EQ(tokens.refreshCalls, 0);
    EXPECT_EQ(tokens.endCalls, 0);
    EXPECT_EQ(cutOff.take(), std::nullopt);
    // One request in all: a repetition would have been recorded as a second one, and the next line
    // would see its token.
    ASSERT_EQ(server.requests().size() - before, 1);
    EXPECT_EQ(server.requests().last().header("Authorization"), QByteArray("Bearer check-token"));
}

TEST_F(ApiClientTest, Public401sAreNotRenewed) {
    server.setHandler([](const RecordedRequest&) {
        return ScriptedReply::json(401, message(QStringLiteral("Unauthorized")));
    });
    // By the header table /auth/logout does carry the bearer token, so carrying it is not what
    // makes a 401 lead to a renewal. For these paths the 401 goes straight to the caller and the
    // login stays as it is.
    for (const QString& path : {QStringLiteral("/auth/logout"), QStringLiteral("/auth/login-by-pin"),
                               QStringLiteral("/institutions/abc/check")}) {
        SCOPED_TRACE(path.toStdString());
        // The institution check is read with GET, while the two /auth paths are posted.
        const bool read = path.startsWith(QStringLiteral("/institutions"));
        const Outcome outcome = run(read ? client->get(path) : client->post(path, QJsonObject{}));
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->status(), 401);
    }
    EXPECT_EQ(tokens.refreshCalls, 0);
    EXPECT_EQ(tokens.endCalls, 0);
}

TEST_F(ApiClientTest, AccessLossRaisesTheSignalOnce) {
    // The spy counts changes of the signal, which is how the test tells a repeated loss from a new
    // one.
    QSignalSpy changes(&cutOff, &SessionCutOff::changed);
    server.setHandler([](const RecordedRequest& request) {
        if (request.path.endsWith(QStringLiteral("/plain")))
            return ScriptedReply::json(403, message(QStringLiteral("Forbidden")));
        // A number in place of the text marks the loss of access. The /plain path has the same
        // status with a text and must leave the signal alone.
        return ScriptedReply::json(403, message(4));
    });

    // The second 403 brings the same loss while the first is still held, so the count stays at one
    // change.
    for (int i = 0; i < 2; ++i) {
        const Outcome outcome = run(client->get(QStringLiteral("/tickets")));
        ASSERT_TRUE(outcome.error);  // the caller still gets its error
        EXPECT_EQ(outcome.error->status(), 403);
    }
    EXPECT_EQ(changes.size(), 1);
    EXPECT_EQ(cutOff.value(), AccessLoss::blocked);
    EXPECT_EQ(tokens.refreshCalls, 0);
    EXPECT_EQ(tokens.endCalls, 0);  // the login stays

    // Taking the value empties the signal, and that is a change as well: the count goes from 1 to
    // 2. The same loss can then be raised afresh, which makes it 3 at the end.
    EXPECT_EQ(cutOff.take(), AccessLoss::blocked);
    EXPECT_EQ(changes.size(), 2);
    ASSERT_TRUE(run(client->get(QStringLiteral("/plain"))).error);  // an ordinary 403
    EXPECT_EQ(changes.size(), 2);
    ASSERT_TRUE(run(client->get(QStringLiteral("/tickets"))).error);
    EXPECT_EQ(changes.size(), 3);
}

TEST_F(ApiClientTest, RefusedConnectionIsRepeatedOnce) {
    test::LogCapture log;
    QUrl base;
    base.setScheme(QStringLiteral("http"));
    base.setHost(QStringLiteral("127.0.0.1"));
    base.setPort(closedPort());
    auto offline = makeClient(settingsFor(base));

    // A POST is repeated here although it is a change, because a refused connection means that no
    // byte of it left the till.
    const Outcome outcome = run(offline->post(QStringLiteral("/tickets"), QJsonObject{}));
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->kind(), ApiError::Kind::connectionError);
    EXPECT_TRUE(outcome.error->nothingSent());
    // The error carries the request of the second attempt, marked as already retried. The mark is
    // what the test reads to see that the retry took place; the log lines below show that there
    // was one of them.
    EXPECT_TRUE(outcome.error->request().extra.value(QStringLiteral("__conn_retried__")).toBool());
    EXPECT_EQ(log.lines().filter(QStringLiteral("retrying once on a fresh connection")).size(), 1);
    EXPECT_EQ(log.lines().filter(QStringLiteral("connection retry failed")).size(), 1);
    // To the callers this is being offline, not an error of the server.
    EXPECT_THROW(std::rethrow_exception(transportFailure(*outcome.error)), NetworkException);
}

TEST_F(ApiClientTest, DroppedConnectionAfterSendingIsNotRepeatedByTheClient) {
    test::LogCapture log;
    server.setHandler([](const RecordedRequest&) { return ScriptedReply::dropped(); });
    const Outcome outcome = run(client->post(QStringLiteral("/tickets"), QJsonObject{{"a", 1}}));
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->kind(), ApiError::Kind::connectionError);
    // The request had left before the connection broke, so the server may have acted on it. That
    // is the difference from the refused connection above, and the reason it is not sent a second
    // time.
    EXPECT_FALSE(outcome.error->nothingSent());
    EXPECT_FALSE(log.contains(QStringLiteral("retrying once")));
}

// A keep-alive connection closes after the back office took a request and before any answer
// byte. Qt's HTTP channel would send the request again on a new connection: a read may go
// again and gets its answer; a change (any method but GET, HEAD, PUT, DELETE, OPTIONS) goes
// out once and ends as a connection error that may have been sent, an unknown outcome, which
// the client does not repeat either.
TEST_F(ApiClientTest, AConnectionClosedBeforeTheAnswerRepeatsReadsButNoChange) {
    struct Case {
        const char* name;
        QByteArray method;
        std::optional<QJsonValue> body;
        ScriptedReply hangUp;
        int seen;  // times the peer got the request; a second time it answers
        QString path = QStringLiteral("/tips");  // a declared route of the method
    };
    const QJsonObject tip{{"ticketId", 7}, {"summa", 20}};
    const QString fields = QStringLiteral("/tickets/t-1/fields");
    const QString booking = QStringLiteral("/bookings/b-1");
    // The expected count follows the method and not the body or the way the connection ends: one
    // for POST and PATCH, two for GET, PUT and DELETE. The lower-case post row makes sure that a
    // change is recognised however its method is written.
    const QList<Case> cases = {
        {"POST with a body, closed", "POST", tip, ScriptedReply::hungUp(), 1},
        {"POST with a body, reset", "POST", tip, ScriptedReply::dropped(), 1},
        {"POST without a body", "POST", std::nullopt, ScriptedReply::hungUp(), 1},
        {"PATCH with a body", "PATCH", tip, ScriptedReply::hungUp(), 1, fields},
        {"PATCH without a body, reset", "PATCH", std::nullopt, ScriptedReply::dropped(), 1, fields},
        {"post in lower case", "post", tip, ScriptedReply::hungUp(), 1},
        {"GET, closed", "GET", std::nullopt, ScriptedReply::hungUp(), 2},
        {"GET, reset", "GET", std::nullopt, ScriptedReply::dropped(), 2},
        {"PUT with a body", "PUT", tip, ScriptedReply::hungUp(), 2, booking},
        {"DELETE", "DELETE", std::nullopt, ScriptedReply::hungUp(), 2, booking},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture log;
        // Each row gets its own peer, so the first recorded connection is the row's own and no
        // reply queued by another row is left over. It is declared before the client and outlives
        // it.
        test::ScriptedHttpServer peer;
        auto till = makeClient(settingsFor(peer.baseUrl()));
        ApiRequest request;
        request.method = c.method;
        request.path = c.path;
        request.body = c.body;
        // The first is answered, and its connection is kept for the next.
        peer.enqueue(ScriptedReply::json(200, QJsonObject{{"first", true}}));
        ASSERT_TRUE(run(till->send(request)).response);
        // Everything recorded from this index on belongs to the second sending of the request, the
        // one whose connection is closed.
        const qsizetype first = peer.requests().size();
        // A queued reply is used up before the handler is asked. The next request therefore meets
        // the closed connection, and a repetition would get the answer with again in it.
        peer.enqueue(c.hangUp);
        peer.setHandler([](const RecordedRequest&) { return ScriptedReply::json(200, QJsonObject{{"again", true}}); });

        const Outcome outcome = run(till->send(request));
        // A repetition goes before the outcome; the read below shows that none comes later.
        const auto tips = [&] {
            QList<RecordedRequest> found;
            for (const RecordedRequest& r : peer.requests().mid(first))
                if (r.path.endsWith(c.path)) found.append(r);
            return found;
        };
        const QList<RecordedRequest> seen = tips();
        EXPECT_EQ(seen.size(), c.seen);
        if (seen.isEmpty()) continue;
        EXPECT_EQ(seen.first().method, c.method);
        // The case is real only if the request went out on the connection kept from the first one.
        // On a new connection the test would pass without having tried what it is about.
        EXPECT_EQ(seen.first().connection, peer.requests().first().connection);  // the kept connection
        EXPECT_EQ(seen.first().json(), c.body.value_or(QJsonValue(QJsonValue::Undefined)));
        if (c.body) {
            EXPECT_EQ(seen.first().header("Content-Type"), "application/json");
        }
        // The retry for connections that were never made has to stay out of this. The repeats
        // counted here come without its log line.
        EXPECT_FALSE(log.contains(QStringLiteral("retrying once")));
        if (c.seen == 2) {
            EXPECT_TRUE(outcome.response) << (outcome.error ? outcome.error->toString().toStdString() : "");
            EXPECT_EQ(outcome.response.value_or(ApiResponse{}).json().toObject().value("again"), true);
        } else {
            // The handler answers any second sending, so a response to a POST or PATCH proves that
            // it went out twice.
            EXPECT_FALSE(outcome.response) << "answered, so it was sent again";
            if (outcome.error) {
                EXPECT_EQ(outcome.error->kind(), ApiError::Kind::connectionError) << outcome.error->toString().toStdString();
                EXPECT_FALSE(outcome.error->nothingSent());
                EXPECT_FALSE(outcome.error->response());
            }
        }

        // A read after it, whose connection closes the same way, is still repeated and answered.
        peer.enqueue(ScriptedReply::hungUp());
        const Outcome after = run(till->get(QStringLiteral("/after")));
        EXPECT_TRUE(after.response) << "the read after it was not repeated";
        EXPECT_EQ(std::ranges::count_if(peer.requests(), [](const RecordedRequest& r) { return r.path.endsWith("/after"); }), 2);
        // The read has been answered by now, so a late repetition of the change would have shown
        // up in this second count.
        EXPECT_EQ(tips().size(), c.seen);
    }
}

// A slow answer is a receive time-out whatever the method, so nothing is sent again: a
// bodiless change, whose departure Qt does not report, is never taken for a connect time-out.
TEST_F(ApiClientTest, ReceiveTimeoutAfterThirtySecondsIsNotRepeated) {
    struct Case {
        const char* name;
        QByteArray method;
        std::optional<QJsonValue> body;
    };
    const QList<Case> cases = {
        {"GET", "GET", std::nullopt},
        {"POST with a body", "POST", QJsonObject{{"a", 1}}},
        {"POST without a body", "POST", std::nullopt},
        {"PATCH without a body", "PATCH", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScriptedHttpServer slowServer;
        // A connect time-out longer than the receive one: the client's one timer falls due at
        // 30 s once it has heard that the request went out.
        ApiSettings settings = settingsFor(slowServer.baseUrl());
        // At 45 s the connect time-out cannot be mistaken for the receive one. When the timer is
        // due in 30 s, the client must have switched to waiting for the answer.
        settings.connectTimeoutMs = 45000;
        auto slowClient = makeClient(settings);
        test::FakeClock clock;
        test::LogCapture log;
        ScriptedReply slow = ScriptedReply::json(200, QJsonObject{});
        // Twice the receive time-out, so the time-out comes first.
        slow.delayMs = 60000;
        slowServer.enqueue(slow);

        ApiRequest request;
        request.method = c.method;
        // A declared route of each method: a change by no declared route is never sent.
        request.path = c.method == "PATCH" ? QStringLiteral("/tickets/t-1/fields") : QStringLiteral("/tickets");
        request.body = c.body;
        auto pending = capture(slowClient->send(request));
        ASSERT_TRUE(slowServer.waitForRequests(1));
        // Time may move only after this. Advancing while the timer still stands for the connect
        // phase would measure from the wrong start.
        ASSERT_TRUE(QTest::qWaitFor([&] { return clock.timerDueIn(30000); }, test::kWaitBoundMs));
        // One millisecond short of 30000: the request must still be open, and the next step of 1
        // ms must end it. Together they pin the limit from both sides.
        clock.advance(29999);
        EXPECT_TRUE(clock.timerDueIn(1));  // not fired early
        EXPECT_FALSE(pending.isReady());
        clock.advance(1);
        ASSERT_TRUE(QTest::qWaitFor([&] { return pending.isReady(); }, 20000));
        const Outcome outcome = QCoro::waitFor(std::move(pending));
        ASSERT_TRUE(outcome.error);
        // The kind decides what the callers may do: a receive time-out says the request went out,
        // so nothingSent() is false and the caller gets a TimeoutException instead of the offline
        // error.
        EXPECT_EQ(outcome.error->kind(), ApiError::Kind::receiveTimeout);
        EXPECT_FALSE(outcome.error->nothingSent());
        // A later request answered: nothing of the first came after it.
        slowServer.enqueue(ScriptedReply::json(200, QJsonObject{}));
        EXPECT_TRUE(run(slowClient->get(QStringLiteral("/later"))).response);
        const auto tickets = [](const RecordedRequest& r) { return r.path.contains("/tickets"); };
        EXPECT_EQ(std::ranges::count_if(slowServer.requests(), tickets), 1);
        EXPECT_FALSE(log.contains(QStringLiteral("retrying once")));
        EXPECT_THROW(std::rethrow_exception(transportFailure(*outcome.error)), TimeoutException);
    }
}

// Requests in flight together each keep their own receive time-out, counted from when each went out.
TEST_F(ApiClientTest, RequestsInFlightTogetherTimeOutEachOnItsOwn) {
    test::FakeClock clock;
    ScriptedReply slow = ScriptedReply::json(200, QJsonObject{});
    slow.delayMs = 60000;
    server.enqueue(slow);
    server.enqueue(slow);
    // A connect time-out longer than the receive one: the client's one timer falls due at 30 s
    // once it has heard that the first request went out.
    ApiSettings settings = settingsFor(server.baseUrl());
    settings.connectTimeoutMs = 45000;
    client = makeClient(settings);

    auto first = capture(client->get(QStringLiteral("/tickets/1")));
    ASSERT_TRUE(server.waitForRequests(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return clock.timerDueIn(30000); }, test::kWaitBoundMs));
    // The second request starts 10 s after the first, so their time-outs fall at 30 s and 40 s on
    // the same clock.
    clock.advance(10000);
    auto second = capture(client->get(QStringLiteral("/tickets/2")));
    ASSERT_TRUE(server.waitForRequests(2));
    // Nothing to wait for: Qt tells the client from its own thread that the second went out,
    // and the first's earlier time-out keeps the one timer where it is.
    QTest::qWait(50);

    struct Step {
        const char* name;
        qint64 advanceMs;
        bool firstDone;
        bool secondDone;
        qint64 nextDueMs;  // when the client's timer falls due next; 0: none runs
    };
    // The steps add up from 10000: 29999, 30000, 39999 and 40000. When the first request ends at
    // 30000, the timer has to be set again for the second, which has 10000 left; a timer shared
    // without that would end both together or leave the second open.
    const QList<Step> steps = {
        {"just before the first's time-out", 19999, false, false, 1},
        {"the first's time-out", 1, true, false, 10000},
        {"just before the second's time-out", 9999, true, false, 1},
        {"the second's time-out", 1, true, true, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        clock.advance(step.advanceMs);
        // A time-out ends its request at once; one not due leaves the timer running.
        (void)QTest::qWaitFor(
            [&] { return first.isReady() == step.firstDone && second.isReady() == step.secondDone; }, test::kWaitBoundMs);
        // The result of the wait is dropped because these two checks say more: they show which of
        // the requests is in the wrong state.
        EXPECT_EQ(first.isReady(), step.firstDone);
        EXPECT_EQ(second.isReady(), step.secondDone);
        if (step.nextDueMs > 0) {
            EXPECT_TRUE(clock.timerDueIn(step.nextDueMs));
        }
    }
    for (auto* pending : {&first, &second}) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return pending->isReady(); }, 20000));
        const Outcome outcome = QCoro::waitFor(std::move(*pending));
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->kind(), ApiError::Kind::receiveTimeout);
        EXPECT_EQ(outcome.error->message().toStdString(), "Receive timed out");
    }
    // A later request answered: neither was sent again before it.
    server.enqueue(ScriptedReply::json(200, QJsonObject{}));
    EXPECT_TRUE(run(client->get(QStringLiteral("/later"))).response);
    const auto tickets = [](const RecordedRequest& r) { return r.path.startsWith("/pos-api/tickets"); };
    EXPECT_EQ(std::ranges::count_if(server.requests(), tickets), 2);
}

TEST_F(ApiClientTest, ConnectTimeoutIsRepeatedOnceWithInjectedTimeouts) {
    test::LogCapture log;
    SilentListener silent;
    QUrl base;
    base.setScheme(QStringLiteral("http"));
    base.setHost(QStringLiteral("127.0.0.1"));
    base.setPort(silent.port());
    // This runs on real time with short limits, as the connection really has to hang. Both limits
    // are 150 ms, so either phase would end quickly, and the kind of the error tells which one
    // did.
    auto hanging = makeClient(settingsFor(base, 150, 150));

    QElapsedTimer elapsed;
    elapsed.start();
    const Outcome outcome = run(hanging->get(QStringLiteral("/tickets")));
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->kind(), ApiError::Kind::connectTimeout);
    EXPECT_TRUE(outcome.error->nothingSent());
    EXPECT_GE(elapsed.elapsed(), 250);  // two attempts of 150 ms, less timer slack
    // A loose upper bound: it catches a client that falls back to the 30 s default, without
    // failing on a slow machine.
    EXPECT_LT(elapsed.elapsed(), 5000);
    EXPECT_EQ(log.lines().filter(QStringLiteral("retrying once on a fresh connection")).size(), 1);
    // Nothing went: the offline road, not a lost answer.
    EXPECT_THROW(std::rethrow_exception(transportFailure(*outcome.error)), NetworkException);
}

TEST_F(ApiClientTest, NoTokenInAnyLogLine) {
    test::LogCapture log;
    answerOnlyRenewedToken();
    const QString institutionPath =
        QStringLiteral("/institutions/") + pathSegment(QStringLiteral("inst-secret-token")) + QStringLiteral("/check");
    // The four requests bring each secret near the log in a different place: the institution token
    // in the path, the old and new access tokens around a renewal, and the device token in a
    // header.
    run(client->get(institutionPath));
    run(client->get(QStringLiteral("/tickets")));  // 401, renewal, repeat
    run(client->get(QStringLiteral("/auth/oflajn-dopusk")));
    run(client->get(QStringLiteral("/staffShifts/close-all")));

    // With an empty log the loop below would check nothing and pass.
    ASSERT_FALSE(log.lines().isEmpty());
    for (const QString& line : log.lines()) {
        for (const char* secret : {"inst-secret-token", "old-access-token", "new-access-token", "device-secret-token"})
            EXPECT_FALSE(line.contains(QLatin1String(secret))) << line.toStdString();
    }
    // These lines show that the masked places were really logged. The checks above would also pass
    // if the client had logged nothing about them. The third gives the length alone:
    // old-access-token and new-access-token both have 16 characters.
    EXPECT_TRUE(log.contains(QStringLiteral("Authorization: Bearer [MASKED]")));
    EXPECT_TRUE(log.contains(QStringLiteral("/institutions/***/check")));
    EXPECT_TRUE(log.contains(QStringLiteral("accessToken = [16 chars]")));
}

TEST_F(ApiClientTest, RedirectsAreFollowedWithinTheOriginOnly) {
    test::ScriptedHttpServer elsewhere;
    elsewhere.setHandler([](const RecordedRequest&) { return ScriptedReply::json(200, QJsonObject{{"foreign", true}}); });
    struct Case {
        const char* name;
        QByteArray location;
        std::optional<int> status;  // nothing: the answer of the redirect's target
    };
    const QByteArray foreign = elsewhere.baseUrl().toString().toUtf8() + "/pos-api/tickets";
    // A redirect within the origin is followed and its target's answer is the result. One to
    // another port or host ends as a bad response with its own status of 302, so the caller sees a
    // server error and not a lost connection.
    const QList<Case> cases = {
        {"same origin, relative", "/pos-api/moved", std::nullopt},
        {"same origin, absolute", server.baseUrl().toString().toUtf8() + "/pos-api/moved", std::nullopt},
        {"another port", foreign, 302},
        {"another host name", "http://localhost:" + QByteArray::number(elsewhere.port()) + "/pos-api/tickets", 302},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.setHandler([&c](const RecordedRequest& request) {
            if (request.path.endsWith("/moved")) return ScriptedReply::json(200, QJsonObject{{"moved", true}});
            ScriptedReply redirect;
            redirect.status = 302;
            redirect.headers = {{"Location", c.location}};
            return redirect;
        });
        const qsizetype before = server.requests().size();
        const Outcome outcome = run(client->get(QStringLiteral("/tickets")));
        if (!c.status) {
            ASSERT_TRUE(outcome.response);
            EXPECT_EQ(outcome.response->json().toObject().value("moved"), true);
            // At least two requests more: the one that was redirected and the one to its target.
            // The target still gets the bearer token, as it is the same origin.
            ASSERT_GT(server.requests().size(), before + 1);
            EXPECT_TRUE(server.requests().last().path.endsWith("/moved"));
            EXPECT_EQ(server.requests().last().header("Authorization"), "Bearer old-access-token");
            continue;
        }
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->kind(), ApiError::Kind::badResponse);
        EXPECT_EQ(outcome.error->status(), c.status);
        try {
            std::rethrow_exception(transportFailure(*outcome.error));
        } catch (const ServerException& e) {
            EXPECT_EQ(e.statusCode(), c.status);
        } catch (...) {
            ADD_FAILURE() << "not a ServerException";
        }
        // The last request seen here is the redirected one itself, so the client did not go on to
        // another path of this server.
        EXPECT_FALSE(server.requests().last().path.endsWith("/moved"));
    }
    // A later request answered here: nothing of the redirects went there before it.
    server.setHandler([](const RecordedRequest&) { return ScriptedReply::json(200, QJsonObject{}); });
    EXPECT_TRUE(run(client->get(QStringLiteral("/later"))).response);
    // The other server answers whatever reaches it and records it, so an empty list shows that not
    // even a request without headers was tried.
    EXPECT_TRUE(elsewhere.requests().isEmpty());  // no token, no institution, no device token went there
}

TEST_F(ApiClientTest, AnAnswerThatTricklesInEndsAtTheTotalTimeout) {
    test::FakeClock clock;
    test::StreamingHttpPeer peer(test::StreamingHttpPeer::Mode::trickle, 3000);
    ApiSettings settings = settingsFor(peer.baseUrl());
    // Three times the receive time-out. A client that counted just the silence between two pieces
    // would go on as long as pieces came.
    settings.totalTimeoutMs = 90000;
    auto trickled = makeClient(settings);

    auto pending = capture(trickled->get(QStringLiteral("/tickets")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return peer.sent() > 0; }, 20000));
    // Every piece comes well within the receive time-out, so only the total one can end it.
    for (int step = 0; step < 4 && !pending.isReady(); ++step) {
        // The count is taken anew in each step, so that fresh data lies between two moves of the
        // clock and the receive time-out starts again.
        const qint64 before = peer.sent();
        ASSERT_TRUE(QTest::qWaitFor([&] { return peer.sent() > before + 2; }, 20000));
        // Nothing to wait for: the client hears the pieces from Qt's network thread, and only
        // its own timer, which a piece does not move, would show it.
        QTest::qWait(150);
        // Each step is 25 s, less than the 30 s of the receive time-out. Three steps make 75 s and
        // the fourth passes the total of 90 s, which is why four rounds are enough.
        clock.advance(25000);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return pending.isReady(); }, 20000)) << "the answer never timed out";
    const Outcome outcome = QCoro::waitFor(std::move(pending));
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->kind(), ApiError::Kind::receiveTimeout);
    // The kind is the same as for a silent server; the text is what tells the total limit from the
    // receive one, whose text is Receive timed out.
    EXPECT_EQ(outcome.error->message().toStdString(), "No complete answer within 90000 ms");
    EXPECT_FALSE(outcome.error->nothingSent());
    EXPECT_THROW(std::rethrow_exception(transportFailure(*outcome.error)), TimeoutException);
    // The client has to hang up as well as report the error, or the peer would go on sending into
    // an answer nobody reads.
    EXPECT_TRUE(QTest::qWaitFor([&] { return peer.closed(); }, 20000));
    EXPECT_EQ(peer.requests(), 1);
}

TEST_F(ApiClientTest, AnAnswerAboveTheSizeLimitIsAborted) {
    constexpr qint64 kLimit = 1024 * 1024;
    constexpr qint64 kBound = 64 * kLimit;  // what the peer would send at most
    struct Case {
        const char* name;
        std::optional<qint64> declaredLength;
    };
    // With no length announced, the excess can be noticed only by counting what arrives. In the
    // other row the header already announces 64 times the limit. Both must end with the same
    // error.
    const QList<Case> cases = {
        {"endless, no length", std::nullopt},
        {"length announced above the limit", kBound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::StreamingHttpPeer peer(test::StreamingHttpPeer::Mode::flood, kBound, c.declaredLength);
        ApiSettings settings = settingsFor(peer.baseUrl());
        settings.maxAnswerBytes = kLimit;
        auto flooded = makeClient(settings);

        const Outcome outcome = run(flooded->get(QStringLiteral("/tickets")));
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->kind(), ApiError::Kind::tooLarge);
        EXPECT_EQ(outcome.error->message().toStdString(), "The answer is larger than 1048576 bytes");
        // The answer's status came before its body: the request was answered, 200.
        EXPECT_EQ(outcome.error->status(), 200);
        try {
            std::rethrow_exception(transportFailure(*outcome.error));
        } catch (const ServerException& e) {
            EXPECT_EQ(e.message().toStdString(), "Server error: The answer is larger than 1048576 bytes");
            EXPECT_EQ(e.statusCode(), 200);
        } catch (...) {
            ADD_FAILURE() << "not a ServerException";
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return peer.closed(); }, 20000));
        // The bound is well above the limit of 1 MiB, since data already in the socket buffers
        // counts as sent although the client stopped reading.
        EXPECT_LT(peer.sent(), kBound / 2);  // the client hung up long before the peer's own bound
        EXPECT_EQ(peer.requests(), 1);
    }
}

}  // namespace

namespace {

// The raw deflate stream of `bytes` (zlib's stream without its two-byte head and its check).
QByteArray rawDeflate(const QByteArray& bytes) { return qCompress(bytes, 9).mid(4 + 2).chopped(4); }

// A gzip member of `bytes`; its trailer's check is not computed: Qt stops at a bomb before it.
QByteArray gzipOf(const QByteArray& bytes) {
    // A gzip member holds a bare deflate stream between its own header and trailer. That is why
    // rawDeflate() first takes off the framing that qCompress puts around it.
    return QByteArray::fromHex("1f8b08000000000000ff") + rawDeflate(bytes) + QByteArray(8, '\0');
}

}  // namespace

// A 2xx answer whose body cannot be decompressed is no answer the till can read: a read fails,
// and a change so answered may have been made (read back by the one rule), never a success.
TEST_F(ApiClientTest, AnAnswerThatCannotBeDecompressedIsNoReadableAnswer) {
    // 100 MiB of one byte shrink to a tiny body. A limit on the bytes received would not stop it,
    // so this tests what happens while it is unpacked.
    const QByteArray zeros(100 * 1024 * 1024, '\0');
    // This one would be valid JSON once unpacked, so the refusal cannot come from the parser
    // finding nonsense.
    QByteArray json = R"({"data":")";
    json += QByteArray(20 * 1024 * 1024, 'a');
    json += R"("})";
    struct Case {
        const char* name;
        QByteArray encoding;
        QByteArray body;
    };
    // The deflate row takes off just the four length bytes of qCompress: the HTTP encoding of that
    // name is the zlib stream with its head and check, unlike the gzip rows. The last row is no
    // compressed data at all and has to end in the same way.
    const Case cases[] = {
        {"gzip bomb", "gzip", gzipOf(zeros)},
        {"deflate bomb", "deflate", qCompress(zeros, 9).mid(4)},
        {"20 MB of JSON at 300:1", "gzip", gzipOf(json)},
        {"gzip that is none", "gzip", QByteArray(4096, 'g')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.setHandler([&](const RecordedRequest&) {
            ScriptedReply reply;
            reply.status = 200;
            reply.body = c.body;
            reply.headers = {{"Content-Type", "application/json"}, {"Content-Encoding", c.encoding}};
            return reply;
        });
        for (const QByteArray& method : {QByteArray("GET"), QByteArray("POST")}) {
            SCOPED_TRACE(method.constData());
            // Both methods get the same broken body. The status of 200 stays readable in the
            // error, but it must not make the POST look like a success.
            const Outcome outcome = run(method == "GET" ? client->get(QStringLiteral("/tickets"))
                                                        : client->post(QStringLiteral("/tickets"), QJsonObject{{"a", 1}}));
            ASSERT_TRUE(outcome.error) << "taken as an answer of " << (outcome.response ? outcome.response->body.size() : -1) << " bytes";
            EXPECT_EQ(outcome.error->status(), 200);
            // The verdict is checked twice, on the client's error here and on the exception made
            // from it below, since the conversion must not lose it.
            EXPECT_EQ(failedRequestOf(*outcome.error), FailedRequest::mayHaveBeenMade);
            try {
                std::rethrow_exception(transportFailure(*outcome.error));
            } catch (const ServerException& e) {
                EXPECT_EQ(e.statusCode(), 200);
                EXPECT_EQ(failedRequestOf(e), FailedRequest::mayHaveBeenMade);
            } catch (...) {
                ADD_FAILURE() << "not a ServerException: " << describeError(std::current_exception()).toStdString();
            }
        }
    }
}

// A large answer is read as JSON by the transport on a worker, once: what a data source reads
// of it is that, and no text in it is longer than a key may be, whatever the back office sent.
TEST_F(ApiClientTest, ALargeAnswerIsReadOnAWorkerWithItsTextsCut) {
    // The title has four letters, one direction-changing control character and eight million more
    // letters. It is long enough to make the answer large and far longer than the permitted
    // length.
    const QString name = QStringLiteral("Кава") + QChar(0x202E) + QString(8'000'000, u'x');
    // The third entry has a key of 100,000 characters, because names in the JSON have to be cut as
    // well as values.
    const QJsonObject product{{"id", 1}, {"title", name}, {QString(100'000, u'k'), 1}};
    server.setHandler([&](const RecordedRequest&) {
        return ScriptedReply::json(200, QJsonObject{{"data", QJsonArray{product, QJsonObject{{"id", 2}, {"title", "Tea"}}}}});
    });
    const Outcome outcome = run(client->get(QStringLiteral("/products")));
    ASSERT_TRUE(outcome.response);
    // This is set when the worker has already parsed the body. The test needs it, since json()
    // gives a result for a small answer too, where it is not set.
    ASSERT_TRUE(outcome.response->read) << "read on a worker";
    const QJsonArray rows = outcome.response->json().toObject().value("data").toArray();
    ASSERT_EQ(rows.size(), 2);
    const QJsonObject first = rows.at(0).toObject();
    // The cut leaves exactly the permitted length and keeps the beginning, so the name stays
    // recognisable. The second row, which is short, comes through unchanged.
    EXPECT_EQ(first.value("title").toString().size(), kOutsideKeyChars);
    EXPECT_TRUE(first.value("title").toString().startsWith(QStringLiteral("Кава")));
    // The keys are walked instead of looked up, as the long one no longer has the name it was sent
    // with.
    for (auto it = first.begin(); it != first.end(); ++it) EXPECT_LE(it.key().size(), kOutsideKeyChars);
    EXPECT_EQ(rows.at(1).toObject().value("title").toString(), QStringLiteral("Tea"));

    // A small one is read where it is asked for, as it came.
    server.setHandler([](const RecordedRequest&) { return ScriptedReply::json(200, QJsonObject{{"title", "Tea"}}); });
    const Outcome small = run(client->get(QStringLiteral("/products")));
    ASSERT_TRUE(small.response);
    EXPECT_FALSE(small.response->read);
    EXPECT_EQ(small.response->json().toObject().value("title").toString(), QStringLiteral("Tea"));
}
