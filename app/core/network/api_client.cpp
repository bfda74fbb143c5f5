#include "core/network/api_client.h"

#include "core/config/config.h"
#include "core/network/log_mask.h"
#include "core/utils/logger.h"

namespace quenla {

namespace {

const Logger kLog(QStringLiteral("ApiClient"));

ApiRequest withBody(QByteArray method, const QString& path, const QJsonValue& body) {
    ApiRequest request;
    request.method = std::move(method);
    request.path = path;
    if (!body.isUndefined()) request.body = body;
    return request;
}

}  // namespace

ApiSettings ApiClient::defaultSettings() {
    QUrl base(QString::fromUtf8(config::kBackofficeUrl));
    QString path = base.path();
    if (path.endsWith(u'/')) path.chop(1);
    base.setPath(path + QStringLiteral("/pos-api"));
    return ApiSettings{base, 30000, 30000};
}

ApiClient::ApiClient() : ApiClient(defaultSettings()) {}

ApiClient::ApiClient(ApiSettings settings, QObject* parent)
    : QObject(parent), _transport(settings), _repeater(settings) {
    kLog.info(QStringLiteral("initialised with base address ") + maskedPath(settings.baseUrl.toString()));
}

ApiClient::~ApiClient() = default;

void ApiClient::setupAuthInterceptor(TokenProvider& authService, SessiyaOborvana& sessiyaOborvana) {
    if (_interceptor) {
        kLog.warning(QStringLiteral("the authorisation interceptor is attached already"));
        return;
    }
    _interceptor = std::make_unique<AuthInterceptor>(authService, sessiyaOborvana, _repeater);
}

QCoro::Task<ApiResponse> ApiClient::send(ApiRequest request) {
    if (!request.headers.contains("Content-Type")) request.headers.set("Content-Type", "application/json");
    if (request.baseUrl.isEmpty()) request.baseUrl = settings().baseUrl;
    if (_interceptor) request = co_await _interceptor->onRequest(std::move(request));

    std::optional<ApiError> failed;
    std::optional<ApiResponse> answer;
    try {
        answer = co_await _transport.send(request);
    } catch (const ApiError& e) {
        failed = e;
    }
    if (answer || failed->response()) emit answered();
    if (answer) co_return std::move(*answer);
    if (!_interceptor) throw *failed;
    ApiResponse retried = co_await _interceptor->onError(std::move(*failed));
    emit answered();
    co_return retried;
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
