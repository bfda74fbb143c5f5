// The ticket store: loading and merging, choosing, strict reload, creation and editability.
#include "order/ticket_store/ticket_store_rig.h"
#include "support/waits.h"

#include "boxstore/failing_box.h"
#include "core/errors/failure_text.h"
#include "core/localization/localization.h"
#include "core/utils/outside_text.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>

#include <cmath>
#include <limits>

using namespace quenla;
using namespace quenla::test;

namespace {

// Runs a ticket store against a repository, a back office and the till's own stored copies, and
// checks the state it publishes after each step. Most tests run one coroutine to its end and then
// read st(); tests of overlap start a call, act while it is unfinished and wait for it afterwards.
// Lost connections, held or lost answers and refusals set up the failures, and there(), cached()
// and pending() show what ended up on each side. Loading, choosing and creation are covered first,
// then closing and points paid, where completion leaves a reload running that a test has to wait
// out.
class TicketStore : public StoreRig {};

TEST_F(TicketStore, ANewTillLoadsAnEmptyList) {
    ASSERT_FALSE(runVoid(store->loadTickets()));
    EXPECT_TRUE(st().tickets.isEmpty());
    EXPECT_FALSE(st().currentTicket);
    EXPECT_FALSE(st().currentGuest);
    EXPECT_EQ(st().pendingSyncCount, 0);
    EXPECT_FALSE(st().isLoading);
    EXPECT_FALSE(st().error);
}

TEST_F(TicketStore, LoadTakesHowTheTicketStandsAndKeepsWhatTheTillHolds) {
    // created() leaves the new ticket as the current one, which the add on the next line and the
    // copy taken from st() rely on.
    const TicketModel ticket = created();
    ASSERT_TRUE(add(111, 1, 40));
    // The till's copy: its own lines, comment, customer, table and bonus.
    TicketModel mine = *st().currentTicket;
    mine.comment = QStringLiteral("window seat");
    mine.clientId = 5;
    mine.tableId = 9;
    mine.tableLabel = QStringLiteral("A1");
    // The 7 is there to be overwritten: the 0 expected after the load can then come from the list
    // alone.
    mine.bonusDiscount = 7;
    // This line exists in the till's copy and nowhere else. After the load the open ticket must
    // therefore show two products while the list entry shows one, which tells the two sources
    // apart.
    TicketProductModel onlyHere;
    onlyHere.uuid = QStringLiteral("only-here");
    onlyHere.productId = 112;
    onlyHere.title = QStringLiteral("Green tea");
    onlyHere.price = 45;
    onlyHere.quantity = 1;
    mine.guests[0].products << onlyHere;
    ASSERT_FALSE(runVoid(store->selectTicket(mine)));
    // Closes the ticket at the back office behind the store's back; the 10 is the discount percent
    // that the merged ticket must show later.
    closeThere(ticket.uuid, 10);
    const TicketModel theirs = there(ticket.uuid);

    ASSERT_FALSE(runVoid(store->loadTickets()));
    ASSERT_TRUE(st().currentTicket);
    const TicketModel& merged = *st().currentTicket;
    // Taken from the list.
    EXPECT_EQ(merged.status, TicketStatus::COMPLETED);
    EXPECT_EQ(merged.closeAt, theirs.closeAt);
    EXPECT_TRUE(merged.closeAt);
    EXPECT_EQ(merged.discountPercent, 10);
    EXPECT_EQ(merged.bonusDiscount, 0);
    EXPECT_EQ(merged.payType, TicketPayType::CASH);
    EXPECT_EQ(merged.completedType, TicketCompletedType::PAID);
    EXPECT_EQ(merged.type, TicketType::IN_THE_INSTITUTION);
    // Kept.
    EXPECT_EQ(merged.uuid, mine.uuid);
    // Guests are compared whole, so the line known only here, its uuid and its quantity all have
    // to survive the merge.
    EXPECT_EQ(merged.guests, mine.guests);
    EXPECT_EQ(merged.comment, mine.comment);
    EXPECT_EQ(merged.clientId, 5);
    EXPECT_EQ(merged.tableId, 9);
    EXPECT_EQ(merged.tableLabel, QStringLiteral("A1"));
    EXPECT_EQ(merged.ticketId, mine.ticketId);
    EXPECT_EQ(st().currentGuest, mine.guests.first());
    // The list as the repository gave it.
    ASSERT_EQ(st().tickets.size(), 1);
    // The merge goes one way: the open ticket takes fields from the list entry, but the till's
    // extra line must not leak back into the list.
    EXPECT_EQ(st().tickets.first().guests.first().products.size(), 1);
    EXPECT_EQ(st().tickets.first().status, TicketStatus::COMPLETED);
}

TEST_F(TicketStore, ATicketMadeOfflineIsAdoptedUnderItsSyncedUuidOnceSynced) {
    // The connection is cut before the ticket is made, because that is what gives it a uuid
    // starting with "offline-", the mark the rest of the test depends on.
    connectivity->set(false);
    const TicketModel offline = created(QStringLiteral("T-77"));
    ASSERT_TRUE(offline.uuid.startsWith("offline-")) << offline.uuid.toStdString();
    ASSERT_TRUE(add(111, 2, 40));
    runners.calculateDelta(*st().currentTicket, offline.uuid);  // sent to the kitchen offline
    // Numbers are not unique across tills: another till's "T-77" is listed first.
    const QString otherTill = QStringLiteral("5b0e2f4a-8c1d-4e3b-9a7f-6d5c4b3a2f10");
    // Made straight at the back office with the same number but no lines. A search by number alone
    // would stop at this ticket, as it comes first in the list, and the two units of product 111
    // would vanish from the screen.
    ASSERT_TRUE(run(remote->createTicket(std::nullopt, QStringLiteral("T-77"), QStringLiteral("takeaway"), otherTill,
                                         otherTill + QStringLiteral("-g"))).value);
    connectivity->set(true);
    const auto synced = run(repo->syncPendingTickets());
    ASSERT_TRUE(synced.value && synced.value->has_value());
    // The capture starts after the sync, so the message checked below has to come from the load
    // and not from the delivery.
    LogCapture log;

    ASSERT_FALSE(runVoid(store->loadTickets()));
    ASSERT_TRUE(st().currentTicket);
    const TicketModel& current = *st().currentTicket;
    ASSERT_EQ(st().tickets.size(), 2);
    EXPECT_EQ(st().tickets.first().uuid, otherTill);
    const TicketModel& listed = st().tickets.last();
    // The delivered uuid is computed from the offline uuid alone, so the till can recognise its
    // own ticket without relying on the number.
    EXPECT_EQ(listed.uuid, TicketRepositoryImpl::_serverUuidForOfflineTicket(offline.uuid));
    EXPECT_TRUE(log.contains("TicketProvider: Found synced ticket " + listed.uuid));
    EXPECT_EQ(current.uuid, listed.uuid);
    EXPECT_EQ(current.ticketId, listed.ticketId);
    EXPECT_EQ(current.guests, listed.guests);
    EXPECT_EQ(current.number, QStringLiteral("T-77"));
    ASSERT_TRUE(st().currentGuest);
    EXPECT_EQ(st().currentGuest->uuid, listed.guests.first().uuid);
    // What the kitchen has goes with the ticket.
    EXPECT_TRUE(runners.hasBeenSent(listed.uuid));
    EXPECT_FALSE(runners.hasBeenSent(offline.uuid));
    // No changes means the two units already sent under the offline uuid still count as sent. If
    // the mark stayed behind, the kitchen would be given them a second time.
    EXPECT_FALSE(runners.peekDelta(current, listed.uuid).hasChanges);

    // Edits now address the ticket the back office knows.
    ASSERT_TRUE(add(112, 1, 45));
    EXPECT_EQ(there(listed.uuid).guests.first().products.size(), 2);
    // The ticket with the same number must stay empty; a line here would mean the edit was
    // addressed by number.
    EXPECT_TRUE(there(otherTill).guests.first().products.isEmpty());
    EXPECT_FALSE(st().error);
}

// The replay delivered the open ticket made offline, and the list is not read again yet: an
// edit of it goes to the ticket the back office holds, and no second ticket is made of it.
TEST_F(TicketStore, AnEditBetweenTheDeliveryOfATicketMadeOfflineAndTheReloadGoesToTheDeliveredTicket) {
    enum class Edit { addLine, lowerQuantity, removeLine };
    const struct Row {
        const char* name;
        Edit edit;
        // Product lines expected on the delivered ticket's first guest once the edit and a second
        // sync are done.
        qsizetype linesThere;
        qint64 quantityThere;  // of the first line
    } rows[] = {
        {"a line added", Edit::addLine, 2, 2},
        {"a quantity lowered", Edit::lowerQuantity, 1, 1},
        {"a line removed", Edit::removeLine, 0, 0},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        connectivity->set(false);
        // Each row makes its own ticket, T-81, T-82 and T-83, so an earlier row's delivery cannot
        // satisfy a later one.
        const TicketModel offline = created(QStringLiteral("T-8%1").arg(++n));
        ASSERT_TRUE(offline.uuid.startsWith("offline-"));
        // Every row starts from one line of quantity 2. Adding gives two lines with the first
        // still at 2, lowering gives one line at 1, and removing gives none.
        ASSERT_TRUE(add(111, 2, 40));
        // Taken before the sync, so the edit names the line by the uuid the till knew it under
        // while offline.
        const QString line = st().currentTicket->guests.first().products.first().uuid;
        connectivity->set(true);
        const auto synced = run(repo->syncPendingTickets());
        ASSERT_TRUE(synced.value && synced.value->has_value());
        const QString delivered = TicketRepositoryImpl::_serverUuidForOfflineTicket(offline.uuid);
        // Confirms that the line has arrived before the edit. Without this, a late first delivery
        // could be mistaken for the effect of the edit.
        ASSERT_EQ(there(delivered).guests.first().products.size(), 1);

        switch (row.edit) {
        case Edit::addLine: EXPECT_TRUE(add(112, 1, 45)); break;
        case Edit::lowerQuantity: EXPECT_TRUE(*run(store->changeProductQuantity(1, line)).value); break;
        case Edit::removeLine: EXPECT_TRUE(*run(store->removeProduct(line)).value); break;
        }
        EXPECT_FALSE(st().error) << st().error.value_or(QString()).toStdString();
        // A second sync sends whatever the edit may have queued, so that the back office is
        // compared only after nothing is left on the way.
        const auto again = run(repo->syncPendingTickets());
        ASSERT_TRUE(again.value);
        const QList<TicketProductModel> lines = there(delivered).guests.first().products;
        EXPECT_EQ(lines.size(), row.linesThere);
        // The row that removes the line leaves no first line to look at, so its quantity of 0 is
        // not compared.
        if (!lines.isEmpty()) {
            EXPECT_EQ(lines.first().quantity, row.quantityThere);
        }
        EXPECT_TRUE(pending().isEmpty()) << pending().join(", ").toStdString();
        EXPECT_FALSE(cached(offline.uuid)) << "no copy of it under the uuid it was made with";
    }
}

TEST_F(TicketStore, AnOpenTicketMissingFromTheListIsClearedOnlyWhenMadeOffline) {
    struct Row {
        const char* name;
        QString uuid;
        bool kept;
    };
    const Row rows[] = {
        {"offline, no such number", QStringLiteral("offline-1-abc"), false},
        {"ordinary uuid", QStringLiteral("not-at-the-back-office"), true},
    };
    created(QStringLiteral("T-1"));  // the list is not empty
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The ghost is built by hand and given to the store alone. Neither its uuid nor the number
        // T-404 is in the list, so no lookup by either can find it.
        TicketModel ghost;
        ghost.uuid = row.uuid;
        ghost.number = QStringLiteral("T-404");
        ghost.status = TicketStatus::OPEN;
        // It needs a guest: selecting a ticket without guests makes the store load it, and this
        // test is about loading the list.
        ghost.guests << TicketGuestModel{QStringLiteral("g-ghost"), {}};
        ASSERT_FALSE(runVoid(store->selectTicket(ghost)));
        ASSERT_FALSE(runVoid(store->loadTickets()));
        EXPECT_EQ(st().tickets.size(), 1);
        if (row.kept) {
            // Compared whole, so a ticket that is kept must also come through the load unchanged.
            EXPECT_EQ(st().currentTicket, ghost);
            EXPECT_EQ(st().currentGuest, ghost.guests.first());
        } else {
            EXPECT_FALSE(st().currentTicket);
            EXPECT_FALSE(st().currentGuest);
        }
    }
}

TEST_F(TicketStore, CurrentGuestRulesOfLoadingAndSelecting) {
    const TicketModel ticket = created();
    // Added through the repository and not the store, so the store learns of the second guest from
    // the load that follows.
    const auto second = run(repo->addGuest(ticket.uuid));
    ASSERT_TRUE(second.value && second.value->has_value());
    ASSERT_FALSE(runVoid(store->loadTickets()));
    const TicketModel listed = st().tickets.first();
    ASSERT_EQ(listed.guests.size(), 2);
    const TicketGuestModel g1 = listed.guests.at(0);
    const TicketGuestModel g2 = listed.guests.at(1);

    // The second guest current: a copy that lists it first.
    TicketModel reversed = listed;
    // Selecting makes the first guest current, so swapping the two is how the test gets g2 chosen.
    std::swap(reversed.guests[0], reversed.guests[1]);
    ASSERT_FALSE(runVoid(store->selectTicket(reversed)));
    ASSERT_EQ(st().currentGuest, g2);

    // From the list, without asking the repository: the current guest stays.
    clearRequests();
    ASSERT_FALSE(runVoid(store->loadTicketById(listed.uuid)));
    EXPECT_TRUE(requests(false).isEmpty()) << requests(false).join(", ").toStdString();
    EXPECT_EQ(st().currentTicket, listed);
    // The guest is kept by who it is and not by its position: g2 was first in the reversed copy
    // and is second in the listed one.
    EXPECT_EQ(st().currentGuest, g2);
    EXPECT_FALSE(st().isLoading);

    // Selecting always starts at the first guest.
    ASSERT_FALSE(runVoid(store->selectTicket(listed)));
    EXPECT_EQ(st().currentGuest, g1);

    // A refresh keeps the guest the ticket still has and leaves the list alone.
    ASSERT_FALSE(runVoid(store->selectTicket(reversed)));
    // The line goes to the current guest, g2, which is what lets the refresh below be checked for
    // both the guest and its fresh contents.
    ASSERT_TRUE(add(111, 1, 40));
    const QList<TicketModel> before = st().tickets;
    ASSERT_FALSE(runVoid(store->refreshCurrentTicket()));
    // Compared by uuid, as g2 was copied before the line was added and no longer equals the
    // current guest as a whole.
    EXPECT_EQ(st().currentGuest->uuid, g2.uuid);
    EXPECT_EQ(st().currentGuest->products.size(), 1);
    EXPECT_EQ(st().tickets, before);

    // A ticket whose guests are not known yet is loaded; the first guest becomes current.
    TicketModel bare = listed;
    bare.guests.clear();
    // Emptied so that the list checked at the end holds just what selecting the bare ticket
    // caused: one entry, although the ticket is first selected and then loaded.
    clients.restored.clear();
    ASSERT_FALSE(runVoid(store->selectTicket(bare)));
    ASSERT_TRUE(st().currentTicket);
    EXPECT_EQ(st().currentTicket->guests.size(), 2);
    EXPECT_EQ(clients.restored, QStringList{listed.uuid});
}

TEST_F(TicketStore, RefreshWithoutATicketChangesNothing) {
    // The whole state is compared, so a loading flag left set or an error left behind would fail
    // the test as well.
    const TicketState before = st();
    ASSERT_FALSE(runVoid(store->refreshCurrentTicket()));
    EXPECT_EQ(st(), before);
}

// The ticket read again belongs to the ticket it was asked for, not to one opened meanwhile.
TEST_F(TicketStore, ARefreshAnsweredAfterAnotherTicketWasOpenedLeavesThatTicketOpen) {
    // The second ticket is made first, so that "T-1" is the current one when the refresh begins.
    const TicketModel second = created(QStringLiteral("T-2"));
    const TicketModel first = created(QStringLiteral("T-1"));
    local.deleteTicket(first.uuid);  // read from the back office, not from the cache
    hold("GET", "/tickets/" + first.uuid + "$", 1500);
    // The refresh is started but not waited for. Its answer is held back while the other ticket is
    // selected, which fixes the order: ask for first, open second, receive first.
    auto refreshing = captureVoid(store->refreshCurrentTicket());
    ASSERT_FALSE(runVoid(store->selectTicket(second)));
    EXPECT_FALSE(QCoro::waitFor(std::move(refreshing)).error);
    endHooks();
    ASSERT_TRUE(st().currentTicket);
    EXPECT_EQ(st().currentTicket->uuid, second.uuid);
    EXPECT_EQ(st().currentGuest, second.guests.first());
    EXPECT_FALSE(st().isLoading);
    // The customer must be that of the ticket now open too; a late answer for the first ticket
    // would otherwise leave its uuid last here.
    EXPECT_EQ(clients.restored.last(), second.uuid);
}

TEST_F(TicketStore, StrictReloadNeedsTheBackOffice) {
    created(QStringLiteral("T-1"));
    // The list is read before T-2 exists, so its growth from one ticket to two below shows that
    // the strict reload really replaced it.
    ASSERT_FALSE(runVoid(store->loadTickets()));
    ASSERT_EQ(st().tickets.size(), 1);
    created(QStringLiteral("T-2"));
    const TicketModel current = *st().currentTicket;

    auto online = run(store->refreshTicketsStrict());
    ASSERT_TRUE(online.value);
    EXPECT_TRUE(*online.value);
    EXPECT_EQ(st().tickets.size(), 2);
    EXPECT_FALSE(st().error);
    // T-2 was current before the strict reload and must come out of it unchanged.
    EXPECT_EQ(st().currentTicket, current);
    // The last list that came from the back office. Each failed reload below has to leave exactly
    // this in place.
    const QList<TicketModel> kept = st().tickets;

    struct Row {
        const char* name;
        std::function<void()> cutOff;
    };
    // The rows run in order and build on each other. The second one stops the back office for
    // good, so a row that needs it would have to come before.
    const Row rows[] = {
        {"no connection", [&] { connectivity->set(false); }},
        {"back office stopped", [&] {
             // The connection is reported as back, so the failure must be noticed from the call
             // itself and not from the connectivity state.
             connectivity->set(true);
             backoffice.stop();
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.cutOff();
        // A reload that fell back on the local store would now bring in T-3, and the comparison
        // with the kept list would catch it.
        created(QStringLiteral("T-3"));  // the local store changes meanwhile
        auto got = run(store->refreshTicketsStrict());
        // Failure comes back as the value false with an error in the state, not as an exception,
        // so a value must be present even when the back office is gone.
        ASSERT_TRUE(got.value);
        EXPECT_FALSE(*got.value);
        EXPECT_EQ(st().tickets, kept);
        EXPECT_TRUE(st().error);
        EXPECT_FALSE(st().isLoading);
    }
}

// ---- creation ----

TEST_F(TicketStore, TwoQuickCreationsMakeOneTicket) {
    // Both calls are made before either is waited for. A QCoro task starts running when it is
    // called, so the second one meets the first still in progress.
    auto first = store->createSimpleTicket(QStringLiteral("T-1"), QStringLiteral("takeaway"));
    auto second = store->createSimpleTicket(QStringLiteral("T-2"), QStringLiteral("takeaway"));
    const auto a = run(std::move(first));
    const auto b = run(std::move(second));
    ASSERT_TRUE(a.value && *a.value);
    ASSERT_TRUE(b.value && *b.value);
    // The second caller asked for T-2 but receives the ticket of the creation already running; its
    // own number is not used.
    EXPECT_EQ(**a.value, **b.value);
    EXPECT_EQ(repo->creations, 1);
    EXPECT_EQ(requests(), QStringList{"POST /tickets"});
    EXPECT_EQ(st().currentTicket, **a.value);
}

// A creation asked for while another runs gets that one's ticket only when it is of the same
// kind at the same table; otherwise it makes its own once the running one is done.
TEST_F(TicketStore, ACreationJoinsARunningOneOnlyOfTheSameKindAndTable) {
    struct Row {
        const char* name;
        QString type;
        std::optional<qint64> table;
        // Whether the second call is expected to share the first one's ticket, which is for table
        // 4.
        bool joins;
    };
    const Row rows[] = {
        {"the same kind at the same table", QStringLiteral("IN_THE_INSTITUTION"), 4, true},
        {"the same kind at another table", QStringLiteral("IN_THE_INSTITUTION"), 5, false},
        {"another kind", QStringLiteral("takeaway"), std::nullopt, false},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The latch holds the first creation inside the repository until both calls are made.
        // Without it the first could finish early, and the second would have nothing to join.
        Latch gate;
        repo->creationGate = &gate;
        // The repository's count runs on across rows, so each row looks at the difference: one
        // more creation when the calls join, two when they do not.
        const int before = repo->creations;
        auto first = store->createSimpleTicket(QStringLiteral("J-%1").arg(++n), QStringLiteral("IN_THE_INSTITUTION"), 4);
        auto second = store->createSimpleTicket(QStringLiteral("J-%1").arg(++n), row.type, row.table);
        gate.open();
        const auto a = run(std::move(first));
        const auto b = run(std::move(second));
        // Reset before the assertions, since a failing ASSERT returns at once and would leave the
        // repository pointing at a latch that has gone out of scope.
        repo->creationGate = nullptr;
        ASSERT_TRUE(a.value && *a.value);
        ASSERT_TRUE(b.value && *b.value);
        EXPECT_EQ((*a.value)->tableId, 4);
        EXPECT_EQ(repo->creations, before + (row.joins ? 1 : 2));
        if (row.joins) {
            EXPECT_EQ(**a.value, **b.value);
            continue;
        }
        EXPECT_NE((*a.value)->uuid, (*b.value)->uuid) << "joined a creation of another kind or table";
        // Among the rows that get this far, the one with a table is IN_THE_INSTITUTION and the one
        // without is takeaway, so the table decides which type to expect.
        EXPECT_EQ((*b.value)->type, row.table ? TicketType::IN_THE_INSTITUTION : TicketType::TAKEAWAY);
        EXPECT_EQ((*b.value)->tableId, row.table);
        // The second creation ran after the first was done, so its ticket is the one left open.
        EXPECT_EQ(st().currentTicket, **b.value);
    }
}

TEST_F(TicketStore, CreationNeedsASessionWhoseRoleManagesTickets) {
    struct Row {
        const char* name;
        std::optional<SessionContext> session;
        bool creates;
    };
    // Starts from a session that may manage tickets and swaps its role for one that mentions
    // join_pos alone. The key is absent here, not false, which is a separate case from the row
    // above it.
    SessionContext withoutKey = sessionOf(true);
    withoutKey.user.role = StaffRole::fromJson(QJsonObject{{"join_pos", true}});
    const Row rows[] = {
        {"no session", std::nullopt, false},
        {"role may not manage tickets", sessionOf(false), false},
        // A role that lost the key grants nothing.
        {"role without the key", withoutKey, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        session.set(row.session);
        const int before = repo->creations;
        auto got = run(store->createSimpleTicket(QStringLiteral("T-9"), QStringLiteral("delivery")));
        // A refusal is an ordinary result holding no ticket; the outer value has to be there, as
        // nothing may be thrown.
        ASSERT_TRUE(got.value);
        EXPECT_EQ(bool(*got.value), row.creates);
        // The count shows that the permission is checked before the repository is asked, not after
        // a ticket has been made.
        EXPECT_EQ(repo->creations, before + (row.creates ? 1 : 0));
        EXPECT_FALSE(st().isLoading);
        if (!row.creates) EXPECT_EQ(st().error, QStringLiteral("permissions.noManageTicket"));
        else EXPECT_FALSE(st().error);
    }
}

// A back office that refuses with a long message in the till's language, which the store shows
// as the back office wrote it: the store's error holds it cut where the answer was read,
// whichever road met the refusal. A message of millions of characters is not even read.
TEST_F(TicketStore, ARefusalOfAnyLengthReachesTheStateCut) {
    const TicketModel ticket = created();
    struct Row {
        const char* name;
        const char* method;
        const char* path;
        // The result of the call is dropped, because the test looks only at the error that each
        // road leaves in the state.
        std::function<void()> act;
    };
    const Row rows[] = {
        {"creation", "POST", "/tickets$", [&] { run(store->createSimpleTicket(QStringLiteral("T-8"), QStringLiteral("delivery"))); }},
        {"line added", "POST", "/products$", [&] { run(store->addProductToCurrentTicket(111, 1, QStringLiteral("Tea"), 40, {})); }},
        {"comment", "PATCH", "/fields$", [&] { run(store->changeComment(ticket.uuid, QStringLiteral("window seat"))); }},
        {"strict reload", "GET", "/tickets$", [&] { run(store->refreshTicketsStrict()); }},
    };
    for (const Row& row : rows) {
        for (const int length : {50'000, 8'000'000}) {
            SCOPED_TRACE(std::string(row.name) + ", " + std::to_string(length) + " characters");
            // The ticket is opened afresh each round, since the added line goes to whichever
            // ticket is current.
            ASSERT_FALSE(runVoid(store->selectTicket(there(ticket.uuid))));
            // The refusal matches on method and path. The "$" keeps "/tickets$" from also catching
            // paths that go on with a ticket's uuid.
            backoffice.hook("POST", QStringLiteral("refuse"),
                            QJsonObject{{"routes", QJsonArray{QJsonObject{
                                                       {"method", row.method}, {"path", row.path}, {"status", 409},
                                                       {"long", QJsonObject{{"key", "message"}, {"text", "ж"}, {"times", length}}}}}}});
            row.act();
            endHooks();
            ASSERT_TRUE(st().error);
            EXPECT_LE(st().error->size(), kOutsideTextChars + 200);
            // The back office's own text is required in the 50,000 character round. In the
            // 8,000,000 one some error must be set within the limit, but its wording is not
            // checked.
            if (length < 100'000) {
                EXPECT_TRUE(st().error->contains(QStringLiteral("жжж"))) << st().error->left(100).toStdString();
            }
        }
    }
}

TEST_F(TicketStore, AWaiterOnAFailedCreationGetsNoTicket) {
    // An earlier ticket stays open on purpose: a waiter that simply took the current ticket after
    // the wait would be given T-1 here.
    const TicketModel earlier = created(QStringLiteral("T-1"));
    Latch gate;
    repo->creationGate = &gate;
    repo->failCreation = true;
    auto first = store->createSimpleTicket(QStringLiteral("T-2"), QStringLiteral("takeaway"));
    // Of the same kind and also without a table, so this call waits for the first one's outcome
    // and starts no creation of its own.
    auto second = store->createSimpleTicket(QStringLiteral("T-3"), QStringLiteral("takeaway"));
    // The gate is still shut, so the creation is surely unfinished at this point.
    EXPECT_TRUE(st().isLoading);
    gate.open();
    const auto a = run(std::move(first));
    const auto b = run(std::move(second));
    ASSERT_TRUE(a.value && b.value);
    EXPECT_FALSE(*a.value);
    EXPECT_FALSE(*b.value) << "the waiter got " << (*b.value)->number.toStdString();
    EXPECT_EQ(repo->creations, 2);  // the earlier ticket and the failed one
    // A failed creation must not cost the cashier the ticket that was open before it.
    EXPECT_EQ(st().currentTicket, earlier);
    EXPECT_TRUE(st().error);
    EXPECT_FALSE(st().isLoading);

    // Released: the next creation runs.
    repo->failCreation = false;
    // Had the failed creation left itself marked as running, this call would wait for it or share
    // its outcome, and no T-4 would appear.
    EXPECT_EQ(created(QStringLiteral("T-4")).number, QStringLiteral("T-4"));
}

TEST_F(TicketStore, ACreatedTicketCarriesItsLabelAndTheSessionWaiter) {
    ASSERT_FALSE(runVoid(store->loadTickets()));
    auto got = run(store->createSimpleTicket(QStringLiteral("T-5"), QStringLiteral("IN_THE_INSTITUTION"), 4,
                                             QStringLiteral("Terrace 4")));
    ASSERT_TRUE(got.value && *got.value);
    const TicketModel& made = **got.value;
    EXPECT_EQ(made.tableLabel, QStringLiteral("Terrace 4"));
    EXPECT_EQ(made.tableId, 4);
    EXPECT_EQ(made.staffId, 55);
    // The waiter is not among the arguments of the call; id and names have to be filled in from
    // the session.
    EXPECT_EQ(made.staff, (TicketStaffModel{55, QStringLiteral("Olena"), QStringLiteral("Koval")}));
    EXPECT_EQ(st().currentTicket, made);
    ASSERT_FALSE(made.guests.isEmpty());
    EXPECT_EQ(st().currentGuest, made.guests.first());
    // The list was loaded empty and stays so: a new ticket becomes current but is not added to the
    // list by its creation.
    EXPECT_TRUE(st().tickets.isEmpty());
    EXPECT_EQ(clients.restored, QStringList{made.uuid});
}

// A new ticket whose answer was lost after the back office made it is one ticket: read back by
// its uuid it is the one opened; when even that read gets no answer the cashier is told it may
// have been made, and the next tap (after a restart of the till too) joins it, never a second.
TEST_F(TicketStore, ANewTicketWhoseAnswerWasLostIsOneTicketAndTheNextTapJoinsIt) {
    const struct Row {
        const char* name;
        bool readLost;  // the read-back gets no answer either
        bool restart;   // the till starts again before the next tap
    } rows[] = {
        {"the answer lost, read back", false, false},
        {"the answer and its read-back lost", true, false},
        {"the answer and its read-back lost, then a restart", true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The row's position gives each its own table, 700, 701 and 702, so counting tickets at a
        // table is not disturbed by those of the other rows.
        const qint64 table = 700 + static_cast<qint64>(&row - rows);
        // Asks the back office itself, not the store. A failed read counts as 0, which the checks
        // for exactly 1 would turn into a failure.
        const auto openAtTable = [&] {
            int n = 0;
            for (const TicketModel& t : run(remote->getTickets(QStringLiteral("OPEN"))).value.value_or(QList<TicketModel>{}))
                if (t.tableId == table) ++n;
            return n;
        };
        clearRequests();
        // "after" loses the answer once the request has been carried out, so the ticket exists
        // although the till hears nothing; the count of 1 limits this to one request.
        backoffice.hook("POST", QStringLiteral("lose"), {{"method", "POST"}, {"path", "^/tickets$"}, {"count", 1}, {"when", "after"}});
        // Qt asks a read again once on a dropped connection: both go unanswered.
        if (row.readLost)
            backoffice.hook("POST", QStringLiteral("lose"), {{"method", "GET"}, {"path", "^/tickets/[^/]+$"}, {"count", 2}, {"when", "after"}});
        auto first = run(store->createSimpleTicket(QStringLiteral("T-9"), QStringLiteral("in_the_institution"), table));
        // Losses not yet used up are cleared, so that the count below and the next tap get their
        // answers.
        backoffice.hook("POST", QStringLiteral("lose"), {{"clear", true}});
        ASSERT_TRUE(first.value);
        // One ticket exists in each row, even in those where the cashier has just been told that
        // the outcome is unknown.
        EXPECT_EQ(openAtTable(), 1);
        if (!row.readLost) {
            ASSERT_TRUE(*first.value) << st().error.value_or(QString()).toStdString();
            EXPECT_EQ(st().currentTicket->tableId, table);
        } else {
            EXPECT_FALSE(*first.value);
            EXPECT_EQ(st().error, translate(QStringLiteral("errors.outcomeUnknown")));
            // A new start drops what the store held in memory, so the unresolved creation has to
            // be known from something that outlives it.
            if (row.restart) restart();
            // The second tap asks for T-10 at the same table and must come back with T-9, the
            // number of the ticket already made.
            auto again = run(store->createSimpleTicket(QStringLiteral("T-10"), QStringLiteral("in_the_institution"), table));
            ASSERT_TRUE(again.value && *again.value) << st().error.value_or(QString()).toStdString();
            EXPECT_EQ((*again.value)->tableId, table);
            EXPECT_EQ((*again.value)->number, QStringLiteral("T-9")) << "the ticket the first tap made";
        }
        EXPECT_EQ(openAtTable(), 1) << "one order, one ticket";
        // Requests were cleared at the start of the row, so this covers both taps: the second one
        // finds the ticket without posting it again.
        EXPECT_EQ(requests().count(QStringLiteral("POST /tickets")), 1);
    }
}

TEST(TicketEditability, OnlyOpenStatusesAreEditable) {
    // Five statuses allow editing and three end it. A draft and a ticket already sent to the
    // kitchen count as open in the same way.
    const std::pair<TicketStatus, bool> rows[] = {
        {TicketStatus::DRAFT, true},      {TicketStatus::OPEN, true},       {TicketStatus::IN_PROGRESS, true},
        {TicketStatus::SENT_TO_KITCHEN, true}, {TicketStatus::PUSH_TICKET, true}, {TicketStatus::COMPLETED, false},
        {TicketStatus::PAID, false},      {TicketStatus::CANCELED, false},
    };
    for (const auto& [status, editable] : rows) {
        SCOPED_TRACE(toWire(status).toStdString());
        TicketModel ticket;
        // Nothing but the status is set, so the answer cannot depend on guests, payment or closing
        // time.
        ticket.status = status;
        EXPECT_EQ(TicketNotifier::isTicketEditable(ticket), editable);
    }
}

// ---- closing ----

// Completion, points paid and the text form of the state.
class TicketCompletion : public StoreRig {
protected:
    // Runs a completion to its end with client id 14, the number the log check looks for. A call
    // that yields no value counts as false too, so a test that needs the reason has to read
    // st().error.
    bool complete(const QString& uuid, const QString& payType = QStringLiteral("cash"), double discount = 0,
                  const QString& type = QStringLiteral("in_the_institution")) {
        return run(store->completeTicket(uuid, type, payType, false, std::nullopt, discount, 14)).value.value_or(false);
    }
    // Waits for the reload that a completion starts and does not wait for. It turns the event loop
    // until loading ends or 10 seconds have passed; running out of time fails the check instead of
    // hanging the test.
    void settle() {
        QDeadlineTimer deadline(10000);
        while (st().isLoading && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        EXPECT_FALSE(st().isLoading);
    }
    // Returns a copy, which stays valid when a reload replaces the list. A ticket that is not
    // listed gives nullopt, so callers that read through the result at once depend on the ticket
    // being there.
    std::optional<TicketModel> listed(const QString& uuid) const {
        for (const TicketModel& t : st().tickets)
            if (t.uuid == uuid) return t;
        return std::nullopt;
    }
};

TEST_F(TicketCompletion, TheCompletedTicketIsMergedIntoTheOpenOneAndTheKitchenForgetsIt) {
    const TicketModel t = created(QStringLiteral("T-1"));
    ASSERT_TRUE(add(111, 2, 40));
    TicketModel mine = *st().currentTicket;
    mine.comment = QStringLiteral("window seat");
    ASSERT_FALSE(runVoid(store->selectTicket(mine)));
    // Working out the delta records the lines as sent. Without this step the later check that the
    // kitchen has forgotten the ticket would pass without proving anything.
    runners.calculateDelta(mine, t.uuid);
    LogCapture log;

    // Type and pay type are given in capitals here and in lower case by the helper's defaults; the
    // store has to accept both spellings.
    ASSERT_TRUE(complete(t.uuid, QStringLiteral("CARD"), 10, QStringLiteral("TAKEAWAY")));
    // The reload is already under way.
    EXPECT_TRUE(st().isLoading);
    EXPECT_FALSE(st().error);
    const TicketModel& merged = *st().currentTicket;
    EXPECT_EQ(merged.status, TicketStatus::COMPLETED);
    EXPECT_EQ(merged.payType, TicketPayType::CARD);
    EXPECT_EQ(merged.completedType, TicketCompletedType::PAID);
    EXPECT_EQ(merged.discountPercent, 10);
    EXPECT_TRUE(merged.closeAt);
    // The completed ticket supplies status, payment and closing time, while guests and comment
    // stay those of the copy that was open.
    EXPECT_EQ(merged.guests, mine.guests);
    EXPECT_EQ(merged.comment, mine.comment);
    EXPECT_EQ(st().currentGuest, mine.guests.first());
    EXPECT_FALSE(runners.hasBeenSent(t.uuid));
    EXPECT_TRUE(log.contains("TicketProvider: Completing ticket " + t.uuid + " with clientId: 14"));
    EXPECT_TRUE(log.contains("TicketProvider: Completed ticket #T-1"));
    EXPECT_EQ(there(t.uuid).status, TicketStatus::COMPLETED);

    // The checks are repeated after the reload, which merges the listed ticket into the open one
    // once more and must not undo the completion.
    settle();
    EXPECT_EQ(listed(t.uuid)->status, TicketStatus::COMPLETED);
    EXPECT_EQ(st().currentTicket->uuid, t.uuid);
    EXPECT_EQ(st().currentTicket->status, TicketStatus::COMPLETED);
}

TEST_F(TicketCompletion, WithNoTicketOpenTheCompletedOneBecomesCurrent) {
    const TicketModel t = created(QStringLiteral("T-1"));
    store->clearCurrentTicket();
    ASSERT_TRUE(complete(t.uuid));
    ASSERT_TRUE(st().currentTicket);
    EXPECT_EQ(st().currentTicket->uuid, t.uuid);
    EXPECT_EQ(st().currentTicket->status, TicketStatus::COMPLETED);
    // The ticket is taken over as current, but no guest is chosen for it, as nobody had one open.
    EXPECT_FALSE(st().currentGuest);
    settle();
}

TEST_F(TicketCompletion, ATicketOpenedWhileTheCompletionWasHeldStaysOpen) {
    const TicketModel second = created(QStringLiteral("T-2"));
    const TicketModel first = created(QStringLiteral("T-1"));
    // Both tickets are put in the list before the completion, so the first can be followed there
    // while the second is the open one.
    ASSERT_FALSE(runVoid(store->loadTickets()));
    hold("PATCH", "/complete$", 1500);
    auto completing = capture(store->completeTicket(first.uuid, QStringLiteral("in_the_institution"),
                                                    QStringLiteral("cash"), false));
    // The other ticket is opened while the completion is still unanswered, so the answer arrives
    // for a ticket that is no longer current.
    ASSERT_FALSE(runVoid(store->selectTicket(second)));
    EXPECT_TRUE(QCoro::waitFor(std::move(completing)).value.value_or(false));
    // The state is copied as soon as the completion returns, so what the reload does afterwards
    // cannot hide a wrong merge from the checks below.
    const TicketState answered = st();
    endHooks();

    ASSERT_TRUE(answered.currentTicket);
    EXPECT_EQ(answered.currentTicket->uuid, second.uuid);
    EXPECT_EQ(answered.currentTicket->status, TicketStatus::OPEN);
    // The first ticket was paid in cash; a pay type on the second would be that answer landing on
    // the wrong ticket.
    EXPECT_FALSE(answered.currentTicket->payType);
    EXPECT_EQ(answered.currentGuest, second.guests.first());
    EXPECT_EQ(listed(first.uuid)->status, TicketStatus::COMPLETED);
    // The reload does not take back what a wrong merge would have left.
    settle();
    EXPECT_EQ(st().currentTicket->uuid, second.uuid);
    EXPECT_EQ(st().currentTicket->status, TicketStatus::OPEN);
    EXPECT_FALSE(st().currentTicket->payType);
    EXPECT_FALSE(st().currentTicket->completedType);
    EXPECT_EQ(there(second.uuid).status, TicketStatus::OPEN);
}

TEST_F(TicketCompletion, ACompletionRefusedBeforeTheCallReloadsNothing) {
    const TicketModel t = created(QStringLiteral("T-1"));
    ASSERT_TRUE(add(111, 1, 40));
    // Marks the lines as sent so that each refusal can be seen to leave the mark alone; a
    // successful completion would remove it.
    runners.calculateDelta(*st().currentTicket, t.uuid);
    struct Row {
        const char* name;
        QString uuid;
        QString type;
        QString payType;
        double discount;
        QString message;
    };
    const Row rows[] = {
        {"blank id", QStringLiteral(" "), QStringLiteral("takeaway"), QStringLiteral("cash"), 0,
         QStringLiteral("Ticket ID cannot be empty")},
        {"unknown type", t.uuid, QStringLiteral("drive_in"), QStringLiteral("cash"), 0,
         QStringLiteral("Invalid ticket type: drive_in")},
        {"blank pay type", t.uuid, QStringLiteral("takeaway"), QString(), 0, QStringLiteral("Invalid payment type: ")},
        {"discount above 100", t.uuid, QStringLiteral("takeaway"), QStringLiteral("cash"), 101,
         QStringLiteral("Discount must be between 0 and 100")},
    };
    // One copy serves all rows, so a change left behind by an earlier refusal would show up in the
    // later ones as well.
    const TicketModel before = *st().currentTicket;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        clearRequests();
        EXPECT_FALSE(complete(row.uuid, row.payType, row.discount, row.type));
        // The expected text goes through failureMessage as a ValidationFailure, so the test
        // follows the wording rules the store's own errors follow.
        EXPECT_EQ(st().error, failureMessage(ValidationFailure(row.message)));
        EXPECT_FALSE(st().isLoading);
        EXPECT_EQ(st().currentTicket, before);
        EXPECT_TRUE(runners.hasBeenSent(t.uuid));
        // A later request of this till has gone and come back: a reload, had one been started,
        // went before it.
        const QString later = QStringLiteral("/tickets/") + t.uuid;
        (void)QCoro::waitFor(client->get(later));
        // Equality and not just absence: the one GET made by the test itself must be the whole
        // traffic, so neither a completion nor a reload went out.
        EXPECT_EQ(requests(false), QStringList{QStringLiteral("GET ") + later}) << requests(false).join(", ").toStdString();
    }
}

// A back office that reads a ticket completed here back open (an older copy, a copy kept as it
// was given) does not reopen it: the till keeps it completed, says so, and reads that ticket
// again once.
TEST_F(TicketCompletion, AnOpenCopyNeverReopensATicketCompletedHere) {
    enum class Read { list, strictList, openTicket };
    struct Case {
        const char* name;
        Read read;
    };
    const Case cases[] = {{"list", Read::list}, {"strict list", Read::strictList}, {"open ticket", Read::openTicket}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QString number = QStringLiteral("S-%1").arg(++n);
        // The ticket is put at the back office directly, as OPEN and with one guest without lines.
        // It is this copy that the later reads bring back although the completion succeeded.
        backoffice.hook("POST", QStringLiteral("tickets"),
                        QJsonObject{{"put", QJsonObject{{"uuid", uuid}, {"number", number}, {"status", "OPEN"},
                                                        {"type", "takeaway"},
                                                        {"guests", QJsonArray{QJsonObject{{"uuid", uuid + "-guest"},
                                                                                          {"products", QJsonArray{}}}}}}}});
        ASSERT_FALSE(runVoid(store->loadTickets()));
        ASSERT_FALSE(runVoid(store->loadTicketById(uuid)));
        ASSERT_EQ(st().currentTicket->uuid, uuid);
        clearRequests();
        LogCapture log;
        ASSERT_TRUE(complete(uuid));
        settle();
        // Reading twice shows that the till still holds to its completion on the second OPEN
        // answer, and that this one does not set off another read of the ticket.
        for (int i = 0; i < 2; ++i) {
            switch (c.read) {
            case Read::list: ASSERT_FALSE(runVoid(store->loadTickets())); break;
            case Read::strictList: ASSERT_TRUE(run(store->refreshTicketsStrict()).value.value_or(false)); break;
            case Read::openTicket: ASSERT_FALSE(runVoid(store->refreshCurrentTicket())); break;
            }
            settle();
        }
        // The ticket is read again.
        const QString readAgain = QStringLiteral("GET /tickets/") + uuid;
        // None of the calls above waits for this extra read, so the test polls for it up to a
        // fixed bound.
        EXPECT_TRUE(QTest::qWaitFor([&] { return requests(false).contains(readAgain); }, kWaitBoundMs));
        settle();
        ASSERT_TRUE(st().currentTicket);
        EXPECT_EQ(st().currentTicket->uuid, uuid);
        EXPECT_EQ(st().currentTicket->status, TicketStatus::COMPLETED);
        EXPECT_EQ(st().currentTicket->completedType, TicketCompletedType::PAID);
        ASSERT_TRUE(listed(uuid));
        EXPECT_EQ(listed(uuid)->status, TicketStatus::COMPLETED);
        // Keeping the ticket completed is reported in the log; the cashier sees no error for it.
        EXPECT_FALSE(st().error);
        EXPECT_TRUE(log.contains(QStringLiteral("TicketProvider: Ticket #%1 was completed here but reads OPEN; kept completed")
                                     .arg(number)))
            << log.lines().join('\n').toStdString();
        // Read again at the back office once, whatever the reads after.
        EXPECT_EQ(requests(false).count(QStringLiteral("GET /tickets/") + uuid), 1)
            << requests(false).join(", ").toStdString();
    }
}

TEST_F(TicketCompletion, OfflineTheCompletionIsQueuedAndMerged) {
    const TicketModel t = created(QStringLiteral("T-1"));
    ASSERT_TRUE(add(111, 1, 40));
    connectivity->set(false);
    // A completion made offline still returns true: it is accepted here and waits in the queue.
    ASSERT_TRUE(complete(t.uuid, QStringLiteral("cash"), 5));
    EXPECT_FALSE(st().error);
    EXPECT_EQ(st().currentTicket->status, TicketStatus::COMPLETED);
    EXPECT_EQ(st().currentTicket->discountPercent, 5);
    EXPECT_EQ(st().currentTicket->guests.first().products.size(), 1);
    EXPECT_TRUE(pending().contains(t.uuid)) << pending().join(", ").toStdString();
    settle();
    EXPECT_EQ(st().currentTicket->status, TicketStatus::COMPLETED);
    // The till shows the ticket as completed while the back office still has it open; this
    // difference lasts until the sync below.
    EXPECT_EQ(there(t.uuid).status, TicketStatus::OPEN);

    connectivity->set(true);
    const auto synced = run(repo->syncPendingTickets());
    ASSERT_TRUE(synced.value && synced.value->has_value());
    // The queued completion, not a new call, is what closes the ticket there.
    EXPECT_EQ(there(t.uuid).status, TicketStatus::COMPLETED);
}

TEST_F(TicketCompletion, PointsPaidGoOnTheOpenTicketAndTheStoredCopy) {
    const TicketModel first = created(QStringLiteral("T-1"));
    // The first ticket needs a stored copy, because the row for a ticket that is not open checks
    // the amount in that copy.
    ASSERT_TRUE(cached(first.uuid));
    const TicketModel second = created(QStringLiteral("T-2"));
    struct Row {
        const char* name;
        QString uuid;
        double amount;
        // Shown on the open ticket, stored here (none: no stored copy).
        double shown;
        std::optional<double> stored;
    };
    // The rows share one state and run in order. The open ticket gets 12.5 in the first and must
    // still show it after the next two, which concern other tickets. The last one replaces it:
    // 4.006 becomes 4.01, and is not added to the 12.5.
    const Row rows[] = {
        {"open ticket", second.uuid, 12.5, 12.5, 12.5},
        {"another ticket", first.uuid, 7, 12.5, 7},
        {"not stored", QStringLiteral("no-such-ticket"), 3, 12.5, std::nullopt},
        {"rounded to cents", second.uuid, 4.006, 4.01, 4.01},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LogCapture log;
        // The expected state is the present one with just the bonus changed, so any other field
        // that moves, such as the loading flag or the list, fails the row.
        TicketState expected = st();
        expected.currentTicket->bonusDiscount = row.shown;
        store->rememberPointsPayment(row.uuid, row.amount);
        EXPECT_EQ(st(), expected);
        // A ticket without a stored copy must not gain one; nullopt on both sides is how that row
        // passes.
        EXPECT_EQ(cached(row.uuid) ? std::optional(cached(row.uuid)->bonusDiscount) : std::nullopt, row.stored);
        // An amount for an unknown ticket is not treated as a fault, so even that row must leave
        // no line from the store in the log.
        for (const QString& line : log.lines()) EXPECT_FALSE(line.startsWith("TicketProvider")) << line.toStdString();
    }
}

TEST_F(TicketCompletion, PointsThatAreNotAnAmountAreDropped) {
    const TicketModel t = created(QStringLiteral("T-1"));
    // A valid 6 is set first, so a bad amount that reset the bonus to 0 would be noticed as well
    // as one that was stored.
    store->rememberPointsPayment(t.uuid, 6);
    const TicketState before = st();
    // One value for each way of not being an amount: not a number, below zero, and without limit.
    for (const double amount : {std::nan(""), -1.0, std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(amount);
        store->rememberPointsPayment(t.uuid, amount);
        EXPECT_EQ(st(), before);
        EXPECT_EQ(cached(t.uuid)->bonusDiscount, 6);
    }
}

TEST_F(TicketCompletion, AStorageErrorIsOnlyLogged) {
    const TicketModel t = created(QStringLiteral("T-1"));
    // A stored copy must exist, since an amount for a ticket that is not stored here is passed
    // over without a log line.
    ASSERT_TRUE(cached(t.uuid));
    // The real box is wrapped so that each write fails, the condition being true for all of them.
    // Reads still reach the old contents, which lets cached() show below that the bonus there
    // stayed 0.
    boxes.store().replaceOpenBox(QStringLiteral("tickets"),
                                 std::make_shared<boxstore::FailingBox>(boxes.store().box(QStringLiteral("tickets")),
                                                                        [](const boxstore::BoxWrite&) { return true; }));
    LogCapture log;
    store->rememberPointsPayment(t.uuid, 9);
    // The open ticket gets its 9 although the write failed, so the screen is right for now while
    // the stored copy lags behind.
    EXPECT_EQ(st().currentTicket->bonusDiscount, 9);
    EXPECT_EQ(cached(t.uuid)->bonusDiscount, 0);
    EXPECT_TRUE(log.contains(QStringLiteral("TicketProvider: points amount not kept on the local ticket: "
                                            "CacheException: Failed to save ticket to local storage")))
        << log.lines().join("\n").toStdString();
}

TEST(TicketStateText, ListsEveryFieldInOrder) {
    TicketState state;
    // A fresh state pins the defaults as well as the order: absent values print as null, an empty
    // list as [], paging starts at 1 and more tickets are assumed to exist.
    EXPECT_EQ(state.toString(),
              "TicketState(tickets: [], currentTicket: null, currentGuest: null, isLoading: false, "
              "isLoadingMore: false, isSyncing: false, pendingSyncCount: 0, error: null, statusFilter: null, "
              "tableIdFilter: null, currentPage: 1, hasMoreTickets: true, totalTicketsCount: null)");
    TicketModel a;
    a.uuid = QStringLiteral("a");
    TicketModel b;
    b.uuid = QStringLiteral("b");
    const TicketGuestModel guest{QStringLiteral("g"), {}};
    state.tickets = {a, b};
    state.currentTicket = a;
    state.currentGuest = guest;
    state.isLoading = true;
    state.pendingSyncCount = 2;
    state.error = QStringLiteral("errors.timeout");
    // Tickets and guest are printed through their own toString, so this check covers the frame
    // around them: list entries joined by a comma and a space, and the error text without quotes.
    EXPECT_EQ(state.toString(),
              "TicketState(tickets: [" + a.toString() + ", " + b.toString() + "], currentTicket: " + a.toString() +
                  ", currentGuest: " + guest.toString() +
                  ", isLoading: true, isLoadingMore: false, isSyncing: false, pendingSyncCount: 2, "
                  "error: errors.timeout, statusFilter: null, tableIdFilter: null, currentPage: 1, "
                  "hasMoreTickets: true, totalTicketsCount: null)");
}

// ---- end closing ----

}  // namespace
