/*
 * Moves the user on from the permissions page to the privacy policy: the constructor queues one
 * call, which runs from the event loop and changes the router's path.
 */
#include "presentation/screens/privacy/permissions_controller.h"

#include "core/routing/app_router.h"
#include "presentation/providers/app_container.h"

#include <QTimer>

namespace quenla {

PermissionsController::PermissionsController(QObject* parent) : PermissionsController(appContainer(), parent) {}

PermissionsController::PermissionsController(state::ProviderContainer& container, QObject* parent)
    : QObject(parent), _container(container) {
    // Queued, so the page is built before the router replaces it.
    QTimer::singleShot(0, this, [this] {
        router::Router& router = _container.read(routerProvider);
        // Skipped when the router has already moved to another path.
        if (router.path() == paths::permissions) router.go(paths::privacyPolicy);
    });
}

}  // namespace quenla
