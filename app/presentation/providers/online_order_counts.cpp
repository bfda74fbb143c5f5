#include "presentation/providers/online_order_counts.h"

#include <memory>

namespace quenla {

namespace {

std::shared_ptr<state::StateNotifier<int>> noOrdersWaiting(state::ProviderContainer&) {
    return std::make_shared<state::StateNotifier<int>>(0);
}

}  // namespace

const state::Provider<state::StateNotifier<int>> qrPendingCountProvider{QStringLiteral("qrPendingCountProvider"),
                                                                        &noOrdersWaiting};
const state::Provider<state::StateNotifier<int>> sajtPendingCountProvider{QStringLiteral("sajtPendingCountProvider"),
                                                                          &noOrdersWaiting};
const state::Provider<state::StateNotifier<int>> deliveryPendingCountProvider{
    QStringLiteral("deliveryPendingCountProvider"), &noOrdersWaiting};

}  // namespace quenla
