#include "presentation/providers/client_provider.h"

namespace quenla {

const state::Provider<ClientHolder> clientProvider{
    QStringLiteral("clientProvider"),
    [](state::ProviderContainer&) -> std::shared_ptr<ClientHolder> { return std::make_shared<InMemoryClientHolder>(); }};

}  // namespace quenla
