/*
 * Supplies the kitchen server's settings, the calls' part from the api's defaults and the
 * channel's part from configuration, together with the platform's keep-awake object, which is
 * shared through its provider.
 */
#include "presentation/providers/kitchen_providers.h"

#include "data/datasources/remote/kitchen_api.h"

namespace quenla {

const state::Provider<KitchenServer> kitchenServerProvider(QStringLiteral("kuhnyaServerProvider"), [](state::ProviderContainer&) {
    return std::make_shared<KitchenServer>(KitchenServer{KitchenApi::defaultSettings(), KitchenSocket::Settings::fromConfig()});
});

const state::Provider<KeepAwake> keepAwakeProvider(QStringLiteral("keepAwakeProvider"),
                                                   [](state::ProviderContainer&) { return platformKeepAwake(); });

}  // namespace quenla
