/*
 * Waits out the splash delay and then sends the router to one start screen, chosen from the login
 * state and the stored credentials. The timer starts onDelayEnded as a detached coroutine, which
 * gives up if the router has already left the splash and otherwise runs decideWhereToGo. Restoring
 * a session is the one wait in the decision, so the object and the route are both checked again
 * after it. A failure that reaches onDelayEnded ends at the login screen.
 */
#include "presentation/screens/splash/splash_controller.h"

#include "core/errors/exceptions.h"
#include "core/routing/app_router.h"
#include "core/utils/detached_task.h"
#include "core/utils/logger.h"
#include "presentation/providers/app_container.h"
#include "presentation/providers/start_providers.h"
#include "core/constants/storage_keys.h"

#include <exception>

namespace quenla {

namespace {

const Logger kSplashScreenLog(QStringLiteral("SplashScreen"));

// An empty stored text counts as missing, so a token saved as "" leads to the same screen as no
// token.
bool present(const std::optional<QString>& text) { return text && !text->isEmpty(); }

}  // namespace

SplashController::SplashController(QObject* parent) : SplashController(appContainer(), parent) {}

SplashController::SplashController(state::ProviderContainer& container, QObject* parent)
    : QObject(parent), _container(container), _delay(appClock().createTimer()) {
    _delay->setSingleShot(true);
    connect(_delay.get(), &AppTimer::timeout, this, [this] { startDetached(onDelayEnded(), QStringLiteral("Splash: deciding where to go")); });
    _delay->start(kDelayMs);
}

// Waiting coroutines hold _alive weakly and test whether it still locks, so it is the release of
// the member with the object that stops them.
SplashController::~SplashController() { *_alive = false; }

bool SplashController::shown() const {
    return _container.read(routerProvider).path() == paths::splash;
}

void SplashController::go(const QString& path) { _container.read(routerProvider).go(path); }

QCoro::Task<void> SplashController::onDelayEnded() {
    std::weak_ptr<bool> alive = _alive;
    if (_decided) co_return;
    const QString location = _container.read(routerProvider).location();
    if (location != paths::splash) {
        kSplashScreenLog.info(QStringLiteral("Already navigated away from splash (current: %1), skipping navigation").arg(location));
        emit finished();
        co_return;
    }
    std::exception_ptr error;
    try {
        co_await decideWhereToGo();
    } catch (...) {
        // Kept until the check below, because the jump that follows the report needs the object to
        // be there still.
        error = std::current_exception();
    }
    if (!alive.lock()) co_return;
    if (error) {
        kSplashScreenLog.error(QStringLiteral("could not decide where to go: ") + describeError(error));
        // The decision may have jumped before it failed; only a till still on the splash is sent
        // to the login.
        if (shown()) go(paths::login);
    }
    emit finished();
}

// The first match wins, so the order of the tests is the rule. A till with an institution token
// and an access token but no register id passes over the restore and ends at the register
// selection.
QCoro::Task<void> SplashController::decideWhereToGo() {
    std::weak_ptr<bool> alive = _alive;
    const bool authenticated = _container.read(loginStateProvider).isAuthenticated();
    kSplashScreenLog.info(QStringLiteral("isAuthenticated = ") + logFlag(authenticated));
    // Set before the first wait, so onDelayEnded would return at once if it were entered again
    // during a restore.
    _decided = true;
    emit decidedChanged();
    if (authenticated) {
        go(paths::home);
        co_return;
    }

    StorageService& storage = _container.read(storageServiceProvider);
    if (storage.readBool(storage_keys::kPrivacyPolicyAccepted) != true) {
        go(paths::permissions);
        co_return;
    }
    if (present(storage.getKitchenKey())) {
        go(paths::kitchen);
        co_return;
    }

    const bool institutionToken = present(storage.getInstitutionToken());
    const std::optional<qint64> cashRegisterId = storage.getCashRegisterId();
    const bool accessToken = present(storage.getAccessToken());
    // Only the presence of each token is logged, not its text; the register id is written out.
    kSplashScreenLog.info(QStringLiteral("Checking stored credentials - institutionToken: %1, cashRegisterId: %2, accessToken: %3")
                  .arg(logFlag(institutionToken),
                       cashRegisterId ? QString::number(*cashRegisterId) : QStringLiteral("null"), logFlag(accessToken)));
    if (!institutionToken) {
        go(paths::login);
        co_return;
    }
    if (accessToken && cashRegisterId) {
        std::optional<SessionContext> restored;
        try {
            restored = co_await _container.read(sessionRestoreProvider).restoreSession();
        } catch (...) {
            if (alive.lock()) kSplashScreenLog.warning(QStringLiteral("Failed to restore session: ") + describeError(std::current_exception()));
        }
        // The restore can take a while, and a jump now would pull the user away from a screen
        // opened in the meantime.
        if (!alive.lock() || !shown()) co_return;
        if (restored) {
            // Money taken before a stop is owed: its completion goes now, with the stored login.
            _container.read(owedAtStartProvider).send();
            go(paths::lock);
            co_return;
        }
    }
    go(paths::cashRegisterSelection);
}

}  // namespace quenla
