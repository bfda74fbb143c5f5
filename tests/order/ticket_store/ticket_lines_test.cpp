// Line edits of the open ticket: merging, temporary ids, every undo, refusals and N+M gifts.
#include "order/ticket_store/ticket_store_rig.h"

#include "core/localization/localization.h"
#include "core/utils/money_limits.h"

#include <QTest>

#include <limits>

using namespace quenla;
using namespace quenla::test;

namespace {

// Demo menu: 111 black tea (40), 112 green tea (45), 122 cinnamon roll (55, buy 2 get 1 free),
// 131 truffles sold by weight (80 per 100 g).
constexpr qint64 kTea = 111;
constexpr qint64 kGreenTea = 112;
constexpr qint64 kRoll = 122;
constexpr qint64 kTruffles = 131;

TicketNotifier::LineOptions weight() {
    TicketNotifier::LineOptions options;
    options.amountType = QStringLiteral("gr");
    options.isWeightGoods = true;
    return options;
}

TicketNotifier::LineOptions withModifiers() {
    TicketNotifier::LineOptions options;
    options.hasModifiers = true;
    return options;
}

// (quantity, price) of each line, in order.
QList<std::pair<qint64, double>> shape(const QList<TicketProductModel>& lines) {
    QList<std::pair<qint64, double>> out;
    for (const TicketProductModel& line : lines) out << std::pair{line.quantity, line.price};
    return out;
}

QStringList uuids(const QList<TicketProductModel>& lines) {
    QStringList out;
    for (const TicketProductModel& line : lines) out << line.uuid;
    return out;
}

class TicketLines : public StoreRig {
protected:
    void SetUp() override {
        StoreRig::SetUp();
        if (HasFatalFailure()) return;
        ticket = created();
    }
    QList<TicketProductModel> thereLines(int guest = 0) { return there(ticket.uuid).guests.at(guest).products; }
    TicketModel ticket;
};

TEST_F(TicketLines, AddsMergeByProductAndPriceInCents) {
    const auto first = add(kTea, 1, 40.0);
    ASSERT_TRUE(first);
    EXPECT_EQ(add(kTea, 2, 40.001), first);  // 4000 cents both
    EXPECT_EQ(shape(linesOf()), (QList<std::pair<qint64, double>>{{3, 40.0}}));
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
    const auto guest = run(repo->addGuest(ticket.uuid));
    ASSERT_TRUE(guest.value && guest.value->has_value());
    ASSERT_FALSE(runVoid(store->refreshCurrentTicket()));
    TicketModel secondFirst = *st().currentTicket;
    std::swap(secondFirst.guests[0], secondFirst.guests[1]);
    ASSERT_FALSE(runVoid(store->selectTicket(secondFirst)));  // the new guest is current
    ASSERT_TRUE(add(kTea, 1, 40));
    EXPECT_EQ(shape(linesOf(0)), (QList<std::pair<qint64, double>>{{1, 40.0}}));
    EXPECT_EQ(shape(linesOf(1)), (QList<std::pair<qint64, double>>{{1, 40.0}}));
}

TEST_F(TicketLines, WeightLinesAddUpTheirGrams) {
    const auto first = add(kTruffles, 250, 80, weight());
    ASSERT_TRUE(first);
    EXPECT_EQ(add(kTruffles, 300, 80, weight()), first);
    ASSERT_EQ(linesOf().size(), 1);
    EXPECT_EQ(linesOf().first().quantity, 550);
    EXPECT_TRUE(linesOf().first().isWeightGoods);
    EXPECT_EQ(thereLines().first().quantity, 550);
}

TEST_F(TicketLines, TemporaryIdsShowAtOnceAndGiveWayToTheStoredOnes) {
    QStringList published;
    QStringList publishedModifiers;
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
    EXPECT_EQ(uuids(linesOf()), QStringList{*line});
    EXPECT_EQ(uuids(thereLines()), QStringList{*line});

    const QList<ModifierPayload> payload{{201, QStringLiteral("Oat milk"), 15, 1, std::nullopt},
                                         {211, QStringLiteral("Vanilla syrup"), 10, 2, std::nullopt}};
    auto attached = run(store->addModifiersToProduct(payload, *line));
    ASSERT_TRUE(attached.value && *attached.value);
    ASSERT_EQ(publishedModifiers.size() >= 2, true);
    EXPECT_TRUE(publishedModifiers.at(0).startsWith(QStringLiteral("temp-mod-")));
    EXPECT_NE(publishedModifiers.at(0), publishedModifiers.at(1));  // same clock millisecond
    const QList<TicketModifierModel> stored = thereLines().first().modifiers;
    EXPECT_EQ(linesOf().first().modifiers, stored);
    ASSERT_EQ(stored.size(), 2);
    EXPECT_FALSE(stored.first().uuid.startsWith(QStringLiteral("temp")));

    // Two lines of one product added at once, in the same clock millisecond, keep apart.
    auto first = store->addProductToCurrentTicket(kGreenTea, 1, QStringLiteral("Green tea"), 45, withModifiers());
    auto second = store->addProductToCurrentTicket(kGreenTea, 1, QStringLiteral("Green tea"), 45, withModifiers());
    const auto a = run(std::move(first));
    const auto b = run(std::move(second));
    ASSERT_TRUE(a.value && *a.value && b.value && *b.value);
    EXPECT_NE(**a.value, **b.value);
    EXPECT_EQ(uuids(linesOf()).join(' ').toStdString(), uuids(thereLines()).join(' ').toStdString());
    EXPECT_EQ(linesOf().size(), 3);
}

TEST_F(TicketLines, AQuantityBelowOneRemovesTheLine) {
    const auto tea = add(kTea, 2, 40);
    const auto green = add(kGreenTea, 1, 45);
    ASSERT_TRUE(tea && green);
    EXPECT_TRUE(change(5, *tea));
    EXPECT_EQ(thereLines().first().quantity, 5);
    EXPECT_TRUE(change(0, *tea));
    EXPECT_EQ(uuids(linesOf()), QStringList{*green});
    EXPECT_EQ(uuids(thereLines()), QStringList{*green});
    EXPECT_FALSE(change(3, QStringLiteral("no-such-line")));
    EXPECT_FALSE(st().error);
}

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
        Latch gate;
        repo->quantityGate = &gate;
        repo->heldQuantity = 2;
        repo->refuseHeld = row.firstRefused;
        bool firstDone = false;
        bool secondDone = false;
        auto first = noting(store->changeProductQuantity(2, *line), &firstDone);
        auto second = noting(store->changeProductQuantity(3, *line), &secondDone);
        (void)QTest::qWaitFor([&] { return secondDone; }, 600);  // it must not overtake the first
        gate.open();
        const auto a = run(std::move(first));
        const auto b = run(std::move(second));
        repo->quantityGate = nullptr;
        ASSERT_TRUE(a.value && b.value);
        EXPECT_EQ(*a.value, !row.firstRefused);
        EXPECT_TRUE(*b.value);
        const auto quantityIn = [&](const QList<TicketProductModel>& lines) -> qint64 {
            for (const TicketProductModel& l : lines)
                if (l.uuid == *line) return l.quantity;
            return -1;
        };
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
    ASSERT_FALSE(runVoid(remote->deleteGuest(ticket.guests.first().uuid, ticket.uuid)));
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
             auto got = run(store->addModifiersToProduct({{201, QStringLiteral("Oat milk"), 15, 1, std::nullopt}}, *tea));
             return got.value.value_or(true);
         },
         {*tea, *green}},
        {"removal: the line returns at the end", [&] { return remove(*tea); }, {*green, *tea}},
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
        EXPECT_EQ(st().currentGuest->products, linesOf());
    }
}

TEST_F(TicketLines, ClosedTicketsRefuseLineEditsWithoutAsking) {
    const auto tea = add(kTea, 2, 40);
    ASSERT_TRUE(tea);
    for (const TicketStatus status : {TicketStatus::COMPLETED, TicketStatus::PAID, TicketStatus::CANCELED}) {
        SCOPED_TRACE(toWire(status).toStdString());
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
        EXPECT_TRUE(requests().isEmpty());
    }
}

// A total a double no longer holds to the cent is never made, nor one past any double (1e308
// twice once read 0.00): the edit is refused before anything is shown or sent.
TEST_F(TicketLines, EditsThatWouldCarryTheTotalPastTheCentAreRefused) {
    const auto tea = add(kTea, 1, 40);
    ASSERT_TRUE(tea);
    const TicketModel before = *st().currentTicket;
    const QString refusal = translate(QStringLiteral("ticketPanel.sumTooLarge"));
    clearRequests();
    struct Row {
        const char* name;
        std::function<bool()> edit;
    };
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
        EXPECT_EQ(*st().currentTicket, before);
    }
    EXPECT_TRUE(requests().isEmpty());
    // Within the bounds the same line still changes.
    EXPECT_TRUE(change(3, *tea));
    EXPECT_EQ(thereLines().first().quantity, 3);
}

class EmptyStore : public StoreRig {};

TEST_F(EmptyStore, LineEditsWithoutATicketAreRefused) {
    EXPECT_FALSE(add(kTea, 1, 40));
    EXPECT_EQ(st().error, QStringLiteral("No active ticket. Please create a ticket first."));
    auto attached = run(store->addModifiersToProduct({}, QStringLiteral("x")));
    EXPECT_FALSE(attached.value.value_or(true));
    EXPECT_FALSE(change(2, QStringLiteral("x")));
    EXPECT_FALSE(remove(QStringLiteral("x")));
    EXPECT_FALSE(st().currentTicket);
}

// ---- N+M gifts: the roll is "buy 2, get 1 free" ----

TEST_F(TicketLines, GiftsFollowThePaidUnits) {
    const auto paid = add(kRoll, 3, 55);
    ASSERT_TRUE(paid);
    EXPECT_EQ(shape(linesOf()), (QList<std::pair<qint64, double>>{{2, 55.0}, {1, 0.0}}));
    EXPECT_EQ(shape(thereLines()), shape(linesOf()));

    EXPECT_TRUE(change(5, *paid));  // 6 in all, 2 free
    EXPECT_EQ(shape(linesOf()), (QList<std::pair<qint64, double>>{{4, 55.0}, {2, 0.0}}));
    EXPECT_EQ(shape(thereLines()), shape(linesOf()));
    EXPECT_FALSE(st().error);
}

TEST_F(TicketLines, RemovingTheFreeLineBringsItBack) {
    const auto paid = add(kRoll, 3, 55);
    ASSERT_TRUE(paid);
    EXPECT_TRUE(change(3, *paid));  // 4 in all: still one free
    ASSERT_EQ(shape(linesOf()), (QList<std::pair<qint64, double>>{{3, 55.0}, {1, 0.0}}));
    const QString freeLine = linesOf().at(1).uuid;

    EXPECT_TRUE(remove(freeLine));
    EXPECT_EQ(shape(linesOf()), (QList<std::pair<qint64, double>>{{2, 55.0}, {1, 0.0}}));
    EXPECT_NE(linesOf().at(1).uuid, freeLine);
    EXPECT_EQ(shape(thereLines()), shape(linesOf()));
}

TEST_F(TicketLines, ModifierAndWeightLinesAreNotGiftLines) {
    const auto dressed = add(kRoll, 3, 55, withModifiers());
    ASSERT_TRUE(dressed);
    auto attached = run(store->addModifiersToProduct({{211, QStringLiteral("Vanilla syrup"), 10, 1, std::nullopt}}, *dressed));
    ASSERT_TRUE(attached.value && *attached.value);
    ASSERT_TRUE(add(kRoll, 300, 5.5, weight()));  // priced per 100 g
    ASSERT_TRUE(add(kRoll, 2, 55));  // only 2 plain units: nothing free yet
    EXPECT_EQ(shape(linesOf()), (QList<std::pair<qint64, double>>{{3, 55.0}, {300, 5.5}, {2, 55.0}}));
    EXPECT_EQ(linesOf().first().modifiers.size(), 1);
}

TEST_F(TicketLines, BalancingAnotherGuestLeavesTheCurrentGuestCurrent) {
    const auto paid = add(kRoll, 2, 55);
    ASSERT_TRUE(paid);
    const auto guest = run(repo->addGuest(ticket.uuid));
    ASSERT_TRUE(guest.value && guest.value->has_value());
    const QString second = (*guest.value)->uuid;
    ASSERT_FALSE(runVoid(store->refreshCurrentTicket()));
    TicketModel secondFirst = *st().currentTicket;
    std::swap(secondFirst.guests[0], secondFirst.guests[1]);
    ASSERT_FALSE(runVoid(store->selectTicket(secondFirst)));
    ASSERT_EQ(st().currentGuest->uuid, second);

    QStringList currentDuring;
    const auto subscription = store->listen([&](const TicketState&, const TicketState& next) {
        if (next.currentGuest) currentDuring << next.currentGuest->uuid;
    });
    EXPECT_TRUE(change(3, *paid));  // on the first guest, which is not current
    // The free unit went to the balanced guest.
    EXPECT_EQ(shape(linesOf(1)), (QList<std::pair<qint64, double>>{{2, 55.0}, {1, 0.0}}));
    EXPECT_TRUE(linesOf(0).isEmpty());
    EXPECT_EQ(st().currentGuest->uuid, second);
    EXPECT_TRUE(currentDuring.contains(ticket.guests.first().uuid));
}

TEST_F(TicketLines, OneBalancingMakesNoBalancingOfItsOwn) {
    clearRequests();
    LogCapture log;
    ASSERT_TRUE(add(kRoll, 3, 55));
    // The add, the paid line lowered, the free line added: nothing more.
    const QStringList changes = requests();
    ASSERT_EQ(changes.size(), 3) << changes.join(", ").toStdString();
    EXPECT_TRUE(changes.at(0).startsWith("POST"));
    EXPECT_TRUE(changes.at(1).startsWith("PATCH"));
    EXPECT_TRUE(changes.at(2).startsWith("POST"));
    EXPECT_FALSE(st().error);
}

}  // namespace
