/*
 * Takes the user through accepting the privacy policy and on to the next page. An acceptance found
 * in storage at start and a fresh one both end in afterAccept(), which picks the next path by the
 * stored institution token. Navigation happens only while the router is still on the policy path,
 * so a late call cannot pull the user away from another page. A failed write is logged and leaves
 * the user on the page.
 */
#include "presentation/screens/privacy/privacy_policy_controller.h"

#include "core/config/app_version.h"
#include "core/constants/site_links.h"
#include "core/errors/crash_trail.h"
#include "core/errors/entry_guard.h"
#include "core/errors/exceptions.h"
#include "core/localization/localization.h"
#include "core/routing/app_router.h"
#include "core/utils/logger.h"
#include "presentation/providers/app_container.h"
#include "presentation/providers/start_providers.h"
#include "presentation/widgets/common/toast_notification.h"
#include "core/constants/storage_keys.h"

#include <QTimer>

#include <exception>

namespace quenla {

namespace {
const Logger kPrivacyPolicyScreenLog(QStringLiteral("PrivacyPolicyScreen"));
}

PrivacyPolicyController::PrivacyPolicyController(QObject* parent) : PrivacyPolicyController(appContainer(), parent) {}

PrivacyPolicyController::PrivacyPolicyController(state::ProviderContainer& container, QObject* parent)
    : QObject(parent), _container(container) {
    // Already accepted: move on as after accept, once the page is built.
    QTimer::singleShot(0, this, [this] {
        // Runs from the event loop with no caller of ours to catch, and Qt does not support
        // exceptions leaving a handler. After a failed read the page stays open for a manual
        // accept.
        try {
            if (_container.read(storageServiceProvider).readBool(storage_keys::kPrivacyPolicyAccepted) == true &&
                shown())
                afterAccept();
        } catch (const std::exception& error) {
            kPrivacyPolicyScreenLog.error(QStringLiteral("Reading the acceptance failed: ") + errorText(error));
        }
    });
}

PrivacyPolicyController::~PrivacyPolicyController() { *_alive = false; }

QString PrivacyPolicyController::version() const { return AppVersion::version(); }

bool PrivacyPolicyController::shown() const {
    return _container.read(routerProvider).path() == paths::privacyPolicy;
}

void PrivacyPolicyController::setBusy(bool busy) {
    if (_busy == busy) return;
    _busy = busy;
    emit busyChanged();
}

void PrivacyPolicyController::afterAccept() {
    const std::optional<QString> token = _container.read(storageServiceProvider).getInstitutionToken();
    if (!shown()) return;
    // A stored but empty token counts as none and leads to the login.
    _container.read(routerProvider).go(token && !token->isEmpty() ? paths::cashRegisterSelection : paths::login);
}

void PrivacyPolicyController::accept() {
    if (_busy) return;
    setBusy(true);
    try {
        // Written before moving on: if this throws, afterAccept() is not reached and the page
        // stays.
        _container.read(storageServiceProvider).writeBool(storage_keys::kPrivacyPolicyAccepted, true);
        if (shown()) afterAccept();
    } catch (const std::exception& error) {
        // Left to the crash trail, as an error nobody handled; the user may try again.
        writeCrashToDeviceLog(crashLogLine(error, currentStackTrace()));
    } catch (...) {
        writeCrashToDeviceLog(crashLogLine(QStringLiteral("unknown"), QStringLiteral("non-standard exception")));
    }
    // Reached after success and after either catch, so a failed write does not leave accept()
    // blocked by its busy check.
    setBusy(false);
}

void PrivacyPolicyController::declineConfirmed() {
    guardEntry("PrivacyPolicy.declineConfirmed", [&] {
        ToastNotification::warning(translate(QStringLiteral("privacyPolicy.mustAccept")));
    });
}

void PrivacyPolicyController::openFullPolicy() {
    guardEntry("PrivacyPolicy.openFullPolicy", [&] {
        const QString link = SiteLinks::privacy(translator().locale());
        bool opened = false;
        try {
            // A throw leaves opened false, so it ends in the same toast as a plain refusal, with
            // two warnings in the log.
            opened = _container.read(linkOpenerProvider).openUrl(QUrl(link));
        } catch (const std::exception& error) {
            kPrivacyPolicyScreenLog.warning(QStringLiteral("Opening the policy failed: ") + errorText(error));
        }
        if (!opened) {
            kPrivacyPolicyScreenLog.warning(QStringLiteral("Could not open ") + link);
            ToastNotification::error(translate(QStringLiteral("privacy.openFailed")));
        }
    });
}

}  // namespace quenla
