#pragma once

// Who sits at which table: the open tickets of a plan, read from a hierarchy answer, and the
// marks they leave on the plan's elements.

#include "core/utils/logger.h"
#include "data/models/table_models.h"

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

}  // namespace quenla
