#pragma once

#include "core/di/service_locator.h"
#include "data/datasources/remote/session_remote_data_source.h"
#include "data/models/auth_model.h"
#include "data/models/session_context.h"
#include "services/auth/auth_service.h"
#include "services/currency/currency_service.h"
#include "services/session/session_service.h"
#include "services/websocket/websocket_service.h"
#include "state/provider.h"
#include "state/state_notifier.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quenla {

// What the session holder publishes: loading, an error, or the session (nothing when there is none).
struct SessionState {
    enum class Status { Loading, Error, Value };

    Status status = Status::Loading;
    std::optional<SessionContext> session;
    QString error;

    static SessionState loading() { return {}; }
    static SessionState value(std::optional<SessionContext> session) { return {Status::Value, std::move(session), {}}; }
    static SessionState failure(QString error) { return {Status::Error, std::nullopt, std::move(error)}; }

    bool isLoading() const { return status == Status::Loading; }
    bool hasError() const { return status == Status::Error; }
    // The session of a value state; nothing while loading or after an error.
    const std::optional<SessionContext>& valueOrNull() const { return session; }

    bool operator==(const SessionState&) const = default;
};

// Publishes the SessionService's context to the views and keeps the main push channel with the
// session: opened with the login's access token (again when the token changes or a renewal
// brings a new one), closed at logout.
// No operation throws; failures end in the error state.
class SessionNotifier : public state::StateNotifier<SessionState> {
public:
    // The shift client, asked for only when a start time has to be repaired.
    using ShiftClientSource = std::function<SessionRemoteDataSource&()>;

    SessionNotifier(SessionService& service, WebSocketService& webSocket, AuthService& auth,
                    ShiftClientSource shiftClient = locatorShiftClient());
    ~SessionNotifier() override;

    QCoro::Task<void> initializeSession(SessionCashRegister cashRegister, SessionInstitution institution,
                                        std::optional<QList<LegalEntity>> legalEntities, PinLoginResponse loginResponse);
    // Re-publishes the service's context; fetches only a missing shift start time (sales report).
    QCoro::Task<void> refreshSession();
    QCoro::Task<void> updateShift(Shift shift);

    // The service's context as it is now, whatever the state shows.
    const std::optional<SessionContext>& currentSession() const { return _service.currentSession(); }

    // The service locator's shift client.
    static ShiftClientSource locatorShiftClient();

private:
    QCoro::Task<void> initialize();
    void connectWebSocket(const QString& accessToken);
    QCoro::Task<void> connectWebSocketFromStorage();
    QCoro::Task<void> repairShiftStartTime(Shift shift);

    SessionService& _service;
    WebSocketService& _webSocket;
    AuthService& _auth;
    ShiftClientSource _shiftClient;
    bool _started = false;
    state::Subscription _logoutSubscription;
    state::Subscription _renewalSubscription;
    state::Subscription _shiftSubscription;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    std::unique_ptr<QObject> _context = std::make_unique<QObject>();
};

// Display names used where there is no session.
QString institutionDisplayName(const std::optional<SessionContext>& session);
QString cashRegisterDisplayName(const std::optional<SessionContext>& session);

template <class T>
using SessionPart = state::StateNotifier<std::optional<T>>;

namespace detail {
template <class T>
std::shared_ptr<T> borrowed(T& object) {
    return std::shared_ptr<T>(&object, [](T*) {});
}

// A holder of one value computed from another holder's state.
template <class Out, class Source, class Compute>
std::shared_ptr<state::StateNotifier<Out>> derive(Source& source, Compute compute) {
    return std::make_shared<state::DerivedNotifier<Out>>([&source, compute] { return compute(source.state()); }, source);
}
}  // namespace detail

extern const state::Provider<SessionService> sessionServiceProvider;

extern const state::Provider<WebSocketService> _sessionWebSocketProvider;

extern const state::Provider<AuthService> _sessionAuthProvider;

extern const state::Provider<SessionNotifier> sessionProvider;

extern const state::Provider<SessionPart<SessionContext>> currentSessionProvider;

extern const state::Provider<SessionPart<Shift>> currentShiftProvider;

extern const state::Provider<state::StateNotifier<bool>> isShiftOpenProvider;

extern const state::Provider<SessionPart<SessionCashRegister>> currentCashRegisterProvider;

extern const state::Provider<SessionPart<SessionInstitution>> currentInstitutionProvider;

extern const state::Provider<SessionPart<SessionUser>> currentUserProvider;

extern const state::Provider<state::StateNotifier<QString>> institutionDisplayNameProvider;

extern const state::Provider<state::StateNotifier<QString>> cashRegisterDisplayNameProvider;

// The currency symbol of the service's current session, set from its institution on every evaluation.
extern const state::Provider<state::StateNotifier<QString>> currencySymbolProvider;

}  // namespace quenla
