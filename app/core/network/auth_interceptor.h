#pragma once

#include "core/network/api_transport.h"
#include "core/network/api_types.h"
#include "core/network/session_cut_off.h"
#include "core/network/token_provider.h"
#include "core/utils/logger.h"

#include <QCoroTask>
#include <QObject>

#include <exception>
#include <memory>
#include <optional>

namespace quenla {

// A request answered 401 while a renewal runs; completed when the renewal ends.
class AuthWaiter : public QObject {
    Q_OBJECT
public:
    explicit AuthWaiter(ApiRequest request) : request(std::move(request)) {}

    ApiRequest request;
    std::optional<ApiResponse> response;
    std::exception_ptr error;

signals:
    void done();
};

// Adds the identifying headers by path, renews the login once on 401 (one renewal at a
// time, requests refused meanwhile wait and are repeated in order), repeats a request once
// when it could not reach the server, and reports a withdrawn staff access.
class AuthInterceptor : public QObject {
    Q_OBJECT
public:
    // `repeater` sends repetitions on fresh connections, past this interceptor.
    AuthInterceptor(TokenProvider& tokens, SessionCutOff& sessionCutOff, ApiTransport& repeater,
                    QObject* parent = nullptr);

    // A request's `extra` flag: it carries its own Authorization, which the till's token never
    // replaces, in the request or in its repeat; a 401 of it renews nothing (the end of a login
    // made only to check a PIN).
    static inline const QString kOwnAuthorization = QStringLiteral("ownAuthorization");

    // Every request before it is sent: returns it with its headers set.
    QCoro::Task<ApiRequest> onRequest(ApiRequest request);
    // Every failed request: returns an answer for it, or throws the error its caller gets.
    QCoro::Task<ApiResponse> onError(ApiError error);

    bool isRenewing() const { return _renewing; }
    qsizetype waitingCount() const { return _queue.size(); }

    enum class PathClass { publicPath, institutionOnly, authorised };
    static PathClass classify(const QString& path);

private:
    QCoro::Task<ApiResponse> renew(ApiError error);
    QCoro::Task<ApiResponse> retry(ApiRequest request);
    QCoro::Task<void> retryQueued();
    QCoro::Task<void> endLogin();
    void rejectQueued(const ApiError& error);

    TokenProvider& _tokens;
    SessionCutOff& _sessionCutOff;
    ApiTransport& _repeater;
    bool _renewing = false;
    QList<std::shared_ptr<AuthWaiter>> _queue;
    Logger _log{QStringLiteral("AuthInterceptor")};
};

}  // namespace quenla
