/*
 * Builds requests for the back office, sends them through the interceptor and the transport, and
 * turns outcomes into reachability signals. The verb methods only fill an ApiRequest and hand it
 * to send. That method has the interceptor complete the request, sends it, and on failure awaits
 * onError, which ends in a later answer or in an error. Repetitions use the second transport,
 * which the interceptor is given when attached. probe shares onRequest and tell with send but
 * leaves out onError.
 */
#include "core/network/api_client.h"

#include "core/config/config.h"
#include "core/network/log_mask.h"
#include "core/utils/logger.h"

#include <QPointer>

namespace quenla {

namespace {

const Logger kApiClientLog(QStringLiteral("ApiClient"));

ApiRequest withBody(QByteArray method, const QString& path, const QJsonValue& body) {
    ApiRequest request;
    request.method = std::move(method);
    request.path = path;
    // Undefined, the default argument, means no body at all; a JSON null is still set and goes out
    // as a body.
    if (!body.isUndefined()) request.body = body;
    return request;
}

}  // namespace

ApiSettings ApiClient::defaultSettings() {
    QUrl base(QString::fromUtf8(config::kBackofficeUrl));
    QString path = base.path();
    // A base path of "/shop/" becomes "/shop/pos-api"; with the slash kept it would be
    // "/shop//pos-api".
    if (path.endsWith(u'/')) path.chop(1);
    base.setPath(path + QStringLiteral("/pos-api"));
    return ApiSettings{base, 30000, 30000};
}

ApiClient::ApiClient() : ApiClient(defaultSettings()) {}

ApiClient::ApiClient(ApiSettings settings, QObject* parent)
    : QObject(parent), _transport(settings), _repeater(settings) {
    kApiClientLog.info(QStringLiteral("initialised with base address ") + maskedPath(settings.baseUrl.toString()));
}

ApiClient::~ApiClient() = default;

void ApiClient::setupAuthInterceptor(TokenProvider& authService, SessionCutOff& sessionCutOff) {
    if (_interceptor) {
        kApiClientLog.warning(QStringLiteral("the authorisation interceptor is attached already"));
        return;
    }
    _interceptor = std::make_unique<AuthInterceptor>(authService, sessionCutOff, _repeater);
}

QCoro::Task<ApiResponse> ApiClient::send(ApiRequest request) {
    if (!request.headers.contains("Content-Type")) request.headers.set("Content-Type", "application/json");
    if (request.baseUrl.isEmpty()) request.baseUrl = settings().baseUrl;
    // This stands outside the try: whatever onRequest throws goes straight to the caller, with no
    // signal.
    if (_interceptor) request = co_await _interceptor->onRequest(std::move(request));

    // C++ allows no co_await inside a catch block, so the error is kept here and onError is
    // awaited after it.
    std::optional<ApiError> failed;
    std::optional<ApiResponse> answer;
    try {
        answer = co_await _transport.send(request);
    } catch (const ApiError& e) {
        failed = e;
    }
    if (answer) {
        emit answered();
        co_return std::move(*answer);
    }
    if (!_interceptor) {
        tell(*failed);
        throw *failed;
    }
    // An error status already proves the back office reachable, so a call that is then retried
    // with success emits answered twice.
    if (failed->response()) emit answered();
    std::optional<ApiResponse> retried;
    std::optional<ApiError> last;
    try {
        retried = co_await _interceptor->onError(std::move(*failed));
    } catch (const ApiError& e) {
        last = e;
    }
    if (retried) {
        emit answered();
        co_return std::move(*retried);
    }
    tell(*last);
    throw *last;
}

void ApiClient::tell(const ApiError& failed) {
    if (failed.response()) emit answered();
    else if (failed.nothingSent()) emit unreachable();
}

QCoro::Task<void> ApiClient::probe() {
    // A published route with the till's own headers, asked once: no renewal, no repeat.
    ApiRequest request;
    request.path = QStringLiteral("/cashRegisters");
    request.baseUrl = settings().baseUrl;
    // The client may be destroyed while the coroutine is suspended, so self is checked after each
    // wait before a member is touched.
    QPointer<ApiClient> self(this);
    std::optional<ApiError> failed;
    try {
        if (_interceptor) request = co_await _interceptor->onRequest(std::move(request));
        if (!self) co_return;
        co_await _transport.send(request);
    } catch (const ApiError& e) {
        failed = e;
    } catch (const std::exception& e) {
        // Any other exception says nothing about reachability: it is logged and neither signal is
        // sent.
        kApiClientLog.warning(QStringLiteral("probe failed: ") + QString::fromUtf8(e.what()));
        co_return;
    }
    if (!self) co_return;
    if (failed) tell(*failed);
    else emit answered();
}

QCoro::Task<ApiResponse> ApiClient::get(const QString& path, const QUrlQuery& query) {
    ApiRequest request;
    request.path = path;
    request.query = query;
    return send(std::move(request));
}

QCoro::Task<ApiResponse> ApiClient::post(const QString& path, const QJsonValue& body) {
    return send(withBody("POST", path, body));
}

QCoro::Task<ApiResponse> ApiClient::put(const QString& path, const QJsonValue& body) {
    return send(withBody("PUT", path, body));
}

QCoro::Task<ApiResponse> ApiClient::patch(const QString& path, const QJsonValue& body) {
    return send(withBody("PATCH", path, body));
}

QCoro::Task<ApiResponse> ApiClient::del(const QString& path) {
    ApiRequest request;
    request.method = "DELETE";
    request.path = path;
    return send(std::move(request));
}

}  // namespace quenla
