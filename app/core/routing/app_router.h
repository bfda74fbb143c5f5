#pragma once

#include "router/router.h"
#include "state/provider.h"
#include "state/state_notifier.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace quenla {

namespace paths {
inline const QString splash = QStringLiteral("/");
inline const QString permissions = QStringLiteral("/permissions");
inline const QString privacyPolicy = QStringLiteral("/privacy-policy");
inline const QString login = QStringLiteral("/login");
inline const QString cashRegisterSelection = QStringLiteral("/cash-register-selection");
inline const QString lock = QStringLiteral("/lock");
inline const QString kitchen = QStringLiteral("/kuhnya");
inline const QString kitchenPairing = QStringLiteral("/kuhnya-privyazka");
inline const QString home = QStringLiteral("/home");
}  // namespace paths

// The nine paths, in the order of the table.
const QStringList& appPaths();
// A path's name: the path without its leading "/", "splash" for "/".
QString pathName(const QString& path);

// Where to go instead of `location`, or nothing to stay.
std::optional<QString> redirectFor(const QString& location, bool isLoading, bool isAuthenticated);

// What the redirect reads of the login state; the login state holder provides it.
class LoginStateSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool isLoading() const = 0;
    virtual bool isAuthenticated() const = 0;

signals:
    // Any change of the login state, whatever field changed.
    void changed();
};

// A login state set by hand: nobody logged in until told otherwise.
class SimpleLoginState final : public LoginStateSource {
    Q_OBJECT
public:
    using LoginStateSource::LoginStateSource;
    bool isLoading() const override { return _loading; }
    bool isAuthenticated() const override { return _authenticated; }
    void set(bool loading, bool authenticated);

private:
    bool _loading = false;
    bool _authenticated = false;
};

// The login state holder (authProvider) seen as a LoginStateSource; defined beside it.
std::shared_ptr<LoginStateSource> authLoginState(state::ProviderContainer& container);

// The login state the router listens to: the login state holder's; tests override it.
extern const state::Provider<LoginStateSource> loginStateProvider;

void logRedirect(const QString& path, const LoginStateSource& login, const std::optional<QString>& target);

// The one router: starts at "/", redirects with redirectFor on every navigation and again on
// every change of the login state, logging each decision.
extern const state::Provider<router::Router> routerProvider;


// The index of the visible home-screen tab; 0 at first.
extern const state::Provider<state::ValueNotifier<int>> currentTabProvider;

// Switches the home screen's tab from outside it; 1 at first.
class TabNavigationNotifier : public state::StateNotifier<int> {
public:
    explicit TabNavigationNotifier(state::ValueNotifier<int>& currentTab) : StateNotifier(1), _currentTab(currentTab) {}
    void navigateTo(int index) {
        setState(index);
        _currentTab.set(index);
    }

private:
    state::ValueNotifier<int>& _currentTab;
};

extern const state::Provider<TabNavigationNotifier> tabNavigationProvider;

}  // namespace quenla
