/*
 * Works out which open tickets sit at which tables and marks the plan's elements to match.
 * Occupants come from ticket JSON through occupantOf or from the till's own tickets through
 * OwnTicketSeat, and both are matched to elements by the properties id. seatOccupants and vacate
 * write the result into an element. layOverOwnTickets combines them, changing a loaded plan in
 * place so that the till's own tickets replace what the load said about them.
 */
#include "data/models/table_seating.h"

#include "core/errors/exceptions.h"
#include "core/utils/json_readers.h"
#include "data/models/json_fields.h"

#include <QSet>

#include <cmath>

namespace quenla {

namespace {

std::optional<QString> presentText(const QJsonObject& json, const char* key) {
    return json::read(json, key, json::textForm);
}

// An id that is no whole number names nobody; the warning says which.
std::optional<qint64> lenientId(const QJsonObject& json, const char* key, const QString& ticketName, const Logger& log) {
    // Catching here keeps the ticket at its table: a malformed register or staff id costs that one
    // detail, not the occupant.
    try {
        return json::read(json, key, json::integer);
    } catch (...) {
        log.warning(QStringLiteral("Ticket %1: %2 read as none - %3")
                        .arg(ticketName, QString::fromLatin1(key), describeError(std::current_exception())));
        return std::nullopt;
    }
}

// A ticket with a missing or empty status counts as active. The comparison ignores case and
// accepts both spellings of cancelled.
bool active(const QJsonObject& ticket) {
    const std::optional<QJsonValue> value = json::present(ticket, "status");
    if (!value) return true;
    const QString status = json::textForm(*value).toUpper();
    return status.isEmpty() || (status != QLatin1String("COMPLETED") && status != QLatin1String("CANCELLED") &&
                                status != QLatin1String("CANCELED"));
}

}  // namespace

std::optional<TableOccupant> occupantOf(const QJsonObject& ticket, std::optional<qint64> ownCashRegisterId,
                                        const QHash<qint64, QString>& cashRegisterNames, const Logger& log) {
    if (!active(ticket)) return std::nullopt;
    const QString name = jsonRecordName(ticket, 0);
    const QJsonValue table = ticket.value(QLatin1String("tableId"));
    if (table.isUndefined() || table.isNull()) return std::nullopt;
    const std::optional<qint64> tableId = wholeNumber(table);
    // A malformed or negative table id is logged, while a missing, null or zero one means no table
    // and is passed over without a warning.
    if (!tableId || *tableId < 0) {
        log.warning(QStringLiteral("Skipped ticket %1 - its table id %2 is no whole number above 0").arg(name, json::textForm(table)));
        return std::nullopt;
    }
    if (*tableId == 0) return std::nullopt;

    TableOccupant occupant;
    occupant.tableId = *tableId;
    occupant.ticketId = presentText(ticket, "uuid").value_or(QString());
    occupant.ticketNumber = presentText(ticket, "number").value_or(QString());
    occupant.cashRegisterId = lenientId(ticket, "cashRegisterId", name, log);
    if (const QJsonValue staff = ticket.value(QLatin1String("staff")); staff.isObject()) {
        occupant.staffId = lenientId(staff.toObject(), "id", name, log);
        occupant.staffName = presentText(staff.toObject(), "name");
    }
    // Both registers must be known for a ticket to count as another's. With own register 3, a
    // ticket of register 5 does; one without a readable register id does not, and seatOccupants
    // then shows its ticket id.
    occupant.fromOtherRegister =
        ownCashRegisterId && occupant.cashRegisterId && *occupant.cashRegisterId != *ownCashRegisterId;
    if (occupant.cashRegisterId) {
        occupant.cashRegisterName = cashRegisterNames.value(
            *occupant.cashRegisterId, QStringLiteral("Cash Register #") + QString::number(*occupant.cashRegisterId));
    }
    return occupant;
}

// The order of the list is kept, and seatOccupants relies on it by showing the last entry.
QList<TableOccupant> occupantsAt(const QList<TableOccupant>& occupants, qint64 tableId) {
    QList<TableOccupant> at;
    for (const TableOccupant& occupant : occupants)
        if (occupant.tableId == tableId) at << occupant;
    return at;
}

// An empty list changes nothing, so freeing a table is the caller's job through vacate. Each
// branch also clears the fields that the other one sets, or a table passing from another register
// to this one would keep the old register and staff.
void seatOccupants(TableElement& element, const QList<TableOccupant>& occupants) {
    if (occupants.isEmpty()) return;
    const TableOccupant& last = occupants.last();
    element.status = TableStatus::occupied;
    element.currentTicketNumber = last.ticketNumber;
    if (last.fromOtherRegister) {
        element.currentTicketId.reset();
        element.occupiedByCashRegisterId = last.cashRegisterId;
        element.occupiedByCashRegisterName = last.cashRegisterName;
        element.occupiedByStaffId = last.staffId;
        element.occupiedByStaffName = last.staffName;
    } else {
        element.currentTicketId = last.ticketId;
        element.occupiedByCashRegisterId.reset();
        element.occupiedByCashRegisterName.reset();
        element.occupiedByStaffId.reset();
        element.occupiedByStaffName.reset();
    }
}

// Booking fields are left alone, so a reservation's details outlast the ticket.
void vacate(TableElement& element, TableStatus status) {
    element.status = status;
    element.currentTicketId.reset();
    element.currentTicketNumber.reset();
    element.occupiedByCashRegisterId.reset();
    element.occupiedByCashRegisterName.reset();
    element.occupiedByStaffId.reset();
    element.occupiedByStaffName.reset();
}

// A seat is returned even for a finished ticket or one that is not dine-in, with table 0, because
// layOverOwnTickets needs its uuid to remove the old occupancy. A missing type counts as dine-in.
OwnTicketSeat OwnTicketSeat::of(const TicketModel& ticket, bool pending) {
    OwnTicketSeat seat{ticket.uuid, ticket.number, 0, pending};
    const bool dineIn = ticket.type.value_or(TicketType::IN_THE_INSTITUTION) == TicketType::IN_THE_INSTITUTION;
    if (!isFinal(ticket.status) && dineIn && ticket.tableId.value_or(0) > 0) seat.tableId = *ticket.tableId;
    return seat;
}

TableOccupant OwnTicketSeat::occupant() const {
    TableOccupant occupant;
    occupant.ticketId = uuid;
    occupant.ticketNumber = number;
    occupant.tableId = tableId;
    return occupant;
}

// If ticket A moved from table 4 to table 7, the load's entry at 4 is dropped, A is added at 7,
// and both tables are marked as touched. Table 7 then shows A, and table 4 is vacated unless
// another ticket still sits there.
void layOverOwnTickets(TableHierarchyResponse& plan, const QList<OwnTicketSeat>& own) {
    if (own.isEmpty()) return;
    QSet<QString> mine;
    QSet<qint64> touched;
    for (const OwnTicketSeat& seat : own) {
        mine.insert(seat.uuid);
        if (seat.tableId > 0) touched.insert(seat.tableId);
    }
    QList<TableOccupant> occupants;
    for (const TableOccupant& occupant : std::as_const(plan.occupants)) {
        if (mine.contains(occupant.ticketId)) touched.insert(occupant.tableId);
        else occupants << occupant;
    }
    // Own seats are appended last, so they win over other registers' tickets at the same table.
    for (const OwnTicketSeat& seat : own)
        if (seat.tableId > 0) occupants << seat.occupant();
    plan.occupants = occupants;

    for (FloorHierarchy& floor : plan.floors) {
        for (RoomModel& room : floor.rooms) {
            for (TableElement& element : room.elements) {
                const qint64 table = element.properties.id;
                // Catches an element that still shows an own ticket although the occupants list
                // has no entry for it.
                const bool shownHere = element.currentTicketId && mine.contains(*element.currentTicketId);
                if (!shownHere && !touched.contains(table)) continue;
                const QList<TableOccupant> at = occupantsAt(occupants, table);
                // Only an occupied element is vacated; a reserved or dirty one keeps its status.
                if (!at.isEmpty()) seatOccupants(element, at);
                else if (element.status == TableStatus::occupied) vacate(element);
            }
        }
    }
}

}  // namespace quenla
