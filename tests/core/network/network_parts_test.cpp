/*
 * Checks the rules that turn outside text, addresses and transport errors into something the rest
 * of the network code can rely on. Most tests are tables: a row pairs an input with the exact
 * result, and a loop runs the function under test on it with the row's input or name in the
 * failure message. The error tests build an ApiError by hand through two helpers and pass it
 * through transportFailure, whose typed exception is then read back by failedRequestOf,
 * reachedNothing, retryAfterOf or changeFailure. Nothing here opens a connection, so the addresses
 * are only parsed and the outcomes are set directly on the errors.
 */
#include "core/errors/exceptions.h"
#include "core/errors/failed_request.h"
#include "core/network/address_rule.h"
#include "core/network/api_types.h"
#include "core/network/change_road.h"
#include "core/network/log_mask.h"
#include "core/network/path_segment.h"
#include "core/network/session_cut_off.h"
#include "data/repositories/change_outcome.h"
#include "support/fake_clock.h"

#include <QJsonObject>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace quenla;

namespace {

// Separators are what matter here: a slash, question mark or hash left as it is would end the
// segment and let the text choose another route or add a query. "../admin" keeps its dots but
// becomes "..%2Fadmin", which is one segment and no longer a step up.
TEST(PathSegment, OutsideTextBecomesExactlyOneSegment) {
    // Letters, digits and "-", "_", ".", "~" pass unchanged, and other characters are written as
    // their UTF-8 bytes in percent form, so each Cyrillic letter gives two escapes. The percent
    // sign itself is escaped ("50%" to "50%25"), otherwise the text could be decoded into
    // something else. A space becomes %20 and a plus %2B, which keeps the two apart. "..." and
    // ".x" are allowed because only a segment that is exactly "." or ".." has a special meaning.
    const QList<std::pair<QString, QString>> cases = {
        {QStringLiteral("abc-123_X.y~z"), QStringLiteral("abc-123_X.y~z")},
        {QStringLiteral("a/b"), QStringLiteral("a%2Fb")},
        {QStringLiteral("../admin"), QStringLiteral("..%2Fadmin")},
        {QStringLiteral("..."), QStringLiteral("...")},
        {QStringLiteral(".x"), QStringLiteral(".x")},
        {QStringLiteral("t?x=1#f"), QStringLiteral("t%3Fx%3D1%23f")},
        {QStringLiteral("50%"), QStringLiteral("50%25")},
        {QStringLiteral("a b+c"), QStringLiteral("a%20b%2Bc")},
        {QStringLiteral("ключ"), QStringLiteral("%D0%BA%D0%BB%D1%8E%D1%87")},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(pathSegment(text), expected) << text.toStdString();
    // Nothing that an address reads as "here" or "up", nor an empty segment.
    for (const QString& text : {QString(), QStringLiteral("."), QStringLiteral("..")})
        EXPECT_THROW(pathSegment(text), ValidationException) << text.toStdString();
    // This number is 2^53 + 1, the first whole number a double cannot hold. An id that went
    // through a double on its way to text would come out as 9007199254740992 and address another
    // record.
    EXPECT_EQ(pathSegment(qint64(9007199254740993)), QStringLiteral("9007199254740993"));
}

// Encoding a segment is only useful if building the address neither decodes it nor encodes it
// twice. Here "..%2Fx%3Fy" must come out of url() unchanged, not as "../x?y" and not as
// "..%252Fx%253Fy". The base ends in a slash and the path begins with one, and the result must
// hold just one between them.
TEST(PathSegment, EncodedSegmentSurvivesTheRequestAddress) {
    ApiRequest request;
    request.baseUrl = QUrl(QStringLiteral("http://127.0.0.1:8787/pos-api/"));
    request.path = QStringLiteral("/institutions/") + pathSegment(QStringLiteral("../x?y")) + QStringLiteral("/check");
    // The ampersand belongs to the value. Left bare it would end the item, and the server would
    // read q as "a" followed by a second item "b".
    request.query.addQueryItem(QStringLiteral("q"), QStringLiteral("a&b"));
    const QUrl url = request.url();
    EXPECT_EQ(url.path(QUrl::FullyEncoded), QStringLiteral("/pos-api/institutions/..%2Fx%3Fy/check"));
    EXPECT_EQ(url.query(QUrl::FullyEncoded), QStringLiteral("q=a%26b"));
}

TEST(AddressRule, PlainTextOnlyOnLoopback) {
    const QList<std::pair<const char*, bool>> cases = {
        {"https://pos.example", true},
        {"wss://pos.example:443", true},
        {"http://127.0.0.1:8787", true},
        {"http://127.10.0.1", true},
        {"http://localhost:8787", true},
        {"http://LOCALHOST", true},
        {"ws://[::1]:8787", true},
        {"http://pos.example", false},
        {"http://192.168.1.10:8787", false},
        {"ws://10.0.0.1", false},
        {"http://127.0.0.1.pos.example", false},
        {"http://localhost.pos.example", false},
        {"http://0.0.0.0:8787", false},
        {"ftp://127.0.0.1", false},
        {"127.0.0.1:8787", false},
        {"", false},
    };
    for (const auto& [address, allowed] : cases) EXPECT_EQ(isAllowedServerAddress(QUrl(QString::fromUtf8(address))), allowed) << address;
}

// A redirect of a picture stays on the origin the picture was asked from: the same scheme, host
// and port. So a host elsewhere can send the till neither to this machine nor to the LAN nor down
// to plain http.
TEST(AddressRule, ARedirectStaysOnItsOrigin) {
    struct Row {
        const char* name;
        const char* from;
        const char* to;
        bool allowed;
    };
    const Row rows[] = {
        {"another path", "https://img.example/a.png", "https://img.example/b/c.png", true},
        {"the default port written out", "https://img.example/a.png", "https://img.example:443/b.png", true},
        {"the host in another case", "https://IMG.example/a.png", "https://img.example/b.png", true},
        {"a loopback host to itself", "http://127.0.0.1:8080/a.png", "http://127.0.0.1:8080/b.png", true},
        {"down to plain http", "https://img.example/a.png", "http://img.example/a.png", false},
        {"to this machine over http", "https://img.example/a.png", "http://127.0.0.1:8123/local-admin/reset.png", false},
        {"to this machine over https", "https://img.example/a.png", "https://localhost/x.png", false},
        {"to a LAN host over https", "https://img.example/a.png", "https://192.168.1.20/x.png", false},
        {"to another host", "https://img.example/a.png", "https://cdn.example/a.png", false},
        {"to another port", "https://img.example/a.png", "https://img.example:8443/a.png", false},
        {"a loopback host to another port", "http://127.0.0.1:8080/a.png", "http://127.0.0.1:8081/a.png", false},
        {"a loopback host to another name of it", "http://127.0.0.1:8080/a.png", "http://localhost:8080/a.png", false},
        {"to another scheme", "https://img.example/a.png", "ftp://img.example/a.png", false},
        {"to no address", "https://img.example/a.png", "", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(isAllowedRedirect(QUrl(QString::fromUtf8(row.from)), QUrl(QString::fromUtf8(row.to))), row.allowed);
    }
}

// The segment after "institutions" is a token, so it is replaced wherever that word stands in the
// path, in a bare path as in a full address, and with or without a further segment. Its encoded
// slash does not end it: "secret%2Ftoken" vanishes as one piece. Other paths stay readable.
TEST(LogMask, TokensNeverShowInClear) {
    EXPECT_EQ(maskedPath(QStringLiteral("/institutions/secret%2Ftoken/check")), QStringLiteral("/institutions/***/check"));
    EXPECT_EQ(maskedPath(QStringLiteral("http://h/pos-api/institutions/secret")), QStringLiteral("http://h/pos-api/institutions/***"));
    EXPECT_EQ(maskedPath(QStringLiteral("/tickets/5")), QStringLiteral("/tickets/5"));
    // A missing token and a present one must look different in a log, so absence is written as
    // NULL and a value as its length only.
    EXPECT_EQ(maskedToken(std::nullopt), QStringLiteral("NULL"));
    EXPECT_EQ(maskedToken(QStringLiteral("abcd")), QStringLiteral("[4 chars]"));

    // Header names are matched without regard to case, as HTTP requires. Authorization gives the
    // same fixed text whatever its value, so not even the length shows, while the two token
    // headers show a length ("secret" is 6, "secret!" is 7). Cashregister is not masked.
    const QList<std::tuple<QByteArray, QByteArray, QString>> headers = {
        {"Authorization", "Bearer secret", QStringLiteral("Bearer [MASKED]")},
        {"AUTHORIZATION", "anything", QStringLiteral("Bearer [MASKED]")},
        {"Institution", "secret", QStringLiteral("[6 chars]")},
        {"x-device-token", "secret!", QStringLiteral("[7 chars]")},
        {"Cashregister", "42", QStringLiteral("42")},
    };
    for (const auto& [name, value, shown] : headers) EXPECT_EQ(maskedHeader(name, value), shown) << name.constData();
}

// Builds the error of a request that was answered. The "HTTP 500" style message is what the
// user-facing text falls back to when the body holds no readable message, so tests can tell from
// the text which of the two was used.
ApiError withStatus(int status, const QByteArray& body) {
    ApiError error(ApiError::Kind::badResponse, QStringLiteral("HTTP %1").arg(status), ApiRequest{});
    ApiResponse response;
    response.status = status;
    response.body = body;
    error.setResponse(response);
    return error;
}

// Builds the error of a request without a response. nothingSent is false by default, meaning the
// request may have gone out; a test has to pass true to say that it surely did not.
ApiError withKind(ApiError::Kind kind, const QString& message, bool nothingSent = false) {
    ApiError error(kind, message, ApiRequest{});
    error.setNothingSent(nothingSent);
    return error;
}

// The one map: the type follows what became of the request (nothing sent, no answer, an
// answer and its status), the text the data source's own, and the fate travels with it, so the
// one rule (FailedRequest) reads every data source's errors alike.
TEST(TransportFailure, TheTypeAndTheFateFollowWhatBecameOfTheRequest) {
    using Reach = RequestFate::Reach;
    // One row gives an error and everything expected from it: the exception's type name and text,
    // the status, the fate, and what the failure means for the request. The status is compared
    // only when the result is a ServerException; for other answered rows, such as 401, the number
    // is checked through the fate.
    struct Case {
        const char* name;
        ApiError error;
        QString type;
        QString message;
        std::optional<int> status;
        RequestFate fate;
        FailedRequest meant;
    };
    // The size limit can be hit after the status line has arrived. With a 200 attached the request
    // counts as answered, while the same kind without a response counts as unanswered; both may
    // have been carried out.
    ApiError tooLargeOk = withKind(ApiError::Kind::tooLarge, QStringLiteral("The answer is larger than 10 bytes"));
    tooLargeOk.setResponse(ApiResponse{200, {}, {}});
    // The kind alone does not settle the outcome. connectionError appears twice: with nothingSent
    // it is a NetworkException and still owed, without it a TimeoutException that may have been
    // made. A certificate failure counts as not sent even without the flag. Among answers, 401 is
    // owed, 403, 404, 409 and 422 are refused for good, and 429, 500 and 503 may have been made.
    // The bodies cover the detail text: a list of messages is joined with "; ", and a page, an
    // empty body or a bare JSON array falls back to "HTTP" and the status.
    const QList<Case> cases = {
        {"connect time-out", withKind(ApiError::Kind::connectTimeout, QStringLiteral("Connect timed out"), true),
         QStringLiteral("NetworkException"), QStringLiteral("Lead: Connect timed out"), std::nullopt, {Reach::notSent, 0, false},
         FailedRequest::owed},
        {"refused", withKind(ApiError::Kind::connectionError, QStringLiteral("Connection refused"), true),
         QStringLiteral("NetworkException"), QStringLiteral("Off: Connection refused"), std::nullopt, {Reach::notSent, 0, false},
         FailedRequest::owed},
        {"certificate", withKind(ApiError::Kind::badCertificate, QStringLiteral("SSL handshake failed")),
         QStringLiteral("NetworkException"), QStringLiteral("Certificate"), std::nullopt, {Reach::notSent, 0, false},
         FailedRequest::owed},
        {"receive time-out", withKind(ApiError::Kind::receiveTimeout, QStringLiteral("Receive timed out")),
         QStringLiteral("TimeoutException"), QStringLiteral("Lead: Receive timed out"), std::nullopt, {Reach::noAnswer, 0, true},
         FailedRequest::mayHaveBeenMade},
        {"closed after it went", withKind(ApiError::Kind::connectionError, QStringLiteral("Remote host closed")),
         QStringLiteral("TimeoutException"), QStringLiteral("Lost: Remote host closed"), std::nullopt, {Reach::noAnswer, 0, false},
         FailedRequest::mayHaveBeenMade},
        {"cancelled after it went", withKind(ApiError::Kind::cancel, QStringLiteral("Operation canceled")),
         QStringLiteral("TimeoutException"), QStringLiteral("Cancelled"), std::nullopt, {Reach::noAnswer, 0, false},
         FailedRequest::mayHaveBeenMade},
        {"too large, no status", withKind(ApiError::Kind::tooLarge, QStringLiteral("The answer is larger than 10 bytes")),
         QStringLiteral("TimeoutException"), QStringLiteral("Big: The answer is larger than 10 bytes"), std::nullopt,
         {Reach::noAnswer, 0, false}, FailedRequest::mayHaveBeenMade},
        {"too large, 200", tooLargeOk, QStringLiteral("ServerException"), QStringLiteral("Big: The answer is larger than 10 bytes"),
         200, {Reach::answered, 200, false}, FailedRequest::mayHaveBeenMade},
        {"401", withStatus(401, R"({"message":"Token expired"})"), QStringLiteral("UnauthorizedException"),
         QStringLiteral("Who: Token expired"), std::nullopt, {Reach::answered, 401, false}, FailedRequest::owed},
        {"403 as unauthorized", withStatus(403, R"({"message":"No"})"), QStringLiteral("UnauthorizedException"),
         QStringLiteral("Forbidden"), std::nullopt, {Reach::answered, 403, false}, FailedRequest::refusedForGood},
        {"422", withStatus(422, R"({"message":["Bad field","Worse"]})"), QStringLiteral("ValidationException"),
         QStringLiteral("Lead: Bad field; Worse"), std::nullopt, {Reach::answered, 422, false}, FailedRequest::refusedForGood},
        {"409 by its own text", withStatus(409, R"({"message":"Conflict here"})"), QStringLiteral("ServerException"),
         QStringLiteral("Conflict: Conflict here"), 409, {Reach::answered, 409, false}, FailedRequest::refusedForGood},
        {"500 with a page", withStatus(500, "<html>oops</html>"), QStringLiteral("ServerException"),
         QStringLiteral("Lead: HTTP 500"), 500, {Reach::answered, 500, false}, FailedRequest::mayHaveBeenMade},
        {"503", withStatus(503, R"({"message":"Busy"})"), QStringLiteral("ServerException"), QStringLiteral("Lead: Busy"), 503,
         {Reach::answered, 503, false}, FailedRequest::mayHaveBeenMade},
        {"429", withStatus(429, {}), QStringLiteral("ServerException"), QStringLiteral("Lead: HTTP 429"), 429,
         {Reach::answered, 429, false}, FailedRequest::mayHaveBeenMade},
        {"404", withStatus(404, R"(["message"])"), QStringLiteral("ServerException"), QStringLiteral("Lead: HTTP 404"), 404,
         {Reach::answered, 404, false}, FailedRequest::refusedForGood},
    };
    // Each text gets its own lead word, so an expected message also proves which entry was picked.
    // %1 takes the detail; a text without it, such as "Cancelled", is shown alone and drops the
    // detail.
    FailureTexts texts;
    texts.timeout = QStringLiteral("Lead: %1");
    texts.offline = QStringLiteral("Off: %1");
    texts.lost = QStringLiteral("Lost: %1");
    texts.certificate = QStringLiteral("Certificate");
    texts.cancelled = QStringLiteral("Cancelled");
    texts.tooLarge = QStringLiteral("Big: %1");
    texts.unauthorized = QStringLiteral("Who: %1");
    texts.validation = texts.server = QStringLiteral("Lead: %1");
    // Listing 403 here changes only the exception type to UnauthorizedException. Its meaning stays
    // a refusal for good, unlike 401, which is owed.
    texts.unauthorizedStatuses = {403};
    // A text for one status wins over the general one: 403 reads "Forbidden" and not "Who: No",
    // and 409 reads "Conflict: Conflict here" and not "Lead: Conflict here".
    texts.byStatus.insert(403, QStringLiteral("Forbidden"));
    texts.byStatus.insert(409, QStringLiteral("Conflict: %1"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::exception_ptr typed = transportFailure(c.error, texts);
        try {
            // The failure comes as an exception_ptr, so throwing it again is the way to look
            // inside. An exception outside the AppException family is not caught here and fails
            // the test.
            std::rethrow_exception(typed);
        } catch (const AppException& e) {
            EXPECT_EQ(e.typeName(), c.type);
            EXPECT_EQ(e.message(), c.message);
            if (const auto* server = dynamic_cast<const ServerException*>(&e)) {
                EXPECT_EQ(server->statusCode(), c.status);
            }
            // The fate may be absent, so it is asserted before it is dereferenced on the next
            // line.
            ASSERT_TRUE(e.fate());
            EXPECT_EQ(*e.fate(), c.fate);
        }
        EXPECT_EQ(failedRequestOf(typed), c.meant);
        EXPECT_EQ(failedRequestOf(c.error), c.meant) << "the client's own error reads the same";
        // True exactly for the rows whose fate is notSent: the connect time-out, the refused
        // connection and the certificate failure. A request that merely got no answer must not
        // count, since it may have arrived.
        EXPECT_EQ(reachedNothing(typed), c.fate.reach == Reach::notSent);
    }
}

// The wait a back office asks for (Retry-After) in every form it may come in: whole seconds, an
// HTTP date (as the HTTP standard writes it, or with a numeric zone), past any bound (an hour at
// most), in the past (no wait); words that are none of these ask for nothing.
TEST(TransportFailure, TheWaitAskedForIsReadInEveryForm) {
    // HTTP dates give a moment, not a length, so the expected waits hold only against this fixed
    // noon: 12:00:10 is 10000 ms ahead, 11:59:00 is past and gives 0, and 14:00:00 is two hours
    // ahead and is cut to the hour.
    quenla::test::FakeClock clock(QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC));
    constexpr qint64 kHourMs = 3600 * 1000;
    // No wait and no request for a wait are different results: "-5" gives 0, while "soon" and an
    // empty header give nullopt. The twenty-digit number does not fit in 64 bits, yet it must give
    // the upper bound and not wrap around or be taken for unreadable text.
    const struct {
        const char* header;
        std::optional<qint64> waitMs;
    } rows[] = {
        {"3", 3000},
        {" 120 ", 120000},
        {"Wed, 01 May 2024 12:00:10 GMT", 10000},
        {"Wed, 01 May 2024 12:00:10 +0000", 10000},
        {"Wed, 01 May 2024 11:59:00 GMT", 0},
        {"Wed, 01 May 2024 14:00:00 GMT", kHourMs},
        {"86400", kHourMs},
        {"99999999999999999999", kHourMs},
        {"-5", 0},
        {"soon", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.header);
        ApiError busy = withStatus(429, {});
        // The response is copied, given the header and set back on the error, so the status 429
        // from the helper is kept.
        ApiResponse answer = *busy.response();
        answer.headers.append({QByteArray("retry-after"), QByteArray(row.header)});
        busy.setResponse(answer);
        EXPECT_EQ(fateOf(busy).retryAfterMs, row.waitMs);
        EXPECT_EQ(retryAfterOf(transportFailure(busy)), row.waitMs) << "the typed error carries it";
    }
}

// A data source's own reading of a refusal keeps the fate: what it means is the rule's.
TEST(TransportFailure, ADataSourcesOwnRefusalKeepsTheFate) {
    FailureTexts texts;
    // The hook may supply its own exception for an answer. An empty exception_ptr means it has no
    // opinion, and the usual mapping takes over: the 400 below ends as "Server error: no", from
    // the default texts.
    texts.refusal = [](const ApiError& error, const QString& detail) -> std::exception_ptr {
        if (error.status() == 503) return std::make_exception_ptr(NetworkException(QStringLiteral("Busy: ") + detail));
        return {};
    };
    // Takes the message out of a failure. The pointer must not be empty, because
    // std::rethrow_exception requires an exception to throw.
    const auto messageOf = [](const std::exception_ptr& error) {
        try {
            std::rethrow_exception(error);
        } catch (const AppException& e) {
            return e.message();
        } catch (...) {
        }
        return QString();
    };
    const std::exception_ptr busy = transportFailure(withStatus(503, R"({"message":"later"})"), texts);
    EXPECT_EQ(messageOf(busy), QStringLiteral("Busy: later"));
    // The hook returned a NetworkException, a type that on its own reads as having reached
    // nothing. The answered 503 must outweigh that type; otherwise a change that may have been
    // made would be treated as never sent.
    EXPECT_EQ(failedRequestOf(busy), FailedRequest::mayHaveBeenMade);
    EXPECT_FALSE(reachedNothing(busy));
    EXPECT_EQ(messageOf(transportFailure(withStatus(400, R"({"message":"no"})"), texts)), QStringLiteral("Server error: no"));
}

// Errors no request raised keep their type's meaning; a lost answer that could not be read back
// may still have been made.
TEST(TransportFailure, ErrorsOfNoRequestReadByTheirType) {
    EXPECT_EQ(failedRequestOf(std::make_exception_ptr(OutcomeUnknownException(QStringLiteral("lost")))),
              FailedRequest::mayHaveBeenMade);
    // A StateError shows that the two questions are separate: the request is still owed, yet the
    // error does not claim that nothing was reached. Only the NetworkException says that by its
    // type.
    EXPECT_EQ(failedRequestOf(std::make_exception_ptr(StateError(QStringLiteral("local")))), FailedRequest::owed);
    EXPECT_EQ(failedRequestOf(std::make_exception_ptr(ServerException(QStringLiteral("x"), 409))), FailedRequest::refusedForGood);
    EXPECT_TRUE(reachedNothing(std::make_exception_ptr(NetworkException(QStringLiteral("offline")))));
    EXPECT_FALSE(reachedNothing(std::make_exception_ptr(StateError(QStringLiteral("local")))));
}

// What a change ended with, in the one closed form the screens show: may have been made (no
// answer, an error that is no refusal, an outcome not read back, one like it there), refused
// (with the back office's words and its status), never sent or read back as not made.
TEST(ChangeOutcome, EveryEndOfAChangeIsOneClosedKind) {
    // Bare "%1" texts add no lead words, so the words expected below are the back office's or the
    // transport's own.
    FailureTexts texts;
    texts.validation = texts.server = texts.timeout = texts.offline = texts.lost = QStringLiteral("%1");
    texts.unauthorized = QStringLiteral("%1");
    const auto typed = [&texts](ApiError error) { return transportFailure(error, texts); };
    // The wording depends on the kind. Unknown outcomes, refusals and the local fault carry the
    // bare message, while the two Network rows carry the exception's name in front, as in
    // "NetworkException: Connection refused". The status is kept for Server failures and for
    // unknown outcomes that had an answer (503, 429), but the 422 row, which becomes Validation,
    // has none.
    const struct {
        const char* name;
        std::exception_ptr error;
        Failure::Kind kind;
        QString words;
        std::optional<int> status;
    } rows[] = {
        {"receive time-out", typed(withKind(ApiError::Kind::receiveTimeout, QStringLiteral("Receive timed out"))),
         Failure::Kind::OutcomeUnknown, QStringLiteral("Receive timed out"), std::nullopt},
        {"503", typed(withStatus(503, R"({"message":"Busy"})")), Failure::Kind::OutcomeUnknown, QStringLiteral("Busy"), 503},
        {"429", typed(withStatus(429, R"({"message":"Later"})")), Failure::Kind::OutcomeUnknown, QStringLiteral("Later"), 429},
        {"not read back", std::make_exception_ptr(OutcomeUnknownException(QStringLiteral("lost"))), Failure::Kind::OutcomeUnknown,
         QStringLiteral("lost"), std::nullopt},
        {"one like it there", std::make_exception_ptr(AlikeThereException(QStringLiteral("closed"))), Failure::Kind::OutcomeUnknown,
         QStringLiteral("closed"), std::nullopt},
        {"read back as not made: owed as never sent", std::make_exception_ptr(NotMadeException(QStringLiteral("Busy"))),
         Failure::Kind::Network, QStringLiteral("NotMadeException: Busy"), std::nullopt},
        {"422", typed(withStatus(422, R"({"message":"Too late"})")), Failure::Kind::Validation, QStringLiteral("Too late"), std::nullopt},
        {"409", typed(withStatus(409, R"({"message":"Closed already"})")), Failure::Kind::Server, QStringLiteral("Closed already"), 409},
        {"404", typed(withStatus(404, R"({"message":"No such client"})")), Failure::Kind::Server, QStringLiteral("No such client"), 404},
        {"connection refused", typed(withKind(ApiError::Kind::connectionError, QStringLiteral("Connection refused"), true)),
         Failure::Kind::Network, QStringLiteral("NetworkException: Connection refused"), std::nullopt},
        {"a local fault", std::make_exception_ptr(StateError(QStringLiteral("local"))), Failure::Kind::Server, QStringLiteral("local"),
         std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Failure failure = changeFailure(row.error);
        EXPECT_EQ(failure.kind(), row.kind) << failure.toString().toStdString();
        EXPECT_EQ(failure.message(), row.words);
        EXPECT_EQ(failure.answeredStatus(), row.status);
    }
}

// Walks one object through its states while counting signals: taking from an empty one gives
// nullopt and is silent, the first loss signals, the same loss again does not, and a different
// loss replaces the old one and signals again.
TEST(SessionCutOff, TellsListenersOnlyOfChanges) {
    SessionCutOff cutOff;
    QSignalSpy changes(&cutOff, &SessionCutOff::changed);
    EXPECT_EQ(cutOff.take(), std::nullopt);
    EXPECT_EQ(changes.size(), 0);
    cutOff.cutOff(AccessLoss::waiting);
    cutOff.cutOff(AccessLoss::waiting);
    EXPECT_EQ(changes.size(), 1);
    cutOff.cutOff(AccessLoss::notActive);
    EXPECT_EQ(changes.size(), 2);
    // Taking hands over the latest loss and clears it. The clearing is itself a change, which
    // brings the count from 2 to 3, and value() is empty afterwards, so one loss is handed out
    // only once.
    EXPECT_EQ(cutOff.take(), AccessLoss::notActive);
    EXPECT_EQ(changes.size(), 3);
    EXPECT_EQ(cutOff.value(), std::nullopt);
}

}  // namespace
