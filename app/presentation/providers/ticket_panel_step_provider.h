#pragma once

#include "state/provider.h"
#include "state/state_notifier.h"

#include <memory>

namespace quenla {

// Where the ticket panel stands; `stepTwo` is the payment step.
enum class TicketPanelStep { empty, stepOne, stepTwo, completed };

// The ticket panel's current step. The panel sets it; until it exists the step stays `empty`.
inline const state::Provider<state::ValueNotifier<TicketPanelStep>> ticketPanelStepProvider{
    QStringLiteral("ticketPanelStepProvider"), [](state::ProviderContainer&) {
        return std::make_shared<state::ValueNotifier<TicketPanelStep>>(TicketPanelStep::empty);
    }};

}  // namespace quenla
