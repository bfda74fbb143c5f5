#pragma once

#include <QUrl>

namespace quenla {

// True when the till may talk to this server: https and wss always, plain http and ws only
// on a loopback host (the demo back office), where nothing crosses a network.
bool isAllowedServerAddress(const QUrl& address);

}  // namespace quenla
