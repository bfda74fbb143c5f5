/*
 * Builds the fixed list behind the panel's header menu, pairing each entry with a rule for when it
 * shows and a function that runs when it is chosen. The rules look only at the step and ticket
 * passed in and keep no state, so one list serves whichever ticket the panel holds. Every entry
 * but printing goes through dialog(), which forwards a value to the panel's menu actions; printing
 * calls the controller directly.
 */
#include "presentation/widgets/ticket_panel/ticket_panel_menu.h"

#include "domain/tickets/refund_remainders.h"
#include "presentation/widgets/ticket_panel/ticket_panel_actions.h"
#include "presentation/widgets/ticket_panel/ticket_panel_controller.h"

namespace quenla {

namespace {
bool onStepOne(TicketPanelStep step, const TicketModel&) { return step == TicketPanelStep::stepOne; }
bool always(TicketPanelStep, const TicketModel&) { return true; }
// A paid, completed ticket with something left to refund.
bool refundable(TicketPanelStep step, const TicketModel& ticket) {
    // A ticket completed in any other way hides the refund entry, whatever its remainders are.
    const bool paid = ticket.completedType == TicketCompletedType::PAID ||
                      ticket.completedType == TicketCompletedType::INSTITUTION_PAID ||
                      ticket.completedType == TicketCompletedType::GUEST_PAID;
    return step == TicketPanelStep::completed && ticket.status == TicketStatus::COMPLETED && paid &&
           !allRefunded(ticket);
}
// An entry whose dialog the panel's actions open.
std::function<void(TicketPanelController&, const TicketModel&)> dialog(const char* value) {
    // The pointer is captured, not a copy of the text, so value must live as long as the static
    // list below. The string literals passed there do.
    return [value](TicketPanelController& panel, const TicketModel& ticket) {
        panel.menuActions().act(QString::fromLatin1(value), ticket);
    };
}
}  // namespace

const QList<TicketPanelMenuEntry>& ticketPanelMenu() {
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // returned reference. The two flags after each rule are destructive, then dividerBefore:
    // cancel has only the first, refund has both.
    static const QList<TicketPanelMenuEntry> entries = {
        {QStringLiteral("comment"), QStringLiteral("ticketPanel.addComment"), always, false, false, dialog("comment")},
        {QStringLiteral("transferStaff"), QStringLiteral("ticketPanel.transferStaff"), onStepOne, false, false,
         dialog("transferStaff")},
        {QStringLiteral("splitTicket"), QStringLiteral("ticketPanel.splitTicket"), onStepOne, false, false,
         dialog("splitTicket")},
        {QStringLiteral("changeTable"), QStringLiteral("ticketPanel.changeTable"), onStepOne, false, false,
         dialog("changeTable")},
        {QStringLiteral("print"), QStringLiteral("ticketPanel.printPreview"), onStepOne, false, false,
         [](TicketPanelController& panel, const TicketModel& ticket) { panel.printTicketBill(ticket); }},
        {QStringLiteral("cancel"), QStringLiteral("ticketPanel.cancelTicketAction"), onStepOne, true, false, dialog("cancel")},
        {QStringLiteral("refund"), QStringLiteral("ticketPanel.refundTicket"), refundable, true, true, dialog("refund")},
    };
    return entries;
}

}  // namespace quenla
