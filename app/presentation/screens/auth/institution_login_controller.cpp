/*
 * Backs the entry of the institution token. submit() validates the text and, when it passes,
 * starts check() as a detached coroutine; check() asks the auth provider and then either reports
 * the failure or routes on to the cash-register selection. The loading flag lets one check run at
 * a time, and the validation key holds the message at the field, whether local validation or the
 * back office caused it. The coroutine can outlive the object, so it tests the shared alive flag
 * before it touches members again.
 */
#include "presentation/screens/auth/institution_login_controller.h"

#include "core/config/app_version.h"
#include "core/errors/entry_guard.h"
#include "core/errors/exceptions.h"
#include "core/localization/localization.h"
#include "core/routing/app_router.h"
#include "core/utils/detached_task.h"
#include "core/utils/logger.h"
#include "presentation/providers/app_container.h"
#include "presentation/providers/auth_provider.h"
#include "presentation/widgets/common/toast_notification.h"

#include <QClipboard>
#include <QGuiApplication>

namespace quenla {

namespace {
const Logger kInstitutionLoginScreenLog(QStringLiteral("InstitutionLoginScreen"));
}

InstitutionLoginController::InstitutionLoginController(QObject* parent)
    : InstitutionLoginController(appContainer(), parent) {}

InstitutionLoginController::InstitutionLoginController(state::ProviderContainer& container, QObject* parent)
    : QObject(parent), _container(container) {}

// A check() still waiting holds a weak pointer to _alive. Once this object is gone the lock fails,
// and the coroutine returns without touching its members.
InstitutionLoginController::~InstitutionLoginController() { *_alive = false; }

QString InstitutionLoginController::version() const { return AppVersion::version(); }

void InstitutionLoginController::setToken(const QString& token) {
    if (_token == token) return;
    _token = token;
    emit tokenChanged();
    // A message already shown follows the token: it goes as soon as the token is valid.
    if (_validationKey.isEmpty()) return;
    // After an empty submit has shown "required", the first character typed turns the key into
    // "minLength" and the tenth clears it. An unknown-token message goes at the first edit that
    // leaves a long enough token.
    const QString key = validate(_token);
    if (key == _validationKey) return;
    _validationKey = key;
    emit validationKeyChanged();
}

void InstitutionLoginController::setLoading(bool loading) {
    if (_isLoading == loading) return;
    _isLoading = loading;
    emit isLoadingChanged();
}

QString InstitutionLoginController::validate(const QString& token) {
    if (token.isEmpty()) return QStringLiteral("auth.institutionToken.validation.required");
    if (token.size() < kMinTokenLength) return QStringLiteral("auth.institutionToken.validation.minLength");
    return {};
}

// Rethrows the stored exception so that the catch clauses can sort it by type. Only the 404 sets
// atField; the other failures become a passing notice.
LoginNotice InstitutionLoginController::failureNotice(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const UnauthorizedException&) {
        return {QStringLiteral("auth.institutionToken.invalidToken"), {}};
    } catch (const ServerException& e) {
        // The back office knows no institution of this token.
        if (e.statusCode() == 404) return {QStringLiteral("auth.institutionToken.unknownToken"), {}, true};
        return {QStringLiteral("auth.institutionToken.serverError"), {{QStringLiteral("error"), e.message()}}};
    } catch (const NetworkException&) {
        return {QStringLiteral("auth.institutionToken.networkError"), {}};
    } catch (const TimeoutException&) {
        return {QStringLiteral("auth.institutionToken.timeout"), {}};
    } catch (...) {
        return {QStringLiteral("auth.institutionToken.error"), {{QStringLiteral("error"), describeError(error)}}};
    }
}

void InstitutionLoginController::toggleTokenHidden() {
    _tokenHidden = !_tokenHidden;
    emit tokenHiddenChanged();
}

void InstitutionLoginController::paste() {
    guardEntry("InstitutionLogin.paste", [&] {
        const QString text = QGuiApplication::clipboard()->text();
        if (!text.isEmpty()) setToken(text);
    });
}

void InstitutionLoginController::submit() {
    guardEntry("InstitutionLogin.submit", [&] {
        if (_isLoading) return;
        const QString key = validate(_token);
        if (_validationKey != key) {
            _validationKey = key;
            emit validationKeyChanged();
        }
        if (!key.isEmpty()) return;
        // Raised before the coroutine starts, so a second tap during the check is dropped by the
        // test above.
        setLoading(true);
        startDetached(check(_token.trimmed()), QStringLiteral("InstitutionLogin: checking the token"));
    });
}

QCoro::Task<void> InstitutionLoginController::check(QString token) {
    std::weak_ptr<bool> alive = _alive;
    std::exception_ptr error;
    QString title;
    try {
        const InstitutionCheckResponse answer = co_await _container.read(authProvider).checkInstitution(token);
        title = answer.title;
    } catch (...) {
        // Kept instead of handled here, so that on both outcomes the alive test comes before any
        // use of the members.
        error = std::current_exception();
    }
    if (!alive.lock()) co_return;
    // The user may have left the login page during the wait; then no message appears and the route
    // is not changed.
    const bool shown = _container.read(routerProvider).path() == paths::login;
    if (error) {
        kInstitutionLoginScreenLog.warning(QStringLiteral("Institution check failed: ") + describeError(error));
        if (shown) {
            const LoginNotice notice = failureNotice(error);
            if (notice.atField) {
                _validationKey = notice.key;
                emit validationKeyChanged();
            } else {
                SnackBarUtils::showError(translate(notice.key, notice.params));
            }
        }
    } else if (shown) {
        SnackBarUtils::showSuccess(
            translate(QStringLiteral("auth.institutionToken.success"), {{QStringLiteral("name"), title}}));
        _container.read(routerProvider).go(paths::cashRegisterSelection);
    }
    // Reached on success and failure, shown or not; without it submit() would stay blocked.
    setLoading(false);
    emit checkEnded();
}

void InstitutionLoginController::openKitchenPairing() {
    guardEntry("InstitutionLogin.openKitchenPairing", [&] {
     _container.read(routerProvider).go(paths::kitchenPairing); 
    });
}

}  // namespace quenla
