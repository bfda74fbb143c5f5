#pragma once

// The floor plan as the rest of the till sees it. Every ticket view includes this header:
// keep it light.

#include "state/provider.h"
#include "state/state_notifier.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace quenla {

// The holder of the floor plan: loads it, marks tables with their ticket and names them.
class TableHolder {
public:
    virtual ~TableHolder() = default;
    // Loads floors, rooms and tables with their occupancy; a recent load is kept unless forced.
    virtual QCoro::Task<void> loadTableHierarchy(bool force = false) = 0;
    // Occupied with a ticket, free without one; a table the plan does not hold changes nothing.
    virtual void updateTableTicketInfo(qint64 tableId, std::optional<QString> ticketUuid,
                                       std::optional<QString> ticketNumber) = 0;
    // The ticket marked at the table has left it; the table is free unless another open ticket
    // still sits there.
    virtual void clearTableTicket(qint64 tableId) = 0;
    // That ticket has left the table (another may sit there by now, and keeps it).
    virtual void freeTableOf(qint64 tableId, const QString& ticketUuid) { (void)tableId, (void)ticketUuid; }
    // The label of the table, or none when the plan does not hold it.
    virtual std::optional<QString> getTableLabelById(qint64 tableId) const = 0;
    // Told after every change of the plan (a load, a mark) until the subscription ends.
    [[nodiscard]] virtual state::Subscription onChanged(std::function<void()> listener) = 0;
};

// No floor plan: loads nothing, marks nothing, names no table and never tells.
class EmptyFloorPlan final : public TableHolder {
public:
    QCoro::Task<void> loadTableHierarchy(bool force = false) override;
    void updateTableTicketInfo(qint64, std::optional<QString>, std::optional<QString>) override {}
    void clearTableTicket(qint64) override {}
    std::optional<QString> getTableLabelById(qint64) const override { return std::nullopt; }
    [[nodiscard]] state::Subscription onChanged(std::function<void()>) override { return {}; }
};

// The till's floor plan; EmptyFloorPlan until the table state holder is put behind it.
extern const state::Provider<TableHolder> tableProvider;

// The display name of a table: the label trimmed; a label of digits only becomes
// "tables.table" with that number ("Table 7").
QString tableDisplayName(const QString& label);
// The same with the text of "tables.table" given (any thread).
QString tableDisplayName(const QString& label, const QString& tableText);

}  // namespace quenla
