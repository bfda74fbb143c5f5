// The rows of tickets: their creation, guests, lines, modifiers, fields, closing and kitchen.
#include "core/changes/change_roads_support.h"

namespace quenla::test::changes {

namespace {

Attempt ticketCreation(Rig& rig, Fault fault) {
    Link* link = &rig.link(fault);
    const qint64 table = 100 + QRandomGenerator::global()->bounded(100000);
    Attempt a;
    a.act = [link, table] { return saidOf(run(link->repo.createTicket(QStringLiteral("in_the_institution"), QStringLiteral("41"), table))); };
    a.made = [&rig, table] {
        const auto open = run(rig.patient->remote.getTickets(QStringLiteral("OPEN")));
        int n = 0;
        for (const TicketModel& t : open.value.value_or(QList<TicketModel>{}))
            if (t.tableId == table) ++n;
        return n;
    };
    return a;
}

Attempt guestAdded(Rig& rig, Fault fault) {
    const TicketModel ticket = heldTicket(rig);
    rig.local.saveTicket(ticket);
    Link* link = &rig.link(fault);
    Attempt a;
    a.act = [link, ticket] { return saidOf(run(link->repo.addGuest(ticket.uuid))); };
    a.made = [&rig, ticket] { return static_cast<int>(readThere(rig, ticket.uuid).guests.size()) - 1; };
    a.settle = [link] { run(link->repo.syncPendingTickets()); };
    return a;
}

Attempt lineAdded(Rig& rig, Fault fault) {
    const TicketModel ticket = heldTicket(rig);
    rig.local.saveTicket(ticket);
    Link* link = &rig.link(fault);
    const QString guest = ticket.guests.value(0).uuid;
    Attempt a;
    a.act = [link, ticket, guest] {
        return saidOf(run(link->repo.addProductToGuest(ticket.uuid, guest, 40, QStringLiteral("Tea"), 30, 1, std::nullopt,
                                                       std::nullopt, false, QStringLiteral("piece"))));
    };
    a.made = [&rig, ticket] {
        const TicketModel there = readThere(rig, ticket.uuid);
        return there.guests.isEmpty() ? 0 : static_cast<int>(there.guests.first().products.size());
    };
    a.settle = [link] { run(link->repo.syncPendingTickets()); };
    return a;
}

}  // namespace

QList<ChangeRow> ticketRows() {
    return {
        {"POST", "/tickets", "^/tickets$", false, ticketCreation},
        {"POST", "/tickets/<uuid>/guests", "^/tickets/[^/]+/guests$", true, guestAdded},
        {"POST", "/tickets/<uuid>/guests/<guest>/products", "^/tickets/[^/]+/guests/[^/]+/products$", true, lineAdded},
    };
}

}  // namespace quenla::test::changes
