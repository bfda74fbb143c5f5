#include "presentation/providers/payment/sertifikat_provider.h"

#include "core/di/service_locator.h"

namespace quenla {

const state::Provider<SertifikatApi> sertifikatApiProvider{
    QStringLiteral("sertifikatApiProvider"), [](state::ProviderContainer&) {
        // The locator owns the client for the whole process.
        return std::make_shared<SertifikatApi>(serviceLocator().get<ApiClient>());
    }};

}  // namespace quenla
