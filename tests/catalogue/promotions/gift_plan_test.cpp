/*
 * Checks how the lines of a ticket are regrouped so that the units an N+M gift owes are free. One
 * table feeds giftPlan small tickets built by a helper and compares the returned plan with the
 * expected one, including its isEmpty answer. Another helper turns both plans into text for the
 * failure message.
 */
#include "domain/promotions/gift_plan.h"

#include <gtest/gtest.h>

using namespace quenla;

namespace {

TicketProductModel line(const char* uuid, double price, qint64 quantity) {
    TicketProductModel l;
    l.uuid = QString::fromLatin1(uuid);
    l.productId = 5;
    l.price = price;
    l.quantity = quantity;
    return l;
}

// Each change is the line's new quantity followed by its uuid, not a difference. plan({{2, A}}, 1)
// leaves 2 units on A and adds 1 free unit outside the existing lines.
GiftPlan plan(QList<std::pair<qint64, QString>> changes, qint64 free = 0, qint64 paid = 0) {
    return {std::move(changes), free, paid};
}

QString shown(const GiftPlan& p) {
    QStringList changes;
    for (const auto& [quantity, uuid] : p.changes) changes << QStringLiteral("%1=%2").arg(uuid).arg(quantity);
    return QStringLiteral("[%1] free +%2 paid +%3").arg(changes.join(u' ')).arg(p.addFree).arg(p.addPaid);
}

// The free units wanted are the total divided by buyCount + freeCount, rounded down, times
// freeCount. Paid 5 and free 1 under 2+1 give 6 / 3 = 2, so one unit moves from A to B. Rows list
// shrinking lines before the growing one.
TEST(GiftPlan, MovesUnitsSoThatTheGiftShareIsFree) {
    struct Row {
        const char* name;
        // The order decides who changes: the last line of a kind shrinks first, the first one
        // grows. With A 4, B 1, C 1 and D 3 under 1+1, 4 of 9 units must be free, so D gives 2 to
        // B.
        QList<TicketProductModel> lines;
        qint64 buyCount;
        qint64 freeCount;
        GiftPlan expected;
    };
    const QString A = QStringLiteral("A"), B = QStringLiteral("B"), C = QStringLiteral("C");
    const Row rows[] = {
        {"no lines", {}, 2, 1, plan({})},
        {"one paid line of 3 gets a free unit", {line("A", 10, 3)}, 2, 1, plan({{2, A}}, 1)},
        {"paid 5 and free 1: one more free", {line("A", 10, 5), line("B", 0, 1)}, 2, 1, plan({{4, A}, {2, B}})},
        {"paid 1 and free 1, below one group: the free unit goes back",
         {line("A", 10, 1), line("B", 0, 1)}, 2, 1, plan({{0, B}, {2, A}})},
        {"paid 2 and free 1: already right", {line("A", 10, 2), line("B", 0, 1)}, 2, 1, plan({})},
        {"0.004 is free", {line("A", 10, 2), line("B", 0.004, 1)}, 2, 1, plan({})},
        {"0.005 is paid", {line("A", 10, 2), line("B", 0.005, 1)}, 2, 1, plan({{0, B}}, 1)},
        {"only free units below a group: a new paid line", {line("B", 0, 2)}, 2, 1, plan({{0, B}}, 0, 2)},
        {"1+1 with 5 paid on one line", {line("A", 10, 5)}, 1, 1, plan({{3, A}}, 2)},
        {"the last paid lines of one unit each give up theirs, the first free line grows",
         {line("P1", 10, 1), line("P2", 10, 1), line("P3", 10, 1), line("P4", 10, 1), line("P5", 10, 1),
          line("P6", 10, 1), line("F", 0, 1)},
         1, 1, plan({{0, QStringLiteral("P6")}, {0, QStringLiteral("P5")}, {3, QStringLiteral("F")}})},
        {"the last paid line gives what is needed, earlier ones untouched", {line("A", 10, 1), line("B", 10, 4)}, 1,
         1, plan({{2, B}}, 2)},
        {"the last free line goes back first, the first paid line grows",
         {line("A", 10, 1), line("B", 0, 1), line("C", 0, 1)}, 2, 1, plan({{0, C}, {2, A}})},
        {"the first of two free lines gets the new free units",
         {line("A", 10, 4), line("B", 0, 1), line("C", 0, 1), line("D", 10, 3)}, 1, 1,
         plan({{1, QStringLiteral("D")}, {3, B}})},
        {"no units to buy: no gift", {line("A", 10, 3), line("B", 0, 1)}, 0, 1, plan({})},
        {"no units free: no gift", {line("A", 10, 3), line("B", 0, 1)}, 2, 0, plan({})},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const GiftPlan got = giftPlan(row.lines, row.buyCount, row.freeCount);
        EXPECT_EQ(got, row.expected) << shown(got).toStdString() << " instead of " << shown(row.expected).toStdString();
        EXPECT_EQ(got.isEmpty(), row.expected.changes.isEmpty() && row.expected.addFree == 0 &&
                                   row.expected.addPaid == 0);
    }
}

}  // namespace
