#pragma once

#include "data/models/kitchen_board.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace quenla {

// A cook's action on items of the board.
enum class KitchenAction { take, ready, bringBack, dismiss };

// How late a card is.
enum class Urgency { norm, warn, late };

// One card of the board: the items of one ticket (or, without a ticket, of one runner).
// The heading fields are those of its earliest item.
struct KitchenCard {
    QString runnerUuid;
    std::optional<QString> ticketNumber;
    std::optional<QString> ticketKind;
    std::optional<QString> table;
    std::optional<QString> waiter;
    QString sentAt;
    std::optional<QString> runnerComment;  // the items' runner comments, joined by " · "
    QList<KitchenItem> items;
    bool allCancelled = false;
    // What keeps the card one from read to read: its ticket, else its runner.
    QString key;
    // When its earliest item was sent, in ms since the epoch; 0 when unreadable.
    qint64 sentMs = 0;

    bool operator==(const KitchenCard&) const = default;
};

// The cards of the items of one workshop (all items without one), earliest first.
QList<KitchenCard> cardsOf(const QList<KitchenItem>& items, std::optional<qint64> workshopId);
// A card headed by one item and holding it alone.
KitchenCard cardOfItem(const KitchenItem& item);

// The saved workshop when the screen has more than one and serves it; otherwise none (all).
std::optional<qint64> activeWorkshop(std::optional<qint64> saved, const QList<KitchenWorkshop>& workshops);

// Urgency of a card at the server time `serverNowMs`, by the screen's thresholds in minutes.
Urgency urgencyOf(const KitchenCard& card, qint64 serverNowMs, const KitchenScreen& screen);
// Whole seconds since the card was sent, 0 or more.
qint64 secondsElapsed(const KitchenCard& card, qint64 serverNowMs);
// The same from a send time in ms (kitchenMs of it).
qint64 secondsSince(qint64 sentMs, qint64 serverNowMs);
// Urgency of a card sent `seconds` ago, by the screen's thresholds in minutes.
Urgency urgencyAfter(qint64 seconds, bool allCancelled, const KitchenScreen& screen);

// Ids of the new items not among the known ones, in the items' order.
QList<qint64> newItemIds(const QSet<qint64>& known, const QList<KitchenItem>& items);
// Ids of the card's items that are new or cooking.
QList<qint64> unfinishedIds(const KitchenCard& card);
// Ids of the card's cancelled items.
QList<qint64> cancelledIds(const KitchenCard& card);

// The board as it is after the action, before the back office confirms it.
KitchenBoard applyAction(const KitchenBoard& board, const QList<qint64>& ids, KitchenAction action);

// Texts of the card view: a quantity without its sign or trailing zeros, the quantity of an
// item ("2×" or "250 g"), and a timer ("mm:ss", from an hour "h:mm:ss").
QString quantity(double x);
QString amountText(const KitchenItem& item, const QString& gramUnit);
QString timerText(qint64 seconds);

}  // namespace quenla
