/*
 * Builds the API client behind this provider on top of the REST client that the service locator
 * holds.
 */
#include "presentation/providers/dofiskalizaciya_provider.h"

namespace quenla {

const state::Provider<DofiskalizaciyaApi> dofiskalizaciyaApiProvider{
    QStringLiteral("dofiskalizaciyaApiProvider"),
    [](state::ProviderContainer&) { return std::make_shared<DofiskalizaciyaApi>(serviceLocator().get<ApiClient>()); }};

}  // namespace quenla
