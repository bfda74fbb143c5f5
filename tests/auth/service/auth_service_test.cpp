/*
 * Runs the authentication service end to end against a local HTTP server whose replies each test
 * scripts, and checks what was sent, what the stores hold afterwards and which error reaches the
 * caller. Most scenarios follow one path: offline data is stored through an online login or
 * directly, the server is then made to drop connections or refuse, and a further login or API call
 * shows which source answered. The fixture's server, clock and rig are shared by all steps of a
 * test, so loops over cases reset stores or count requests from a noted start. Work that outlives
 * a call, such as the admission list refresh, has to be waited for before its result is checked.
 */
#include "auth_fixture.h"

#include "core/config/app_version.h"
#include "core/errors/access_loss.h"
#include "core/errors/failures.h"
#include "core/network/path_segment.h"
#include "core/utils/detached_task.h"
#include "core/constants/storage_keys.h"
#include "support/log_capture.h"
#include "support/streaming_http_peer.h"
#include "support/waits.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <gtest/gtest.h>

namespace quenla {
namespace {

using test::Got;
using test::RecordedRequest;
using test::ScriptedReply;
using test::textOf;

// Offline PIN data is stored and looked up under this institution token. A test that fills the
// offline stores and then logs in has to use the same one on both sides, and `request()` puts it
// into each login.
const QString kServiceToken = QStringLiteral("inst-token-T");

// `openShift` is the one right the tests look at. Login answers leave it true while admission
// lists set it to false, so the value in an offline result tells which of the two the rights were
// taken from.
QJsonObject staffJson(int id, bool openShift = true) {
    return QJsonObject{{"id", id},
                       {"name", QString("Name%1").arg(id)},
                       {"surname", QString("Surname%1").arg(id)},
                       {"role", QJsonObject{{"open_shift", openShift}}}};
}

// The shift is fixed at 40 and open. Later tests save sessions with other ids, such as 55 or 61,
// so the id in a result shows whether it came from this answer or from the saved session. An empty
// `deviceToken` stands for a server that hands out no new one.
QJsonObject loginAnswer(int staff, const QString& accessToken, const QString& deviceToken = "dev-from-server") {
    return QJsonObject{{"staff", staffJson(staff)},
                       {"shift", QJsonObject{{"id", 40}, {"status", "OPEN"}}},
                       {"accessToken", accessToken},
                       {"deviceToken", deviceToken}};
}

// The device token given here differs from those the tests store, so a request body shows which
// one the service chose.
PinLoginRequest request(const QString& pin, qint64 registerId = 3) {
    return PinLoginRequest{pin, kServiceToken, registerId, QStringLiteral("caller-device")};
}

QString compact(const QJsonObject& o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); }

// The admission list the back office would send: one salt, the given PINs for the given staff.
QJsonObject admissionList(const QList<std::pair<QString, int>>& entries) {
    // The digest of each entry is made with the same salt and iteration count that the list
    // announces in `sol` and `iteracii`. If either differed from what is announced, a right PIN
    // would no longer match its entry.
    const QByteArray salt = QByteArray("0123456789abcdef");
    QJsonArray list;
    for (const auto& [pin, staff] : entries)
        list.append(QJsonObject{
            {"svyortka", QString::fromLatin1(OfflinePin::pinDigest(pin, salt, OfflinePin::kMinIterations).toBase64())},
            {"staff", staffJson(staff, false)}});
    // The salt travels as Base64 while the digests above are computed over its raw bytes, so the
    // reader of the list has to decode it before it hashes a PIN.
    return QJsonObject{{"iteracii", OfflinePin::kMinIterations}, {"sol", QString::fromLatin1(salt.toBase64())},
                       {"sotrudniki", list}};
}

// Gives each test a fresh server, clock and set of memory stores. The helpers replace the server's
// whole handler, so the last one called decides how later requests are answered, including those
// of tasks still running in the background.
class AuthServiceTest : public ::testing::Test {
protected:
    // Answers the login and the admission list; anything else 404.
    void answerLogin(const QJsonObject& answer, std::optional<QJsonObject> admission = std::nullopt) {
        // The answers are captured by value because the handler is called after this function has
        // returned. Without an admission list its request falls through to the 404, so a login
        // still succeeds but leaves no list behind.
        server.setHandler([answer, admission](const RecordedRequest& r) {
            if (r.path.endsWith("/auth/login-by-pin")) return ScriptedReply::json(200, answer);
            if (r.path.endsWith("/auth/oflajn-dopusk") && admission) return ScriptedReply::json(200, *admission);
            return ScriptedReply::json(404, QJsonObject{{"message", "Not found"}});
        });
    }
    // Each connection is dropped without a reply, which the service sees as having no internet.
    // That is the state in which a login turns to the offline data, whereas an HTTP refusal does
    // not lead there.
    void unreachable() {
        server.setHandler([](const RecordedRequest&) { return ScriptedReply::dropped(); });
    }
    // An online login of `staff` with `pin` on register 3, the admission-list refresh settled.
    void loginOnline(int staff, const QString& pin, std::optional<QJsonObject> admission = std::nullopt) {
        // The access token is derived from the staff id, so staff 7 gets `acc-7`. Tests recognise
        // this login by that token when it comes back from an offline record.
        answerLogin(loginAnswer(staff, QString("acc-%1").arg(staff)), admission);
        const qsizetype before = server.requests().size();
        // Taken before the login so that tasks already running are not waited for. The wait below
        // accepts a lower count too, since those older tasks may end in the meantime.
        const int refreshing = runningDetachedTasks();
        ASSERT_TRUE(test::run(rig.auth.loginByPin(request(pin))).value);
        // Two requests are expected, the login and the admission list that follows it in the
        // background. Waiting for both, and then for the task to end, keeps a late refresh from
        // reaching the handler that the test installs next. A failed assertion here leaves only
        // this helper, not the calling test.
        ASSERT_TRUE(server.waitForRequests(before + 2));
        ASSERT_TRUE(QTest::qWaitFor([&] { return runningDetachedTasks() <= refreshing; }, test::kWaitBoundMs));
    }
    // Counts over the whole history of the server, not since the last step. Callers that made
    // earlier requests of the same kind compare against a count taken beforehand.
    qsizetype count(const QString& pathEnd) const {
        return std::count_if(server.requests().begin(), server.requests().end(),
                             [&](const RecordedRequest& r) { return r.path.endsWith(pathEnd); });
    }
    // Writes the session the till would have saved while working. The register id matters as much
    // as the shift: an offline login on register 3 takes shift and legal entities from here only
    // if the session belongs to register 3 too.
    void saveSession(qint64 registerId, const QJsonValue& shift, const QJsonValue& legalEntities) {
        rig.storage.saveSessionContext(compact(QJsonObject{{"cashRegister", QJsonObject{{"id", registerId}, {"name", "K"}}},
                                                           {"shift", shift},
                                                           {"legalEntities", legalEntities}}));
    }

    // Members are built in this order and destroyed in reverse. The rig needs the server's
    // address, so the server has to exist first, and it outlives the rig and whatever the rig
    // still holds open.
    test::FakeClock clock;
    test::ScriptedHttpServer server;
    test::AuthRig rig{server.baseUrl()};
};

TEST_F(AuthServiceTest, InstitutionCheckStoresTokenAndInfoAndTellsTheSwitch) {
    test::LogCapture log;
    // Slashes, dots, a space and a question mark would each change the URL if put in unescaped.
    // The expected path has four slashes, before `pos-api`, `institutions`, the token and `check`;
    // the raw token would add two more.
    const QString token = QStringLiteral("a/../secret tok?en");
    server.enqueue(ScriptedReply::json(
        200, QJsonObject{{"id", 17}, {"title", "Cafe"}, {"timezone", "Europe/Kyiv"}, {"currency", "UAH"}}));

    const Got<InstitutionCheckResponse> got = test::run(rig.auth.checkInstitution(token));
    ASSERT_TRUE(got.value) << textOf(got.error);
    EXPECT_EQ(got.value->title, "Cafe");
    const RecordedRequest& seen = server.requests().at(0);
    EXPECT_EQ(seen.path, "/pos-api/institutions/" + pathSegment(token) + "/check");
    EXPECT_EQ(seen.path.count(u'/'), 4);  // the token stays one segment
    EXPECT_TRUE(seen.header("Authorization").isEmpty());
    EXPECT_EQ(rig.storage.getInstitutionToken(), token);
    EXPECT_EQ(rig.storage.getInstitutionName(), "Cafe");
    EXPECT_EQ(rig.storage.getInstitutionTimezone(), "Europe/Kyiv");
    // The callback got the institution id from the answer, once. It is how other parts learn that
    // the till now belongs to institution 17.
    EXPECT_EQ(rig.switched, QList<qint64>{17});
    // The word `secret` consists of letters that percent-encoding leaves alone, so this catches
    // the token in the log both as given and in its escaped form.
    for (const QString& line : log.lines()) EXPECT_FALSE(line.contains("secret")) << line.toStdString();
}

TEST_F(AuthServiceTest, AFailingOrMissingSwitchCallbackDoesNotFailTheCheck) {
    const QList<AuthService::InstitutionSwitch> callbacks = {
        [](qint64) -> QCoro::Task<void> {
            // The unreachable `co_return` below makes this lambda a coroutine. The exception is
            // therefore kept in the task and surfaces when it is awaited, as it would from a real
            // asynchronous callback, instead of leaving the call itself.
            throw std::runtime_error("cleaner broke");
            co_return;
        },
        AuthService::InstitutionSwitch{}};
    for (const auto& callback : callbacks) {
        test::LogCapture log;
        // A second service on the rig's client and stores, differing in the callback alone. Both
        // the throwing and the empty callback must leave the check successful, the token stored
        // and the same line in the log.
        AuthService auth(rig.api, rig.storage, callback, rig.offlinePins);
        server.enqueue(ScriptedReply::json(200, QJsonObject{{"id", 5}, {"title", "X"}, {"timezone", "UTC"}}));
        const Got<InstitutionCheckResponse> got = test::run(auth.checkInstitution(kServiceToken));
        ASSERT_TRUE(got.value) << textOf(got.error);
        EXPECT_EQ(rig.storage.getInstitutionToken(), kServiceToken);
        EXPECT_TRUE(log.contains("Institution switch failed"));
    }
}

TEST_F(AuthServiceTest, InstitutionCheckFailuresAndNothingIsStored) {
    struct Case {
        ScriptedReply reply;
        QString expected;
    };
    // The 404 and the 401 get texts of their own and the server's `nope` is not passed on, while a
    // 500 keeps the HTTP text. A 200 whose body is an array, or lacks the title and timezone,
    // counts as an unexpected error and carries no status.
    const QList<Case> cases = {
        {ScriptedReply::json(404, QJsonObject{{"message", "nope"}}), "ServerException: Institution not found (Status: 404)"},
        {ScriptedReply::json(401, QJsonObject{}), "UnauthorizedException: Invalid institution token"},
        {ScriptedReply::json(500, QJsonObject{}), "ServerException: HTTP 500 Scripted (Status: 500)"},
        {ScriptedReply::json(200, QJsonArray{1, 2}), "ServerException: An unexpected error occurred (Status: null)"},
        {ScriptedReply::json(200, QJsonObject{{"id", 1}}), "ServerException: An unexpected error occurred (Status: null)"},
        {ScriptedReply::dropped(), "TimeoutException: No internet connection"},
    };
    for (const Case& c : cases) {
        server.enqueue(c.reply);
        if (c.reply.drop) server.enqueue(c.reply);  // Qt repeats a GET once on a dropped connection
        const Got<InstitutionCheckResponse> got = test::run(rig.auth.checkInstitution(kServiceToken));
        EXPECT_EQ(textOf(got.error), c.expected.toStdString());
        // Looked at after each case because the rig is shared: the 200 with only an id must not
        // leave a token behind even though the server accepted it.
        EXPECT_FALSE(rig.storage.getInstitutionToken());
    }
    EXPECT_TRUE(rig.switched.isEmpty());
}

TEST_F(AuthServiceTest, CashRegisterAnswersInTheirShapes) {
    const QJsonObject bar{{"id", 2}, {"name", "Bar"}, {"is_fiscal", true}, {"shifts", QJsonArray{QJsonObject{{"id", 9}}}}};
    const QJsonObject hall{{"id", 1}, {"name", "Hall"}};
    struct Case {
        QJsonValue body;
        QList<qint64> ids;  // empty with `error`
        QString error;
    };
    // A bare array and an object with `data` are both read, and the order of the server is kept,
    // hence 2 before 1. A null or absent `data` means no registers, but a text there, or an
    // element that is no object, is an error and not an empty list.
    const QList<Case> cases = {
        {QJsonArray{bar, hall}, {2, 1}, {}},
        {QJsonObject{{"data", QJsonArray{hall}}}, {1}, {}},
        {QJsonObject{{"data", QJsonValue::Null}}, {}, {}},
        {QJsonObject{}, {}, {}},
        {QJsonObject{{"data", "text"}}, {}, "ServerException: An unexpected error occurred (Status: null)"},
        {QJsonArray{1}, {}, "ServerException: An unexpected error occurred (Status: null)"},
    };
    rig.storage.saveInstitutionToken(kServiceToken);
    for (const Case& c : cases) {
        server.enqueue(ScriptedReply::json(200, c.body));
        const Got<QList<CashRegister>> got = test::run(rig.auth.getCashRegisters());
        if (!c.error.isEmpty()) {
            EXPECT_EQ(textOf(got.error), c.error.toStdString());
            continue;
        }
        ASSERT_TRUE(got.value) << textOf(got.error);
        QList<qint64> ids;
        for (const CashRegister& r : *got.value) ids << r.id;
        EXPECT_EQ(ids, c.ids);
    }
    // The last of the requests above stands for all of them. Registers are asked for before
    // anybody has logged in, so the institution token goes in its own header and there is no
    // bearer token.
    const RecordedRequest& seen = server.requests().last();
    EXPECT_EQ(seen.header("Institution"), kServiceToken.toUtf8());
    EXPECT_EQ(seen.header("client-version"), AppVersion::version().toUtf8());
    EXPECT_TRUE(seen.header("Authorization").isEmpty());

    // The same status as in the institution check, but with another text: here the token was
    // stored earlier and may have expired since, while there it had just been entered.
    server.enqueue(ScriptedReply::json(401, QJsonObject{}));
    EXPECT_EQ(textOf(test::run(rig.auth.getCashRegisters()).error), "UnauthorizedException: Invalid or expired token");

    // Without an institution token nothing is sent.
    const qsizetype sent = server.requests().size();
    // Removed directly from the secure store, so the next call finds the rest of the state
    // unchanged and lacks the token alone.
    rig.secure.remove(storage_keys::kInstitutionToken);
    EXPECT_EQ(textOf(test::run(rig.auth.getCashRegisters()).error),
              "UnauthorizedException: No institution token available");
    EXPECT_EQ(server.requests().size(), sent);
}

TEST_F(AuthServiceTest, OnlineLoginStoresTheLoginThePinRecordAndTheAdmissionList) {
    // Stored before the login so that three candidates compete: this one, the caller's and the
    // empty one in the server's answer. The stored one has to win in the request body and survive
    // the answer.
    rig.storage.saveDeviceToken("stored-device");
    answerLogin(loginAnswer(7, "acc-7", ""), admissionList({{"1234", 7}}));

    const Got<PinLoginResponse> got = test::run(rig.auth.loginByPin(request("1234")));
    ASSERT_TRUE(got.value) << textOf(got.error);
    EXPECT_EQ(got.value->accessToken, "acc-7");
    // The body carries the stored device token, not the caller's.
    const QJsonObject body = server.requests().at(0).json().toObject();
    EXPECT_EQ(body, (QJsonObject{{"pin", "1234"}, {"institution", kServiceToken}, {"cashRegisterId", 3},
                                 {"deviceToken", "stored-device"}}));
    EXPECT_EQ(rig.storage.getAccessToken(), "acc-7");
    EXPECT_EQ(rig.storage.getUserId(), "7");
    EXPECT_EQ(rig.storage.getCashRegisterId(), 3);
    EXPECT_EQ(rig.prefs.getInt(storage_keys::kShiftId), 40);
    EXPECT_EQ(rig.storage.getDeviceToken(), "stored-device");  // an empty one changes nothing

    // The PIN record answers offline with the answer as sent, less its device token.
    const auto record = rig.offlinePins.checkPin(3, "1234", kServiceToken);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->value("accessToken"), "acc-7");
    EXPECT_FALSE(record->contains("deviceToken"));

    // The admission list is fetched in the background with the new access token.
    ASSERT_TRUE(server.waitForRequests(2));
    // That the server has seen the request does not mean its answer is stored yet, so the store
    // itself is polled. The list is hashed and saved on the client's side after the reply arrives.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return rig.offlinePins.byAdmission("1234", kServiceToken).has_value(); }, test::kWaitBoundMs));
    const RecordedRequest& admission = server.requests().at(1);
    EXPECT_EQ(admission.path, "/pos-api/auth/oflajn-dopusk");
    EXPECT_EQ(admission.header("Authorization"), "Bearer acc-7");
    EXPECT_EQ(admission.header("x-device-token"), "stored-device");
    const auto list = rig.offlinePins.byAdmission("1234", kServiceToken);
    // A result can exist without staff in it, so both levels are checked before the id is read.
    ASSERT_TRUE(list && list->staff);
    EXPECT_EQ(list->staff->value("id"), 7);

    // A non-empty device token from the server replaces the stored one.
    answerLogin(loginAnswer(7, "acc-8", "dev-new"));
    ASSERT_TRUE(test::run(rig.auth.loginByPin(request("1234"))).value);
    EXPECT_EQ(rig.storage.getDeviceToken(), "dev-new");

    // After an online login there is nothing to renew.
    const qsizetype sent = server.requests().size();
    // A renewal repeats an offline login online. The last login was made online, so the service
    // has none to repeat and answers false without a request.
    EXPECT_EQ(test::run(rig.auth.refreshToken()).value, false);
    EXPECT_EQ(server.requests().size(), sent);
}

TEST_F(AuthServiceTest, RefusedLoginsAreClassifiedAndNeverFallBackOffline) {
    loginOnline(7, "1234");  // offline data that must not be used
    struct Case {
        ScriptedReply reply;
        QString expected;
        std::optional<AccessLoss> reason;
    };
    // The `message` of a 403 is read as a reason code, as a number or as text with blanks around
    // it: 4 gives `blocked` and " 2 " gives `notActive`. An unknown code such as 9 stays a plain
    // server error. For a 404, code 6 names the register, and a reply without a body gets the
    // general text.
    const QList<Case> cases = {
        {ScriptedReply::json(403, QJsonObject{{"message", 4}}), {}, AccessLoss::blocked},
        {ScriptedReply::json(403, QJsonObject{{"message", " 2 "}}), {}, AccessLoss::notActive},
        {ScriptedReply::json(403, QJsonObject{{"message", 9}}), "ServerException: HTTP 403 Scripted (Status: 403)", {}},
        {ScriptedReply::json(401, QJsonObject{}), "UnauthorizedException: Invalid PIN or cash register", {}},
        {ScriptedReply::json(404, QJsonObject{{"message", 6}}), "ServerException: CASH_REGISTER_NOT_FOUND (Status: 404)", {}},
        {ScriptedReply::json(404, QJsonObject{{"message", "6"}}), "ServerException: CASH_REGISTER_NOT_FOUND (Status: 404)", {}},
        {ScriptedReply{404, {}, {}, 0, false}, "ServerException: User or cash register not found (Status: 404)", {}},
        // May have been made: sent once more, the repeat's refusal is said.
        {ScriptedReply::json(500, QJsonObject{}), "ServerException: HTTP 500 Scripted (Status: 500)", {}},
        {ScriptedReply::json(200, QJsonObject{{"accessToken", "x"}}), "ServerException: An unexpected error occurred (Status: null)", {}},
    };
    // Takes away the handler that `loginOnline` installed, so that the replies queued below are
    // the ones that answer.
    server.setHandler({});
    for (const Case& c : cases) {
        server.enqueue(c.reply);
        if (c.reply.status >= 500) server.enqueue(c.reply);
        const qsizetype before = server.requests().size();
        const Got<PinLoginResponse> got = test::run(rig.auth.loginByPin(request("1234")));
        // A refusal below 500 is final after one request. A 500 leaves open whether the login was
        // made, so one repeat is expected, and the count also shows that no admission list was
        // asked for after a failure.
        EXPECT_EQ(server.requests().size() - before, c.reply.status >= 500 ? 2 : 1);
        ASSERT_TRUE(got.error);
        if (c.reason) {
            // A closed access is compared by its reason, not its text, since callers act on the
            // reason. Any other exception type in such a case fails the test with its own text.
            try {
                std::rethrow_exception(got.error);
            } catch (const AccessClosedException& e) {
                EXPECT_EQ(e.reason(), *c.reason);
            } catch (...) {
                ADD_FAILURE() << textOf(got.error);
            }
        } else {
            EXPECT_EQ(textOf(got.error), c.expected.toStdString());
        }
        // PIN 1234 is in the offline record, so a fallback would have succeeded. No offline login
        // after a refusal proves that the server's word was taken.
        EXPECT_FALSE(rig.auth.hasOfflineLogin());
    }
}

TEST_F(AuthServiceTest, OfflineLoginThroughThePerRegisterRecord) {
    loginOnline(7, "1234");
    // A stored admission list would take part in the decision. This makes sure that the
    // per-register record alone lets the PIN in below.
    ASSERT_FALSE(rig.offlinePins.byAdmission("1234", kServiceToken));  // no admission list
    // The shift has no status and no closing time, only an opening time, and still counts as open.
    saveSession(3, QJsonObject{{"id", 55}, {"opened_at", "2024-05-01T08:00:00"}},
                QJsonArray{QJsonObject{{"id", 1}, {"name", "FOP"}}});
    unreachable();

    const Got<PinLoginResponse> got = test::run(rig.auth.loginByPin(request("1234")));
    ASSERT_TRUE(got.value) << textOf(got.error);
    EXPECT_EQ(got.value->accessToken, "acc-7");  // the token of the last online login
    ASSERT_TRUE(got.value->shift);
    EXPECT_EQ(got.value->shift->id, 55);  // the saved session's open shift of this register
    ASSERT_TRUE(got.value->legalEntities);
    EXPECT_EQ(got.value->legalEntities->size(), 1);
    // The shift is also written to the preferences, as an online login does, so code that reads it
    // from there sees 55 and not the 40 stored at the online login.
    EXPECT_EQ(rig.prefs.getInt(storage_keys::kShiftId), 55);
    EXPECT_TRUE(rig.auth.hasOfflineLogin());

    // A wrong PIN, or another register's session, gives nothing offline.
    EXPECT_EQ(textOf(test::run(rig.auth.loginByPin(request("9999"))).error), "TimeoutException: No internet connection");
    // The session now belongs to register 4 while the login is for register 3, so neither its
    // shift 56 nor its empty list of legal entities may be used. The stored answer has no legal
    // entities, which is why none come back.
    saveSession(4, QJsonObject{{"id", 56}}, QJsonArray{});
    const Got<PinLoginResponse> other = test::run(rig.auth.loginByPin(request("1234")));
    ASSERT_TRUE(other.value);
    EXPECT_EQ(other.value->shift->id, 40);  // the stored answer's own shift
    EXPECT_FALSE(other.value->legalEntities);
}

// The stored answer of the last online login carries the shift of that moment; the saved
// session of the register follows the shifts opened and closed online since.
TEST_F(AuthServiceTest, AnOfflineLoginTakesTheShiftOfTheSavedSession) {
    struct Case {
        const char* name;
        qint64 registerId;
        QJsonValue shift;
        std::optional<qint64> expected;
    };
    // The closed shift has the same id, 40, as the one in the stored answer. Going by the stored
    // answer would bring it back as open, so no shift is expected. A null shift in the session of
    // the right register also overrides the 40, while a session of register 4 leaves it in place.
    const QList<Case> cases = {
        {"opened online since", 3, QJsonObject{{"id", 55}, {"status", "OPEN"}}, 55},
        {"closed online since", 3, QJsonObject{{"id", 40}, {"status", "CLOSED"}, {"closed_at", "2024-05-01T20:00:00"}},
         std::nullopt},
        {"no shift since", 3, QJsonValue::Null, std::nullopt},
        {"another register's session", 4, QJsonObject{{"id", 41}, {"status", "CLOSED"}}, 40},
    };
    loginOnline(7, "1234");
    unreachable();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        saveSession(c.registerId, c.shift, QJsonArray{});
        const Got<PinLoginResponse> got = test::run(rig.auth.loginByPin(request("1234")));
        ASSERT_TRUE(got.value) << textOf(got.error);
        // Turns the shift into an optional id so that a missing shift and a wrong one are both
        // compared without reading an empty value.
        EXPECT_EQ(got.value->shift ? std::optional<qint64>(got.value->shift->id) : std::nullopt, c.expected);
    }
}

TEST_F(AuthServiceTest, OfflineLoginThroughTheAdmissionList) {
    struct Case {
        const char* name;
        QString pin;
        bool record;  // an online login of staff 7 with PIN 1234 happened first
        std::optional<QString> accessToken;  // nothing: refused
    };
    const QList<Case> cases = {
        {"listed staff without a record gets the placeholder token", "5555", false, "twm-hbnv"},
        {"listed staff with a record keeps its token, rights from the list", "1234", true, "acc-7"},
        {"a PIN missing from the list is refused despite a record", "1234", false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one rig, so both stores are emptied first. Otherwise the record or list
        // of an earlier case could let a PIN in here.
        rig.secure.removeAll();
        rig.prefs.clear();
        if (c.record) loginOnline(7, "1234");
        const bool listed = c.accessToken.has_value();
        // The second entry depends on the case: 5555 for staff 8, then 1234 for staff 7, then 4444
        // for staff 8. In the last one the PIN tried is 1234, which is in the record but not in
        // the list. The entry for 0000 makes sure that more than the first entry is searched.
        rig.offlinePins.rememberAdmission(admissionList({{"0000", 1}, {listed ? c.pin : "4444", listed && c.record ? 7 : 8}}),
                                     kServiceToken);
        // Puts in a record of staff 7 without an online login. In the first case it must not lend
        // its token to staff 8, and in the last one it must not let the PIN in against the list.
        if (!c.record) rig.offlinePins.remember(3, loginAnswer(7, "acc-7"), "1234", 7, kServiceToken);
        saveSession(3, QJsonObject{{"id", 61}, {"status", "OPEN"}}, QJsonArray{});
        unreachable();

        const Got<PinLoginResponse> got = test::run(rig.auth.loginByPin(request(c.pin)));
        if (!c.accessToken) {
            EXPECT_EQ(textOf(got.error), "TimeoutException: No internet connection");
            continue;
        }
        ASSERT_TRUE(got.value) << textOf(got.error);
        EXPECT_EQ(got.value->accessToken, *c.accessToken);
        // The record of staff 7 has this right and the list takes it away, so even a login that
        // keeps the record's token must follow the list.
        EXPECT_FALSE(got.value->user.role.openShift);  // the list's rights
        EXPECT_EQ(got.value->shift->id, 61);
        EXPECT_TRUE(got.value->legalEntities);
        EXPECT_EQ(rig.storage.getAccessToken(), *c.accessToken);
        EXPECT_TRUE(rig.auth.hasOfflineLogin());
        // Without a record of this staff member the answer is put together from the list and the
        // saved session, and neither of them supplies an institution or a device token.
        if (!c.record) {
            EXPECT_FALSE(got.value->institution);
            EXPECT_FALSE(got.value->deviceToken);
        }
    }
}

TEST_F(AuthServiceTest, WrongOfflinePinsPauseTheOfflineLoginAndThePauseReachesTheCaller) {
    // With a list stored the wrong PINs below are judged against real data, and the right one,
    // 5555, is known to work once the pause is over.
    rig.offlinePins.rememberAdmission(admissionList({{"5555", 8}}), kServiceToken);
    unreachable();
    // Stops one short of the limit. With the five that the failure text below speaks of, these are
    // four tries, each reported as the lost connection and not as a wrong PIN.
    for (int i = 1; i < OfflinePin::kWrongPinsBeforePause; ++i)
        EXPECT_EQ(textOf(test::run(rig.auth.loginByPin(request("0001"))).error),
                  "TimeoutException: No internet connection");
    // The wrong PIN that starts the pause says so, with its length.
    const auto fifth = test::run(rig.auth.loginByPin(request("0001")));
    try {
        ASSERT_TRUE(fifth.error);
        std::rethrow_exception(fifth.error);
    } catch (const OfflinePinPause& pause) {
        EXPECT_EQ(pause.waitMs(), OfflinePin::kFirstPauseMs);
    } catch (...) {
        ADD_FAILURE() << "the fifth wrong PIN: " << textOf(fifth.error);
    }
    // The PIN is right this time and is still refused, since the pause holds for the login as a
    // whole. The search from position 0 checks that the text begins with the type name; the rest
    // holds a waiting time that is not compared.
    const auto paused = test::run(rig.auth.loginByPin(request("5555")));
    EXPECT_EQ(textOf(paused.error).rfind("OflajnPinZaderzhka: ", 0), 0u) << textOf(paused.error);
    EXPECT_FALSE(rig.storage.getAccessToken());

    // Advancing by exactly the length of the pause is enough, so the end of the pause is not
    // itself blocked.
    clock.advance(OfflinePin::kFirstPauseMs);
    const auto after = test::run(rig.auth.loginByPin(request("5555")));
    ASSERT_TRUE(after.value) << textOf(after.error);
    EXPECT_EQ(after.value->accessToken, "twm-hbnv");
}

TEST_F(AuthServiceTest, ReceiveTimeoutWithoutOfflineDataFailsAsTimeout) {
    ScriptedReply slow = ScriptedReply::json(200, loginAnswer(7, "late"));
    // Each reply is held for 60 s, twice the 30 s limit, and two are queued because the login is
    // sent twice. Neither arrives in time.
    slow.delayMs = 60000;
    server.enqueue(slow);
    server.enqueue(slow);
    // A connect time-out longer than the receive one: the client's one timer falls due at 30 s
    // once it has heard that the login went out. The login may have been made: it goes once more.
    ApiSettings settings = test::settingsFor(server.baseUrl());
    settings.connectTimeoutMs = 45000;
    test::AuthRig patient(settings);
    // Starts the login without waiting for it, since the test has to move the clock while it is
    // under way. The result is collected further down.
    auto pending = test::capture(patient.auth.loginByPin(request("1234")));
    for (int sent = 1; sent <= 2; ++sent) {
        ASSERT_TRUE(server.waitForRequests(sent));
        // The clock may move only after the client has set its timer for this try. Advancing
        // earlier would use up the 30 s before the timer counts them, and the login would then
        // wait on.
        ASSERT_TRUE(QTest::qWaitFor([&] { return clock.timerDueIn(30000); }, test::kWaitBoundMs));
        clock.advance(30000);
    }
    const Got<PinLoginResponse> got = QCoro::waitFor(std::move(pending));
    EXPECT_EQ(textOf(got.error), "TimeoutException: Connection timeout");
    EXPECT_FALSE(patient.storage.getAccessToken());
}

TEST_F(AuthServiceTest, A401AfterAnOfflineLoginRepeatsTheLoginOnline) {
    rig.storage.saveDeviceToken("stored-device");
    rig.offlinePins.rememberAdmission(admissionList({{"5555", 8}}), kServiceToken);
    unreachable();
    ASSERT_TRUE(test::run(rig.auth.loginByPin(request("5555"))).value);
    ASSERT_EQ(rig.storage.getAccessToken(), "twm-hbnv");

    // Accepts nothing but the token `fresh`, so the placeholder token of the offline login is
    // refused and the call can succeed only after a new login has replaced it.
    server.setHandler([](const RecordedRequest& r) {
        if (r.path.endsWith("/auth/login-by-pin")) return ScriptedReply::json(200, loginAnswer(8, "fresh"));
        if (r.header("Authorization") == "Bearer fresh") return ScriptedReply::json(200, QJsonObject{{"ok", true}});
        return ScriptedReply::json(401, QJsonObject{{"message", "Unauthorized"}});
    });
    const qsizetype before = server.requests().size();
    // One call sets off the whole chain: the request with the old token, the 401, the login with
    // the remembered PIN, and the request again with the new token. The caller sees just the final
    // answer.
    const Got<ApiResponse> got = test::run(rig.api.get("/tickets"));
    ASSERT_TRUE(got.value) << textOf(got.error);
    EXPECT_EQ(server.requests().at(before).header("Authorization"), "Bearer twm-hbnv");
    const RecordedRequest& relogin = server.requests().at(before + 1);
    EXPECT_EQ(relogin.path, "/pos-api/auth/login-by-pin");
    EXPECT_EQ(relogin.json().toObject().value("pin"), "5555");
    EXPECT_EQ(relogin.json().toObject().value("deviceToken"), "stored-device");
    EXPECT_EQ(rig.storage.getAccessToken(), "fresh");
    // The online login takes the place of the offline one, so the service forgets it. A second
    // renewal then finds nothing to do and returns false.
    EXPECT_FALSE(rig.auth.hasOfflineLogin());
    EXPECT_EQ(test::run(rig.auth.refreshToken()).value, false);
}

// The renewal of an offline login is kept only while the back office still holds the open shift
// the saved session sells in on that register. Otherwise (a back office restarted without its
// state) the renewed login is ended there with its own token and the till's login ends, said.
TEST_F(AuthServiceTest, ARenewalIsKeptOnlyWhileTheBackOfficeHoldsTheShiftSoldIn) {
    const QJsonObject open41{{"id", 41}, {"status", "OPEN"}};
    // The id and the open state both count: 41 against 42 ends the login, and so does 41 reported
    // as closed. If nothing is being sold in, or the saved session belongs to register 4 while the
    // login is for 3, there is nothing to compare and the renewal stays.
    const struct {
        const char* name;
        qint64 savedRegister;
        QJsonValue savedShift;
        QJsonValue heldShift;  // the renewal's answer
        bool kept;
    } cases[] = {
        {"the same shift open there", 3, open41, open41, true},
        {"no shift there", 3, open41, QJsonValue(), false},
        {"another shift there", 3, open41, QJsonObject{{"id", 42}, {"status", "OPEN"}}, false},
        {"the shift closed there", 3, open41, QJsonObject{{"id", 41}, {"status", "CLOSED"}}, false},
        {"no shift sold in", 3, QJsonValue(), QJsonValue(), true},
        {"the saved session is another register's", 4, open41, QJsonValue(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A rig for each case, because a cut-off raised in one case would otherwise still be set
        // in the next. The server is shared, which is why requests are counted from `before`.
        test::AuthRig till(server.baseUrl());
        till.offlinePins.rememberAdmission(admissionList({{"5555", 8}}), kServiceToken);
        unreachable();
        ASSERT_TRUE(test::run(till.auth.loginByPin(request("5555"))).value);
        // Saved after the offline login and before the renewal, since the renewal is what compares
        // it with the answer of the server.
        till.storage.saveSessionContext(compact(QJsonObject{
            {"cashRegister", QJsonObject{{"id", c.savedRegister}, {"name", "K"}}}, {"shift", c.savedShift}}));

        QJsonObject answer = loginAnswer(8, "fresh");
        // A default `QJsonValue` is null, so the answer then carries an explicit null shift in
        // place of the 40 that `loginAnswer` puts in.
        answer.insert("shift", c.heldShift);
        server.setHandler([answer](const RecordedRequest& r) {
            if (r.path.endsWith("/auth/login-by-pin")) return ScriptedReply::json(200, answer);
            if (r.path.endsWith("/auth/logout")) return ScriptedReply::json(200, QJsonObject{});
            if (r.header("Authorization") == "Bearer fresh") return ScriptedReply::json(200, QJsonObject{{"ok", true}});
            return ScriptedReply::json(401, QJsonObject{{"message", "Unauthorized"}});
        });
        const qsizetype before = server.requests().size();
        const Got<ApiResponse> got = test::run(till.api.get("/tickets"));
        // Gathers the logouts of this case alone. They show whether the renewed login was ended on
        // the server as well as on the till.
        QList<RecordedRequest> logouts;
        for (qsizetype i = before; i < server.requests().size(); ++i)
            if (server.requests().at(i).path.endsWith("/auth/logout")) logouts << server.requests().at(i);
        EXPECT_FALSE(till.auth.hasOfflineLogin());
        if (c.kept) {
            EXPECT_TRUE(got.value) << textOf(got.error);
            EXPECT_EQ(till.storage.getAccessToken(), "fresh");
            EXPECT_TRUE(logouts.isEmpty());
            EXPECT_FALSE(till.cutOff.value());
            continue;
        }
        EXPECT_TRUE(got.error);
        EXPECT_FALSE(till.storage.getAccessToken());
        EXPECT_EQ(logouts.size(), 1);
        // `value(0)` gives an empty request if there was no logout, so a failure is reported here
        // without reading past the end. The token has to be the renewed one, because that is the
        // login the server now holds.
        EXPECT_EQ(logouts.value(0).header("Authorization"), "Bearer fresh");
        EXPECT_EQ(till.cutOff.value(), AccessLoss::loginEnded);
    }
}

TEST_F(AuthServiceTest, AFailedRenewalEndsTheLoginButKeepsInstitutionAndRegister) {
    rig.storage.saveInstitutionToken(kServiceToken);
    rig.offlinePins.rememberAdmission(admissionList({{"5555", 8}}), kServiceToken);
    unreachable();
    ASSERT_TRUE(test::run(rig.auth.loginByPin(request("5555"))).value);

    // The login is refused as well as the request, so the renewal fails for good and does not look
    // like a lost connection.
    server.setHandler([](const RecordedRequest&) { return ScriptedReply::json(401, QJsonObject{}); });
    // Counted here because the offline login above had tried the server first and may have left
    // requests of the same kind.
    const qsizetype logins = count("/auth/login-by-pin");
    const Got<ApiResponse> got = test::run(rig.api.get("/tickets"));
    ASSERT_TRUE(got.error);
    EXPECT_EQ(count("/auth/login-by-pin"), logins + 1);  // one renewal attempt
    EXPECT_FALSE(rig.storage.getAccessToken());
    EXPECT_FALSE(rig.storage.getUserId());
    // A failed renewal logs out the person, not the till. With institution and register kept, the
    // next person can enter a PIN without setting the till up again.
    EXPECT_EQ(rig.storage.getInstitutionToken(), kServiceToken);
    EXPECT_EQ(rig.storage.getCashRegisterId(), 3);
    EXPECT_FALSE(rig.auth.hasOfflineLogin());
}

TEST_F(AuthServiceTest, LogoutTellsTheBackOfficeWhenLoggedInAndEmptiesTheStores) {
    struct Case {
        const char* name;
        bool loggedIn;
        int status;
    };
    // A logout that may have been made goes once more.
    const QList<Case> cases = {{"logged in", true, 200}, {"call fails", true, 500}, {"not logged in", false, 200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The language belongs to the till and not to the login, so it is the setting that has to
        // outlast the emptied stores.
        rig.prefs.setString(storage_keys::kLocale, "uk_UA");
        rig.storage.saveInstitutionToken(kServiceToken);
        rig.offlinePins.remember(3, loginAnswer(7, "acc-7"), "1234", 7, kServiceToken);
        if (c.loggedIn) rig.storage.saveAccessToken("acc-7");
        server.setHandler([c](const RecordedRequest&) { return ScriptedReply::json(c.status, QJsonObject{}); });
        const qsizetype before = server.requests().size();

        EXPECT_EQ(test::runVoid(rig.auth.logout()), nullptr);
        // Gives 1 request for the accepted logout, 2 for the one answered with 500 and 0 when
        // there is no access token. In all three cases the logout itself reports no error, so a
        // server failure does not keep a person logged in.
        EXPECT_EQ(server.requests().size(), before + (c.loggedIn ? (c.status >= 500 ? 2 : 1) : 0));
        if (c.loggedIn) {
            const RecordedRequest& seen = server.requests().last();
            EXPECT_EQ(seen.method, "POST");
            EXPECT_EQ(seen.path, "/pos-api/auth/logout");
            EXPECT_TRUE(seen.body.isEmpty());
            EXPECT_EQ(seen.header("Authorization"), "Bearer acc-7");
        }
        // Covers the institution token and the PIN record as well as the access token, so after a
        // logout nobody can log in offline with the old PIN.
        EXPECT_TRUE(rig.secure.readAll().isEmpty());
        EXPECT_EQ(rig.prefs.getString(storage_keys::kLocale), "uk_UA");
    }

    rig.storage.saveAccessToken("acc-7");
    // A store that cannot be emptied is reported, unlike a failed call to the server, because the
    // login data would still be on the device.
    rig.secure.failRemoveAll = true;
    EXPECT_EQ(textOf(test::runVoid(rig.auth.logout())), "CacheException: Failed to logout");
}

TEST_F(AuthServiceTest, TokensThatAreNoPathSegmentAreRefusedBeforeAnythingIsSent) {
    // Any request that got through would be answered with success, so a token that slipped past
    // the check would show as a stored institution and not as some other error.
    server.setHandler([](const RecordedRequest&) {
        return ScriptedReply::json(200, QJsonObject{{"id", 5}, {"title", "Cafe"}, {"timezone", "Europe/Kyiv"}});
    });
    // Escaping cannot help with these three. An empty segment has nothing to escape, and dots are
    // not percent-encoded but are resolved as path steps, so the request would go to another
    // address.
    for (const QString& token : {QString(), QStringLiteral("."), QStringLiteral("..")}) {
        SCOPED_TRACE(token.toStdString());
        const Got<InstitutionCheckResponse> got = test::run(rig.auth.checkInstitution(token));
        ASSERT_TRUE(got.error);
        EXPECT_TRUE(is<ValidationFailure>(failureFromException(got.error, {}))) << textOf(got.error);
    }
    // Refused before the request: the one below is the first the server sees.
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_FALSE(rig.storage.getInstitutionToken());

    // Dots inside a token stay inside its one segment.
    ASSERT_TRUE(test::run(rig.auth.checkInstitution(QStringLiteral("../../cashRegisters"))).value);
    ASSERT_EQ(server.requests().size(), 1);
    // Only the slashes need escaping here. Once they are `%2F` the dots are part of a longer
    // segment and no longer act as steps upwards.
    EXPECT_EQ(server.requests().at(0).path, QStringLiteral("/pos-api/institutions/..%2F..%2FcashRegisters/check"));
}

TEST_F(AuthServiceTest, OfflineLoginIsRefusedWhenEitherStoreCheckCannotBeRead) {
    struct Case {
        const char* name;
        bool listFails;    // reading the admission list fails
        bool recordsFail;  // reading the per-register records fails
    };
    const QList<Case> cases = {
        {"the list cannot be read; the record alone would let the PIN in", true, false},
        {"the records cannot be read; the list alone would let the PIN in", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The failures of the previous case are lifted before the stores are filled, and those of
        // this case are set only afterwards, so that they strike the login and not the
        // preparation.
        rig.secure.failRead.clear();
        rig.secure.failReadAll = false;
        rig.secure.removeAll();
        rig.prefs.clear();
        rig.offlinePins.remember(3, loginAnswer(7, "acc-7"), "1234", 7, kServiceToken);
        // The list knows PIN 1234 only in the second case; in the first it would refuse it.
        rig.offlinePins.rememberAdmission(admissionList({{c.listFails ? "4444" : "1234", 7}}), kServiceToken);
        unreachable();
        // The two sources are read in different ways: the list under a single key, the records by
        // reading the whole store. Each switch therefore fails one check and leaves the other
        // working.
        if (c.listFails) rig.secure.failRead = OfflinePin::admissionKey(kServiceToken);
        rig.secure.failReadAll = c.recordsFail;

        const Got<PinLoginResponse> got = test::run(rig.auth.loginByPin(request("1234")));
        // The caller gets the same text as with no offline data. An unreadable source counts as a
        // refusal, since the one that can be read might let in a PIN that the other would have
        // turned down.
        EXPECT_EQ(textOf(got.error), "TimeoutException: No internet connection");
        EXPECT_FALSE(rig.storage.getAccessToken());
        EXPECT_FALSE(rig.auth.hasOfflineLogin());
    }
}

TEST_F(AuthServiceTest, ALoginWhoseAnswerNeverEndsFallsBackOffline) {
    struct Case {
        const char* name;
        test::StreamingHttpPeer::Mode mode;
        QString errorWithoutRecord;
    };
    const QList<Case> cases = {
        {"trickling answer", test::StreamingHttpPeer::Mode::trickle, "TimeoutException: Connection timeout"},
        {"endless fast answer", test::StreamingHttpPeer::Mode::flood,
         "ServerException: The answer is larger than 1048576 bytes (Status: 200)"},
    };
    for (const Case& c : cases) {
        for (const bool record : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (record ? ", offline record" : ", nothing offline"));
            test::StreamingHttpPeer peer(c.mode, 64LL * 1024 * 1024);
            ApiSettings settings = test::settingsFor(peer.baseUrl());
            // With 1 MiB, or 1048576 bytes, the flood passes the limit long before the peer's own
            // end at 64 MiB. The number appears in the expected error.
            settings.maxAnswerBytes = 1024 * 1024;
            test::AuthRig slow(settings);
            if (record) slow.offlinePins.remember(3, loginAnswer(7, "acc-7"), "1234", 7, kServiceToken);

            auto pending = test::capture(slow.auth.loginByPin(request("1234")));
            ASSERT_TRUE(QTest::qWaitFor([&] { return peer.sent() > 0; }, 20000));
            // Pieces keep coming within the receive time-out; time moves on past the whole deadline,
            // of the login and of its repeat (it may have been made).
            for (int step = 0; step < 10 && !pending.isReady() && c.mode == test::StreamingHttpPeer::Mode::trickle; ++step) {
                const qint64 before = peer.sent();
                ASSERT_TRUE(QTest::qWaitFor([&] { return peer.sent() > before + 2; }, 20000));
                // Nothing to wait for: the client hears the pieces from Qt's network thread, and
                // only its own timer, which a piece does not move, would show it.
                QTest::qWait(150);
                clock.advance(25000);
            }
            ASSERT_TRUE(QTest::qWaitFor([&] { return pending.isReady(); }, 20000)) << "the login never ended";
            const Got<PinLoginResponse> got = QCoro::waitFor(std::move(pending));
            if (record) {
                ASSERT_TRUE(got.value) << textOf(got.error);
                EXPECT_EQ(got.value->accessToken, "acc-7");
                EXPECT_TRUE(slow.auth.hasOfflineLogin());
            } else {
                // Without a record the reason for the failure reaches the caller, and the two
                // modes differ: running out of time is a time-out, while too large an answer is a
                // server error that keeps its status 200.
                EXPECT_EQ(textOf(got.error), c.errorWithoutRecord.toStdString());
            }
            // The login and its one repeat. A login that ended offline asks for no admission list,
            // so the count is the same with and without a record.
            EXPECT_EQ(peer.requests(), 2);
        }
    }
}

TEST_F(AuthServiceTest, TheAdmissionListRefreshIsOwnedUntilItEnds) {
    server.setHandler([](const RecordedRequest& r) {
        if (r.path.endsWith("/auth/login-by-pin")) return ScriptedReply::json(200, loginAnswer(7, "acc-7"));
        ScriptedReply list = ScriptedReply::json(200, admissionList({{"5555", 8}}));
        // Long enough for the login to return while the list is still on its way, so the count
        // checked right after it sees the refresh running.
        list.delayMs = 300;
        return list;
    });
    const int before = runningDetachedTasks();
    ASSERT_TRUE(test::run(rig.auth.loginByPin(request("1234"))).value);
    EXPECT_EQ(runningDetachedTasks(), before + 1);  // the refresh runs on, owned by the helper
    // Waits for the exact count from before the login, which shows that the helper lets go of the
    // task once it has ended. The list must be stored by then.
    ASSERT_TRUE(QTest::qWaitFor([&] { return runningDetachedTasks() == before; }, 20000));
    const auto listed = rig.offlinePins.byAdmission("5555", kServiceToken);
    ASSERT_TRUE(listed);
    EXPECT_TRUE(listed->staff);
}

TEST_F(AuthServiceTest, ARenewalWhoseLoginNeverEndsReleasesTheWaitingRequests) {
    test::StreamingHttpPeer peer(test::StreamingHttpPeer::Mode::trickle, 64LL * 1024);
    // The ticket requests get a complete 401 at once, while other paths, the login among them,
    // trickle. That way the refusal is quick and the renewal it sets off is the part that hangs.
    peer.answerFixed("/tickets", "HTTP/1.1 401 Unauthorized\r\nContent-Type: application/json\r\n"
                                 "Content-Length: 2\r\n\r\n{}");
    test::AuthRig slow(test::settingsFor(peer.baseUrl()));
    slow.offlinePins.remember(3, loginAnswer(7, "acc-7"), "1234", 7, kServiceToken);
    // The first login trickles too, so it ends offline at the deadline (of the login and of its
    // repeat: it may have been made).
    auto advancePastTheDeadline = [&](auto& pending) {
        for (int step = 0; step < 10 && !pending.isReady(); ++step) {
            const qint64 before = peer.sent();
            ASSERT_TRUE(QTest::qWaitFor([&] { return peer.sent() > before + 2; }, 20000));
            QTest::qWait(150);  // as above: the pieces heard, which nothing shows
            clock.advance(25000);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return pending.isReady(); }, 20000)) << "never ended";
    };
    auto login = test::capture(slow.auth.loginByPin(request("1234")));
    advancePastTheDeadline(login);
    ASSERT_TRUE(QCoro::waitFor(std::move(login)).value);
    ASSERT_TRUE(slow.auth.hasOfflineLogin());

    // Both requests are refused; the first renews, the second waits for that renewal.
    auto first = test::capture(slow.api.get(QStringLiteral("/tickets")));
    // The second request may start only once the renewal is running. If it started sooner, it
    // could be the one to begin it, and nobody would be waiting.
    ASSERT_TRUE(QTest::qWaitFor([&] { return slow.api.interceptor()->isRenewing(); }, 20000));
    auto second = test::capture(slow.api.get(QStringLiteral("/tickets")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return slow.api.interceptor()->waitingCount() == 1; }, 20000));
    advancePastTheDeadline(first);
    // The clock is not moved again here: the end of the first renewal has to release the waiting
    // request by itself, without a renewal or a deadline of its own.
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.isReady(); }, 20000)) << "the waiting request hangs";
    EXPECT_TRUE(QCoro::waitFor(std::move(first)).error);
    EXPECT_TRUE(QCoro::waitFor(std::move(second)).error);
    EXPECT_FALSE(slow.storage.getAccessToken());  // the failed renewal ended the login
}

// The admission list asked for at a login and answered after a logout is not kept: the logout
// forgot every PIN and a late answer does not bring them back.
TEST_F(AuthServiceTest, AnAdmissionListAnsweredAfterALogoutIsNotKept) {
    const QJsonObject list = admissionList({{"1234", 7}});
    const QJsonObject answer = loginAnswer(7, "acc-7");
    server.setHandler([answer, list](const RecordedRequest& r) {
        if (r.path.endsWith("/auth/login-by-pin")) return ScriptedReply::json(200, answer);
        if (r.path.endsWith("/auth/oflajn-dopusk")) {
            ScriptedReply late = ScriptedReply::json(200, list);
            // The delay leaves room for the logout to finish before the list arrives, which is the
            // order this test is about.
            late.delayMs = 400;
            return late;
        }
        return ScriptedReply::json(200, QJsonObject{});
    });
    const int refreshing = runningDetachedTasks();
    ASSERT_TRUE(test::run(rig.auth.loginByPin(request("1234"))).value);
    ASSERT_FALSE(test::runVoid(rig.auth.logout()));
    // The login, the admission list and the logout. Which of the last two reaches the server first
    // does not matter, as long as both were sent.
    ASSERT_TRUE(server.waitForRequests(3));
    // The late answer has come and the refresh has ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return runningDetachedTasks() <= refreshing; }, test::kWaitBoundMs));
    EXPECT_EQ(count("/auth/oflajn-dopusk"), 1);
    EXPECT_FALSE(rig.offlinePins.byAdmission("1234", kServiceToken));
    // The record was written by the login itself and removed by the logout, so with the list
    // discarded too, neither way of logging in offline is left for this PIN.
    EXPECT_FALSE(rig.offlinePins.checkPin(3, "1234", kServiceToken));
}

}  // namespace
}  // namespace quenla
