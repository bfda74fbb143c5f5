/*
 * Checks the functions behind the bookings day view: filtering and sorting under a status chip,
 * stepping between days, choosing card actions, resolving a booking's table and turning form
 * values into changes. Small builders make the records and a floor plan in memory, so no
 * repository takes part. A booking's table id names an element of the plan, and that element leads
 * to the actual table. The tests that rely on clock changes or on translated text set the zone or
 * the locale first.
 */
#include "core/localization/localization.h"
#include "data/models/booking_model.h"
#include "presentation/providers/booking_openers.h"
#include "presentation/screens/bookings/bookings_tab_controller.h"
#include "support/scoped_zone.h"

#include <gtest/gtest.h>

using namespace quenla;
using namespace quenla::test;

namespace {

// The id repeats the status, so a test that holds several records of one status has to set its own
// ids.
BookingModel withStatus(const QString& status) {
    BookingModel b;
    b.id = status;
    b.status = status;
    return b;
}

// The element's id and the id of the table it stands for are separate numbers. The tests keep them
// 100 apart, such as 8 and 108, so a mix-up of the two shows.
TableElement element(qint64 id, qint64 tableId, const QString& label) {
    TableElement e;
    e.id = id;
    e.properties.id = tableId;
    e.properties.label = label;
    return e;
}

QList<FloorHierarchy> plan() {
    FloorHierarchy floor;
    floor.floorName = QStringLiteral("Ground");
    RoomModel room;
    room.title = QStringLiteral("Hall");
    room.elements = {element(7, 107, QStringLiteral("T7")), element(8, 108, QStringLiteral("T8"))};
    floor.rooms = {room};
    return {floor};
}

}  // namespace

TEST(BookingsDay, EachChipPassesItsStatusesAndTheRestOnlyUnderAll) {
    using F = BookingFilter;
    struct Case {
        const char* status;
        // The expected answer under each of the three narrow chips; "all" needs no flag because
        // every status passes it.
        bool pending, confirmed, cancelled;
    };
    // COMPLETED, NO_SHOW and the unknown WAITING belong to none of the three chips and would be
    // hidden without "all".
    const Case cases[] = {
        {"PENDING", true, false, false},  {"pending", true, false, false},    {"CONFIRMED", false, true, false},
        {"accepted", false, true, false}, {"CANCELLED", false, false, true},  {"Canceled", false, false, true},
        {"COMPLETED", false, false, false}, {"NO_SHOW", false, false, false}, {"WAITING", false, false, false},
    };
    for (const Case& c : cases) {
        const BookingModel b = withStatus(QString::fromLatin1(c.status));
        EXPECT_TRUE(passesFilter(b, F::all)) << c.status;
        EXPECT_EQ(passesFilter(b, F::pending), c.pending) << c.status;
        EXPECT_EQ(passesFilter(b, F::confirmed), c.confirmed) << c.status;
        EXPECT_EQ(passesFilter(b, F::cancelled), c.cancelled) << c.status;
    }
}

TEST(BookingsDay, TheListIsSortedByStart) {
    BookingModel late = withStatus(QStringLiteral("PENDING"));
    late.id = QStringLiteral("late");
    // The three records share this midnight date, so their order can come from the time text
    // alone.
    late.bookingDate = QDateTime(QDate(2025, 5, 1), QTime(0, 0));
    late.bookingTime = QStringLiteral("19:00");
    BookingModel early = late;
    early.id = QStringLiteral("early");
    // As plain text "9:30" would sort after "19:00"; it has to come first as a time.
    early.bookingTime = QStringLiteral("9:30");
    BookingModel gone = late;
    gone.id = QStringLiteral("gone");
    gone.status = QStringLiteral("CANCELLED");
    // The later booking is passed in first, so an unsorted result would fail, and the cancelled
    // one has to drop out.
    const QList<BookingModel> shown = filteredBookings({late, gone, early}, BookingFilter::pending);
    // Stops the test on a wrong size, before the list is indexed.
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0].id, QStringLiteral("early"));
    EXPECT_EQ(shown[1].id, QStringLiteral("late"));
}

TEST(BookingsDay, DayStepsAreCalendarDaysAcrossTheClockChanges) {
    const ScopedZone zone("Europe/Kyiv");
    struct Case {
        QDate from;
        int by;
        QDate to;
    };
    // 30 March and 26 October 2025 are 23 and 25 hours long in Kyiv.
    const Case cases[] = {{QDate(2025, 3, 29), 1, QDate(2025, 3, 30)},  {QDate(2025, 3, 30), 1, QDate(2025, 3, 31)},
                          {QDate(2025, 3, 31), -1, QDate(2025, 3, 30)}, {QDate(2025, 10, 26), 1, QDate(2025, 10, 27)},
                          {QDate(2025, 10, 27), -1, QDate(2025, 10, 26)}, {QDate(2025, 10, 26), -1, QDate(2025, 10, 25)}};
    for (const Case& c : cases) {
        // Both ends of the day are tried because adding 24 hours goes wrong differently at each.
        // From 26 October 00:00 it would reach 23:00 on the same date; from 29 March 23:30 it
        // would skip to 00:30 on the 31st.
        for (const QTime at : {QTime(0, 0), QTime(23, 30)}) {
            const QDateTime stepped = stepDay(QDateTime(c.from, at), c.by);
            EXPECT_EQ(stepped.date(), c.to) << c.from.toString().toStdString() << ' ' << at.toString().toStdString();
            // The wall time has to survive the step, not just the date.
            EXPECT_EQ(stepped.time(), at);
        }
    }
}

TEST(BookingsDay, CardActionsFollowTheStatus) {
    struct Case {
        const char* status;
        CardActions actions;
        bool checkIn;
    };
    // The first action belongs to pending bookings alone, the second also to confirmed ones, and
    // the third to everything but cancelled ones, the unknown WAITING included. Check-in is
    // offered for pending bookings only. Other spellings and cases of a status give the same
    // result.
    const Case cases[] = {
        {"PENDING", {true, true, true}, true},     {"pending", {true, true, true}, true},
        {"CONFIRMED", {false, true, true}, false}, {"accepted", {false, true, true}, false},
        {"CANCELLED", {false, false, false}, false}, {"canceled", {false, false, false}, false},
        {"COMPLETED", {false, false, true}, false}, {"NO_SHOW", {false, false, true}, false},
        {"WAITING", {false, false, true}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cardActions(QString::fromLatin1(c.status)), c.actions) << c.status;
        EXPECT_EQ(checkInOffered(QString::fromLatin1(c.status)), c.checkIn) << c.status;
    }
}

TEST(BookingsDay, StartTableAndPlaceFallBackAsTheyMust) {
    const ScopedZone zone("Europe/Kyiv");
    loadTranslations();
    // The expected "Table 42" below is translated text, so the language has to be fixed first.
    switchLocale(QStringLiteral("en_US"));
    BookingModel b;
    b.bookingDate = QDateTime(QDate(2025, 5, 1), QTime(18, 45));
    // With no time text the start is taken from the date.
    EXPECT_EQ(bookingStartText(b), QStringLiteral("18:45"));
    b.bookingTime = QStringLiteral("9:30");
    // Once there is a time text it wins over the date's 18:45, and it is shown as stored, without
    // a leading zero.
    EXPECT_EQ(bookingStartText(b), QStringLiteral("9:30"));

    EXPECT_EQ(bookingTableId(b), std::nullopt);
    b.tableId = QStringLiteral("window");
    // An id that is not a number gives no table instead of a 0 that could be taken for a real one.
    EXPECT_EQ(bookingTableId(b), std::nullopt);
    b.tableId = QStringLiteral("8");
    EXPECT_EQ(bookingTableId(b), 8);

    // Element 9 is in this list but not in the plan, which makes the second step of the lookup
    // visible.
    const QList<TableElement> room = {element(9, 109, QStringLiteral("Bar stool"))};
    // The plan gives the full path of floor, room and label. An element found only in the room
    // list gives its label, and an id found in neither becomes "Table" with the id.
    EXPECT_EQ(bookingPlaceText(plan(), room, QStringLiteral("8")), QStringLiteral("Ground \u2022 Hall \u2022 T8"));
    EXPECT_EQ(bookingPlaceText(plan(), room, QStringLiteral("9")), QStringLiteral("Bar stool"));
    EXPECT_EQ(bookingPlaceText(plan(), room, QStringLiteral("42")), QStringLiteral("Table 42"));
    EXPECT_EQ(bookingLocation(plan(), room, QStringLiteral("7")),
              (TableLocation{QStringLiteral("Ground"), QStringLiteral("Hall"), QStringLiteral("T7")}));
    // Floor and room become dashes when the id is unknown, so the parts are never blank.
    EXPECT_EQ(bookingLocation(plan(), room, QStringLiteral("42")),
              (TableLocation{QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("Table 42")}));

    // The booking names the element; the ticket goes on its table, and an element the plan does
    // not hold names no table.
    EXPECT_EQ(tableOfElement(plan(), room, 8), 108);
    // The room list is searched here too, so an element outside the plan still leads to its table.
    EXPECT_EQ(tableOfElement(plan(), room, 9), 109);
    EXPECT_EQ(tableOfElement(plan(), room, 42), std::nullopt);
}

TEST(BookingsDay, EditValuesBecomeOnlyTheChangesGiven) {
    // An empty form must leave all seven fields unset; a default slipping in would overwrite the
    // stored booking.
    const BookingChanges none = bookingChangesFromForm({});
    EXPECT_FALSE(none.customerName || none.customerPhone || none.bookingDate || none.bookingTime || none.numberOfGuests ||
                 none.tableId || none.note);
    const BookingChanges some = bookingChangesFromForm({{QStringLiteral("customerName"), QStringLiteral("Olena")},
                                                        {QStringLiteral("numberOfGuests"), 4},
                                                        {QStringLiteral("bookingDate"), QDate(2025, 5, 2)}});
    EXPECT_EQ(some.customerName, QStringLiteral("Olena"));
    EXPECT_EQ(some.numberOfGuests, 4);
    // The form gives a bare date, which becomes the first moment of that day in local time.
    EXPECT_EQ(some.bookingDate, QDate(2025, 5, 2).startOfDay());
    EXPECT_FALSE(some.customerPhone || some.tableId || some.note);
}
