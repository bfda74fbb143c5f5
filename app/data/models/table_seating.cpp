#include "data/models/table_seating.h"

#include "core/errors/exceptions.h"
#include "core/utils/json_readers.h"
#include "data/models/json_fields.h"

#include <cmath>

namespace quenla {

namespace {

// A whole number, without an exception for anything else.
std::optional<qint64> wholeNumber(const QJsonValue& value) {
    if (!value.isDouble()) return std::nullopt;
    const double d = value.toDouble();
    if (!std::isfinite(d) || std::trunc(d) != d || std::abs(d) >= 9.2e18) return std::nullopt;
    return qint64(d);
}

std::optional<QString> presentText(const QJsonObject& json, const char* key) {
    return json::read(json, key, json::textForm);
}

// An id that is no whole number names nobody; the warning says which.
std::optional<qint64> lenientId(const QJsonObject& json, const char* key, const QString& ticketName, const Logger& log) {
    try {
        return json::read(json, key, json::integer);
    } catch (...) {
        log.warning(QStringLiteral("Ticket %1: %2 read as none - %3")
                        .arg(ticketName, QString::fromLatin1(key), describeError(std::current_exception())));
        return std::nullopt;
    }
}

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
    occupant.fromOtherRegister =
        ownCashRegisterId && occupant.cashRegisterId && *occupant.cashRegisterId != *ownCashRegisterId;
    if (occupant.cashRegisterId) {
        occupant.cashRegisterName = cashRegisterNames.value(
            *occupant.cashRegisterId, QStringLiteral("Cash Register #") + QString::number(*occupant.cashRegisterId));
    }
    return occupant;
}

QList<TableOccupant> occupantsAt(const QList<TableOccupant>& occupants, qint64 tableId) {
    QList<TableOccupant> at;
    for (const TableOccupant& occupant : occupants)
        if (occupant.tableId == tableId) at << occupant;
    return at;
}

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

void vacate(TableElement& element, TableStatus status) {
    element.status = status;
    element.currentTicketId.reset();
    element.currentTicketNumber.reset();
    element.occupiedByCashRegisterId.reset();
    element.occupiedByCashRegisterName.reset();
    element.occupiedByStaffId.reset();
    element.occupiedByStaffName.reset();
}

}  // namespace quenla
