/*
 * Checks how the session data source turns HTTP traffic about shifts, Z-reports and sales reports
 * into values or typed exceptions. The mapping tests use no server: they build ApiErrors and pass
 * them to transportFailure with either the general texts or those for opening a shift. The client
 * tests queue replies on a ScriptedHttpServer, run a call through an ApiClient, then inspect the
 * result and the recorded request. A reply has to be queued before the call that consumes it, and
 * a sync that gets repeated consumes two.
 */
#include "core/errors/failed_request.h"
#include "data/datasources/remote/session_remote_data_source.h"
#include "shift_test_support.h"
#include "support/fake_clock.h"
#include "support/log_capture.h"
#include "support/scripted_http_server.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace quenla;
using namespace quenla::test;
using Kind = ApiError::Kind;

namespace {

QByteArray body(const char* json) { return QByteArray(json); }

// status is what goes into the ApiError, keptStatus what the mapped exception still carries. They
// differ on purpose: the 401 row goes in with 401 and comes out without a status, because
// UnauthorizedException already says it.
struct MappingCase {
    const char* name;
    Kind kind;
    int status;
    QByteArray body;
    QString type;
    QString message;
    std::optional<int> keptStatus;
};

// Works on an exception_ptr because transportFailure returns the mapped exception instead of
// throwing it. The row name is streamed into each check, since the line number is the same for
// every row.
void expectMapped(const MappingCase& c, const std::exception_ptr& mapped) {
    const Thrown got = thrown(mapped);
    EXPECT_EQ(got.type, c.type) << c.name;
    EXPECT_EQ(got.message, c.message) << c.name;
    EXPECT_EQ(got.status, c.keptStatus) << c.name;
}

TEST(SessionErrorMapping, EveryRowOfTheTable) {
    const QString timeout = QStringLiteral("TimeoutException");
    const QString network = QStringLiteral("NetworkException");
    const QString server = QStringLiteral("ServerException");
    // What separates NetworkException from TimeoutException is whether the request may have
    // reached the server, not the word time-out: connectTimeout gives NetworkException with the
    // text REQUEST_TIMEOUT. For answers, some rows drop the server's text (401, 404, 500) and
    // others append it after a code (409, 422). The 403 phrases are matched in any letter case,
    // yet the appended text keeps the server's own.
    const MappingCase cases[] = {
        // Nothing went: the offline road.
        {"connect time-out", Kind::connectTimeout, 0, {}, network, "REQUEST_TIMEOUT", std::nullopt},
        {"certificate", Kind::badCertificate, 0, {}, network, "SSL_ERROR", std::nullopt},
        // It went, and no whole answer came: it may have been made.
        {"send time-out", Kind::sendTimeout, 0, {}, timeout, "REQUEST_TIMEOUT", std::nullopt},
        {"receive time-out", Kind::receiveTimeout, 0, {}, timeout, "REQUEST_TIMEOUT", std::nullopt},
        {"cancelled after it went", Kind::cancel, 0, {}, timeout, "REQUEST_CANCELLED", std::nullopt},
        {"connection closed after it went", Kind::connectionError, 0, {}, timeout, "NETWORK_ERROR: the answer was lost",
         std::nullopt},
        {"other transport", Kind::unknown, 0, {}, timeout, "NETWORK_ERROR: the answer was lost", std::nullopt},
        {"answer too large", Kind::tooLarge, 0, {}, timeout, "ANSWER_TOO_LARGE", std::nullopt},
        {"401", Kind::badResponse, 401, body(R"({"message":"expired"})"), "UnauthorizedException", "UNAUTHORIZED",
         std::nullopt},
        {"403 already opened", Kind::badResponse, 403, body(R"({"message":"Shift ALREADY Opened"})"), server,
         "SHIFT_ALREADY_OPEN", 403},
        {"403 not opened keeps the server's case", Kind::badResponse, 403, body(R"({"message":"Shift NOT opened yet"})"),
         server, "SHIFT_NOT_OPEN: Shift NOT opened yet", 403},
        {"403 otherwise", Kind::badResponse, 403, body(R"({"message":"No right"})"), server,
         "PERMISSION_DENIED: No right", 403},
        {"403 without body uses the transport text", Kind::badResponse, 403, {}, server,
         "PERMISSION_DENIED: transport says no", 403},
        {"404", Kind::badResponse, 404, body(R"({"message":"gone"})"), server, "RESOURCE_NOT_FOUND", 404},
        {"409", Kind::badResponse, 409, body(R"({"message":"busy"})"), server, "SHIFT_CONFLICT: busy", 409},
        {"422 list message", Kind::badResponse, 422, body(R"({"message":["amount missing","comment too long"]})"),
         "ValidationException", "VALIDATION_ERROR: amount missing; comment too long", std::nullopt},
        {"500", Kind::badResponse, 500, body(R"({"message":"boom"})"), server, "SERVER_ERROR_500", 500},
        {"501", Kind::badResponse, 501, {}, server, "SERVER_UNAVAILABLE", 501},
        {"502", Kind::badResponse, 502, body(R"({"message":"bad gateway"})"), server, "SERVER_UNAVAILABLE", 502},
        {"400 empty message falls to error", Kind::badResponse, 400, body(R"({"message":"","error":"Bad Request"})"),
         server, "SERVER_ERROR: Bad Request", 400},
        {"418 without any text", Kind::badResponse, 418, body("[1,2]"), server, "SERVER_ERROR: transport says no", 418},
    };
    // Without a fourth argument apiError carries the transport text "transport says no". The 403
    // row without a body and the 418 row, whose array holds no message, fall back to it.
    for (const MappingCase& c : cases)
        expectMapped(c, transportFailure(apiError(c.kind, c.status, c.body), SessionRemoteDataSourceImpl::failureTexts()));
    // The same Kind as in the "connection closed after it went" row, with the opposite outcome:
    // unsent marks an error whose request did not leave, so it becomes NetworkException. Kind
    // alone therefore cannot decide the mapping.
    expectMapped({"connection refused", Kind::connectionError, 0, {}, network, "NETWORK_ERROR", std::nullopt},
                 transportFailure(unsent(Kind::connectionError), SessionRemoteDataSourceImpl::failureTexts()));

    // No answer text and no transport text.
    const ApiError silent = apiError(Kind::badResponse, 400, {}, QString());
    // The end of the fallback chain: message, then error, then the transport text, then this
    // constant. The null QString passed above takes the transport text away.
    EXPECT_EQ(thrown(transportFailure(silent, SessionRemoteDataSourceImpl::failureTexts())).message,
              QStringLiteral("SERVER_ERROR: UNKNOWN_ERROR"));
}

TEST(SessionErrorMapping, OpeningRulesComeFirst) {
    const QString server = QStringLiteral("ServerException");
    // Opening has rules of its own for 403 and 409; other failures use the general table. The 403
    // rule needs the word shift in the phrase, so "Register already opened" passes through to
    // SHIFT_ALREADY_OPEN. The 403 exception has a fixed sentence, while those for 409 repeat the
    // server's words. A 409 without a body ends in a bare "SHIFT_OPEN_REFUSED: ", as the transport
    // text is not used there.
    const MappingCase cases[] = {
        {"403 shift already opened", Kind::badResponse, 403, body(R"({"message":"Shift already opened for register"})"),
         "ShiftAlreadyOpenException", "Shift is already open", std::nullopt},
        {"403 other text goes to the table", Kind::badResponse, 403, body(R"({"message":"Register already opened"})"),
         server, "SHIFT_ALREADY_OPEN", 403},
        {"409 tax server conflict in any case", Kind::badResponse, 409,
         body(R"({"message":"Fiscal shift is ALREADY OPEN ON THE TAX SERVER"})"), "FiscalShiftConflictException",
         "Fiscal shift is ALREADY OPEN ON THE TAX SERVER", std::nullopt},
        {"409 already opened", Kind::badResponse, 409, body(R"({"message":"Shift already opened"})"),
         "ShiftAlreadyOpenException", "Shift already opened", std::nullopt},
        {"409 not open on the tax server", Kind::badResponse, 409,
         body(R"({"message":"Shift is not open on the tax server"})"), server,
         "FISCAL_SHIFT_NOT_OPEN: Shift is not open on the tax server", 409},
        {"409 not verified", Kind::badResponse, 409, body(R"({"message":"Cashier key not verified yet"})"), server,
         "FISCAL_SHIFT_UNVERIFIED: Cashier key not verified yet", 409},
        {"409 otherwise", Kind::badResponse, 409, body(R"({"message":"Nope"})"), server, "SHIFT_OPEN_REFUSED: Nope", 409},
        {"409 without body", Kind::badResponse, 409, {}, server, "SHIFT_OPEN_REFUSED: ", 409},
        {"500 uses the table", Kind::badResponse, 500, {}, server, "SERVER_ERROR_500", 500},
        {"no answer uses the table", Kind::receiveTimeout, 0, {}, "TimeoutException", "REQUEST_TIMEOUT", std::nullopt},
    };
    for (const MappingCase& c : cases)
        expectMapped(c, transportFailure(apiError(c.kind, c.status, c.body), SessionRemoteDataSourceImpl::openFailureTexts()));
}

TEST(SessionErrorMapping, ErrorTextOfAnAnswerBody) {
    // message wins over error unless it is absent, null or empty. Lists are joined with "; " and a
    // number is written as text, so 42 gives "42". With neither key the result is empty, which
    // lets the mapping go on to the transport text.
    const struct {
        const char* json;
        QString text;
    } cases[] = {
        {R"({"message":["one","two"]})", "one; two"},
        {R"({"message":"plain"})", "plain"},
        {R"({"message":42})", "42"},
        {R"({"message":"","error":"from error"})", "from error"},
        {R"({"error":"only error"})", "only error"},
        {R"({"message":null,"error":"null message"})", "null message"},
        {R"({"other":1})", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(serverErrorText(QJsonDocument::fromJson(c.json).object()), c.text) << c.json;
}

TEST(SessionErrorMapping, ZReportAlreadyRegisteredIsCaseSensitive) {
    // List entries and the error key are searched as well as a plain message. Letter case counts
    // here, unlike in the 403 and 409 phrases: "already registered" matches and "Already
    // Registered" does not. A match makes sendZReport return success for a 400, so a looser
    // comparison would turn other refusals into successes.
    const struct {
        const char* json;
        bool registered;
    } cases[] = {
        {R"({"message":"Error: ZRepAlreadyRegistered"})", true},
        {R"({"message":"Z-звіт вже зареєстрований"})", true},
        {R"({"message":["x","report already registered"]})", true},
        {R"({"message":"","error":"ZRepAlreadyRegistered"})", true},
        {R"({"message":"zrepalreadyregistered"})", false},
        {R"({"message":"Already Registered"})", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SessionRemoteDataSourceImpl::isZReportAlreadyRegistered(
                      apiError(Kind::badResponse, 400, QByteArray(c.json))),
                  c.registered)
            << c.json;
}

// The members depend on each other in declaration order: client takes its address from server, and
// source is built on client. Moving server below client would read it before it exists. GoogleTest
// makes a new fixture for each test, so queued replies and recorded requests do not carry over.
class SessionClientTest : public ::testing::Test {
protected:
    ScriptedHttpServer server;
    ApiClient client{settingsFor(server.baseUrl())};
    SessionRemoteDataSourceImpl source{client};

    void answer(int status, const QJsonValue& json) { server.enqueue(ScriptedReply::json(status, json)); }
    // For bodies that a JSON value cannot express, such as no bytes at all or the bare word
    // closed.
    void answerRaw(int status, const QByteArray& bytes) {
        ScriptedReply reply;
        reply.status = status;
        reply.body = bytes;
        server.enqueue(reply);
    }
    // Reads the newest recorded request, so it belongs after a finished call and before the next
    // one. A body that is not a JSON object comes back as an empty object.
    QJsonObject lastBody() const { return server.requests().constLast().json().toObject(); }
};

LegalEntity entity(qint64 id) {
    LegalEntity e;
    e.id = id;
    e.name = QStringLiteral("Entity %1").arg(id);
    return e;
}

TEST_F(SessionClientTest, OpenBodyForFiscalAndPlainRegisters) {
    const QJsonObject opened{{"shift", QJsonObject{{"id", 7}, {"start_time", "2024-05-01T09:00:00+03:00"}}}};

    answer(201, opened);
    // Fiscal amounts arrive as typed text with a grouping space and a decimal comma: "1 234,50" is
    // sent as 1234.5, and an empty text as 0. Each entity gets its own amount here, not the
    // shift's 300.
    const QList<FiscalShiftEntityData> fiscal{{entity(11), QStringLiteral("1 234,50")}, {entity(12), QString()}};
    ASSERT_TRUE(run(source.openShift(300, {11, 12}, QString(), fiscal)).value);
    const RecordedRequest& fiscalRequest = server.requests().constLast();
    EXPECT_EQ(fiscalRequest.method, "POST");
    EXPECT_EQ(fiscalRequest.path, QStringLiteral("/pos-api/shifts/open"));
    // The comparison covers the whole key set, so it also shows that an empty comment is left out
    // of the body. closeShift differs: it sends the key with an empty text.
    EXPECT_EQ(lastBody(), (QJsonObject{{"amount", 300},
                                       {"legalEntitiesData", QJsonArray{QJsonObject{{"legal_entity_id", 11}, {"amount", 1234.5}},
                                                                        QJsonObject{{"legal_entity_id", 12}, {"amount", 0}}}}}));

    answer(201, opened);
    ASSERT_TRUE(run(source.openShift(150.25, {1, 2, 3}, QStringLiteral("morning"))).value);
    // Without fiscal data the amount is repeated for each id, not divided: three entities get
    // 150.25 each, not a third of it.
    QJsonArray each;
    for (int id : {1, 2, 3}) each.append(QJsonObject{{"legal_entity_id", id}, {"amount", 150.25}});
    EXPECT_EQ(lastBody(), (QJsonObject{{"amount", 150.25}, {"legalEntitiesData", each}, {"comment", "morning"}}));

    // Empty fiscal data falls back to the ids.
    answer(201, opened);
    ASSERT_TRUE(run(source.openShift(10, {5}, std::nullopt, QList<FiscalShiftEntityData>{})).value);
    EXPECT_EQ(lastBody(), (QJsonObject{{"amount", 10},
                                       {"legalEntitiesData", QJsonArray{QJsonObject{{"legal_entity_id", 5}, {"amount", 10}}}}}));
}

TEST_F(SessionClientTest, OpenAnswers) {
    // Fixes the present for the second answer, which has no start time. 09:30 UTC is written as
    // 12:30 with +03:00, the local summer offset in May.
    FakeClock clock(QDateTime(QDate(2024, 5, 1), QTime(9, 30), Qt::UTC));

    answer(201, QJsonObject{{"message", "Opened"},
                            {"data", QJsonObject{{"shift", QJsonObject{{"id", 7}, {"status", "OPEN"},
                                                                      {"start_time", "2024-05-01T09:00:00Z"}}}}}});
    auto got = run(source.openShift(0, {}));
    ASSERT_TRUE(got.value);
    EXPECT_EQ(got.value->shift.id, 7);
    EXPECT_EQ(got.value->shift.startTime, QStringLiteral("2024-05-01T09:00:00Z"));
    // The server's "Opened" stands beside data and is not taken, so the fixed text fills in. In
    // the next answer, which has no data wrapper, the same key does supply the message.
    EXPECT_EQ(got.value->message, QStringLiteral("Shift opened successfully"));

    // No "data" and no "shift": the body is the shift; no start time: opened now, with the offset.
    answer(200, QJsonObject{{"id", 8}, {"z_report_filed", true}, {"message", "ok"}});
    got = run(source.reuseFiscalShift(20, QStringLiteral("take over")));
    ASSERT_TRUE(got.value);
    EXPECT_EQ(server.requests().constLast().path, QStringLiteral("/pos-api/shifts/reuse-fiscal"));
    EXPECT_EQ(lastBody(), (QJsonObject{{"amount", 20}, {"comment", "take over"}}));
    EXPECT_EQ(got.value->shift.id, 8);
    EXPECT_TRUE(got.value->shift.zReportFiled);
    // The answer named no status; a shift just opened or taken over is read as OPEN by default.
    EXPECT_EQ(got.value->shift.status, QStringLiteral("OPEN"));
    EXPECT_EQ(got.value->shift.startTime, QStringLiteral("2024-05-01T12:30:00.000+03:00"));
    EXPECT_EQ(got.value->message, QStringLiteral("ok"));

    // Any 2xx is done: one whose answer cannot be read is read back, never said refused.
    answer(202, QJsonArray{1});
    const std::exception_ptr unread = run(source.openShift(0, {})).error;
    Thrown t = thrown(unread);
    EXPECT_EQ(t.message, QStringLiteral("Unexpected error occurred while opening shift"));
    // The text alone would not tell a caller whether the shift exists. This classification does:
    // the server answered 2xx, so the opening may have taken effect although its answer was
    // unreadable.
    EXPECT_EQ(failedRequestOf(unread), FailedRequest::mayHaveBeenMade);

    answer(200, QJsonArray{1});
    t = thrown(run(source.openShift(0, {})).error);
    EXPECT_EQ(t.type, QStringLiteral("ServerException"));
    EXPECT_EQ(t.message, QStringLiteral("Unexpected error occurred while opening shift"));
    // No status is kept, because the 200 itself was a success and only the reading failed.
    EXPECT_EQ(t.status, std::nullopt);

    // An id given as text is not converted. The failure takes the same path as an unreadable body,
    // with the wording of the reuse call.
    answer(200, QJsonObject{{"data", QJsonObject{{"shift", QJsonObject{{"id", "seven"}}}}}});
    EXPECT_EQ(thrown(run(source.reuseFiscalShift(0)).error).message,
              QStringLiteral("Unexpected error occurred while reusing fiscal shift"));
}

TEST_F(SessionClientTest, OpenRefusalsReachTheCaller) {
    // The mapping tests pick the text table by hand; this shows that openShift itself uses the
    // opening rules. With the general table the same 409 would come back as a SHIFT_CONFLICT.
    answer(409, QJsonObject{{"message", "Shift Already Open On The Tax Server"}});
    Thrown t = thrown(run(source.openShift(0, {})).error);
    EXPECT_EQ(t.type, QStringLiteral("FiscalShiftConflictException"));
    EXPECT_EQ(t.message, QStringLiteral("Shift Already Open On The Tax Server"));

    answer(403, QJsonObject{{"message", "shift already opened"}});
    t = thrown(run(source.openShift(0, {})).error);
    EXPECT_EQ(t.type, QStringLiteral("ShiftAlreadyOpenException"));
    EXPECT_EQ(t.message, QStringLiteral("Shift is already open"));

    // Reusing has no opening rules.
    answer(409, QJsonObject{{"message", "Shift already opened"}});
    // Under the opening rules this text would have become ShiftAlreadyOpenException; the general
    // table puts SHIFT_CONFLICT in front of it instead.
    t = thrown(run(source.reuseFiscalShift(0)).error);
    EXPECT_EQ(t.message, QStringLiteral("SHIFT_CONFLICT: Shift already opened"));
}

TEST_F(SessionClientTest, CloseBodiesAndAnswers) {
    answerRaw(200, {});
    auto got = run(source.closeShift(812.4, true));
    ASSERT_TRUE(got.value);
    // Two optionals are at work: value tells that the call succeeded, and the shift inside it
    // tells whether the server described one. An empty 200 sets the first and leaves the second
    // empty.
    EXPECT_EQ(got.value->shift, std::nullopt);
    EXPECT_EQ(server.requests().constLast().path, QStringLiteral("/pos-api/shifts/close"));
    EXPECT_EQ(lastBody(), (QJsonObject{{"amount", 812.4}, {"closeStaffShift", true}, {"comment", ""}}));

    // A shift beside a top-level status is not taken over: the call succeeds and names no shift.
    // The next answer, with the shift inside data, does yield one.
    answer(200, QJsonObject{{"status", "ok"}, {"shift", QJsonObject{{"id", 3}}}});
    got = run(source.closeShift(1, false, QStringLiteral("end of day")));
    EXPECT_EQ(got.value->shift, std::nullopt);
    EXPECT_EQ(lastBody(), (QJsonObject{{"amount", 1}, {"closeStaffShift", false}, {"comment", "end of day"}}));

    answer(201, QJsonObject{{"data", QJsonObject{{"shift", QJsonObject{{"id", 3}, {"status", "CLOSED"}}}}}});
    got = run(source.closeShift(1, false));
    ASSERT_TRUE(got.value && got.value->shift);
    EXPECT_EQ(got.value->shift->id, 3);

    // Text that is not JSON still counts as closed, whereas opening a shift fails on an unreadable
    // 2xx, since its result needs the shift. An object that can be parsed must still hold the
    // right kinds: the numeric message further down is an error.
    answerRaw(200, "closed");
    got = run(source.closeShift(1, false));
    ASSERT_TRUE(got.value);
    EXPECT_EQ(got.value->shift, std::nullopt);

    answer(200, QJsonObject{{"shift", QJsonObject{{"id", 3}}}, {"message", 5}});
    EXPECT_EQ(thrown(run(source.closeShift(1, false)).error).message,
              QStringLiteral("Unexpected error occurred while closing shift"));

    answer(403, QJsonObject{{"message", "Shift Not Opened"}});
    const Thrown t = thrown(run(source.closeShift(1, false)).error);
    EXPECT_EQ(t.message, QStringLiteral("SHIFT_NOT_OPEN: Shift Not Opened"));
    EXPECT_EQ(t.status, 403);

    // A 204 closed it: nothing to read, no shift named.
    ScriptedReply noBody;
    noBody.status = 204;
    server.enqueue(noBody);
    const auto noContent = run(source.closeShift(1, false));
    // The streamed text is evaluated only when the assertion fails, so thrown is not called with
    // an empty exception pointer on success.
    ASSERT_FALSE(noContent.error) << thrown(noContent.error).message.toStdString();
}

TEST_F(SessionClientTest, ZReport) {
    // An empty object is enough for success; the message is the client's own text. The request is
    // sent without a body.
    answer(200, QJsonObject{});
    auto got = run(source.sendZReport());
    EXPECT_EQ(got.value, (FiscalResponse{true, "Z-report sent successfully", false}));
    EXPECT_EQ(server.requests().constLast().path, QStringLiteral("/pos-api/reports/z-report"));
    EXPECT_TRUE(server.requests().constLast().body.isEmpty());

    // This 400 is turned into a success, because the report is already registered and nothing is
    // left to send. The last field is true to tell it from a report sent just now. In lower case
    // the same word stays an ordinary 400 error.
    answer(400, QJsonObject{{"message", "ZRepAlreadyRegistered"}});
    got = run(source.sendZReport());
    EXPECT_EQ(got.value, (FiscalResponse{true, "Z-report already registered for this shift", true}));

    answer(400, QJsonObject{{"message", "zrepalreadyregistered"}});
    const Thrown t = thrown(run(source.sendZReport()).error);
    EXPECT_EQ(t.message, QStringLiteral("SERVER_ERROR: zrepalreadyregistered"));
    EXPECT_EQ(t.status, 400);
}

TEST_F(SessionClientTest, PendingCountAndSync) {
    answer(200, QJsonObject{{"hasPending", true}, {"count", 3}});
    EXPECT_EQ(run(source.getPendingFiscalCount()).value, (PendingFiscalCountResponse{true, 3}));
    EXPECT_EQ(server.requests().constLast().path, QStringLiteral("/pos-api/shifts/pending-fiscal-count"));

    // Missing keys read as nothing pending, while a body that is not JSON fails, so an unreadable
    // answer is not mistaken for a count of zero.
    answer(200, QJsonObject{});
    EXPECT_EQ(run(source.getPendingFiscalCount()).value, (PendingFiscalCountResponse{false, 0}));

    answerRaw(200, "three");
    EXPECT_EQ(thrown(run(source.getPendingFiscalCount()).error).message,
              QStringLiteral("Unexpected error occurred while getting pending count"));

    answer(200, QJsonObject{{"success", true}, {"synced", 2}, {"failed", 1}, {"pendingCount", 1}, {"message", "partly"}});
    EXPECT_EQ(run(source.syncPendingFiscalShifts()).value, (FiscalSyncResponse{true, 2, 1, 1, "partly"}));
    EXPECT_EQ(server.requests().constLast().path, QStringLiteral("/pos-api/shifts/sync-pending-fiscal"));

    // A sync answered 2xx unreadably, or 503, may have been made: sent once more, its repeat
    // tells what is left; a repeat that cannot tell either leaves it unknown.
    answer(200, QJsonObject{{"synced", "2"}});
    answer(200, QJsonObject{{"success", true}, {"synced", 0}, {"failed", 0}, {"pendingCount", 0}, {"message", ""}});
    // Requests pile up over the whole test, so the count is taken just before the call. The first
    // queued answer is unreadable because synced is text; exactly two more requests prove one
    // repeat and no further one.
    const qsizetype before = server.requests().size();
    EXPECT_EQ(run(source.syncPendingFiscalShifts()).value, (FiscalSyncResponse{true, 0, 0, 0, ""}));
    EXPECT_EQ(server.requests().size(), before + 2);

    // Both attempts are used up without a clear answer, so the error is OutcomeUnknownException
    // and not the usual SERVER_UNAVAILABLE, which would hide that the sync may have run.
    answer(503, QJsonObject{});
    answer(503, QJsonObject{});
    EXPECT_EQ(thrown(run(source.syncPendingFiscalShifts()).error).type, QStringLiteral("OutcomeUnknownException"));

    // A 400 is a definite refusal, so nothing is repeated and one queued reply is enough.
    answer(400, QJsonObject{{"message", "no"}});
    EXPECT_EQ(thrown(run(source.syncPendingFiscalShifts()).error).message, QStringLiteral("SERVER_ERROR: no"));
}

TEST_F(SessionClientTest, FiscalOfflineStateNeverFails) {
    // The smallest zalyshylosHvylyn wins and is cut to a whole number: 250 and 95.8 give 95, not
    // 96. The empty object and the bare 3 hold no such number and are passed over without spoiling
    // the result.
    answer(200, QJsonObject{{"izvestno", true},
                            {"kasy", QJsonArray{QJsonObject{{"zalyshylosHvylyn", 250}},
                                                QJsonObject{{"zalyshylosHvylyn", 95.8}}, QJsonObject{}, 3}}});
    auto got = run(source.getFiscalOffline());
    EXPECT_EQ(got.value, (FiscalOfflineState{true, true, 95}));
    EXPECT_EQ(server.requests().constLast().path, QStringLiteral("/pos-api/shifts/prro-oflajn"));

    // Only a real boolean counts: the text "true" reads as false, and this is no error. With no
    // entries in kasy there is no number either.
    answer(200, QJsonObject{{"izvestno", "true"}, {"kasy", QJsonArray{}}});
    EXPECT_EQ(run(source.getFiscalOffline()).value, (FiscalOfflineState{false, false, std::nullopt}));

    LogCapture log;
    // An error status, a wrong kind, a 202, an array and a dropped connection end in the same
    // unknown value with no error set. A caller needs no catch for them, and the reason shows only
    // in the log.
    const ScriptedReply failures[] = {
        ScriptedReply::json(500, QJsonObject{{"message", "down"}}),
        ScriptedReply::json(200, QJsonObject{{"izvestno", true}, {"kasy", "all"}}),
        ScriptedReply::json(202, QJsonObject{{"izvestno", true}}),
        ScriptedReply::json(200, QJsonArray{}),
        ScriptedReply::dropped(),
    };
    for (const ScriptedReply& reply : failures) {
        server.enqueue(reply);
        got = run(source.getFiscalOffline());
        EXPECT_FALSE(got.error);
        EXPECT_EQ(got.value, FiscalOfflineState::unknown());
    }
    EXPECT_TRUE(log.contains(QStringLiteral("SessionRemoteDataSource: стан офлайну ПРРО не отримано - ")));
}

TEST_F(SessionClientTest, FiscalOfflineStateUnknownOnTimeout) {
    // The time-out is reached without waiting for it: the reply is held back 3000 ms, while the
    // fake clock jumps 250, past the 200 given to this client.
    ApiClient impatient(ApiSettings{settingsFor(server.baseUrl()).baseUrl, 30000, 200});
    SessionRemoteDataSourceImpl slowSource(impatient);
    ScriptedReply late = ScriptedReply::json(200, QJsonObject{{"izvestno", true}});
    late.delayMs = 3000;
    server.enqueue(late);
    FakeClock clock;
    auto task = slowSource.getFiscalOffline();
    // The request has to arrive before the clock moves; advancing earlier could come before the
    // wait for the answer has begun. The call must therefore be running already, though it is
    // awaited only afterwards.
    ASSERT_TRUE(server.waitForRequests(1));
    clock.advance(250);
    const auto got = QCoro::waitFor(capture(std::move(task)));
    EXPECT_EQ(got.value, FiscalOfflineState::unknown());
}

// Each row counts one ticket, so a report's ticket count equals the number of rows kept. Values
// not given are left out of the object altogether, not written as null.
QJsonObject row(qint64 shiftId, const QString& openedAt, std::optional<qint64> cashRegister = std::nullopt) {
    QJsonObject r{{"shiftId", shiftId}, {"ticketCount", 1}, {"ticketSum", 10.0}};
    if (!openedAt.isEmpty()) r.insert("openedAt", openedAt);
    if (cashRegister) r.insert("cashRegisterId", *cashRegister);
    return r;
}

// Keeps the report's order, so comparing with a list checks the order of the rows as well as which
// were kept.
QList<qint64> shiftIds(const SalesReport& report) {
    QList<qint64> ids;
    for (const auto& r : report.shifts) ids << r.shiftId;
    return ids;
}

// The request asks for one day more on either side, 6th to 8th for the 7th, and the rows are then
// cut to local calendar days. The margin is needed for rows such as 1, whose UTC date is the 6th
// though it opened on the 7th locally. The hours of the arguments do not narrow the window: 10:00
// to 18:00 still keeps a shift opened at midnight.
TEST_F(SessionClientTest, SalesReportWindowAndFilters) {
    // Kyiv is UTC+2 in March.
    const QDateTime start(QDate(2024, 3, 7), QTime(10, 0));
    // No zone is given, so Qt takes local time; the expected rows hold only while the process runs
    // in the Kyiv zone.
    const QDateTime end(QDate(2024, 3, 7), QTime(18, 0));
    const QJsonArray rows{
        row(1, "2024-03-06T22:00:00Z"),           // 00:00 local on the 7th: inside
        row(2, "2024-03-06T21:59:59Z"),           // 23:59:59 local on the 6th: outside
        row(3, "2024-03-07T21:59:59.999Z"),       // last moment of the 7th: inside
        row(4, "2024-03-07T22:00:00Z"),           // the 8th: outside
        row(5, QString()),                        // no opening time: kept
        row(6, "2024-03-07T08:00:00", 2),         // zone-less text is UTC; another register
        row(7, "2024-03-07T08:00:00", 1),
    };
    answer(200, rows);
    auto got = run(source.getSalesReport(end, start));
    ASSERT_TRUE(got.value) << thrown(got.error).message.toStdString();
    EXPECT_EQ(server.requests().constLast().path, QStringLiteral("/pos-api/reports/sales-report"));
    EXPECT_EQ(lastBody(), (QJsonObject{{"startDate", "2024-03-06"}, {"endDate", "2024-03-08"}}));
    EXPECT_EQ(shiftIds(*got.value), (QList<qint64>{1, 3, 5, 6, 7}));
    // Five kept rows with one ticket each: the totals are summed after filtering, not over the
    // seven rows received.
    EXPECT_EQ(got.value->ticketsCount, 5);

    answer(200, QJsonObject{{"data", rows}});
    // The register is both sent and checked again on the rows. Only row 6, which names register 2,
    // drops out; rows 1, 3 and 5 name no register and are kept.
    got = run(source.getSalesReport(end, start, 1));
    EXPECT_EQ(lastBody(), (QJsonObject{{"startDate", "2024-03-06"}, {"endDate", "2024-03-08"}, {"cashRegisterId", 1}}));
    EXPECT_EQ(shiftIds(*got.value), (QList<qint64>{1, 3, 5, 7}));

    // A shift id ignores the day window and is not sent.
    answer(200, QJsonArray{row(9, "2024-02-07T10:00:00Z"), row(1, "2024-03-07T10:00:00Z")});
    got = run(source.getSalesReport(end, start, std::nullopt, 9));
    EXPECT_EQ(lastBody(), (QJsonObject{{"startDate", "2024-03-06"}, {"endDate", "2024-03-08"}}));
    EXPECT_EQ(shiftIds(*got.value), (QList<qint64>{9}));

    // The request dates are taken in each date-time's own zone.
    answer(200, QJsonArray{});
    // The first argument is already January 1st, 01:00, in Kyiv. Converting it to local time would
    // give an endDate of 2025-01-02; in its own zone it is December 31st, and one day more gives
    // 2025-01-01. The result is ignored, as only the request matters.
    run(source.getSalesReport(QDateTime(QDate(2024, 12, 31), QTime(23, 0), Qt::UTC),
                              QDateTime(QDate(2024, 1, 1), QTime(0, 30), Qt::UTC)));
    EXPECT_EQ(lastBody(), (QJsonObject{{"startDate", "2023-12-31"}, {"endDate", "2025-01-01"}}));
}

TEST_F(SessionClientTest, SalesReportSums) {
    const QDateTime day(QDate(2024, 3, 7), QTime(12, 0));
    // The rows mix both key styles and give some numbers as text; these are read alike, so "12"
    // and 3 add up to 15 tickets.
    answer(200, QJsonArray{
                    QJsonObject{{"shift_id", 1}, {"ticket_count", "12"}, {"ticket_sum", "100.50"}, {"ticketCashSum", 60},
                                {"ticketCardSum", 40.5}, {"ticketTax", 10}, {"ticketDiscountSum", 2}, {"refundSum", 10},
                                {"transactionRefundCashSum", 3}, {"transactionRefundCardSum", 2}},
                    QJsonObject{{"shiftId", 2}, {"ticketCount", 3}, {"ticketSum", 20}, {"ticketNetSum", 18},
                                {"refund_sum", 5}, {"transaction_refund_card_sum", 5}},
                });
    const auto got = run(source.getSalesReport(day, day));
    ASSERT_TRUE(got.value);
    const SalesReport& r = *got.value;
    EXPECT_EQ(r.ticketsCount, 15);
    EXPECT_DOUBLE_EQ(r.totalSales, 120.5);
    EXPECT_DOUBLE_EQ(r.netSales, 118.5);  // the first row's net sum is its ticket sum
    EXPECT_DOUBLE_EQ(r.cashSales, 60);
    EXPECT_DOUBLE_EQ(r.cardSales, 40.5);
    EXPECT_DOUBLE_EQ(r.cashRefunds, 3);
    EXPECT_DOUBLE_EQ(r.cardRefunds, 7);
    // What remains of a row's refunds after cash and card: 10 - 3 - 2 = 5 for the first and 5 - 0
    // - 5 = 0 for the second.
    EXPECT_DOUBLE_EQ(r.otherRefunds, 5);

    // A summed object answer: no refunds, net sales equal to total sales, no filtering.
    answer(200, QJsonObject{{"data", QJsonObject{{"tickets_count", 4}, {"total_sales", 99.5}, {"start_date", "2024-03-07"}}}});
    // 99.5 stands twice because net sales is the last number before the shift list; the zeros
    // between are sums the answer did not give.
    EXPECT_EQ(run(source.getSalesReport(day, day)).value,
              (SalesReport{4, 99.5, 0, 0, 0, 0, 0, 0, 0, 99.5, {}}));
}

TEST_F(SessionClientTest, SalesReportFailures) {
    const QDateTime day(QDate(2024, 3, 7), QTime(12, 0));
    // One bad row fails the whole report, although row 1 before it is good. Ids are stricter than
    // sums: shiftId "2" is refused, while a ticket count may be text. Failures in reading carry no
    // status, and refusals by the server keep theirs.
    const struct {
        ScriptedReply reply;
        QString message;
        std::optional<int> status;
    } cases[] = {
        {ScriptedReply::json(200, QJsonArray{row(1, {}), QJsonObject{{"shiftId", "2"}}}),
         "Unexpected error occurred while fetching sales report", std::nullopt},
        {ScriptedReply::json(200, QJsonObject{{"start_date", 5}}), "Unexpected error occurred while fetching sales report",
         std::nullopt},
        {ScriptedReply::json(200, QJsonObject{{"data", "none"}}), "Unexpected error occurred while fetching sales report",
         std::nullopt},
        {ScriptedReply::json(503, QJsonObject{}), "SERVER_UNAVAILABLE", 503},
        {ScriptedReply::json(404, QJsonObject{}), "RESOURCE_NOT_FOUND", 404},
    };
    for (const auto& c : cases) {
        server.enqueue(c.reply);
        const Thrown t = thrown(run(source.getSalesReport(day, day)).error);
        EXPECT_EQ(t.message, c.message);
        EXPECT_EQ(t.status, c.status) << c.message.toStdString();
    }
    // Any 2xx is an answer: a 206 with no rows is an empty report.
    server.enqueue(ScriptedReply::json(206, QJsonArray{}));
    // Comparing with the summary of an empty list shows that an answer without rows takes the
    // normal summing path and is not treated as a failure.
    EXPECT_EQ(run(source.getSalesReport(day, day)).value, SalesReport::fromShiftSummaries({}));
}

}  // namespace
