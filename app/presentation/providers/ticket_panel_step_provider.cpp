/*
 * Works out which step the ticket panel shows from two sources, the open ticket and the cashier's
 * manual choice, and publishes it as a value others can listen to. FollowedStep subscribes to both
 * sources and recomputes through determineStep on each change, so the rule itself stays in one
 * function without state. When the ticket store cannot be read, the step is computed as if no
 * ticket were open.
 */
#include "presentation/providers/ticket_panel_step_provider.h"

#include "core/utils/logger.h"
#include "presentation/providers/ticket/ticket_provider.h"

#include <vector>

namespace quenla {

namespace {
const Logger kTicketPanelStepLog(QStringLiteral("TicketPanelStep"));

// The step as a value anyone reads; it follows the store and the choice while it lives.
class FollowedStep final : public state::ValueNotifier<TicketPanelStep> {
public:
    FollowedStep(TicketNotifier* tickets, state::ValueNotifier<StepOverrideState>& choice)
        : ValueNotifier(TicketPanelStep::empty), _tickets(tickets), _choice(choice) {
        // The base value is only a placeholder; this first computation gives the right step
        // without waiting for a change.
        follow();
        _watches.emplace_back(_choice.listen([this](const auto&, const auto&) { follow(); }));
        if (_tickets) _watches.emplace_back(_tickets->listen([this](const auto&, const auto&) { follow(); }));
    }

private:
    // Recomputes from both sources instead of from what changed, so the order of their
    // notifications does not matter.
    void follow() {
        set(determineStep(_tickets ? _tickets->state().currentTicket : std::nullopt, _choice.state()));
    }
    // Null when the container has no ticket store; both uses check for it.
    TicketNotifier* _tickets;
    state::ValueNotifier<StepOverrideState>& _choice;
    // Declared last, so it is destroyed before the members and the base notifier that the
    // callbacks use.
    std::vector<state::Subscription> _watches;
};
}  // namespace

QString toString(TicketPanelStep step) {
    switch (step) {
    case TicketPanelStep::empty: return QStringLiteral("TicketPanelStep.empty");
    case TicketPanelStep::stepOne: return QStringLiteral("TicketPanelStep.stepOne");
    case TicketPanelStep::stepTwo: return QStringLiteral("TicketPanelStep.stepTwo");
    case TicketPanelStep::completed: return QStringLiteral("TicketPanelStep.completed");
    }
    return {};
}

TicketPanelStep determineStep(const std::optional<TicketModel>& ticket, const StepOverrideState& choice) {
    if (!ticket) return TicketPanelStep::empty;
    // Closed statuses are settled before the choice is looked at: a stepTwo chosen earlier cannot
    // hold a paid ticket on the payment step.
    switch (ticket->status) {
    case TicketStatus::COMPLETED:
    case TicketStatus::PAID:
    case TicketStatus::CANCELED: return TicketPanelStep::completed;
    default: break;
    }
    // The choice counts only for the ticket it was made for. With stepTwo chosen for ticket A,
    // opening B gives stepOne, and going back to A gives stepTwo again as long as the choice was
    // not replaced.
    if (choice.step && choice.ticketUuid == ticket->uuid) return *choice.step;
    return TicketPanelStep::stepOne;
}

bool mayMoveToPayment(const TicketModel& ticket) {
    if (!ticket.type) return false;
    // One line at any guest is enough: a first guest without products and a second with one gives
    // true.
    for (const TicketGuestModel& guest : ticket.guests)
        if (!guest.products.isEmpty()) return true;
    return false;
}

const state::Provider<state::ValueNotifier<StepOverrideState>> manualStepOverrideProvider{
    QStringLiteral("manualStepOverrideProvider"),
    [](state::ProviderContainer&) { return std::make_shared<state::ValueNotifier<StepOverrideState>>(StepOverrideState{}); }};

const state::Provider<state::ValueNotifier<TicketPanelStep>> ticketPanelStepProvider{
    QStringLiteral("ticketPanelStepProvider"), [](state::ProviderContainer& container) {
        TicketNotifier* tickets = nullptr;
        try {
            tickets = &container.read(ticketProvider);
        } catch (const std::exception& e) {
            // A container without a ticket store: no ticket, so the step stays empty.
            kTicketPanelStepLog.info(QStringLiteral("No ticket store: %1").arg(QString::fromUtf8(e.what())));
        }
        return std::make_shared<FollowedStep>(tickets, container.read(manualStepOverrideProvider));
    }};

}  // namespace quenla
