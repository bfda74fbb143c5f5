#include "core/errors/exceptions.h"
#include "core/network/address_rule.h"
#include "core/network/api_types.h"
#include "core/network/log_mask.h"
#include "core/network/path_segment.h"
#include "core/network/session_cut_off.h"

#include <QJsonObject>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace quenla;

namespace {

TEST(PathSegment, OutsideTextBecomesExactlyOneSegment) {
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
    EXPECT_EQ(pathSegment(qint64(9007199254740993)), QStringLiteral("9007199254740993"));
}

TEST(PathSegment, EncodedSegmentSurvivesTheRequestAddress) {
    ApiRequest request;
    request.baseUrl = QUrl(QStringLiteral("http://127.0.0.1:8787/pos-api/"));
    request.path = QStringLiteral("/institutions/") + pathSegment(QStringLiteral("../x?y")) + QStringLiteral("/check");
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

TEST(LogMask, TokensNeverShowInClear) {
    EXPECT_EQ(maskedPath(QStringLiteral("/institutions/secret%2Ftoken/check")), QStringLiteral("/institutions/***/check"));
    EXPECT_EQ(maskedPath(QStringLiteral("http://h/pos-api/institutions/secret")), QStringLiteral("http://h/pos-api/institutions/***"));
    EXPECT_EQ(maskedPath(QStringLiteral("/tickets/5")), QStringLiteral("/tickets/5"));
    EXPECT_EQ(maskedToken(std::nullopt), QStringLiteral("NULL"));
    EXPECT_EQ(maskedToken(QStringLiteral("abcd")), QStringLiteral("[4 chars]"));

    const QList<std::tuple<QByteArray, QByteArray, QString>> headers = {
        {"Authorization", "Bearer secret", QStringLiteral("Bearer [MASKED]")},
        {"AUTHORIZATION", "anything", QStringLiteral("Bearer [MASKED]")},
        {"Institution", "secret", QStringLiteral("[6 chars]")},
        {"x-device-token", "secret!", QStringLiteral("[7 chars]")},
        {"Cashregister", "42", QStringLiteral("42")},
    };
    for (const auto& [name, value, shown] : headers) EXPECT_EQ(maskedHeader(name, value), shown) << name.constData();
}

ApiError withStatus(int status, const QByteArray& body) {
    ApiError error(ApiError::Kind::badResponse, QStringLiteral("HTTP %1").arg(status), ApiRequest{});
    ApiResponse response;
    response.status = status;
    response.body = body;
    error.setResponse(response);
    return error;
}

TEST(MapApiError, TransportOutcomesBecomeTypedExceptions) {
    struct Case {
        ApiError error;
        QString type;
        QString message;
        std::optional<int> status;
    };
    const QList<Case> cases = {
        {ApiError(ApiError::Kind::connectTimeout, QStringLiteral("Connect timed out"), {}),
         QStringLiteral("TimeoutException"), QStringLiteral("Lead: Connect timed out"), std::nullopt},
        {ApiError(ApiError::Kind::receiveTimeout, QStringLiteral("Receive timed out"), {}),
         QStringLiteral("TimeoutException"), QStringLiteral("Lead: Receive timed out"), std::nullopt},
        {ApiError(ApiError::Kind::badCertificate, QStringLiteral("SSL handshake failed"), {}),
         QStringLiteral("NetworkException"), QStringLiteral("Lead: SSL handshake failed"), std::nullopt},
        {ApiError(ApiError::Kind::cancel, QStringLiteral("Operation canceled"), {}),
         QStringLiteral("NetworkException"), QStringLiteral("Lead: Operation canceled"), std::nullopt},
        {ApiError(ApiError::Kind::connectionError, QStringLiteral("Connection refused"), {}),
         QStringLiteral("NetworkException"), QStringLiteral("Lead: Connection refused"), std::nullopt},
        {withStatus(401, R"({"message":"Token expired"})"), QStringLiteral("UnauthorizedException"),
         QStringLiteral("Lead: Token expired"), std::nullopt},
        {withStatus(422, R"({"message":"Bad field"})"), QStringLiteral("ValidationException"),
         QStringLiteral("Lead: Bad field"), std::nullopt},
        {withStatus(409, R"({"message":"Conflict here"})"), QStringLiteral("ServerException"),
         QStringLiteral("Lead: Conflict here"), 409},
        {withStatus(500, "<html>oops</html>"), QStringLiteral("ServerException"), QStringLiteral("Lead: HTTP 500"), 500},
        {withStatus(404, R"(["message"])"), QStringLiteral("ServerException"), QStringLiteral("Lead: HTTP 404"), 404},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error.toString().toStdString());
        try {
            std::rethrow_exception(mapApiError(c.error, QStringLiteral("Lead: ")));
        } catch (const AppException& e) {
            EXPECT_EQ(e.typeName(), c.type);
            EXPECT_EQ(e.message(), c.message);
            if (const auto* server = dynamic_cast<const ServerException*>(&e)) {
                EXPECT_EQ(server->statusCode(), c.status);
            }
        }
    }
}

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
    EXPECT_EQ(cutOff.take(), AccessLoss::notActive);
    EXPECT_EQ(changes.size(), 3);
    EXPECT_EQ(cutOff.value(), std::nullopt);
}

}  // namespace
