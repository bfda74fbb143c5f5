#pragma once

// One pending ticket's turn in a replay run: what its steps found and decided so far.

#include "data/repositories/ticket_replay_progress.h"

#include <QSet>
#include <QString>

#include <optional>

namespace quenla {

struct TicketRepositoryImpl::Turn {
    // The cached copy the run started with, and its uuid here.
    TicketModel ticket;
    QString u;
    Progress progress;
    // Goes as a ticket made here because the back office forgot it (found in an earlier run).
    bool forgotten = false;
    // Made here, or forgotten there: the replay creates it on the back office.
    bool created = false;
    // Every guest, line and modifier reached the back office.
    bool delivered = true;
    // Something must be tried again in a later run.
    bool stays = false;
    // Field edits not sent: the closing waits for them.
    bool fieldsWait = false;
    // The kitchen send is owed: the closing waits for it.
    bool kitchenWaits = false;
    // Closed on the back office already, with the same lines.
    std::optional<TicketStatus> closedThere;
    // The ticket's uuid on the back office, and the copy to keep when it is done.
    QString backUuid;
    TicketModel keep;
    // Lines the kitchen send may name only once they are on the back office.
    QSet<QString> linesOwed;
    // The back office refused the cancel for good.
    std::optional<QString> refusedCancel;
    // A ticket made here: its copy there as this turn read it (or its creation's answer), before
    // this turn sent anything; its closing is read back on it.
    std::optional<TicketModel> there;

    // Found forgotten in this run, on the road of a ticket the back office holds.
    bool lostThere() const { return progress.forgotten && !forgotten; }
};

}  // namespace quenla
