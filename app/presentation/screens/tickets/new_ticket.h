#pragma once

#include "data/models/ticket_model.h"
#include "state/state_notifier.h"

#include <QCoroTask>
#include <QPointer>
#include <QQuickItem>

#include <memory>
#include <optional>

namespace quenla {

class OpenShiftOpener;
class TicketNotifier;
class TableHolder;
class TableSelection;

// What a new ticket is made with; a missing piece is skipped (no store: no ticket).
struct NewTicketSources {
    TicketNotifier* store = nullptr;
    TableHolder* tables = nullptr;
    TableSelection* tableSelection = nullptr;
    state::ValueNotifier<int>* currentTab = nullptr;
    // "Open shift" of a sale refused for want of a shift; none: the refusal alone.
    OpenShiftOpener* openShift = nullptr;
};

// A new ticket of `type`: dine-in first asks for the table over `host` (skipping allowed; a
// dismissed choice makes nothing), its label from the floor plan or the id. The table is marked
// with the ticket. While `alive` holds, the outcome is told (the created number, the refusal of
// the role or the shift, or "tickets.createFailed") and a created ticket brings the products tab.
[[nodiscard]] QCoro::Task<std::optional<TicketModel>> createNewTicket(NewTicketSources sources, QPointer<QQuickItem> host,
                                                                      TicketType type, std::weak_ptr<bool> alive);

}  // namespace quenla
