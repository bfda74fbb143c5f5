#pragma once

#include "core/errors/exceptions.h"
#include "core/network/api_client.h"
#include "core/network/api_types.h"
#include "core/network/token_provider.h"
#include "support/api_settings.h"
#include "support/scripted_http_server.h"
#include "support/task_result.h"

#include <QCoroTask>
#include <QJsonDocument>
#include <QJsonValue>

#include <exception>
#include <optional>

namespace quenla::test {

// A staff member logged in on a register with a token the demo back office was told to accept.
class LoggedIn : public TokenProvider {
public:
    LoggedIn(QString accessToken, qint64 cashRegisterId)
        : _accessToken(std::move(accessToken)), _cashRegisterId(cashRegisterId) {}
    QCoro::Task<std::optional<QString>> getInstitutionToken() override { co_return QStringLiteral("demo-institution"); }
    QCoro::Task<std::optional<QString>> getAccessToken() override {
        QString token = _accessToken;  // g++ 12 moves a member named in co_return
        co_return token;
    }
    QCoro::Task<std::optional<QString>> getDeviceToken() override { co_return QStringLiteral("demo-device"); }
    QCoro::Task<std::optional<qint64>> getCashRegisterId() override { co_return _cashRegisterId; }
    QCoro::Task<bool> refreshToken() override { co_return false; }
    QCoro::Task<void> endSession() override { co_return; }
    // The token of a later login; the next request carries it.
    void signIn(QString accessToken) { _accessToken = std::move(accessToken); }

private:
    QString _accessToken;
    qint64 _cashRegisterId;
};

// The type name, message and status of a typed error.
struct Thrown {
    QString type;
    QString message;
    std::optional<int> status;
};

inline Thrown thrown(const std::exception_ptr& error) {
    if (!error) return {QStringLiteral("<none>"), {}, std::nullopt};
    try {
        std::rethrow_exception(error);
    } catch (const ServerException& e) {
        return {e.typeName(), e.message(), e.statusCode()};
    } catch (const AppException& e) {
        return {e.typeName(), e.message(), std::nullopt};
    } catch (const std::exception& e) {
        return {QStringLiteral("std::exception"), QString::fromUtf8(e.what()), std::nullopt};
    }
}

// A failed request as the HTTP client reports it; `status` > 0 gives an answer with `body`.
inline ApiError apiError(ApiError::Kind kind, int status = 0, const QByteArray& body = {},
                         const QString& message = QStringLiteral("transport says no")) {
    ApiError error(kind, message, ApiRequest{});
    if (status > 0) {
        ApiResponse response;
        response.status = status;
        response.body = body;
        error.setResponse(response);
    }
    return error;
}

// A request that never went: the connection refused, the host not found, a connect time-out.
inline ApiError unsent(ApiError::Kind kind, const QString& message = QStringLiteral("transport says no")) {
    ApiError error(kind, message, ApiRequest{});
    error.setNothingSent(true);
    return error;
}

// An answer whose body is not JSON.
inline ScriptedReply textReply(int status, const QByteArray& text) {
    ScriptedReply reply;
    reply.status = status;
    reply.body = text;
    return reply;
}

}  // namespace quenla::test
