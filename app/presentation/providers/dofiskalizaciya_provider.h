#pragma once

#include "core/di/service_locator.h"
#include "core/network/api_client.h"
#include "data/datasources/remote/dofiskalizaciya_api.h"
#include "state/provider.h"

#include <memory>

namespace quenla {

// The client of the receipts waiting for fiscalisation, over the shared REST client.
inline const state::Provider<DofiskalizaciyaApi> dofiskalizaciyaApiProvider{
    QStringLiteral("dofiskalizaciyaApiProvider"),
    [](state::ProviderContainer&) { return std::make_shared<DofiskalizaciyaApi>(serviceLocator().get<ApiClient>()); }};

}  // namespace quenla
