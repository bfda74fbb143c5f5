/*
 * Checks how a booking record is read, written, compared and sorted, and how the remote source
 * turns transport failures and search answers into exceptions and lists. JSON literals go through
 * two readers, one for cached and one for server data, and the result is held against an expected
 * record. A fully filled booking then serves both the write-and-read-back test and the equality
 * test. In the reader test the zone and the fake clock have to be in place before the expected
 * dates are built, because those dates depend on them. The helpers build fresh values, so the
 * tests pass nothing on to one another.
 */
#include "core/errors/exceptions.h"
#include "data/datasources/remote/booking_remote_data_source.h"
#include "data/models/booking_model.h"
#include "session/shifts/shift_test_support.h"
#include "support/fake_clock.h"
#include "support/scoped_zone.h"

#include <QJsonDocument>

#include <algorithm>

#include <gtest/gtest.h>

using namespace quenla;
using namespace quenla::test;

namespace {

// Text that does not parse gives an empty object rather than an error, so a typo in a literal
// shows up as a record made of defaults.
QJsonObject object(const char* json) { return QJsonDocument::fromJson(QByteArray(json)).object(); }

// The wall time is taken in whatever zone is in force, so a test that pins a zone has to do so
// before it calls this.
QDateTime local(int hour, int minute) { return QDateTime(QDate(2025, 3, 14), QTime(hour, minute), Qt::LocalTime); }

// What a read gives of the fields that carry rules; none when the read fails.
struct Read {
    QString id;
    QString name;
    qint64 guests;
    QDateTime date;
    QString time;
    QString status;
    // Text even where the JSON holds a number: a tableId of 12 is expected as "12".
    std::optional<QString> tableId;
    std::optional<QString> note;
    // The length every reader of the booking reckons with.
    qint64 minutes = 60;
};

// Chooses between BookingModel::fromJson and BookingModel::fromServer. The two differ in defaults
// and strictness, so a case has to say which one it means.
enum class Reader { cache, server };

TEST(BookingRecord, ReadersTakeAliasesDefaultsAndZones) {
    const ScopedZone zone("Etc/GMT-2");  // two hours east of UTC
    // 08:00 UTC is 10:00 in the pinned zone, the same moment as the local value below; records
    // without a date are expected to carry it.
    const FakeClock clock(QDateTime(QDate(2025, 3, 14), QTime(8, 0), Qt::UTC));
    const QDateTime now = local(10, 0);
    // The readers fall back differently. Without guests the cache gives 1 and the server 2;
    // without a status they give "pending" and "PENDING". Without a date the cache drops even a
    // given "19:00", while the server keeps a usable time and otherwise gives "12:00". Guests of
    // 4.5 are cut to 4 from the cache but refused from the server. A length is held to 1440
    // minutes, 24 times 60, so 1e18 and 2e17 both read as one day.
    const struct {
        const char* name;
        Reader reader;
        const char* json;
        std::optional<Read> read;
    } cases[] = {
        {"cache: back-office spellings", Reader::cache,
         R"({"uuid": "b1", "name": "Anna", "guests": 3, "bookTime": "2025-03-14T18:30:00.000", "status": "ACCEPTED", "tableId": 12})",
         Read{"b1", "Anna", 3, local(18, 30), "18:30", "ACCEPTED", "12", std::nullopt}},
        {"cache: no guests reads 1, status pending", Reader::cache,
         R"({"id": "b2", "customerName": "Ira", "bookingDate": "2025-03-14T19:00:00.000", "bookingTime": "19:00"})",
         Read{"b2", "Ira", 1, local(19, 0), "19:00", "pending", std::nullopt, std::nullopt}},
        {"cache: 4.5 guests reads 4", Reader::cache, R"({"id": "b3", "numberOfGuests": 4.5, "bookingDate": "2025-03-14T19:00:00.000"})",
         Read{"b3", "", 4, local(19, 0), "19:00", "pending", std::nullopt, std::nullopt}},
        {"cache: no date gives now and no time", Reader::cache, R"({"id": "b4", "bookingTime": "19:00"})",
         Read{"b4", "", 1, now, "", "pending", std::nullopt, std::nullopt}},
        {"cache: a UTC date stays UTC", Reader::cache, R"({"id": "b5", "bookingDate": "2025-03-14T16:30:00.000Z"})",
         Read{"b5", "", 1, QDateTime(QDate(2025, 3, 14), QTime(16, 30), Qt::UTC), "16:30", "pending", std::nullopt, std::nullopt}},
        {"cache: guests as text fail", Reader::cache, R"({"id": "b6", "guests": "4"})", std::nullopt},
        {"cache: a length beyond any day is a day", Reader::cache, R"({"id": "b7", "duration": 1e18, "bookingDate": "2025-03-14T19:00:00.000"})",
         Read{"b7", "", 1, local(19, 0), "19:00", "pending", std::nullopt, std::nullopt, 1440}},
        {"server: 2 guests and 12:00 by default", Reader::server, R"({"uuid": "s1"})",
         Read{"s1", "", 2, now, "12:00", "PENDING", std::nullopt, std::nullopt}},
        {"server: a UTC time is read as local", Reader::server,
         R"({"uuid": "s2", "customer_name": "Oleh", "bookTime": "2025-03-14T16:30:00.000Z", "table_id": 12, "comment": "window"})",
         Read{"s2", "Oleh", 2, local(18, 30), "18:30", "PENDING", "12", "window"}},
        {"server: 19:45:00 is cut", Reader::server, R"({"id": 7, "bookingTime": "19:45:00", "status": "accepted"})",
         Read{"7", "", 2, now, "19:45", "accepted", std::nullopt, std::nullopt}},
        {"server: 1945 is no time", Reader::server, R"({"id": "s4", "bookingTime": "1945"})",
         Read{"s4", "", 2, now, "12:00", "PENDING", std::nullopt, std::nullopt}},
        {"server: a number is no time", Reader::server, R"({"id": "s5", "bookingTime": 1945})",
         Read{"s5", "", 2, now, "12:00", "PENDING", std::nullopt, std::nullopt}},
        {"server: guests as text fail", Reader::server, R"({"uuid": "s6", "guests": "4"})", std::nullopt},
        {"server: fractional guests fail", Reader::server, R"({"uuid": "s7", "guests": 4.5})", std::nullopt},
        {"server: a name that is a number fails", Reader::server, R"({"uuid": "s8", "name": 5})", std::nullopt},
        {"server: the booking's own length", Reader::server, R"({"uuid": "s9", "duration": 90})",
         Read{"s9", "", 2, now, "12:00", "PENDING", std::nullopt, std::nullopt, 90}},
        {"server: a length beyond any day is a day", Reader::server, R"({"uuid": "s10", "duration": 2e17})",
         Read{"s10", "", 2, now, "12:00", "PENDING", std::nullopt, std::nullopt, 1440}},
        {"server: a length that is no number is an hour", Reader::server, R"({"uuid": "s11", "duration": "90"})",
         Read{"s11", "", 2, now, "12:00", "PENDING", std::nullopt, std::nullopt, 60}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject json = object(c.json);
        // Deferring the read lets one expression serve both the failing and the succeeding cases.
        // The JSON is parsed before it, so what EXPECT_THROW catches comes from the reader alone.
        const auto readIt = [&] { return c.reader == Reader::cache ? BookingModel::fromJson(json) : BookingModel::fromServer(json); };
        if (!c.read) {
            EXPECT_THROW(readIt(), FormatException);
            // There is no expected record here, so going on to the comparisons would dereference
            // an empty optional.
            continue;
        }
        const BookingModel b = readIt();
        EXPECT_EQ(b.id, c.read->id);
        EXPECT_EQ(b.customerName, c.read->name);
        EXPECT_EQ(b.numberOfGuests, c.read->guests);
        EXPECT_EQ(b.bookingDate, c.read->date);
        // QDateTime equality looks at the instant, so 16:30 UTC would pass for 18:30 local in this
        // zone. The spec tells a cached date that stays UTC from a server date that is turned into
        // local time.
        EXPECT_EQ(b.bookingDate.timeSpec(), c.read->date.timeSpec());
        EXPECT_EQ(b.bookingTime, c.read->time);
        EXPECT_EQ(b.status, c.read->status);
        EXPECT_EQ(b.tableId, c.read->tableId);
        EXPECT_EQ(b.note, c.read->note);
        // minutes() gives the length after the default and the cap, not the raw duration: a
        // missing duration and "90" as text both give 60, while the number 90 gives 90.
        EXPECT_EQ(b.minutes(), c.read->minutes);
    }
}

// Sets the 20 fields that the cache form writes, with confirmedAt left empty so that a null is
// among them. Local and UTC dates are mixed, since both have to come back in their own spec. A
// field added to the model needs a value here too, or the round trip would merely compare one
// default with another.
BookingModel fullBooking() {
    BookingModel b;
    b.id = QStringLiteral("b-full");
    b.customerName = QStringLiteral("Anna");
    b.customerPhone = QStringLiteral("+380501234567");
    b.customerEmail = QStringLiteral("anna@example.com");
    b.numberOfGuests = 4;
    b.bookingDate = local(18, 30);
    b.bookingTime = QStringLiteral("18:30");
    b.status = QStringLiteral("PENDING");
    b.tableId = QStringLiteral("103");
    b.tableName = QStringLiteral("3");
    b.institutionId = QStringLiteral("1");
    // A form that joined its fields with marks like these would split the note; it has to come
    // back whole.
    b.note = QStringLiteral("by the window || and ;; quiet");
    b.userId = QStringLiteral("7");
    b.userName = QStringLiteral("Olena");
    b.duration = 90;
    b.cashRegisterId = 5;
    // The 250 milliseconds show whether fractions of a second are kept: a form cut to whole
    // seconds would not read back equal.
    b.createdAt = QDateTime(QDate(2025, 3, 1), QTime(9, 15, 30, 250), Qt::UTC);
    b.updatedAt = local(9, 0);
    b.confirmedAt = std::nullopt;
    b.cancelledAt = QDateTime(QDate(2025, 3, 2), QTime(8, 0), Qt::UTC);
    return b;
}

TEST(BookingRecord, CacheFormRoundTripsEqualWithNullsWritten) {
    const BookingModel b = fullBooking();
    const QJsonObject json = b.toJson();
    // Empty fields count as well: confirmed_at has no value in this booking and is still one of
    // the 20 keys.
    EXPECT_EQ(json.size(), 20);
    // A local time is written as bare wall time, with neither Z nor offset, and is read back as
    // local. The text is therefore the same in whatever zone the test runs. A UTC time carries a
    // Z, as created_at does.
    EXPECT_EQ(json["bookingDate"], "2025-03-14T18:30:00.000");
    EXPECT_EQ(json["created_at"], "2025-03-01T09:15:30.250Z");
    // A missing key would give an undefined value, for which isNull() is false, so this also
    // proves that the key is present.
    EXPECT_TRUE(json["confirmed_at"].isNull());
    EXPECT_EQ(BookingModel::fromJson(json), b);
    // Equal records must hash alike, or a hash container could not find a record again after it
    // went through the cache.
    EXPECT_EQ(qHash(BookingModel::fromJson(json)), qHash(b));

    BookingModel bare;
    // With no booking date the cache reader puts in the current time, and the record could not
    // come back equal.
    bare.bookingDate = local(12, 0);
    bare.createdAt = local(11, 0);
    const QJsonObject bareJson = bare.toJson();
    for (const char* key : {"customerEmail", "tableId", "note", "duration", "cashRegisterId", "updated_at", "cancelled_at"})
        EXPECT_TRUE(bareJson[key].isNull()) << key;
    EXPECT_EQ(BookingModel::fromJson(bareJson), bare);

    EXPECT_TRUE(b.toString().startsWith(
        QStringLiteral("BookingModel(id: b-full, customerName: Anna, customerPhone: +380501234567, customerEmail: anna@example.com, "
                       "numberOfGuests: 4, bookingDate: 2025-03-14 18:30:00.000, bookingTime: 18:30,")));
    // The printed form has a space where JSON has a T, but it keeps the Z of a UTC time and prints
    // an empty date as null.
    EXPECT_TRUE(b.toString().endsWith(QStringLiteral("confirmedAt: null, cancelledAt: 2025-03-02 08:00:00.000Z)")));
}

TEST(BookingRecord, EqualityTellsUtcFromLocal) {
    const BookingModel b = fullBooking();
    BookingModel sameInstantLocal = b;
    // This changes the time spec and keeps the instant.
    sameInstantLocal.createdAt = b.createdAt.toLocalTime();
    EXPECT_EQ(sameInstantLocal.createdAt, b.createdAt);  // one instant
    // Record equality has to look further than QDateTime's own ==. No zone is pinned here, so the
    // difference must hold even where local time runs level with UTC and the offsets agree.
    EXPECT_NE(sameInstantLocal, b);
    BookingModel otherNote = b;
    otherNote.note = std::nullopt;
    EXPECT_NE(otherNote, b);
    EXPECT_EQ(BookingModel(b), b);
}

// Letter case is ignored, and two pairs of spellings count as one status: accepted with CONFIRMED,
// and Canceled with CANCELLED. The first pair is tried both ways round, since either spelling may
// stand in the record or in the question.
TEST(BookingRecord, StatusMatchCountsSpellingsAsOne) {
    const struct {
        const char* status;
        const char* wanted;
        bool matches;
    } cases[] = {
        {"accepted", "CONFIRMED", true}, {"CONFIRMED", "accepted", true}, {"Canceled", "cancelled", true},
        {"CANCELLED", "CANCELED", true}, {"COMPLETED", "COMPLETED", true}, {"COMPLETED", "CONFIRMED", false},
        {"PENDING", "CONFIRMED", false}, {"no_show", "NO_SHOW", true},     {"SEATED", "seated", true},
        {"SEATED", "PENDING", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.status) + " wanted " + c.wanted);
        BookingModel b;
        b.status = QString::fromLatin1(c.status);
        EXPECT_EQ(b.matchesStatus(QString::fromLatin1(c.wanted)), c.matches);
    }
}

TEST(BookingRecord, SortByDayThenTimeTextThenInstant) {
    // The date and the time text are given apart because the order uses both: the day and the
    // final tie-break come from the date, the middle key from the text.
    const auto at = [](const char* id, QDateTime date, const char* time) {
        BookingModel b;
        b.id = QString::fromLatin1(id);
        b.bookingDate = std::move(date);
        b.bookingTime = QString::fromLatin1(time);
        return b;
    };
    // On 14 March "9:30" goes before "10:00" although its first character is greater, while "9:5"
    // goes after it, as plain text would. The two "10:00" records are 30 seconds apart and are
    // ordered by the instant. Yesterday's 23:00 and tomorrow's 08:00 show that the day outweighs
    // the time.
    QList<BookingModel> list{
        at("nine-five", local(9, 5), "9:5"),     at("ten", local(10, 0), "10:00"),
        at("nine-thirty", local(9, 30), "9:30"), at("tomorrow", local(8, 0).addDays(1), "08:00"),
        at("ten-later", local(10, 0).addSecs(30), "10:00"), at("yesterday", local(23, 0).addDays(-1), "23:00"),
    };
    // std::sort needs a strict order, so a three-way result of 0 has to become false. It does not
    // keep ties in their places, so the two ten o'clock records get a fixed order from the instant
    // alone.
    std::sort(list.begin(), list.end(), [](const BookingModel& a, const BookingModel& b) { return compareByBookingTime(a, b) < 0; });
    QStringList order;
    for (const BookingModel& b : list) order << b.id;
    EXPECT_EQ(order, (QStringList{"yesterday", "nine-thirty", "ten", "ten-later", "nine-five", "tomorrow"}));
    EXPECT_EQ(compareByBookingTime(list[1], list[1]), 0);
}

TEST(BookingTransport, EveryKindMapsToItsException) {
    using Kind = ApiError::Kind;
    // One kind can end in two exceptions: a connection error is a TimeoutException once the
    // request went and a NetworkException when it did not, which keeps a booking that may exist
    // apart from one that was not sent. A message in a JSON body goes into the text; for the 500
    // whose body is "<html>" the transport's own words stand in.
    const struct {
        const char* name;
        ApiError error;
        Thrown expected;
    } cases[] = {
        {"receive time-out", apiError(Kind::receiveTimeout), {"TimeoutException", "Request timeout: transport says no", std::nullopt}},
        // Nothing went: the offline road, whatever the words.
        {"connect time-out", unsent(Kind::connectTimeout), {"NetworkException", "Request timeout: transport says no", std::nullopt}},
        {"certificate", apiError(Kind::badCertificate), {"NetworkException", "SSL certificate error", std::nullopt}},
        {"401", apiError(Kind::badResponse, 401, R"({"message": "Token expired"})"),
         {"UnauthorizedException", "Unauthorized: Token expired", std::nullopt}},
        {"404", apiError(Kind::badResponse, 404, R"({"message": "Booking not found"})"),
         {"ServerException", "Booking not found: Booking not found", 404}},
        {"409", apiError(Kind::badResponse, 409, R"({"message": "Table is taken"})"),
         {"ServerException", "Booking conflict: Table is taken", 409}},
        {"422", apiError(Kind::badResponse, 422, R"({"message": "No such table"})"),
         {"ValidationException", "Validation error: No such table", std::nullopt}},
        {"500 without JSON", apiError(Kind::badResponse, 500, "<html>"), {"ServerException", "Server error: transport says no", 500}},
        // Gone after it went: its answer was lost, it may have been made.
        {"cancelled after it went", apiError(Kind::cancel), {"TimeoutException", "Request cancelled", std::nullopt}},
        {"connection closed after it went", apiError(Kind::connectionError),
         {"TimeoutException", "Network error: transport says no", std::nullopt}},
        {"connection refused", unsent(Kind::connectionError), {"NetworkException", "Network error: transport says no", std::nullopt}},
        {"connection refused without text", unsent(Kind::connectionError, QString()),
         {"NetworkException", "Network error: No connection", std::nullopt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // failureTexts() brings in the booking wording, such as "Booking conflict" for a 409.
        const Thrown got = thrown(transportFailure(c.error, BookingRemoteDataSourceImpl::failureTexts()));
        EXPECT_EQ(got.type, c.expected.type);
        EXPECT_EQ(got.message, c.expected.message);
        // The 404, 409 and 500 cases carry their status code; 401 and 422 carry none and are known
        // by their exception type.
        EXPECT_EQ(got.status, c.expected.status);
    }
}

TEST(BookingTransport, SearchAnswerListForms) {
    // A null under "data" counts as absent, so the search for the list goes on to "bookings".
    EXPECT_EQ(BookingRemoteDataSourceImpl::answerList(object(R"({"data": null, "bookings": [{"uuid": "a"}]})")).size(), 1);
    // An object without a known list key is an empty answer, not a failure, and so is the bare
    // text below.
    EXPECT_EQ(BookingRemoteDataSourceImpl::answerList(object(R"({"other": []})")).size(), 0);
    EXPECT_EQ(BookingRemoteDataSourceImpl::answerList(QJsonValue(QStringLiteral("text"))).size(), 0);
    // A "data" that is present but holds an object is refused, so a single record is not mistaken
    // for an empty list.
    EXPECT_THROW(BookingRemoteDataSourceImpl::answerList(object(R"({"data": {"uuid": "a"}})")), FormatException);
}

}  // namespace
