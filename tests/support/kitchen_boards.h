#pragma once

#include "data/models/kitchen_board.h"

#include <QJsonObject>

#include <algorithm>

namespace quenla::test {

// A kitchen board of `dishes` new dishes, four to a ticket, the last ticket with `lastTicket`
// of them (at least four), all sent a minute before the server's time.
inline KitchenBoard kitchenBoardWith(int dishes, int lastTicket = 4) {
    KitchenBoard board;
    board.screen.id = 1;
    board.screen.name = QStringLiteral("Hot kitchen");
    board.screen.warnMinutes = 10;
    board.screen.lateMinutes = 20;
    board.serverNow = QStringLiteral("2026-03-13T12:00:00");
    const int lastStart = std::max(0, dishes - lastTicket);
    for (int i = 0; i < dishes; ++i) {
        KitchenItem item;
        item.id = 100000 + i;
        const int ticket = i >= lastStart ? (lastStart + 3) / 4 : i / 4;
        item.ticketUuid = QStringLiteral("t-%1").arg(ticket);
        item.runnerUuid = QStringLiteral("r-%1").arg(ticket);
        item.ticketNumber = QStringLiteral("T00000%1").arg(1000 + ticket);
        item.quantity = 1 + i % 3;
        item.sentAt = QStringLiteral("2026-03-13T11:59:00");
        item.name = QStringLiteral("Dish %1").arg(i);
        item.modifiers = {{QStringLiteral("No onion"), 1, false}};
        board.items.append(item);
    }
    return board;
}

// The same as its JSON answer.
inline QJsonObject kitchenBoardOf(int dishes, int lastTicket = 4) { return kitchenBoardWith(dishes, lastTicket).toJson(); }

}  // namespace quenla::test
