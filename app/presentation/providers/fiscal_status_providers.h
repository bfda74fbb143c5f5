#pragma once

#include "domain/fiscal/fiscal_status.h"
#include "domain/fiscal/oflajn_prro_stan.h"
#include "presentation/providers/fiscal_receipt_provider.h"
#include "state/provider.h"
#include "state/state_notifier.h"

#include <memory>

namespace quenla {

// The last fiscal receipt fetched has an offline number. Follows fiscalReceiptProvider: a
// successful fetch with a number sets or clears it, anything else leaves it.
class PrroOflajnNotifier : public state::ValueNotifier<bool> {
public:
    explicit PrroOflajnNotifier(FiscalReceiptNotifier& receipts) : state::ValueNotifier<bool>(false) {
        _subscription = receipts.listen([this](const FiscalReceiptState&, const FiscalReceiptState& next) {
            if (const std::optional<bool> oflajn = oflajnZaStanom(next)) set(*oflajn);
        });
    }

private:
    state::Subscription _subscription;
};

inline const state::Provider<PrroOflajnNotifier> prroOflajnProvider{
    QStringLiteral("prroOflajnProvider"), [](state::ProviderContainer& container) {
        return std::make_shared<PrroOflajnNotifier>(container.read(fiscalReceiptProvider));
    }};

// The offline state of the fiscal registers, as the offline banner last read it.
inline const state::Provider<state::ValueNotifier<OflajnPrroStan>> oflajnPrroStanProvider{
    QStringLiteral("oflajnPrroStanProvider"),
    [](state::ProviderContainer&) { return std::make_shared<state::ValueNotifier<OflajnPrroStan>>(OflajnPrroStan::unknown()); }};

// Receipts waiting for fiscalisation, as the non-fiscal receipts banner last counted them.
inline const state::Provider<state::ValueNotifier<int>> nefiskalniSkilkyProvider{
    QStringLiteral("nefiskalniSkilkyProvider"),
    [](state::ProviderContainer&) { return std::make_shared<state::ValueNotifier<int>>(0); }};

}  // namespace quenla
