#pragma once

#include "core/errors/exceptions.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUrlQuery>
#include <QVariantMap>

#include <exception>
#include <optional>
#include <utility>

namespace quenla {

// Request headers in the order they were set; names compare without case.
class ApiHeaders {
public:
    void set(const QByteArray& name, const QByteArray& value);
    void remove(const QByteArray& name);
    bool contains(const QByteArray& name) const;
    QByteArray value(const QByteArray& name) const;
    const QList<std::pair<QByteArray, QByteArray>>& items() const { return _items; }

private:
    QList<std::pair<QByteArray, QByteArray>> _items;
};

// One REST request. `path` is relative to the base address and its segments from outside
// text are already encoded (pathSegment); query values go in `query`.
struct ApiRequest {
    QByteArray method = "GET";
    QString path;
    QUrlQuery query;
    std::optional<QJsonValue> body;  // sent as JSON
    // Sent in place of `body` when set: a JSON text whose key order is kept (QJsonObject sorts).
    std::optional<QByteArray> jsonText;
    ApiHeaders headers;
    QUrl baseUrl;                 // empty: the client's own
    int receiveTimeoutMs = -1;    // below 0: the client's own
    QVariantMap extra;            // flags carried along with the request

    QUrl url() const;
};

struct ApiResponse {
    int status = 0;
    QByteArray body;
    QList<std::pair<QByteArray, QByteArray>> headers;

    // The body as JSON; Undefined when it is empty or not JSON.
    QJsonValue json() const;
};

// The transport error of the HTTP client: every failed request ends in one.
class ApiError : public AppException {
public:
    enum class Kind {
        connectTimeout,
        sendTimeout,
        receiveTimeout,
        badCertificate,
        badResponse,  // an answer outside 200..299
        tooLarge,     // an answer above the size limit, aborted
        cancel,
        connectionError,
        unknown,
    };

    ApiError(Kind kind, QString message, ApiRequest request);

    Kind kind() const { return _kind; }
    const ApiRequest& request() const { return _request; }
    // The answer, when there was one.
    const std::optional<ApiResponse>& response() const { return _response; }
    std::optional<int> status() const;
    // An error answer is read for its words up to this size: a refusal says what it has to say
    // in far less, and a larger one is not parsed on the event loop's thread for a message (its
    // status stands, its words are the transport's).
    static constexpr qsizetype kReadErrorBytes = 256 * 1024;
    // The answer as JSON with every text in it cut to the bound of words from outside
    // (core/utils/outside_text.h); none for an answer above kReadErrorBytes or not JSON. The
    // one reading of an error answer's words: every client takes them from here.
    std::optional<QJsonValue> responseJson() const;
    // The answer's "message" member when the answer is a map with one.
    std::optional<QString> serverMessage() const;
    // True when the request cannot have reached the server: the connection was refused,
    // the host was not found, or connecting timed out. False without an answer, the outcome
    // is unknown: the request may have taken effect, and nothing sends a change again.
    bool nothingSent() const { return _nothingSent; }

    void setResponse(ApiResponse response) { _response = std::move(response); }
    void setNothingSent(bool nothingSent) { _nothingSent = nothingSent; }

    QString typeName() const override { return QStringLiteral("ApiError"); }
    QString toString() const override;

private:
    Kind _kind;
    ApiRequest _request;
    std::optional<ApiResponse> _response;
    bool _nothingSent = false;
};

QString toString(ApiError::Kind kind);

// The typed exception a remote data source raises for a transport error: time-outs give
// TimeoutException; certificate errors, cancelled requests and connection errors give
// NetworkException; 401 UnauthorizedException, 422 ValidationException, any other status
// ServerException with that status. The message is the answer's "message" when it has
// one, else the transport's own, behind `leadText` when given.
std::exception_ptr mapApiError(const ApiError& error, const QString& leadText = {});

}  // namespace quenla
