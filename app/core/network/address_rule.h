#pragma once

#include <QList>
#include <QUrl>

namespace quenla {

// True when the till may talk to this server: https and wss always, plain http and ws only
// on a loopback host (the demo back office), where nothing crosses a network.
bool isAllowedServerAddress(const QUrl& address);

// True when a redirect from `from` to `to` may be followed: both meet the rule above and `to`
// stays on the origin of `from` (scheme, host and port). So a redirect never leads to another
// host, this machine or the LAN included, nor down to plain http.
bool isAllowedRedirect(const QUrl& from, const QUrl& to);

// True when `address` lies under `base`: the same scheme, host and port, and a path inside the
// base's path once "." and ".." are resolved.
bool isUnder(const QUrl& address, const QUrl& base);

// True when a picture may be fetched from `address`: it meets the rule above and lies under one of
// `origins` (the picture base, the back office's own origin).
bool isAllowedPictureAddress(const QUrl& address, const QList<QUrl>& origins);

}  // namespace quenla
