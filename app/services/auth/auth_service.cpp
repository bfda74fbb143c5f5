/*
 * Logs staff in to the back office by PIN, falls back to locally kept PIN data when it cannot be
 * reached, and ends logins again. An online login saves its tokens, is remembered for offline use
 * and starts a detached refresh of the admission list. An offline login keeps its request, so that
 * refreshToken() can later repeat it online and tell its listeners the new token. Storage, the
 * remembered offline login and the counters of logouts and renewals are shared state that may
 * change during a wait, so coroutines take copies beforehand and check that the service still
 * exists before they touch members.
 */
#include "services/auth/auth_service.h"

#include "core/config/app_version.h"
#include "core/config/config.h"
#include "core/errors/access_loss.h"
#include "core/network/api_client.h"
#include "core/network/api_types.h"
#include "core/network/auth_interceptor.h"
#include "core/network/change_road.h"
#include "core/network/log_mask.h"
#include "core/network/path_segment.h"
#include "core/utils/detached_task.h"
#include "services/auth/offline_pin.h"
#include "services/storage/storage_service.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <exception>

namespace quenla {

namespace {

const QString kUnexpected = QStringLiteral("An unexpected error occurred");

// A login the back office gave no answer to (nothing sent, no whole answer back) or only a 2xx
// it could not read (one too large) leaves it unreached: the offline check may decide.
bool unreachable(const ApiError& error) {
    // A request that got no answer counts as unreachable, and so does an error with status 200. An
    // answered 500 does not: the back office spoke, so its refusal stands and no offline login is
    // tried.
    const RequestFate fate = fateOf(error);
    return fate.reach != RequestFate::Reach::answered || (fate.status >= 200 && fate.status <= 299);
}

// The typed error of a failed request: time-outs and connection errors as the callers know
// them, any other the transport's message (else `fallback`). Qt's messages may quote the
// address, so an institution token in it is masked.
std::exception_ptr authFailure(const ApiError& error, const QString& fallback) {
    const QString own = error.message().isEmpty() ? fallback : maskedPath(error.message());
    FailureTexts texts;
    texts.timeout = QStringLiteral("Connection timeout");
    texts.offline = texts.lost = QStringLiteral("No internet connection");
    texts.certificate = texts.cancelled = texts.tooLarge = own;
    texts.refusal = [own](const ApiError& refused, const QString&) {
        return std::make_exception_ptr(ServerException(own, refused.status()));
    };
    return transportFailure(error, texts);
}

// An array, a plain value or a body that is no JSON throws here. The callers log that and show
// their general error, while postLogin() turns it into an error that still carries the HTTP
// status.
QJsonObject bodyMap(const ApiResponse& response) {
    const QJsonValue json = response.json();
    if (!json.isObject()) throw FormatException(QStringLiteral("the answer is not a JSON map"));
    return json.toObject();
}

}  // namespace

// The API client, the storage and the offline PIN store are held by reference and must outlive the
// service. The offline access token goes into offline logins of staff for whom this till has no
// matching stored answer.
AuthService::AuthService(ApiClient& api, StorageService& storage, InstitutionSwitch onInstitutionSwitch,
                         OfflinePin& offlinePin, QString offlineAccessToken)
    : _api(api),
      _storage(storage),
      _onInstitutionSwitch(std::move(onInstitutionSwitch)),
      _offlinePin(offlinePin),
      _offlineAccessToken(std::move(offlineAccessToken)) {}

// Coroutines hold a weak pointer to `_alive` across a wait and test it with lock(), so they learn
// of the end when the member itself is destroyed. None may keep a locked copy over a wait, or the
// test would go on succeeding.
AuthService::~AuthService() { *_alive = false; }

QString AuthService::defaultOfflineAccessToken() { return QString::fromUtf8(config::kOfflineAccessToken); }

// Nothing is stored until the answer has been parsed, so a failed check leaves the till on its
// earlier institution. 404 and 401 get errors of their own, other request failures go through
// authFailure(), and whatever breaks afterwards, storage included, comes out as the general error.
QCoro::Task<InstitutionCheckResponse> AuthService::checkInstitution(QString institutionToken) {
    const QString path = QStringLiteral("/institutions/") + pathSegment(institutionToken) + QStringLiteral("/check");
    _log.info(QStringLiteral("Checking institution ") + maskedToken(institutionToken));

    std::optional<ApiResponse> response;
    std::optional<ApiError> failed;
    std::exception_ptr other;
    try {
        response = co_await _api.get(path);
    } catch (const ApiError& e) {
        failed = e;
    } catch (...) {
        other = std::current_exception();
    }
    if (failed) {
        _log.error(QStringLiteral("Institution check failed: ") + maskedPath(failed->toString()));
        if (failed->status() == 404) throw ServerException(QStringLiteral("Institution not found"), 404);
        if (failed->status() == 401) throw UnauthorizedException(QStringLiteral("Invalid institution token"));
        std::rethrow_exception(authFailure(*failed, QStringLiteral("Institution check failed")));
    }

    InstitutionCheckResponse answer;
    try {
        // Rethrown inside this block so that a failure that is no ApiError takes the same way as
        // an unreadable answer: logged in detail, then replaced by the general text.
        if (other) std::rethrow_exception(other);
        answer = InstitutionCheckResponse::fromJson(bodyMap(*response));
        _storage.saveInstitutionToken(institutionToken);
        _storage.saveInstitutionInfo(answer.id, answer.title, answer.timezone);
        // A register whose shift a logout left open is this till's again.
        _storage.takeHeldRegister(institutionToken);
    } catch (...) {
        _log.error(QStringLiteral("Institution check: ") + describeError(std::current_exception()));
        throw ServerException(kUnexpected);
    }

    // The callback runs after the new institution has been saved and may bring this service down,
    // so the log is touched only if it still exists. A failed switch is logged and does not undo
    // the check: the caller gets its answer either way.
    std::weak_ptr<bool> alive = _alive;
    std::exception_ptr switchError;
    try {
        if (!_onInstitutionSwitch) throw StateError(QStringLiteral("no institution-switch callback"));
        co_await _onInstitutionSwitch(answer.id);
    } catch (...) {
        switchError = std::current_exception();
    }
    if (switchError && alive.lock())
        _log.error(QStringLiteral("Institution switch failed: ") + describeError(switchError));
    co_return answer;
}

QCoro::Task<QList<CashRegister>> AuthService::getCashRegisters() {
    std::optional<QString> institution;
    try {
        institution = _storage.getInstitutionToken();
    } catch (...) {
        _log.error(QStringLiteral("Reading the institution token: ") + describeError(std::current_exception()));
        throw ServerException(kUnexpected);
    }
    // Without an institution the request could not say whose registers it wants, so it fails
    // before anything is sent.
    if (!institution) throw UnauthorizedException(QStringLiteral("No institution token available"));

    ApiRequest request;
    request.path = QStringLiteral("/cashRegisters");
    request.headers.set("Institution", institution->toUtf8());
    request.headers.set("client-version", AppVersion::version().toUtf8());

    std::optional<ApiResponse> response;
    std::optional<ApiError> failed;
    std::exception_ptr other;
    try {
        response = co_await _api.send(std::move(request));
    } catch (const ApiError& e) {
        failed = e;
    } catch (...) {
        other = std::current_exception();
    }
    if (failed) {
        _log.error(QStringLiteral("Fetching cash registers failed: ") + failed->toString());
        if (failed->status() == 401) throw UnauthorizedException(QStringLiteral("Invalid or expired token"));
        std::rethrow_exception(authFailure(*failed, QStringLiteral("Failed to fetch cash registers")));
    }

    try {
        if (other) std::rethrow_exception(other);
        const QList<CashRegister> registers = cashRegistersOf(response->json());
        _log.info(QStringLiteral("Loaded %1 cash registers").arg(registers.size()));
        co_return registers;
    } catch (...) {
        _log.error(QStringLiteral("Cash registers: ") + describeError(std::current_exception()));
        throw ServerException(kUnexpected);
    }
}

QCoro::Task<PinLoginResponse> AuthService::loginByPin(PinLoginRequest request) {
    co_return co_await logIn(std::move(request), true);
}

// Does the work for both kinds of login: loginByPin() allows the offline way out, refreshToken()
// forbids it, because an offline login repeated offline would pass for a renewed one. The errors
// are sorted into typed exceptions first; only an unreachable back office leads to logInOffline().
QCoro::Task<PinLoginResponse> AuthService::logIn(PinLoginRequest request, bool offlineAllowed) {
    std::weak_ptr<bool> alive = _alive;
    // The device token is read afresh for this one request and put into a copy. `request` stays as
    // the caller made it, since it is what an offline login remembers and a later repeat sends
    // again.
    PinLoginRequest body = request;
    try {
        body.deviceToken = _storage.getDeviceToken();
    } catch (...) {
        _log.error(QStringLiteral("Reading the device token: ") + describeError(std::current_exception()));
        throw ServerException(kUnexpected);
    }
    _log.info(QStringLiteral("PIN login on cash register %1").arg(request.cashRegisterId));

    std::optional<QJsonObject> raw;
    std::optional<ApiError> failed;
    std::exception_ptr other;
    try {
        auto posting = postLogin(body);
        raw = co_await std::move(posting);
    } catch (const ApiError& e) {
        failed = e;
    } catch (...) {
        other = std::current_exception();
    }
    // The service may have been destroyed during the wait. This has to come before the first use
    // of the log or the storage.
    if (!alive.lock()) throw StateError(QStringLiteral("the authentication service is gone"));

    if (failed) {
        _log.warning(QStringLiteral("PIN login failed: ") + failed->toString());
        // Asked before the plain status checks, so that a withdrawn access that comes with a 401
        // is not reported as a wrong PIN.
        if (const auto reason = accessLoss(failed->status(), failed->responseJson()))
            throw AccessClosedException(*reason);
        if (failed->status() == 401) throw UnauthorizedException(QStringLiteral("Invalid PIN or cash register"));
        if (failed->status() == 404) {
            const auto json = failed->responseJson();
            if (json && json->isObject() && messageText(json->toObject().value(QStringLiteral("message"))) == u"6")
                throw ServerException(QStringLiteral("CASH_REGISTER_NOT_FOUND"), 404);
            throw ServerException(QStringLiteral("User or cash register not found"), 404);
        }
        // Prepared before the offline attempt: if that gives no login, the caller hears why the
        // back office could not be reached. A pause thrown by logInOffline() passes through
        // instead.
        const std::exception_ptr offlineReason = authFailure(*failed, QStringLiteral("PIN login failed"));
        if (!unreachable(*failed)) std::rethrow_exception(offlineReason);
        if (offlineAllowed) {
            _log.info(QStringLiteral("Back office unreachable; trying the offline login"));
            if (auto offline = logInOffline(request)) co_return *offline;
        }
        std::rethrow_exception(offlineReason);
    }

    PinLoginResponse answer;
    try {
        if (other) std::rethrow_exception(other);
        answer = PinLoginResponse::fromJson(*raw);
        if (answer.deviceToken && !answer.deviceToken->isEmpty()) _storage.saveDeviceToken(*answer.deviceToken);
        saveLogin(request, answer);
    } catch (...) {
        _log.error(QStringLiteral("PIN login: ") + describeError(std::current_exception()));
        throw ServerException(kUnexpected);
    }

    // The login already stands and is saved at this point. Failing to remember it costs later
    // offline logins, so it is logged and not thrown.
    try {
        _offlinePin.remember(request.cashRegisterId, *raw, request.pin, answer.user.id, request.institution);
    } catch (...) {
        _log.error(QStringLiteral("Remembering the PIN for offline use failed: ") + describeError(std::current_exception()));
    }
    // The till now holds an online token, so refreshToken() has nothing left to repeat.
    _offlineLogin.reset();
    // Not awaited: the login returns at once, and a failed refresh ends as a warning without
    // touching it.
    startDetached(refreshAdmission(request.institution), QStringLiteral("Admission list refresh"));
    _log.info(QStringLiteral("Logged in online as staff %1, access token %2")
                  .arg(answer.user.id)
                  .arg(maskedToken(answer.accessToken)));
    co_return answer;
}

// Weighs two local sources: the admission list of the institution and the PIN record of this
// register. If the list gives a result, it decides alone, even against a matching record; without
// one the record decides. The result is an answer in the same JSON shape as an online login, so
// that it is parsed and saved the same way. An empty result means refused, or not checkable.
std::optional<PinLoginResponse> AuthService::logInOffline(const PinLoginRequest& request) {
    // A store that cannot be read decides nothing: either check failing refuses the login,
    // so a list that would have refused someone cannot be skipped by breaking it.
    std::optional<AdmissionResult> admission;
    std::optional<QJsonObject> stored;
    try {
        admission = _offlinePin.byAdmission(request.pin, request.institution);
    } catch (const OfflinePinPause&) {
        // A pause has to reach the user as such, so it is let through before the general handler
        // can turn it into a silent refusal.
        throw;
    } catch (...) {
        _log.error(QStringLiteral("Admission list check failed, offline login refused: ") +
                   describeError(std::current_exception()));
        return std::nullopt;
    }
    try {
        stored = _offlinePin.checkPin(request.cashRegisterId, request.pin, request.institution);
    } catch (const OfflinePinPause&) {
        throw;
    } catch (...) {
        _log.error(QStringLiteral("Offline PIN record check failed, offline login refused: ") +
                   describeError(std::current_exception()));
        return std::nullopt;
    }

    std::optional<QJsonObject> loginAnswer;
    if (admission) {
        // A result without staff refuses the PIN. With staff 7 on the list and a record of staff
        // 7, the stored answer is used with the list's newer staff data. If the record belongs to
        // staff 9 or is missing, the answer is made of the list's staff data and the offline
        // access token alone.
        if (admission->staff) {
            const QJsonObject staff = *admission->staff;
            const QJsonValue storedStaff = stored ? stored->value(QStringLiteral("staff")) : QJsonValue();
            if (storedStaff.isObject() && storedStaff.toObject().contains(QStringLiteral("id")) &&
                storedStaff.toObject().value(QStringLiteral("id")) == staff.value(QStringLiteral("id"))) {
                loginAnswer = *stored;
                loginAnswer->insert(QStringLiteral("staff"), staff);
            } else {
                loginAnswer = QJsonObject{{QStringLiteral("staff"), staff},
                                    {QStringLiteral("accessToken"), _offlineAccessToken}};
            }
        }
    } else {
        loginAnswer = stored;
    }

    // Recorded once per attempt, on the joint result, so a PIN that one source knows and the other
    // does not is not counted twice. An attempt broken off by a store error has returned earlier
    // and is not counted at all.
    const std::optional<qint64> pause = _offlinePin.recordVerdict(loginAnswer.has_value());
    if (!loginAnswer) {
        _log.warning(QStringLiteral("Offline login refused"));
        // The wrong PIN that starts the pause says it.
        if (pause) throw OfflinePinPause(*pause);
        return std::nullopt;
    }

    // Must come before the parsing, since it works on the JSON: legal entities and shift added
    // here are part of the parsed answer.
    fillFromSession(*loginAnswer, request.cashRegisterId);
    PinLoginResponse answer = PinLoginResponse::fromJson(*loginAnswer);
    saveLogin(request, answer);
    // Set after the login is saved, so a failed save leaves nothing to repeat. It stays until an
    // online login, a failed repeat, a logout or endSession() clears it.
    _offlineLogin = request;
    _log.info(QStringLiteral("Logged in offline as staff %1, access token %2")
                  .arg(answer.user.id)
                  .arg(maskedToken(answer.accessToken)));
    return answer;
}

// Completes an offline answer in place from the saved session. A missing, unreadable or foreign
// session leaves the answer as it is, and the login goes on with what it has.
void AuthService::fillFromSession(QJsonObject& loginAnswer, qint64 cashRegisterId) const {
    QJsonObject session;
    try {
        const std::optional<QString> text = _storage.getSessionContext();
        if (!text) {
            _log.info(QStringLiteral("No saved session to complete the offline login"));
            return;
        }
        const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8());
        if (!document.isObject()) throw FormatException(QStringLiteral("the saved session is not a JSON map"));
        session = document.object();
    } catch (...) {
        _log.warning(QStringLiteral("Saved session unreadable: ") + describeError(std::current_exception()));
        return;
    }

    const QJsonValue registerId = session.value(QStringLiteral("cashRegister")).toObject().value(QStringLiteral("id"));
    // A session of another register must not lend its shift to this one. A missing register id is
    // no number either and ends here too. Qt's JSON hands numbers out as double, hence the
    // comparison in that type.
    if (!registerId.isDouble() || registerId.toDouble() != static_cast<double>(cashRegisterId)) return;

    const QJsonValue legal = loginAnswer.value(QStringLiteral("legalEntities"));
    // Here the answer's own value wins and the session only fills a gap; with the shift below it
    // is the other way round.
    if (legal.isUndefined() || legal.isNull()) {
        const QJsonValue saved = session.value(QStringLiteral("legalEntities"));
        if (saved.isArray()) loginAnswer.insert(QStringLiteral("legalEntities"), saved);
    }

    // The saved session follows every shift change made online after the stored answer: its
    // shift, open or closed or none, is this register's.
    const QJsonValue shift = session.value(QStringLiteral("shift"));
    // If the stored answer says shift 41 and the session holds an open 42, the login gets 42. If
    // the session's shift is closed or absent, the login gets none. Only a shift map that cannot
    // be parsed leaves the answer's own shift standing.
    if (!shift.isObject()) {
        loginAnswer.remove(QStringLiteral("shift"));
        return;
    }
    try {
        const Shift saved = Shift::fromJson(shift.toObject());
        if (saved.isOpen())
            loginAnswer.insert(QStringLiteral("shift"), saved.toJson());
        else
            loginAnswer.remove(QStringLiteral("shift"));
    } catch (...) {
        _log.warning(QStringLiteral("Saved shift unreadable: ") + describeError(std::current_exception()));
    }
}

// Finds the shift under the same register check as fillFromSession(). A closed shift, another
// register's session and a read error give no id alike, and refreshToken() then has no shift to
// compare.
std::optional<qint64> AuthService::savedOpenShiftId(qint64 cashRegisterId) const {
    try {
        const std::optional<QString> text = _storage.getSessionContext();
        if (!text) return std::nullopt;
        const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8());
        if (!document.isObject()) return std::nullopt;
        const QJsonObject session = document.object();
        const QJsonValue registerId = session.value(QStringLiteral("cashRegister")).toObject().value(QStringLiteral("id"));
        if (!registerId.isDouble() || registerId.toDouble() != static_cast<double>(cashRegisterId)) return std::nullopt;
        const QJsonValue shift = session.value(QStringLiteral("shift"));
        if (!shift.isObject()) return std::nullopt;
        const Shift saved = Shift::fromJson(shift.toObject());
        if (saved.isOpen()) return saved.id;
    } catch (...) {
        _log.warning(QStringLiteral("Saved shift unreadable: ") + describeError(std::current_exception()));
    }
    return std::nullopt;
}

void AuthService::saveLogin(const PinLoginRequest& request, const PinLoginResponse& response) {
    _storage.saveAccessToken(response.accessToken);
    _storage.saveUserId(QString::number(response.user.id));
    _storage.saveCashRegisterId(request.cashRegisterId);
    if (response.shift) _storage.saveShiftId(response.shift->id);
}

// Runs detached from the login that started it, so its outcome goes to the log and to no caller.
// The institution comes as a copy from that login and is not read from storage after the wait,
// when another one may be saved there.
QCoro::Task<void> AuthService::refreshAdmission(QString institutionToken) {
    std::weak_ptr<bool> alive = _alive;
    // A logout meanwhile forgot every PIN; its late answer must not bring them back.
    const quint64 logoutsBefore = _logouts.state();
    std::optional<ApiResponse> response;
    std::exception_ptr error;
    try {
        response = co_await _api.get(QStringLiteral("/auth/oflajn-dopusk"));
    } catch (...) {
        error = std::current_exception();
    }
    // Comes first, because the logout counter and the log are members of a service that may be
    // gone.
    if (!alive.lock()) co_return;
    if (_logouts.state() != logoutsBefore) {
        _log.info(QStringLiteral("Admission list not kept: the till logged out meanwhile"));
        co_return;
    }
    if (error) {
        _log.warning(QStringLiteral("Admission list not refreshed: ") + describeError(error));
        co_return;
    }
    const QJsonValue json = response->json();
    if (!json.isObject()) {
        _log.warning(QStringLiteral("Admission list not refreshed: the answer is not a map"));
        co_return;
    }
    try {
        _offlinePin.rememberAdmission(json.toObject(), institutionToken);
    } catch (...) {
        _log.warning(QStringLiteral("Admission list not stored: ") + describeError(std::current_exception()));
    }
}

// Tries a PIN by making a real login that is neither saved nor remembered, then ends it again. A
// 401 means a wrong PIN, a withdrawn access or a staff member who may not open shifts means no
// right, and whatever leaves the question open gives unknown instead of an exception.
QCoro::Task<PinVerdict> AuthService::checkPinWithBackOffice(QString pin) {
    std::weak_ptr<bool> alive = _alive;
    std::optional<QString> institution;
    std::optional<qint64> cashRegisterId;
    std::optional<QString> deviceToken;
    try {
        institution = _storage.getInstitutionToken();
        cashRegisterId = _storage.getCashRegisterId();
        deviceToken = _storage.getDeviceToken();
    } catch (...) {
        _log.error(QStringLiteral("PIN check: ") + describeError(std::current_exception()));
        co_return PinVerdict::unknown;
    }
    if (!institution) co_return PinVerdict::unknown;
    std::exception_ptr error;
    std::optional<QJsonObject> raw;
    std::optional<ApiError> refused;
    try {
        // A login needs a register. If this till has none saved, the first one of the institution
        // serves for the check; with an empty list nothing is posted and the verdict is unknown.
        if (!cashRegisterId) {
            const QList<CashRegister> registers = co_await getCashRegisters();
            if (!registers.isEmpty()) cashRegisterId = registers.first().id;
        }
        if (cashRegisterId) {
            auto posting = postLogin(PinLoginRequest{pin, *institution, *cashRegisterId, deviceToken});
            raw = co_await std::move(posting);
        }
    } catch (const ApiError& e) {
        refused = e;
    } catch (...) {
        error = std::current_exception();
    }
    if (!alive.lock()) co_return PinVerdict::unknown;
    if (error) {
        _log.warning(QStringLiteral("PIN check with the back office failed: ") + describeError(error));
        co_return PinVerdict::unknown;
    }
    if (refused) {
        _log.info(QStringLiteral("PIN check with the back office refused: ") + refused->toString());
        if (refused->status() == 401) co_return PinVerdict::wrong;
        // A staff member whose access is withdrawn is known, without the right.
        if (accessLoss(refused->status(), refused->responseJson())) co_return PinVerdict::noRight;
        co_return PinVerdict::unknown;
    }
    if (!raw) co_return PinVerdict::unknown;
    const PinVerdict verdict =
        mayOpenShift(raw->value(QStringLiteral("staff"))) ? PinVerdict::allowed : PinVerdict::noRight;
    _log.info(QStringLiteral("PIN checked with the back office on cash register %1").arg(*cashRegisterId));
    // The login made only for the check ends here, sent with its own token alone (never the till's).
    const QString token = raw->value(QStringLiteral("accessToken")).toString();
    // After this wait only the local verdict is used, so no further check on the service is
    // needed. The verdict stands even if ending the login fails.
    if (!token.isEmpty()) co_await endUnkeptLogin(token);
    co_return verdict;
}

// Takes the token as an argument because the login it ends is not, or no longer, the one in
// storage. It does not throw: a failure is one warning, given only while the service exists.
QCoro::Task<void> AuthService::endUnkeptLogin(QString accessToken) {
    std::weak_ptr<bool> alive = _alive;
    ApiRequest logout;
    logout.method = "POST";
    logout.path = QStringLiteral("/auth/logout");
    logout.headers.set("Authorization", "Bearer " + accessToken.toUtf8());
    logout.extra.insert(AuthInterceptor::kOwnAuthorization, true);
    std::exception_ptr ended;
    try {
        auto posting = postLogout(std::move(logout));
        co_await std::move(posting);
    } catch (...) {
        ended = std::current_exception();
    }
    if (ended && alive.lock()) _log.warning(QStringLiteral("Ending a login not kept failed: ") + describeError(ended));
}

// True means that a kept online login has replaced the offline one. Without a remembered offline
// login it returns false at once and sends nothing.
QCoro::Task<bool> AuthService::refreshToken() {
    if (!_offlineLogin) co_return false;
    // A copy, because a successful logIn() clears `_offlineLogin` while the register id is still
    // needed below.
    const PinLoginRequest remembered = *_offlineLogin;
    // The shift the till sells in since the offline login, as the saved session holds it.
    const std::optional<qint64> soldIn = savedOpenShiftId(remembered.cashRegisterId);
    std::weak_ptr<bool> alive = _alive;
    std::exception_ptr error;
    QString accessToken;
    std::optional<Shift> held;
    try {
        const PinLoginResponse answer = co_await logIn(remembered, false);
        accessToken = answer.accessToken;
        held = answer.shift;
    } catch (...) {
        error = std::current_exception();
    }
    if (!alive.lock()) co_return false;
    if (error) {
        _log.error(QStringLiteral("Repeating the offline login online failed: ") + describeError(error));
        // One failed repeat gives up: later calls return false until another offline login is
        // made.
        _offlineLogin.reset();
        co_return false;
    }
    // A back office that no longer holds that shift (restarted without its state) would take the
    // till's sales into no shift: the login goes through the PIN again, which checks the shift.
    if (soldIn && !(held && held->isOpen() && held->id == *soldIn)) {
        _log.warning(QStringLiteral("The back office no longer holds shift %1 of cash register %2: the renewed "
                                    "login is not kept")
                         .arg(*soldIn)
                         .arg(remembered.cashRegisterId));
        // Forgotten before anything more is sent: no request may carry it meanwhile.
        try {
            // logIn() has already saved the new token, so it has to be taken out of storage again.
            // The call below still has its own copy to end the login with.
            _storage.forgetSession();
        } catch (...) {
            _log.error(QStringLiteral("Forgetting the renewed login failed: ") + describeError(std::current_exception()));
        }
        co_await endUnkeptLogin(accessToken);
        co_return false;
    }
    _log.info(QStringLiteral("Offline login repeated online"));
    // Set before the counter, since raising the counter calls the listeners, which are handed this
    // member.
    _renewedToken = accessToken;
    try {
        _renewals.set(_renewals.state() + 1);
    } catch (...) {
        _log.error(QStringLiteral("A listener of the renewal failed: ") + describeError(std::current_exception()));
    }
    co_return true;
}

// Ends the login on this till alone: no request is sent and, unlike logout(), the logout counter
// stays, so the onLoggedOut() listeners are not called.
QCoro::Task<void> AuthService::endSession() {
    _offlineLogin.reset();
    _storage.forgetSession();
    _log.info(QStringLiteral("Login ended"));
    co_return;
}

// Tells the back office if someone is logged in, then clears the till whatever the answer was:
// without a connection the logout still works, with a warning in the log. Only a storage failure
// or the end of the service makes it throw.
QCoro::Task<void> AuthService::logout(bool keepRegister) {
    // Cleared before the wait, so that a refreshToken() called meanwhile finds no offline login to
    // repeat.
    _offlineLogin.reset();
    std::weak_ptr<bool> alive = _alive;
    bool loggedIn = false;
    try {
        loggedIn = _storage.isLoggedIn();
    } catch (...) {
        _log.error(QStringLiteral("Logout: ") + describeError(std::current_exception()));
        throw CacheException(QStringLiteral("Failed to logout"));
    }
    if (loggedIn) {
        std::exception_ptr error;
        try {
            ApiRequest request;
            request.method = "POST";
            request.path = QStringLiteral("/auth/logout");
            auto posting = postLogout(std::move(request));
            co_await std::move(posting);
        } catch (...) {
            error = std::current_exception();
        }
        if (!alive.lock()) throw CacheException(QStringLiteral("Failed to logout"));
        if (error) _log.warning(QStringLiteral("Logout call failed: ") + describeError(error));
    }
    try {
        _storage.clearForLogout(keepRegister);
    } catch (...) {
        _log.error(QStringLiteral("Logout: ") + describeError(std::current_exception()));
        throw CacheException(QStringLiteral("Failed to logout"));
    }
    _log.info(QStringLiteral("Logged out"));
    // Raised last, so listeners find the storage already cleared and hear nothing of a logout that
    // failed. A refreshAdmission() still waiting sees the changed number and drops its list.
    _logouts.set(_logouts.state() + 1);
}

// Posts the login as a repeatable change and gives back the raw JSON map, which logIn() both
// parses and hands to the offline store. `last` is shared between the tries and this coroutine,
// because the error of a try would otherwise be lost once the sending reports an unknown outcome.
QCoro::Task<QJsonObject> AuthService::postLogin(PinLoginRequest body) {
    // What the last try threw: a repeat that could not tell says its own error.
    auto last = std::make_shared<std::exception_ptr>();
    // The captures of a coroutine lambda live in the function object, not in the coroutine's own
    // frame, so that object must outlive a running try.
    const std::function<QCoro::Task<QJsonObject>()> send = [this, body, last]() -> QCoro::Task<QJsonObject> {
        ApiResponse response;
        try {
            response = co_await _api.post(QStringLiteral("/auth/login-by-pin"), body.toJson());
        } catch (...) {
            *last = std::current_exception();
            throw;
        }
        try {
            co_return bodyMap(response);
        } catch (...) {
        }
        // Answered 2xx without a login to read: it may have been made.
        ServerException unread(kUnexpected);
        // The fate records that an answer with this status did arrive, which the general text
        // alone would not show.
        unread.setFate(RequestFate::answeredWith(response.status));
        *last = std::make_exception_ptr(unread);
        throw unread;
    };
    Change<QJsonObject> change = repeatedChange(QStringLiteral("PIN login"), send);
    try {
        auto sending = sendChange(std::move(change), _log);
        co_return co_await std::move(sending);
    } catch (const OutcomeUnknownException&) {
        // The last try's own error tells logIn() more than an unknown outcome does: as an ApiError
        // it can be weighed for the offline login. If no try left an error, the exception goes on
        // unchanged.
        if (*last) std::rethrow_exception(*last);
        throw;
    }
}

// Sends the same request on a repeat, since each try works from the captured copy. Both logout()
// and endUnkeptLogin() use it, the latter with a token of its own in the headers.
QCoro::Task<void> AuthService::postLogout(ApiRequest request) {
    const std::function<QCoro::Task<Made>()> send = [this, request]() -> QCoro::Task<Made> {
        try {
            co_await _api.send(request);
        } catch (const ApiError& refused) {
            // A 401 means that the token is no longer accepted, for instance because an earlier
            // try got through, so there is no login left to end and it counts as done.
            if (refused.status() != 401) throw;
        }
        co_return Made{};
    };
    Change<Made> change = repeatedChange(QStringLiteral("Logout"), send);
    auto sending = sendChange(std::move(change), _log);
    co_await std::move(sending);
}

state::Subscription AuthService::onLoggedOut(std::function<void()> listener) {
    return _logouts.listen([listener = std::move(listener)](const quint64&, const quint64&) { listener(); });
}

// The listener gets the token as it stands when the counter is raised; the counter values
// themselves are dropped.
state::Subscription AuthService::onTokenRenewed(std::function<void(const QString& accessToken)> listener) {
    return _renewals.listen([this, listener = std::move(listener)](const quint64&, const quint64&) { listener(_renewedToken); });
}

// This getter and those below read storage without a wait. A storage error reaches the awaiting
// caller as it was thrown, not turned into a ServerException as in the requests above.
QCoro::Task<bool> AuthService::isLoggedIn() { co_return _storage.isLoggedIn(); }

QCoro::Task<std::optional<QString>> AuthService::getAccessToken() { co_return _storage.getAccessToken(); }

QCoro::Task<std::optional<QString>> AuthService::getDeviceToken() { co_return _storage.getDeviceToken(); }

QCoro::Task<std::optional<QString>> AuthService::getInstitutionToken() { co_return _storage.getInstitutionToken(); }

QCoro::Task<std::optional<qint64>> AuthService::getCashRegisterId() { co_return _storage.getCashRegisterId(); }

}  // namespace quenla
