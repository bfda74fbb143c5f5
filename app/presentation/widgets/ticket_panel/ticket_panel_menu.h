#pragma once

// The entries of the ticket panel's header menu. An action of the panel joins the menu with one
// entry here: its value, its text, when it shows and what it does.

#include "data/models/ticket_model.h"
#include "presentation/providers/ticket_panel_step_provider.h"

#include <QList>
#include <QString>

#include <functional>

namespace quenla {

class TicketPanelController;

struct TicketPanelMenuEntry {
    QString value;
    // A message key.
    QString textKey;
    // Whether the entry shows for this step and ticket.
    std::function<bool(TicketPanelStep, const TicketModel&)> shown;
    // Drawn in red.
    bool destructive = false;
    // A divider above it.
    bool dividerBefore = false;
    // Runs on the panel with the ticket the menu was built with.
    std::function<void(TicketPanelController&, const TicketModel&)> run;
};

// The entries in the order the menu lists them.
const QList<TicketPanelMenuEntry>& ticketPanelMenu();

}  // namespace quenla
