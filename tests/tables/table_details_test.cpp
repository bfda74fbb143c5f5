// The rules of a table's details sheet and its booking sheet: the buttons by state, a bar's
// open tickets, where a ticket may move, the booking status look, an element's location, the
// booking's local date and time, and the exact booking id match.
#include "presentation/screens/tables/table_details.h"
#include "support/scoped_zone.h"

#include <gtest/gtest.h>

using namespace quenla;
using quenla::test::ScopedZone;

namespace {
namespace details_rules {

// The table id is set 100 below the element id and doubles as the label, so element(110) has table
// id 10 and label "10". Keeping the two ids apart lets the tests below notice a lookup that
// compares the wrong one.
TableElement element(qint64 id, TableStatus status, const char* type = "square") {
    TableElement e;
    e.id = id;
    e.type = QString::fromLatin1(type);
    e.properties.id = id - 100;
    e.properties.label = QString::number(id - 100);
    e.status = status;
    return e;
}

// tableId takes the table id, not the element id: a ticket for element(110) needs 10 here.
TicketModel ticket(const char* uuid, qint64 tableId, TicketStatus status) {
    TicketModel t;
    t.uuid = QString::fromLatin1(uuid);
    t.tableId = tableId;
    t.status = status;
    return t;
}

// Each row gives the full expected set, and flags it leaves out keep their defaults. An occupied
// table offers view and move when it carries a currentTicketId. A bar keeps create in all its
// rows, even when reserved, where check-in and the booking are not offered, and its view button
// depends on the count of open tickets, from one up.
TEST(TableDetails, ButtonsFollowTheStateAndABarsOpenTickets) {
    TableElement own = element(101, TableStatus::occupied);
    own.currentTicketId = QStringLiteral("t-1");
    TableElement elsewhere = element(102, TableStatus::occupied);
    elsewhere.occupiedByCashRegisterId = 7;
    const TableElement bar = element(110, TableStatus::free, "bar");
    TableElement busyBar = bar;
    busyBar.status = TableStatus::occupied;
    const struct {
        const char* name;
        TableElement element;
        qsizetype barTickets;
        DetailsActions expected;
    } cases[] = {
        {"free", element(103, TableStatus::free), 0, {.create = true}},
        {"own ticket", own, 0, {.viewTicket = true, .move = true}},
        // Another register's ticket is neither opened nor moved here.
        {"other register", elsewhere, 0, {}},
        {"reserved", element(104, TableStatus::reserved), 0, {.checkIn = true, .viewBooking = true}},
        {"dirty", element(105, TableStatus::dirty), 0, {}},
        {"bar, no ticket", bar, 0, {.create = true}},
        {"bar, one ticket", bar, 1, {.create = true, .viewTicket = true}},
        {"bar, two tickets", busyBar, 2, {.create = true, .viewTicket = true}},
        {"reserved bar", [&] { TableElement b = bar; b.status = TableStatus::reserved; return b; }(), 0, {.create = true}},
    };
    // The loop goes on after a failed row, so the name tells which state broke.
    for (const auto& c : cases) EXPECT_EQ(detailsActions(c.element, c.barTickets), c.expected) << c.name;
}

TEST(TableDetails, ABarsTicketsAreTheOpenOnesOnItsTableIdInListOrder) {
    const TableElement bar = element(110, TableStatus::free, "bar");  // table id 10
    // The ticket "elsewhere" carries 110, the bar's element id, and would slip in if tickets were
    // matched on that instead of table id 10. The rows with PAID, COMPLETED and CANCELED have the
    // right table id and must drop out by status alone.
    const QList<TicketModel> tickets = {
        ticket("draft", 10, TicketStatus::DRAFT),         ticket("paid", 10, TicketStatus::PAID),
        ticket("open", 10, TicketStatus::OPEN),           ticket("elsewhere", 110, TicketStatus::OPEN),
        ticket("done", 10, TicketStatus::COMPLETED),      ticket("kitchen", 10, TicketStatus::SENT_TO_KITCHEN),
        ticket("gone", 10, TicketStatus::CANCELED),       ticket("cooking", 10, TicketStatus::IN_PROGRESS),
        ticket("pushed", 10, TicketStatus::PUSH_TICKET),
    };
    QStringList uuids;
    for (const TicketModel& t : ticketsOfElement(bar, tickets)) uuids << t.uuid;
    // The lists compare position by position, so a result sorted by status or uuid fails too.
    EXPECT_EQ(uuids, (QStringList{"draft", "open", "kitchen", "cooking", "pushed"}));
}

TEST(TableDetails, AMoveGoesOnlyToAnotherFreeTableOfTheRoom) {
    const TableElement source = element(101, TableStatus::occupied);
    // The source is in its own room list, as in a real plan, and must not come back as a target.
    // Elements 106 and 107 are both free and differ in type: the bar is refused, the round table
    // accepted.
    const QList<TableElement> room = {source,
                                      element(102, TableStatus::free),
                                      element(103, TableStatus::occupied),
                                      element(104, TableStatus::reserved),
                                      element(105, TableStatus::dirty),
                                      element(106, TableStatus::free, "bar"),
                                      element(107, TableStatus::free, "round")};
    QList<qint64> ids;
    for (const TableElement& e : moveCandidates(room, source)) ids << e.id;
    EXPECT_EQ(ids, (QList<qint64>{102, 107}));
    // With no other table in the room the answer is an empty list.
    EXPECT_TRUE(moveCandidates({source}, source).isEmpty());
}

TEST(TableDetails, TableAndBookingStatusesHaveOneLabelAndTone) {
    EXPECT_EQ(tableStatusKey(TableStatus::free), "tables.free");
    EXPECT_EQ(tableStatusKey(TableStatus::occupied), "tables.occupied");
    EXPECT_EQ(tableStatusKey(TableStatus::reserved), "tables.reserved");
    EXPECT_EQ(tableStatusKey(TableStatus::dirty), "tables.dirty");
    // Matching ignores case, and both spellings of cancelled give one look. The flag is true where
    // the text is a bookings key and false where an unknown status is passed through as it came.
    // NO_SHOW has its own key but shares the tone "other" with unknown statuses.
    const struct {
        const char* status;
        BookingStatusLook expected;
    } cases[] = {
        {"PENDING", {"bookings.statusPending", true, "pending"}},
        {"pending", {"bookings.statusPending", true, "pending"}},
        {"CONFIRMED", {"bookings.statusConfirmed", true, "confirmed"}},
        {"accepted", {"bookings.statusConfirmed", true, "confirmed"}},
        {"CANCELLED", {"bookings.statusCancelled", true, "cancelled"}},
        {"Canceled", {"bookings.statusCancelled", true, "cancelled"}},
        {"COMPLETED", {"bookings.statusCompleted", true, "completed"}},
        {"NO_SHOW", {"bookings.statusNoShow", true, "other"}},
        {"Seated", {"Seated", false, "other"}},
        {"", {"", false, "other"}},
    };
    for (const auto& c : cases) EXPECT_EQ(bookingStatusLook(QString::fromLatin1(c.status)), c.expected) << c.status;
}

TEST(TableDetails, ALocationIsFoundByElementIdNotByTableId) {
    TableElement window = element(105, TableStatus::reserved);
    window.properties.label = QStringLiteral("Window");
    // This element sits on the first floor, so a search by table id 105 would stop here and answer
    // Ground, Hall, "105" before reaching the window.
    TableElement clash = element(205, TableStatus::free);
    clash.properties.id = 105;  // its table id is the other's element id
    const QList<FloorHierarchy> floors = {
        FloorHierarchy{1, 1, QStringLiteral("Ground"), {RoomModel{1, QStringLiteral("Hall"), {clash}}}},
        FloorHierarchy{2, 2, QStringLiteral("Upstairs"), {RoomModel{2, QStringLiteral("Terrace"), {window}}}}};
    // The label of the element passed in is out of date on purpose: the expected "Window" must
    // come from the floors.
    TableElement asked = window;
    asked.properties.label = QStringLiteral("old label");
    EXPECT_EQ(tableLocation(floors, asked), (TableLocation{"Upstairs", "Terrace", "Window"}));
    // An element missing from the plan gets dashes for floor and room but keeps its own label,
    // here 199 - 100 = "99".
    EXPECT_EQ(tableLocation(floors, element(199, TableStatus::free)), (TableLocation{"-", "-", "99"}));
}

TEST(TableDetails, ABookingTimeShowsInTheTillsZone) {
    // Etc zones have their sign reversed, so Etc/GMT-2 is two hours ahead of UTC and 18:30Z reads
    // 20:30. Kyiv is three hours ahead in July, so 22:15Z becomes 01:15 on the next day. A time
    // without an offset counts as local and stays 19:00; text that is no date is shown unchanged
    // in the time field with an empty date.
    const struct {
        const char* zone;
        std::optional<QString> time;
        BookingWhen expected;
    } cases[] = {
        {"Etc/GMT-2", QStringLiteral("2027-03-05T18:30:00Z"), {"Mar 5, 2027", "20:30"}},
        {"Europe/Kyiv", QStringLiteral("2027-03-05T18:30:00Z"), {"Mar 5, 2027", "20:30"}},
        {"Europe/Kyiv", QStringLiteral("2027-07-05T22:15:00.000Z"), {"Jul 6, 2027", "01:15"}},
        {"Europe/Kyiv", QStringLiteral("2027-07-05T19:00:00"), {"Jul 5, 2027", "19:00"}},
        {"Europe/Kyiv", QStringLiteral("tomorrow at seven"), {"", "tomorrow at seven"}},
        {"Europe/Kyiv", std::nullopt, {"", ""}},
    };
    for (const auto& c : cases) {
        // It has to exist before bookingWhen runs and lives for one pass, so each row gets its own
        // zone.
        ScopedZone zone(c.zone);
        EXPECT_EQ(bookingWhen(c.time), c.expected) << c.zone << ' ' << c.time.value_or("none").toStdString();
    }
}

TEST(TableDetails, TheBookingIsMatchedByItsWholeIdOnly) {
    BookingModel one;
    one.id = QStringLiteral("123");
    one.customerName = QStringLiteral("Other guest");
    BookingModel two;
    two.id = QStringLiteral("12");
    two.customerName = QStringLiteral("The guest");
    // "123" stands first in the list, so a prefix or substring match would return the other guest.
    EXPECT_EQ(bookingWithId({one, two}, QStringLiteral("12"))->customerName, "The guest");
    EXPECT_FALSE(bookingWithId({one}, QStringLiteral("12")));
    // The reverse case: a stored id that is only the start of the one asked for is no match
    // either.
    EXPECT_FALSE(bookingWithId({one}, QStringLiteral("1234")));
    // An empty id finds nothing, although it is a prefix of both stored ids.
    EXPECT_FALSE(bookingWithId({one, two}, QString()));
}

}  // namespace details_rules
}  // namespace
