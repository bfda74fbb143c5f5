/*
 * Checks how the answer to closing a ticket is laid over the current copy, and how a ticket
 * without a waiter takes on the session user. A full current copy meets sparse answers, and the
 * main cases compare whole tickets, so a field lost or changed by accident shows up.
 * assembleClosedTicket takes the same two tickets in the opposite order and also accepts a missing
 * current copy.
 */
#include "domain/tickets/completed_ticket_merge.h"

#include <gtest/gtest.h>

namespace quenla {
namespace {

// Sets fields that the answers leave out, such as the table label, comment and guests, so that
// dropping one breaks the comparison. The discount and closing time differ from the answer's,
// which shows whose value won.
TicketModel current() {
    TicketModel t;
    t.uuid = QStringLiteral("t-1");
    t.number = QStringLiteral("T123456");
    t.status = TicketStatus::OPEN;
    t.type = TicketType::IN_THE_INSTITUTION;
    t.tableId = 4;
    t.tableLabel = QStringLiteral("Hall 4");
    t.staffId = 9;
    t.payType = TicketPayType::CARD;
    t.payTypeCode = QStringLiteral("card");
    t.completedType = TicketCompletedType::PAID;
    t.comment = QStringLiteral("no onions");
    t.discountPercent = 5;
    t.closeAt = QStringLiteral("2026-12-14T10:00:00Z");
    TicketProductModel tea;
    tea.uuid = QStringLiteral("l-1");
    tea.title = QStringLiteral("Tea");
    tea.price = 3;
    tea.quantity = 2;
    t.guests = {{QStringLiteral("g-1"), {tea}}, {QStringLiteral("g-2"), {}}};
    t.staff = TicketStaffModel{9, QStringLiteral("Ola"), QStringLiteral("Nowak")};
    return t;
}

TEST(CompletedTicketMerge, AnswerDecidesHowItClosedCurrentKeepsTheRest) {
    TicketModel answer;
    answer.uuid = QStringLiteral("t-1");
    answer.status = TicketStatus::COMPLETED;
    answer.discountPercent = 10;
    answer.bonusDiscount = 2.5;
    answer.closeAt = QStringLiteral("2026-12-14T11:00:00Z");

    // Only these four fields come from the answer. Its type and pay type are unset, which must not
    // wipe the current ones.
    TicketModel expected = current();
    expected.status = TicketStatus::COMPLETED;
    expected.discountPercent = 10;
    expected.bonusDiscount = 2.5;
    expected.closeAt = QStringLiteral("2026-12-14T11:00:00Z");
    EXPECT_EQ(mergeCompletedTicket(answer, current()), expected);
    EXPECT_EQ(assembleClosedTicket(current(), answer), expected);
    // With no current copy there is nothing to fill in, so the answer is returned unchanged.
    EXPECT_EQ(assembleClosedTicket(std::nullopt, answer), answer);

    // The answer's own type, pay type, pay-type code and completed type win when it has them; no
    // closeAt clears it.
    answer.type = TicketType::TAKEAWAY;
    answer.payType = TicketPayType::CASH;
    answer.completedType = TicketCompletedType::GUEST_LEFT;
    answer.closeAt = std::nullopt;
    answer.payTypeCode = QStringLiteral("cash");
    const TicketModel merged = mergeCompletedTicket(answer, current());
    EXPECT_EQ(merged.type, TicketType::TAKEAWAY);
    EXPECT_EQ(merged.payType, TicketPayType::CASH);
    EXPECT_EQ(merged.completedType, TicketCompletedType::GUEST_LEFT);
    EXPECT_EQ(merged.closeAt, std::nullopt);
    EXPECT_EQ(merged.payTypeCode, "cash");
    // The answer holds no guests, and its empty list must not remove the two current ones.
    EXPECT_EQ(merged.guests.size(), 2);
    EXPECT_EQ(merged.tableLabel, "Hall 4");

    // A method that is none of the four pay types: the code the back office recorded, and with it
    // no pay type of the four, whatever the current copy had.
    TicketModel byCertificate;
    byCertificate.status = TicketStatus::COMPLETED;
    byCertificate.payTypeCode = QStringLiteral("certificate");
    // Runs without and with an earlier pay type. In the second round CARD must not survive beside
    // the code "certificate", or the ticket would name two methods.
    for (const std::optional<TicketPayType> had : {std::optional<TicketPayType>(), std::optional(TicketPayType::CARD)}) {
        TicketModel open = current();
        open.payType = had;
        open.payTypeCode = std::nullopt;
        const TicketModel closed = mergeCompletedTicket(byCertificate, open);
        EXPECT_EQ(closed.payType, std::nullopt);
        EXPECT_EQ(closed.payTypeCode, "certificate");
    }
}

TEST(CompletedTicketMerge, SessionUserBecomesTheWaiterOnlyWhenThereIsNone) {
    SessionUser anna;
    anna.id = 12;
    anna.name = QStringLiteral("Anna");
    anna.surname = QStringLiteral("Li");

    // Either a staff id or a staff record alone counts as having a waiter, so each is tried
    // separately.
    TicketModel withId;
    withId.staffId = 7;
    TicketModel withRecord;
    withRecord.staff = TicketStaffModel{3, QStringLiteral("B"), QStringLiteral("C")};
    const TicketModel bare;

    EXPECT_EQ(withSessionStaff(withId, anna), withId);
    EXPECT_EQ(withSessionStaff(withRecord, anna), withRecord);
    EXPECT_EQ(withSessionStaff(bare, std::nullopt), bare);
    const TicketModel given = withSessionStaff(bare, anna);
    // Id and record are filled together and must name the same person.
    EXPECT_EQ(given.staffId, 12);
    EXPECT_EQ(given.staff, (TicketStaffModel{12, QStringLiteral("Anna"), QStringLiteral("Li")}));
}

}  // namespace
}  // namespace quenla
