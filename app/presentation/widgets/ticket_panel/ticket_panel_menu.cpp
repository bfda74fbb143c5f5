#include "presentation/widgets/ticket_panel/ticket_panel_menu.h"

#include "presentation/widgets/ticket_panel/ticket_panel_controller.h"

namespace quenla {

namespace {
bool onStepOne(TicketPanelStep step, const TicketModel&) { return step == TicketPanelStep::stepOne; }
}  // namespace

const QList<TicketPanelMenuEntry>& ticketPanelMenu() {
    static const QList<TicketPanelMenuEntry> entries = {
        {QStringLiteral("print"), QStringLiteral("ticketPanel.printPreview"), onStepOne, false, false,
         [](TicketPanelController& panel, const TicketModel&) { panel.printReceipt(); }},
    };
    return entries;
}

}  // namespace quenla
