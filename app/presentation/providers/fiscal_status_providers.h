#pragma once

#include "domain/fiscal/fiscal_status.h"
#include "data/models/fiscal_offline_state.h"
#include "presentation/providers/fiscal_receipt_provider.h"
#include "state/provider.h"
#include "state/state_notifier.h"

#include <memory>

namespace quenla {

// The last fiscal receipt fetched has an offline number. Follows fiscalReceiptProvider: a
// successful fetch with a number sets or clears it, anything else leaves it.
class FiscalOfflineNotifier : public state::ValueNotifier<bool> {
public:
    explicit FiscalOfflineNotifier(FiscalReceiptNotifier& receipts) : state::ValueNotifier<bool>(false) {
        _subscription = receipts.listen([this](const FiscalReceiptState&, const FiscalReceiptState& next) {
            if (const std::optional<bool> offline = offlineFromState(next)) set(*offline);
        });
    }

private:
    state::Subscription _subscription;
};

extern const state::Provider<FiscalOfflineNotifier> fiscalOfflineProvider;

// The offline state of the fiscal registers, as the offline banner last read it.
extern const state::Provider<state::ValueNotifier<FiscalOfflineState>> fiscalOfflineStateProvider;

// Receipts waiting for fiscalisation, as the non-fiscal receipts banner last counted them.
extern const state::Provider<state::ValueNotifier<int>> nonFiscalCountProvider;

}  // namespace quenla
