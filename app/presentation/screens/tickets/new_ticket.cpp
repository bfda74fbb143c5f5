/*
 * Makes a ticket in a fixed order: permission, table for dine-in, creation, marking the table,
 * then the notices. The caller's screen may vanish during either wait, which the weak alive token
 * shows. After the table choice that stops the work; after creation it only silences the notices
 * and the tab change.
 */
#include "presentation/screens/tickets/new_ticket.h"

#include "core/localization/localization.h"
#include "core/utils/ticket_utils.h"
#include "presentation/providers/table_provider.h"
#include "presentation/providers/table_selection_provider.h"
#include "presentation/providers/ticket/ticket_provider.h"
#include "presentation/widgets/common/sale_refusal_notice.h"
#include "presentation/widgets/common/toast_notification.h"

namespace quenla {

QCoro::Task<std::optional<TicketModel>> createNewTicket(NewTicketSources s, QPointer<QQuickItem> host, TicketType type,
                                                        std::weak_ptr<bool> alive) {
    const bool dineIn = type == TicketType::IN_THE_INSTITUTION;
    if (!s.store || (!dineIn && type != TicketType::TAKEAWAY && type != TicketType::DELIVERY)) co_return std::nullopt;
    // A role that may not open tickets, or no open shift, is told so before any table is asked for.
    if (const std::optional<SaleRefusal> refusal = s.store->openingRefusal()) {
        saySaleRefusal(*refusal, s.openShift, host);
        co_return std::nullopt;
    }
    std::optional<qint64> tableId;
    std::optional<QString> tableLabel;
    if (dineIn) {
        // Zero stands for no table, so without a selection sheet a dine-in ticket is still made.
        // An empty value means the choice was dismissed. A choice of 7 sets tableId to 7, while 0
        // leaves it empty.
        std::optional<qint64> table = 0;
        if (s.tableSelection) {
            auto sheet = s.tableSelection->show(host.data(), true);
            table = co_await std::move(sheet);
        }
        if (!table || alive.expired()) co_return std::nullopt;
        if (*table >= 1) {
            tableId = table;
            // Without a table holder or a label for the table, the id serves as the label: table 7
            // becomes "7".
            tableLabel = (s.tables ? s.tables->getTableLabelById(*table) : std::nullopt).value_or(QString::number(*table));
        }
    }
    const QString number = TicketUtils::generateUniqueTicketNumber();
    auto creating = s.store->createSimpleTicket(number, toWire(type), tableId, tableLabel);
    const std::optional<TicketModel> created = co_await std::move(creating);
    // The table holds the ticket whether or not the screen is still shown.
    if (created && tableId && s.tables) s.tables->updateTableTicketInfo(*tableId, created->uuid, created->number);
    // The ticket exists by now, so it is returned even when nobody is left to be told.
    if (alive.expired()) co_return created;
    if (!created) {
        // A recorded refusal gives the precise reason; a failure without one gets the general
        // message.
        if (const std::optional<SaleRefusal> refusal = s.store->lastRefusal()) saySaleRefusal(*refusal, s.openShift, host);
        else ToastNotification::error(translate(QStringLiteral("tickets.createFailed")));
        co_return created;
    }
    ToastNotification::success(translate(QStringLiteral("ticketPanel.ticketCreated"),
                                         {{QStringLiteral("number"), TicketUtils::shortNumber(created->number)}}),
                               QStringLiteral("receipt"));
    if (s.currentTab) s.currentTab->set(1);
    co_return created;
}

}  // namespace quenla
