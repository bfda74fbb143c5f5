/*
 * Supplies the kitchen server's settings, with the calls' part from the api's defaults and the
 * channel's part from configuration, and the platform's keep-awake object behind a provider of its
 * own.
 */
#include "presentation/providers/kuhnya_providers.h"

#include "data/datasources/remote/kuhnya_api.h"

namespace quenla {

const state::Provider<KuhnyaServer> kuhnyaServerProvider(QStringLiteral("kuhnyaServerProvider"), [](state::ProviderContainer&) {
    return std::make_shared<KuhnyaServer>(KuhnyaServer{KuhnyaApi::defaultSettings(), KuhnyaSoket::Settings::fromConfig()});
});

const state::Provider<KeepAwake> keepAwakeProvider(QStringLiteral("keepAwakeProvider"),
                                                   [](state::ProviderContainer&) { return platformKeepAwake(); });

}  // namespace quenla
