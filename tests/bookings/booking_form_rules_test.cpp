/*
 * Checks the rules behind the booking form with tables of cases: whether a table is taken at a
 * time, which tables a floor and room offer, how a stored phone is split, and which time and day
 * the form opens on. Small builders make the models, and the tests compare ids or values and print
 * the case name or stored text on a failure. The one-table conflict rule is tested first with
 * hand-worked answers, then serves as the yardstick for the rule that marks many tables at once.
 */
#include "domain/bookings/booking_rules.h"
#include "presentation/widgets/common/phone_split.h"
#include "support/scoped_zone.h"

#include <gtest/gtest.h>

using namespace quenla;
using quenla::test::ScopedZone;

namespace {

const QDate kDay(2025, 3, 14);

// The defaults describe an hour-long pending booking on kDay, so a row spells out just what it is
// about.
BookingModel booking(const char* id, const char* table, const char* time, std::optional<qint64> duration = 60,
                     const char* status = "PENDING", QDate day = kDay) {
    BookingModel b;
    b.id = QString::fromLatin1(id);
    b.tableId = QString::fromLatin1(table);
    b.bookingTime = QString::fromLatin1(time);
    b.duration = duration;
    b.status = QString::fromLatin1(status);
    // The date is left at midnight, so the start must come from the bookingTime text. A rule
    // reading the hour from bookingDate would place these bookings at 00:00 and fail the 18:00
    // rows.
    b.bookingDate = QDateTime(day, QTime(0, 0), Qt::LocalTime);
    return b;
}

struct ConflictCase {
    const char* name;
    QList<BookingModel> bookings;
    QTime at;
    const char* expected;  // id of the conflicting booking, or "" for none
    const char* skip = "";
    const char* table = "7";
};

// The asked time opens a window of one hour, and a window's end is not part of it. Against a
// booking from 18:00 to 19:00, asking for 19:00 or 17:00 merely touches, while 17:01 runs to 18:01
// and conflicts.
TEST(BookingConflict, WindowsOfAnHourOnTheSameTable) {
    // Neighbouring days count when a window crosses midnight: 23:30 plus 90 minutes ends at 01:00,
    // so 00:30 is taken, and asking for 23:30 runs to 00:30, over the next day's 00:15. The huge
    // length would overflow 64 bits once turned into milliseconds, so it must be capped at a day
    // before any such sum; yesterday's 18:00 then blocks until 18:00 today.
    const QList<ConflictCase> cases = {
        {"after an hour-long booking", {booking("a", "7", "18:00")}, QTime(19, 0), ""},
        {"a minute inside it", {booking("a", "7", "18:00")}, QTime(18, 59), "a"},
        {"touching before it", {booking("a", "7", "18:00")}, QTime(17, 0), ""},
        {"overlapping before it", {booking("a", "7", "18:00", std::nullopt)}, QTime(17, 1), "a"},
        {"no duration counts an hour", {booking("a", "7", "18:00", std::nullopt)}, QTime(18, 59), "a"},
        {"longer booking", {booking("a", "7", "18:00", 120)}, QTime(19, 30), "a"},
        {"cancelled in any spelling",
         {booking("a", "7", "18:00", 60, "cancelled"), booking("b", "7", "18:00", 60, "Canceled"),
          booking("c", "7", "18:00", 60, "completed"), booking("d", "7", "18:00", 60, "no_show")},
         QTime(18, 0),
         ""},
        {"confirmed blocks", {booking("a", "7", "18:00", 60, "accepted")}, QTime(18, 0), "a"},
        {"start without a colon", {booking("a", "7", "1800")}, QTime(18, 0), ""},
        {"hour no number counts as 0", {booking("a", "7", "xx:30")}, QTime(0, 45), "a"},
        {"another table", {booking("a", "8", "18:00")}, QTime(18, 0), ""},
        {"table text compared exactly", {booking("a", "07", "18:00")}, QTime(18, 0), ""},
        {"another day", {booking("a", "7", "18:00", 60, "PENDING", kDay.addDays(1))}, QTime(18, 0), ""},
        {"the edited booking itself", {booking("a", "7", "18:00"), booking("b", "7", "18:30")}, QTime(18, 0), "b", "a"},
        {"first overlapping in list order", {booking("b", "7", "18:30"), booking("a", "7", "18:00")}, QTime(18, 10), "b"},
        {"last evening's booking still running", {booking("a", "7", "23:30", 90, "PENDING", kDay.addDays(-1))}, QTime(0, 30), "a"},
        {"last evening's booking over by then", {booking("a", "7", "23:00", 60, "PENDING", kDay.addDays(-1))}, QTime(0, 0), ""},
        {"just after midnight", {booking("a", "7", "00:15", 60, "PENDING", kDay.addDays(1))}, QTime(23, 30), "a"},
        {"a length beyond any day counts as a day", {booking("a", "7", "18:00", 200'000'000'000'000'000)}, QTime(18, 30), "a"},
        {"a day-long booking into the next day", {booking("a", "7", "18:00", 200'000'000'000'000'000, "PENDING", kDay.addDays(-1))},
         QTime(17, 30), "a"},
        {"a length of nothing counts an hour", {booking("a", "7", "18:00", 0)}, QTime(18, 30), "a"},
    };
    for (const ConflictCase& c : cases) {
        const auto found = bookingConflict(c.bookings, QString::fromLatin1(c.table), kDay, c.at, QString::fromLatin1(c.skip));
        // QString compares null and empty as equal, so "no conflict" matches an expected "".
        EXPECT_EQ(found ? found->id : QString(), QString::fromLatin1(c.expected)) << c.name;
    }
    // A booking with no table must not match an empty table text, which a plain fallback to an
    // empty string would do.
    BookingModel noTable = booking("a", "7", "18:00");
    noTable.tableId.reset();
    EXPECT_FALSE(bookingConflict({noTable}, QString(), kDay, QTime(18, 0)));
}

// The night the clocks go forward (03:00 becomes 04:00 in Kyiv): windows are local times of the
// day, as the booking is sent, so one before the gap and one after it are compared truly.
TEST(BookingConflict, WindowsOnTheSpringForwardNight) {
    // Set before any date is built, because the bookings below use Qt::LocalTime and depend on the
    // zone in force.
    const ScopedZone zone("Europe/Kyiv");
    const QDate night(2026, 3, 29);
    const auto on = [&](const char* time, qint64 minutes) {
        const QTime at = QTime::fromString(QString::fromLatin1(time), QStringLiteral("HH:mm"));
        BookingModel b = booking("a", "7", time, minutes, "PENDING", night);
        // Here bookingDate carries the real start as well, unlike in booking(), which leaves it at
        // midnight.
        b.bookingDate = QDateTime(night, at, Qt::LocalTime);
        return b;
    };
    // Lengths are elapsed time, so the missing hour is skipped: from 02:30, 30 minutes reach the
    // gap and the other 90 run from 04:00 to 05:30. Adding 120 minutes on the clock face would
    // give 04:30 and miss the conflict at 05:00.
    const struct {
        const char* name;
        BookingModel stored;
        QTime at;
        const char* expected;
    } cases[] = {
        {"two hours from 02:30 run to 05:30", on("02:30", 120), QTime(5, 0), "a"},
        {"two and a half hours from 01:30 run to 05:00", on("01:30", 150), QTime(4, 30), "a"},
        {"an hour from 02:30 runs to 04:30, over 04:00", on("04:00", 60), QTime(2, 30), "a"},
        {"an hour from 02:00 ends at 04:00", on("04:00", 60), QTime(2, 0), ""},
        {"after the gap, touching", on("05:00", 60), QTime(4, 0), ""},
        {"after the gap, overlapping", on("05:00", 60), QTime(4, 30), "a"},
    };
    for (const auto& c : cases) {
        const auto found = bookingConflict({c.stored}, QStringLiteral("7"), night, c.at);
        EXPECT_EQ(found ? found->id : QString(), QString::fromLatin1(c.expected)) << c.name;
    }
}

// The tiles of a room are marked at once; each table must get what the one-table rule gives.
TEST(BookingConflict, TilesMarkedAtOnceAsOneByOne) {
    // Table 7 has two overlapping bookings, so list order matters. Tables 9, 10 and 11 hold ones
    // that must not block: cancelled, unreadable start, next day.
    const QList<BookingModel> busyDay = {booking("a", "7", "18:00"),           booking("b", "8", "18:30", 90),
                                         booking("c", "7", "18:20", 60),        booking("d", "9", "18:00", 60, "cancelled"),
                                         booking("e", "07", "18:00"),           booking("f", "10", "1800"),
                                         booking("g", "8", "17:00", std::nullopt), booking("h", "11", "18:00", 60, "PENDING", kDay.addDays(1))};
    // With "a" skipped, table 7 falls through to "c", which runs from 18:20 to 19:20. That is why
    // 19:15 still conflicts there and 19:20 does not, while "b" holds table 8 until 20:00 in both.
    const struct {
        const char* name;
        QList<BookingModel> bookings;
        QTime at;
        const char* skip;
    } cases[] = {
        {"a busy day", busyDay, QTime(18, 10), ""},
        {"a busy day, the first of table 7 edited", busyDay, QTime(18, 10), "a"},
        {"a busy day, later", busyDay, QTime(19, 15), ""},
        {"a busy day, touching", busyDay, QTime(19, 20), ""},
        {"no bookings", {}, QTime(18, 0), ""},
    };
    const QStringList tables = {"7", "8", "9", "10", "11", "07", "12", ""};
    for (const auto& c : cases) {
        const QHash<QString, BookingModel> marked = conflictsByTable(c.bookings, tables, kDay, c.at, QString::fromLatin1(c.skip));
        for (const QString& table : tables) {
            const auto one = bookingConflict(c.bookings, table, kDay, c.at, QString::fromLatin1(c.skip));
            EXPECT_EQ(marked.contains(table), one.has_value()) << c.name << " table " << table.toStdString();
            // Presence is compared first; this guard keeps a mismatch from dereferencing an empty
            // result or comparing with the default model that value() returns for a missing key.
            if (one && marked.contains(table)) {
                EXPECT_EQ(marked.value(table), *one) << c.name << " table " << table.toStdString();
            }
        }
        // The reverse check: no table outside the asked list may be marked.
        for (const QString& key : marked.keys()) EXPECT_TRUE(tables.contains(key)) << c.name;
    }
    // Table 7 at 18:10 meets "a" and "c"; the first in list order is named.
    EXPECT_EQ(conflictsByTable(busyDay, tables, kDay, QTime(18, 10)).value("7").id, QStringLiteral("a"));
}

TableElement element(qint64 id, const char* type = "square") {
    TableElement e;
    e.id = id;
    e.type = QString::fromLatin1(type);
    return e;
}

// Keeps the order, so the comparison also pins the sequence of the offered tables, not just which
// ones they are.
QList<qint64> ids(const QList<TableElement>& elements) {
    QList<qint64> out;
    for (const auto& e : elements) out << e.id;
    return out;
}

// Bars and sofas are left out, and "ROUND" is kept, so the type is matched without regard to case.
TEST(BookingConflict, TablesOfferedByFloorAndRoomWithoutBars) {
    const QList<FloorHierarchy> plan = {
        FloorHierarchy{1, 1, QStringLiteral("Ground"),
                       {RoomModel{10, QStringLiteral("Hall"), {element(1), element(2, "round"), element(3, "bar")}},
                        RoomModel{11, QStringLiteral("Terrace"), {element(4), element(5, "sofa")}}}},
        FloorHierarchy{2, 2, QStringLiteral("Roof"), {RoomModel{20, QStringLiteral("Top"), {element(6, "ROUND")}}}},
    };
    struct Case {
        const char* name;
        // An empty optional means no filter. When both are set both must hold, so room 10, which
        // lies on floor 1, yields nothing under floor 2.
        std::optional<qint64> floor, room;
        QList<qint64> expected;
    };
    const QList<Case> cases = {
        {"whole plan", std::nullopt, std::nullopt, {1, 2, 4, 6}},
        {"one floor", 1, std::nullopt, {1, 2, 4}},
        {"one room", 1, 11, {4}},
        {"unknown floor", 9, std::nullopt, {}},
        {"room of another floor", 2, 10, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(ids(bookableTables(plan, c.floor, c.room)), c.expected) << c.name;
}

TEST(BookingEditPhone, StoredPhoneNormalisedAndSplit) {
    // The order matters: "+1" belongs to two countries and the first listed, US, is expected.
    // "+1268" comes last yet must win over "+1", although 2685550100 would also fit the ten digits
    // of a US number.
    const QList<Country> countries = {
        {QStringLiteral("Ukraine"), QStringLiteral("UA"), QStringLiteral("+380"), QString(), 9, 9},
        {QStringLiteral("United States"), QStringLiteral("US"), QStringLiteral("+1"), QString(), 10, 10},
        {QStringLiteral("Canada"), QStringLiteral("CA"), QStringLiteral("+1"), QString(), 10, 10},
        {QStringLiteral("Antigua"), QStringLiteral("AG"), QStringLiteral("+1268"), QString(), 7, 7},
    };
    struct Case {
        const char* stored;
        const char* normalised;
        const char* country;  // code, "" for none
        const char* national;
    };
    // A leading 0 on a ten-digit number gains "+38", and 380 with nine more digits gains "+". Nine
    // bare digits stay as they are and get no country; with no country, the national part is the
    // whole normalised text, plus sign included.
    const QList<Case> cases = {
        {"0671234567", "+380671234567", "UA", "671234567"},
        {"(067) 123-45-67", "+380671234567", "UA", "671234567"},
        {"380671234567", "+380671234567", "UA", "671234567"},
        {"+380671234567", "+380671234567", "UA", "671234567"},
        {"+1 234 567 8900", "+12345678900", "US", "2345678900"},
        {"+1 268 555 0100", "+12685550100", "AG", "5550100"},
        {"671234567", "671234567", "", "671234567"},
        {"+999 123", "+999123", "", "+999123"},
        {"", "", "", ""},
        {"12", "12", "", "12"},
    };
    for (const Case& c : cases) {
        const QString stored = QString::fromLatin1(c.stored);
        EXPECT_EQ(normaliseBookingPhone(stored), QString::fromLatin1(c.normalised)) << c.stored;
        // Takes the raw stored text, so the split has to normalise it by itself.
        const PhoneSplit split = splitBookingPhone(stored, countries);
        EXPECT_EQ(split.country ? split.country->code : QString(), QString::fromLatin1(c.country)) << c.stored;
        EXPECT_EQ(split.national, QString::fromLatin1(c.national)) << c.stored;
    }
}

TEST(BookingEditTime, StoredStartAndPickerDays) {
    // Differs from each readable row's result, so falling back to now cannot pass for a parsed
    // time.
    const QTime now(14, 7);
    struct Case {
        const char* stored;
        QTime expected;
    };
    // Without a colon the whole text is dropped for now. With one, each half is judged alone: a
    // bad hour becomes 12 and a bad minute 0, so "ab:30" gives 12:30. The conflict rule differs,
    // counting such an hour as 0.
    const QList<Case> cases = {
        {"19:30", QTime(19, 30)}, {"9:5", QTime(9, 5)},  {"", now},           {"1930", now},
        {"ab:30", QTime(12, 30)}, {"25:00", QTime(12, 0)}, {"18:xx", QTime(18, 0)}, {"18:75", QTime(18, 0)},
    };
    for (const Case& c : cases) EXPECT_EQ(bookingTimeForForm(QString::fromLatin1(c.stored), now), c.expected) << c.stored;
    EXPECT_EQ(bookingTimeText(QTime(9, 5)), QStringLiteral("09:05"));

    // The start day is held between today and 365 days on, and an invalid date gives today.
    const QDate today(2025, 3, 14);
    EXPECT_EQ(pickerStartDay(today.addDays(-3), today), today);
    EXPECT_EQ(pickerStartDay(QDate(), today), today);
    EXPECT_EQ(pickerStartDay(today.addDays(10), today), today.addDays(10));
    EXPECT_EQ(pickerStartDay(today.addDays(400), today), today.addDays(365));
}

}  // namespace
