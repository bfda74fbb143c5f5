/*
 * Checks how the staff shift client turns answers of the back office into values, typed errors and
 * log lines, and how the notifier above it publishes them. The fixture tests queue scripted
 * replies, run a coroutine to its end, then look at its value or error and at the recorded
 * requests. Replies are used in the order they were queued, so a call that reads back or repeats
 * needs all its replies queued before it runs. The remaining tests need no server: they cover the
 * error table, the state's copying and the right to manage shifts.
 */
#include "core/errors/failure_text.h"
#include "data/datasources/remote/staff_shift_remote_data_source.h"
#include "presentation/providers/staff_shifts_provider.h"
#include "shift_test_support.h"
#include "support/log_capture.h"
#include "support/scripted_http_server.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace quenla;
using namespace quenla::test;
using Kind = ApiError::Kind;

namespace {

// Feeds built errors straight to the mapping, with no request made. The same kind can give two
// results: connectionError is a NetworkException when marked as unsent and a TimeoutException
// otherwise.
TEST(StaffShiftErrorMapping, EveryRowOfTheTable) {
    const struct {
        const char* name;
        ApiError error;
        QString type;
        QString message;
        // Filled for the ServerException rows alone, because thrown() reads a status from no other
        // type. A 401 or 403 therefore expects nullopt here.
        std::optional<int> status;
    } cases[] = {
        {"401", apiError(Kind::badResponse, 401, R"({"message":"x"})"), "UnauthorizedException", "Unauthorized access",
         std::nullopt},
        {"403", apiError(Kind::badResponse, 403, R"({"message":"x"})"), "UnauthorizedException",
         "Permission denied - requires open_shift permission", std::nullopt},
        // Nothing went: the offline road.
        {"connect time-out", unsent(Kind::connectTimeout), "NetworkException", "Request timeout", std::nullopt},
        {"connection refused", unsent(Kind::connectionError), "NetworkException", "No internet connection", std::nullopt},
        {"certificate", apiError(Kind::badCertificate), "NetworkException", "transport says no", std::nullopt},
        // It went and no answer came: it may have been made.
        {"receive time-out", apiError(Kind::receiveTimeout), "TimeoutException", "Request timeout", std::nullopt},
        {"send time-out", apiError(Kind::sendTimeout), "TimeoutException", "Request timeout", std::nullopt},
        {"connection closed after it went", apiError(Kind::connectionError), "TimeoutException", "No internet connection",
         std::nullopt},
        {"cancelled after it went", apiError(Kind::cancel), "TimeoutException", "transport says no", std::nullopt},
        {"500 with message", apiError(Kind::badResponse, 500, R"({"message":"Boom"})"), "ServerException", "Boom", 500},
        {"409 numeric message", apiError(Kind::badResponse, 409, R"({"message":7})"), "ServerException", "7", 409},
        {"404 without body", apiError(Kind::badResponse, 404, {}, "HTTP 404 Not Found"), "ServerException",
         "HTTP 404 Not Found", 404},
        {"nothing to say", apiError(Kind::unknown, 0, {}, QString()), "TimeoutException", "No internet connection", std::nullopt},
    };
    for (const auto& c : cases) {
        // The texts come from the data source itself, which is why the 403 row expects wording
        // about the open_shift permission rather than the "x" of the body.
        const Thrown t = thrown(transportFailure(c.error, StaffShiftRemoteDataSourceImpl::failureTexts()));
        EXPECT_EQ(t.type, c.type) << c.name;
        EXPECT_EQ(t.message, c.message) << c.name;
        EXPECT_EQ(t.status, c.status) << c.name;
    }
}

// One row as the back office sends it. With both defaults the shift is open; a test closes it by
// passing a date, a time or both.
QJsonObject staffShift(qint64 id, const QJsonValue& closeDate = QJsonValue::Null,
                       const QJsonValue& closeTime = QJsonValue::Null) {
    // staff_id is ten times the id, so shift 2 belongs to staff member 20; the notifier test
    // passes such pairs. The jwt is in each row so that a log check can prove it is never written
    // out.
    return {{"id", id},         {"open_date", "2024-05-01"}, {"open_time", "08:00:00"}, {"close_date", closeDate},
            {"close_time", closeTime}, {"staff_id", id * 10}, {"name", "Top"}, {"surname", "Level"},
            {"jwt", "secret-staff-jwt"}, {"cash_register_id", 1}};
}

// Keeps the order of the list, so comparing with expected ids checks the order as well as the
// content.
QList<qint64> ids(const QList<StaffShift>& shifts) {
    QList<qint64> out;
    for (const auto& s : shifts) out << s.id;
    return out;
}

// Members are built in the order they are declared: the server must be there before the client
// asks for its address, and the client before the source that is built on it. GoogleTest makes a
// new fixture for each test, so no queued reply or recorded request carries over.
class StaffShiftClientTest : public ::testing::Test {
protected:
    ScriptedHttpServer server;
    ApiClient client{settingsFor(server.baseUrl())};
    StaffShiftRemoteDataSourceImpl source{client};

    // Queues one reply and sends nothing itself; the request made by a later run() takes it.
    void answer(int status, const QJsonValue& json) { server.enqueue(ScriptedReply::json(status, json)); }
};

// Six entries go in and two come out. Shifts 1, 2, 3 and 5 can be read, which is the "Parsed 4" of
// the log; 2 has a close date and 3 a close time, and either one alone counts as closed, leaving 1
// and 5. One bad entry does not fail the whole list.
TEST_F(StaffShiftClientTest, ListKeepsOpenReadableShifts) {
    QJsonObject broken = staffShift(4);
    // Without open_time the row cannot be read and is left out, although it has no close date or
    // time.
    broken.remove("open_time");
    QJsonObject nested = staffShift(5);
    // The nested staff object takes the place of the flat fields as a whole: the name becomes
    // "Inner", and the surname is empty rather than the "Level" of the outer row.
    nested.insert("staff", QJsonObject{{"name", "Inner"}});
    const QJsonArray list{staffShift(1), staffShift(2, "2024-05-01", QJsonValue::Null),
                          staffShift(3, QJsonValue::Null, "17:00:00"), broken, nested, "junk"};

    // Must exist before the call, since the lines checked below are written while the list is
    // being read.
    LogCapture log;
    answer(200, QJsonObject{{"data", list}});
    auto got = run(source.getStaffShifts());
    ASSERT_TRUE(got.value) << thrown(got.error).message.toStdString();
    EXPECT_EQ(ids(*got.value), (QList<qint64>{1, 5}));
    EXPECT_EQ(got.value->at(1).name, QStringLiteral("Inner"));
    EXPECT_EQ(got.value->at(1).surname, QString());
    const RecordedRequest& request = server.requests().constLast();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, QStringLiteral("/pos-api/staffShifts"));
    EXPECT_TRUE(log.contains(QStringLiteral("StaffShiftRemoteDataSource: Failed to parse shift: ")));
    // For an entry that cannot be read, the log gives the names of its keys and not their values,
    // as the values include the staff token.
    EXPECT_TRUE(log.contains(QStringLiteral("StaffShiftRemoteDataSource: Raw shift data: keys [")));
    EXPECT_TRUE(log.contains(QStringLiteral("StaffShiftRemoteDataSource: Parsed 4 shifts, 2 open shifts via New API")));
    EXPECT_FALSE(log.contains(QStringLiteral("secret-staff-jwt")));

    // The list may also come as a bare array, without the "data" wrapper.
    answer(200, QJsonArray{staffShift(7)});
    EXPECT_EQ(ids(*run(source.getStaffShifts()).value), (QList<qint64>{7}));

    // An object without "data" is an empty list and not an error. A "data" of the wrong type is an
    // error, as ListFailures shows.
    answer(200, QJsonObject{{"other", 1}});
    got = run(source.getStaffShifts());
    ASSERT_TRUE(got.value);
    EXPECT_TRUE(got.value->isEmpty());
}

// A 200 whose content is unusable gets the general fetch message with no status, while a 500 keeps
// the server's own message and its status.
TEST_F(StaffShiftClientTest, ListFailures) {
    const struct {
        ScriptedReply reply;
        QString message;
        std::optional<int> status;
    } cases[] = {
        {ScriptedReply::json(200, QJsonObject{{"data", "none"}}), "Unexpected error occurred while fetching staff shifts",
         std::nullopt},
        {textReply(200, "plain text"), "Unexpected error occurred while fetching staff shifts", std::nullopt},
        {ScriptedReply::json(403, QJsonObject{{"message", "no"}}), "Permission denied - requires open_shift permission",
         std::nullopt},
        {ScriptedReply::json(500, QJsonObject{{"message", "Database down"}}), "Database down", 500},
    };
    for (const auto& c : cases) {
        // One reply for each case, taken by the call on the next line, so the cases stay
        // independent.
        server.enqueue(c.reply);
        const Thrown t = thrown(run(source.getStaffShifts()).error);
        EXPECT_EQ(t.message, c.message);
        EXPECT_EQ(t.status, c.status) << c.message.toStdString();
    }
}

TEST_F(StaffShiftClientTest, CloseOne) {
    answer(200, QJsonObject{{"success", true}});
    // The value is an optional: after a failure it is empty, and an empty optional does not equal
    // true, so this line also catches an error.
    EXPECT_EQ(run(source.closeStaffShift({55})).value, true);
    const RecordedRequest& request = server.requests().constLast();
    EXPECT_EQ(request.path, QStringLiteral("/pos-api/staffShifts/close"));
    // Compares the whole object, so an additional field in the body would fail the test too.
    EXPECT_EQ(request.json().toObject(), (QJsonObject{{"staffShiftId", 55}}));

    // Any 2xx is done.
    answer(204, QJsonObject{});
    EXPECT_EQ(run(source.closeStaffShift({55})).value, true);

    // A 403 is a plain refusal. One reply is queued, as no read-back of the list is expected here,
    // unlike after a 409.
    answer(403, QJsonObject{});
    EXPECT_EQ(thrown(run(source.closeStaffShift({55})).error).message,
              QStringLiteral("Permission denied - requires open_shift permission"));
}

// A close answered 409 may be the back office saying the shift is closed already (a close that
// was made, sent again, or another till's): the open staff shifts read back tell. Not among them,
// it may have been closed here or at another till; still open, the refusal stands in its words;
// the list unreadable, it may have been made.
TEST_F(StaffShiftClientTest, ACloseAnsweredWithAConflictIsReadBack) {
    // Each block queues the conflict first and the answer to the read-back second. Here the list
    // holds only shift 7, so 55 is no longer open, but who closed it cannot be told.
    answer(409, QJsonObject{{"message", "Staff shift already closed"}});
    answer(200, QJsonObject{{"data", QJsonArray{staffShift(7)}}});
    EXPECT_EQ(thrown(run(source.closeStaffShift({55})).error).type, QStringLiteral("OutcomeUnknownException"));

    answer(409, QJsonObject{{"message", "Shift is being closed"}});
    // Shift 55 is still among the open ones, so the close was not made and the 409 comes back as
    // an ordinary server error.
    answer(200, QJsonObject{{"data", QJsonArray{staffShift(55)}}});
    const Thrown refused = thrown(run(source.closeStaffShift({55})).error);
    EXPECT_EQ(refused.type, QStringLiteral("ServerException"));
    EXPECT_EQ(refused.status, 409);
    EXPECT_TRUE(refused.message.contains(QStringLiteral("Shift is being closed"))) << refused.message.toStdString();

    answer(409, QJsonObject{{"message", "Staff shift already closed"}});
    // The read-back itself fails, so the result is the same as for a shift missing from the list:
    // unknown, and not the 409.
    answer(500, QJsonObject{});
    EXPECT_EQ(thrown(run(source.closeStaffShift({55})).error).type, QStringLiteral("OutcomeUnknownException"));
}

// Covers the full answer, the empty one, the unreadable one with its single repeat, and a 2xx
// other than 200.
TEST_F(StaffShiftClientTest, CloseAll) {
    LogCapture log;
    answer(200, QJsonObject{{"closedCount", 3},
                            {"cashRegisterIds", QJsonArray{1, 2}},
                            {"staffIds", QJsonArray{4, 5, 6}},
                            {"fiscalShiftsRequiringClosure",
                             QJsonArray{QJsonObject{{"id", 81},
                                                    {"cashRegister", QJsonObject{{"id", 2}, {"name", "Bar"}}},
                                                    {"openedAt", "2024-05-01T08:15:30.123Z"},
                                                    {"startAmount", 250.5}}}}});
    auto got = run(source.closeAllShifts(QStringLiteral("institution-token")));
    ASSERT_TRUE(got.value) << thrown(got.error).message.toStdString();
    EXPECT_EQ(got.value->closedCount, 3);
    EXPECT_EQ(got.value->cashRegisterIds, (QList<qint64>{1, 2}));
    ASSERT_TRUE(got.value->hasFiscalShiftsRequiringClosure());
    // The nested register is flattened to id 2 and "Bar", and openedAt is split at the "T":
    // "2024-05-01T08:15:30.123Z" gives the date "2024-05-01" and the time "08:15:30", without the
    // fraction and the zone letter.
    EXPECT_EQ(got.value->fiscalShiftsRequiringClosure.at(0),
              (FiscalShiftInfo{81, 2, "Bar", "2024-05-01", "08:15:30", 250.5}));
    const RecordedRequest& request = server.requests().constLast();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, QStringLiteral("/pos-api/staffShifts/close-all"));
    // The token given as an argument travels in this header alone; the body is empty, and the log
    // must not show it.
    EXPECT_EQ(request.header("Institution"), "institution-token");
    EXPECT_TRUE(request.body.isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("StaffShiftRemoteDataSource: Closed 3 staff shifts across 2 registers")));
    EXPECT_FALSE(log.contains(QStringLiteral("institution-token")));

    // All fields of the answer are optional: an empty object still counts as a success, with no
    // fiscal shifts left to close.
    answer(200, QJsonObject{});
    got = run(source.closeAllShifts(QStringLiteral("t")));
    ASSERT_TRUE(got.value);
    EXPECT_FALSE(got.value->hasFiscalShiftsRequiringClosure());

    // Answered 2xx, it was made though the answer cannot be read: sent once more (the repeat
    // tells), and a repeat that cannot be read either leaves it unknown.
    answer(200, QJsonObject{{"staffIds", QJsonArray{"a"}}});
    // This is the answer to the repeat, and its count is the one returned: 0, because the first
    // request may already have closed everything.
    answer(200, QJsonObject{{"closedCount", 0}});
    const qsizetype before = server.requests().size();
    got = run(source.closeAllShifts(QStringLiteral("t")));
    ASSERT_TRUE(got.value);
    EXPECT_EQ(got.value->closedCount, 0);
    // Exactly two requests, the first and one repeat.
    EXPECT_EQ(server.requests().size(), before + 2);
    // Both answers are unreadable ("a" is not a numeric id), so there is no third try and the
    // outcome is reported as unknown.
    answer(200, QJsonObject{{"staffIds", QJsonArray{"a"}}});
    answer(200, QJsonObject{{"staffIds", QJsonArray{"a"}}});
    EXPECT_EQ(thrown(run(source.closeAllShifts(QStringLiteral("t"))).error).type, QStringLiteral("OutcomeUnknownException"));

    answer(202, QJsonObject{});
    got = run(source.closeAllShifts(QStringLiteral("t")));
    ASSERT_TRUE(got.value);
    EXPECT_FALSE(got.value->hasFiscalShiftsRequiringClosure());
}

// runVoid() gives the exception of the coroutine, so nullptr means success. The arguments are
// register, institution token, shift and amount, in that order.
TEST_F(StaffShiftClientTest, ForceCloseFiscal) {
    answer(200, QJsonObject{});
    EXPECT_EQ(runVoid(source.forceCloseFiscalShift(2, QStringLiteral("inst"), 81, 250.5)), nullptr);
    const RecordedRequest& request = server.requests().constLast();
    EXPECT_EQ(request.path, QStringLiteral("/pos-api/shifts/force-close-fiscal"));
    EXPECT_EQ(request.header("Institution"), "inst");
    EXPECT_EQ(request.json().toObject(), (QJsonObject{{"shiftId", 81},
                                                      {"cashRegisterId", 2},
                                                      {"amount", 250.5},
                                                      {"comment", "Force closed via Force Logout All"}}));

    // A 500 may hide the close made: the register list (asked with the institution alone) tells
    // whether the shift is still open; closed, it may have been closed here or at another till.
    const auto registers = [](const QJsonArray& shifts) {
        // The register list as the read-back sees it: register 2 with the given shifts. An empty
        // array means that shift 81 is no longer open.
        return ScriptedReply::json(200, QJsonObject{{"data", QJsonArray{QJsonObject{{"id", 2}, {"name", "Bar"}, {"shifts", shifts}}}}});
    };
    answer(500, QJsonObject{{"message", "Tax server unreachable"}});
    server.enqueue(registers(QJsonArray{}));
    EXPECT_THROW(std::rethrow_exception(runVoid(source.forceCloseFiscalShift(2, QStringLiteral("inst"), 81, 0))), OutcomeUnknownException);
    // The last request is the one for the register list, which proves that the close was followed
    // by a read-back.
    EXPECT_EQ(server.requests().constLast().path, QStringLiteral("/pos-api/cashRegisters"));
    EXPECT_EQ(server.requests().constLast().header("Institution"), "inst");
    // Still open there: not made, sent once more; still open after that: not made, with its words.
    for (int i = 0; i < 2; ++i) {
        answer(500, QJsonObject{{"message", "Tax server unreachable"}});
        server.enqueue(registers(QJsonArray{QJsonObject{{"id", 81}}}));
    }
    // Uses all four replies: close, list, close, list. Only after the second list still shows
    // shift 81 is the close declared not made.
    Thrown t = thrown(runVoid(source.forceCloseFiscalShift(2, QStringLiteral("inst"), 81, 0)));
    EXPECT_EQ(t.type, QStringLiteral("NotMadeException"));
    EXPECT_EQ(t.message, QStringLiteral("Tax server unreachable"));
    // A refusal is said as it came.
    answer(422, QJsonObject{{"message", "amount is required"}});
    t = thrown(runVoid(source.forceCloseFiscalShift(2, QStringLiteral("inst"), 81, 0)));
    // A 422 is a definite refusal, so one reply is enough: neither a read-back nor a repeat
    // follows.
    EXPECT_EQ(t.type, QStringLiteral("ValidationException"));

    answer(201, QJsonObject{});
    EXPECT_EQ(runVoid(source.forceCloseFiscalShift(2, QStringLiteral("inst"), 81, 0)), nullptr);
    // Any 2xx is done.
    answer(203, QJsonObject{});
    EXPECT_EQ(runVoid(source.forceCloseFiscalShift(2, QStringLiteral("inst"), 81, 0)), nullptr);
}

TEST_F(StaffShiftClientTest, NotifierLoadsAndCloses) {
    StaffShiftsNotifier notifier(source);
    // Declared before the subscription, whose callback refers to it, so that it is destroyed after
    // the subscription.
    QList<StaffShiftsState> published;
    auto subscription = notifier.listen([&](const auto&, const StaffShiftsState& next) { published << next; });

    answer(200, QJsonArray{staffShift(1), staffShift(2)});
    runVoid(notifier.loadStaffShifts());
    // One load publishes two states, first the loading one and then the result. It is an ASSERT
    // because the next line indexes the list.
    ASSERT_EQ(published.size(), 2);
    EXPECT_TRUE(published[0].isLoading);
    EXPECT_FALSE(notifier.state().isLoading);
    EXPECT_EQ(notifier.state().error, std::nullopt);
    EXPECT_EQ(ids(notifier.state().shifts), (QList<qint64>{1, 2}));

    // A failed load keeps the list and sets the error text.
    answer(500, QJsonObject{{"message", "Database down"}});
    runVoid(notifier.loadStaffShifts());
    EXPECT_FALSE(notifier.state().isLoading);
    EXPECT_EQ(ids(notifier.state().shifts), (QList<qint64>{1, 2}));
    // The expected text is made from an equal exception, so the test does not depend on the
    // wording of failureMessage().
    EXPECT_EQ(notifier.state().error, failureMessage(ServerException(QStringLiteral("Database down"), 500)));

    // A successful close yields true only after the reload; the reload clears the error.
    answer(200, QJsonObject{});
    answer(200, QJsonArray{staffShift(2)});
    const qsizetype before = server.requests().size();
    // Staff member 10 and shift 1, as staffShift(1) pairs them. The two replies above are for the
    // close and for the reload that follows it.
    EXPECT_EQ(run(notifier.closeStaffShift(10, 1)).value, true);
    ASSERT_EQ(server.requests().size(), before + 2);
    EXPECT_EQ(server.requests().at(before).path, QStringLiteral("/pos-api/staffShifts/close"));
    EXPECT_EQ(server.requests().at(before + 1).path, QStringLiteral("/pos-api/staffShifts"));
    EXPECT_EQ(ids(notifier.state().shifts), (QList<qint64>{2}));
    EXPECT_EQ(notifier.state().error, std::nullopt);

    // A failed close keeps the list, sets the error and yields false.
    answer(403, QJsonObject{});
    // Only one reply is queued: a refused close is not followed by a reload, so the list stays as
    // it was.
    EXPECT_EQ(run(notifier.closeStaffShift(20, 2)).value, false);
    EXPECT_EQ(ids(notifier.state().shifts), (QList<qint64>{2}));
    EXPECT_FALSE(notifier.state().isLoading);
    EXPECT_EQ(notifier.state().error,
              failureMessage(UnauthorizedException(QStringLiteral("Permission denied - requires open_shift permission"))));
}

// An error lives for one state only. copyWith() without arguments keeps isLoading true but drops
// "bad", so an old error cannot linger in a later state.
TEST(StaffShiftsState, CopyWithReplacesTheErrorEveryTime) {
    const StaffShiftsState failed{{}, true, QStringLiteral("bad")};
    EXPECT_EQ(failed.copyWith(), (StaffShiftsState{{}, true, std::nullopt}));
    EXPECT_EQ(failed.copyWith(std::nullopt, false, QStringLiteral("worse")),
              (StaffShiftsState{{}, false, QStringLiteral("worse")}));
}

// A session in which only the openShift right varies, so the tests below depend on nothing else.
SessionContext sessionWith(bool openShift) {
    SessionContext session;
    session.user.id = 3;
    session.user.role.openShift = openShift;
    return session;
}

TEST(CanManageStaffShifts, FollowsTheSession) {
    EXPECT_FALSE(canManageStaffShifts(std::nullopt));
    EXPECT_TRUE(canManageStaffShifts(sessionWith(true)));
    EXPECT_FALSE(canManageStaffShifts(sessionWith(false)));

    // The same rule through the provider, which must follow a login, a change of right and a
    // logout.
    state::ProviderContainer container;
    auto session = std::make_shared<state::ValueNotifier<std::optional<SessionContext>>>(std::nullopt);
    // The override goes in before the first read, so that the provider is built on this session.
    container.overrideWith<SessionSource>(sessionSourceProvider, session);
    // Read once and kept as a reference: the later checks show that the same notifier changes with
    // the session, without another read.
    auto& right = container.read(canManageStaffShiftsProvider);
    EXPECT_FALSE(right.state());
    session->set(sessionWith(true));
    EXPECT_TRUE(right.state());
    session->set(sessionWith(false));
    EXPECT_FALSE(right.state());
    session->set(std::nullopt);
    EXPECT_FALSE(right.state());
}

}  // namespace
