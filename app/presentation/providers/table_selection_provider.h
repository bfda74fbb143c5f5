#pragma once

#include "state/provider.h"

#include <QCoroTask>

#include <memory>
#include <optional>

class QQuickItem;

namespace quenla {

// The choice of a table for a new ticket. Resolves to the table id, to 0 when the cashier goes
// on without a table (only when skipping is allowed), or to none when the choice is dismissed.
class TableSelection {
public:
    virtual ~TableSelection() = default;
    [[nodiscard]] virtual QCoro::Task<std::optional<qint64>> show(QQuickItem* host, bool skippingAllowed) = 0;
};

// The table-selection sheet over the caller's window, given by the composition root (without
// it no table is chosen); tests put a scripted choice here.
extern const state::Provider<TableSelection> tableSelectionProvider;

}  // namespace quenla
