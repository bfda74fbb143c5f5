/*
 * Holds the login state that the screens and the router follow. The PIN login, the institution
 * check and the logout raise the loading flag, await AuthService, publish the outcome and only
 * then rethrow a failure, so listeners see the state settle before the caller goes on. The
 * stored-login check at start has no caller and logs its failure instead. AuthLoginState passes
 * publications on to the router.
 */
#include "presentation/providers/auth_provider.h"

#include "core/errors/exceptions.h"
#include "core/utils/detached_task.h"
#include "core/utils/logger.h"

#include <QTimer>

#include <exception>

namespace quenla {

namespace {
const Logger kAuthNotifierLog(QStringLiteral("AuthNotifier"));
}

AuthState AuthState::copyWith(std::optional<bool> isLoading, std::optional<bool> isAuthenticated,
                              std::optional<UserModel> user) const {
    // Starts from a full copy, so copyWith(true) on a logged-in state raises the loading flag and
    // keeps the login and the user.
    AuthState next = *this;
    if (isLoading) next.isLoading = *isLoading;
    if (isAuthenticated) next.isAuthenticated = *isAuthenticated;
    if (user) next.user = std::move(user);
    return next;
}

// The zero-delay timer is bound to _context, which dies with the notifier, so a notifier destroyed
// before the event loop turns is not called.
AuthNotifier::AuthNotifier(AuthService& authService) : StateNotifier(AuthState{}), _authService(authService) {
    // Asked once the holder exists, so that listeners hear the answer.
    QTimer::singleShot(0, _context.get(), [this] { startDetached(checkStoredLogin(), QStringLiteral("Auth: checking the stored login")); });
}

// Operations still awaiting hold weak pointers to _alive, which expire with the notifier's
// members.
AuthNotifier::~AuthNotifier() { *_alive = false; }

QCoro::Task<void> AuthNotifier::checkStoredLogin() {
    std::weak_ptr<bool> alive = _alive;
    bool stored = false;
    try {
        stored = co_await _authService.isLoggedIn();
    } catch (const std::exception& e) {
        // Swallowed here because the check runs detached, with nobody to receive the exception.
        kAuthNotifierLog.error(QStringLiteral("Checking the stored login failed: ") + errorText(e));
        co_return;
    }
    if (!alive.lock()) co_return;
    kAuthNotifierLog.debug(QStringLiteral("stored access token: %1; a PIN is needed all the same")
                   .arg(stored ? QStringLiteral("yes") : QStringLiteral("no")));
    // The stored token affects only the log line above: isAuthenticated is published as false
    // either way.
    setState(state().copyWith(std::nullopt, false));
}

QCoro::Task<PinLoginResponse> AuthNotifier::loginByPin(PinLoginRequest request) {
    std::weak_ptr<bool> alive = _alive;
    setState(state().copyWith(true));
    PinLoginResponse response;
    // The failure is kept until after the catch, because the state must be published before it is
    // thrown on.
    std::exception_ptr error;
    try {
        response = co_await _authService.loginByPin(std::move(request));
    } catch (...) {
        error = std::current_exception();
    }
    // If the notifier is gone only the publication is skipped; the caller still gets the response
    // or the error.
    if (alive.lock()) {
        // A failed PIN login also sets isAuthenticated to false, even if it was true before.
        if (error) setState(state().copyWith(false, false));
        else setState(state().copyWith(false, true, UserModel::fromStaffUser(response.user)));
    }
    if (error) std::rethrow_exception(error);
    co_return response;
}

QCoro::Task<InstitutionCheckResponse> AuthNotifier::checkInstitution(QString institutionToken) {
    std::weak_ptr<bool> alive = _alive;
    setState(state().copyWith(true));
    InstitutionCheckResponse response;
    std::exception_ptr error;
    try {
        response = co_await _authService.checkInstitution(std::move(institutionToken));
    } catch (...) {
        error = std::current_exception();
    }
    // Success and failure publish the same: the loading flag drops and the login stays as it was.
    if (alive.lock()) setState(state().copyWith(false));
    if (error) std::rethrow_exception(error);
    co_return response;
}

QCoro::Task<void> AuthNotifier::logout(bool keepRegister) {
    std::weak_ptr<bool> alive = _alive;
    setState(state().copyWith(true));
    std::exception_ptr error;
    try {
        co_await _authService.logout(keepRegister);
    } catch (...) {
        error = std::current_exception();
    }
    if (alive.lock()) {
        // A failed logout leaves the login standing. A successful one publishes a fresh AuthState,
        // since copyWith cannot clear the user.
        if (error) setState(state().copyWith(false));
        else setState(AuthState{});
    }
    if (error) std::rethrow_exception(error);
}

// Both states are ignored because the signal carries no values; isLoading and isAuthenticated read
// the notifier when asked.
AuthLoginState::AuthLoginState(AuthNotifier& notifier)
    : _notifier(notifier), _subscription(notifier.listen([this](const AuthState&, const AuthState&) { emit changed(); })) {}

std::shared_ptr<LoginStateSource> authLoginState(state::ProviderContainer& container) {
    // Asked before reading, since reading authProvider would need the service from the locator.
    // All three must be missing for the fallback: a container that already holds a notifier or
    // service goes on to the real login state.
    if (!container.exists(authProvider) && !container.exists(authServiceProvider) &&
        !serviceLocator().isRegistered<AuthService>()) {
        // A view loaded without start-up (previews, screen tests): nobody is logged in.
        kAuthNotifierLog.info(QStringLiteral("no AuthService registered; the router sees nobody logged in"));
        return std::make_shared<SimpleLoginState>();
    }
    return std::make_shared<AuthLoginState>(container.read(authProvider));
}

const state::Provider<AuthService> authServiceProvider{
    QStringLiteral("authServiceProvider"), [](state::ProviderContainer&) -> std::shared_ptr<AuthService> {
        // The deleter does nothing because the locator owns the service.
        return std::shared_ptr<AuthService>(&serviceLocator().get<AuthService>(), [](AuthService*) {});
    }};
const state::Provider<AuthNotifier> authProvider{
    QStringLiteral("authProvider"), [](state::ProviderContainer& container) {
        return std::make_shared<AuthNotifier>(container.read(authServiceProvider));
    }};

}  // namespace quenla
