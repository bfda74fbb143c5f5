/*
 * The till's session is restored, started and refreshed here through the session service, and the
 * outcome is published as a SessionState. Login and logout also open and close the push channel.
 * After a wait the coroutines check a weak pointer to _alive before touching the object, since it
 * may have been destroyed meanwhile. The providers at the end form a chain: the session holder
 * feeds the current session, which feeds the shift, register, institution, user and display names.
 */
#include "presentation/providers/session_provider.h"

#include "core/errors/exceptions.h"
#include "core/utils/clock.h"
#include "core/utils/detached_task.h"
#include "core/utils/logger.h"

#include <QTimer>

#include <exception>

namespace quenla {

namespace {
const Logger kSessionNotifierLog(QStringLiteral("SessionNotifier"));
}

// The fallback text stands for a missing session only; an empty title is returned as it is.
QString institutionDisplayName(const std::optional<SessionContext>& session) {
    return session ? session->institution.title : QStringLiteral("Unknown Institution");
}

QString cashRegisterDisplayName(const std::optional<SessionContext>& session) {
    return session ? session->cashRegister.name : QStringLiteral("Unknown Register");
}

// The locator is asked when the source is called, not when it is made, so the client need not be
// registered before a shift start time has to be looked up.
SessionNotifier::ShiftClientSource SessionNotifier::locatorShiftClient() {
    return []() -> SessionRemoteDataSource& { return serviceLocator().get<SessionRemoteDataSource>(); };
}

// The state begins as loading. The zero timer runs initialize from the event loop, after the
// constructor has returned, and is bound to _context so that it does not fire once that object is
// gone.
SessionNotifier::SessionNotifier(SessionService& service, WebSocketService& webSocket, AuthService& auth,
                                 ShiftClientSource shiftClient)
    : StateNotifier(SessionState::loading()),
      _service(service),
      _webSocket(webSocket),
      _auth(auth),
      _shiftClient(std::move(shiftClient)),
      _logoutSubscription(auth.onLoggedOut([this] {
          kSessionNotifierLog.info(QStringLiteral("Logged out, closing the push channel"));
          _webSocket.disconnect();
      })),
      _renewalSubscription(auth.onTokenRenewed([this](const QString& accessToken) {
          kSessionNotifierLog.info(QStringLiteral("Login renewed, opening the push channel with the new token"));
          connectWebSocket(accessToken);
      })),
      // A shift the session learnt elsewhere (the back office's register list) shows at once.
      _shiftSubscription(service.onShiftUpdated([this] {
          // While the state is loading or failed, a shift update is not shown; the step that next
          // publishes a value reads the service's session anyway.
          if (state().status == SessionState::Status::Value) setState(SessionState::value(_service.currentSession()));
      })) {
    // Started once the holder exists, so that its first listeners hear the outcome.
    QTimer::singleShot(0, _context.get(), [this] { startDetached(initialize(), QStringLiteral("Session: restoring")); });
}

// The coroutines here never read this flag: their weak pointers expire when _alive is released
// with the object. A strong copy held by one of them would keep lock() succeeding after the
// destruction.
SessionNotifier::~SessionNotifier() { *_alive = false; }

QCoro::Task<void> SessionNotifier::initialize() {
    // A login that began first already holds the newer session.
    if (_started) co_return;
    // Set before the first wait, so that a second call returns at once.
    _started = true;
    std::weak_ptr<bool> alive = _alive;
    try {
        const std::optional<SessionContext> session = co_await _service.restoreSession();
        if (!alive.lock()) co_return;
        // Published before the access token is read, so listeners need not wait for the push
        // channel. Having no stored session is a value too, an empty one, and not a failure.
        setState(SessionState::value(session));
        if (session) co_await connectWebSocketFromStorage();
    } catch (...) {
        const QString error = describeError(std::current_exception());
        kSessionNotifierLog.error(QStringLiteral("Error restoring session - ") + error);
        if (alive.lock()) setState(SessionState::failure(error));
    }
}

void SessionNotifier::connectWebSocket(const QString& accessToken) {
    // Kept while it is open with this very token; another staff member gets a socket of their own.
    _webSocket.ensureConnected(accessToken);
}

// A missing and an empty token are treated alike: the channel stays closed and the restored
// session stands.
QCoro::Task<void> SessionNotifier::connectWebSocketFromStorage() {
    std::weak_ptr<bool> alive = _alive;
    const std::optional<QString> token = co_await _auth.getAccessToken();
    if (!alive.lock()) co_return;
    if (!token || token->isEmpty()) {
        kSessionNotifierLog.warning(QStringLiteral("No stored access token, the push channel stays closed"));
        co_return;
    }
    connectWebSocket(*token);
}

QCoro::Task<void> SessionNotifier::initializeSession(SessionCashRegister cashRegister, SessionInstitution institution,
                                                     std::optional<QList<LegalEntity>> legalEntities,
                                                     PinLoginResponse loginResponse) {
    // Set first, so that the initialize queued by the constructor, if it has not run yet, does not
    // restore an older session over this login.
    _started = true;
    std::weak_ptr<bool> alive = _alive;
    setState(SessionState::loading());
    try {
        // Copied now, because loginResponse is moved into the service by the call below.
        const QString accessToken = loginResponse.accessToken;
        co_await _service.initializeSession(std::move(cashRegister), std::move(institution), std::move(legalEntities),
                                            std::move(loginResponse));
        if (!alive.lock()) co_return;
        connectWebSocket(accessToken);
        // Takes what the service holds after the start, not the arguments, which have been moved
        // away.
        setState(SessionState::value(_service.currentSession()));
    } catch (...) {
        const QString error = describeError(std::current_exception());
        kSessionNotifierLog.error(QStringLiteral("Error initializing session - ") + error);
        if (alive.lock()) setState(SessionState::failure(error));
    }
}

// Publishes the service's session again. The one thing fetched is the start time of a shift that
// lacks it, and as repairShiftStartTime catches its own failures, the session is published even
// when the repair did not work.
QCoro::Task<void> SessionNotifier::refreshSession() {
    std::weak_ptr<bool> alive = _alive;
    try {
        // Without a session the state is left as it is.
        if (!_service.currentSession()) {
            kSessionNotifierLog.warning(QStringLiteral("No session to refresh"));
            co_return;
        }
        // A copy, since the service's session may be replaced while the repair waits.
        const std::optional<Shift> shift = _service.currentSession()->shift;
        if (shift && !shift->startTime) co_await repairShiftStartTime(*shift);
        if (!alive.lock()) co_return;
        setState(SessionState::value(_service.currentSession()));
    } catch (...) {
        kSessionNotifierLog.error(QStringLiteral("Error refreshing session - ") + describeError(std::current_exception()));
        if (!alive.lock()) co_return;
        // A session that is still there is worth more than an error, so failure is published only
        // when there is none.
        if (_service.currentSession()) setState(SessionState::value(_service.currentSession()));
        else setState(SessionState::failure(QStringLiteral("Failed to refresh session")));
    }
}

// Fills in a missing start time from the sales report row with the shift's id. Failures are logged
// and go no further. The shift is taken by value so that it lives as long as the coroutine.
QCoro::Task<void> SessionNotifier::repairShiftStartTime(Shift shift) {
    std::weak_ptr<bool> alive = _alive;
    try {
        const QDateTime now = appClock().now();
        const SalesReport report = co_await _shiftClient().getSalesReport(now, now.addDays(-7));
        if (!alive.lock()) co_return;
        std::optional<QDateTime> openedAt;
        // The first row with the shift's id decides. With no such row, or one without an opening
        // time, the shift stays as it is.
        for (const ShiftSalesSummary& row : report.shifts) {
            if (row.shiftId != shift.id) continue;
            openedAt = row.openedAt;
            break;
        }
        if (!openedAt) co_return;
        // Only onto the shift asked about, and only while it still lacks a start time: an update
        // made during the wait wins.
        const std::optional<SessionContext>& current = _service.currentSession();
        // Covers a session ended, a shift closed or replaced, and a start time set, all during the
        // wait for the report.
        if (!current || !current->shift || current->shift->id != shift.id || current->shift->startTime) co_return;
        // Built from the service's present shift and not from the parameter, so that other changes
        // made during the wait survive. An opening at 09:15 in a zone two hours ahead of UTC is
        // written as 07:15 with "Z".
        Shift repaired = *current->shift;
        // The same moment in UTC, marked "Z": a text without zone would be read back as UTC.
        repaired.startTime = openedAt->toUTC().toString(Qt::ISODateWithMs);
        // No state is set here: refreshSession publishes the session after this returns.
        co_await _service.updateShift(repaired);
        kSessionNotifierLog.info(QStringLiteral("Updated shift startTime from sales report: ") + *repaired.startTime);
    } catch (...) {
        kSessionNotifierLog.warning(QStringLiteral("Could not fetch shift startTime from sales report: ") +
                     describeError(std::current_exception()));
    }
}

// The state is read back from the service after the update, so it shows what the service holds and
// not the argument.
QCoro::Task<void> SessionNotifier::updateShift(Shift shift) {
    std::weak_ptr<bool> alive = _alive;
    try {
        co_await _service.updateShift(std::move(shift));
        if (alive.lock()) setState(SessionState::value(_service.currentSession()));
    } catch (...) {
        const QString error = describeError(std::current_exception());
        kSessionNotifierLog.error(QStringLiteral("Error updating shift - ") + error);
        // Replaces the session in the state. Until a value is published again, the shift
        // subscription set up in the constructor stays silent.
        if (alive.lock()) setState(SessionState::failure(error));
    }
}

// The service comes from the service locator, so it must be registered there before this provider
// is first read.
const state::Provider<SessionService> sessionServiceProvider{
    QStringLiteral("sessionServiceProvider"),
    [](state::ProviderContainer&) { return detail::borrowed(serviceLocator().get<SessionService>()); }};
const state::Provider<WebSocketService> _sessionWebSocketProvider{
    QStringLiteral("_sessionWebSocketProvider"),
    [](state::ProviderContainer&) { return detail::borrowed(serviceLocator().get<WebSocketService>()); }};
const state::Provider<AuthService> _sessionAuthProvider{
    QStringLiteral("_sessionAuthProvider"),
    [](state::ProviderContainer&) { return detail::borrowed(serviceLocator().get<AuthService>()); }};
const state::Provider<SessionNotifier> sessionProvider{
    QStringLiteral("sessionProvider"), [](state::ProviderContainer& container) {
        return std::make_shared<SessionNotifier>(container.read(sessionServiceProvider),
                                                 container.read(_sessionWebSocketProvider),
                                                 container.read(_sessionAuthProvider));
    }};
// Reduces the session state to an optional session. The shift, register, institution, user and
// display names build on this one, so they need not deal with loading or failure.
const state::Provider<SessionPart<SessionContext>> currentSessionProvider{
    QStringLiteral("currentSessionProvider"), [](state::ProviderContainer& container) {
        return detail::derive<std::optional<SessionContext>>(container.read(sessionProvider),
                                                             [](const SessionState& s) { return s.valueOrNull(); });
    }};
// The session's shift is itself optional, so having no session and having no shift both come out
// as none.
const state::Provider<SessionPart<Shift>> currentShiftProvider{
    QStringLiteral("currentShiftProvider"), [](state::ProviderContainer& container) {
        return detail::derive<std::optional<Shift>>(
            container.read(currentSessionProvider),
            [](const std::optional<SessionContext>& s) { return s ? s->shift : std::nullopt; });
    }};
// False without a shift; isOpen is asked only when there is one.
const state::Provider<state::StateNotifier<bool>> isShiftOpenProvider{
    QStringLiteral("isShiftOpenProvider"), [](state::ProviderContainer& container) {
        return detail::derive<bool>(container.read(currentShiftProvider),
                                    [](const std::optional<Shift>& shift) { return shift && shift->isOpen(); });
    }};
// The register is a plain member of the session, so it is wrapped explicitly to give both branches
// the same type.
const state::Provider<SessionPart<SessionCashRegister>> currentCashRegisterProvider{
    QStringLiteral("currentCashRegisterProvider"), [](state::ProviderContainer& container) {
        return detail::derive<std::optional<SessionCashRegister>>(
            container.read(currentSessionProvider), [](const std::optional<SessionContext>& s) {
                return s ? std::optional<SessionCashRegister>(s->cashRegister) : std::nullopt;
            });
    }};
const state::Provider<SessionPart<SessionInstitution>> currentInstitutionProvider{
    QStringLiteral("currentInstitutionProvider"), [](state::ProviderContainer& container) {
        return detail::derive<std::optional<SessionInstitution>>(
            container.read(currentSessionProvider), [](const std::optional<SessionContext>& s) {
                return s ? std::optional<SessionInstitution>(s->institution) : std::nullopt;
            });
    }};
const state::Provider<SessionPart<SessionUser>> currentUserProvider{
    QStringLiteral("currentUserProvider"), [](state::ProviderContainer& container) {
        return detail::derive<std::optional<SessionUser>>(
            container.read(currentSessionProvider), [](const std::optional<SessionContext>& s) {
                return s ? std::optional<SessionUser>(s->user) : std::nullopt;
            });
    }};
const state::Provider<state::StateNotifier<QString>> institutionDisplayNameProvider{
    QStringLiteral("institutionDisplayNameProvider"), [](state::ProviderContainer& container) {
        return detail::derive<QString>(container.read(currentSessionProvider), &institutionDisplayName);
    }};
const state::Provider<state::StateNotifier<QString>> cashRegisterDisplayNameProvider{
    QStringLiteral("cashRegisterDisplayNameProvider"), [](state::ProviderContainer& container) {
        return detail::derive<QString>(container.read(currentSessionProvider), &cashRegisterDisplayName);
    }};
// Besides giving the symbol, this brings the currency service in line with the session's
// institution, and it does so before the symbol is read.
const state::Provider<state::StateNotifier<QString>> currencySymbolProvider{
    QStringLiteral("currencySymbolProvider"), [](state::ProviderContainer& container) {
        SessionService& service = container.read(sessionServiceProvider);
        // The state passed in serves only as the signal to recompute; the session is read from the
        // service. With no session there, the symbol is whatever the currency service holds at
        // that moment.
        return detail::derive<QString>(container.read(sessionProvider), [&service](const SessionState&) {
            if (const auto& session = service.currentSession())
                currencyService().updateFromInstitution(session->institution);
            return currencyService().symbol();
        });
    }};

}  // namespace quenla
