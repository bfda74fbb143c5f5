#pragma once

#include "core/network/api_transport.h"
#include "services/display/keep_awake.h"
#include "services/websocket/kuhnya_soket.h"

#include <state/provider.h>

namespace quenla {

// Where the kitchen board's calls and channel go: the deployment's kitchen server.
struct KuhnyaServer {
    ApiSettings api;
    KuhnyaSoket::Settings soket;
};

extern const state::Provider<KuhnyaServer> kuhnyaServerProvider;
// The platform's way to keep the display awake.
extern const state::Provider<KeepAwake> keepAwakeProvider;

}  // namespace quenla
