/*
 * Turns kitchen items into cards and predicts the board after a cook's action. cardsOf filters,
 * sorts and groups the items, with cardOfItem heading each new card; activeWorkshop gives the
 * filter, where none means all items. Urgency runs from a card's send time through secondsSince to
 * urgencyAfter, and relies on the allCancelled flag that cardsOf sets. The id lists picked from a
 * card are in the form applyAction takes, and applyAction builds new lists instead of altering the
 * given board.
 */
#include "domain/kitchen/kitchen_rules.h"

#include "data/models/kitchen_ready_event.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace quenla {

namespace {

const QString kKdsSeparator = QStringLiteral(" · ");

struct kdsSortKey {
    qint64 ms;
    qint64 id;
    const KitchenItem* item;
};

bool kdsEarlier(const kdsSortKey& a, const kdsSortKey& b) {
    // Ids break ties, so items sent in the same millisecond keep one order however they arrive.
    return a.ms != b.ms ? a.ms < b.ms : a.id < b.id;
}

QString kdsGroupKey(const KitchenItem& item) {
    // The prefix keeps a ticket's key apart from a runner's even if both uuids have the same text.
    if (!item.ticketUuid.isEmpty()) return QStringLiteral("chek:") + item.ticketUuid;
    return item.runnerUuid;
}

}  // namespace

QList<KitchenCard> cardsOf(const QList<KitchenItem>& items, std::optional<qint64> workshopId) {
    // Each send time is read once: reading it is the costly part.
    std::vector<kdsSortKey> kept;
    kept.reserve(size_t(items.size()));
    for (const KitchenItem& item : items) {
        if (workshopId && item.workshop != workshopId) continue;
        kept.push_back({kitchenMs(item.sentAt), item.id, &item});
    }
    std::stable_sort(kept.begin(), kept.end(), kdsEarlier);

    QList<KitchenCard> cards;
    // Holds indexes rather than pointers, since appending to cards may move them.
    QHash<QString, qsizetype> byKey;
    for (const kdsSortKey& entry : kept) {
        const KitchenItem& item = *entry.item;
        const QString key = kdsGroupKey(item);
        auto found = byKey.constFind(key);
        if (found == byKey.constEnd()) {
            byKey.insert(key, cards.size());
            KitchenCard card = cardOfItem(item);
            card.key = key;
            card.sentMs = entry.ms;
            cards.append(std::move(card));
            continue;
        }
        KitchenCard& card = cards[*found];
        if (item.runnerComment) {
            const QString present = card.runnerComment.value_or(QString());
            // Whole parts are compared, not substrings: after "no onions", a comment "no" is still
            // added, while a second "no onions" is not.
            if (!present.split(kKdsSeparator).contains(*item.runnerComment))
                card.runnerComment =
                    card.runnerComment ? present + kKdsSeparator + *item.runnerComment : *item.runnerComment;
        }
        card.items.append(item);
    }
    // The flag needs the full item list, so it is set after grouping; one item not cancelled
    // clears it.
    for (KitchenCard& card : cards)
        card.allCancelled = std::all_of(card.items.cbegin(), card.items.cend(),
                                       [](const KitchenItem& p) { return p.status == KitchenStatus::cancelled; });

    // Cards were made in the order of their first items, which is already by time, then id.
    return cards;
}

// Leaves key, sentMs and allCancelled at their defaults; cardsOf fills them in.
KitchenCard cardOfItem(const KitchenItem& item) {
    KitchenCard card;
    card.runnerUuid = item.runnerUuid;
    card.ticketNumber = item.ticketNumber;
    card.ticketKind = item.ticketKind;
    card.table = item.table;
    card.waiter = item.waiter;
    card.sentAt = item.sentAt;
    card.runnerComment = item.runnerComment;
    card.items.append(item);
    return card;
}

// A saved id that matches no workshop gives none, so cardsOf shows all items rather than an empty
// board: saved 7 with workshops 3 and 5 gives none.
std::optional<qint64> activeWorkshop(std::optional<qint64> saved, const QList<KitchenWorkshop>& workshops) {
    if (!saved || workshops.size() <= 1) return std::nullopt;
    for (const KitchenWorkshop& workshop : workshops)
        if (workshop.id == *saved) return saved;
    return std::nullopt;
}

qint64 secondsElapsed(const KitchenCard& card, qint64 serverNowMs) { return secondsSince(kitchenMs(card.sentAt), serverNowMs); }

qint64 secondsSince(qint64 sentMs, qint64 serverNowMs) {
    const qint64 elapsedMs = serverNowMs - sentMs;
    // A send time ahead of the server clock reads as 0; below, 1999 ms gives 1 second.
    if (elapsedMs <= 0) return 0;
    return elapsedMs / 1000;
}

Urgency urgencyOf(const KitchenCard& card, qint64 serverNowMs, const KitchenScreen& screen) {
    return urgencyAfter(secondsElapsed(card, serverNowMs), card.allCancelled, screen);
}

Urgency urgencyAfter(qint64 elapsed, bool allCancelled, const KitchenScreen& screen) {
    if (allCancelled) return Urgency::norm;
    // Late is tested before warn because a late card can have passed both limits. The limits are
    // inclusive: with lateMinutes 10, 600 seconds is late and 599 is not.
    if (elapsed >= screen.lateMinutes * 60) return Urgency::late;
    if (elapsed >= screen.warnMinutes * 60) return Urgency::warn;
    return Urgency::norm;
}

QList<qint64> newItemIds(const QSet<qint64>& known, const QList<KitchenItem>& items) {
    QList<qint64> ids;
    for (const KitchenItem& item : items)
        if (item.status == KitchenStatus::newItem && !known.contains(item.id)) ids.append(item.id);
    return ids;
}

QList<qint64> unfinishedIds(const KitchenCard& card) {
    QList<qint64> ids;
    for (const KitchenItem& item : card.items)
        if (item.status == KitchenStatus::newItem || item.status == KitchenStatus::cooking) ids.append(item.id);
    return ids;
}

QList<qint64> cancelledIds(const KitchenCard& card) {
    QList<qint64> ids;
    for (const KitchenItem& item : card.items)
        if (item.status == KitchenStatus::cancelled) ids.append(item.id);
    return ids;
}

KitchenBoard applyAction(const KitchenBoard& board, const QList<qint64>& ids, KitchenAction action) {
    const QSet<qint64> named(ids.cbegin(), ids.cend());
    QList<KitchenItem> items;
    QList<KitchenItem> readyCards;
    switch (action) {
    case KitchenAction::ready:
        for (const KitchenItem& item : board.items) {
            if (named.contains(item.id))
                readyCards.append(item.withStatus(KitchenStatus::ready));
            else
                items.append(item);
        }
        // Items just made ready go in front of the earlier ones.
        readyCards.append(board.recentlyReady);
        return board.s(items, readyCards);
    case KitchenAction::dismiss:
        for (const KitchenItem& item : board.items)
            if (!named.contains(item.id)) items.append(item);
        return board.s(items, board.recentlyReady);
    // Both actions search both lists: a named item on the board is set to cooking in place, and
    // one among the recently ready moves to the end of the items. That position doesn't matter to
    // cardsOf, which sorts.
    case KitchenAction::take:
    case KitchenAction::bringBack:
        for (const KitchenItem& item : board.items)
            items.append(named.contains(item.id) ? item.withStatus(KitchenStatus::cooking) : item);
        for (const KitchenItem& item : board.recentlyReady) {
            if (named.contains(item.id))
                items.append(item.withStatus(KitchenStatus::cooking));
            else
                readyCards.append(item);
        }
        return board.s(items, readyCards);
    }
    // Reached only by a value outside the enum; the board comes back unchanged.
    return board;
}

QString quantity(double x) { return quantityWithoutZeros(std::fabs(x)); }

QString amountText(const KitchenItem& item, const QString& gramUnit) {
    if (item.weighed) return quantity(item.quantity) + u' ' + gramUnit;
    return quantity(item.quantity) + u'×';
}

QString timerText(qint64 seconds) {
    // Negative times show as 00:00. 3725 seconds splits into 1, 2 and 5 and gives 1:02:05.
    const qint64 s = std::max<qint64>(0, seconds);
    const qint64 h = s / 3600;
    const qint64 m = (s % 3600) / 60;
    const qint64 r = s % 60;
    const QString mmss = QStringLiteral("%1:%2").arg(m, 2, 10, QLatin1Char('0')).arg(r, 2, 10, QLatin1Char('0'));
    if (h == 0) return mmss;
    return QString::number(h) + u':' + mmss;
}

}  // namespace quenla
