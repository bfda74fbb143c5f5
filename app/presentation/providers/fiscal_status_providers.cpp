/*
 * Registers one holder that follows the fetched receipts and two plain values that start at
 * unknown and at 0 until other code sets them. Each factory returns a shared object, so whoever
 * reads the provider works on the same holder.
 */
#include "presentation/providers/fiscal_status_providers.h"

namespace quenla {

const state::Provider<FiscalOfflineNotifier> fiscalOfflineProvider{
    QStringLiteral("fiscalOfflineProvider"), [](state::ProviderContainer& container) {
        return std::make_shared<FiscalOfflineNotifier>(container.read(fiscalReceiptProvider));
    }};
const state::Provider<state::ValueNotifier<FiscalOfflineState>> fiscalOfflineStateProvider{
    QStringLiteral("fiscalOfflineStateProvider"),
    [](state::ProviderContainer&) { return std::make_shared<state::ValueNotifier<FiscalOfflineState>>(FiscalOfflineState::unknown()); }};
const state::Provider<state::ValueNotifier<int>> nonFiscalCountProvider{
    QStringLiteral("nonFiscalCountProvider"),
    [](state::ProviderContainer&) { return std::make_shared<state::ValueNotifier<int>>(0); }};

}  // namespace quenla
