/*
 * Signs in to the demo back office once and leaves the result in a folder's stores, so that a
 * program started on them finds an institution already saved. The entry function builds the API
 * client and the authentication and session services over the two stores, then runs the login
 * coroutine to its end. The login hands the chosen register and the server's answer to the session
 * service. Afterwards the event loop is turned until the background fetch has stored the admission
 * list, since returning earlier would leave the folder incomplete.
 */
#include "support/saved_institution.h"

#include "core/errors/exceptions.h"
#include "core/network/api_client.h"
#include "core/network/session_cut_off.h"
#include "services/auth/auth_service.h"
#include "services/auth/offline_pin.h"
#include "services/session/session_service.h"
#include "services/storage/local_stores.h"
#include "core/constants/storage_keys.h"
#include "services/storage/storage_service.h"
#include "support/task_result.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>

#include <stdexcept>

namespace quenla::bench {

namespace {

const QString kDemoInstitution = QStringLiteral("demo-kavarnia-2024");
const QString kDemoPin = QStringLiteral("1111");

// Fills the callback AuthService asks for and completes at once, whatever number it gets.
QCoro::Task<void> noSwitch(qint64) { co_return; }

// Puts the step's name before the error's text, as in "login: ...", and throws it as the one type
// callers have to catch.
[[noreturn]] void fail(const QString& step, const std::exception_ptr& error) {
    throw std::runtime_error((step + QStringLiteral(": ") + describeError(error)).toStdString());
}

// A coroutine taking references: the caller keeps all three objects alive until it has finished.
QCoro::Task<void> login(AuthService& auth, SessionService& session, SavedInstitution& saved) {
    const QString token = saved.institutionToken;
    const InstitutionCheckResponse check = co_await auth.checkInstitution(token);
    const QList<CashRegister> registers = co_await auth.getCashRegisters();
    // first() on an empty list is undefined, so this test must come before it.
    if (registers.isEmpty()) throw std::runtime_error("the back office lists no cash register");
    const CashRegister chosen = registers.first();
    saved.cashRegisterId = chosen.id;
    const PinLoginRequest request{saved.pin, token, chosen.id, std::nullopt};
    const PinLoginResponse answer = co_await auth.loginByPin(request);
    // The institution in the login's answer wins; the earlier check stands in when the answer
    // carries none.
    const SessionInstitution institution =
        SessionInstitution::fromCheckResponse(answer.institution ? *answer.institution : check, token);
    const SessionCashRegister cashRegister{chosen.id, chosen.name, chosen.isFiscal, std::nullopt};
    co_await session.initializeSession(cashRegister, institution, answer.legalEntities, answer);
}

}  // namespace

SavedInstitution prepareSavedInstitution(const QString& folder, const QUrl& backofficeUrl) {
    // The services below hold on to these stores, so the stores are declared first and destroyed
    // last.
    std::unique_ptr<prefs::PreferencesStore> preferences = openPreferencesStore(folder);
    std::unique_ptr<securestore::SecureStore> secure = openSecureStore(folder);
    StorageService storage(*secure, *preferences);
    storage.writeBool(storage_keys::kPrivacyPolicyAccepted, true);

    QUrl base = backofficeUrl;
    // setPath() replaces any path the given address had.
    base.setPath(QStringLiteral("/pos-api"));
    ApiClient api(ApiSettings{base, 10000, 10000});
    OfflinePin offlinePin{PinSecureStore(*secure)};
    AuthService auth(api, storage, noSwitch, offlinePin);
    SessionCutOff sessionCutOff;
    // The client and the authentication service need each other, so the interceptor is added once
    // both exist.
    api.setupAuthInterceptor(auth, sessionCutOff);
    SessionService session(storage);

    SavedInstitution saved{kDemoInstitution, kDemoPin, 0};
    if (const std::exception_ptr error = test::runVoid(login(auth, session, saved))) fail(QStringLiteral("login"), error);

    // The login fetches the admission list in the background.
    const QString listKey = OfflinePin::admissionKey(saved.institutionToken);
    QDeadlineTimer deadline(10000);
    // There is no handle on the background fetch to wait for, so the store itself is polled, with
    // events processed in between to let the fetch advance.
    while (!secure->read(listKey) && !deadline.hasExpired()) {
        QEventLoop().processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    // The loop also ends at its deadline, so the key is looked up once more.
    if (!secure->read(listKey)) throw std::runtime_error("the admission list was not kept");
    if (!storage.getSessionContext()) throw std::runtime_error("the session was not saved");
    return saved;
}

}  // namespace quenla::bench
