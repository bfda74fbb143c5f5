// Edits of a whole ticket: client, comment, table, guests, split, excise stamps and the kitchen send.
#include "order/ticket_store/ticket_store_rig.h"

#include "core/errors/failure_text.h"
#include "core/localization/localization.h"
#include "presentation/providers/notices.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QRegularExpression>
#include <QUuid>

using namespace quenla;
using namespace quenla::test;

namespace {

// Drives the ticket store against the rig's back office and then compares the places where a
// ticket lives: the open copy in the state, the listed copy, and what the back office itself
// holds. TicketEdits opens a ticket in SetUp, while TicketClosing starts with none and its tests
// make their own through listedTicket. Failures are staged with hooks that refuse, lose or hold a
// request, and these must be in place before the operation starts and ended before a later step
// relies on normal answers. The request log is cleared just before the step under test, so that
// its counts speak for that step.
class TicketEdits : public StoreRig {
protected:
    void SetUp() override {
        StoreRig::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so without this
        // check the ticket would be made on a rig that is not fully set up.
        if (HasFatalFailure()) return;
        ticket = created();
    }
    // A second, empty guest on the current ticket, shown first and so made current.
    TicketGuestModel secondGuest() {
        // The guest is added through the repository rather than the store, so the state is brought
        // up to date by hand: the new guest is prepended to a copy of the open ticket, and that
        // copy is selected.
        auto got = run(repo->addGuest(st().currentTicket->uuid));
        // There are two levels to check: the outer value is missing when the run itself failed,
        // the inner one when it ended without a guest. The function returns a value, so a fatal
        // ASSERT cannot be used here; the failure is recorded and an empty guest goes back.
        if (!got.value || !*got.value) {
            ADD_FAILURE() << "no guest added";
            return {};
        }
        TicketModel now = *st().currentTicket;
        now.guests.prepend(**got.value);
        EXPECT_FALSE(runVoid(store->selectTicket(now)));
        return now.guests.first();
    }
    // A ticket the back office does not know, made current: every server edit of it is refused.
    TicketModel ghost(int guests = 1) {
        TicketModel t = ticket;
        // Apart from id, client and guests the copy keeps what the fixture ticket has, its status
        // included, so a refusal comes from the unknown id and not from a closed ticket.
        t.uuid = QStringLiteral("ghost-ticket");
        // A client of its own, different from those the tests set, so that a rollback to 9 can be
        // told from a value left by another edit.
        t.clientId = 9;
        t.guests.clear();
        for (int i = 0; i < guests; ++i) {
            TicketGuestModel g;
            g.uuid = QStringLiteral("ghost-guest-%1").arg(i);
            t.guests << g;
        }
        EXPECT_FALSE(runVoid(store->selectTicket(t)));
        return t;
    }
    // A run that failed and a send that answered false both come out as false; tests that need the
    // reason look at the state's error.
    bool send(const QString& uuid) { return run(store->sendToRunners(uuid)).value.value_or(false); }
    // The kitchen entries the back office got for the ticket, as (product, quantity).
    QList<std::pair<qint64, qint64>> kitchen(const QString& uuid) {
        QList<std::pair<qint64, qint64>> out;
        const auto got = run(remote->getSentToRunners(uuid));
        // A failed read gives the same empty list as a ticket with nothing sent. The tests compare
        // with lists that have entries, so a failed read cannot pass for a match.
        if (!got.value) return out;
        // Entries keep the order in which the back office gives them, and the comparisons depend
        // on it. A quantity can be negative: a line taken down from 3 to 1 after a send shows up
        // as -2.
        for (const QJsonObject& e : *got.value) out << std::pair{qint64(e["productId"].toInteger()), qint64(e["quantity"].toInteger())};
        return out;
    }
    TicketModel ticket;
};

TEST_F(TicketEdits, ClientShowsAtOnceOnEveryCopyAndComesBackOnFailure) {
    // Loading the list gives the ticket a second copy in the state. Without it there would be no
    // listed copy to compare, and first() needs a list that is not empty.
    ASSERT_FALSE(runVoid(store->loadTickets()));
    ASSERT_EQ(st().tickets.size(), 1);

    struct Row {
        const char* name;
        std::optional<qint64> client;
    };
    // The order of the rows matters: the first leaves client 5 on the ticket, so the second really
    // has something to clear.
    for (const Row& row : {Row{"set", 5}, Row{"cleared", std::nullopt}}) {
        SCOPED_TRACE(row.name);
        // The default is always the opposite of what is expected: false where the call should
        // succeed, true where it should be refused. A run that ends without a value therefore
        // fails the expectation in both cases.
        EXPECT_TRUE(run(store->changeClient(ticket.uuid, row.client)).value.value_or(false));
        EXPECT_EQ(st().currentTicket->clientId, row.client);
        EXPECT_EQ(st().tickets.first().clientId, row.client);
        EXPECT_EQ(there(ticket.uuid).clientId, row.client);
        EXPECT_FALSE(st().error);
    }

    // Only listed: the open ticket is another one and keeps its client.
    const TicketModel other = ghost();
    // The change goes by ticket id, not by what is open: the listed copy gets 6 while the open
    // ghost keeps its 9.
    EXPECT_TRUE(run(store->changeClient(ticket.uuid, 6)).value.value_or(false));
    EXPECT_EQ(st().tickets.first().clientId, 6);
    EXPECT_EQ(st().currentTicket->clientId, 9);

    // Refused by the back office: the old client is back.
    EXPECT_FALSE(run(store->changeClient(other.uuid, std::nullopt)).value.value_or(true));
    EXPECT_EQ(st().currentTicket->clientId, 9);
    EXPECT_TRUE(st().error);
}

TEST_F(TicketEdits, OfflineTheCommentIsKeptButTableAndExciseNeedTheServer) {
    ASSERT_FALSE(runVoid(store->loadTickets()));
    // Set only after the list has loaded, so that the offline comment has both an open and a
    // listed copy to reach.
    connectivity->set(false);

    EXPECT_TRUE(run(store->changeComment(ticket.uuid, QStringLiteral("no onions"))).value.value_or(false));
    EXPECT_EQ(st().currentTicket->comment, QStringLiteral("no onions"));
    EXPECT_EQ(st().tickets.first().comment, QStringLiteral("no onions"));
    EXPECT_FALSE(st().isLoading);
    EXPECT_FALSE(st().error);

    // The whole state is kept for comparison, because an offline stamp check must report through
    // its own result and leave the state alone, error and loading included.
    const TicketState before = st();
    const auto check = run(store->checkExciseStamp(QStringLiteral("STAMP-1"), ticket.uuid));
    // The check still ends with a value when offline; the reason is inside that value, and isUsed
    // stays false.
    ASSERT_TRUE(check.value);
    EXPECT_FALSE(check.value->isUsed);
    ASSERT_TRUE(check.value->error);
    EXPECT_EQ(st(), before);

    EXPECT_FALSE(run(store->changeTable(4, ticket.uuid, QStringLiteral("A4"))).value.value_or(true));
    // The same offline text arrives by two roads: inside the result for a stamp check, in the
    // state's error for a table move. The table itself must stay as it was before the attempt.
    EXPECT_EQ(st().error, check.value->error);
    EXPECT_EQ(st().currentTicket->tableId, before.currentTicket->tableId);
    EXPECT_FALSE(st().isLoading);
}

TEST_F(TicketEdits, ATableMoveTakesTheLabelAndAMoveWithoutOneDropsIt) {
    ASSERT_FALSE(runVoid(store->loadTickets()));
    EXPECT_TRUE(run(store->changeTable(7, ticket.uuid, QStringLiteral("B2"))).value.value_or(false));
    EXPECT_EQ(st().currentTicket->tableId, 7);
    EXPECT_EQ(st().currentTicket->tableLabel, QStringLiteral("B2"));
    // The whole ticket is compared, not just the table, so the listed copy may not lag behind the
    // open one in any field.
    EXPECT_EQ(st().tickets.first(), *st().currentTicket);
    EXPECT_EQ(there(ticket.uuid).tableId, 7);

    // With no label given, the old one has to go: keeping "B2" would show table 8 under the name
    // of table 7.
    EXPECT_TRUE(run(store->changeTable(8, ticket.uuid)).value.value_or(false));
    EXPECT_EQ(st().currentTicket->tableId, 8);
    EXPECT_FALSE(st().currentTicket->tableLabel);
    EXPECT_FALSE(st().tickets.first().tableLabel);
}

TEST_F(TicketEdits, ExciseStampsAndBottlesGoToTheServer) {
    const auto tea = add(kTea, 1, 40);
    ASSERT_TRUE(tea);
    // The same check is made before and after the bottle is opened. Neither answer carries an
    // error; only the used flag turns from false to true, which shows that the opening reached the
    // back office.
    auto first = run(store->checkExciseStamp(QStringLiteral("STAMP-9"), ticket.uuid));
    ASSERT_TRUE(first.value);
    EXPECT_EQ(*first.value, (ExciseStampCheck{std::nullopt, false}));
    EXPECT_TRUE(run(store->openBottle(QStringLiteral("STAMP-9"), *tea, ticket.uuid)).value.value_or(false));
    auto again = run(store->checkExciseStamp(QStringLiteral("STAMP-9"), ticket.uuid));
    ASSERT_TRUE(again.value);
    EXPECT_EQ(*again.value, (ExciseStampCheck{std::nullopt, true}));
    // The default is an empty list, so a failed read of the staff fails this line just as an empty
    // answer does.
    EXPECT_FALSE(run(store->getStaffList()).value.value_or(QList<TicketStaffModel>{}).isEmpty());
}

// A split, a refund, a line move or a bottle whose answer was lost while the back office made
// it, and whose read-back then meets a back office that does not show the ticket (one 404, a
// list behind) or does not answer: the cashier is told it may have been made, never that it
// failed, and nothing goes again blind; tried again later, it is found made and stands once.
TEST_F(TicketEdits, AChangeMadeWhoseReadBackMeetsA404IsMayHaveBeenMadeAndStandsOnce) {
    struct Road {
        const char* name;
        QString method;
        QString route;  // after "^/tickets/<uuid>"
        bool closed;    // the ticket is paid first (a refund)
        bool alike;     // its evidence shows only one like it: the retry is asked about again
    };
    // The route serves twice: it ends the path pattern of the hook and the request count, and the
    // lambdas below compare it to choose the operation. A changed or added route therefore needs
    // its branch in both act and madeThere.
    const Road roads[] = {{"split", "PATCH", "/split$", false, false},
                          {"refund", "PATCH", "/refund$", true, false},
                          {"line move", "PATCH", "/guests/[^/]+/products/[^/]+/move-to-guest$", false, false},
                          {"bottle", "PATCH", "/exciseStamps$", false, true}};
    enum class ReadBack { notFound, lost };
    // Four roads with two kinds of read-back make eight rounds. The counter gives each round its
    // own ticket number, stamp and refund line id, so that nothing made in one round can pass as
    // evidence in the next.
    int n = 0;
    for (const Road& road : roads)
        for (const ReadBack readBack : {ReadBack::notFound, ReadBack::lost}) {
            SCOPED_TRACE(std::string(road.name) + (readBack == ReadBack::notFound ? ", read back 404" : ", read back lost"));
            const TicketModel t = created(QStringLiteral("R-%1").arg(++n));
            // Two pieces, so that a split can move one and leave one; the last check of the round
            // reads what is left.
            const QString tea = add(kTea, 2, 40).value_or(QString());
            ASSERT_FALSE(tea.isEmpty());
            const QString first = st().currentTicket->guests.first().uuid;
            // Called only for the move, because it also makes the new guest current. The tea was
            // added before that and so sits with the first guest.
            const QString second = road.route.contains("move") ? secondGuest().uuid : QString();
            if (road.closed) closeThere(t.uuid);
            // The new ticket's id is made outside act, so both calls of act send the same one.
            // With a fresh id in the second call, the change already made could not be recognised
            // as the same split.
            const QString newTicket = QUuid::createUuid().toString(QUuid::WithoutBraces);
            const QString stamp = QStringLiteral("ST-%1").arg(n);
            // Called twice per round with the same content: first while the answers are lost, then
            // as the cashier's later retry.
            const auto act = [&]() -> bool {
                if (road.route == "/split$") {
                    SplitTicketPayload payload;
                    payload.splitedCurTicket.uuid = t.uuid;
                    // Of the two teas, one stays on the old line here, and one goes to the new
                    // ticket below under a new line id that names the old line as its source.
                    payload.splitedCurTicket.guests = {SplitGuestData{first, std::nullopt, {SplitProductData{tea, std::nullopt, 1, {}, {}}}}};
                    payload.splitedTickets = {SplitNewTicketData{
                        newTicket, QStringLiteral("S-%1").arg(n), QStringLiteral("2026-12-14T10:00:00.000Z"),
                        {SplitGuestData{newTicket + "-g", first, {SplitProductData{newTicket + "-l", tea, 1, {}, {}}}}}}};
                    const auto got = run(store->splitTicket(payload, t.uuid));
                    return got.value && got.value->has_value();
                }
                if (road.route == "/refund$") {
                    const QList<RefundProductPayload> lines{{QStringLiteral("r-%1").arg(n), tea, 1, 40, false}};
                    const auto got = run(store->refundTicket(t.uuid, QStringLiteral("return"), std::nullopt, lines, std::nullopt));
                    return got.value && got.value->has_value();
                }
                if (road.route.contains("move")) return run(store->moveProductToGuest(tea, first, second)).value.value_or(false);
                return run(store->openBottle(stamp, tea, t.uuid)).value.value_or(false);
            };
            // Gives how often the change stands at the back office. Refunds are truly counted, so
            // a doubled one would give 2; the other roads can only give 0 or 1, by whether the new
            // ticket exists, the line is with the second guest, or the stamp is used.
            const auto madeThere = [&]() -> int {
                const TicketModel now = there(t.uuid);
                if (road.route == "/split$") {
                    const auto split = run(remote->getTicketById(newTicket));
                    return split.value ? 1 : 0;
                }
                if (road.route == "/refund$") return static_cast<int>(now.refunds.size());
                if (road.route.contains("move")) {
                    for (const TicketGuestModel& g : now.guests)
                        for (const TicketProductModel& p : g.products)
                            if (p.uuid == tea) return g.uuid == second ? 1 : 0;
                    return 0;
                }
                return run(remote->checkExciseStamp(stamp, t.uuid)).value.value_or(false) ? 1 : 0;
            };

            // The log is not cleared again in this round, so the count after the retry covers both
            // attempts together.
            clearRequests();
            // Lost "after" means that the back office makes the change and only its answer
            // disappears. With a count of 1, a blind second request would get through and be seen
            // in the log.
            backoffice.hook("POST", "lose", {{"method", road.method}, {"path", "^/tickets/" + t.uuid + road.route}, {"when", "after"}, {"count", 1}});
            if (readBack == ReadBack::notFound) {
                // The ticket and the new one not there, the list behind, the stamp's check 404.
                const QJsonObject gone{{"message", "Ticket not found"}};
                // The first pattern has no slash after the id, so it matches the old ticket and
                // the new one but not the routes below a ticket. The list answers normally but
                // empty, which leaves the reader with no trace of the change anywhere.
                backoffice.hook("POST", "refuse",
                                {{"routes", QJsonArray{QJsonObject{{"method", "GET"}, {"path", "^/tickets/[^/]+$"}, {"status", 404}, {"body", gone}},
                                                       QJsonObject{{"method", "GET"}, {"path", "^/tickets$"}, {"status", 200},
                                                                   {"body", QJsonObject{{"data", QJsonArray{}}}}},
                                                       QJsonObject{{"method", "POST"}, {"path", "/exciseStamps/check$"}, {"status", 404}, {"body", gone}}}}});
            } else {
                // Lost "before" means that the read never arrives. The open-ended path covers the
                // list and single tickets alike, and the high count keeps repeated reads failing
                // too.
                backoffice.hook("POST", "lose", {{"method", "GET"}, {"path", "^/tickets"}, {"when", "before"}, {"count", 100}});
                backoffice.hook("POST", "lose", {{"method", "POST"}, {"path", "/exciseStamps/check$"}, {"when", "before"}, {"count", 100}});
            }
            EXPECT_FALSE(act());
            EXPECT_EQ(st().error, translate(QStringLiteral("errors.outcomeUnknown"))) << st().error.value_or(QString()).toStdString();
            // Holds the method, the ticket id and the route, so reads and edits of other tickets
            // do not count.
            const QString change = "^" + road.method + " /tickets/" + t.uuid + road.route;
            EXPECT_EQ(requests().filter(QRegularExpression(change)).size(), 1) << "sent again blind: " << requests().join(", ").toStdString();
            // Drops the losses that are still unused of the hundred, so that the retry can read
            // the ticket again.
            backoffice.hook("POST", "lose", {{"clear", true}});
            endHooks();

            // Later, the back office shows it again: made, once.
            clock.advance(TicketThereReader::kAbsentForMs + 1000);
            // By now the clock stands one second past kAbsentForMs, so what was read as absent
            // before no longer decides the outcome. The same content goes in again and should be
            // found made.
            const bool retried = act();
            // A bottle is left out: its stamp shows as used without telling whose opening used it,
            // so the retry's answer is not judged, only that the stamp stands used and that no
            // second request went out.
            if (!road.alike) {
                EXPECT_TRUE(retried) << st().error.value_or(QString()).toStdString();
            }
            // A move sets where the line is: asked again, it changes nothing more.
            EXPECT_LE(requests().filter(QRegularExpression(change)).size(), road.route.contains("move") ? 2 : 1)
                << requests().join(", ").toStdString();
            EXPECT_EQ(madeThere(), 1);
            if (road.route == "/split$") {
                // Two teas less one moved leave one. A split made twice would have taken the
                // second piece as well.
                EXPECT_EQ(there(t.uuid).guests.value(0).products.value(0).quantity, 1);
            }
        }
}

TEST_F(TicketEdits, GuestDeletionRefusesInOrderWithoutAskingTheServer) {
    ASSERT_TRUE(add(kTea, 1, 40));
    // Three stages of the ticket are kept: one guest with a tea line, the same with an empty guest
    // in front, and that second stage marked as paid. The paid status exists only in this copy, so
    // that refusal has to come from the till's own check.
    const TicketGuestModel withLines = st().currentTicket->guests.first();
    const TicketModel one = *st().currentTicket;
    const TicketGuestModel empty = secondGuest();
    const TicketModel two = *st().currentTicket;
    TicketModel paid = two;
    paid.status = TicketStatus::PAID;

    struct Row {
        const char* name;
        TicketModel ticket;
        QString guest;
        std::optional<QString> error;
    };
    // Some rows break two rules at once and so pin the order. The paid ticket is asked about an
    // unknown guest, and the closed message wins; the only guest also has a line, and the
    // only-guest message wins. An unknown guest is refused without any message.
    const Row rows[] = {
        {"closed before anything else", paid, QStringLiteral("no-such-guest"), QStringLiteral("Cannot modify a PAID ticket")},
        {"unknown guest", two, QStringLiteral("no-such-guest"), std::nullopt},
        {"the only guest", one, withLines.uuid, QStringLiteral("Cannot delete the only guest")},
        {"a guest with lines", two, withLines.uuid, QStringLiteral("Move products to another guest first")},
    };
    clearRequests();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_FALSE(runVoid(store->selectTicket(row.ticket)));
        EXPECT_FALSE(run(store->deleteGuest(row.guest)).value.value_or(true));
        // The row for the unknown guest expects no error although the row before it left one, so
        // an old message must not survive into the next refusal.
        EXPECT_EQ(st().error, row.error);
        EXPECT_EQ(st().currentTicket->guests, row.ticket.guests);
    }
    EXPECT_TRUE(requests().isEmpty()) << requests().join(", ").toStdString();

    // The current guest goes; the first remaining guest takes its place.
    ASSERT_FALSE(runVoid(store->selectTicket(two)));
    ASSERT_EQ(st().currentGuest, empty);
    EXPECT_TRUE(run(store->deleteGuest(empty.uuid)).value.value_or(false));
    EXPECT_EQ(st().currentTicket->guests, one.guests);
    EXPECT_EQ(st().currentGuest, withLines);
    EXPECT_EQ(there(ticket.uuid).guests.size(), 1);
}

TEST_F(TicketEdits, AGuestDeletionTheServerRefusesIsPutBack) {
    // Two guests without lines, so none of the till's own refusals applies and the deletion gets
    // as far as the back office.
    const TicketModel t = ghost(2);
    EXPECT_FALSE(run(store->deleteGuest(t.guests.first().uuid)).value.value_or(true));
    EXPECT_EQ(st().currentTicket->guests, t.guests);
    // The deleted guest was also the current one, so the rollback has to restore the selection as
    // well as the guest's place in the list.
    EXPECT_EQ(st().currentGuest, t.guests.first());
    EXPECT_TRUE(st().error);
}

TEST_F(TicketEdits, ASplitReloadsTheListAndKeepsAGuestThatStillExists) {
    const auto tea = add(kTea, 1, 40);
    const TicketGuestModel stays = st().currentTicket->guests.first();
    secondGuest();
    // Goes to the second guest, which secondGuest has just made current, while the tea stays with
    // the first.
    const auto roll = add(kRoll, 2, 55);
    ASSERT_TRUE(tea && roll);
    ASSERT_FALSE(runVoid(store->loadTickets()));

    // The second guest's lines all move: it is gone from the ticket that stays.
    SplitTicketPayload payload;
    // The ticket that stays lists only the first guest with its tea; both rolls go to the new
    // ticket, under ids chosen here by the till's side.
    payload.splitedCurTicket.uuid = ticket.uuid;
    payload.splitedCurTicket.guests = {SplitGuestData{stays.uuid, std::nullopt, {SplitProductData{*tea, std::nullopt, 1, {}, {}}}}};
    payload.splitedTickets = {SplitNewTicketData{
        QStringLiteral("6a1c2f7e-0000-4000-8000-000000000001"), QStringLiteral("S-T-1-6A1C"),
        QStringLiteral("2026-12-14T10:00:00.000Z"),
        {SplitGuestData{QStringLiteral("6a1c2f7e-0000-4000-8000-000000000002"), stays.uuid,
                        {SplitProductData{QStringLiteral("6a1c2f7e-0000-4000-8000-000000000003"), *roll, 2, {}, {}}}}}}};
    const auto answer = run(store->splitTicket(payload, ticket.uuid));
    ASSERT_TRUE(answer.value && *answer.value) << st().error.value_or(QString()).toStdString();
    // The open ticket is taken over whole from the answer, so it already has the back office's
    // view of the split before any list reload has finished.
    EXPECT_EQ(*st().currentTicket, (*answer.value)->originalTicket);
    ASSERT_EQ(st().currentTicket->guests.size(), 1);
    // The second guest was current until the split took it off the ticket, so the selection has to
    // fall to the guest that remains.
    EXPECT_EQ(st().currentGuest->uuid, stays.uuid);

    // The list reloads behind the answer.
    QDeadlineTimer deadline(10000);
    // The split does not wait for this reload, so the event loop is turned by hand. Both
    // conditions are needed: loading shows that the reload is over, and the second ticket shows
    // that its result has arrived. The deadline turns a reload that never ends into a failed check
    // instead of a hang.
    while ((st().isLoading || st().tickets.size() < 2) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(st().tickets.size(), 2);
    // Checked again because the reloaded list must not move the selection that the answer has
    // already set.
    EXPECT_EQ(st().currentGuest->uuid, stays.uuid);
    EXPECT_FALSE(st().error);
}

TEST_F(TicketEdits, ASplitOfAClosedTicketChangesNothing) {
    ASSERT_TRUE(add(kTea, 2, 40));
    closeThere(ticket.uuid);
    // The store's own copy, taken after the ticket was closed at the back office. The refused
    // split must leave exactly this copy open.
    const TicketModel before = *st().currentTicket;
    SplitTicketPayload payload;
    payload.splitedCurTicket.uuid = ticket.uuid;
    const auto answer = run(store->splitTicket(payload, ticket.uuid));
    // The run has to end with a value that holds no result: a refusal is told through the state's
    // error, not by a failed run.
    ASSERT_TRUE(answer.value);
    EXPECT_FALSE(*answer.value);
    EXPECT_EQ(*st().currentTicket, before);
    EXPECT_TRUE(st().error);
    EXPECT_FALSE(st().isLoading);
}

TEST_F(TicketEdits, TheKitchenGetsEachChangeOnce) {
    // The first send carries the full quantities, and later sends carry only the difference from
    // what was sent. Three teas, then one, give the entries 3 and -2, which add up to the one
    // still wanted.
    const auto tea = add(kTea, 3, 40);
    ASSERT_TRUE(add(kGreenTea, 1, 45));
    ASSERT_TRUE(tea);
    using Sent = QList<std::pair<qint64, qint64>>;

    EXPECT_TRUE(send(ticket.uuid));
    EXPECT_EQ(kitchen(ticket.uuid), (Sent{{kTea, 3}, {kGreenTea, 1}}));

    clearRequests();
    // Nothing has changed since the last send, so it succeeds without a request. A repeat would
    // make the kitchen prepare the same order twice.
    EXPECT_TRUE(send(ticket.uuid));
    EXPECT_TRUE(requests().isEmpty()) << requests().join(", ").toStdString();
    EXPECT_FALSE(st().isLoading);

    ASSERT_TRUE(change(1, *tea));
    EXPECT_TRUE(send(ticket.uuid));
    EXPECT_EQ(kitchen(ticket.uuid), (Sent{{kTea, 3}, {kGreenTea, 1}, {kTea, -2}}));

    // A refused send is offered whole again.
    ASSERT_TRUE(add(kRoll, 2, 55));
    // Refused at the repository while the roll is still unsent. If the bookkeeping counted the
    // refused attempt, the next difference would be empty and the two rolls would never reach the
    // kitchen.
    repo->refuseRunners = true;
    EXPECT_FALSE(send(ticket.uuid));
    EXPECT_TRUE(st().error);
    repo->refuseRunners = false;
    EXPECT_TRUE(send(ticket.uuid));
    EXPECT_FALSE(st().error);
    EXPECT_EQ(kitchen(ticket.uuid), (Sent{{kTea, 3}, {kGreenTea, 1}, {kTea, -2}, {kRoll, 2}}));
}

TEST_F(TicketEdits, AFirstRefusedSendLeavesTheTicketUnsent) {
    ASSERT_TRUE(add(kTea, 2, 40));
    repo->refuseRunners = true;
    EXPECT_FALSE(send(ticket.uuid));
    // A refusal must not leave even an empty record: a ticket that counts as sent would lose these
    // two teas from its next send.
    EXPECT_FALSE(runners.hasBeenSent(ticket.uuid));
    repo->refuseRunners = false;
    EXPECT_TRUE(send(ticket.uuid));
    EXPECT_EQ(kitchen(ticket.uuid), (QList<std::pair<qint64, qint64>>{{kTea, 2}}));
}

TEST_F(TicketEdits, TheServersHistoryStandsInForAnEmptyBookkeeping) {
    // Sent from elsewhere: the kitchen has the lines, this till's bookkeeping does not.
    ASSERT_TRUE(add(kTea, 2, 40));
    // Sent through the remote directly, past the store, so the local bookkeeping learns nothing of
    // it; the assertion after it makes sure of that starting point.
    ASSERT_FALSE(runVoid(remote->sendToRunners(ticket.uuid, std::nullopt,
                                               runners.getAllProducts(*st().currentTicket))));
    ASSERT_FALSE(runners.hasBeenSent(ticket.uuid));

    clearRequests();
    // The send answers true because the kitchen already has everything. A second entry of two teas
    // would mean that the till had trusted its empty bookkeeping over the back office's history.
    EXPECT_TRUE(send(ticket.uuid));
    EXPECT_TRUE(requests().isEmpty()) << requests().join(", ").toStdString();
    EXPECT_EQ(kitchen(ticket.uuid), (QList<std::pair<qint64, qint64>>{{kTea, 2}}));
}

TEST_F(TicketEdits, OnlyTheOpenTicketIsSent) {
    ASSERT_TRUE(add(kTea, 2, 40));
    clearRequests();
    // The store sends the ticket that is open, so an id that does not match it is refused here
    // with a message, and no kitchen record is started under the foreign id.
    EXPECT_FALSE(send(QStringLiteral("another-ticket")));
    EXPECT_EQ(st().error, QStringLiteral("No ticket to send"));
    EXPECT_FALSE(st().isLoading);
    EXPECT_TRUE(requests().isEmpty());
    EXPECT_FALSE(runners.hasBeenSent(QStringLiteral("another-ticket")));
}

TEST_F(TicketEdits, AnOfflineSendCountsAsSent) {
    ASSERT_TRUE(add(kTea, 2, 40));
    // The server itself is stopped while the connectivity flag stays as it was, unlike in the
    // offline comment test. The send still counts as made, so the bookkeeping moves on and no
    // error is shown.
    backoffice.stop();
    EXPECT_TRUE(send(ticket.uuid));
    EXPECT_TRUE(runners.hasBeenSent(ticket.uuid));
    EXPECT_FALSE(st().error);
}

// ---- closing ----

// Type, staff, completion, refund and cancellation of a whole ticket.
class TicketClosing : public StoreRig {
protected:
    // A new ticket at the back office, current and listed.
    TicketModel listedTicket(const QString& number) {
        // Made before the list is loaded, so that the loaded list contains it. Making it also
        // leaves it as the open ticket.
        const TicketModel t = created(number);
        EXPECT_FALSE(runVoid(store->loadTickets()));
        return t;
    }
    std::optional<TicketModel> listed(const QString& uuid) const {
        for (const TicketModel& t : st().tickets)
            if (t.uuid == uuid) return t;
        // Empty when the list lacks the ticket. Callers that use the result directly must have
        // loaded the list after the ticket was made.
        return std::nullopt;
    }
    // Lets the reload a completion or cancellation started come back.
    void settle() {
        // Turns the event loop until loading ends, for ten seconds at most; the check after it
        // reports a reload that never came back.
        QDeadlineTimer deadline(10000);
        while (st().isLoading && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        EXPECT_FALSE(st().isLoading);
    }
    // A failure left in `error` by a call refused before it reached the back office.
    void presetError() {
        // An empty id is refused by the till's own check, so this leaves an error in the state
        // without changing a ticket.
        EXPECT_FALSE(run(store->deleteTicket(QString())).value.value_or(true));
        EXPECT_TRUE(st().error);
    }
    bool complete(const QString& uuid, const QString& type = QStringLiteral("in_the_institution")) {
        return run(store->completeTicket(uuid, type, QStringLiteral("cash"), false)).value.value_or(false);
    }
};

TEST_F(TicketClosing, EachServerCallRaisesLoadingAndEndsWithItsResultOrItsFailure) {
    struct Row {
        const char* name;
        QString method;
        QString path;
        // Run on a ticket that is current and listed; true when the operation gave its result.
        std::function<bool(const TicketModel&)> operation;
        // How the ticket stands after it, there and here, by success.
        std::function<void(const TicketModel&, bool)> check;
        // A successful call leaves the list reloading.
        bool reloads;
    };
    const QList<RefundProductPayload> noLines;
    const Row rows[] = {
        {"type", "PATCH", "/fields$",
         [&](const TicketModel&) { return run(store->changeTicketType(TicketType::TAKEAWAY)).value.value_or(false); },
         [&](const TicketModel& t, bool done) {
             // After a refusal the old type must show in all three places, not only at the back
             // office.
             const TicketType want = done ? TicketType::TAKEAWAY : TicketType::IN_THE_INSTITUTION;
             EXPECT_EQ(st().currentTicket->type, want);
             EXPECT_EQ(listed(t.uuid)->type, want);
             EXPECT_EQ(there(t.uuid).type, want);
         },
         false},
        {"staff", "PATCH", "/fields$",
         [&](const TicketModel& t) { return run(store->changeStaff(2, t.uuid)).value.value_or(false); },
         [&](const TicketModel& t, bool done) {
             const qint64 want = done ? 2 : t.staffId;
             EXPECT_EQ(st().currentTicket->staffId, want);
             if (done) {
                 EXPECT_EQ(listed(t.uuid)->staffId, 2);
                 EXPECT_EQ(there(t.uuid).staffId, 2);
             }
             // The answer has no staff record: the ticket keeps its own.
             EXPECT_EQ(st().currentTicket->staff, t.staff);
         },
         false},
        {"complete", "PATCH", "/complete$", [&](const TicketModel& t) { return complete(t.uuid); },
         [&](const TicketModel& t, bool done) {
             const TicketStatus want = done ? TicketStatus::COMPLETED : TicketStatus::OPEN;
             EXPECT_EQ(st().currentTicket->status, want);
             EXPECT_EQ(there(t.uuid).status, want);
         },
         true},
        {"refund", "PATCH", "/refund$",
         [&](const TicketModel& t) {
             // The line must exist before the ticket is closed, and the refund names it by this
             // id. Closing happens at the back office alone, so the open copy goes on saying OPEN
             // until the store reads the ticket again; the check below uses that gap to see
             // whether it did.
             const QString line = lineThere(t);
             closeThere(t.uuid);
             const QList<RefundProductPayload> lines{{QStringLiteral("r-%1").arg(t.number), line, 1, 40, false}};
             const auto got = run(store->refundTicket(t.uuid, QStringLiteral("return"), QStringLiteral("cold"), lines,
                                                      QStringLiteral("refund-%1").arg(t.number)));
             // The refund has to come back under the id sent with it, so an answer about some
             // other refund does not pass.
             return got.value && got.value->has_value() && (*got.value)->uuid == QStringLiteral("refund-%1").arg(t.number);
         },
         [&](const TicketModel& t, bool done) {
             EXPECT_EQ(there(t.uuid).refunds.size(), done ? 1 : 0);
             // Read again only after a refund.
             EXPECT_EQ(st().currentTicket->status, done ? TicketStatus::COMPLETED : TicketStatus::OPEN);
         },
         false},
        {"cancel", "PATCH", "/complete-without-pay$",
         [&](const TicketModel& t) {
             return run(store->deleteTicket(t.uuid, QStringLiteral("mistake"), QStringLiteral("guest_left")))
                 .value.value_or(false);
         },
         [&](const TicketModel& t, bool done) {
             EXPECT_EQ(there(t.uuid).status, done ? TicketStatus::CANCELED : TicketStatus::OPEN);
             // Still current: the panel drops it itself.
             EXPECT_EQ(st().currentTicket->uuid, t.uuid);
         },
         true},
    };
    int n = 0;
    for (const Row& row : rows) {
        // Each operation runs once refused and once accepted, on a new ticket every time: five
        // rows make ten tickets, so no outcome rests on what an earlier run left.
        for (const bool refused : {true, false}) {
            SCOPED_TRACE(std::string(row.name) + (refused ? ", refused" : ", accepted"));
            const TicketModel t = listedTicket(QStringLiteral("R-%1").arg(++n));
            // Refused for good: an error answer (5xx, 408, 429) may hide an edit made.
            if (refused) refuse(row.method, row.path, 409);
            else presetError();
            // Keeps only the first state published by the operation. It must show loading and no
            // error; in the accepted runs an error was set beforehand, so the old message has to
            // be cleared in that same first step.
            std::optional<std::pair<bool, std::optional<QString>>> first;
            bool done = false;
            {
                const auto subscription = store->listen([&](const TicketState&, const TicketState& next) {
                    if (!first) first = std::pair{next.isLoading, next.error};
                });
                done = row.operation(t);
            }
            // Taken before settle, which waits until loading is over and would hide whether a
            // reload was still running when the call returned. Only a successful completion or
            // cancellation leaves one.
            const bool loadingAtReturn = st().isLoading;
            endHooks();
            ASSERT_TRUE(first);
            EXPECT_TRUE(first->first);
            EXPECT_FALSE(first->second);
            EXPECT_EQ(done, !refused);
            EXPECT_EQ(loadingAtReturn, done && row.reloads);
            if (refused) {
                ASSERT_TRUE(st().error);
                EXPECT_FALSE(st().error->isEmpty());
            } else {
                EXPECT_FALSE(st().error);
            }
            // The check comes after the reload, so a list that brought back older values would be
            // noticed too.
            settle();
            row.check(t, done);
            EXPECT_EQ(st().currentGuest, t.guests.first());
        }
    }
}

TEST_F(TicketClosing, ARefusedTypeChangeKeepsTheTypeTheBackOfficeHas) {
    const TicketModel t = listedTicket(QStringLiteral("T-1"));
    // A 409 is a final refusal, so the new type is rolled back. The next test has answers such as
    // 503, after which the edit is kept on the till instead.
    refuse("PATCH", "/fields$", 409);
    EXPECT_FALSE(run(store->changeTicketType(TicketType::DELIVERY)).value.value_or(true));
    endHooks();
    EXPECT_EQ(st().currentTicket->type, TicketType::IN_THE_INSTITUTION);
    EXPECT_EQ(listed(t.uuid)->type, TicketType::IN_THE_INSTITUTION);
    EXPECT_TRUE(st().error);
    // What is shown is what a completion then sends.
    EXPECT_TRUE(complete(t.uuid, toWire(*st().currentTicket->type)));
    EXPECT_EQ(there(t.uuid).type, TicketType::IN_THE_INSTITUTION);
    settle();
}

// A field edit answered with an error it was not made by (503, 429, the connection closed before
// the back office saw it) is shown on the ticket, kept on this till and said so, by the holder,
// whatever road made it: the comment, a line's comment, the type, the staff, the client, the
// table. A later edit the back office takes is said as done.
TEST_F(TicketClosing, AFieldEditAnsweredWithAnErrorIsShownKeptAndSaidSo) {
    // Both switches below must cover every kind: one that is missing falls through to false, and
    // its rows fail on the first edit.
    enum class Kind { comment, lineComment, type, staff, client, table };
    const struct {
        const char* name;
        Kind kind;
        QString path;
    } kinds[] = {
        {"comment", Kind::comment, "/fields$"},
        {"line comment", Kind::lineComment, "/products/[^/]+/quantity$"},
        {"type", Kind::type, "/fields$"},
        {"staff", Kind::staff, "/fields$"},
        {"client", Kind::client, "/fields$"},
        {"table", Kind::table, "/table$"},
    };
    const struct {
        const char* name;
        int status;  // 0: the connection closes before the back office sees it
    } answers[] = {{"503", 503}, {"429", 429}, {"lost before it arrived", 0}};
    // Every notice is collected with its kind in front, so a kept edit announced as anything but
    // plain information would not match.
    QStringList said;
    const QMetaObject::Connection listening =
        QObject::connect(&NoticeBoard::instance(), &NoticeBoard::published, [&](const QString& message, NoticeKind kind) {
            said << (kind == NoticeKind::info ? QStringLiteral("info: ") : QStringLiteral("other: ")) + message;
        });
    const QString kept = QStringLiteral("info: ") + translate(QStringLiteral("ticketPanel.changeKept"));
    // Six kinds of edit with three answers make eighteen rounds, each on its own ticket, so an
    // edit kept in one round cannot show up in another.
    int n = 0;
    for (const auto& kind : kinds)
        for (const auto& answer : answers) {
            SCOPED_TRACE(std::string(kind.name) + ", " + answer.name);
            const TicketModel t = listedTicket(QStringLiteral("K-%1").arg(++n));
            const std::optional<QString> tea = add(kTea, 1, 40);
            ASSERT_TRUE(tea);
            // The edit; `second` sets another value. True when the holder took it.
            const auto edit = [&](bool second) {
                switch (kind.kind) {
                case Kind::comment: return run(store->changeComment(t.uuid, second ? "door" : "window")).value.value_or(false);
                case Kind::lineComment: return run(store->changeProductComment(second ? "iced" : "hot", *tea)).value.value_or(false);
                case Kind::type:
                    return run(store->changeTicketType(second ? TicketType::DELIVERY : TicketType::TAKEAWAY)).value.value_or(false);
                case Kind::staff: return run(store->changeStaff(second ? 3 : 2, t.uuid)).value.value_or(false);
                case Kind::client: return run(store->changeClient(t.uuid, second ? 13 : 12)).value.value_or(false);
                case Kind::table:
                    return run(store->changeTable(second ? 6 : 5, t.uuid, QString::number(second ? 6 : 5))).value.value_or(false);
                }
                return false;
            };
            const auto shows = [&](const TicketModel& x, bool second) {
                switch (kind.kind) {
                case Kind::comment: return x.comment == QString(second ? "door" : "window");
                // value(0) gives an empty guest or line when there is none, so a missing line
                // fails the comparison instead of reading past the end of the list.
                case Kind::lineComment: return x.guests.value(0).products.value(0).comment == QString(second ? "iced" : "hot");
                case Kind::type: return x.type == (second ? TicketType::DELIVERY : TicketType::TAKEAWAY);
                case Kind::staff: return x.staffId == (second ? 3 : 2);
                case Kind::client: return x.clientId == (second ? 13 : 12);
                case Kind::table: return x.tableId == (second ? 6 : 5);
                }
                return false;
            };
            // Every answer so, the one after the read-back showed it not made too.
            if (answer.status)
                refuse("PATCH", kind.path, answer.status);
            else
                backoffice.hook("POST", QStringLiteral("lose"), {{"method", "PATCH"}, {"path", kind.path}, {"when", "before"}, {"count", 2}});
            // Drops whatever was said while the ticket and its line were being made.
            said.clear();
            // Taken by the holder although the back office did not make it: the edit is shown and
            // kept on the till, and so it counts as a success without an error.
            EXPECT_TRUE(edit(false));
            endHooks();
            backoffice.hook("POST", QStringLiteral("lose"), {{"clear", true}});
            ASSERT_TRUE(st().currentTicket);
            EXPECT_TRUE(shows(*st().currentTicket, false));
            EXPECT_FALSE(st().error);
            EXPECT_FALSE(shows(there(t.uuid), false));
            EXPECT_TRUE(store->editKept(t.uuid));
            // Exactly one notice for the edit, even though the hooks allow for more than one
            // failed attempt.
            EXPECT_EQ(said, QStringList{kept});

            // Taken by the back office: nothing kept is said.
            said.clear();
            // Sets a different value, for example client 13 after 12, so that the first value, if
            // it were still shown or sent later, could not be mistaken for the second.
            EXPECT_TRUE(edit(true));
            EXPECT_TRUE(shows(*st().currentTicket, true));
            EXPECT_TRUE(shows(there(t.uuid), true));
            EXPECT_FALSE(store->editKept(t.uuid));
            EXPECT_TRUE(said.isEmpty()) << said.join(u'|').toStdString();
        }
    // The notice board is shared and the connected lambda writes to a local list, so the
    // connection must not outlive this test.
    QObject::disconnect(listening);
}

// A field edited twice in a row, the first edit answered with an error whose read-back comes
// only after the second edit was taken: the ticket shows the second value, on the open copy
// and in the list, as the back office holds it.
TEST_F(TicketClosing, ASecondEditTakenBeforeTheFirstSettledIsTheOneShown) {
    enum class Kind { comment, type, staff, table };
    const struct {
        const char* name;
        Kind kind;
        QString path;
    } kinds[] = {
        {"comment", Kind::comment, "/fields$"},
        {"type", Kind::type, "/fields$"},
        {"staff", Kind::staff, "/fields$"},
        {"table", Kind::table, "/table$"},
    };
    int n = 0;
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const TicketModel t = listedTicket(QStringLiteral("S-%1").arg(++n));
        // The edit as a running task; `second` sets another value. True when the holder took it.
        const auto edit = [&](bool second) -> QCoro::Task<bool> {
            // A coroutine lambda keeps its captures in the lambda object, not in the running
            // coroutine. This object must therefore stay alive until both tasks are done, which
            // holds because the first is waited for before the loop body ends.
            switch (kind.kind) {
            case Kind::comment: co_return co_await store->changeComment(t.uuid, second ? "door" : "window");
            case Kind::type: co_return co_await store->changeTicketType(second ? TicketType::DELIVERY : TicketType::TAKEAWAY);
            case Kind::staff: co_return co_await store->changeStaff(second ? 3 : 2, t.uuid);
            case Kind::table: co_return co_await store->changeTable(second ? 6 : 5, t.uuid, QString::number(second ? 6 : 5));
            }
            co_return false;
        };
        const auto shows = [&](const TicketModel& x, bool second) {
            switch (kind.kind) {
            case Kind::comment: return x.comment == QString(second ? "door" : "window");
            case Kind::type: return x.type == (second ? TicketType::DELIVERY : TicketType::TAKEAWAY);
            case Kind::staff: return x.staffId == (second ? 3 : 2);
            case Kind::table: return x.tableId == (second ? 6 : 5);
            }
            return false;
        };
        // Only the first PATCH gets the 503. The store then has to read the ticket back, and the
        // hold below delays that read by 1.5 seconds, long enough for the second edit to overtake
        // it.
        backoffice.hook("POST", QStringLiteral("refuse"),
                        QJsonObject{{"routes", QJsonArray{QJsonObject{{"method", "PATCH"}, {"path", kind.path}, {"status", 503}, {"count", 1}}}}});
        hold("GET", "^/tickets/" + t.uuid + "$", 1500);
        clearRequests();
        auto first = capture(edit(false));
        // Waits for the request and not for its outcome: the first edit must have reached the back
        // office but still be unsettled when the second one starts.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !requests().filter(QRegularExpression("^PATCH .*" + kind.path)).isEmpty(); }, 20000));
        backoffice.hook("POST", QStringLiteral("refuse"), QJsonObject{{"routes", QJsonArray{}}});
        EXPECT_TRUE(run(edit(true)).value.value_or(false));
        // Establishes the situation under test: the second value is at the back office while the
        // first edit has yet to finish.
        ASSERT_TRUE(shows(there(t.uuid), true));
        const auto firstDone = QCoro::waitFor(std::move(first));
        endHooks();
        // The overtaken edit still ends as a success; what matters is that its value is not
        // written back over the later one.
        EXPECT_TRUE(firstDone.value.value_or(false));
        ASSERT_TRUE(st().currentTicket);
        EXPECT_TRUE(shows(*st().currentTicket, true)) << "the first edit's value shown over the second";
        // The empty ticket stands in when the list has no such entry, so a missing one fails the
        // check instead of dereferencing nothing.
        EXPECT_TRUE(shows(listed(t.uuid).value_or(TicketModel{}), true)) << "the first edit's value listed over the second";
        EXPECT_TRUE(shows(there(t.uuid), true));
        EXPECT_FALSE(store->editKept(t.uuid));
    }
}

// The client changed twice in a row, the first change settling only after the second was
// taken: refused for good late, or answered with an error and read back late. The second client
// stays: on the open copy, in the list and at the back office.
TEST_F(TicketClosing, AClientChangeSettledLateNeverWritesOverALaterOne) {
    const struct {
        const char* name;
        bool refused;  // else answered 503, its read-back late
    } rows[] = {{"refused for good, late", true}, {"answered with an error, read back late", false}};
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const TicketModel t = listedTicket(QStringLiteral("C-%1").arg(++n));
        // Both rows make the first change settle late, by different means: here the 400 itself is
        // delayed by 1.5 seconds, in the other row the 503 comes at once and the read-back is held
        // for that long.
        if (row.refused) {
            backoffice.hook("POST", QStringLiteral("refuse"),
                            QJsonObject{{"routes", QJsonArray{QJsonObject{{"method", "PATCH"}, {"path", "/fields$"}, {"status", 400},
                                                                          {"body", QJsonObject{{"message", "Client is blocked"}}},
                                                                          {"count", 1}, {"ms", 1500}}}}});
        } else {
            backoffice.hook("POST", QStringLiteral("refuse"),
                            QJsonObject{{"routes", QJsonArray{QJsonObject{{"method", "PATCH"}, {"path", "/fields$"}, {"status", 503}, {"count", 1}}}}});
            hold("GET", "^/tickets/" + t.uuid + "$", 1500);
        }
        clearRequests();
        auto first = capture(store->changeClient(t.uuid, 501));
        // As soon as the first PATCH is in the log the second change can go; waiting for the first
        // to end would remove the overlap that this test needs.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !requests().filter(QRegularExpression("^PATCH .*/fields$")).isEmpty(); }, 20000));
        EXPECT_TRUE(run(store->changeClient(t.uuid, 502)).value.value_or(false));
        ASSERT_EQ(there(t.uuid).clientId, 502);
        const auto firstDone = QCoro::waitFor(std::move(first));
        endHooks();
        // A final refusal makes the first change fail, while the 503 ends as a success. Neither
        // outcome may touch the client that was set in between.
        EXPECT_EQ(firstDone.value.value_or(true), !row.refused);
        ASSERT_TRUE(st().currentTicket);
        // Two wrong values are possible here: 501 if the first change wrote its own client late,
        // or no client at all if its rollback restored what stood before it. Only 502 is right.
        EXPECT_EQ(st().currentTicket->clientId, 502) << "the first change's outcome written over the second";
        EXPECT_EQ(listed(t.uuid).value_or(TicketModel{}).clientId, 502);
        EXPECT_EQ(there(t.uuid).clientId, 502);
    }
}

TEST_F(TicketClosing, ATypeChangeWithoutAnOpenTicketPublishesNothing) {
    const TicketState before = st();
    int published = 0;
    // Counts publications rather than comparing the end state alone, so a loading flag that went
    // up and down again would be noticed as well.
    const auto subscription = store->listen([&](const TicketState&, const TicketState&) { ++published; });
    EXPECT_FALSE(run(store->changeTicketType(TicketType::TAKEAWAY)).value.value_or(true));
    EXPECT_EQ(published, 0);
    EXPECT_EQ(st(), before);
    EXPECT_TRUE(requests().isEmpty());
}

TEST_F(TicketClosing, AnAnswerThatComesAfterAnotherTicketWasOpenedChangesOnlyItsOwnTicket) {
    // Made first, so that the ticket made after it is the open one when the type change starts.
    const TicketModel second = created(QStringLiteral("T-2"));
    const TicketModel first = listedTicket(QStringLiteral("T-1"));
    hold("PATCH", "/fields$", 1000);
    // The type change names no ticket: it belongs to the one open at this moment. The task is
    // started but not waited for, and the held answer leaves a second in which to open the other
    // ticket.
    auto typed = capture(store->changeTicketType(TicketType::TAKEAWAY));
    ASSERT_FALSE(runVoid(store->selectTicket(second)));
    EXPECT_TRUE(QCoro::waitFor(std::move(typed)).value.value_or(false));
    endHooks();
    // The staff change names its ticket, so it must reach the listed copy of the first one
    // although the second is open.
    EXPECT_TRUE(run(store->changeStaff(3, first.uuid)).value.value_or(false));

    ASSERT_EQ(st().currentTicket->uuid, second.uuid);
    EXPECT_EQ(st().currentTicket->type, TicketType::IN_THE_INSTITUTION);
    EXPECT_EQ(st().currentTicket->staffId, second.staffId);
    EXPECT_EQ(listed(first.uuid)->type, TicketType::TAKEAWAY);
    EXPECT_EQ(listed(first.uuid)->staffId, 3);
    EXPECT_EQ(there(first.uuid).type, TicketType::TAKEAWAY);
    EXPECT_EQ(there(second.uuid).type, TicketType::IN_THE_INSTITUTION);
}

TEST_F(TicketClosing, ACancellationForgetsTheKitchenMemoryOfTheCancelledTicket) {
    const TicketModel first = listedTicket(QStringLiteral("T-1"));
    ASSERT_TRUE(add(kTea, 1, 40));
    // Working out the difference already records the lines as sent, so the kitchen memory is
    // filled here without a real send.
    runners.calculateDelta(*st().currentTicket, first.uuid);
    const TicketModel second = created(QStringLiteral("T-2"));
    ASSERT_TRUE(add(kRoll, 1, 55));
    runners.calculateDelta(*st().currentTicket, second.uuid);

    EXPECT_TRUE(run(store->deleteTicket(first.uuid, std::nullopt, QStringLiteral("staff_mistake"))).value.value_or(false));
    settle();
    EXPECT_FALSE(runners.hasBeenSent(first.uuid));
    // Only the cancelled ticket's memory goes. Losing this one too would make the next send of the
    // second ticket offer its roll again.
    EXPECT_TRUE(runners.hasBeenSent(second.uuid));
    EXPECT_EQ(st().currentTicket->uuid, second.uuid);
    // A cancelled ticket stays in the reloaded list with its new status; it is not removed.
    EXPECT_EQ(listed(first.uuid)->status, TicketStatus::CANCELED);

    // Also with no ticket open.
    store->clearCurrentTicket();
    EXPECT_TRUE(run(store->deleteTicket(second.uuid, std::nullopt, QStringLiteral("guest_left"))).value.value_or(false));
    settle();
    EXPECT_FALSE(runners.hasBeenSent(second.uuid));
}

TEST_F(TicketClosing, CancellationsRefusedBeforeTheCallReloadAndForgetNothing) {
    const TicketModel t = listedTicket(QStringLiteral("T-1"));
    ASSERT_TRUE(add(kTea, 1, 40));
    // Fills the kitchen memory first, so that a refused cancellation has something it could
    // wrongly forget.
    runners.calculateDelta(*st().currentTicket, t.uuid);
    struct Row {
        const char* name;
        QString uuid;
        QString reason;
        QString message;
    };
    const Row rows[] = {
        {"blank id", QStringLiteral("  "), QStringLiteral("staff_mistake"), QStringLiteral("Ticket ID cannot be empty")},
        {"unknown reason", t.uuid, QStringLiteral("bored"), QStringLiteral("Invalid cancel reason: bored")},
    };
    // The blank id consists of spaces, so a check for an empty string alone would let it through.
    // Both refusals happen on the till: they start no reload, keep the kitchen memory and leave
    // the ticket open.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        clearRequests();
        EXPECT_FALSE(run(store->deleteTicket(row.uuid, std::nullopt, row.reason)).value.value_or(true));
        EXPECT_EQ(st().error, failureMessage(ValidationFailure(row.message)));
        EXPECT_FALSE(st().isLoading);
        EXPECT_TRUE(requests(false).isEmpty()) << requests(false).join(", ").toStdString();
        EXPECT_TRUE(runners.hasBeenSent(t.uuid));
        EXPECT_EQ(st().currentTicket->status, TicketStatus::OPEN);
    }
}

TEST_F(TicketClosing, ARefundOfAnotherTicketReloadsOnlyTheList) {
    const TicketModel first = listedTicket(QStringLiteral("T-1"));
    // The line and the closing belong to the first ticket and come before the second is made,
    // because making it changes which ticket is open.
    const QString line = lineThere(first);
    closeThere(first.uuid);
    const TicketModel second = created(QStringLiteral("T-2"));
    const TicketModel shown = *st().currentTicket;
    clearRequests();
    const QList<RefundProductPayload> lines{{QStringLiteral("r1"), line, 1, 40, false}};
    const auto got = run(store->refundTicket(first.uuid, QStringLiteral("return"), std::nullopt, lines,
                                             QStringLiteral("refund-1")));
    ASSERT_TRUE(got.value && got.value->has_value());
    EXPECT_EQ(st().currentTicket, shown);
    // Checked without settle: by the time the refund returns, its list reload has come back, and
    // loading is already down.
    EXPECT_EQ(listed(first.uuid)->refunds.size(), 1);
    // The open ticket has nothing to do with this refund, so reading it again would be a needless
    // request and could replace what is on the screen.
    EXPECT_FALSE(requests(false).contains(QStringLiteral("GET /tickets/") + second.uuid))
        << requests(false).join(", ").toStdString();
    EXPECT_FALSE(st().isLoading);
}

TEST_F(TicketClosing, TheStaffMemberWhoMadeATicketStaysOnItAfterARefundReload) {
    struct Row {
        const char* pin;
        qint64 staffId;
        QString name;
    };
    const Row rows[] = {{"1111", 1, QStringLiteral("Olena")}, {"2222", 2, QStringLiteral("Ivan")}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pin);
        // Each row signs in as another staff member before making its ticket, because the back
        // office sets the ticket's staff from the token in use.
        const auto login = run(client->post(QStringLiteral("/auth/login-by-pin"),
                                            QJsonObject{{"pin", row.pin}, {"cashRegisterId", 1}, {"institution", "demo-kavarnia-2024"}}));
        ASSERT_TRUE(login.value) << thrown(login.error).message.toStdString();
        tokens.signIn(login.value->json()["accessToken"].toString());

        const TicketModel t = listedTicket(QStringLiteral("S-") + QString::fromLatin1(row.pin));
        EXPECT_EQ(t.staffId, row.staffId);
        const QString line = lineThere(t);
        closeThere(t.uuid);
        const QList<RefundProductPayload> lines{{QStringLiteral("r-") + QString::fromLatin1(row.pin), line, 1, 40, false}};
        const auto got = run(store->refundTicket(t.uuid, QStringLiteral("return"), std::nullopt, lines,
                                                 QStringLiteral("refund-") + QString::fromLatin1(row.pin)));
        ASSERT_TRUE(got.value && got.value->has_value());
        settle();

        ASSERT_EQ(st().currentTicket->uuid, t.uuid);
        EXPECT_EQ(st().currentTicket->refunds.size(), 1);
        // The open and the listed copy are refreshed by different reads, so both are checked for
        // the staff id and for the full record with its name.
        for (const TicketModel& copy : {*st().currentTicket, *listed(t.uuid)}) {
            EXPECT_EQ(copy.staffId, row.staffId);
            ASSERT_TRUE(copy.staff);
            EXPECT_EQ(copy.staff->id, row.staffId);
            EXPECT_EQ(copy.staff->name, row.name);
        }
    }
}

TEST_F(TicketClosing, DroppingTheOpenTicketKeepsLoadingAndError) {
    listedTicket(QStringLiteral("T-1"));
    // Sets an error first, so that there is something for the drop to keep.
    presetError();
    clearRequests();
    const std::optional<QString> kept = st().error;
    ASSERT_TRUE(kept);
    const TicketState before = st();
    // Only the open ticket and its guest go. The list, the loading flag and the error belong to
    // other operations, and nothing is sent to the back office.
    store->clearCurrentTicket();
    EXPECT_FALSE(st().currentTicket);
    EXPECT_FALSE(st().currentGuest);
    EXPECT_EQ(st().error, kept);
    EXPECT_EQ(st().tickets, before.tickets);
    EXPECT_EQ(st().isLoading, before.isLoading);
    EXPECT_TRUE(requests().isEmpty());
}

// ---- end closing ----

}  // namespace
