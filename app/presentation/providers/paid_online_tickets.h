#pragma once

#include "data/models/ticket_model.h"
#include "state/provider.h"
#include "state/state_notifier.h"

#include <QSet>
#include <QString>

namespace quenla {

// The tickets made from QR and site orders paid online: by the server id the back office linked
// the order to, and by the uuid of a ticket this till took the order into.
struct PaidOnlineTickets {
    QSet<qint64> ticketIds;
    QSet<QString> ticketUuids;

    bool operator==(const PaidOnlineTickets&) const = default;
    bool has(const TicketModel& ticket) const {
        return ticketUuids.contains(ticket.uuid) || (ticket.ticketId && ticketIds.contains(*ticket.ticketId));
    }
};

// Follows the QR holder: the marks it keeps on disk and the orders listed now.
extern const state::Provider<state::StateNotifier<PaidOnlineTickets>> paidOnlineTicketsProvider;

}  // namespace quenla
