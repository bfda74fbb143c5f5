#include "online/qr_rig.h"

#include "core/di/service_locator.h"
#include "core/utils/detached_task.h"
#include "presentation/providers/paid_online_tickets.h"
#include "presentation/providers/qr_provider.h"
#include "presentation/screens/online/qr_items_added.h"
#include "presentation/screens/online/qr_tab_controller.h"
#include "support/log_capture.h"
#include "support/waits.h"

#include <boxstore/box.h>

#include <algorithm>

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

namespace quenla::test {
namespace {

TEST_F(QrRig, LoadsSelectTheNewestAlertOnlyForNewOrdersAndKeepTheLastCopy) {
    load();
    ASSERT_EQ(qs().pendingOrders.size(), 3);
    EXPECT_EQ(qs().allOrders.size(), 4);
    EXPECT_EQ(qs().stats.pending, 3);
    EXPECT_TRUE(sound.played.isEmpty());  // the first load alerts nothing
    ASSERT_TRUE(qs().selectedOrder);
    EXPECT_EQ(qs().selectedOrder->orderType, QrOrderType::delivery);  // the newest of the three
    const QString selected = qs().selectedOrder->uuid;

    load();
    EXPECT_TRUE(sound.played.isEmpty());
    const QString added = addOrder({{"source", "site"}, {"items", QJsonArray{item(121, "Croissant", 50, 1)}}});
    load();
    EXPECT_EQ(sound.played.size(), 1);
    EXPECT_EQ(qs().selectedOrder->uuid, selected);  // a selection stays
    clock.advance(1500);

    qr->selectOrder(std::nullopt);
    load();
    EXPECT_FALSE(qs().selectedOrder);  // no new order: nothing gets selected
    addOrder({{"items", QJsonArray{item(121, "Croissant", 50, 1)}}});
    addOrder({{"created_at", "2020-01-01T00:00:00Z"}, {"items", QJsonArray{item(111, "Black tea", 40, 1)}}});
    load();
    EXPECT_EQ(sound.played.size(), 2);
    ASSERT_TRUE(qs().selectedOrder);
    EXPECT_NE(qs().selectedOrder->uuid, added);
    EXPECT_EQ(qs().selectedOrder->items.at(0).title, QStringLiteral("Croissant"));  // the newer one

    // Gone from the answer: the selection keeps its last copy.
    const QrOrder last = *qs().selectedOrder;
    steer({{"reset", true}});
    load();
    EXPECT_EQ(qs().selectedOrder, last);

    // "since" is the shift start as stored: it bounds the history, waiting orders stay.
    qr->shiftStartTime = QStringLiteral("2099-01-01T00:00:00");
    load();
    EXPECT_EQ(qs().pendingOrders.size(), 3);
    EXPECT_EQ(qs().allOrders, qs().pendingOrders);

    // A load while one runs is dropped.
    hold("GET", "^/pos/qr-orders$", 300);
    qr->shiftStartTime.reset();
    auto first = qr->loadOrders();
    EXPECT_TRUE(qs().isLoading);
    EXPECT_FALSE(runVoid(qr->loadOrders()));
    EXPECT_TRUE(qs().isLoading);
    EXPECT_FALSE(runVoid(std::move(first)));
    EXPECT_FALSE(qs().isLoading);
    EXPECT_EQ(qs().allOrders.size(), 4);
}

TEST_F(QrRig, WaitingOrdersAreListedWhateverTheirAgeAndTheShiftStartBoundsTheHistory) {
    const struct {
        const char* status;
        const char* createdAt;
        bool waiting;
        bool listed;
    } rows[] = {
        {"pending", "2030-01-01T02:00:00Z", true, true},  // overnight, before the shift
        {"pending", "2020-06-01T12:00:00Z", true, true},  // between two shifts long ago
        {"pending", "2030-01-01T09:00:00Z", true, true},
        {"accepted", "2030-01-01T02:00:00Z", false, false},
        {"rejected", "2030-01-01T02:00:00Z", false, false},
        {"accepted", "2030-01-01T09:00:00Z", false, true},
        {"rejected", "2030-01-01T09:00:00Z", false, true},
    };
    QStringList uuids;
    for (const auto& row : rows)
        uuids << addOrder({{"status", row.status}, {"created_at", row.createdAt},
                           {"items", QJsonArray{item(111, "Black tea", 40, 1)}}});
    qr->shiftStartTime = QStringLiteral("2030-01-01T08:00:00");
    for (int pass = 0; pass < 2; ++pass) {  // the first load and a later poll
        load();
        ASSERT_FALSE(qs().error);
        for (qsizetype i = 0; i < uuids.size(); ++i) {
            const auto& row = rows[i];
            SCOPED_TRACE(std::string(row.status) + " " + row.createdAt);
            const auto has = [&](const QList<QrOrder>& list) {
                return std::ranges::any_of(list, [&](const QrOrder& o) { return o.uuid == uuids[i]; });
            };
            EXPECT_EQ(has(qs().pendingOrders), row.waiting);
            EXPECT_EQ(has(qs().filteredOrders()), row.waiting);  // the Waiting filter
            EXPECT_EQ(inState(uuids[i]).has_value(), row.listed);
        }
        EXPECT_EQ(qs().stats.pending, qs().pendingOrders.size());
    }
}

// The whole history (for waiting orders older than the shift) is read once per start, per shift
// and per join of the channel; the polls between read since the shift start, and keep the older
// waiting orders until they are answered.
TEST_F(QrRig, TheWholeHistoryIsReadOncePerStartShiftAndJoin) {
    const QString older = addOrder({{"status", "pending"}, {"created_at", "2030-01-01T02:00:00Z"},
                                    {"items", QJsonArray{item(111, "Black tea", 40, 1)}}});
    const auto reads = [&](bool bounded) {
        int count = 0;
        for (const QJsonValue& r : backoffice.hook("GET", QStringLiteral("requests"))["requests"].toArray())
            if (r["method"].toString() == QLatin1String("GET") && r["path"].toString() == QLatin1String("/pos/qr-orders") &&
                r["query"].toString().contains(QLatin1String("since=")) == bounded)
                ++count;
        return count;
    };
    const auto waiting = [&] {
        return std::ranges::any_of(qs().pendingOrders, [&](const QrOrder& o) { return o.uuid == older; });
    };
    qr->shiftStartTime = QStringLiteral("2030-01-01T08:00:00");
    clearRequests();
    load();
    EXPECT_EQ(reads(false), 1);
    EXPECT_TRUE(waiting());
    for (int poll = 0; poll < 3; ++poll) load();
    EXPECT_EQ(reads(false), 1);
    EXPECT_EQ(reads(true), 4);
    EXPECT_TRUE(waiting());

    join();  // a join: once more
    EXPECT_EQ(reads(false), 2);
    load();
    EXPECT_EQ(reads(false), 2);
    qr->shiftStartTime = QStringLiteral("2030-01-02T08:00:00");  // a new shift: once more
    load();
    EXPECT_EQ(reads(false), 3);
    EXPECT_TRUE(waiting());

    // Answered here: the polls no longer keep it.
    EXPECT_TRUE(*run(qr->rejectOrder(older, std::nullopt)).value);
    load();
    EXPECT_FALSE(waiting());
    EXPECT_EQ(reads(false), 3);
}

TEST_F(QrRig, AnOrderBecomesOneTicketWithItsLinesModifiersNoteAndLink) {
    const QString uuid = addOrder({
        {"table_id", 12},
        {"customer_note", "Ring twice"},
        {"items", QJsonArray{item(101, "Espresso", 45, 1, {modifier(211, "Vanilla syrup", 10), modifier(211, "Vanilla syrup", 10)}),
                             item(111, "Black tea", 40, 2), item(121, "Croissant", 50, 1)}},
    });
    load();
    clearRequests();
    const auto got = run(qr->acceptAndCreateTicket(uuid, *store));
    ASSERT_TRUE(got.value && *got.value) << qs().error.value_or(QString()).toStdString();
    const TicketModel ticket = **got.value;
    EXPECT_EQ(qr->missedItemCount, 0);
    EXPECT_FALSE(qs().isActionLoading);
    EXPECT_FALSE(qs().error);

    const TicketModel stored = there(ticket.uuid);
    EXPECT_EQ(stored.type, TicketType::IN_THE_INSTITUTION);
    EXPECT_EQ(stored.tableId, 12);
    EXPECT_EQ(st().currentTicket->tableLabel, QStringLiteral("Table 12"));
    EXPECT_EQ(stored.comment, QStringLiteral("Ring twice"));
    ASSERT_EQ(stored.guests.size(), 1);
    const QList<TicketProductModel> lines = stored.guests.at(0).products;
    ASSERT_EQ(lines.size(), 3);
    ASSERT_EQ(lines.at(0).modifiers.size(), 1);
    EXPECT_EQ(lines.at(0).modifiers.at(0).quantity, 2);
    EXPECT_EQ(lines.at(1).quantity, 2);

    // Linked with the server id the back office gave the ticket.
    ASSERT_TRUE(stored.ticketId);
    EXPECT_EQ(orderThere(uuid)["ticket_id"].toInteger(), *stored.ticketId);
    EXPECT_EQ(orderThere(uuid)["status"].toString(), QStringLiteral("accepted"));
    int accepts = 0;
    for (const QString& r : requests())
        if (r.endsWith("/accept")) ++accepts;
    EXPECT_EQ(accepts, 1);
    EXPECT_TRUE(qs().pendingOrders.size() == 3);  // the three demo orders; this one left the list
}

// A guest order of more lines than the till reads: its total is what the lines read come to,
// not the total the back office states, and its acceptance puts them in with a request each
// (and one for the modifiers of a line that has them); the lines left unread are told as not added.
TEST_F(QrRig, AGuestOrderOfManyLinesIsTotalledAsReadAndGoesInWithBoundedRequests) {
    QJsonArray items;
    for (int i = 0; i < 1200; ++i) items.append(item(101, "Espresso", 45, 1));
    items.replace(0, item(101, "Espresso", 45, 2, {modifier(211, "Vanilla syrup", 10)}));
    const QString uuid = addOrder({{"total_price", 1.0}, {"items", items}});
    load();
    const std::optional<QrOrder> order = inState(uuid);
    ASSERT_TRUE(order);
    EXPECT_EQ(order->items.size(), 500);
    EXPECT_EQ(order->totalPrice, 2 * 55 + 499 * 45.0);

    clearRequests();
    const auto got = run(qr->acceptAndCreateTicket(uuid, *store));
    ASSERT_TRUE(got.value && *got.value) << qs().error.value_or(QString()).toStdString();
    EXPECT_EQ(qr->missedItemCount, 700);
    const TicketModel stored = there((*got.value)->uuid);
    ASSERT_EQ(stored.guests.size(), 1);
    EXPECT_EQ(stored.guests.at(0).products.size(), 500);
    // The lines and the one line's modifiers, and a few requests around them (the accept, the
    // ticket, the link, the reads).
    EXPECT_LE(requests(false).size(), 500 + 1 + 20) << requests(false).size();
}

TEST_F(QrRig, FailingStepsSetTheirTextsAndAMissingProductCountsAsMissed) {
    load();
    EXPECT_FALSE(run(qr->acceptAndCreateTicket(QStringLiteral("no-such-order"), *store)).value->has_value());
    EXPECT_EQ(qs().error, QStringLiteral("QR order not found"));

    const QString rejected = addOrder({{"status", "rejected"}});
    load();
    EXPECT_FALSE(*run(qr->acceptAndCreateTicket(rejected, *store)).value);
    EXPECT_EQ(qs().error, QStringLiteral("Order cannot be accepted (status: Rejected)"));

    // Accepted elsewhere meanwhile: the back office says no, no ticket is made, and the order is
    // said taken in at another till.
    const QString elsewhere = addOrder({{"items", QJsonArray{item(121, "Croissant", 50, 1)}}});
    load();
    QrRepository otherTill(*qrSource);
    EXPECT_TRUE(*run(otherTill.acceptOrder(elsewhere)).value);
    const int creations = repo->creations;
    EXPECT_FALSE(*run(qr->acceptAndCreateTicket(elsewhere, *store)).value);
    EXPECT_EQ(qs().error, translate(QStringLiteral("qr.messages.takenElsewhere")));
    EXPECT_EQ(repo->creations, creations);

    const QString refused = addOrder({{"items", QJsonArray{item(121, "Croissant", 50, 1)}}});
    load();
    refuse("PATCH", "/accept$", 503);
    EXPECT_FALSE(*run(qr->acceptAndCreateTicket(refused, *store)).value);
    EXPECT_TRUE(qs().error->startsWith("Failed to process order: ")) << qs().error->toStdString();
    EXPECT_FALSE(qs().isActionLoading);
    endHooks();

    const QString unknown = addOrder({{"order_type", "takeaway"},
                                      {"items", QJsonArray{item(999, "Not on the menu", 10, 1), item(121, "Croissant", 50, 1)}}});
    load();
    const auto got = run(qr->acceptAndCreateTicket(unknown, *store));
    ASSERT_TRUE(got.value && *got.value);
    EXPECT_EQ(qr->missedItemCount, 1);
    const TicketModel stored = there((*got.value)->uuid);
    EXPECT_EQ(stored.type, TicketType::TAKEAWAY);
    EXPECT_EQ(stored.tableId, std::nullopt);
    EXPECT_EQ(stored.guests.at(0).products.size(), 1);
}

TEST_F(QrRig, AnAcceptedAndLinkedOrderOpensItsTicketAndSendsNothing) {
    const TicketModel mine = created(QStringLiteral("T-77"));
    const qint64 serverId = *there(mine.uuid).ticketId;
    const QString uuid = addOrder({{"status", "accepted"}, {"ticket_id", serverId}});
    load();
    // Another ticket is current, and the list is older than the link.
    created(QStringLiteral("T-78"));
    clearRequests();
    const auto got = run(qr->acceptAndCreateTicket(uuid, *store));
    ASSERT_TRUE(got.value && *got.value) << qs().error.value_or(QString()).toStdString();
    EXPECT_EQ((*got.value)->uuid, mine.uuid);
    EXPECT_EQ(st().currentTicket->uuid, mine.uuid);
    EXPECT_EQ(qr->missedItemCount, 0);
    EXPECT_TRUE(requests().isEmpty()) << requests().join(", ").toStdString();
}

TEST_F(QrRig, AnOrderForATableWithAnOpenTicketJoinsItOrOpensASecondOne) {
    // Table 3 has an open ticket with a line and a comment; another ticket is current.
    const auto made = run(store->createSimpleTicket(QStringLiteral("T-3"), QStringLiteral("in_the_institution"), 3,
                                                    QStringLiteral("Table 3")));
    ASSERT_TRUE(made.value && *made.value);
    const TicketModel open = **made.value;
    ASSERT_TRUE(add(121, 1, 50));
    ASSERT_TRUE(*run(store->changeComment(open.uuid, QStringLiteral("By the window"))).value);
    created(QStringLiteral("T-9"));
    const QString atThree = addOrder({{"table_id", 3}, {"customer_note", "No sugar"},
                                      {"items", QJsonArray{item(111, "Black tea", 40, 2, {modifier(211, "Vanilla syrup", 10)})}}});
    const QString atFour = addOrder({{"table_id", 4}, {"items", QJsonArray{item(111, "Black tea", 40, 1)}}});
    const QString noTable = addOrder({{"order_type", "takeaway"}, {"items", QJsonArray{item(111, "Black tea", 40, 1)}}});
    const QString linked = addOrder({{"status", "accepted"}, {"table_id", 3}, {"ticket_id", *there(open.uuid).ticketId}});
    load();

    // Only an order without a ticket of its own, at a table with an open ticket, has one to join.
    const struct {
        const char* name;
        QString uuid;
        std::optional<QString> ticket;
    } rows[] = {{"at table 3", atThree, open.uuid}, {"at table 4", atFour, std::nullopt},
                {"no table", noTable, std::nullopt}, {"linked already", linked, std::nullopt},
                {"unknown order", QStringLiteral("no-such-order"), std::nullopt}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto got = run(qr->openTicketAtTable(row.uuid, *store));
        ASSERT_TRUE(got.value);
        EXPECT_EQ(*got.value ? std::optional<QString>((*got.value)->uuid) : std::nullopt, row.ticket);
    }

    // Joining: the lines and the note go onto the open ticket, none is made, the order is linked to it.
    const int creations = repo->creations;
    const auto joined = run(qr->acceptAndCreateTicket(atThree, *store, open.uuid));
    ASSERT_TRUE(joined.value && *joined.value) << qs().error.value_or(QString()).toStdString();
    EXPECT_EQ((*joined.value)->uuid, open.uuid);
    EXPECT_EQ(st().currentTicket->uuid, open.uuid);
    EXPECT_EQ(qr->missedItemCount, 0);
    EXPECT_EQ(repo->creations, creations);
    const TicketModel stored = there(open.uuid);
    QList<TicketProductModel> lines;
    for (const TicketGuestModel& guest : stored.guests) lines << guest.products;
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines.at(1).productId, 111);
    EXPECT_EQ(lines.at(1).quantity, 2);
    EXPECT_EQ(lines.at(1).modifiers.size(), 1);
    EXPECT_EQ(stored.comment, QStringLiteral("By the window\nNo sugar"));
    EXPECT_EQ(orderThere(atThree)["status"].toString(), QStringLiteral("accepted"));
    EXPECT_EQ(orderThere(atThree)["ticket_id"].toInteger(), *stored.ticketId);

    // A second ticket: made at the table and linked to the order.
    const QString next = addOrder({{"table_id", 3}, {"items", QJsonArray{item(121, "Croissant", 50, 1)}}});
    load();
    const auto second = run(qr->acceptAndCreateTicket(next, *store));
    ASSERT_TRUE(second.value && *second.value);
    EXPECT_NE((*second.value)->uuid, open.uuid);
    EXPECT_EQ(repo->creations, creations + 1);
    const TicketModel made2 = there((*second.value)->uuid);
    EXPECT_EQ(made2.tableId, 3);
    EXPECT_EQ(orderThere(next)["ticket_id"].toInteger(), *made2.ticketId);
    qsizetype onOpen = 0;
    for (const TicketGuestModel& guest : there(open.uuid).guests) onOpen += guest.products.size();
    EXPECT_EQ(onOpen, 2);  // the open ticket is left as it was

    // A ticket to join that cannot be opened leaves the order waiting, and says so.
    const QString lost = addOrder({{"table_id", 3}, {"items", QJsonArray{item(121, "Croissant", 50, 1)}}});
    load();
    const auto failed = run(qr->acceptAndCreateTicket(lost, *store, QStringLiteral("no-such-ticket")));
    ASSERT_TRUE(failed.value);
    EXPECT_FALSE(*failed.value);
    EXPECT_EQ(qs().error, QStringLiteral("Ticket to add the order to could not be loaded"));
    EXPECT_FALSE(qs().isActionLoading);
    EXPECT_EQ(orderThere(lost)["status"].toString(), QStringLiteral("pending"));
    EXPECT_EQ(repo->creations, creations + 1);
}

TEST_F(QrRig, AdditionsWaitInTurnAndAFailedAcceptKeepsWhatDidNotGetIn) {
    const auto [uuid, serverId] = linkedOrder();
    ASSERT_GT(serverId, 0);
    join();
    const int alerts = int(sound.played.size());
    clock.advance(1500);
    pushItems(uuid, {item(121, "Croissant", 50, 1)});
    pushItems(uuid, {item(111, "Black tea", 40, 1, {QJsonObject{{"id", 5}, {"name", "Lemon"}, {"price", "4"}},
                                                     QJsonObject{{"id", 5}, {"name", "Lemon"}, {"price", "4"}}})});
    EXPECT_EQ(sound.played.size(), alerts + 1);  // within the guard: one sound
    ASSERT_TRUE(qs().pendingItemsAddition);
    ASSERT_EQ(qs().waitingAdditions.size(), 1);
    const PendingItemsAddition first = *qs().pendingItemsAddition;
    EXPECT_EQ(first.ticketId, serverId);
    EXPECT_EQ(first.addedItems.at(0)["title"].toString(), QStringLiteral("Croissant"));

    // A refused line keeps the addition for another try.
    refuse("POST", "/products$", 422);
    EXPECT_EQ(*run(qr->acceptAddedItems(first, *store)).value, AdditionOutcome::failed);
    EXPECT_EQ(qs().error, QStringLiteral("Not all items were added to the ticket"));
    ASSERT_TRUE(qs().pendingItemsAddition);
    EXPECT_EQ(qs().pendingItemsAddition->addedItems, first.addedItems);
    endHooks();
    EXPECT_EQ(*run(qr->acceptAddedItems(*qs().pendingItemsAddition, *store)).value, AdditionOutcome::added);
    ++handledAdditions;

    // The next one is pending now; its modifiers carry only "id".
    ASSERT_TRUE(qs().pendingItemsAddition);
    EXPECT_TRUE(qs().waitingAdditions.isEmpty());
    EXPECT_EQ(*run(qr->acceptAddedItems(*qs().pendingItemsAddition, *store)).value, AdditionOutcome::added);
    ++handledAdditions;
    EXPECT_FALSE(qs().pendingItemsAddition);
    const QList<TicketProductModel> lines = there(st().currentTicket->uuid).guests.at(0).products;
    ASSERT_EQ(lines.size(), 3);
    ASSERT_EQ(lines.at(2).modifiers.size(), 1);
    EXPECT_EQ(lines.at(2).modifiers.at(0).quantity, 2);
    EXPECT_EQ(lines.at(2).modifiers.at(0).price, 4);

    // Without an item id nothing is sent, and that is no success.
    PendingItemsAddition bare = first;
    bare.addedItems = QJsonArray{QJsonObject{{"title", "x"}}};
    EXPECT_FALSE(*run(qr->rejectAddedItems(bare)).value);
}

// What an addition tells as "Was" and "Already in the order" is the order before the addition,
// however the till knew the order when the event came: listed, older than the shift, not read
// yet, or read after the back office had taken the added item in.
TEST_F(QrRig, AnAdditionTellsTheOrderAsItWasBeforeItHoweverTheOrderWasKnown) {
    const struct Row {
        const char* name;
        const char* createdAt;
        bool loadBefore;      // the list was read after the order came
        bool itemListedFirst; // the back office held the added item when the list was read
    } rows[] = {
        {"listed in the shift", "2030-01-01T09:00:00Z", true, false},
        {"accepted before the shift opened", "2030-01-01T02:00:00Z", true, false},
        {"not read yet (as after a restart)", "2030-01-01T09:00:00Z", false, false},
        {"the list read after the item was taken in", "2030-01-01T09:00:00Z", true, true},
    };
    qr->shiftStartTime = QStringLiteral("2030-01-01T08:00:00");
    join();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QJsonArray items{item(103, "Latte", 70, 1), item(121, "Croissant", 50, 1), item(102, "Cappuccino", 50, 2)};
        if (row.itemListedFirst) items.append(item(122, "Cinnamon roll", 55, 1));
        const QString uuid = addOrder({{"status", "accepted"}, {"ticket_id", 4242}, {"table_id", 6}, {"table_label", "Table 6"},
                                       {"created_at", row.createdAt}, {"items", items}});
        if (row.loadBefore) load();
        if (row.itemListedFirst) {
            const QJsonArray listed = orderThere(uuid)["items"].toArray();
            backoffice.hook("POST", "emit", {{"nsp", "/qr"}, {"event", "qr:order:items-added"},
                                             {"args", QJsonArray{QJsonObject{{"uuid", uuid}, {"addedItems", QJsonArray{listed.last()}},
                                                                             {"newTotalPrice", 275}}}}});
            ASSERT_TRUE(QTest::qWaitFor([&] { return seenAdditions() > handledAdditions; }, 20000));
        } else {
            pushItems(uuid, {item(122, "Cinnamon roll", 55, 1)});
        }
        ASSERT_TRUE(qs().pendingItemsAddition);
        const PendingItemsAddition addition = *qs().pendingItemsAddition;
        EXPECT_EQ(addition.uuid, uuid);
        EXPECT_EQ(addition.ticketId, 4242);
        EXPECT_EQ(addition.tableLabel, QStringLiteral("Table 6"));
        EXPECT_DOUBLE_EQ(addition.previousTotalPrice, 220);
        EXPECT_DOUBLE_EQ(addition.newTotalPrice, 275);
        QStringList before;
        for (const QrOrderItem& line : addition.previousItems) before << line.title;
        EXPECT_EQ(before, (QStringList{"Latte", "Croissant", "Cappuccino"}));
        // As the dialog draws it.
        const QrItemsAddedView view(addition, addition.orderCreatedAt);
        EXPECT_EQ(view.previousTotal(), toCurrency(220));
        EXPECT_EQ(view.newTotal(), toCurrency(275));
        EXPECT_EQ(view.previousCount(), 3);
        qr->clearPendingItemsAddition();
        ++handledAdditions;
    }
}

TEST_F(QrRig, ARejectionClearsOnlyItsOwnOrderAndDeferredAdditionsSurviveARestart) {
    const auto [uuid, serverId] = linkedOrder();
    const auto [other, otherId] = linkedOrder();
    join();
    pushItems(uuid, {item(121, "Croissant", 50, 1)});
    pushItems(other, {item(121, "Croissant", 50, 2)});
    ASSERT_EQ(qs().pendingItemsAddition->uuid, uuid);

    // Removed at the back office for the other order: this order's addition stays.
    const qint64 otherItem = orderThere(other)["items"].toArray().last()["id"].toInteger();
    EXPECT_TRUE(*run(qrRepo->rejectAddedItems(other, {otherItem})).value);
    ASSERT_TRUE(QTest::qWaitFor([&] { return qs().waitingAdditions.isEmpty(); }, 20000));
    ASSERT_TRUE(qs().pendingItemsAddition);
    EXPECT_EQ(qs().pendingItemsAddition->uuid, uuid);

    // Later: out of the queue, kept with its order, on disk.
    const PendingItemsAddition deferred = *qs().pendingItemsAddition;
    qr->deferPendingItemsAddition();
    EXPECT_FALSE(qs().pendingItemsAddition);
    EXPECT_EQ(qs().deferredFor(uuid), QList<PendingItemsAddition>{deferred});
    qr.reset();
    boxes.store().closeAll();
    boxes.openBoxes();
    qr = makeHolder();
    ASSERT_EQ(qs().deferredAdditions.size(), 1);
    EXPECT_EQ(qs().deferredAdditions.at(0).addedItems, deferred.addedItems);
    EXPECT_EQ(qs().deferredAdditions.at(0).ticketId, serverId);

    // Rejected from the order's panel: gone from the back office and from the box.
    load();
    EXPECT_TRUE(*run(qr->rejectAddedItems(qs().deferredAdditions.at(0))).value);
    EXPECT_TRUE(qs().deferredAdditions.isEmpty());
    EXPECT_EQ(boxes.getBox(kDeferredBox)->size(), 0);
    EXPECT_EQ(orderThere(uuid)["items"].toArray().size(), 1);
}

TEST_F(QrRig, ARejectionOfAddedItemsDropsOnlyTheAdditionThatHeldThem) {
    join();
    struct Row {
        const char* name;
        bool byThisTill;
        int rejected;  // of the two additions, in arrival order
    };
    const Row rows[] = {
        {"the first, by this till", true, 0},
        {"the first, elsewhere", false, 0},
        {"the second, elsewhere", false, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString uuid = linkedOrder().first;
        pushItems(uuid, {item(121, "Croissant", 50, 1)});
        pushItems(uuid, {item(122, "Cinnamon roll", 55, 2)});
        ASSERT_TRUE(qs().pendingItemsAddition);
        ASSERT_EQ(qs().waitingAdditions.size(), 1);
        const QList<PendingItemsAddition> both{*qs().pendingItemsAddition, qs().waitingAdditions.at(0)};
        const PendingItemsAddition gone = both.at(row.rejected);
        const PendingItemsAddition kept = both.at(1 - row.rejected);

        LogCapture log;
        if (row.byThisTill) {
            EXPECT_TRUE(*run(qr->rejectAddedItems(gone)).value);
        } else {
            const qint64 id = gone.addedItems.at(0)["id"].toInteger();
            EXPECT_TRUE(*run(qrRepo->rejectAddedItems(uuid, {id})).value);
        }
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return log.contains(QStringLiteral("Items rejected from order ") + uuid) && !qs().isLoading; }, 20000));
        ASSERT_TRUE(qs().pendingItemsAddition);
        EXPECT_EQ(*qs().pendingItemsAddition, kept);
        EXPECT_TRUE(qs().waitingAdditions.isEmpty());
        qr->clearPendingItemsAddition();
    }
}

// A guest's addition goes by the link the order has when the cashier answers, whatever the till
// knew when it came; with no link yet it stays with the order.
TEST_F(QrRig, AnAdditionGoesIntoTheTicketTheOrderIsLinkedToWhenItIsAnswered) {
    const struct Row {
        const char* name;
        const char* status;  // of an order the test makes; empty: an order accepted into a ticket here
        bool restarted;      // the till started again and has not loaded the orders before the event
        AdditionOutcome outcome;
        bool kept;
    } rows[] = {
        {"linked, the event before any load", "", true, AdditionOutcome::added, false},
        {"linked, loaded before the event", "", false, AdditionOutcome::added, false},
        {"accepted, no ticket yet", "accepted", false, AdditionOutcome::notLinked, true},
        {"waiting: the items are part of the order", "pending", false, AdditionOutcome::withOrder, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QString uuid;
        std::optional<QString> ticket;
        if (*row.status == '\0') {
            uuid = linkedOrder().first;
            ticket = st().currentTicket->uuid;
        } else {
            uuid = addOrder({{"status", row.status}, {"table_id", 4}, {"items", QJsonArray{item(111, "Black tea", 40, 1)}}});
            load();
        }
        if (row.restarted) restart();
        join();
        pushItems(uuid, {item(121, "Croissant", 50, 2)});
        ASSERT_TRUE(qs().pendingItemsAddition);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !qs().isLoading && inState(uuid); }, 20000));
        const PendingItemsAddition addition = *qs().pendingItemsAddition;
        created(QStringLiteral("T-other"));  // another ticket is current meanwhile
        const auto before = ticket ? piecesThere(*ticket) : QMap<qint64, qint64>();

        const auto got = run(qr->acceptAddedItems(addition, *store));
        ASSERT_TRUE(got.value);
        EXPECT_EQ(*got.value, row.outcome);
        if (ticket) {
            QMap<qint64, qint64> expected = before;
            expected[121] += 2;
            EXPECT_EQ(piecesThere(*ticket), expected);
        }
        EXPECT_EQ(qs().pendingItemsAddition.has_value() || !qs().deferredFor(uuid).isEmpty(), row.kept);
        EXPECT_FALSE(qs().isActionLoading);
        qr->clearPendingItemsAddition();
        for (const PendingItemsAddition& deferred : qs().deferredAdditions) EXPECT_TRUE(*run(qr->rejectAddedItems(deferred)).value);
    }
}

// Items that reached a ticket with their order, or left the order, since the addition came are
// not added again: the ticket read back and the list say where they are.
TEST_F(QrRig, AnAdditionWhoseItemsWentElsewhereIsNotAddedAgain) {
    enum class Since { acceptedWithTheOrder, removedFromTheOrder };
    const struct Row {
        const char* name;
        Since since;
        AdditionOutcome outcome;
    } rows[] = {
        {"accepted with them: in the ticket already", Since::acceptedWithTheOrder, AdditionOutcome::added},
        {"removed from the order: the list says so", Since::removedFromTheOrder, AdditionOutcome::removed},
    };
    join();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QString uuid;
        if (row.since == Since::acceptedWithTheOrder) {
            uuid = addOrder({{"table_id", 4}, {"items", QJsonArray{item(111, "Black tea", 40, 1)}}});
            load();
        } else {
            uuid = linkedOrder().first;
        }
        pushItems(uuid, {item(121, "Croissant", 50, 2)});
        ASSERT_TRUE(QTest::qWaitFor([&] { return !qs().isLoading; }, 20000));
        const PendingItemsAddition addition = *qs().pendingItemsAddition;
        if (row.since == Since::acceptedWithTheOrder) {
            const auto got = run(qr->acceptAndCreateTicket(uuid, *store));
            ASSERT_TRUE(got.value && *got.value);
        } else {
            EXPECT_TRUE(*run(qrRepo->rejectAddedItems(uuid, addition.itemIds())).value);
        }
        load();
        const std::optional<QrOrder> order = inState(uuid);
        ASSERT_TRUE(order && order->ticketId);
        const QString ticket = qrListed(*order->ticketId);
        const auto before = piecesThere(ticket);

        const auto got = run(qr->acceptAddedItems(addition, *store));
        ASSERT_TRUE(got.value);
        EXPECT_EQ(*got.value, row.outcome);
        EXPECT_EQ(piecesThere(ticket), before);
        EXPECT_FALSE(qs().pendingItemsAddition);
        EXPECT_TRUE(qs().deferredAdditions.isEmpty());
        EXPECT_EQ(boxes.getBox(kDeferredBox)->size(), 0);
    }
}

// "Add to ticket" takes the order and its link from the list and adds through the ticket's own
// routes; each added item is on disk, so the same event again, also after a restart, adds nothing.
TEST_F(QrRig, AGuestsAdditionGoesInOnceByTheTicketsOwnRoutes) {
    {
        const QString uuid = linkedOrder().first;
        const QString ticket = st().currentTicket->uuid;
        join();
        const QJsonObject answer = pushItems(uuid, {item(121, "Croissant", 50, 2)});
        ASSERT_TRUE(QTest::qWaitFor([&] { return !qs().isLoading && qs().pendingItemsAddition; }, 20000));
        const auto before = piecesThere(ticket);
        clearRequests();

        const auto got = run(qr->acceptAddedItems(*qs().pendingItemsAddition, *store));
        ASSERT_TRUE(got.value);
        EXPECT_EQ(*got.value, AdditionOutcome::added) << qs().error.value_or(QString()).toStdString();
        QMap<qint64, qint64> expected = before;
        expected[121] += 2;
        EXPECT_EQ(piecesThere(ticket), expected);
        EXPECT_FALSE(requests(false).contains(QStringLiteral("GET /pos/qr-orders/") + uuid));
        EXPECT_FALSE(qs().pendingItemsAddition);

        for (const bool restarted : {false, true}) {
            if (restarted) {
                restart();
                join();
            }
            LogCapture log;
            pushAgain(uuid, answer["added"]);
            ASSERT_TRUE(QTest::qWaitFor([&] { return log.contains(QStringLiteral("known already, event ignored")); }, 20000));
            EXPECT_FALSE(qs().pendingItemsAddition);
            EXPECT_TRUE(qs().deferredAdditions.isEmpty());
        }
        EXPECT_EQ(piecesThere(ticket), expected);
    }
}

// Items a guest added while the order still waited go into the ticket with the order: the
// acceptance answers their addition, offered or put off, and nothing is left to reject.
TEST_F(QrRig, AnAdditionToAWaitingOrderIsAnsweredByItsAcceptance) {
    const struct Row {
        const char* name;
        bool putOff;  // "Later" before the order was accepted
    } rows[] = {{"still offered", false}, {"put off", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        join();
        const QString uuid = addOrder({{"table_id", 4}, {"items", QJsonArray{item(111, "Black tea", 40, 1)}}});
        load();
        pushItems(uuid, {item(121, "Croissant", 50, 1)});
        ASSERT_TRUE(QTest::qWaitFor([&] { return !qs().isLoading; }, 20000));
        load();
        if (row.putOff) qr->deferPendingItemsAddition();

        const auto got = run(qr->acceptAndCreateTicket(uuid, *store));
        ASSERT_TRUE(got.value && *got.value) << qs().error.value_or(QString()).toStdString();
        const QMap<qint64, qint64> both{{111, 1}, {121, 1}};
        EXPECT_EQ(piecesThere((*got.value)->uuid), both);
        for (const bool restarted : {false, true}) {
            if (restarted) restart();
            EXPECT_FALSE(qs().pendingItemsAddition);
            EXPECT_TRUE(qs().deferredFor(uuid).isEmpty());
        }
        EXPECT_EQ(boxes.getBox(kDeferredBox)->size(), 0);
        EXPECT_EQ(orderThere(uuid)["items"].toArray().size(), 2);
    }
}

// An order rejected or cancelled takes its additions along, put off with "Later" or still
// offered, from the holder and from the disk: rejected here, at another till (seen by the next
// load, or after a restart), or cancelled by its guest. Another order's addition stays.
TEST_F(QrRig, ARejectedOrCancelledOrderTakesItsAdditionsAlong) {
    enum class Road { rejectedHere, rejectedElsewhere, rejectedElsewhereThenRestart, cancelledByTheGuest };
    const struct Row {
        const char* name;
        Road road;
        bool putOff;
    } rows[] = {
        {"rejected here, put off", Road::rejectedHere, true},
        {"rejected here, still offered", Road::rejectedHere, false},
        {"rejected at another till, put off", Road::rejectedElsewhere, true},
        {"rejected at another till, then a restart", Road::rejectedElsewhereThenRestart, true},
        {"cancelled by the guest, put off", Road::cancelledByTheGuest, true},
        {"cancelled by the guest, still offered", Road::cancelledByTheGuest, false},
    };
    join();
    const auto [kept, keptId] = linkedOrder();
    ASSERT_GT(keptId, 0);
    pushItems(kept, {item(122, "Cinnamon roll", 55, 1)});
    qr->deferPendingItemsAddition();
    ASSERT_EQ(qs().deferredFor(kept).size(), 1);
    bool joined = true;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (!std::exchange(joined, true)) join();
        const QString uuid = addOrder({{"table_id", 4}, {"items", QJsonArray{item(111, "Black tea", 40, 1)}}});
        load();
        pushItems(uuid, {item(121, "Croissant", 50, 1)});
        ASSERT_TRUE(QTest::qWaitFor([&] { return !qs().isLoading; }, 20000));
        ASSERT_EQ(qs().pendingItemsAddition.has_value() ? qs().pendingItemsAddition->uuid : QString(), uuid);
        if (row.putOff) qr->deferPendingItemsAddition();
        ASSERT_EQ(boxes.getBox(kDeferredBox)->size(), 2);

        switch (row.road) {
        case Road::rejectedHere:
            ASSERT_TRUE(*run(qr->rejectOrder(uuid, QString("kitchen closed"))).value);
            break;
        case Road::rejectedElsewhere:
            ASSERT_TRUE(*run(qrRepo->rejectOrder(uuid, QString("kitchen closed"))).value);
            load();
            break;
        case Road::rejectedElsewhereThenRestart:
            ASSERT_TRUE(*run(qrRepo->rejectOrder(uuid, QString("kitchen closed"))).value);
            restart();
            load();
            break;
        case Road::cancelledByTheGuest:
            steer({{"cancel", uuid}});
            ASSERT_TRUE(QTest::qWaitFor([&] { return inState(uuid) && inState(uuid)->status == QrOrderStatus::cancelled; }, 20000));
            ASSERT_TRUE(QTest::qWaitFor([&] { return !qs().isLoading; }, 20000));
            break;
        }
        EXPECT_TRUE(qs().deferredFor(uuid).isEmpty());
        EXPECT_FALSE(qs().pendingItemsAddition.has_value() && qs().pendingItemsAddition->uuid == uuid);
        EXPECT_EQ(boxes.getBox(kDeferredBox)->size(), 1);
        restart();
        joined = false;
        EXPECT_TRUE(qs().deferredFor(uuid).isEmpty());
        EXPECT_FALSE(qs().pendingItemsAddition.has_value());
        EXPECT_EQ(qs().deferredFor(kept).size(), 1) << "another order's addition";
    }
}

// An order that came before the shift opened, rejected at another till or cancelled by its
// guest while this till was off: the whole read of the orders at the next start finds it so and
// its addition goes, put off or still offered, from the holder and from the disk.
TEST_F(QrRig, AnOrderFromBeforeTheShiftClosedWhileTheTillWasOffTakesItsAdditionsAlong) {
    enum class Road { rejectedElsewhere, cancelledByTheGuest };
    const struct Row {
        const char* name;
        Road road;
        bool putOff;
    } rows[] = {
        {"waiting, rejected at another till, put off", Road::rejectedElsewhere, true},
        {"waiting, rejected at another till, still offered", Road::rejectedElsewhere, false},
        {"accepted, cancelled by its guest, put off", Road::cancelledByTheGuest, true},
        {"accepted, cancelled by its guest, still offered", Road::cancelledByTheGuest, false},
    };
    const QString shiftStart = QStringLiteral("2030-01-01T08:00:00");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        qr->shiftStartTime = shiftStart;
        join();
        const QJsonArray items{item(111, "Black tea", 40, 1)};
        const QString uuid =
            row.road == Road::rejectedElsewhere
                ? addOrder({{"table_id", 4}, {"created_at", "2030-01-01T02:00:00Z"}, {"items", items}})
                : addOrder({{"status", "accepted"}, {"ticket_id", 4242}, {"table_id", 6}, {"created_at", "2030-01-01T02:00:00Z"},
                            {"items", items}});
        load();
        pushItems(uuid, {item(121, "Croissant", 50, 1)});
        ASSERT_TRUE(QTest::qWaitFor([&] { return !qs().isLoading; }, 20000));
        ASSERT_EQ(qs().pendingItemsAddition.has_value() ? qs().pendingItemsAddition->uuid : QString(), uuid);
        if (row.putOff) qr->deferPendingItemsAddition();
        ASSERT_EQ(boxes.getBox(kDeferredBox)->size(), 1);

        // The till stops; meanwhile the order is closed; the till starts again and joins.
        qr.reset();
        if (row.road == Road::rejectedElsewhere) {
            ASSERT_TRUE(*run(qrRepo->rejectOrder(uuid, QString("kitchen closed"))).value);
        } else {
            steer({{"cancel", uuid}});
        }
        boxes.store().closeAll();
        boxes.openBoxes();
        qr = makeHolder();
        qr->shiftStartTime = shiftStart;
        join();
        EXPECT_TRUE(qs().deferredFor(uuid).isEmpty());
        EXPECT_FALSE(qs().pendingItemsAddition.has_value() && qs().pendingItemsAddition->uuid == uuid);
        EXPECT_EQ(boxes.getBox(kDeferredBox)->size(), 0) << "the addition of a closed order stays on disk";
        restart();
        EXPECT_TRUE(qs().deferredFor(uuid).isEmpty());
        EXPECT_FALSE(qs().pendingItemsAddition.has_value());
    }
}

// Every addition is on disk from its arrival until it is accepted or rejected: a restart offers
// the same queue again, in arrival order.
TEST_F(QrRig, AdditionsWaitingForTheCashierOutliveARestart) {
    const QString uuid = linkedOrder().first;
    join();
    pushItems(uuid, {item(121, "Croissant", 50, 1)});
    pushItems(uuid, {item(122, "Cinnamon roll", 55, 2)});
    pushItems(uuid, {item(111, "Black tea", 40, 3)});
    ASSERT_EQ(qs().waitingAdditions.size(), 2);
    const PendingItemsAddition first = *qs().pendingItemsAddition;
    const QList<PendingItemsAddition> waiting = qs().waitingAdditions;

    restart();
    ASSERT_TRUE(qs().pendingItemsAddition);
    EXPECT_EQ(qs().pendingItemsAddition->addedItems, first.addedItems);
    EXPECT_EQ(qs().pendingItemsAddition->ticketId, first.ticketId);
    ASSERT_EQ(qs().waitingAdditions.size(), 2);
    EXPECT_EQ(qs().waitingAdditions.at(0).addedItems, waiting.at(0).addedItems);
    EXPECT_EQ(qs().waitingAdditions.at(1).addedItems, waiting.at(1).addedItems);
    EXPECT_TRUE(qs().deferredAdditions.isEmpty());

    // Answered ones leave the disk; the rest come back after the next start.
    load();
    EXPECT_EQ(*run(qr->acceptAddedItems(*qs().pendingItemsAddition, *store)).value, AdditionOutcome::added);
    qr->deferPendingItemsAddition();
    restart();
    ASSERT_TRUE(qs().pendingItemsAddition);
    EXPECT_EQ(qs().pendingItemsAddition->addedItems, waiting.at(1).addedItems);
    EXPECT_TRUE(qs().waitingAdditions.isEmpty());
    ASSERT_EQ(qs().deferredAdditions.size(), 1);
    EXPECT_EQ(qs().deferredAdditions.at(0).addedItems, waiting.at(0).addedItems);
    load();
    EXPECT_TRUE(*run(qr->rejectAddedItems(*qs().pendingItemsAddition)).value);
    EXPECT_TRUE(*run(qr->rejectAddedItems(qs().deferredAdditions.at(0))).value);
    EXPECT_EQ(boxes.getBox(kDeferredBox)->size(), 0);
    restart();
    EXPECT_FALSE(qs().pendingItemsAddition);
    EXPECT_TRUE(qs().deferredAdditions.isEmpty());
}

// An addition put off before the queue was kept on disk comes back put off, under its key of
// order and item ids.
TEST_F(QrRig, AnAdditionPutOffByAnOlderTillComesBackPutOff) {
    const QString uuid = linkedOrder().first;
    const QJsonObject older{{"uuid", uuid}, {"ticketId", QJsonValue::Null},
                            {"addedItems", QJsonArray{QJsonObject{{"id", 71}, {"product_id", 121}, {"title", "Croissant"}, {"price", 50}, {"quantity", 1}},
                                                      QJsonObject{{"id", 70}, {"product_id", 111}, {"title", "Black tea"}, {"price", 40}, {"quantity", 1}}}},
                            {"previousItems", QJsonArray{}}, {"newTotalPrice", 130}, {"previousTotalPrice", 40},
                            {"orderCreatedAt", "2024-05-01T10:00:00+03:00"}, {"tableLabel", "Table 4"}, {"orderType", "dine_in"}};
    boxes.getBox(kDeferredBox)->put(uuid + QStringLiteral("#0123456789abcdef"), older);
    restart();
    EXPECT_FALSE(qs().pendingItemsAddition);
    ASSERT_EQ(qs().deferredAdditions.size(), 1);
    const PendingItemsAddition addition = qs().deferredAdditions.at(0);
    EXPECT_EQ(addition.boxKey(), uuid + QStringLiteral("#70,71"));
    EXPECT_EQ(boxes.getBox(kDeferredBox)->keys(), QStringList{addition.boxKey()});
    restart();
    ASSERT_EQ(qs().deferredAdditions.size(), 1);
    EXPECT_EQ(qs().deferredAdditions.at(0), addition);
}

// The same event delivered again is the same addition: queued once, wherever the first copy is.
TEST_F(QrRig, AnAdditionDeliveredTwiceIsQueuedOnce) {
    const QString uuid = linkedOrder().first;
    join();
    enum class Where { pending, deferred, restarted };
    const struct Row {
        const char* name;
        Where first;
    } rows[] = {{"while it waits", Where::pending}, {"after Later", Where::deferred}, {"after a restart", Where::restarted}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QJsonObject answer = pushItems(uuid, {item(121, "Croissant", 50, 1), item(111, "Black tea", 40, 1)});
        if (row.first == Where::deferred) qr->deferPendingItemsAddition();
        if (row.first == Where::restarted) {
            restart();
            join();
        }
        const auto additions = [&] { return int(qs().waitingAdditions.size()) + (qs().pendingItemsAddition ? 1 : 0) + int(qs().deferredAdditions.size()); };
        ASSERT_EQ(additions(), 1);
        LogCapture log;
        const QJsonObject again{{"uuid", uuid}, {"addedItems", answer["added"]}, {"newTotalPrice", 130}};
        backoffice.hook("POST", "emit", {{"nsp", "/qr"}, {"event", "qr:order:items-added"}, {"args", QJsonArray{again}}});
        ASSERT_TRUE(QTest::qWaitFor([&] { return log.contains(QStringLiteral("Received items-added event")); }, 20000));
        EXPECT_EQ(additions(), 1);
        if (qs().pendingItemsAddition) qr->deferPendingItemsAddition();
        for (const PendingItemsAddition& deferred : qs().deferredAdditions) EXPECT_TRUE(*run(qr->rejectAddedItems(deferred)).value);
        ASSERT_EQ(additions(), 0);
    }
}

// Units of a product's modifiers on the ticket at the back office.
qint64 modifierUnits(const TicketModel& ticket, qint64 productId) {
    qint64 units = 0;
    for (const TicketGuestModel& guest : ticket.guests)
        for (const TicketProductModel& line : guest.products)
            if (line.productId == productId)
                for (const TicketModifierModel& modifier : line.modifiers) units += modifier.quantity;
    return units;
}

// A guest's items land in the order's ticket once, whichever till adds them and however often:
// two tills of the place answering the same event one after the other or at once (the second
// reading the ticket back between the first's line and its modifiers included), one till
// answering it twice, and adds whose answer is lost before or after the back office handled them
// (the ticket read back then tells which got in); on a back office that takes a line's uuid as
// its key and on one that keeps a repeated add as a second line.
TEST_F(QrRig, AGuestsItemsLandInTheTicketOnceWhicheverTillAddsThemAndHoweverOften) {
    enum class Road { inTurn, atOnce, betweenLineAndModifiers, sameTillTwice, lostAfterHandling, lostBeforeHandling };
    const struct Row {
        const char* name;
        Road road;
    } rows[] = {
        {"two tills, one after the other", Road::inTurn},
        {"two tills at once", Road::atOnce},
        {"two tills at once, the second between the first's line and its modifiers", Road::betweenLineAndModifiers},
        {"one till, answered twice", Road::sameTillTwice},
        {"the add's answer lost after the back office made the line", Road::lostAfterHandling},
        {"the add's answer lost before the back office saw it", Road::lostBeforeHandling},
    };
    OtherTill other(backoffice.baseUrl(), *catalogue, *promotions);
    join();
    joinWith(*other.qr);
    for (const bool keepsRepeats : {false, true})
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name) + (keepsRepeats ? ", a back office that keeps repeats" : ""));
        backoffice.hook("POST", QStringLiteral("repeats"), {{"keep", keepsRepeats}});
        const QString uuid = linkedOrder().first;
        const QString ticket = st().currentTicket->uuid;
        ASSERT_FALSE(runVoid(other.qr->loadOrders()));
        pushItems(uuid, {item(121, "Croissant", 50, 2),
                         item(102, "Cappuccino", 65, 1, {modifier(211, "Vanilla syrup", 10), modifier(211, "Vanilla syrup", 10)})});
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return !qs().isLoading && qs().pendingItemsAddition && other.qr->state().pendingItemsAddition &&
                   !other.qr->state().isLoading;
        }, 20000));
        const PendingItemsAddition here = *qs().pendingItemsAddition;
        const PendingItemsAddition atOther = *other.qr->state().pendingItemsAddition;
        const auto before = piecesThere(ticket);
        const qint64 syrupBefore = modifierUnits(there(ticket), 102);
        clearRequests();

        QList<AdditionOutcome> outcomes;
        const auto answer = [&](QrNotifier& holder, const PendingItemsAddition& addition, TicketNotifier& tickets) {
            const auto got = run(holder.acceptAddedItems(addition, tickets));
            ASSERT_TRUE(got.value);
            outcomes << *got.value;
        };
        switch (row.road) {
        case Road::inTurn:
            // The second till reads the ticket back first, adds nothing and is told.
            answer(*qr, here, *store);
            answer(*other.qr, atOther, *other.store);
            EXPECT_EQ(outcomes, (QList<AdditionOutcome>{AdditionOutcome::added, AdditionOutcome::addedElsewhere}));
            EXPECT_TRUE(other.qr->state().deferredAdditions.isEmpty());
            EXPECT_EQ(other.boxes.getBox(kDeferredBox)->size(), 0);
            break;
        case Road::atOnce: {
            QCoro::Task<AdditionOutcome> first = qr->acceptAddedItems(here, *store);
            QCoro::Task<AdditionOutcome> second = other.qr->acceptAddedItems(atOther, *other.store);
            for (QCoro::Task<AdditionOutcome>* task : {&first, &second}) {
                const auto got = run(std::move(*task));
                ASSERT_TRUE(got.value);
                outcomes << *got.value;
            }
            break;
        }
        case Road::betweenLineAndModifiers: {
            // The first till's cappuccino line is made and its answer held: the second reads the
            // ticket back with that line and without its modifiers, and puts them on it.
            const QString lines = QStringLiteral("^/tickets/[^/]+/guests/[^/]+/products$");
            backoffice.hook("POST", QStringLiteral("slow"),
                            {{"routes", QJsonArray{QJsonObject{{"method", "POST"}, {"path", lines}, {"hold", true}, {"skip", 1}}}}});
            QCoro::Task<AdditionOutcome> first = qr->acceptAddedItems(here, *store);
            ASSERT_TRUE(QTest::qWaitFor([&] { return piecesThere(ticket).value(102) == before.value(102) + 1; }, 20000));
            answer(*other.qr, atOther, *other.store);
            backoffice.hook("POST", QStringLiteral("slow"), {{"routes", QJsonArray{}}});
            const auto got = run(std::move(first));
            ASSERT_TRUE(got.value);
            outcomes << *got.value;
            break;
        }
        case Road::sameTillTwice:
            answer(*qr, here, *store);
            answer(*qr, here, *store);
            other.qr->clearPendingItemsAddition();
            break;
        case Road::lostAfterHandling:
        case Road::lostBeforeHandling:
            // Both lines lose their answer; the ticket read back tells which got in.
            backoffice.hook("POST", QStringLiteral("lose"),
                            {{"method", "POST"}, {"path", "^/tickets/[^/]+/guests/[^/]+/products$"}, {"count", 2},
                             {"when", row.road == Road::lostAfterHandling ? "after" : "before"}});
            answer(*qr, here, *store);
            backoffice.hook("POST", QStringLiteral("lose"), {{"clear", true}});
            EXPECT_EQ(outcomes, QList<AdditionOutcome>{AdditionOutcome::added});
            other.qr->clearPendingItemsAddition();
            if (row.road == Road::lostBeforeHandling) {
                // Not found there: kept on this till as made, and the replay brings them once.
                EXPECT_TRUE(repo->waitsForReplay(ticket));
                const auto replay = run(repo->syncPendingTickets());
                ASSERT_TRUE(replay.value && replay.value->has_value());
                EXPECT_FALSE(repo->waitsForReplay(ticket));
            }
            break;
        }
        for (const AdditionOutcome outcome : outcomes) EXPECT_NE(outcome, AdditionOutcome::failed);
        QMap<qint64, qint64> expected = before;
        expected[121] += 2;
        expected[102] += 1;
        EXPECT_EQ(piecesThere(ticket), expected);
        EXPECT_EQ(modifierUnits(there(ticket), 102), syrupBefore + 2);
        for (const QString& request : requests(false))
            EXPECT_FALSE(request.endsWith(QStringLiteral("/items/ticket"))) << request.toStdString();
        EXPECT_FALSE(qs().pendingItemsAddition);
        EXPECT_FALSE(other.qr->state().pendingItemsAddition);
    }
}

// An addition answered "goes in with the order" stays with its order (on disk) until an
// acceptance has put its items in, and the acceptance takes the order as the back office holds
// it then, whatever copy the till had: after a reload that failed, with the cashier quicker than
// the reload, and over a restart.
TEST_F(QrRig, AnAdditionThatGoesInWithItsOrderIsKeptUntilAnAcceptancePutsItIn) {
    enum class Road { reloadFailed, quickerThanTheReload, restarted };
    const struct Row {
        const char* name;
        Road road;
    } rows[] = {
        {"the reload after the event failed", Road::reloadFailed},
        {"the cashier quicker than the reload", Road::quickerThanTheReload},
        {"a restart in between", Road::restarted},
    };
    join();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString uuid = addOrder({{"table_id", 4}, {"items", QJsonArray{item(111, "Black tea", 40, 1)}}});
        load();
        Latch reload;
        struct Release {
            std::unique_ptr<HeldOrderReads>& reads;  // a restart makes another
            ~Release() {
                reads->held = nullptr;
                reads->holdReads = 0;
            }
        } release{qrRepo};
        if (row.road == Road::reloadFailed)
            backoffice.hook("POST", QStringLiteral("lose"),
                            {{"method", "GET"}, {"path", "^/pos/qr-orders$"}, {"count", 2}, {"when", "before"}});
        if (row.road == Road::quickerThanTheReload) {
            qrRepo->held = &reload;
            qrRepo->holdReads = 1;
        }
        pushItems(uuid, {item(121, "Croissant", 50, 1)});
        if (row.road == Road::quickerThanTheReload) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return qrRepo->waiting > 0; }, 20000));
        } else {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !qs().isLoading; }, 20000));
        }
        backoffice.hook("POST", QStringLiteral("lose"), {{"clear", true}});
        if (row.road != Road::restarted) {
            ASSERT_TRUE(inState(uuid));
            ASSERT_EQ(inState(uuid)->items.size(), 1) << "the till's copy is older";
        }
        const PendingItemsAddition addition = *qs().pendingItemsAddition;

        const auto answered = run(qr->acceptAddedItems(addition, *store));
        ASSERT_TRUE(answered.value);
        EXPECT_EQ(*answered.value, AdditionOutcome::withOrder);
        EXPECT_EQ(qs().deferredFor(uuid).size(), 1) << "kept with its order";
        if (row.road == Road::restarted) {
            restart();
            load();
            EXPECT_EQ(qs().deferredFor(uuid).size(), 1) << "kept over the restart";
        }

        const auto got = run(qr->acceptAndCreateTicket(uuid, *store));
        ASSERT_TRUE(got.value && *got.value) << qs().error.value_or(QString()).toStdString();
        const QMap<qint64, qint64> both{{111, 1}, {121, 1}};
        EXPECT_EQ(piecesThere((*got.value)->uuid), both);
        reload.open();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !qs().isLoading; }, 20000));
        EXPECT_TRUE(qs().deferredFor(uuid).isEmpty());
        EXPECT_FALSE(qs().pendingItemsAddition);
        EXPECT_EQ(boxes.getBox(kDeferredBox)->size(), 0);
    }
}

// The paid-online mark of a ticket made from an order paid online is on this till's disk with
// the ticket: the next shift, a restart while the back office lists nothing and a list that no
// longer holds the order all still read it as paid online.
TEST_F(QrRig, ATicketPaidOnlineStaysPaidOnlineWhateverTheListSays) {
    enum class Road { nextShift, restartedWhileTheListFails, listWithoutTheOrder, restartedIntoTheNextShift };
    const struct Row {
        const char* name;
        Road road;
    } rows[] = {
        {"the next shift's list", Road::nextShift},
        {"a restart while the back office cannot list the orders", Road::restartedWhileTheListFails},
        {"a list that no longer holds the order", Road::listWithoutTheOrder},
        {"a restart into the next shift", Road::restartedIntoTheNextShift},
    };
    const auto paidOnline = [&](const TicketModel& ticket) {
        state::ProviderContainer container;
        container.overrideWith(qrNotifierProvider, std::shared_ptr<QrNotifier>(qr.get(), [](QrNotifier*) {}));
        return container.read(paidOnlineTicketsProvider).state().has(ticket);
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        steer({{"reset", true}});
        qr->shiftStartTime.reset();
        const QString uuid = addOrder({{"table_id", 4}, {"oplata_status", "oplachen"}, {"items", QJsonArray{item(111, "Black tea", 40, 1)}}});
        load();
        const auto got = run(qr->acceptAndCreateTicket(uuid, *store));
        ASSERT_TRUE(got.value && *got.value) << qs().error.value_or(QString()).toStdString();
        load();
        const TicketModel ticket = there((*got.value)->uuid);
        ASSERT_TRUE(ticket.ticketId);
        ASSERT_TRUE(paidOnline(ticket));

        const QString later = QDateTime::currentDateTimeUtc().addSecs(60).toString(Qt::ISODateWithMs);
        switch (row.road) {
        case Road::nextShift:
            qr->shiftStartTime = later;
            load();
            break;
        case Road::restartedWhileTheListFails:
            restart();
            backoffice.hook("POST", QStringLiteral("refuse"),
                            {{"routes", QJsonArray{QJsonObject{{"method", "GET"}, {"path", "^/pos/qr-orders$"}, {"status", 503}}}}});
            ASSERT_FALSE(runVoid(qr->loadOrders()));
            EXPECT_TRUE(qs().error);
            backoffice.hook("POST", QStringLiteral("refuse"), {{"routes", QJsonArray{}}});
            break;
        case Road::listWithoutTheOrder:
            steer({{"reset", true}});
            load();
            break;
        case Road::restartedIntoTheNextShift:
            restart();
            qr->shiftStartTime = later;
            load();
            break;
        }
        EXPECT_FALSE(inState(uuid) && inState(uuid)->ticketId) << "the list no longer tells";
        EXPECT_TRUE(paidOnline(ticket));
        TicketModel byUuid = ticket;
        byUuid.ticketId.reset();
        EXPECT_TRUE(paidOnline(byUuid)) << "known by its uuid as well";
        // A back office that lost its state gives the same server id to a counter sale.
        TicketModel sameIdAnotherTicket = ticket;
        sameIdAnotherTicket.uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        EXPECT_FALSE(paidOnline(sameIdAnotherTicket)) << "another ticket under the same server id";
    }
}

TEST_F(QrRig, ALoadStartedBeforeAnActionNeverPublishesOverIt) {
    load();
    const QString uuid = qs().pendingOrders.at(0).uuid;
    // Once the reject took the order off the list, no later state may bring it back.
    bool gone = false;
    bool cameBack = false;
    auto watch = qr->listen([&](const QrState&, const QrState& next) {
        bool listed = false;
        for (const QrOrder& o : next.pendingOrders) listed = listed || o.uuid == uuid;
        if (!listed) gone = true;
        else if (gone) cameBack = true;
    });
    clearRequests();
    hold("GET", "^/pos/qr-orders$", 400);
    auto slow = qr->loadOrders();  // its answer is made before the reject reaches the back office
    ASSERT_TRUE(qs().isLoading);
    ASSERT_TRUE(QTest::qWaitFor([&] { return orderReads() == 1; }, kWaitBoundMs));
    endHooks();
    EXPECT_TRUE(*run(qr->rejectOrder(uuid, QStringLiteral("Closed"))).value);
    EXPECT_TRUE(gone);
    EXPECT_FALSE(runVoid(std::move(slow)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !qs().isLoading; }, 20000));
    EXPECT_FALSE(cameBack);
    EXPECT_EQ(qs().pendingOrders.size(), 2);
    EXPECT_EQ(orderThere(uuid)["status"].toString(), QStringLiteral("rejected"));
}

// Order events that come while a load is under way make one more load after it: never none (what
// they changed would not show until the next event), never one each.
TEST_F(QrRig, ABurstOfOrderEventsDuringALoadMakesOneMoreLoad) {
    // Tasks an earlier case of this process left are not this case's.
    const int before = runningDetachedTasks();
    const auto idle = [&] { return !qs().isLoading && runningDetachedTasks() <= before; };
    join();
    ASSERT_TRUE(QTest::qWaitFor(idle, kWaitBoundMs));
    const QString known = qs().pendingOrders.at(0).uuid;
    const auto emitEvent = [&](const char* event, const QJsonObject& payload) {
        backoffice.hook("POST", "emit", {{"nsp", "/qr"}, {"event", event}, {"args", QJsonArray{payload}}});
    };
    const struct {
        const char* name;
        bool askedByCashier;  // the load under way is the cashier's, else an event's
    } rows[] = {{"the cashier's load", true}, {"an event's load", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        LogCapture logs;
        clock.advance(1500);
        clearRequests();
        backoffice.hook("POST", QStringLiteral("slow"),
                        {{"routes", QJsonArray{QJsonObject{{"method", "GET"}, {"path", "^/pos/qr-orders$"}, {"hold", true}}}}});
        std::optional<QCoro::Task<void>> running;
        if (row.askedByCashier) running = qr->loadOrders();
        else emitEvent("qr:order:updated", {});
        ASSERT_TRUE(QTest::qWaitFor([&] { return orderReads() == 1; }, kWaitBoundMs));
        const char* kinds[] = {"qr:order:new", "qr:order:updated", "qr:order:cancelled"};
        for (int i = 0; i < 30; ++i) emitEvent(kinds[i % 3], {{"uuid", known}, {"n", i}});
        // The events come in order: once the last is heard, all have been.
        emitEvent("qr:order:items-added", {{"n", "last"}});
        ASSERT_TRUE(QTest::qWaitFor([&] { return logs.contains("Items added event missing data"); }, kWaitBoundMs));
        EXPECT_EQ(orderReads(), 1);
        endHooks();
        if (running) {
            EXPECT_FALSE(runVoid(std::move(*running)));
        }
        ASSERT_TRUE(QTest::qWaitFor(idle, kWaitBoundMs));
        EXPECT_EQ(orderReads(), 2) << requests(false).join(", ").toStdString();
    }
}

TEST_F(QrRig, ARenewedTokenJoinsQrAgainWithIt) {
    join();
    ASSERT_TRUE(renewed);
    const QString fresh = QStringLiteral("renewed-qr-token");
    backoffice.hook("POST", QStringLiteral("tokens"), {{"token", fresh}});
    renewed(fresh);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const QJsonArray connections = backoffice.hook("GET", "state")["connections"].toArray();
        return !connections.isEmpty() && connections.last()["nsp"].toString() == QLatin1String("/qr") &&
               connections.last()["auth"]["accessToken"].toString() == fresh;
    }, 20000));
    EXPECT_EQ(backoffice.hook("GET", "state")["connections"].toArray().last()["auth"]["institutionToken"].toString(),
              kInstitution);
    // The handlers came along: a new order is heard on the new socket.
    const int before = int(sound.played.size());
    clock.advance(1500);
    backoffice.hook("POST", "emit", {{"nsp", "/qr"}, {"event", "qr:order:new"}, {"args", QJsonArray{QJsonObject{}}}});
    EXPECT_TRUE(QTest::qWaitFor([&] { return int(sound.played.size()) > before; }, 20000));
}

TEST_F(QrRig, EveryConnectOfTheChannelReloadsOnceAndAlertsWhatCameMeanwhile) {
    // Never loaded before: the first join lists the waiting orders and alerts them.
    clearRequests();
    join();
    EXPECT_EQ(qs().pendingOrders.size(), 3);
    EXPECT_EQ(sound.played.size(), 1);
    EXPECT_EQ(orderReads(), 1);

    const struct {
        const char* name;
        bool loadRunning;  // a load is under way when the channel comes back
    } rows[] = {{"an order the till was not told of", false}, {"the channel comes back during a load", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        clock.advance(1500);
        const int alerts = int(sound.played.size());
        clearRequests();
        std::optional<QCoro::Task<void>> running;
        if (row.loadRunning) {
            hold("GET", "^/pos/qr-orders$", 1500);
            running = qr->loadOrders();  // its answer is made before the order comes
            ASSERT_TRUE(QTest::qWaitFor([&] { return orderReads() == 1; }, kWaitBoundMs));
        }
        // Placed while "/qr" is down: no push reaches the till.
        const QString placed = addOrder({{"items", QJsonArray{item(121, "Croissant", 50, 1)}}});
        const int joins = subscribes();
        dropChannel();
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return std::ranges::any_of(qs().pendingOrders, [&](const QrOrder& o) { return o.uuid == placed; });
        }, 20000)) << "the order placed meanwhile is not listed";
        ASSERT_TRUE(QTest::qWaitFor([&] { return !qs().isLoading; }, 20000));
        if (running) {
            EXPECT_FALSE(runVoid(std::move(*running)));
        }
        endHooks();
        EXPECT_EQ(sound.played.size(), alerts + 1);
        EXPECT_EQ(qs().stats.pending, qs().pendingOrders.size());
        // Each connect of the channel reloads once: the channel back in the room (one join) and
        // the load after it ended, no other reload is to come.
        ASSERT_TRUE(QTest::qWaitFor([&] { return subscribes() == joins + 1 && !qs().isLoading; }, kWaitBoundMs));
        EXPECT_EQ(orderReads(), row.loadRunning ? 2 : 1) << requests(false).join(", ").toStdString();
    }
}

TEST_F(QrRig, TheSeamHandsOutTheHolderOnceStartUpRegisteredIt) {
    {
        state::ProviderContainer container;
        EXPECT_NE(dynamic_cast<NoQrOrders*>(&container.read(qrProvider)), nullptr);
    }
    serviceLocator().registerSingleton<QrRepository>(std::shared_ptr<QrRepository>(qrRepo.get(), [](QrRepository*) {}));
    {
        state::ProviderContainer container;
        QrHolder& holder = container.read(qrProvider);
        EXPECT_EQ(&holder, static_cast<QrHolder*>(&container.read(qrNotifierProvider)));
        clearRequests();
        EXPECT_FALSE(runVoid(holder.loadOrders()));
        EXPECT_TRUE(requests(false).contains(QStringLiteral("GET /pos/qr-orders")));
        EXPECT_EQ(container.read(qrNotifierProvider).state().allOrders.size(), 4);
    }
    serviceLocator().reset();
}

// Only the till whose accept the back office answered makes an order's ticket. An order another
// till accepted and has not linked yet shows as taken in there; an accept whose answer was lost
// while the order shows accepted may be this till's or another's, and only the cashier's word
// takes it in here. Two tills accepting one order at once, every answer of the first lost, make
// one ticket.
TEST_F(QrRig, AnOrderIsTakenInOnlyByTheTillWhoseAcceptWasAnswered) {
    OtherTill other(backoffice.baseUrl(), *catalogue, *promotions);
    // Tickets anywhere holding a line of the order's one item.
    const auto ticketsOf = [&](const QString& uuid) {
        const qint64 itemId = orderThere(uuid)["items"].toArray().first()["id"].toInteger();
        const QString line = qrItemLineUuid(uuid, itemId);
        int n = 0;
        for (const TicketModel& t : run(remote->getTickets()).value.value_or(QList<TicketModel>{})) {
            const TicketModel whole = there(t.uuid);
            bool holds = false;
            for (const TicketGuestModel& g : whole.guests)
                for (const TicketProductModel& p : g.products) holds = holds || qrSameItem(p.uuid, line);
            n += holds ? 1 : 0;
        }
        return n;
    };
    const auto panel = [&](QrNotifier& holder, const QString& uuid) {
        std::optional<QrOrder> order;
        for (const QrOrder& o : holder.state().allOrders)
            if (o.uuid == uuid) order = o;
        EXPECT_TRUE(order) << uuid.toStdString();
        const auto mark = holder.state().acceptances.constFind(uuid);
        return QrTabController::orderMap(order.value_or(QrOrder{}), QDateTime::currentDateTime(),
                                         holder.state().unlinkedTickets.contains(uuid),
                                         mark == holder.state().acceptances.cend() ? std::nullopt : std::optional<QrAcceptance>(*mark));
    };
    const auto lose = [&](const QJsonObject& rule) { backoffice.hook("POST", QStringLiteral("lose"), rule); };
    const QJsonObject acceptRoute{{"method", "PATCH"}, {"path", "^/pos/qr-orders/[^/]+/accept$"}};
    const QJsonObject listRoute{{"method", "GET"}, {"path", "^/pos/qr-orders$"}};

    struct Row {
        const char* name;
        // What happens to the orders of this till's accept (and another till's, at once).
        std::function<void(const QString& uuid)> arrange;
        bool otherAcceptsFirst;  // another till accepted (and has not linked) before this till tries
        // What this till is told after its accept: "", "maybe" or "elsewhere".
        const char* said;
    };
    const Row rows[] = {
        {"this till's accept answered 503 after it was made", [&](const QString&) {
             QJsonObject r = acceptRoute;
             r.insert("when", "error");
             lose(r);
         }, false, "maybe"},
        {"this till's accept and its read-back lost after it was made", [&](const QString&) {
             QJsonObject r = acceptRoute;
             r.insert("when", "after");
             lose(r);
             // The read of the order before the accept goes through; the read-back after it does not.
             QJsonObject l = listRoute;
             l.insert("when", "after");
             l.insert("skip", 1);
             lose(l);
         }, false, "maybe"},
        {"this till's accept lost before it was handled, another till's made at that moment", [&](const QString& uuid) {
             QJsonObject r = acceptRoute;
             r.insert("when", "before");
             r.insert("also", QJsonObject{{"method", "PATCH"}, {"path", "/pos/qr-orders/" + uuid + "/accept"}});
             lose(r);
         }, false, "maybe"},
        {"another till accepted it and is making its ticket", [&](const QString&) {}, true, "elsewhere"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        backoffice.hook("POST", QStringLiteral("lose"), QJsonObject{{"clear", true}});
        const QString uuid = addOrder({{"items", QJsonArray{item(111, "Black tea", 40, 1)}}});
        load();
        ASSERT_FALSE(runVoid(other.qr->loadOrders()));
        if (row.otherAcceptsFirst) {
            ASSERT_TRUE(*run(other.qrRepo->acceptOrder(uuid)).value);
        }
        row.arrange(uuid);
        const auto got = run(qr->acceptAndCreateTicket(uuid, *store));
        ASSERT_TRUE(got.value);
        EXPECT_FALSE(*got.value) << "a ticket made on an accept nobody can tell is this till's";
        backoffice.hook("POST", QStringLiteral("lose"), QJsonObject{{"clear", true}});
        load();
        EXPECT_EQ(ticketsOf(uuid), 0);
        const QVariantMap here = panel(*qr, uuid);
        if (QLatin1String(row.said) == "maybe") {
            EXPECT_EQ(here.value("actions").toString(), QStringLiteral("takeInHere"));
            EXPECT_EQ(here.value("notice").toString(), translate(QStringLiteral("qr.messages.maybeAcceptedHere")));
        } else {
            EXPECT_EQ(here.value("actions").toString(), QStringLiteral("none"));
            EXPECT_EQ(here.value("notice").toString(), translate(QStringLiteral("qr.messages.takenElsewhere")));
        }
        // The other till, which never had an answer to an accept of its own, makes nothing either.
        ASSERT_FALSE(runVoid(other.qr->loadOrders()));
        if (!row.otherAcceptsFirst) {
            EXPECT_EQ(panel(*other.qr, uuid).value("actions").toString(), QStringLiteral("none"));
            const auto there = run(other.qr->acceptAndCreateTicket(uuid, *other.store));
            EXPECT_FALSE(there.value.value_or(std::nullopt));
            EXPECT_EQ(ticketsOf(uuid), 0);
        }
        // A restart keeps what this till knows of its accept.
        restart();
        load();
        EXPECT_EQ(panel(*qr, uuid).value("actions").toString(), here.value("actions").toString());
        if (QLatin1String(row.said) == "maybe") {
            // On the cashier's word the ticket is made here, once.
            ASSERT_TRUE(qr->takeInHere(uuid));
            const auto taken = run(qr->acceptAndCreateTicket(uuid, *store));
            ASSERT_TRUE(taken.value && *taken.value) << qs().error.value_or(QString()).toStdString();
            load();
            EXPECT_EQ(ticketsOf(uuid), 1);
            EXPECT_EQ(panel(*qr, uuid).value("actions").toString(), QStringLiteral("viewTicket"));
            EXPECT_TRUE(qs().acceptances.isEmpty());
        } else {
            EXPECT_FALSE(qr->takeInHere(uuid)) << "another till's accept taken in here";
        }
    }
}

// A reject whose answer was lost while the list shows the order rejected (by this reject or at
// another till, nothing tells) is said to be of unknown outcome, never a failure to reject, and
// the order is shown as the back office holds it.
TEST_F(QrRig, ARejectThatMayHaveBeenMadeIsNotToldAsFailed) {
    const QString uuid = addOrder({{"items", QJsonArray{item(111, "Black tea", 40, 1)}}});
    load();
    backoffice.hook("POST", QStringLiteral("lose"),
                    QJsonObject{{"method", "PATCH"}, {"path", "^/pos/qr-orders/[^/]+/reject$"}, {"when", "error"}});
    const auto got = run(qr->rejectOrder(uuid, std::nullopt));
    backoffice.hook("POST", QStringLiteral("lose"), QJsonObject{{"clear", true}});
    ASSERT_TRUE(got.value);
    EXPECT_FALSE(*got.value);
    EXPECT_EQ(qs().error, translate(QStringLiteral("errors.outcomeUnknown"))) << qs().error.value_or(QString()).toStdString();
    EXPECT_TRUE(std::none_of(qs().pendingOrders.cbegin(), qs().pendingOrders.cend(), [&](const QrOrder& o) { return o.uuid == uuid; }))
        << "the order rejected there still offered here";
}

// An accept that went before the till stopped, its answer unknown, reads how the order stands at
// the next start: still waiting, it was not made and the order is offered as any other.
TEST_F(QrRig, AnAcceptCutShortByAStopIsReadBackAtTheNextStart) {
    const QString uuid = addOrder({{"items", QJsonArray{item(111, "Black tea", 40, 1)}}});
    load();
    boxes.getBox(QStringLiteral("qr_acceptances"))->put(uuid, QJsonObject{{"acceptance", "sending"}});
    restart();
    EXPECT_TRUE(qs().acceptances.contains(uuid));
    load();
    EXPECT_FALSE(qs().acceptances.contains(uuid)) << "an accept still waiting there was not made";
    EXPECT_FALSE(boxes.getBox(QStringLiteral("qr_acceptances"))->get(uuid));
    const auto got = run(qr->acceptAndCreateTicket(uuid, *store));
    ASSERT_TRUE(got.value && *got.value) << qs().error.value_or(QString()).toStdString();
}

}  // namespace
}  // namespace quenla::test
