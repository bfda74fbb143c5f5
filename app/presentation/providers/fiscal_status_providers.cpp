#include "presentation/providers/fiscal_status_providers.h"

namespace quenla {

const state::Provider<PrroOflajnNotifier> prroOflajnProvider{
    QStringLiteral("prroOflajnProvider"), [](state::ProviderContainer& container) {
        return std::make_shared<PrroOflajnNotifier>(container.read(fiscalReceiptProvider));
    }};
const state::Provider<state::ValueNotifier<OflajnPrroStan>> oflajnPrroStanProvider{
    QStringLiteral("oflajnPrroStanProvider"),
    [](state::ProviderContainer&) { return std::make_shared<state::ValueNotifier<OflajnPrroStan>>(OflajnPrroStan::unknown()); }};
const state::Provider<state::ValueNotifier<int>> nefiskalniSkilkyProvider{
    QStringLiteral("nefiskalniSkilkyProvider"),
    [](state::ProviderContainer&) { return std::make_shared<state::ValueNotifier<int>>(0); }};

}  // namespace quenla
