/*
 * Decides from the login state which screen a navigation may reach, and wires that decision into
 * the router. The router's callback asks redirectFor, logs the answer and hands it back. A
 * changed() from the login state makes the router refresh, so a login or logout can move the user
 * without a navigation of their own. The tab providers share one index, which the tab notifier
 * writes.
 */
#include "core/routing/app_router.h"

#include "core/utils/logger.h"

namespace quenla {

namespace {

const Logger kRouterRedirectLog(QStringLiteral("Router redirect"));

bool isKitchenPath(const QString& path) { return path == paths::kitchen || path == paths::kitchenPairing; }

bool isPublicPath(const QString& path) {
    return path == paths::permissions || path == paths::privacyPolicy || path == paths::login ||
           path == paths::cashRegisterSelection || path == paths::lock;
}

}  // namespace

const QStringList& appPaths() {
    static const QStringList list = {paths::splash, paths::permissions, paths::privacyPolicy,
                                     paths::login,  paths::cashRegisterSelection, paths::lock,
                                     paths::kitchen, paths::kitchenPairing, paths::home};
    return list;
}

QString pathName(const QString& path) { return path == paths::splash ? QStringLiteral("splash") : path.mid(1); }

std::optional<QString> redirectFor(const QString& location, bool isLoading, bool isAuthenticated) {
    const QString path = router::pathOf(location);
    // Kitchen paths skip the login checks altogether, so neither loading nor a missing login moves
    // them.
    if (isKitchenPath(path)) return std::nullopt;
    const bool open = path == paths::splash || isPublicPath(path);
    if (isLoading && !open) return paths::splash;
    // With no login, "/home" goes to "/", while "/lock" stays because it is public. Counting the
    // splash path as open keeps it from redirecting to itself.
    if (!isAuthenticated && !open) return paths::splash;
    if (isAuthenticated && path == paths::login) return paths::home;
    return std::nullopt;
}

void logRedirect(const QString& path, const LoginStateSource& login, const std::optional<QString>& target) {
    kRouterRedirectLog.info(QStringLiteral("location=%1, isAuth=%2, isLoading=%3 -> %4")
                  .arg(path, login.isAuthenticated() ? QStringLiteral("true") : QStringLiteral("false"),
                       login.isLoading() ? QStringLiteral("true") : QStringLiteral("false"),
                       target.value_or(QStringLiteral("stays"))));
}

void SimpleLoginState::set(bool loading, bool authenticated) {
    // Both fields are written before the signal, so a listener that works out a redirect sees a
    // matching pair.
    if (loading == _loading && authenticated == _authenticated) return;
    _loading = loading;
    _authenticated = authenticated;
    emit changed();
}

const state::Provider<LoginStateSource> loginStateProvider{
    QStringLiteral("loginStateProvider"),
    [](state::ProviderContainer& container) { return authLoginState(container); }};
const state::Provider<router::Router> routerProvider{
    QStringLiteral("routerProvider"), [](state::ProviderContainer& container) -> std::shared_ptr<router::Router> {
        LoginStateSource& login = container.read(loginStateProvider);
        auto router = std::make_shared<router::Router>(appPaths(), [&login](const QString& location) {
            const QString path = router::pathOf(location);
            const std::optional<QString> target = redirectFor(path, login.isLoading(), login.isAuthenticated());
            logRedirect(path, login, target);
            return target;
        });
        // Connected before start, so a login change during the first navigation is not missed; the
        // connection ends when the router is destroyed.
        QObject::connect(&login, &LoginStateSource::changed, router.get(), &router::Router::refresh);
        router->start(paths::splash);
        return router;
    }};
const state::Provider<state::ValueNotifier<int>> currentTabProvider{
    QStringLiteral("currentTabProvider"),
    [](state::ProviderContainer&) { return std::make_shared<state::ValueNotifier<int>>(0); }};
const state::Provider<TabNavigationNotifier> tabNavigationProvider{
    QStringLiteral("tabNavigationProvider"), [](state::ProviderContainer& container) {
        // Creating the notifier leaves the visible tab at 0 although its own state starts at 1;
        // navigateTo writes the same index to both.
        return std::make_shared<TabNavigationNotifier>(container.read(currentTabProvider));
    }};

}  // namespace quenla
