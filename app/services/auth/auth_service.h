#pragma once

#include "core/network/api_types.h"
#include "core/network/token_provider.h"
#include "core/utils/logger.h"
#include "data/models/auth_model.h"
#include "services/auth/pin_confirmation.h"
#include "state/state_notifier.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quenla {

class ApiClient;
class ApiError;
class OfflinePin;
class StorageService;

// The login conversation with the back office: the institution check, the register list,
// the PIN login (online, falling back to the offline PIN store when the back office cannot be
// reached) and the logout. Tokens and ids live in StorageService; in memory are only the
// request of the last offline login, which refreshToken repeats online, and the token that
// renewal stored, for its listeners.
class AuthService : public TokenProvider {
public:
    // Told the institution id after every successful institution check.
    using InstitutionSwitch = std::function<QCoro::Task<void>(qint64 institutionId)>;

    AuthService(ApiClient& api, StorageService& storage, InstitutionSwitch onInstitutionSwitch, OfflinePin& offlinePin,
                QString offlineAccessToken = defaultOfflineAccessToken());
    ~AuthService() override;
    AuthService(const AuthService&) = delete;
    AuthService& operator=(const AuthService&) = delete;

    // The access token of an offline login that only the admission list let in (deployment setting).
    static QString defaultOfflineAccessToken();

    // Checks the token, stores it with the institution's id, title and time zone, then tells
    // the institution-switch callback.
    QCoro::Task<InstitutionCheckResponse> checkInstitution(QString institutionToken);
    // The registers of the stored institution, in the order received.
    QCoro::Task<QList<CashRegister>> getCashRegisters();
    // Online PIN login; offline against the PIN store when the back office cannot be reached.
    QCoro::Task<PinLoginResponse> loginByPin(PinLoginRequest request);
    // Asks the back office whether the PIN is of a staff member who may open shifts: a PIN login
    // on the stored register (else the institution's first) whose answer is read and not kept,
    // its token ended when the till holds none of its own. unknown when it cannot be asked.
    // Never throws.
    QCoro::Task<PinVerdict> checkPinWithBackOffice(QString pin);
    // Repeats the remembered offline login online. True when fresh tokens were stored and the
    // back office still holds the open shift the saved session sells in on that register (a back
    // office restarted without its state does not: the login then goes through the PIN again);
    // never throws.
    QCoro::Task<bool> refreshToken() override;
    // Forgets the access token, user id and shift id; institution and register stay.
    QCoro::Task<void> endSession() override;
    // Tells the back office (when logged in) and empties the stores; CacheException on a store
    // failure. `keepRegister`: the register's shift stays open, the next login of the same
    // institution on this till takes the register again (StorageService::clearForLogout).
    QCoro::Task<void> logout(bool keepRegister = false);
    QCoro::Task<bool> isLoggedIn();

    QCoro::Task<std::optional<QString>> getAccessToken() override;
    QCoro::Task<std::optional<QString>> getDeviceToken() override;
    QCoro::Task<std::optional<QString>> getInstitutionToken() override;
    QCoro::Task<std::optional<qint64>> getCashRegisterId() override;

    // True while an offline login waits to be repeated online.
    bool hasOfflineLogin() const { return _offlineLogin.has_value(); }

    // Told after every completed logout (the stores are empty by then) until the subscription ends.
    [[nodiscard]] state::Subscription onLoggedOut(std::function<void()> listener);
    // Told the new access token each time refreshToken has stored one, until the subscription ends.
    [[nodiscard]] state::Subscription onTokenRenewed(std::function<void(const QString& accessToken)> listener);

private:
    QCoro::Task<PinLoginResponse> logIn(PinLoginRequest request, bool offlineAllowed);
    std::optional<PinLoginResponse> logInOffline(const PinLoginRequest& request);
    void saveLogin(const PinLoginRequest& request, const PinLoginResponse& response);
    QCoro::Task<void> refreshAdmission(QString institutionToken);
    void fillFromSession(QJsonObject& loginAnswer, qint64 cashRegisterId) const;
    // The id of the open shift the saved session holds for the register, or none.
    std::optional<qint64> savedOpenShiftId(qint64 cashRegisterId) const;
    // Ends at the back office a login whose token the till does not keep, sent with that token alone.
    QCoro::Task<void> endUnkeptLogin(QString accessToken);
    // POST "/auth/login-by-pin": the answer's map. A login sent again does no more than the first,
    // so one whose answer may hide it made is sent once more; what the last try threw otherwise.
    QCoro::Task<QJsonObject> postLogin(PinLoginRequest body);
    // POST "/auth/logout" as `request` carries it, sent once more after an answer that may hide it
    // made; a 401 says the login is over there already.
    QCoro::Task<void> postLogout(ApiRequest request);

    ApiClient& _api;
    StorageService& _storage;
    InstitutionSwitch _onInstitutionSwitch;
    OfflinePin& _offlinePin;
    QString _offlineAccessToken;
    std::optional<PinLoginRequest> _offlineLogin;
    state::ValueNotifier<quint64> _logouts{0};
    state::ValueNotifier<quint64> _renewals{0};
    QString _renewedToken;
    // Lets background work see that the service is gone.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    Logger _log{QStringLiteral("AuthService")};
};

}  // namespace quenla
