#pragma once

#include "state/provider.h"
#include "state/state_notifier.h"

#include <memory>

namespace quenla {

// Where the ticket panel stands; `stepTwo` is the payment step.
enum class TicketPanelStep { empty, stepOne, stepTwo, completed };

// The ticket panel's current step. The panel sets it; until it exists the step stays `empty`.
extern const state::Provider<state::ValueNotifier<TicketPanelStep>> ticketPanelStepProvider;

}  // namespace quenla
