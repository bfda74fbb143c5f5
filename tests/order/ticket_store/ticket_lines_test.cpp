// Line edits of the open ticket: merging, temporary ids, every undo, refusals and N+M gifts.
#include "order/ticket_store/ticket_store_rig.h"

#include "core/localization/localization.h"
#include "core/utils/money_limits.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QTest>

#include <limits>

using namespace quenla;
using namespace quenla::test;

namespace {

// For a line sold by weight: the quantity passed with these options is in grams, so a merge adds
// grams (250 + 300 = 550) where a plain line adds units.
TicketNotifier::LineOptions weight() {
    TicketNotifier::LineOptions options;
    options.amountType = QStringLiteral("gr");
    options.isWeightGoods = true;
    return options;
}

// Announces that modifiers will follow. The store must know this at the add itself: the modifiers
// come in a later addModifiersToProduct call, and by then the units could already be merged into a
// plain line.
TicketNotifier::LineOptions withModifiers() {
    TicketNotifier::LineOptions options;
    options.hasModifiers = true;
    return options;
}

// (quantity, price) of each line, in order.
QList<std::pair<qint64, double>> shape(const QList<TicketProductModel>& lines) {
    // Line order is part of the result, so comparing two shapes also checks where a new or
    // restored line was put. Prices are compared as exact doubles, and a gift line shows as price
    // 0.0.
    QList<std::pair<qint64, double>> out;
    for (const TicketProductModel& line : lines) out << std::pair{line.quantity, line.price};
    return out;
}

// Identity and order without the contents: a line that was removed and added again has the same
// shape but another uuid.
QStringList uuids(const QList<TicketProductModel>& lines) {
    QStringList out;
    for (const TicketProductModel& line : lines) out << line.uuid;
    return out;
}

// Starts each test with one open ticket. The ticket member is a copy taken at creation and does
// not follow later edits, so tests use it for the ticket's uuid and its first guest, read the
// till's present state through st() and linesOf(), and ask the back office through thereLines().
class TicketLines : public StoreRig {
protected:
    void SetUp() override {
        StoreRig::SetUp();
        // A fatal assertion returns only from the function it stands in. Without this check a
        // failed base SetUp would go on to create a ticket on a half-built rig.
        if (HasFatalFailure()) return;
        ticket = created();
    }
    // Asks the back office rather than the store. The index follows the back office's guest order,
    // which differs from the till's once a test swaps the guests in the store, and it must exist
    // there.
    QList<TicketProductModel> thereLines(int guest = 0) { return there(ticket.uuid).guests.at(guest).products; }
    TicketModel ticket;
};

TEST_F(TicketLines, AddsMergeByProductAndPriceInCents) {
    const auto first = add(kTea, 1, 40.0);
    ASSERT_TRUE(first);
    // An add returns the uuid of the line it ended up on, so the same uuid means a merge. The line
    // keeps the price it was opened with: 1 + 2 = 3 units at 40.0, not at 40.001.
    EXPECT_EQ(add(kTea, 2, 40.001), first);  // 4000 cents both
    EXPECT_EQ(shape(linesOf()), (QList<std::pair<qint64, double>>{{3, 40.0}}));
    // 3600 cents against 4000: the price is part of the merge key, so the same product opens a
    // second line after the first, and units already on the ticket keep their price.
    const auto cheaper = add(kTea, 1, 36.0);  // a percent promotion began in between
    ASSERT_TRUE(cheaper);
    EXPECT_NE(cheaper, first);
    EXPECT_EQ(shape(linesOf()), (QList<std::pair<qint64, double>>{{3, 40.0}, {1, 36.0}}));
    EXPECT_EQ(shape(thereLines()), shape(linesOf()));

    // An add that will take modifiers is always a line of its own.
    const auto dressed = add(kTea, 1, 40.0, withModifiers());
    ASSERT_TRUE(dressed);
    EXPECT_NE(dressed, first);
    EXPECT_EQ(linesOf().size(), 3);
    EXPECT_FALSE(st().error);
}

TEST_F(TicketLines, AnotherGuestsLineIsNeverMergedWith) {
    ASSERT_TRUE(add(kTea, 1, 40));
    // The guest is added through the repository, past the store, so the open ticket does not show
    // it until refreshCurrentTicket has run.
    const auto guest = run(repo->addGuest(ticket.uuid));
    ASSERT_TRUE(guest.value && guest.value->has_value());
    ASSERT_FALSE(runVoid(store->refreshCurrentTicket()));
    TicketModel secondFirst = *st().currentTicket;
    // Selecting a ticket makes its first guest current. Swapping the two puts the new, empty guest
    // at index 0, so the next add goes to a guest without tea while the other guest already has a
    // matching line.
    std::swap(secondFirst.guests[0], secondFirst.guests[1]);
    ASSERT_FALSE(runVoid(store->selectTicket(secondFirst)));  // the new guest is current
    ASSERT_TRUE(add(kTea, 1, 40));
    // Index 0 is now the new guest and index 1 the original one. A merge across guests would leave
    // one of them with 2 units and the other with none.
    EXPECT_EQ(shape(linesOf(0)), (QList<std::pair<qint64, double>>{{1, 40.0}}));
    EXPECT_EQ(shape(linesOf(1)), (QList<std::pair<qint64, double>>{{1, 40.0}}));
}

TEST_F(TicketLines, WeightLinesAddUpTheirGrams) {
    const auto first = add(kTruffles, 250, 80, weight());
    ASSERT_TRUE(first);
    // The price of 80 matches, so the grams go onto the first line: 250 + 300 = 550, with the
    // weight flag kept.
    EXPECT_EQ(add(kTruffles, 300, 80, weight()), first);
    ASSERT_EQ(linesOf().size(), 1);
    EXPECT_EQ(linesOf().first().quantity, 550);
    EXPECT_TRUE(linesOf().first().isWeightGoods);
    EXPECT_EQ(thereLines().first().quantity, 550);
}

TEST_F(TicketLines, TemporaryIdsShowAtOnceAndGiveWayToTheStoredOnes) {
    QStringList published;
    QStringList publishedModifiers;
    // Records the ids in each published state. Temporary ids live only between the edit and its
    // answer, so a look at st() after add has returned would find just the stored ones.
    const auto subscription = store->listen([&](const TicketState&, const TicketState& next) {
        if (!next.currentTicket) return;
        for (const TicketProductModel& line : next.currentTicket->guests.first().products) {
            published << line.uuid;
            for (const TicketModifierModel& m : line.modifiers) publishedModifiers << m.uuid;
        }
    });
    const auto line = add(kTea, 1, 40, withModifiers());
    ASSERT_TRUE(line);
    ASSERT_FALSE(published.isEmpty());
    EXPECT_TRUE(published.first().startsWith(QStringLiteral("temp-")));
    EXPECT_TRUE(published.first().endsWith(QStringLiteral("-111")));
    // Once the answer is in, the temporary uuid is replaced by the one add returned, on the same
    // line: the list still has one entry and agrees with the back office.
    EXPECT_EQ(uuids(linesOf()), QStringList{*line});
    EXPECT_EQ(uuids(thereLines()), QStringList{*line});

    const QList<ModifierPayload> payload{{201, QStringLiteral("Oat milk"), 15, 1, std::nullopt},
                                         {211, QStringLiteral("Vanilla syrup"), 10, 2, std::nullopt}};
    auto attached = run(store->addModifiersToProduct(payload, *line));
    ASSERT_TRUE(attached.value && *attached.value);
    ASSERT_EQ(publishedModifiers.size() >= 2, true);
    // Entries 0 and 1 are the two modifiers of the first state that showed any. They were made in
    // one call, so the clock alone could not tell them apart.
    EXPECT_TRUE(publishedModifiers.at(0).startsWith(QStringLiteral("temp-mod-")));
    EXPECT_NE(publishedModifiers.at(0), publishedModifiers.at(1));  // same clock millisecond
    const QList<TicketModifierModel> stored = thereLines().first().modifiers;
    // Compares whole modifiers, not only their uuids, so names, prices and quantities on the till
    // must match the stored copy too.
    EXPECT_EQ(linesOf().first().modifiers, stored);
    ASSERT_EQ(stored.size(), 2);
    EXPECT_FALSE(stored.first().uuid.startsWith(QStringLiteral("temp")));

    // Two lines of one product added at once, in the same clock millisecond, keep apart.
    auto first = store->addProductToCurrentTicket(kGreenTea, 1, QStringLiteral("Green tea"), 45, withModifiers());
    // Called before the first answer is awaited, so both lines are on the ticket under temporary
    // ids together. If the ids were equal, an answer could not tell which line it belongs to.
    auto second = store->addProductToCurrentTicket(kGreenTea, 1, QStringLiteral("Green tea"), 45, withModifiers());
    const auto a = run(std::move(first));
    const auto b = run(std::move(second));
    ASSERT_TRUE(a.value && *a.value && b.value && *b.value);
    EXPECT_NE(**a.value, **b.value);
    // Compares order as well as ids: two answers that swapped their lines would still leave the
    // same set of uuids, but in another order than at the back office.
    EXPECT_EQ(uuids(linesOf()).join(' ').toStdString(), uuids(thereLines()).join(' ').toStdString());
    EXPECT_EQ(linesOf().size(), 3);
}

TEST_F(TicketLines, AQuantityBelowOneRemovesTheLine) {
    const auto tea = add(kTea, 2, 40);
    const auto green = add(kGreenTea, 1, 45);
    ASSERT_TRUE(tea && green);
    // Any quantity of 1 or more replaces the old one and is not added to it: 2 becomes 5, not 7.
    // The 0 further down is carried out as a removal and also reports success.
    EXPECT_TRUE(change(5, *tea));
    EXPECT_EQ(thereLines().first().quantity, 5);
    EXPECT_TRUE(change(0, *tea));
    EXPECT_EQ(uuids(linesOf()), QStringList{*green});
    EXPECT_EQ(uuids(thereLines()), QStringList{*green});
    // An unknown line is turned down with false alone. No error is set, since nothing was shown or
    // sent that the cashier would need to hear about.
    EXPECT_FALSE(change(3, QStringLiteral("no-such-line")));
    EXPECT_FALSE(st().error);
}

// Passes a task through and raises a flag when it ends, so a test can see completion without
// awaiting the result. The task is taken by value because it must live in this coroutine's frame
// after the call returns; the flag must outlive the coroutine, so callers await the wrapper in the
// scope that holds the flag.
QCoro::Task<bool> noting(QCoro::Task<bool> task, bool* done) {
    const bool result = co_await std::move(task);
    *done = true;
    co_return result;
}

// Two taps on one line: the second goes out after the first one's answer, and a refused
// first one does not undo the second.
TEST_F(TicketLines, TwoQuickTapsOnOneLineGoOutInOrder) {
    struct Row {
        const char* name;
        qint64 productId;
        double price;
        bool firstRefused;
    };
    const Row rows[] = {
        {"the first answer comes late", kTea, 40, false},
        {"the first is refused late", kGreenTea, 45, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto line = add(row.productId, 1, row.price);
        ASSERT_TRUE(line);
        // The gate holds back the change to 2 until it is opened, so the test decides when the
        // first answer arrives. The change to 3 is not held, and could overtake if the store let
        // it.
        Latch gate;
        repo->quantityGate = &gate;
        repo->heldQuantity = 2;
        repo->refuseHeld = row.firstRefused;
        bool firstDone = false;
        bool secondDone = false;
        auto first = noting(store->changeProductQuantity(2, *line), &firstDone);
        auto second = noting(store->changeProductQuantity(3, *line), &secondDone);
        (void)QTest::qWaitFor([&] { return secondDone; }, 600);  // it must not overtake the first
        // The wait above gives the second tap up to 600 ms to finish too early. Its outcome is not
        // checked there; the quantities below are. In the first row a held 2 landing after the 3
        // would leave 2 at the back office.
        gate.open();
        const auto a = run(std::move(first));
        const auto b = run(std::move(second));
        // The gate is local to this pass of the loop while the repository lives on, so the pointer
        // is dropped before the gate goes. It stands ahead of the assertion because a failed one
        // leaves the test at once.
        repo->quantityGate = nullptr;
        ASSERT_TRUE(a.value && b.value);
        EXPECT_EQ(*a.value, !row.firstRefused);
        EXPECT_TRUE(*b.value);
        // A missing line gives -1, which no expected quantity equals, so a lost line fails the
        // comparison.
        const auto quantityIn = [&](const QList<TicketProductModel>& lines) -> qint64 {
            for (const TicketProductModel& l : lines)
                if (l.uuid == *line) return l.quantity;
            return -1;
        };
        // The till's state, the back office and the cache are three separate copies. An undo of
        // the refused 2 that restored the old 1 over the newer 3 could spoil one and leave the
        // others right.
        EXPECT_EQ(quantityIn(linesOf()), 3) << "on the screen";
        EXPECT_EQ(quantityIn(thereLines()), 3) << "at the back office";
        EXPECT_EQ(quantityIn(cached(ticket.uuid)->guests.first().products), 3) << "in the cache";
    }
}

// The back office dropped the guest behind the till's back: every edit is refused there and
// the till puts back exactly what it changed.
TEST_F(TicketLines, EveryRefusedEditIsPutBack) {
    const auto tea = add(kTea, 2, 40);
    const auto green = add(kGreenTea, 1, 45);
    ASSERT_TRUE(tea && green);
    // Deleted through the remote, past the store, so the till goes on showing the guest and sends
    // edits for one that the back office no longer has.
    ASSERT_FALSE(runVoid(remote->deleteGuest(ticket.guests.first().uuid, ticket.uuid)));
    // Taken once and used for all rows, which run one after another on the same ticket. An undo
    // that leaves something behind therefore fails its own row and the ones after it.
    const QList<TicketProductModel> before = linesOf();

    struct Row {
        const char* name;
        std::function<bool()> edit;
        QStringList order;  // line uuids afterwards
    };
    const Row rows[] = {
        {"new line", [&] { return bool(add(kRoll, 1, 55)); }, {*tea, *green}},
        {"merged add", [&] { return bool(add(kTea, 3, 40)); }, {*tea, *green}},
        {"quantity", [&] { return change(7, *tea); }, {*tea, *green}},
        {"modifiers",
         [&] {
             // A call that ends without a value reads as true here, so it fails the check for a
             // refusal instead of passing as one.
             auto got = run(store->addModifiersToProduct({{201, QStringLiteral("Oat milk"), 15, 1, std::nullopt}}, *tea));
             return got.value.value_or(true);
         },
         {*tea, *green}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(row.edit());
        EXPECT_EQ(uuids(linesOf()), row.order);
        const QList<TicketProductModel> after = linesOf();
        for (const TicketProductModel& line : before) {
            const auto now = std::find_if(after.begin(), after.end(),
                                          [&](const TicketProductModel& l) { return l.uuid == line.uuid; });
            ASSERT_NE(now, after.end());
            EXPECT_EQ(*now, line);
        }
        EXPECT_TRUE(st().error);
        // The current guest is kept in the state as a copy beside the ticket. An undo has to
        // restore both, or the guest on view would show other lines than the ticket.
        EXPECT_EQ(st().currentGuest->products, linesOf());
    }
    // A removal is refused too (404), but the ticket read back holds no such line: it is done.
    EXPECT_TRUE(remove(*tea));
    EXPECT_EQ(uuids(linesOf()), QStringList{*green});
}

// A 404 answered to an edit of the open ticket while the back office still holds the ticket and
// what the edit goes into (it lost track for a moment): read back as not made, the edit goes once
// more and is made, never dropped; the same answer once the guest or line is gone there refuses it.
TEST_F(TicketLines, AnEditAnswered404IsMadeWhileTheBackOfficeHoldsWhatItGoesInto) {
    const auto tea = add(kTea, 2, 40);
    ASSERT_TRUE(tea);
    const QString guest = ticket.guests.first().uuid;
    // Answers one matching request with 404 and lets the next through: count is 1. This is what
    // makes a repeat of the same edit succeed. The path is a pattern, so the trailing $ keeps
    // longer paths from matching.
    const auto answer404 = [&](const QString& method, const QString& path) {
        backoffice.hook("POST", QStringLiteral("refuse"),
                        {{"routes", QJsonArray{QJsonObject{{"method", method}, {"path", path}, {"status", 404}, {"count", 1},
                                                           {"body", QJsonObject{{"message", "Not found"}}}}}}});
    };
    // A quantity and a new line, each read back not made and sent once more.
    answer404(QStringLiteral("PATCH"), QStringLiteral("/quantity$"));
    EXPECT_TRUE(change(3, *tea));
    EXPECT_EQ(linesOf().first().quantity, 3);
    // The edit has reached the back office by now and must not also wait in the replay queue,
    // where it would be sent a second time.
    EXPECT_FALSE(repo->waitsForReplay(ticket.uuid));
    EXPECT_EQ(thereLines().first().quantity, 3);
    answer404(QStringLiteral("POST"), QStringLiteral("/products$"));
    // Empties the request list so that the count further down covers this add alone: one POST
    // answered with 404 and one sent again.
    clearRequests();
    const auto roll = add(kRoll, 1, 55);
    ASSERT_TRUE(roll) << st().error.value_or(QString()).toStdString();
    EXPECT_EQ(uuids(linesOf()), (QStringList{*tea, *roll}));
    EXPECT_FALSE(repo->waitsForReplay(ticket.uuid));
    EXPECT_EQ(uuids(thereLines()), (QStringList{*tea, *roll}));
    EXPECT_EQ(requests().filter(QRegularExpression(QStringLiteral("/products$"))).size(), 2);

    // The line gone there: the same answer refuses the edit, and the till puts it back.
    ASSERT_FALSE(runVoid(remote->deleteProduct(guest, *roll, ticket.uuid)));
    answer404(QStringLiteral("PATCH"), QStringLiteral("/quantity$"));
    EXPECT_FALSE(change(2, *roll));
    // The refused change goes back from 2 to 1, and the line stays on the till although the back
    // office has dropped it: an undo reverses its own edit and does not bring in other changes.
    EXPECT_EQ(linesOf().value(1).quantity, 1);
    EXPECT_FALSE(repo->waitsForReplay(ticket.uuid));
    // The guest gone there: a new line for it is refused too.
    ASSERT_FALSE(runVoid(remote->deleteGuest(guest, ticket.uuid)));
    answer404(QStringLiteral("POST"), QStringLiteral("/products$"));
    EXPECT_FALSE(add(kGreenTea, 1, 45));
    // The lines of the deleted guest stay on the till as well; only the green tea that was refused
    // is taken off again.
    EXPECT_EQ(uuids(linesOf()), (QStringList{*tea, *roll}));
    EXPECT_FALSE(repo->waitsForReplay(ticket.uuid));
}

TEST_F(TicketLines, ClosedTicketsRefuseLineEditsWithoutAsking) {
    const auto tea = add(kTea, 2, 40);
    ASSERT_TRUE(tea);
    for (const TicketStatus status : {TicketStatus::COMPLETED, TicketStatus::PAID, TicketStatus::CANCELED}) {
        SCOPED_TRACE(toWire(status).toStdString());
        // Just the till's copy is closed; the back office still holds an open ticket. The refusal
        // must therefore come from the store's own status check, not from an answer.
        TicketModel closed = *st().currentTicket;
        closed.status = status;
        ASSERT_FALSE(runVoid(store->selectTicket(closed)));
        clearRequests();
        const QString refusal = QStringLiteral("Cannot modify a %1 ticket").arg(toWire(status));
        EXPECT_FALSE(add(kTea, 1, 40));
        EXPECT_EQ(st().error, refusal);
        EXPECT_FALSE(change(5, *tea));
        EXPECT_FALSE(remove(*tea));
        EXPECT_EQ(st().error, refusal);
        EXPECT_EQ(st().currentTicket, closed);
        // Covers the add, the quantity change and the removal together: a closed ticket is turned
        // down before any request goes out.
        EXPECT_TRUE(requests().isEmpty());
    }
}

// A total a double no longer holds to the cent is never made, nor one past any double (1e308
// twice once read 0.00): the edit is refused before anything is shown or sent.
TEST_F(TicketLines, EditsThatWouldCarryTheTotalPastTheCentAreRefused) {
    const auto tea = add(kTea, 1, 40);
    ASSERT_TRUE(tea);
    const TicketModel before = *st().currentTicket;
    // The refusal is a translated text, so it is looked up by key; a literal would tie the test to
    // one language.
    const QString refusal = translate(QStringLiteral("ticketPanel.sumTooLarge"));
    clearRequests();
    struct Row {
        const char* name;
        std::function<bool()> edit;
    };
    // The rows reach the limit in different ways. 10^15 units at 40 make 4 * 10^16, or 4 * 10^18
    // cents, far above 2^53 (about 9 * 10^15), past which a double cannot hold each whole number.
    // Adding the largest qint64 to the 1 unit present overflows the count. Twice 1e308 is more
    // than the largest double, about 1.8e308, and becomes infinity.
    const Row rows[] = {
        {"a quantity of 10^15 at 40", [&] { return change(1'000'000'000'000'000, *tea); }},
        {"a merged add past the largest count", [&] { return bool(add(kTea, std::numeric_limits<qint64>::max(), 40)); }},
        {"a new line priced 1e308, twice", [&] { return bool(add(kGreenTea, 2, 1e308)); }},
        {"10^15 g by weight at the dearest price", [&] { return bool(add(kTruffles, 1'000'000'000'000'000, money::kMaxPrice, weight())); }},
        {"a modifier priced 1e308",
         [&] {
             auto got = run(store->addModifiersToProduct({{201, QStringLiteral("Gold leaf"), 1e308, 2, std::nullopt}}, *tea));
             return got.value.value_or(true);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(row.edit());
        EXPECT_EQ(st().error, refusal);
        // The whole ticket must be equal, not just its total, since the check comes before the
        // edit is shown: there is no temporary line and nothing to undo.
        EXPECT_EQ(*st().currentTicket, before);
    }
    EXPECT_TRUE(requests().isEmpty());
    // Within the bounds the same line still changes.
    EXPECT_TRUE(change(3, *tea));
    EXPECT_EQ(thereLines().first().quantity, 3);
}

// The bare rig with no ticket opened, for the state in which the store has nothing to edit.
class EmptyStore : public StoreRig {};

TEST_F(EmptyStore, LineEditsWithoutATicketAreRefused) {
    EXPECT_FALSE(add(kTea, 1, 40));
    EXPECT_EQ(st().error, QStringLiteral("No active ticket. Please create a ticket first."));
    // Even an empty list of modifiers is refused, so having no ticket counts before having nothing
    // to do. An edit that ended without a value would read as true and fail the next check.
    auto attached = run(store->addModifiersToProduct({}, QStringLiteral("x")));
    EXPECT_FALSE(attached.value.value_or(true));
    EXPECT_FALSE(change(2, QStringLiteral("x")));
    EXPECT_FALSE(remove(QStringLiteral("x")));
    EXPECT_FALSE(st().currentTicket);
}

// ---- N+M gifts: the roll is "buy 2, get 1 free" ----

TEST_F(TicketLines, GiftsFollowThePaidUnits) {
    // Three units make one full group of 2 + 1, so the single add ends as two lines: 2 paid at 55
    // and 1 free at price 0. The uuid returned is that of the paid line, which the next change
    // uses.
    const auto paid = add(kRoll, 3, 55);
    ASSERT_TRUE(paid);
    EXPECT_EQ(shape(linesOf()), (QList<std::pair<qint64, double>>{{2, 55.0}, {1, 0.0}}));
    EXPECT_EQ(shape(thereLines()), shape(linesOf()));

    EXPECT_TRUE(change(5, *paid));  // 6 in all, 2 free
    // The free unit already on the ticket counts towards the total: 5 paid + 1 free = 6, which
    // holds two groups of three, so 4 are paid and 2 free.
    EXPECT_EQ(shape(linesOf()), (QList<std::pair<qint64, double>>{{4, 55.0}, {2, 0.0}}));
    EXPECT_EQ(shape(thereLines()), shape(linesOf()));
    EXPECT_FALSE(st().error);
}

TEST_F(TicketLines, RemovingTheFreeLineBringsItBack) {
    const auto paid = add(kRoll, 3, 55);
    ASSERT_TRUE(paid);
    EXPECT_TRUE(change(3, *paid));  // 4 in all: still one free
    // 3 paid + 1 free = 4 units, one full group with one left over: 3 paid, 1 free.
    ASSERT_EQ(shape(linesOf()), (QList<std::pair<qint64, double>>{{3, 55.0}, {1, 0.0}}));
    const QString freeLine = linesOf().at(1).uuid;

    // Taking the free unit off leaves 3 paid ones, again a full group. Balancing turns one of them
    // into the gift: 2 paid and 1 free.
    EXPECT_TRUE(remove(freeLine));
    EXPECT_EQ(shape(linesOf()), (QList<std::pair<qint64, double>>{{2, 55.0}, {1, 0.0}}));
    // A new uuid shows that the old free line really was removed and another made for the gift,
    // not that the removal was ignored.
    EXPECT_NE(linesOf().at(1).uuid, freeLine);
    EXPECT_EQ(shape(thereLines()), shape(linesOf()));
}

TEST_F(TicketLines, ModifierAndWeightLinesAreNotGiftLines) {
    // Three rolls would be a full group, but the line is marked for modifiers from the start. It
    // must be left whole at the add, before any modifier is attached to it.
    const auto dressed = add(kRoll, 3, 55, withModifiers());
    ASSERT_TRUE(dressed);
    auto attached = run(store->addModifiersToProduct({{211, QStringLiteral("Vanilla syrup"), 10, 1, std::nullopt}}, *dressed));
    ASSERT_TRUE(attached.value && *attached.value);
    ASSERT_TRUE(add(kRoll, 300, 5.5, weight()));  // priced per 100 g
    ASSERT_TRUE(add(kRoll, 2, 55));  // only 2 plain units: nothing free yet
    // The 2 plain units are counted alone: 2 / 3 gives no gift. Had the 3 dressed rolls counted, 5
    // units would have made one free, and 300 grams read as units would have made 100.
    EXPECT_EQ(shape(linesOf()), (QList<std::pair<qint64, double>>{{3, 55.0}, {300, 5.5}, {2, 55.0}}));
    EXPECT_EQ(linesOf().first().modifiers.size(), 1);
}

TEST_F(TicketLines, BalancingAnotherGuestLeavesTheCurrentGuestCurrent) {
    // Two rolls are one short of a group, so the first guest starts with a single paid line and no
    // gift.
    const auto paid = add(kRoll, 2, 55);
    ASSERT_TRUE(paid);
    const auto guest = run(repo->addGuest(ticket.uuid));
    ASSERT_TRUE(guest.value && guest.value->has_value());
    const QString second = (*guest.value)->uuid;
    ASSERT_FALSE(runVoid(store->refreshCurrentTicket()));
    TicketModel secondFirst = *st().currentTicket;
    // Puts the new guest first so that selecting the ticket makes it current, and leaves the guest
    // with the rolls at index 1, not current.
    std::swap(secondFirst.guests[0], secondFirst.guests[1]);
    ASSERT_FALSE(runVoid(store->selectTicket(secondFirst)));
    ASSERT_EQ(st().currentGuest->uuid, second);

    QStringList currentDuring;
    // Notes who is current in each published state, because the end state alone cannot show a
    // switch that was made and taken back.
    const auto subscription = store->listen([&](const TicketState&, const TicketState& next) {
        if (next.currentGuest) currentDuring << next.currentGuest->uuid;
    });
    EXPECT_TRUE(change(3, *paid));  // on the first guest, which is not current
    // The free unit went to the balanced guest.
    EXPECT_EQ(shape(linesOf(1)), (QList<std::pair<qint64, double>>{{2, 55.0}, {1, 0.0}}));
    EXPECT_TRUE(linesOf(0).isEmpty());
    EXPECT_EQ(st().currentGuest->uuid, second);
    // The balanced guest does become current in at least one state along the way. The check above
    // therefore proves that the choice is restored afterwards, not that it was left alone.
    EXPECT_TRUE(currentDuring.contains(ticket.guests.first().uuid));
}

TEST_F(TicketLines, OneBalancingMakesNoBalancingOfItsOwn) {
    // Drops what the setup sent, so the list below holds the requests of this one add.
    clearRequests();
    LogCapture log;
    ASSERT_TRUE(add(kRoll, 3, 55));
    // The add, the paid line lowered, the free line added: nothing more.
    const QStringList changes = requests();
    ASSERT_EQ(changes.size(), 3) << changes.join(", ").toStdString();
    // In numbers: 3 rolls are posted, the line is patched to 2, and 1 roll at price 0 is posted.
    // If the last two steps set off balancing again, further requests would follow them.
    EXPECT_TRUE(changes.at(0).startsWith("POST"));
    EXPECT_TRUE(changes.at(1).startsWith("PATCH"));
    EXPECT_TRUE(changes.at(2).startsWith("POST"));
    EXPECT_FALSE(st().error);
}

// ---- guests, moves, modifiers and line comments ----

// One route for the "refuse" (key "status") or "slow" (key "ms") hook.
QJsonObject hookRoutes(const char* method, const char* path, int value, const char* key) {
    // The key decides what the number means: 400 under "status" is an answer code, 1500 under "ms"
    // a delay. No count is given here, so tests that go on to other edits lift the route with
    // clearHooks.
    return {{"routes", QJsonArray{QJsonObject{{"method", method}, {"path", path}, {key, value}}}}};
}

QStringList guestIds(const TicketModel& ticket) {
    QStringList out;
    for (const TicketGuestModel& guest : ticket.guests) out << guest.uuid;
    return out;
}

// Gives the first guest two lines in a fixed order: tea with oat milk (2) and vanilla syrup (1),
// then plain green tea. Tests address lines and modifiers by these positions, so changing the
// setup's order breaks them.
class GuestEdits : public TicketLines {
protected:
    void SetUp() override {
        TicketLines::SetUp();
        // Covers a fatal failure in either SetUp below this one; the lines that follow need the
        // ticket's first guest.
        if (HasFatalFailure()) return;
        first = ticket.guests.first().uuid;
        tea = add(kTea, 1, 40, withModifiers());
        ASSERT_TRUE(tea);
        const QList<ModifierPayload> payload{{201, QStringLiteral("Oat milk"), 15, 2, std::nullopt},
                                             {211, QStringLiteral("Vanilla syrup"), 10, 1, std::nullopt}};
        ASSERT_TRUE(run(store->addModifiersToProduct(payload, *tea)).value.value_or(false));
        green = add(kGreenTea, 1, 45);
        ASSERT_TRUE(green);
    }
    // Answers 400, a plain refusal. A 404 would not do for line edits: the store reads the ticket
    // back after one and may send the edit again.
    void refuse(const char* method, const char* path) {
        backoffice.hook("POST", QStringLiteral("refuse"), hookRoutes(method, path, 400, "status"));
    }
    // Delays the answer, so that the request is still under way while the test does something else
    // on the till.
    void hold(const char* method, const char* path, int ms) {
        backoffice.hook("POST", QStringLiteral("slow"), hookRoutes(method, path, ms, "ms"));
    }
    // An empty route list takes the place of the earlier one. Loops call this after each row, so
    // that one row's refusal or delay does not reach into the next.
    void clearHooks() {
        backoffice.hook("POST", QStringLiteral("refuse"), QJsonObject{{"routes", QJsonArray{}}});
        backoffice.hook("POST", QStringLiteral("slow"), QJsonObject{{"routes", QJsonArray{}}});
    }
    // A call that ends without a value reads as false, the same as a refusal; this holds for the
    // helpers below too.
    bool addGuest() { return run(store->addGuest()).value.value_or(false); }
    bool move(const QString& line, const QString& from, const QString& to) {
        return run(store->moveProductToGuest(line, from, to)).value.value_or(false);
    }
    bool dropModifier(const QString& modifier, const QString& line) {
        return run(store->removeModifierFromProduct(modifier, line)).value.value_or(false);
    }
    bool recount(const QString& modifier, const QString& line, qint64 quantity) {
        return run(store->changeModifierQuantity(modifier, line, quantity)).value.value_or(false);
    }
    bool comment(const QString& text, const QString& line) {
        return run(store->changeProductComment(text, line)).value.value_or(false);
    }
    // The line wherever it is on the open ticket.
    std::optional<TicketProductModel> lineOf(const QString& uuid) const {
        // Looks through all guests, because a move changes the guest but not the line's uuid. It
        // reads the till's copy and needs an open ticket; no result means the line is on none of
        // its guests.
        for (const TicketGuestModel& guest : st().currentTicket->guests)
            for (const TicketProductModel& line : guest.products)
                if (line.uuid == uuid) return line;
        return std::nullopt;
    }
    // Reads the position at the moment of the call. A refused removal puts its modifier back at
    // the end, so tests take the uuid first and edit by that.
    QString modifierUuid(int index) const { return lineOf(*tea)->modifiers.at(index).uuid; }
    QString first;
    std::optional<QString> tea;
    std::optional<QString> green;
};

TEST_F(GuestEdits, EachEditShowsAndReachesTheBackOffice) {
    ASSERT_TRUE(addGuest());
    const TicketGuestModel second = st().currentTicket->guests.last();
    EXPECT_FALSE(second.uuid.startsWith(QStringLiteral("temp-")));
    // The current guest must equal the stored guest as a whole; the temporary one it replaced must
    // not linger beside the ticket.
    EXPECT_EQ(st().currentGuest, second);
    EXPECT_EQ(guestIds(there(ticket.uuid)), guestIds(*st().currentTicket));

    const QString oat = modifierUuid(0);
    const QString vanilla = modifierUuid(1);
    EXPECT_TRUE(recount(oat, *tea, 3));
    EXPECT_TRUE(dropModifier(vanilla, *tea));
    EXPECT_TRUE(comment(QStringLiteral("extra hot"), *tea));
    // Moved last on purpose of the checks below: the recount, the removal and the comment are
    // already on the line and have to travel with it to the other guest.
    EXPECT_TRUE(move(*tea, first, second.uuid));

    EXPECT_EQ(uuids(linesOf(0)), QStringList{*green});
    ASSERT_EQ(uuids(linesOf(1)), QStringList{*tea});
    const TicketProductModel shown = linesOf(1).first();
    ASSERT_EQ(shown.modifiers.size(), 1);
    EXPECT_EQ(shown.modifiers.first().uuid, oat);
    EXPECT_EQ(shown.modifiers.first().quantity, 3);
    EXPECT_EQ(shown.comment, QStringLiteral("extra hot"));
    // The new guest is current, so its separate copy in the state must have gained the moved line
    // as well.
    EXPECT_EQ(st().currentGuest->products, linesOf(1));
    const TicketProductModel stored = thereLines(1).first();
    EXPECT_EQ(stored.modifiers, shown.modifiers);
    EXPECT_EQ(stored.comment, shown.comment);
    EXPECT_EQ(uuids(thereLines(0)), QStringList{*green});
    EXPECT_FALSE(st().error);
}

// Each refused edit puts back what it changed and nothing else; the back office keeps its copy.
TEST_F(GuestEdits, EachRefusedEditIsTakenBack) {
    ASSERT_TRUE(addGuest());
    const QString second = st().currentTicket->guests.last().uuid;
    const QString oat = modifierUuid(0);
    const QString vanilla = modifierUuid(1);
    // Gives the tea a comment, so that the two refused comment edits below, a new text and a
    // cleared one, have something to put back.
    ASSERT_TRUE(comment(QStringLiteral("no sugar"), *tea));

    struct Row {
        const char* name;
        const char* method;
        const char* path;
        std::function<bool()> edit;
        // The open ticket afterwards, from the one before.
        std::function<void(TicketModel&)> expected;
    };
    // The rows depend on their order, since each starts from what the last one left. The refused
    // move puts the tea behind the green tea, from index 0 to 1, which is why the modifier removal
    // expects its change in products[1]. That removal in turn leaves the oat milk behind the
    // vanilla syrup.
    const Row rows[] = {
        {"new guest", "POST", "/guests$", [&] { return addGuest(); }, [](TicketModel&) {}},
        {"move: the line is back on its guest, at the end", "PATCH", "/move-to-guest$",
         [&] { return move(*tea, first, second); },
         [&](TicketModel& t) { std::swap(t.guests[0].products[0], t.guests[0].products[1]); }},
        {"modifier removal: back at the end of the line's modifiers", "DELETE", "/modifiers/[^/]+$",
         [&] { return dropModifier(oat, *tea); },
         [&](TicketModel& t) { t.guests[0].products[1].modifiers.swapItemsAt(0, 1); }},
        {"modifier quantity", "PATCH", "/modifiers/[^/]+/quantity$", [&] { return recount(vanilla, *tea, 4); },
         [](TicketModel&) {}},
        {"line comment", "PATCH", "/products/[^/]+/quantity$", [&] { return comment(QStringLiteral("iced"), *tea); },
         [](TicketModel&) {}},
        {"line comment cleared", "PATCH", "/products/[^/]+/quantity$", [&] { return comment(QString(), *tea); },
         [](TicketModel&) {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Taken afresh for each row and then altered by the row's own function; an empty function
        // stands for an undo that leaves no trace.
        TicketModel expected = *st().currentTicket;
        const std::optional<TicketGuestModel> currentBefore = st().currentGuest;
        const TicketModel storedBefore = there(ticket.uuid);
        row.expected(expected);
        refuse(row.method, row.path);
        EXPECT_FALSE(row.edit());
        clearHooks();
        EXPECT_EQ(*st().currentTicket, expected);
        ASSERT_TRUE(st().currentGuest);
        EXPECT_EQ(st().currentGuest->uuid, currentBefore->uuid);
        // Compares the separate copy of the current guest with the one inside the ticket; after an
        // undo both must show the same lines in the same order.
        EXPECT_EQ(*st().currentGuest, *st().currentTicket->guestByUuid(currentBefore->uuid));
        EXPECT_TRUE(st().error);
        EXPECT_FALSE(st().isLoading);
        EXPECT_EQ(there(ticket.uuid).guests, storedBefore.guests);
    }
}

// The guests change while a move of a line from B to C (of A, B, C) is under way; the refusal
// puts the line back by guest, and a guest gone meanwhile is left out.
TEST_F(GuestEdits, AFailedMoveFindsItsGuestsByUuid) {
    constexpr int from = 1;
    constexpr int to = 2;
    struct Row {
        const char* name;
        std::function<void(const QStringList& guests)> meanwhile;
        std::function<void(const QStringList& guests, const QString& line)> check;
    };
    const Row rows[] = {
        {"a guest added",
         [&](const QStringList&) { EXPECT_TRUE(addGuest()); },
         [&](const QStringList&, const QString& line) {
             // The added guest is the fourth. The line is back on B at index 1, and the newcomer
             // stays current: undoing the move does not undo a choice of guest made since.
             ASSERT_EQ(st().currentTicket->guests.size(), 4);
             EXPECT_EQ(uuids(st().currentTicket->guests.at(1).products), QStringList{line});
             EXPECT_TRUE(st().currentTicket->guests.at(2).products.isEmpty());
             EXPECT_TRUE(st().currentTicket->guests.at(3).products.isEmpty());
             EXPECT_EQ(st().currentGuest->uuid, st().currentTicket->guests.at(3).uuid);
         }},
        {"a guest before them deleted",
         [&](const QStringList& g) { EXPECT_TRUE(run(store->deleteGuest(g.at(0))).value.value_or(false)); },
         [&](const QStringList& g, const QString& line) {
             // With A gone, B has slid from index 1 to 0 and C from 2 to 1. An undo by the
             // remembered index 1 would put the line on C instead of B.
             EXPECT_EQ(guestIds(*st().currentTicket), (QStringList{g.at(1), g.at(2)}));
             EXPECT_EQ(uuids(st().currentTicket->guests.at(0).products), QStringList{line});
             EXPECT_TRUE(st().currentTicket->guests.at(1).products.isEmpty());
         }},
        {"the source guest deleted",
         [&](const QStringList& g) { EXPECT_TRUE(run(store->deleteGuest(g.at(1))).value.value_or(false)); },
         [&](const QStringList& g, const QString& line) {
             // B no longer exists on the till, so the line has nowhere to go back to. It must
             // leave C all the same and not be handed to A.
             EXPECT_EQ(guestIds(*st().currentTicket), (QStringList{g.at(0), g.at(2)}));
             EXPECT_FALSE(lineOf(line));  // it went with its guest at the back office
             EXPECT_FALSE(there(st().currentTicket->uuid).guestByUuid(g.at(1)));
         }},
    };
    int n = 2;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const TicketModel t = created(QStringLiteral("T-%1").arg(n++));
        ASSERT_TRUE(addGuest());
        ASSERT_TRUE(addGuest());
        const QStringList g = guestIds(*st().currentTicket);
        ASSERT_EQ(g.size(), 3);
        // Adding a guest makes that guest current, so after two of them C is. The line has to
        // start on B, hence the switch before the add.
        store->setCurrentGuest(*st().currentTicket->guestByUuid(g.at(from)));
        const auto line = add(kTea, 1, 40);
        ASSERT_TRUE(line);
        // The target is gone at the back office: the move is refused there, late.
        ASSERT_FALSE(runVoid(remote->deleteGuest(g.at(to), t.uuid)));
        // The delay keeps the refusal back while the guests are changed, so the undo runs against
        // another guest list than the move did.
        hold("PATCH", "/move-to-guest$", 1500);
        auto moving = store->moveProductToGuest(*line, g.at(from), g.at(to));
        // The move shows on C at once, before any answer, although the back office has already
        // dropped C.
        EXPECT_EQ(uuids(st().currentTicket->guests.at(to).products), QStringList{*line});
        row.meanwhile(g);
        const auto moved = run(std::move(moving));
        clearHooks();
        ASSERT_TRUE(moved.value);
        EXPECT_FALSE(*moved.value);
        EXPECT_TRUE(st().error);
        row.check(g, *line);
        EXPECT_EQ(*st().currentGuest, *st().currentTicket->guestByUuid(st().currentGuest->uuid));
    }
}

TEST_F(GuestEdits, ANewGuestShowsUnderATemporaryIdAndTakesItsOwnInPlace) {
    clock.advance(1000);  // past the milliseconds the lines' temporary ids took
    // The test clock stands still unless advanced, so the number in the next temporary id can be
    // told exactly.
    const qint64 ms = clock.now().toMSecsSinceEpoch();
    QList<TicketModel> published;
    const auto subscription = store->listen([&](const TicketState&, const TicketState& next) {
        if (next.currentTicket) published << *next.currentTicket;
    });
    ASSERT_TRUE(addGuest());
    ASSERT_GE(published.size(), 2);
    // The first published state is the one shown before the answer: the old guest and the
    // temporary one. In the final list the stored uuid stands at the same index 1.
    const QStringList shown = guestIds(published.first());
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown.at(1), QStringLiteral("temp-guest-%1").arg(ms));
    const QStringList now = guestIds(*st().currentTicket);
    EXPECT_EQ(now.at(0), first);
    EXPECT_EQ(now.size(), 2);
    EXPECT_FALSE(now.at(1).startsWith(QStringLiteral("temp-")));
    EXPECT_EQ(st().currentGuest->uuid, now.at(1));

    // Two at once in the same clock millisecond keep apart, and each takes its own place.
    published.clear();
    // The delay keeps both requests unanswered, so that two temporary guests are on the ticket
    // together.
    hold("POST", "/guests$", 300);
    auto a = store->addGuest();
    auto b = store->addGuest();
    ASSERT_TRUE(run(std::move(a)).value.value_or(false));
    ASSERT_TRUE(run(std::move(b)).value.value_or(false));
    // State 0 comes from the first call and state 1 from the second, before either answer. It
    // holds the first guest, the one stored earlier, and two temporary ones: four in all.
    const QStringList temps = guestIds(published.at(1));
    ASSERT_EQ(temps.size(), 4);
    // The number ms was used up by the earlier guest and the clock has not moved, so the next ids
    // count on from it: ms + 1, then ms + 2.
    EXPECT_EQ(temps.at(2), QStringLiteral("temp-guest-%1").arg(ms + 1));
    EXPECT_EQ(temps.at(3), QStringLiteral("temp-guest-%1").arg(ms + 2));
    EXPECT_EQ(guestIds(*st().currentTicket), guestIds(there(ticket.uuid)));
    // The guest asked for last ends up current, under its stored uuid, at index 3.
    EXPECT_EQ(st().currentGuest->uuid, guestIds(*st().currentTicket).at(3));
}

TEST_F(GuestEdits, AGuestChosenWhileTheNewOneIsMadeStaysChosen) {
    hold("POST", "/guests$", 600);
    auto adding = store->addGuest();
    // The temporary guest is current at this point. Choosing another one now must outlast the
    // answer, which may swap the uuid in the list but not take the choice back.
    store->setCurrentGuest(st().currentTicket->guests.first());
    ASSERT_TRUE(run(std::move(adding)).value.value_or(false));
    EXPECT_EQ(st().currentGuest->uuid, first);
    EXPECT_EQ(st().currentTicket->guests.size(), 2);
    EXPECT_FALSE(st().currentTicket->guests.last().uuid.startsWith(QStringLiteral("temp-")));

}

TEST_F(GuestEdits, AnAnswerLandsOnTheTicketItNames) {
    // Fills the list of tickets. Once another ticket is open, this list is where the store still
    // holds the first one, and where the late answer can be seen.
    ASSERT_FALSE(runVoid(store->loadTickets()));
    hold("POST", "/guests$", 800);
    auto adding = store->addGuest();
    // Creating a ticket opens it, so the guest request of the earlier ticket is answered while
    // this one is on view.
    const TicketModel other = created(QStringLiteral("T-9"));
    ASSERT_TRUE(run(std::move(adding)).value.value_or(false));
    EXPECT_EQ(st().currentTicket->uuid, other.uuid);
    // The late guest must not show up on the open ticket; it belongs to the listed one, which is
    // compared with the back office below.
    EXPECT_EQ(guestIds(*st().currentTicket), guestIds(other));
    const auto listed = std::find_if(st().tickets.begin(), st().tickets.end(),
                                     [&](const TicketModel& t) { return t.uuid == ticket.uuid; });
    ASSERT_NE(listed, st().tickets.end());
    EXPECT_EQ(guestIds(*listed), guestIds(there(ticket.uuid)));
    EXPECT_EQ(st().currentGuest->uuid, other.guests.first().uuid);
}

TEST_F(GuestEdits, OfflineTheNewGuestIsTheRepositorysOwn) {
    connectivity->set(false);
    const TicketModel local = created(QStringLiteral("T-5"));
    ASSERT_TRUE(local.uuid.startsWith(QStringLiteral("offline-")));
    ASSERT_TRUE(addGuest());
    const QStringList g = guestIds(*st().currentTicket);
    ASSERT_EQ(g.size(), 2);
    EXPECT_EQ(g.at(0), local.guests.first().uuid);
    // The repository issues an id of its own when offline, and that takes the place of the store's
    // temporary one just as a stored uuid would. The cache must hold the same id.
    EXPECT_TRUE(g.at(1).startsWith(QStringLiteral("offline-guest-"))) << g.at(1).toStdString();
    EXPECT_EQ(st().currentGuest->uuid, g.at(1));
    EXPECT_EQ(guestIds(*cached(local.uuid)), g);
}

// Refused before anything is shown or sent: no log for a quantity below 1, no error for
// something that is not on the ticket.
TEST_F(GuestEdits, UnknownTargetsAndQuantitiesBelowOneChangeNothing) {
    ASSERT_TRUE(addGuest());
    const QString second = st().currentTicket->guests.last().uuid;
    const QString oat = modifierUuid(0);
    const QString nobody = QStringLiteral("no-such-uuid");
    // A copy of the full state, so the comparison after each row also covers the error, the
    // loading flag and the current guest. The rows can share it because none of them may change
    // anything.
    const TicketState before = st();
    clearRequests();
    struct Row {
        const char* name;
        std::function<bool()> edit;
        bool logged;
    };
    const Row rows[] = {
        {"modifier quantity 0", [&] { return recount(oat, *tea, 0); }, false},
        {"modifier quantity -1", [&] { return recount(oat, *tea, -1); }, false},
        {"move from an unknown guest", [&] { return move(*tea, nobody, second); }, true},
        {"move to an unknown guest", [&] { return move(*tea, first, nobody); }, true},
        {"move of a line not on the source", [&] { return move(*tea, second, first); }, true},
        {"move to the same guest", [&] { return move(*tea, first, first); }, true},
        {"unknown modifier removed", [&] { return dropModifier(nobody, *tea); }, true},
        {"modifier removed from the wrong line", [&] { return dropModifier(oat, *green); }, true},
        {"unknown modifier re-counted", [&] { return recount(nobody, *tea, 2); }, true},
        {"unknown line commented", [&] { return comment(QStringLiteral("x"), nobody); }, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh capture for each row, so a message is counted for the edit that caused it.
        LogCapture log;
        EXPECT_FALSE(row.edit());
        EXPECT_EQ(st(), before);
        EXPECT_EQ(log.lines().isEmpty(), !row.logged) << log.lines().join('\n').toStdString();
    }
    // Checked once for all rows: none of the refused edits may have sent a request.
    EXPECT_TRUE(requests().isEmpty()) << requests().join(", ").toStdString();
}

TEST_F(GuestEdits, AnEmptyCommentIsSentAndShownAsNone) {
    ASSERT_TRUE(comment(QStringLiteral("hot"), *tea));
    EXPECT_EQ(thereLines().first().comment, QStringLiteral("hot"));
    clearRequests();
    ASSERT_TRUE(comment(QString(), *tea));
    // The till turns the empty text into no comment at all. The back office may hold either none
    // or an empty text, so the check on its copy accepts both.
    EXPECT_EQ(lineOf(*tea)->comment, std::nullopt);
    EXPECT_EQ(requests().size(), 1);
    EXPECT_EQ(thereLines().first().comment.value_or(QString()), QString());
    // The comment travels in the same request as the quantity, so clearing it must leave the 1
    // unit as it was.
    EXPECT_EQ(thereLines().first().quantity, 1);
}

// A comment goes with the line's quantity: it waits for a quantity change under way, so a
// refused change never reaches the back office with it.
TEST_F(GuestEdits, ACommentCarriesNoRefusedQuantity) {
    // Holds the change of the green tea from 1 to 4 and has it refused once the gate opens, so the
    // comment is asked for while the till shows a quantity that will not stand.
    Latch gate;
    repo->quantityGate = &gate;
    repo->heldQuantity = 4;
    repo->refuseHeld = true;
    auto changing = store->changeProductQuantity(4, *green);
    // If this went out at once it would carry the 4 on the screen. It has to wait for the refusal
    // and then go with the restored 1.
    auto commenting = store->changeProductComment(QStringLiteral("to go"), *green);
    gate.open();
    EXPECT_FALSE(run(std::move(changing)).value.value_or(true));
    EXPECT_TRUE(run(std::move(commenting)).value.value_or(false));
    repo->quantityGate = nullptr;
    const TicketProductModel stored = thereLines().last();
    EXPECT_EQ(stored.quantity, 1);
    EXPECT_EQ(stored.comment, QStringLiteral("to go"));
    EXPECT_EQ(lineOf(*green)->quantity, 1);
    EXPECT_EQ(lineOf(*green)->comment, QStringLiteral("to go"));
}

// Two quick taps on a modifier go out in order; a refused first one does not undo the second,
// and when both are refused the modifier shows what the back office holds.
TEST_F(GuestEdits, QuickModifierCountsEndAsTheBackOfficeHasThem) {
    struct Row {
        const char* name;
        QList<qint64> refused;
        qint64 ends;
    };
    // Both rows start from 2 and tap 3, then 4. With only the 3 refused, 4 stands. With both
    // refused the result is 2: undoing the second tap to what it found on the screen would give 3,
    // which was never accepted.
    const Row rows[] = {
        {"the first refused", {3}, 4},
        {"both refused", {3, 4}, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString oat = modifierUuid(0);
        // Sets the starting count again, because the first row ends at 4.
        ASSERT_TRUE(recount(oat, *tea, 2));
        Latch gate;
        repo->modifierGate = &gate;
        repo->heldModifierQuantity = 3;
        repo->refusedModifierQuantities = row.refused;
        auto first = store->changeModifierQuantity(oat, *tea, 3);
        auto second = store->changeModifierQuantity(oat, *tea, 4);
        // The latest tap shows at once, while the 3 is held and the 4 waits behind it.
        EXPECT_EQ(lineOf(*tea)->modifiers.first().quantity, 4);
        gate.open();
        const auto a = run(std::move(first));
        const auto b = run(std::move(second));
        repo->modifierGate = nullptr;
        repo->refusedModifierQuantities.clear();
        EXPECT_FALSE(a.value.value_or(true));
        EXPECT_EQ(b.value.value_or(true), !row.refused.contains(4));
        EXPECT_EQ(lineOf(*tea)->modifiers.first().quantity, row.ends) << "on the screen";
        EXPECT_EQ(thereLines().first().modifiers.first().quantity, row.ends) << "at the back office";
    }
}

TEST_F(GuestEdits, ModifiersOfAPaidTicketStay) {
    const QString oat = modifierUuid(0);
    // Paid on the till alone; the back office still has the ticket open, so an edit that slipped
    // through would be sent and show up in the request list.
    TicketModel paid = *st().currentTicket;
    paid.status = TicketStatus::PAID;
    clearRequests();
    struct Row {
        const char* name;
        std::function<bool()> edit;
    };
    // The move names the same guest twice, which an open ticket turns down without an error. The
    // error expected here thus shows that the status is checked before the guests.
    const Row rows[] = {
        {"removal", [&] { return dropModifier(oat, *tea); }},
        {"quantity", [&] { return recount(oat, *tea, 5); }},
        {"move", [&] { return move(*tea, first, first); }},
        {"comment", [&] { return comment(QStringLiteral("x"), *tea); }},
        {"new guest", [&] { return addGuest(); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Selecting the ticket again clears the error left by the row before, so the message found
        // afterwards comes from this row's edit.
        ASSERT_FALSE(runVoid(store->selectTicket(paid)));
        ASSERT_FALSE(st().error);
        EXPECT_FALSE(row.edit());
        EXPECT_EQ(st().error, QStringLiteral("Cannot modify a PAID ticket"));
        EXPECT_EQ(*st().currentTicket, paid);
    }
    EXPECT_TRUE(requests().isEmpty());
}

}  // namespace
