#pragma once

#include "core/errors/exceptions.h"

#include <QByteArray>
#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUrlQuery>
#include <QVariantMap>

#include <exception>
#include <functional>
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
    // The body as read by the transport, set when it was read already (a large answer, off the
    // screens' thread): its one JSON value, or none inside when it is empty or not JSON.
    std::optional<std::optional<QJsonValue>> read = std::nullopt;

    // The body as JSON; Undefined when it is empty, not JSON, or neither a list nor a map.
    QJsonValue json() const;
    // The body as one JSON value of any kind (a text, a number, null too); none when it is empty
    // or not JSON. What the transport read is not read again.
    std::optional<QJsonValue> value() const;
    // The same, read from a body alone (any thread).
    static std::optional<QJsonValue> valueOf(const QByteArray& body);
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
        unreadable,   // a 2xx answer whose body could not be read whole (not decompressed, cut short)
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

// The transport's account of a failed request (see RequestFate): nothing sent when the connection
// was refused, the host not found, connecting timed out or the certificate refused; an answer
// when one came with a status (an answer above the size limit keeps the status it had); else no
// answer, which may hide the request made.
RequestFate fateOf(const ApiError& error);

// The texts a data source gives its typed errors; "%1" is the detail: the answer's "message"
// (a list joined by "; "), else the transport's words, else "Unknown error".
struct FailureTexts {
    QString timeout = QStringLiteral("Request timeout: %1");       // a time-out, any phase
    QString offline = QStringLiteral("Network error: %1");         // no connection
    QString lost = QStringLiteral("REQUEST_STATE_UNKNOWN: %1");    // the connection closed after it went
    QString certificate = QStringLiteral("SSL certificate error");
    QString cancelled = QStringLiteral("Request cancelled");
    QString tooLarge = QStringLiteral("Server error: %1");         // too large, or unreadable
    QString unauthorized = QStringLiteral("Unauthorized: %1");     // 401
    QString validation = QStringLiteral("Validation error: %1");   // 422
    QString server = QStringLiteral("Server error: %1");           // any other status
    // Texts of single statuses in place of `server` (404, 409, ...).
    QHash<int, QString> byStatus;
    // A text answer (not JSON) under 200 characters is the detail.
    bool shortTextAnswer = false;
    // Statuses answered as UnauthorizedException besides 401 (a 403 "Permission denied").
    QList<int> unauthorizedStatuses;
    // A data source's own reading of an answered refusal (its texts by the answer's words);
    // none, or an empty result, leaves it to the texts above.
    std::function<std::exception_ptr(const ApiError&, const QString& detail)> refusal;
};

// The one map from the HTTP client's error to the typed exception a data source raises: its
// type by the fate (nothing sent: NetworkException; no answer: TimeoutException; 401 and
// `unauthorizedStatuses`: UnauthorizedException; 422: ValidationException; any other status:
// ServerException with it), its text from `texts`. The exception carries the fate, so what the
// failure means (FailedRequest) is read the same whatever its type.
std::exception_ptr transportFailure(const ApiError& error, const FailureTexts& texts = {});

// `value` with every text (and key) longer than `limit` characters cut to it; none when no text
// is that long (then nothing was copied).
std::optional<QJsonValue> withTextsCutTo(const QJsonValue& value, qsizetype limit);

// A JSON value as text: texts as they are, numbers in their shortest form, null and missing as "",
// lists and objects as compact JSON, cut to the bound of words from outside.
QString jsonValueText(const QJsonValue& value);
// The words of an answer's "message": a list's items as above, joined by "; ", anything else as
// above; cut to the bound of words from outside.
QString messageText(const QJsonValue& message);
// The detail of an error answer: its "message" as text, else none.
std::optional<QString> answerMessage(const ApiError& error);

}  // namespace quenla
