/*
 * Works out which lines of a ticket the kitchen still has to be given and, if there are such
 * lines, has the closing confirmed. The closing check awaits the list of titles, which first
 * brings the record of sends up to date and then takes the delta from the calculator. What was
 * sent is kept by the calculator alone; without a store or a calculator nothing counts as owed and
 * the closing goes on.
 */
#include "presentation/widgets/ticket_panel/kitchen_owed.h"

#include "core/di/service_locator.h"
#include "core/utils/logger.h"
#include "data/datasources/remote/ticket_remote_data_source.h"
#include "domain/tickets/runner_delta_calculator.h"
#include "presentation/providers/ticket/ticket_provider.h"
#include "presentation/widgets/ticket_panel/ticket_panel_dialogs.h"

#include <QPointer>

namespace quenla {

namespace {
const Logger kKitchenOwedLog(QStringLiteral("KitchenOwed"));
}  // namespace

QCoro::Task<void> readKitchenMemory(RunnerDeltaCalculator* runners, TicketRemoteDataSource* remote, QString ticketUuid) {
    if (!runners) co_return;
    auto loading = runners->ensureLoaded();
    co_await std::move(loading);
    RunnerHistoryLoader loader = [remote, ticketUuid]() -> QCoro::Task<QList<QJsonObject>> {
        // The locator is consulted when the loader runs, so a caller without a source of its own
        // needs no client until the history is asked for.
        TicketRemoteDataSource& source = remote ? *remote : serviceLocator().get<TicketRemoteDataSource>();
        return source.getSentToRunners(ticketUuid);
    };
    auto fetching = runners->fetchFromBackoffice(ticketUuid, std::move(loader));
    co_await std::move(fetching);
}

QCoro::Task<QStringList> kitchenOwedLines(TicketNotifier* store, TicketModel ticket, bool closingAsPaid) {
    RunnerDeltaCalculator* runners = store ? store->runners() : nullptr;
    if (!runners) co_return QStringList();
    auto reading = readKitchenMemory(runners, store->remote(), ticket.uuid);
    co_await std::move(reading);
    // Must follow the reading above: a send known only to the back office counts as sent from then
    // on.
    if (!closingAsPaid && !runners->hasBeenSent(ticket.uuid)) co_return QStringList();
    QStringList titles;
    for (const RunnerProductPayload& line : runners->peekDelta(ticket, ticket.uuid).products) {
        // A line cut from 3 to 2 after a send has a delta of -1; nothing is left to be made for
        // it.
        if (line.quantity <= 0) continue;
        for (const TicketGuestModel& guest : ticket.guests)
            for (const TicketProductModel& product : guest.products)
                if (product.uuid == line.uuid && !titles.contains(product.title)) titles << product.title;
    }
    co_return titles;
}

QCoro::Task<bool> mayCloseOwingTheKitchen(TicketNotifier* store, TicketModel ticket, bool closingAsPaid, QQuickItem* host,
                                          KitchenOwedQuestion ask) {
    // The host item can be destroyed while the history is being read; the dialog then gets a null
    // host instead of a dangling one.
    const QPointer<QQuickItem> over = host;
    auto finding = kitchenOwedLines(store, ticket, closingAsPaid);
    const QStringList owed = co_await std::move(finding);
    if (owed.isEmpty()) co_return true;
    kKitchenOwedLog.info(QStringLiteral("Ticket #%1 is closed with lines the kitchen never got").arg(ticket.number));
    auto question = ask ? ask(owed) : askCloseWithUnsentLines(over.data(), owed);
    const bool go = co_await std::move(question);
    if (!go) kKitchenOwedLog.info(QStringLiteral("Ticket #%1 left open for the kitchen").arg(ticket.number));
    co_return go;
}

}  // namespace quenla
