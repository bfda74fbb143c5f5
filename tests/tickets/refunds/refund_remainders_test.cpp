/*
 * Checks how much of a ticket can still be refunded, what a chosen refund is worth in money and in
 * bonus points, and which ids a repeated refund attempt gets back. Small helpers build tickets,
 * past refunds and selections in one line, and tables of cases feed them to the functions under
 * test. The tests that refund in steps append each refund to the ticket before pricing the next,
 * so the order of the steps matters. The id tests use a memory shared by the whole process, so
 * ticket names must not repeat between cases.
 */
#include "domain/tickets/refund_retry.h"
#include "domain/tickets/refund_remainders.h"

#include <QSet>
#include <QUuid>

#include <algorithm>

#include <gtest/gtest.h>

namespace quenla {
namespace {

// The product id and title are the same for all lines, so the uuid alone tells one line from
// another. For a weight line the price covers 100 units of quantity: price 100 and quantity 500
// are worth 500 in the cases below.
TicketProductModel line(const char* uuid, double price, qint64 quantity, bool weight = false) {
    TicketProductModel out;
    out.uuid = QString::fromLatin1(uuid);
    out.productId = 1;
    out.title = QStringLiteral("Item");
    out.price = price;
    out.quantity = quantity;
    out.isWeightGoods = weight;
    return out;
}

// Each pair is the uuid of the sold line and the units given back. The refund line's own uuid is a
// plain "r" throughout, because remainders are matched by the uuid of the sold line.
TicketRefundModel refund(QList<std::pair<const char*, qint64>> lines) {
    TicketRefundModel out;
    for (const auto& [uuid, quantity] : lines) out.products.append({QStringLiteral("r"), QString::fromLatin1(uuid), quantity, false});
    return out;
}

// Takes one inner list of lines per guest. Guests share the uuid "g", so a test built on this
// helper cannot tell guests apart by uuid. The bonus points stay at their default until a test
// sets them.
TicketModel ticket(QList<QList<TicketProductModel>> guests, QList<TicketRefundModel> refunds = {}, double percent = 0) {
    TicketModel t;
    for (const auto& products : guests) t.guests.append({QStringLiteral("g"), products});
    t.refunds = refunds;
    t.discountPercent = percent;
    return t;
}

// Units are copied as given, 0 and negative values included, so the cases can show how the code
// under test treats them.
RefundSelection selection(QList<std::pair<const char*, qint64>> entries) {
    RefundSelection out;
    for (const auto& [uuid, units] : entries) out.append({QString::fromLatin1(uuid), units});
    return out;
}

TEST(RefundRemainders, WhatIsLeft) {
    struct Case {
        TicketModel ticket;
        // One entry per sold line in ticket order, including lines with nothing left.
        RefundSelection remainder;
        // The same without the lines at 0: what a refund of everything left would select.
        RefundSelection all;
        bool allRefunded;
        const char* what;
    };
    // With 3 sold and two refunds of 1, the remainder is 3 - 1 - 1 = 1. With 3 sold and 5 refunded
    // it stops at 0 instead of -2, and the line keeps its entry in the remainder. A ticket without
    // lines counts as all refunded, since no line has anything left.
    const QList<Case> cases = {
        {ticket({{line("a", 10, 3)}}, {refund({{"a", 1}}), refund({{"a", 1}})}), selection({{"a", 1}}), selection({{"a", 1}}),
         false, "two refunds of one"},
        {ticket({{line("a", 10, 3)}, {line("b", 5, 2)}}, {refund({{"a", 5}})}), selection({{"a", 0}, {"b", 2}}),
         selection({{"b", 2}}), false, "over-refunded line is 0, never negative"},
        {ticket({{line("a", 10, 3)}}, {refund({{"zzz", 2}})}), selection({{"a", 3}}), selection({{"a", 3}}), false,
         "refund of an unknown line"},
        {ticket({{line("a", 10, 3), line("b", 10, 250, true)}}, {refund({{"a", 3}, {"b", 250}})}),
         selection({{"a", 0}, {"b", 0}}), {}, true, "all refunded"},
        {ticket({}), {}, {}, true, "no lines"},
        {ticket({{}}), {}, {}, true, "guest without lines"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(refundRemainder(c.ticket), c.remainder) << c.what;
        EXPECT_EQ(wholeRemainderSelection(c.ticket), c.all) << c.what;
        EXPECT_EQ(allRefunded(c.ticket), c.allRefunded) << c.what;
    }
}

TEST(RefundRemainders, ValueOfASelection) {
    // Two piece lines worth 30 and 70 with 10 % off the ticket.
    const TicketModel pieces = ticket({{line("a", 10, 3), line("b", 35, 2)}}, {}, 10);
    // The weight line is worth 100 * 500 / 100 = 500, the same as the single piece beside it, and
    // there is no discount to spread.
    const TicketModel weighed = ticket({{line("w", 100, 500, true), line("p", 500, 1)}});
    struct Case {
        const TicketModel& ticket;
        RefundSelection selection;
        double expected;
        const char* what;
    };
    // The discount is spread over the lines: 100 less 10 % is 90, so the first line is worth 27
    // and one of its three pieces 9. Units are capped at what was sold, so 9 of 3 pieces gives 27
    // again. A weight line is refunded whole or not at all: 499 of 500 is worth 0, while 500 and
    // 800 are both worth 500.
    const QList<Case> cases = {
        {pieces, selection({{"a", 3}}), 27.0, "whole first line"},
        {pieces, selection({{"a", 1}}), 9.0, "a third of its share"},
        {pieces, selection({{"a", 9}}), 27.0, "more than sold counts as all"},
        {pieces, selection({{"a", 3}, {"b", 2}}), 90.0, "everything"},
        {pieces, selection({{"a", 0}, {"b", -1}}), 0.0, "nothing selected"},
        {pieces, {}, 0.0, "empty selection"},
        {weighed, selection({{"w", 499}}), 0.0, "weight line in part adds nothing"},
        {weighed, selection({{"w", 500}}), 500.0, "weight line whole"},
        {weighed, selection({{"w", 800}}), 500.0, "weight line beyond"},
        {ticket({{line("z", 10, 0)}}), selection({{"z", 1}}), 0.0, "all lines of quantity 0"},
        {ticket({{line("z", 10, 0), line("a", 10, 3)}}), selection({{"z", 1}, {"a", 3}}), 30.0,
         "a line of quantity 0 is skipped, not divided by"},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(selectionAmount(c.ticket, c.selection), c.expected) << c.what;
}

// Refunds made one after another, each priced against the ones before it: every amount is whole
// cents and together they return what the ticket's total asked, no more.
TEST(RefundRemainders, RefundsOneByOneReturnThePaidTotal) {
    struct Case {
        TicketModel ticket;
        QList<RefundSelection> steps;
        // One expected amount per step, in the same order.
        QList<double> amounts;
        const char* what;
    };
    // The amounts follow a running total: each is the rounded worth of all units refunded so far,
    // less that of the units refunded before. 3 x 3.35 at 10 % totals 9.04, so the thirds run to
    // 3.01, 6.03 and 9.04 and the refunds are 3.01, 3.02 and 3.01. Rounding each third by itself
    // would give 3.01 three times and lose a cent.
    const QList<Case> cases = {
        {ticket({{line("a", 3.35, 3)}}, {}, 10), {selection({{"a", 1}}), selection({{"a", 1}}), selection({{"a", 1}})},
         {3.01, 3.02, 3.01}, "3 x 3.35 at 10 %, one by one"},
        {ticket({{line("a", 3.35, 3)}}, {}, 10), {selection({{"a", 2}}), selection({{"a", 5}})}, {6.03, 3.01},
         "two, then more than is left"},
        {ticket({{line("a", 1, 3), line("b", 1, 3)}}), {selection({{"a", 1}, {"b", 1}}), selection({{"a", 2}}), selection({{"b", 2}})},
         {2.00, 2.00, 2.00}, "two lines without a discount"},
        {ticket({{line("a", 10, 7)}, {line("w", 0.99, 250, true)}}, {}, 15),
         {selection({{"a", 3}}), selection({{"w", 250}}), selection({{"a", 4}})}, {25.50, 2.11, 34.00}, "weight and pieces at 15 %"},
        {ticket({{line("a", 0.01, 3)}}, {}, 0), {selection({{"a", 1}}), selection({{"a", 1}}), selection({{"a", 1}})},
         {0.01, 0.01, 0.01}, "a cent a piece"},
    };
    for (const Case& c : cases) {
        // The loop indexes amounts by step, so a row whose lists differ in length must stop here.
        ASSERT_EQ(c.steps.size(), c.amounts.size()) << c.what;
        TicketModel t = c.ticket;
        double returned = 0;
        for (qsizetype i = 0; i < c.steps.size(); ++i) {
            const double amount = selectionAmount(t, c.steps[i]);
            EXPECT_DOUBLE_EQ(amount, c.amounts[i]) << c.what << ", refund " << i + 1;
            returned += amount;
            TicketRefundModel made;
            // Records the units as selected, even beyond what was left: 5 asked with 1 left is
            // stored as 5. The remainder stops at 0, so the ticket still counts as all refunded
            // afterwards.
            for (const auto& [uuid, units] : c.steps[i]) made.products.append({QStringLiteral("r"), uuid, units, false});
            t.refunds.append(made);
        }
        // The steps of a case must use up the whole ticket, or the comparison with the printed
        // total would not hold.
        EXPECT_TRUE(allRefunded(t)) << c.what;
        EXPECT_NEAR(returned, t.printedTotal(t.discountPercent), 1e-9) << c.what;
    }
}

// A ticket paid partly with bonus points (its bonusDiscount): a refund hands back in money only
// what was paid in money; the points' share of each refund is the points' share of everything
// refunded so far less that of what was refunded before, each rounded once to the kopeck, so the
// refunds of a ticket in pieces give back the points paid and the money paid, to the kopeck.
TEST(RefundRemainders, PointsPaidAreSharedOutInKopecks) {
    struct Step {
        RefundSelection selection;
        // The worth of this refund, which the two shares add up to: 3.01 = 0.33 + 2.68.
        double amount;
        double byPoints;
        double inMoney;
    };
    struct Case {
        TicketModel ticket;
        double bonus;
        QList<Step> steps;
        const char* what;
    };
    // The points' running total is the points times the amount refunded so far over the ticket's
    // total. For 1.00 in points on 9.04 it is 0.33, 0.67 and 1.00, which gives steps of 0.33, 0.34
    // and 0.33. For 0.10 over seven pieces it is 0.01, 0.03, 0.04, 0.06, 0.07, 0.09 and 0.10,
    // hence 0.01 and 0.02 by turns.
    const QList<Case> cases = {
        {ticket({{line("a", 100, 2)}}), 100, {{selection({{"a", 2}}), 200.00, 100.00, 100.00}},
         "200.00 paid 100.00 in money and 100.00 in points, refunded whole"},
        {ticket({{line("a", 100, 2)}}), 100,
         {{selection({{"a", 1}}), 100.00, 50.00, 50.00}, {selection({{"a", 1}}), 100.00, 50.00, 50.00}},
         "the same, one piece at a time"},
        {ticket({{line("a", 3.35, 3)}}, {}, 10), 1,
         {{selection({{"a", 1}}), 3.01, 0.33, 2.68}, {selection({{"a", 1}}), 3.02, 0.34, 2.68}, {selection({{"a", 1}}), 3.01, 0.33, 2.68}},
         "3 x 3.35 at 10 % with 1.00 in points, one by one"},
        {ticket({{line("a", 10, 7)}}), 0.10,
         {{selection({{"a", 1}}), 10.00, 0.01, 9.99}, {selection({{"a", 1}}), 10.00, 0.02, 9.98}, {selection({{"a", 1}}), 10.00, 0.01, 9.99},
          {selection({{"a", 1}}), 10.00, 0.02, 9.98}, {selection({{"a", 1}}), 10.00, 0.01, 9.99}, {selection({{"a", 1}}), 10.00, 0.02, 9.98},
          {selection({{"a", 1}}), 10.00, 0.01, 9.99}},
         "10 kopecks of points over seven pieces"},
        {ticket({{line("a", 10, 7)}, {line("w", 0.99, 250, true)}}, {}, 15), 20,
         {{selection({{"a", 3}}), 25.50, 8.28, 17.22}, {selection({{"w", 250}}), 2.11, 0.68, 1.43}, {selection({{"a", 4}}), 34.00, 11.04, 22.96}},
         "weight and pieces at 15 % with 20.00 in points"},
        {ticket({{line("a", 1, 3), line("b", 1, 3)}}), 0,
         {{selection({{"a", 1}, {"b", 1}}), 2.00, 0, 2.00}, {selection({{"a", 2}, {"b", 2}}), 4.00, 0, 4.00}},
         "no points: all in money"},
        {ticket({{line("a", 50, 3)}}), 150,
         {{selection({{"a", 2}}), 100.00, 100.00, 0}, {selection({{"a", 1}}), 50.00, 50.00, 0}},
         "all paid in points: nothing in money"},
        {ticket({{line("a", 50, 3)}}), 400, {{selection({{"a", 3}}), 150.00, 150.00, 0}},
         "more points than the total count as the total"},
        {ticket({{line("a", 0.01, 3)}}), 0.02,
         {{selection({{"a", 1}}), 0.01, 0.01, 0}, {selection({{"a", 1}}), 0.01, 0, 0.01}, {selection({{"a", 1}}), 0.01, 0.01, 0}},
         "a cent a piece, two of them in points"},
    };
    for (const Case& c : cases) {
        TicketModel t = c.ticket;
        t.bonusDiscount = c.bonus;
        double amount = 0, byPoints = 0, inMoney = 0;
        for (qsizetype i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            const RefundSplit split = refundSplit(t, step.selection);
            EXPECT_DOUBLE_EQ(split.amount, step.amount) << c.what << ", refund " << i + 1;
            EXPECT_DOUBLE_EQ(split.byPoints, step.byPoints) << c.what << ", refund " << i + 1;
            EXPECT_DOUBLE_EQ(split.inMoney, step.inMoney) << c.what << ", refund " << i + 1;
            // Both functions must price a refund alike on the same ticket, so this runs before the
            // refund is appended.
            EXPECT_DOUBLE_EQ(split.amount, selectionAmount(t, step.selection)) << c.what << ", refund " << i + 1;
            amount += split.amount;
            byPoints += split.byPoints;
            inMoney += split.inMoney;
            TicketRefundModel made;
            for (const auto& [uuid, units] : step.selection) made.products.append({QStringLiteral("r"), uuid, units, false});
            t.refunds.append(made);
        }
        // Refunded whole in pieces: nothing lost, nothing doubled.
        EXPECT_TRUE(allRefunded(t)) << c.what;
        const double total = t.printedTotal(t.discountPercent);
        // Points beyond the total are cut to it: 400 points on a ticket of 150 count as 150, which
        // leaves nothing to return in money.
        const double points = std::min(c.bonus, total);
        EXPECT_NEAR(amount, total, 1e-9) << c.what;
        EXPECT_NEAR(byPoints, points, 1e-9) << c.what;
        EXPECT_NEAR(inMoney, total - points, 1e-9) << c.what;
    }
}

// Nothing chosen, or nothing left: nothing in money and nothing in points.
TEST(RefundRemainders, NothingChosenSharesNoPoints) {
    TicketModel t = ticket({{line("a", 100, 2)}});
    t.bonusDiscount = 100;
    EXPECT_EQ(refundSplit(t, {}), RefundSplit{});
    EXPECT_EQ(refundSplit(t, selection({{"a", 0}})), RefundSplit{});
    // With both pieces already refunded, choosing them again is worth nothing and hands out no
    // points a second time.
    t.refunds.append(refund({{"a", 2}}));
    EXPECT_EQ(refundSplit(t, selection({{"a", 2}})), RefundSplit{});
}

TEST(RefundRemainders, RefusalKeys) {
    // The code is found anywhere in the text, but in upper case only: it matches inside a longer
    // server message, while the lower-case spelling gives no key. An absent text and an empty one
    // give no key either.
    const QList<std::pair<std::optional<QString>, std::optional<QString>>> cases = {
        {std::nullopt, std::nullopt},
        {QStringLiteral("Server error: REFUND_EXCEEDS_SOLD for line l-1"), QStringLiteral("ticketPanel.refundNothingLeft")},
        {QStringLiteral("REFUND_PRODUCT_NOT_IN_TICKET"), QStringLiteral("ticketPanel.refundRefreshTicket")},
        {QStringLiteral("x REFUND_DUPLICATE_PRODUCT"), QStringLiteral("ticketPanel.refundRefreshTicket")},
        {QStringLiteral("refund_exceeds_sold"), std::nullopt},
        {QStringLiteral("Server error: 500"), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const auto& [text, key] : cases) EXPECT_EQ(refundRefusalKey(text), key) << text.value_or("none").toStdString();
}

TEST(RefundRetryMemo, Signature) {
    struct Case {
        const char* reason;
        RefundSelection selection;
        const char* expected;
    };
    // Lines at 0 or below are left out and the rest sorted, so the order of selection makes no
    // difference. The order is that of the finished text by character code: "a1:1" comes before
    // "a:2" because '1' is below ':', and "B" before "a". Large units are written out without an
    // exponent.
    const QList<Case> cases = {
        {"EXPIRED", selection({{"b", 1}, {"a", 2}, {"c", 0}}), "EXPIRED|a:2,b:1"},
        {"EXPIRED", selection({{"a", 2}, {"b", 1}}), "EXPIRED|a:2,b:1"},
        {"R", selection({{"a", 0}, {"b", -3}}), "R|"},
        {"R", {}, "R|"},
        {"R", selection({{"a", 2}, {"a1", 1}}), "R|a1:1,a:2"},
        {"R", selection({{"a", 1}, {"B", 1}}), "R|B:1,a:1"},
        {"R", selection({{"x", 1000000000000}}), "R|x:1000000000000"},
        {"", selection({{"a", 1}}), "|a:1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RefundRetry::signatureOf(QString::fromLatin1(c.reason), c.selection), QString::fromLatin1(c.expected))
            << c.expected;
}

// Turning the parsed uuid back into text and comparing rejects forms that QUuid reads but the ids
// must not have, such as braces or upper-case letters. The null check covers text that does not
// parse.
bool uuidV4(const QString& text) {
    const QUuid uuid = QUuid::fromString(text);
    return !uuid.isNull() && uuid.version() == QUuid::Random && uuid.toString(QUuid::WithoutBraces) == text;
}

// Refund attempts one after another, each step naming the earlier step whose ids it must get
// back, or none when all its ids must be new. A step without a reason finishes the ticket. The
// memory is shared by the process, so every case has tickets of its own.
TEST(RefundRetryMemo, IdsKeptWhileTheRefundIsTheSame) {
    struct Step {
        const char* ticket;
        const char* reason;  // nullptr: the ticket's refund went through
        RefundSelection selection;
        // Index from 0 of the earlier step in the same case; -1 asks for new ids.
        int sameAs = -1;
    };
    struct Case {
        QList<Step> steps;
        const char* what;
    };
    // The memory holds the last attempt of a ticket, not a history: R1, then R2, then R1 again
    // draws new ids the third time. An attempt is the same when its reason and its lines above 0
    // are the same. Finishing a ticket drops its ids and leaves those of other tickets alone, as
    // the t1 and t2 steps show.
    const QList<Case> cases = {
        {{{"t", "EXPIRED", selection({{"b", 1}, {"a", 2}, {"c", 0}})},
          {"t", "EXPIRED", selection({{"a", 2}, {"b", 1}}), 0},
          {"t", "EXPIRED", selection({{"c", 0}, {"b", 1}, {"a", 2}}), 0}},
         "repeated in another order, with or without a line of 0"},
        {{{"t", "R", selection({{"a", 2}, {"b", 1}})}, {"t", "R", selection({{"a", 1}, {"b", 1}})}, {"t", "R", selection({{"a", 2}, {"b", 1}})}},
         "other units, then back to the first"},
        {{{"t", "R1", selection({{"a", 2}})}, {"t", "R2", selection({{"a", 2}})}, {"t", "R1", selection({{"a", 2}})}},
         "another reason, then back to the first"},
        {{{"t", "R", selection({{"a", 2}, {"b", 1}})}, {"t", "R", selection({{"a", 2}})}, {"t", "R", selection({{"a", 2}, {"b", 0}}), 1}},
         "a line taken out is the same as its 0"},
        {{{"t", "R", selection({{"a", 2}})}, {"t", nullptr, {}}, {"t", "R", selection({{"a", 2}})}, {"t", "R", selection({{"a", 2}}), 2}},
         "after the refund went through"},
        {{{"t", "R", selection({{"a", 0}, {"b", -1}})}, {"t", "R", {}, 0}, {"t", "R", selection({{"a", 1}})}},
         "nothing above 0"},
        {{{"t1", "R", selection({{"a", 1}})},
          {"t2", "R", selection({{"a", 1}})},
          {"t1", "R", selection({{"a", 1}}), 0},
          {"t2", nullptr, {}},
          {"t1", "R", selection({{"a", 1}}), 0},
          {"t2", "R", selection({{"a", 1}})}},
         "tickets of their own"},
        {{{"t", nullptr, {}}, {"t", "R", selection({{"a", 1}})}}, "finishing a ticket without a refund"},
    };
    for (qsizetype n = 0; n < cases.size(); ++n) {
        const Case& c = cases[n];
        QList<RefundIds> got;
        // Ids of all earlier steps of this case, across its tickets, so one ticket cannot be given
        // the ids of another unnoticed.
        QSet<QString> seen;
        for (qsizetype i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            const QString ticket = QStringLiteral("memo-%1-%2").arg(n).arg(QString::fromLatin1(step.ticket));
            if (!step.reason) {
                RefundRetry::finished(ticket);
                // Keeps got in line with the step numbers, which sameAs uses as an index.
                got.append(RefundIds{});
                continue;
            }
            const RefundIds ids = RefundRetry::idsFor(ticket, QString::fromLatin1(step.reason), step.selection);
            got.append(ids);
            const std::string where = std::string(c.what) + ", step " + std::to_string(i + 1);

            // Ids are drawn for the lines with units above 0. Without such a line the map is
            // empty, yet the refund itself still has a uuid.
            QSet<QString> chosen;
            for (const auto& [uuid, units] : step.selection)
                if (units > 0) chosen.insert(uuid);
            EXPECT_EQ(QSet<QString>(ids.lines.keyBegin(), ids.lines.keyEnd()), chosen) << where;
            QList<QString> all = ids.lines.values();
            all.append(ids.uuid);
            for (const QString& id : all) EXPECT_TRUE(uuidV4(id)) << where << ": " << id.toStdString();
            EXPECT_EQ(QSet<QString>(all.cbegin(), all.cend()).size(), all.size()) << where << ": ids repeat";

            if (step.sameAs >= 0) {
                EXPECT_EQ(ids, got[step.sameAs]) << where << ": ids of step " << step.sameAs + 1 << " expected";
            } else {
                for (const QString& id : all) EXPECT_FALSE(seen.contains(id)) << where << ": " << id.toStdString() << " again";
            }
            for (const QString& id : all) seen.insert(id);
        }
    }
}

}  // namespace
}  // namespace quenla
