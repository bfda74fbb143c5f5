#pragma once

#include "data/models/ticket_model.h"
#include "state/provider.h"
#include "state/state_notifier.h"

#include <QString>

#include <memory>
#include <optional>

namespace quenla {

// Where the ticket panel stands; `stepTwo` is the payment step.
enum class TicketPanelStep { empty, stepOne, stepTwo, completed };

// "TicketPanelStep.stepTwo", ...
QString toString(TicketPanelStep step);

// The cashier's choice between editing and payment, for one ticket.
struct StepOverrideState {
    std::optional<QString> ticketUuid;
    std::optional<TicketPanelStep> step;
    bool operator==(const StepOverrideState&) const = default;
};

// The step the panel shows: none without a ticket; a closed ticket (completed, paid, cancelled)
// is completed whatever was chosen; else the choice made for this very ticket, else step one.
TicketPanelStep determineStep(const std::optional<TicketModel>& ticket, const StepOverrideState& choice);

// A ticket may go to payment once it has a type and at least one line.
bool mayMoveToPayment(const TicketModel& ticket);

// The manual choice; empty at start, kept for the run of the program, never stored.
extern const state::Provider<state::ValueNotifier<StepOverrideState>> manualStepOverrideProvider;

// The ticket panel's current step, following the ticket store and the manual choice.
extern const state::Provider<state::ValueNotifier<TicketPanelStep>> ticketPanelStepProvider;

}  // namespace quenla
