#pragma once

#include <QUrl>

namespace quenla {

// True when the till may talk to this server: https and wss always, plain http and ws only
// on a loopback host (the demo back office), where nothing crosses a network.
bool isAllowedServerAddress(const QUrl& address);

// True when a redirect from `from` to `to` may be followed: both meet the rule above and `to`
// stays on the origin of `from` (scheme, host and port). So a redirect never leads to another
// host, this machine or the LAN included, nor down to plain http.
bool isAllowedRedirect(const QUrl& from, const QUrl& to);

}  // namespace quenla
