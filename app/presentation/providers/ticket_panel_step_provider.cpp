#include "presentation/providers/ticket_panel_step_provider.h"

namespace quenla {

const state::Provider<state::ValueNotifier<TicketPanelStep>> ticketPanelStepProvider{
    QStringLiteral("ticketPanelStepProvider"), [](state::ProviderContainer&) {
        return std::make_shared<state::ValueNotifier<TicketPanelStep>>(TicketPanelStep::empty);
    }};

}  // namespace quenla
