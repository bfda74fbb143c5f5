#pragma once

#include "domain/fiscal/fiscal_status.h"
#include "data/models/oflajn_prro_stan.h"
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

extern const state::Provider<PrroOflajnNotifier> prroOflajnProvider;

// The offline state of the fiscal registers, as the offline banner last read it.
extern const state::Provider<state::ValueNotifier<OflajnPrroStan>> oflajnPrroStanProvider;

// Receipts waiting for fiscalisation, as the non-fiscal receipts banner last counted them.
extern const state::Provider<state::ValueNotifier<int>> nefiskalniSkilkyProvider;

}  // namespace quenla
