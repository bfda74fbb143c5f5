#include "presentation/providers/payment/certificate_provider.h"

#include "core/di/service_locator.h"

namespace quenla {

const state::Provider<CertificateApi> certificateApiProvider{
    QStringLiteral("certificateApiProvider"), [](state::ProviderContainer&) {
        // The locator owns the client for the whole process.
        return std::make_shared<CertificateApi>(serviceLocator().get<ApiClient>());
    }};

}  // namespace quenla
