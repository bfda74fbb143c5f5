#pragma once

#include "core/network/api_transport.h"
#include "services/display/keep_awake.h"
#include "services/websocket/kitchen_socket.h"

#include <state/provider.h>

namespace quenla {

// Where the kitchen board's calls and channel go: the deployment's kitchen server.
struct KitchenServer {
    ApiSettings api;
    KitchenSocket::Settings socket;
};

extern const state::Provider<KitchenServer> kitchenServerProvider;
// The platform's way to keep the display awake.
extern const state::Provider<KeepAwake> keepAwakeProvider;

}  // namespace quenla
