#pragma once

// The counts of orders waiting for the till, read by the badges of the home screen. Each reads 0
// until the holder of its orders is put behind it.

#include "state/provider.h"
#include "state/state_notifier.h"

namespace quenla {

// QR orders waiting to be accepted.
extern const state::Provider<state::StateNotifier<int>> qrPendingCountProvider;
// Orders from the institution's site waiting to be accepted.
extern const state::Provider<state::StateNotifier<int>> sitePendingCountProvider;
// Delivery-platform orders waiting to be accepted.
extern const state::Provider<state::StateNotifier<int>> deliveryPendingCountProvider;

}  // namespace quenla
