#pragma once

#include "core/di/service_locator.h"
#include "core/routing/app_router.h"
#include "data/models/auth_model.h"
#include "data/models/user_model.h"
#include "services/auth/auth_service.h"
#include "state/provider.h"
#include "state/state_notifier.h"

#include <QCoroTask>
#include <QObject>

#include <memory>
#include <optional>

namespace quenla {

// The login state the screens see. No value equality: every publication reaches listeners.
struct AuthState {
    bool isLoading = false;
    bool isAuthenticated = false;
    std::optional<UserModel> user;

    // Given fields replace their own; `user` cannot be cleared this way.
    AuthState copyWith(std::optional<bool> isLoading = std::nullopt, std::optional<bool> isAuthenticated = std::nullopt,
                       std::optional<UserModel> user = std::nullopt) const;
};

// Wraps the login operations of AuthService with a loading flag and the logged-in user.
// A till never counts as logged in at start: a session begins with a PIN.
class AuthNotifier : public state::StateNotifier<AuthState> {
public:
    explicit AuthNotifier(AuthService& authService);
    ~AuthNotifier() override;

    QCoro::Task<PinLoginResponse> loginByPin(PinLoginRequest request);
    QCoro::Task<InstitutionCheckResponse> checkInstitution(QString institutionToken);
    // `keepRegister`: see AuthService::logout.
    QCoro::Task<void> logout(bool keepRegister = false);

private:
    QCoro::Task<void> checkStoredLogin();

    AuthService& _authService;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    std::unique_ptr<QObject> _context = std::make_unique<QObject>();
};

// The process-wide AuthService of the service locator.
extern const state::Provider<AuthService> authServiceProvider;

extern const state::Provider<AuthNotifier> authProvider;

// The router's view of an AuthNotifier: tells of every publication.
class AuthLoginState final : public LoginStateSource {
    Q_OBJECT
public:
    explicit AuthLoginState(AuthNotifier& notifier);
    bool isLoading() const override { return _notifier.state().isLoading; }
    bool isAuthenticated() const override { return _notifier.state().isAuthenticated; }

private:
    AuthNotifier& _notifier;
    state::Subscription _subscription;
};

}  // namespace quenla
