#pragma once

// Who sits at which table: the open tickets of a plan, read from a hierarchy answer or from the
// till's own ticket store, and the marks they leave on the plan's elements.

#include "core/utils/logger.h"
#include "data/models/table_models.h"
#include "data/models/ticket_model.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace quenla {

// The occupant of one ticket of a hierarchy answer: none for a closed ticket or one without a
// table. A table id that is there but is no whole positive number is logged as a warning; a
// register or staff id that is no whole number is logged and read as none, and the ticket
// still holds its table.
std::optional<TableOccupant> occupantOf(const QJsonObject& ticket, std::optional<qint64> ownCashRegisterId,
                                        const QHash<qint64, QString>& cashRegisterNames, const Logger& log);

// The occupants at one table, in order.
QList<TableOccupant> occupantsAt(const QList<TableOccupant>& occupants, qint64 tableId);

// Marks the element occupied by the last of `occupants` (the ones at its table): a ticket of
// this register gives its id, another register's its register and staff; none changes nothing.
void seatOccupants(TableElement& element, const QList<TableOccupant>& occupants);

// Takes every ticket off the element: `status`, no ticket, no other register's lock.
void vacate(TableElement& element, TableStatus status = TableStatus::free);

// Where one of this till's tickets stands, from its copy in the local ticket store.
struct OwnTicketSeat {
    QString uuid;
    QString number;
    // Its table while it is open and dine-in; 0 otherwise (closed, retyped or without a table).
    qint64 tableId = 0;
    // It has work the back office has not had yet, so only the till knows this state.
    bool pending = false;

    bool operator==(const OwnTicketSeat&) const = default;
    static OwnTicketSeat of(const TicketModel& ticket, bool pending);
    TableOccupant occupant() const;
};

// Lays the till's own tickets over a plan: each of them takes the place of what the plan says
// of it, so a table it left is free unless another ticket sits there, and a table it sits at
// is occupied by it. Only tables those tickets touch are changed.
void layOverOwnTickets(TableHierarchyResponse& plan, const QList<OwnTicketSeat>& own);

}  // namespace quenla
