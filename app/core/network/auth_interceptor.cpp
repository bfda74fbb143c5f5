/*
 * Works on both sides of the REST transport: `onRequest` picks headers by the request's path
 * before sending, and `onError` decides whether a failure is thrown on, repeated or turned into a
 * login renewal. The first 401 runs `renew`, while later ones park an `AuthWaiter` in `_queue`
 * until `retryQueued` or `rejectQueued` fills it and emits `done`. `_renewing` ties these
 * together: it must stay true until the queue is empty, since a 401 seen while it is false starts
 * a renewal of its own. Repeats go through `retry`, which reads the stored tokens again.
 */
#include "core/network/auth_interceptor.h"

#include "core/config/app_version.h"
#include "core/errors/access_loss.h"
#include "core/network/log_mask.h"
#include "core/utils/detached_task.h"

#include <QCoroSignal>
#include <QPointer>

namespace quenla {

namespace {

// Carried in the request's `extra`, so a failure of the repeated request still shows that its one
// connection repeat is spent.
const QString kRetriedFlag = QStringLiteral("__conn_retried__");

// Case-sensitive substring match anywhere in the path, so "/institutions" also matches
// "/institutions/7/details".
bool containsAny(const QString& path, std::initializer_list<const char*> parts) {
    for (const char* part : parts)
        if (path.contains(QLatin1String(part))) return true;
    return false;
}

// An empty stored value counts as missing, so no header is set with nothing in it.
bool present(const std::optional<QString>& value) { return value && !value->isEmpty(); }

// A request without the flag gives an invalid QVariant, which reads as false.
bool ownAuthorization(const ApiRequest& request) { return request.extra.value(AuthInterceptor::kOwnAuthorization).toBool(); }

}  // namespace

// The three collaborators are held by reference and must outlive this object.
AuthInterceptor::AuthInterceptor(TokenProvider& tokens, SessionCutOff& sessionCutOff,
                                 ApiTransport& repeater, QObject* parent)
    : QObject(parent), _tokens(tokens), _sessionCutOff(sessionCutOff), _repeater(repeater) {}

// The first match wins, so the public list is tested first: "/institutions/7/cashRegisters" is
// public although it also holds an institution-only part. A path in neither list counts as
// authorised.
AuthInterceptor::PathClass AuthInterceptor::classify(const QString& path) {
    if (containsAny(path, {"/institutions", "/auth/login-by-pin", "/auth/refresh"})) return PathClass::publicPath;
    if (containsAny(path, {"/cashRegisters", "/staffShifts/close-all", "/shifts/force-close-fiscal"}))
        return PathClass::institutionOnly;
    return PathClass::authorised;
}

// The request is taken by value because the coroutine frame must own it across the token reads. A
// missing token is logged and its header left out; the request is still returned for sending.
QCoro::Task<ApiRequest> AuthInterceptor::onRequest(ApiRequest request) {
    const QString path = request.path;
    try {
        // Read once, so with debug output off no masked texts are built.
        const bool debug = Logger::debugShown();
        if (debug) _log.debug(QStringLiteral("Processing request to ") + maskedPath(path));
        const PathClass pathClass = classify(path);
        if (debug)
            _log.debug(QStringLiteral("shouldSkipAllAuth = %1, isInstitutionOnly = %2")
                           .arg(pathClass == PathClass::publicPath ? u"true" : u"false",
                                pathClass == PathClass::institutionOnly ? u"true" : u"false"));
        if (pathClass == PathClass::publicPath) co_return request;

        const std::optional<QString> institution = co_await _tokens.getInstitutionToken();
        if (debug) _log.debug(QStringLiteral("institutionToken = ") + maskedToken(institution));
        if (present(institution)) request.headers.set("Institution", institution->toUtf8());
        else _log.warning(QStringLiteral("no institution token stored for ") + maskedPath(path));

        request.headers.set("client-version", AppVersion::version().toUtf8());

        // Independent of the path class: the first two paths are institution-only, while the third
        // is authorised and gets the login headers below as well.
        if (containsAny(path, {"/staffShifts/close-all", "/shifts/force-close-fiscal", "/auth/oflajn-dopusk"})) {
            const std::optional<QString> device = co_await _tokens.getDeviceToken();
            if (present(device)) {
                request.headers.set("x-device-token", device->toUtf8());
            } else {
                _log.warning(QStringLiteral("no device token: the server will refuse ") +
                             maskedPath(path) + QStringLiteral(". A PIN login issues one."));
            }
        }

        // A request with its own authorization skips this whole block, so it gets no Cashregister
        // header here either.
        if (pathClass != PathClass::institutionOnly && !ownAuthorization(request)) {
            const std::optional<QString> access = co_await _tokens.getAccessToken();
            if (debug) _log.debug(QStringLiteral("accessToken = ") + maskedToken(access));
            if (present(access)) request.headers.set("Authorization", "Bearer " + access->toUtf8());
            else _log.warning(QStringLiteral("no access token stored for ") + maskedPath(path));

            const std::optional<qint64> cashRegister = co_await _tokens.getCashRegisterId();
            if (debug)
                _log.debug(QStringLiteral("cashRegisterId = ") +
                           (cashRegister ? QString::number(*cashRegister) : QStringLiteral("NULL")));
            if (cashRegister) request.headers.set("Cashregister", QByteArray::number(*cashRegister));
            else _log.warning(QStringLiteral("no cash register id stored for ") + maskedPath(path));
        }

        if (debug)
            for (const auto& [name, value] : request.headers.items())
                _log.debug(QStringLiteral("  ") + QString::fromUtf8(name) + QStringLiteral(": ") + maskedHeader(name, value));
    } catch (const std::exception& e) {
        // A failed token read does not stop the request: it is returned with the headers set up to
        // that point.
        _log.error(QStringLiteral("❌ Error adding headers: ") + errorText(e));
        _log.error(QStringLiteral("Stack trace: ") + errorTypeName(e));
    }
    co_return request;
}

QCoro::Task<ApiResponse> AuthInterceptor::onError(ApiError error) {
    const QString path = error.request().path;

    // Tested before the 401 branch, so a withdrawn access ends the session instead of starting a
    // renewal.
    if (const auto reason = accessLoss(error.status(), error.responseJson())) {
        _log.warning(QStringLiteral("access closed (") + toString(*reason) + QStringLiteral("): the session is cut off"));
        _sessionCutOff.cutOff(*reason);
        throw error;
    }

    if (error.kind() == ApiError::Kind::badResponse && error.status() == 401) {
        // A renewal cannot help these. A refused "/auth/refresh" passing through here would
        // otherwise queue behind the very renewal that awaits it. "/auth/logout" is listed
        // although `classify` treats it as authorised.
        if (containsAny(path, {"/auth/login-by-pin", "/auth/refresh", "/institutions", "/auth/logout"})) {
            _log.info(QStringLiteral("Skipping refresh for endpoint: ") + maskedPath(path));
            throw error;
        }
        // Refused with its own token: the till's login has nothing to renew for it.
        if (ownAuthorization(error.request())) {
            _log.info(QStringLiteral("Skipping refresh for a request with its own authorization: ") + maskedPath(path));
            throw error;
        }
        if (_renewing) {
            // Shared by the queue and this coroutine, because the queue drops its reference while
            // the waiter is still being read here. The error or the response is filled in before
            // `done` is emitted.
            auto waiter = std::make_shared<AuthWaiter>(error.request());
            _queue.append(waiter);
            co_await qCoro(waiter.get(), &AuthWaiter::done);
            if (waiter->error) std::rethrow_exception(waiter->error);
            co_return *waiter->response;
        }
        // No suspension lies between the `_renewing` test and `renew` setting it, as a QCoro task
        // runs at once up to its first wait; two renewals therefore cannot start together.
        co_return co_await renew(std::move(error));
    }

    // Repeated only when nothing reached the server: a connect timeout qualifies, while a receive
    // timeout or a connection lost after sending does not, since a change may already have been
    // made.
    const bool unreachable = error.kind() == ApiError::Kind::connectTimeout ||
                             (error.kind() == ApiError::Kind::connectionError && error.nothingSent());
    if (unreachable && !error.request().extra.value(kRetriedFlag).toBool()) {
        _log.warning(QStringLiteral("connection error (") + toString(error.kind()) +
                     QStringLiteral("); retrying once on a fresh connection"));
        ApiRequest again = error.request();
        again.extra.insert(kRetriedFlag, true);
        std::optional<ApiError> failed;
        std::exception_ptr other;
        try {
            co_return co_await retry(std::move(again));
        } catch (const ApiError& e) {
            failed = e;
        } catch (...) {
            other = std::current_exception();
        }
        _log.warning(QStringLiteral("connection retry failed: ") + (failed ? failed->toString() : describeError(other)));
        // The repeat's own ApiError replaces the first one, and a 401 in it goes to the caller
        // without a renewal. Access loss is tested again because the repeater sends past this
        // interceptor.
        if (failed) {
            if (const auto reason = accessLoss(failed->status(), failed->responseJson()))
                _sessionCutOff.cutOff(*reason);
            throw *failed;
        }
        throw error;
    }

    throw error;
}

QCoro::Task<ApiResponse> AuthInterceptor::renew(ApiError error) {
    _renewing = true;
    QPointer<AuthInterceptor> self(this);

    bool renewed = false;
    // Kept for later because C++ forbids `co_await` inside a catch handler, and ending the login
    // has to wait. A throw and a plain false take the same path below.
    std::exception_ptr renewError;
    try {
        renewed = co_await _tokens.refreshToken();
    } catch (...) {
        renewError = std::current_exception();
    }

    // The repeat decides whether the new token holds: a 401 ends the login, while a 500 leaves it
    // standing, lets the queue be repeated and is thrown to this caller.
    std::optional<ApiResponse> response;
    std::optional<ApiError> repeatError;
    if (renewed) {
        try {
            response = co_await retry(error.request());
        } catch (const ApiError& e) {
            repeatError = e;
        } catch (const std::exception& e) {
            repeatError = ApiError(ApiError::Kind::unknown, errorText(e), error.request());
        }
    }

    // A failed renewal, or a new token the server refuses as well, ends the login.
    const bool refusedAgain = repeatError && repeatError->status() == 401;
    if (!renewed || refusedAgain) {
        if (renewError) _log.error(QStringLiteral("Token refresh error: ") + describeError(renewError));
        else if (refusedAgain) _log.error(QStringLiteral("Token refresh error: the renewed login was refused"));
        else _log.error(QStringLiteral("Token renewal was not possible; the login ends"));
        // `_renewing` is still true during this wait, so a 401 arriving now joins the queue and is
        // rejected with the others.
        co_await endLogin();
        // The interceptor may have been destroyed during the wait; `error` lives in the coroutine
        // frame, but the members may no longer be touched.
        if (!self) throw error;
        // Said on screen: the till goes to the PIN; work waiting to be sent stays on disk. A request
        // sent with no login (after one ended) ends nothing new.
        if (error.request().headers.contains("Authorization")) _sessionCutOff.cutOff(AccessLoss::loginEnded);
        // Emptied before the flag falls, so no waiter is left without an answer.
        rejectQueued(error);
        _renewing = false;
        throw error;
    }

    // The renewal held: the waiting requests are repeated whatever this one's own outcome.
    startDetached(retryQueued(), QStringLiteral("Repeating the requests that waited for the renewal"));
    // Thrown after the queue's repeats have been started, so this request's failure does not hold
    // them back.
    if (repeatError) throw *repeatError;
    co_return *response;
}

// Works on a copy of the failed request, so headers not read again here, such as "client-version"
// and "x-device-token", go out as they were.
QCoro::Task<ApiResponse> AuthInterceptor::retry(ApiRequest request) {
    // Fresh stored values, for the headers this path carries.
    const PathClass pathClass = classify(request.path);
    if (pathClass != PathClass::publicPath) {
        const std::optional<QString> institution = co_await _tokens.getInstitutionToken();
        if (present(institution)) request.headers.set("Institution", institution->toUtf8());
    }
    // A request with its own Authorization goes again with it, as it went the first time.
    if (pathClass == PathClass::authorised && !ownAuthorization(request)) {
        const std::optional<QString> access = co_await _tokens.getAccessToken();
        // With no token stored now, the refused one must not be sent again.
        if (present(access)) request.headers.set("Authorization", "Bearer " + access->toUtf8());
        else request.headers.remove("Authorization");
        const std::optional<qint64> cashRegister = co_await _tokens.getCashRegisterId();
        if (cashRegister) request.headers.set("Cashregister", QByteArray::number(*cashRegister));
    }
    co_return co_await _repeater.send(std::move(request));
}

// Repeats one request at a time, in order of arrival. A second failure, a 401 included, goes to
// its waiter and starts no further renewal.
QCoro::Task<void> AuthInterceptor::retryQueued() {
    QPointer<AuthInterceptor> self(this);
    while (!_queue.isEmpty()) {
        // Taken out whole because new waiters may be appended during the waits below; the outer
        // loop picks those up in a next round.
        const QList<std::shared_ptr<AuthWaiter>> batch = std::exchange(_queue, {});
        for (const auto& waiter : batch) {
            try {
                waiter->response = co_await retry(waiter->request);
            } catch (const ApiError& e) {
                waiter->error = std::make_exception_ptr(e);
            } catch (const std::exception& e) {
                waiter->error = std::make_exception_ptr(ApiError(ApiError::Kind::unknown, errorText(e), waiter->request));
            }
            if (!self) co_return;
            if (waiter->error) _log.warning(QStringLiteral("Queued request retry failed: ") + describeError(waiter->error));
            emit waiter->done();
        }
    }
    // Reached with the queue just seen empty and no wait in between, so no request can slip in and
    // stay unanswered.
    _renewing = false;
}

// A failure is logged and not passed on: thrown into `renew`, it would skip the rejection of the
// queue and leave `_renewing` set.
QCoro::Task<void> AuthInterceptor::endLogin() {
    try {
        co_await _tokens.endSession();
    } catch (const std::exception& e) {
        _log.error(QStringLiteral("Ending the login failed: ") + errorText(e));
    }
}

// Each waiter gets the error of the request that started the renewal, not one of its own. The loop
// also covers waiters added while `done` is being handled.
void AuthInterceptor::rejectQueued(const ApiError& error) {
    while (!_queue.isEmpty()) {
        const QList<std::shared_ptr<AuthWaiter>> batch = std::exchange(_queue, {});
        for (const auto& waiter : batch) {
            waiter->error = std::make_exception_ptr(error);
            emit waiter->done();
        }
    }
}

}  // namespace quenla
