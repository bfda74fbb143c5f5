#pragma once

// The one question before a ticket is closed while the kitchen is owed some of its lines, asked
// on every road that closes one: the payment step with any method or a split, and closing as
// paid (online or by the house).

#include "data/models/ticket_model.h"

#include <QCoroTask>
#include <QQuickItem>
#include <QStringList>

#include <functional>

namespace quenla {

class RunnerDeltaCalculator;
class TicketNotifier;
class TicketRemoteDataSource;

// Reads this till's kitchen memory and, for a ticket this till sent nothing of, the back office's
// history of its sends (a send made at another till; `remote`, else the locator's). Never throws.
[[nodiscard]] QCoro::Task<void> readKitchenMemory(RunnerDeltaCalculator* runners, TicketRemoteDataSource* remote,
                                                  QString ticketUuid);

// The titles of the ticket's lines owed to the kitchen, each once: the lines it has not got, of
// a ticket it already has lines of, or of any ticket closed as paid (paid elsewhere, nobody else
// would have them made). A ticket the kitchen never had and that is paid here (served at the
// counter) owes it nothing. The back office's history of sends is read when this till sent none.
[[nodiscard]] QCoro::Task<QStringList> kitchenOwedLines(TicketNotifier* store, TicketModel ticket, bool closingAsPaid);

// Whether the ticket is closed although the kitchen never got these lines (titles).
using KitchenOwedQuestion = std::function<QCoro::Task<bool>(QStringList titles)>;

// True when the closing goes on: nothing is owed to the kitchen, or the person chose to close
// anyway. `ask` asks (the dialog over `host` when none is given).
[[nodiscard]] QCoro::Task<bool> mayCloseOwingTheKitchen(TicketNotifier* store, TicketModel ticket, bool closingAsPaid,
                                                       QQuickItem* host, KitchenOwedQuestion ask = {});

}  // namespace quenla
