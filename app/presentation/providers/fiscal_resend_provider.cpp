/*
 * Builds the resend client on top of the REST client that the service locator holds.
 */
#include "presentation/providers/fiscal_resend_provider.h"

namespace quenla {

const state::Provider<FiscalResendApi> fiscalResendApiProvider{
    QStringLiteral("fiscalResendApiProvider"),
    [](state::ProviderContainer&) { return std::make_shared<FiscalResendApi>(serviceLocator().get<ApiClient>()); }};

}  // namespace quenla
