/*
 * Loads the floor plan from the demo back office and checks how tickets, bookings and failed
 * answers show up on its tables. A test puts data or refusals in through the hooks, moves the
 * fixture's clock if needed, and calls load() or a method of the source. Rows of one test share
 * the same back office, so a loop closes its tickets or lifts its refusals before the next row. In
 * the demo plan table 3 is element 103: tickets are put at the first number, while bookings and
 * elementOf() use the second.
 */
#include "tables/table_backoffice_rig.h"

#include "session/shifts/shift_test_support.h"
#include "support/log_capture.h"

using namespace quenla;
using namespace quenla::test;

namespace {

// Gives text such as "2026-03-12T22:30:00.000Z". The booking test compares it with the loaded
// bookingTime as a string, so the milliseconds and the Z matter.
QString utc(const QDateTime& time) { return time.toUTC().toString(Qt::ISODateWithMs); }

// An open ticket of register 5, the one the plan treats as its own. The table id is a JSON value,
// so that text and fractions can be passed too.
QJsonObject ticket(const char* uuid, const QJsonValue& tableId, const QJsonObject& extra = {}) {
    QJsonObject t{{"uuid", uuid}, {"number", QStringLiteral("N-") + QString::fromLatin1(uuid)}, {"status", "OPEN"},
                  {"tableId", tableId}, {"cashRegisterId", 5}};
    // Insert overwrites an existing key, so an extra status of COMPLETED replaces the OPEN above.
    for (auto it = extra.begin(); it != extra.end(); ++it) t.insert(it.key(), it.value());
    return t;
}

// A booking of element `tableId` starting `minutes` from the clock's now; `extra` replaces
// keys, `drop` removes them (an empty status: none).
QJsonObject booking(const char* uuid, const QDateTime& now, qint64 minutes, const char* status, qint64 tableId = 103,
                    const QJsonObject& extra = {}, const QStringList& drop = {}) {
    // Negative minutes give a start in the past: -50 is 3000 seconds before now. The default
    // table, 103, is an element id.
    QJsonObject b{{"uuid", uuid}, {"bookTime", utc(now.addSecs(minutes * 60))}, {"tableId", tableId}, {"name", "Oksana"},
                  {"phone", "+380501112233"}, {"guests", 2}};
    // Looks at the first character only, so "" leaves the key out altogether, which is not the
    // same as sending an empty status.
    if (*status) b.insert(QStringLiteral("status"), status);
    for (auto it = extra.begin(); it != extra.end(); ++it) b.insert(it.key(), it.value());
    // Runs last, so a key named both in `extra` and in `drop` ends up absent.
    for (const QString& key : drop) b.remove(key);
    return b;
}

// All three moments fall on 13 March local time, so one window fits them all. Kyiv is two hours
// ahead of UTC on that date, and Etc/GMT-2 also means UTC+2, as the sign in these zone names is
// reversed: 22:30 UTC on the 12th is 00:30 on the 13th, and 21:59 UTC on the 13th is 23:59. A
// window worked out from the UTC date would be a day early in the second case.
TEST_F(TablesBackoffice, WindowOfThe13thAndTheRequestsInOrder) {
    const struct {
        const char* name;
        const char* zone;
        QDateTime now;
    } cases[] = {
        {"Kyiv morning", "Europe/Kyiv", QDateTime(QDate(2026, 3, 13), QTime(7, 30), Qt::UTC)},
        {"just after local midnight", "Etc/GMT-2", QDateTime(QDate(2026, 3, 12), QTime(22, 30), Qt::UTC)},
        {"late evening", "Etc/GMT-2", QDateTime(QDate(2026, 3, 13), QTime(21, 59), Qt::UTC)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedZone zone(c.zone);
        clock.set(c.now);
        // Forgets the requests of earlier rows, so that the count of three below covers this load
        // alone.
        hook("requests/clear");
        const Got<TableHierarchyResponse> got = load();
        ASSERT_FALSE(got.error) << thrown(got.error).message.toStdString();
        EXPECT_EQ(got.value->floors.size(), 2);
        EXPECT_EQ(got.value->tableCount(), 13);

        const QJsonArray requests = backoffice->hook("GET", "requests").value("requests").toArray();
        // Fatal, because the checks below index the first three entries.
        ASSERT_EQ(requests.size(), 3);
        // From the start of yesterday to the start of the day after tomorrow, written as local
        // times without a zone suffix.
        const QJsonObject window{{"startDate", "2026-03-12T00:00:00.000"}, {"endDate", "2026-03-15T00:00:00.000"}};
        QJsonObject hierarchy = window;
        // Both spellings are sent, and the array is compared in this order.
        hierarchy.insert(QStringLiteral("ticketStatus"), QJsonArray{"OPEN", "DRAFT", "open", "draft"});
        EXPECT_EQ(requests[0].toObject().value("path"), "/tables/table-hierarchy-search");
        EXPECT_EQ(requests[0].toObject().value("body"), hierarchy);
        EXPECT_EQ(requests[1].toObject().value("path"), "/bookings/search");
        // The booking search carries the bare window; a status filter in its body would fail this
        // comparison.
        EXPECT_EQ(requests[1].toObject().value("body"), window);
        EXPECT_EQ(requests[2].toObject().value("method"), "GET");
        EXPECT_EQ(requests[2].toObject().value("path"), "/cashRegisters");
    }
}

// The ticket itself is loaded in every row; what varies is whether its table id leads to an
// element. Zero, negatives, 3.5 and the text "3" mark nothing, and none of them is rounded or
// converted into a match.
TEST_F(TablesBackoffice, OnlyAWholePositiveTableIdMarksItsTable) {
    const struct {
        const char* name;
        QJsonValue tableId;
        bool marks;
    } cases[] = {
        {"table 3", 3, true},     {"table 0", 0, false},       {"negative", -3, false},
        {"fractional", 3.5, false}, {"as text", "3", false},     {"status in lower case", 3, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh uuid for each row, so closing one row's ticket cannot touch the next one. The
        // byte array also keeps the characters alive for the pointer passed on below.
        const QByteArray uuid = "ids-" + QByteArray::number(++n);
        QJsonObject extra;
        // The row is picked by its name, so renaming it in the table would quietly turn it into a
        // repeat of "table 3".
        if (QLatin1String(c.name) == QLatin1String("status in lower case")) extra.insert(QStringLiteral("status"), "open");
        addTickets({ticket(uuid.constData(), c.tableId, extra)});
        const Got<TableHierarchyResponse> got = load();
        ASSERT_FALSE(got.error);
        const TableElement table = elementOf(*got.value, 103);
        EXPECT_EQ(table.status, c.marks ? TableStatus::occupied : TableStatus::free);
        // One ticket even where no table is marked: a bad table id does not drop the ticket from
        // the answer, and the closed tickets of earlier rows are no longer in it.
        EXPECT_EQ(got.value->tickets.size(), qsizetype(1));
        // Closed again: the next row starts from a free plan.
        hook("tables", QJsonObject{{"tickets", QJsonArray{QJsonObject{{"uuid", QString::fromLatin1(uuid)}, {"status", "COMPLETED"}}}}});
    }
}

TEST_F(TablesBackoffice, ClosedTicketsNeverReachThePlanAndTheLastTicketWins) {
    // Two tickets share table 3, and the order of this list decides: the later one, "second",
    // supplies both the id and the number. The completed ticket at table 4 leaves element 104
    // free.
    addTickets({ticket("closed-1", 4, {{"status", "COMPLETED"}}), ticket("first", 3), ticket("second", 3)});
    const Got<TableHierarchyResponse> got = load();
    ASSERT_FALSE(got.error);
    EXPECT_EQ(elementOf(*got.value, 104).status, TableStatus::free);
    const TableElement table = elementOf(*got.value, 103);
    EXPECT_EQ(table.status, TableStatus::occupied);
    EXPECT_EQ(table.currentTicketId, QStringLiteral("second"));
    EXPECT_EQ(table.currentTicketNumber, QStringLiteral("N-second"));
}

TEST_F(TablesBackoffice, TicketOfAnotherRegister) {
    // The three blocks below all load this same ticket. The one that clears the preferences comes
    // last, because it takes away the register id the others depend on.
    addTickets({ticket("other", 3, {{"cashRegisterId", 2}, {"staffId", 3}})});
    {
        SCOPED_TRACE("with the register names");
        const Got<TableHierarchyResponse> got = load();
        ASSERT_FALSE(got.error);
        const TableElement table = elementOf(*got.value, 103);
        EXPECT_EQ(table.status, TableStatus::occupied);
        // The table counts as occupied and shows the ticket's number, but gives no ticket id when
        // the ticket belongs to another register.
        EXPECT_FALSE(table.currentTicketId);
        EXPECT_EQ(table.currentTicketNumber, QStringLiteral("N-other"));
        EXPECT_EQ(table.occupiedByCashRegisterId, 2);
        EXPECT_EQ(table.occupiedByCashRegisterName, QStringLiteral("Bar"));
        EXPECT_EQ(table.occupiedByStaffId, 3);
        EXPECT_EQ(table.occupiedByStaffName, QStringLiteral("Maria"));
    }
    {
        SCOPED_TRACE("the names refused");
        // The names are only an addition: when they cannot be fetched the load still succeeds, and
        // the register's number is put into a stand-by name.
        refuse("GET", "^/cashRegisters$", 500, QJsonObject{{"message", "down"}});
        LogCapture log;
        const Got<TableHierarchyResponse> got = load();
        ASSERT_FALSE(got.error);
        EXPECT_EQ(elementOf(*got.value, 103).occupiedByCashRegisterName, QStringLiteral("Cash Register #2"));
        EXPECT_TRUE(log.contains(QStringLiteral("TableRemoteDataSource: Failed to fetch cash register names: ")));
        // Lifted so that the names are available again, which ties the empty fields in the next
        // block to the cleared register id and not to this refusal.
        hook("refuse", QJsonObject{{"routes", QJsonArray()}});
    }
    {
        SCOPED_TRACE("no register of our own");
        // Without an id of its own the till cannot tell foreign tickets apart, so the ticket is
        // shown like one of its own, with its id and no occupier.
        prefs.clear();
        const Got<TableHierarchyResponse> got = load();
        ASSERT_FALSE(got.error);
        const TableElement table = elementOf(*got.value, 103);
        EXPECT_EQ(table.status, TableStatus::occupied);
        EXPECT_EQ(table.currentTicketId, QStringLiteral("other"));
        EXPECT_FALSE(table.occupiedByCashRegisterId);
        EXPECT_FALSE(table.occupiedByStaffName);
    }
}

TEST_F(TablesBackoffice, BookingsReserveWithinTwoHoursOrWhileRunning) {
    // Taken once and used for every offset, so the rows near a limit depend on the clock standing
    // still during the loads.
    const QDateTime now = clock.now();
    // A future start reserves within 120 minutes, hence 119 and 121. A past one reserves while it
    // runs: without a length it counts 60 minutes, so 50 minutes ago still holds and 61 does not,
    // while a start 100 minutes ago with 120 has 20 left. A start equal to now is neither ahead
    // nor running. A length of 2e17 minutes is 1.2e19 seconds, past the range of a signed 64-bit
    // integer, and must still count as running.
    const struct {
        const char* name;
        QJsonObject booking;
        bool reserves;
    } cases[] = {
        {"pending in 119 min", booking("b119", now, 119, "PENDING"), true},
        {"pending in 121 min", booking("b121", now, 121, "PENDING"), false},
        {"started 50 min ago, no duration", booking("b-50", now, -50, "PENDING"), true},
        {"started 61 min ago, no duration", booking("b-61", now, -61, "PENDING"), false},
        {"confirmed and running", booking("run", now, -100, "CONFIRMED", 103, {{"duration", 120}}), true},
        {"running with a length beyond any day", booking("huge", now, -100, "CONFIRMED", 103, {{"duration", 2e17}}), true},
        {"a length of nothing counts an hour", booking("zero", now, -30, "CONFIRMED", 103, {{"duration", 0}}), true},
        {"accepted soon", booking("acc", now, 30, "ACCEPTED"), true},
        {"created in lower case", booking("cre", now, 30, "created"), true},
        {"starts exactly now", booking("now", now, 0, "PENDING"), false},
        {"cancelled", booking("can", now, 30, "CANCELLED"), false},
        {"seated", booking("sea", now, 30, "SEATED"), false},
        {"no status", booking("nos", now, 30, ""), false},
        {"table 0", booking("t0", now, 30, "PENDING", 0), false},
        {"book_time only", booking("old", now, 30, "PENDING", 103, {{"book_time", utc(now.addSecs(1800))}}, {"bookTime"}), false},
        // A booking names the element: table id 3 is another id space.
        {"table by its properties id", booking("pid", now, 30, "PENDING", 3), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Nothing is cleaned up between rows. The rows expecting a free table rely on this call
        // replacing the previous booking, since "b119" would otherwise keep the table reserved.
        putBookings({c.booking});
        const Got<TableHierarchyResponse> got = load();
        ASSERT_FALSE(got.error);
        EXPECT_EQ(elementOf(*got.value, 103).status, c.reserves ? TableStatus::reserved : TableStatus::free);
    }

    // Checks the less usual forms: the guests come from numberOfGuests when guests is absent, 90.7
    // minutes is cut to 90, and the lower-case status is stored in capitals.
    putBookings({booking("full", now, 45, "pending", 103, {{"numberOfGuests", 5}, {"duration", 90.7}}, {"guests"})});
    const Got<TableHierarchyResponse> got = load();
    ASSERT_FALSE(got.error);
    const TableElement table = elementOf(*got.value, 103);
    EXPECT_EQ(table.bookingId, QStringLiteral("full"));
    EXPECT_EQ(table.bookingTime, utc(now.addSecs(45 * 60)));
    EXPECT_EQ(table.bookingCustomerName, QStringLiteral("Oksana"));
    EXPECT_EQ(table.bookingCustomerPhone, QStringLiteral("+380501112233"));
    EXPECT_EQ(table.bookingGuests, 5);
    EXPECT_EQ(table.bookingDuration, 90);
    EXPECT_EQ(table.bookingStatus, QStringLiteral("PENDING"));
    // A reservation fills the booking fields only.
    EXPECT_FALSE(table.currentTicketId);
}

TEST_F(TablesBackoffice, OccupiedWinsOverReservedAndBadBookingsAreSkipped) {
    const QDateTime now = clock.now();
    // Table 3 is element 103, so this ticket and the booking "soon" meet on one element.
    addTickets({ticket("seated", 3)});
    // Two kinds of bad value are treated differently: 2.5 guests makes the whole booking
    // unreadable, while the text "long" as a length only falls back to the default. "fine" comes
    // last to show that reading goes on after a skipped one.
    putBookings({booking("soon", now, 30, "PENDING", 103), booking("half-guest", now, 30, "PENDING", 104, {{"guests", 2.5}}),
                 booking("long", now, 30, "PENDING", 105, {{"duration", "long"}}), booking("fine", now, 30, "PENDING", 106)});
    LogCapture log;
    const Got<TableHierarchyResponse> got = load();
    ASSERT_FALSE(got.error) << thrown(got.error).message.toStdString();
    const TableElement table = elementOf(*got.value, 103);
    EXPECT_EQ(table.status, TableStatus::occupied);
    // The booking's details are left off as well, not just its status.
    EXPECT_FALSE(table.bookingId);
    EXPECT_EQ(elementOf(*got.value, 104).status, TableStatus::free);
    // A length that is no number counts an hour, as every reader of the booking takes it.
    EXPECT_EQ(elementOf(*got.value, 105).status, TableStatus::reserved);
    EXPECT_EQ(elementOf(*got.value, 105).bookingDuration, 60);
    EXPECT_EQ(elementOf(*got.value, 106).status, TableStatus::reserved);
    EXPECT_TRUE(log.contains(QStringLiteral("Skipped booking half-guest")));
}

// A plan whose element ids and table ids cross (element 3 is table 4, element 4 is table 3):
// a ticket marks the element of its table id only, a booking the element of its element id only.
TEST_F(TablesBackoffice, CrossedIdsMarkOneElementEach) {
    // The first argument is what a booking names, the second what a ticket names. Angle, radius
    // and number of guests are left out, and the plan loads without them.
    const auto element = [](qint64 id, qint64 tableId, const char* label) {
        return QJsonObject{{"id", id}, {"type", "square"},
                           {"properties", QJsonObject{{"id", tableId}, {"x", 0}, {"y", 0}, {"width", 100}, {"height", 100},
                                                      {"label", label}, {"numbering", tableId}}}};
    };
    // Puts this one-room plan in place of the demo plan, so the ids 3 and 4 in the checks below
    // are its element ids.
    hook("tables", QJsonObject{{"floors", QJsonArray{QJsonObject{
                                              {"id", 1}, {"floor", 1}, {"floorName", "Ground floor"},
                                              {"rooms", QJsonArray{QJsonObject{{"id", 1}, {"title", "Hall"},
                                                                               {"elements", QJsonArray{element(3, 4, "Four"),
                                                                                                       element(4, 3, "Three")}}}}}}}}});
    const QDateTime now = clock.now();
    // The same number leads to opposite elements: a ticket at 3 occupies element 4, whose table id
    // is 3, while a booking of 3 reserves element 3. Each row also checks that the other element
    // stays free.
    const struct {
        const char* name;
        QJsonArray tickets;
        QJsonArray bookings;
        TableStatus element3;
        TableStatus element4;
    } cases[] = {
        {"a ticket at table 3", {ticket("crossed-3", 3)}, {}, TableStatus::free, TableStatus::occupied},
        {"a ticket at table 4", {ticket("crossed-4", 4)}, {}, TableStatus::occupied, TableStatus::free},
        {"a booking of element 3", {}, {booking("b-3", now, 30, "PENDING", 3)}, TableStatus::reserved, TableStatus::free},
        {"a booking of element 4", {}, {booking("b-4", now, 30, "PENDING", 4)}, TableStatus::free, TableStatus::reserved},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        addTickets(c.tickets);
        putBookings(c.bookings);
        const Got<TableHierarchyResponse> got = load();
        ASSERT_FALSE(got.error) << thrown(got.error).message.toStdString();
        EXPECT_EQ(elementOf(*got.value, 3).status, c.element3);
        EXPECT_EQ(elementOf(*got.value, 4).status, c.element4);
        // Closed again: the next row starts from a free plan.
        QJsonArray closed;
        // Tickets are closed by uuid alone. For the booking rows this list stays empty, and the
        // reset of the bookings below does the work.
        for (const QJsonValue& t : c.tickets)
            closed.append(QJsonObject{{"uuid", t.toObject().value("uuid")}, {"status", "COMPLETED"}});
        hook("tables", QJsonObject{{"tickets", closed}, {"bookings", QJsonArray()}});
    }
}

TEST_F(TablesBackoffice, BookingSearchFailureFallsBackToTheHierarchyBookings) {
    ScopedZone zone("Europe/Kyiv");
    // 00:30 local: a booking of yesterday 23:30 is still running.
    clock.set(QDateTime(QDate(2026, 3, 12), QTime(22, 30), Qt::UTC));
    const QDateTime now = clock.now();
    // It runs from 23:30 on the 12th to 01:30 on the 13th, an hour past the clock's 00:30. The
    // search finds it only because its window opens a day before today.
    putBookings({booking("late", now, -60, "ACCEPTED", 103, {{"duration", 120}})});
    const struct {
        const char* name;
        // Zero puts no refusal in place and lets the back office answer by itself.
        int searchStatus;
        // An error and an empty answer part ways here. A 500 makes the load use the bookings that
        // came with the hierarchy, so the table stays reserved; a 204 is taken as a valid "no
        // bookings", so it is free.
        bool reserves;
    } cases[] = {
        {"search answers: last evening's booking still runs", 0, true},
        {"search 500: the hierarchy's own, unfiltered", 500, true},
        {"search 204: none", 204, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.searchStatus) refuse("POST", "^/bookings/search$", c.searchStatus, QJsonObject{{"message", "no"}});
        LogCapture log;
        const Got<TableHierarchyResponse> got = load();
        ASSERT_FALSE(got.error);
        EXPECT_EQ(elementOf(*got.value, 103).status, c.reserves ? TableStatus::reserved : TableStatus::free);
        // Checked in every row, so the fallback message must also be absent when the search
        // answers or returns 204.
        EXPECT_EQ(log.contains(QStringLiteral("Failed to fetch bookings with status, using table-hierarchy data")),
                  c.searchStatus == 500);
        hook("refuse", QJsonObject{{"routes", QJsonArray()}});
    }
}

TEST_F(TablesBackoffice, HierarchyFailuresAndABadElement) {
    // Shared by the 204 and by all the answers of a wrong shape: the caller sees one general
    // message without a status, whatever part could not be read.
    const QString unexpected = QStringLiteral("Unexpected error occurred while fetching table hierarchy");
    // Only the refusals with a message of their own keep it: a 401 becomes its own exception type
    // without a status, a 503 keeps the number 503. A room without an id, or rooms that are no
    // list, fail the whole load, unlike the bad element tested further down.
    const struct {
        const char* name;
        int status;
        QJsonValue body;
        Thrown expected;
    } cases[] = {
        {"204", 204, QJsonValue(QJsonValue::Undefined), {"ServerException", unexpected, std::nullopt}},
        {"401 with message", 401, QJsonObject{{"message", "Token expired"}},
         {"UnauthorizedException", "Unauthorized: Token expired", std::nullopt}},
        {"answer not an object", 200, QJsonArray{1, 2}, {"ServerException", unexpected, std::nullopt}},
        {"room without id", 200,
         QJsonObject{{"floors", QJsonArray{QJsonObject{{"id", 1}, {"floor", 1}, {"rooms", QJsonArray{QJsonObject{{"title", "Hall"}}}}}}}},
         {"ServerException", unexpected, std::nullopt}},
        {"rooms not a list", 200, QJsonObject{{"floors", QJsonArray{QJsonObject{{"id", 1}, {"floor", 1}, {"rooms", 5}}}}},
         {"ServerException", unexpected, std::nullopt}},
        {"503", 503, QJsonObject{{"message", "Maintenance"}}, {"ServerException", "Server error: Maintenance", 503}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows do not lift their refusals, so each relies on the new answer taking over from
        // the one before on the same path.
        refuse("POST", "^/tables/table-hierarchy-search$", c.status, c.body);
        const Got<TableHierarchyResponse> got = load();
        const Thrown error = thrown(got.error);
        EXPECT_EQ(error.type, c.expected.type);
        EXPECT_EQ(error.message, c.expected.message);
        EXPECT_EQ(error.status, c.expected.status);
    }
    // The plan below has to come from the back office itself, so the last refusal must be gone
    // first.
    hook("refuse", QJsonObject{{"routes", QJsonArray()}});

    // An element without "width": left out, the rest of the room shown.
    const QJsonObject plan{{"floors", QJsonArray{QJsonObject{
        {"id", 1}, {"floor", 1}, {"floorName", "G"},
        {"rooms", QJsonArray{QJsonObject{{"id", 1}, {"title", "Hall"}, {"elements", QJsonArray{
            QJsonObject{{"id", 101}, {"type", "square"}, {"properties", QJsonObject{{"id", 1}, {"x", 0}, {"y", 0}, {"height", 9}, {"numbering", 1}}}},
            QJsonObject{{"id", 102}, {"type", "round"}, {"properties", QJsonObject{{"id", 2}, {"x", 0}, {"y", 0}, {"width", 9}, {"height", 9}, {"numbering", 2}}}}}}}}}}}}};
    hook("tables", QJsonObject{{"floors", plan.value("floors")}});
    LogCapture log;
    const Got<TableHierarchyResponse> got = load();
    ASSERT_FALSE(got.error) << thrown(got.error).message.toStdString();
    // Fatal, as the next line indexes the list. Element 101 is dropped and 102, which follows it,
    // is kept.
    ASSERT_EQ(got.value->floors[0].rooms[0].elements.size(), 1);
    EXPECT_EQ(got.value->floors[0].rooms[0].elements[0].id, 102);
    EXPECT_TRUE(log.contains(QStringLiteral("Failed to parse element: ")));
}

TEST_F(TablesBackoffice, FloorsAsAListOrUnderData) {
    // This is the back office's own answer, with the list inside an object; its result serves as
    // the yardstick for the bare list below.
    const Got<QList<FloorModel>> wrapped = run(source->getFloors());
    ASSERT_FALSE(wrapped.error) << thrown(wrapped.error).message.toStdString();
    ASSERT_EQ(wrapped.value->size(), 2);
    EXPECT_EQ(wrapped.value->at(0).name, QStringLiteral("Ground floor"));
    EXPECT_EQ(wrapped.value->at(1).tables.size(), 5);

    QJsonArray bare;
    // The bare list is made by writing the loaded floors back to JSON, so the comparison below
    // also depends on toJson() keeping every field that equality looks at.
    for (const FloorModel& floor : *wrapped.value) bare.append(floor.toJson());
    bare.append(QJsonObject{{"id", 9}});  // unreadable: skipped
    refuse("GET", "^/tables/floors$", 200, bare);
    const Got<QList<FloorModel>> plain = run(source->getFloors());
    ASSERT_FALSE(plain.error);
    // Equal lists show that the entry with only an id was left out without failing the others or
    // changing their order.
    EXPECT_EQ(*plain.value, *wrapped.value);

    // For floors a 204 is an error and not an empty list, unlike the booking search, where it
    // means there are none.
    refuse("GET", "^/tables/floors$", 204);
    EXPECT_EQ(thrown(run(source->getFloors()).error).message, QStringLiteral("Unexpected error occurred while fetching floors"));
}

TEST_F(TablesBackoffice, TablesFlattenedAndFiltered) {
    // Table 12, given by its table id; it is the only occupied one, which the status filter below
    // relies on.
    addTickets({ticket("on-t2", 12)});
    const Got<QList<TableModel>> all = run(source->getTables());
    ASSERT_FALSE(all.error);
    // The flat list has 15 rows where tableCount() gives 13 for the demo plan, so the two numbers
    // cannot stand in for each other.
    ASSERT_EQ(all.value->size(), 15);
    const TableModel& first = all.value->first();
    // Row ids are table ids turned into text, not element ids: the ticket at table 12 appears
    // below on the row "12".
    EXPECT_EQ(first.id, QStringLiteral("1"));
    EXPECT_EQ(first.floorId, QStringLiteral("1"));
    EXPECT_EQ(first.roomName, QStringLiteral("Hall"));
    EXPECT_EQ(first.shape, QStringLiteral("square"));
    EXPECT_FALSE(first.propertiesId);

    // An absent floor means all floors, so here the status alone narrows the list.
    const Got<QList<TableModel>> occupied = run(source->getTables(std::nullopt, QStringLiteral("OCCUPIED")));
    ASSERT_FALSE(occupied.error);
    ASSERT_EQ(occupied.value->size(), 1);
    EXPECT_EQ(occupied.value->first().id, QStringLiteral("12"));
    EXPECT_EQ(occupied.value->first().currentTicketId, QStringLiteral("on-t2"));

    // The floor is given by its id as text, and the loop checks that no row of another floor slips
    // in.
    const Got<QList<TableModel>> terrace = run(source->getTables(QStringLiteral("2")));
    ASSERT_FALSE(terrace.error);
    EXPECT_EQ(terrace.value->size(), 5);
    for (const TableModel& row : *terrace.value) EXPECT_EQ(row.floorName, QStringLiteral("Terrace"));

    // Refusing the hierarchy search is enough to break getTables(), which is built on it. The 401
    // comes out as a general ServerException here, whereas load() reports the same status as an
    // UnauthorizedException.
    refuse("POST", "^/tables/table-hierarchy-search$", 401, QJsonObject{{"message", "gone"}});
    const Thrown error = thrown(run(source->getTables()).error);
    EXPECT_EQ(error.type, QStringLiteral("ServerException"));
    EXPECT_EQ(error.message, QStringLiteral("Unexpected error occurred while fetching tables"));
}

}  // namespace
