#pragma once

#include "core/network/api_transport.h"
#include "core/network/api_types.h"
#include "core/network/auth_interceptor.h"

#include <QCoroTask>
#include <QObject>

#include <memory>

namespace quenla {

class SessionCutOff;
class TokenProvider;

// The one HTTP client of the back-office REST API. Every request carries
// "Content-Type: application/json" and goes through the authorisation interceptor once
// it is attached. A failed request throws ApiError; data sources turn it into their typed
// error with transportFailure, the one map.
class ApiClient : public QObject {
    Q_OBJECT
public:
    // The back office of the deployment settings, under "/pos-api", 30 s time-outs.
    ApiClient();
    explicit ApiClient(ApiSettings settings, QObject* parent = nullptr);
    ~ApiClient() override;

    const ApiSettings& settings() const { return _transport.settings(); }

    // Attaches the interceptor; only the first call counts.
    void setupAuthInterceptor(TokenProvider& authService, SessionCutOff& sessionCutOff);
    AuthInterceptor* interceptor() const { return _interceptor.get(); }

    QCoro::Task<ApiResponse> send(ApiRequest request);

    QCoro::Task<ApiResponse> get(const QString& path, const QUrlQuery& query = {});
    QCoro::Task<ApiResponse> post(const QString& path, const QJsonValue& body = QJsonValue(QJsonValue::Undefined));
    QCoro::Task<ApiResponse> put(const QString& path, const QJsonValue& body = QJsonValue(QJsonValue::Undefined));
    QCoro::Task<ApiResponse> patch(const QString& path, const QJsonValue& body = QJsonValue(QJsonValue::Undefined));
    QCoro::Task<ApiResponse> del(const QString& path);

    static ApiSettings defaultSettings();

    // Asks the back office for any answer on a published route ("/cashRegisters", with the
    // headers the interceptor gives every request), without renewal or repetition, and tells the
    // outcome as a request does. Never throws.
    [[nodiscard]] QCoro::Task<void> probe();

signals:
    // The back office answered a request (any status): it is reachable.
    void answered();
    // A request reached no back office: the connection was refused, the host not found, or
    // connecting timed out. A request whose outcome is unknown says neither.
    void unreachable();

private:
    // answered or unreachable for a failed request, or nothing when its outcome is unknown.
    void tell(const ApiError& failed);

    ApiTransport _transport;
    ApiTransport _repeater;  // repetitions go out on fresh connections
    std::unique_ptr<AuthInterceptor> _interceptor;
};

}  // namespace quenla
