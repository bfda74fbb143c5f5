/*
 * Drives the booking client against a running demo back office and checks both ends: the model or
 * error that comes back, and the request that the back office recorded. Tests seed bookings with
 * putBookings, force bare status answers with refuse, and use the requests/clear hook before
 * proving that nothing was sent. The clock stands at 10:00 local on 14 March 2025, two hours ahead
 * of UTC, so a bookTime on the wire is two hours behind the time typed. Notes also have a cache on
 * the till, filled by creates and read by later loads.
 */
#include "tables/table_backoffice_rig.h"

#include "core/constants/storage_keys.h"
#include "data/datasources/remote/booking_remote_data_source.h"
#include "session/shifts/shift_test_support.h"
#include "support/log_capture.h"

#include <QRegularExpression>

#include <functional>

using namespace quenla;
using namespace quenla::test;

namespace {

QDateTime localDay(int day, int hour = 0, int minute = 0) {
    return QDateTime(QDate(2025, 3, day), QTime(hour, minute), Qt::LocalTime);
}

// The booking client against the demo back office, on a till two hours east of UTC.
class BookingClientRig : public TablesBackoffice {
protected:
    void SetUp() override {
        TablesBackoffice::SetUp();
        clock.set(QDateTime(QDate(2025, 3, 14), QTime(8, 0), Qt::UTC));
        bookings = std::make_unique<BookingRemoteDataSourceImpl>(*client, prefs, [this] { return storage.getCashRegisterId(); });
    }

    // The requests the back office received, optionally only those of one method.
    QJsonArray requests(const char* method = nullptr) {
        QJsonArray out;
        for (const QJsonValue& r : backoffice->hook("GET", QStringLiteral("requests")).value("requests").toArray())
            if (!method || r.toObject().value("method").toString() == QLatin1String(method)) out.append(r);
        return out;
    }

    // The sample is untidy in ways the tests check: spaces around the name, a phone without its
    // plus, and a note holding both separators of the older note cache. Varying the time or table
    // causes or avoids a clash.
    NewBooking anna(const char* time = "18:30", const char* table = "103") {
        return NewBooking{localDay(14), QString::fromLatin1(time), QStringLiteral(" Anna Koval "), QStringLiteral("380501234567"),
                          QStringLiteral("window || seat ;; quiet"), 4, QString::fromLatin1(table)};
    }

    // A refused booking is recorded as a failure but does not stop the test; the caller goes on
    // with an empty model.
    BookingModel created(const NewBooking& booking) {
        const Got<BookingReply> got = run(bookings->createBooking(booking));
        EXPECT_TRUE(got.value) << thrown(got.error).message.toStdString();
        return got.value ? got.value->booking : BookingModel{};
    }

    // The sign in Etc zone names is reversed: GMT-2 is two hours ahead of UTC, with no summer time
    // to shift the expected values.
    const ScopedZone zone{"Etc/GMT-2"};
    std::unique_ptr<BookingRemoteDataSourceImpl> bookings;
};

TEST_F(BookingClientRig, SearchSendsADayEachSideAndKeepsTheLocalDaysAsked) {
    // Only the two middle bookings fall on the local 14th. 21:30 UTC on the 13th is 23:30 that
    // evening on the till, 22:30 UTC is already 00:30 on the 14th, and 22:30 UTC on the 14th is
    // 00:30 on the 15th.
    putBookings(QJsonArray{
        QJsonObject{{"uuid", "on-13th-late"}, {"name", "A"}, {"bookTime", "2025-03-13T21:30:00.000Z"}, {"status", "PENDING"}},
        QJsonObject{{"uuid", "on-14th-early"}, {"name", "B"}, {"bookTime", "2025-03-13T22:30:00.000Z"}, {"status", "accepted"}},
        QJsonObject{{"uuid", "on-14th"}, {"name", "C"}, {"bookTime", "2025-03-14T16:30:00.000Z"}, {"status", "PENDING"}},
        QJsonObject{{"uuid", "on-15th"}, {"name", "D"}, {"bookTime", "2025-03-14T22:30:00.000Z"}, {"status", "PENDING"}},
    });
    const Got<QList<BookingModel>> got = run(bookings->getBookings(localDay(14), QDateTime(QDate(2025, 3, 14), QTime(23, 59, 59))));
    ASSERT_TRUE(got.value) << thrown(got.error).message.toStdString();
    QStringList ids;
    for (const BookingModel& b : *got.value) ids << b.id;
    EXPECT_EQ(ids, (QStringList{"on-14th-early", "on-14th"}));
    EXPECT_EQ(got.value->at(1).bookingTime, QStringLiteral("18:30"));
    const QJsonObject sent = requests("POST").last().toObject().value("body").toObject();
    // The request is widened to the 13th through the 15th, in local times without a zone mark,
    // because a local day overlaps two UTC days. The client then drops what lies outside the days
    // asked for.
    EXPECT_EQ(sent, (QJsonObject{{"startDate", "2025-03-13T00:00:00.000"}, {"endDate", "2025-03-15T23:59:59.000"}}));

    // Today by default, and a status filter that counts ACCEPTED as CONFIRMED.
    const Got<QList<BookingModel>> confirmed = run(bookings->getBookings(std::nullopt, std::nullopt, QStringLiteral("confirmed")));
    ASSERT_TRUE(confirmed.value);
    ASSERT_EQ(confirmed.value->size(), 1);
    // The stored status and the filter are both in lower case, yet they match, while the PENDING
    // booking of the same day is left out.
    EXPECT_EQ(confirmed.value->first().id, QStringLiteral("on-14th-early"));

    // One unreadable booking fails the whole list.
    putBookings(QJsonArray{QJsonObject{{"uuid", "ok"}, {"bookTime", "2025-03-14T16:30:00.000Z"}},
                           QJsonObject{{"uuid", "bad"}, {"guests", "four"}, {"bookTime", "2025-03-14T16:30:00.000Z"}}});
    const Got<QList<BookingModel>> broken = run(bookings->getBookings());
    EXPECT_EQ(thrown(broken.error).message, QStringLiteral("Unexpected error occurred while fetching bookings"));
}

TEST_F(BookingClientRig, CreateSendsWhatTheGuestAskedForAndLogsNoGuestData) {
    LogCapture log;
    const BookingModel booking = created(anna());
    const QJsonArray posted = requests("POST");
    ASSERT_EQ(posted.size(), 1);
    const QJsonObject body = posted.first().toObject().value("body").toObject();
    // NewBooking carries no id, so the client makes one: a random UUID, with 4 heading the third
    // group and 8, 9, a or b the fourth.
    static const QRegularExpression v4(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    EXPECT_TRUE(v4.match(body.value("uuid").toString()).hasMatch()) << body.value("uuid").toString().toStdString();
    EXPECT_EQ(body.value("tableId"), 103);
    EXPECT_EQ(body.value("bookTime"), "2025-03-14T16:30:00.000Z");
    EXPECT_EQ(body.value("guests"), 4);
    EXPECT_EQ(body.value("duration"), 60);
    EXPECT_EQ(body.value("name"), "Anna Koval");
    EXPECT_EQ(body.value("phone"), "+380501234567");
    EXPECT_EQ(body.value("note"), "window || seat ;; quiet");

    EXPECT_EQ(booking.id, body.value("uuid").toString());
    EXPECT_EQ(booking.status, QStringLiteral("PENDING"));
    EXPECT_EQ(booking.tableName, QStringLiteral("3"));
    // The sample passes midnight and the time apart; the model joins them, so bookingDate holds
    // 18:30 too.
    EXPECT_EQ(booking.bookingDate, localDay(14, 18, 30));
    EXPECT_EQ(booking.bookingTime, QStringLiteral("18:30"));
    EXPECT_EQ(booking.note, QStringLiteral("window || seat ;; quiet"));
    EXPECT_EQ(bookings->cachedNotes().value(booking.id), QStringLiteral("window || seat ;; quiet"));

    EXPECT_TRUE(log.contains(QStringLiteral("BookingRemoteDataSource: ║   Cashregister: 5")));
    EXPECT_TRUE(log.contains(QStringLiteral("BookingRemoteDataSource: ║     \"bookTime\": \"2025-03-14T16:30:00.000Z\",")));
    for (qsizetype i = 0; i < log.lines().size(); ++i) {
        // Debug lines are let off, so guest data may appear there. At the other levels the phone
        // is looked for without its country prefix, which finds it with or without the plus.
        if (log.levels()[i] == Logger::Level::Debug) continue;
        const QString line = log.lines()[i];
        EXPECT_FALSE(line.contains(QStringLiteral("Anna")) || line.contains(QStringLiteral("501234567")) ||
                     line.contains(kTablesToken) || line.contains(QStringLiteral("demo-kavarnia")))
            << line.toStdString();
    }
}

// Hour and minute are read apart, each with its own default: hour 12 and minute 0. So x:15 becomes
// 12:15 on the till, sent as 10:15 UTC, and 20:xx becomes 20:00, sent as 18:00.
TEST_F(BookingClientRig, CreateReadsTheHourAndRefusesATableThatIsNoNumber) {
    const struct {
        const char* name;
        const char* time;
        const char* sent;
    } cases[] = {
        {"hour 7 without a minute", "7", "2025-03-14T05:00:00.000Z"},
        {"an hour that is no number books noon", "x:15", "2025-03-14T10:15:00.000Z"},
        {"a minute that is no number", "20:xx", "2025-03-14T18:00:00.000Z"},
    };
    const char* tables[] = {"104", "105", "106"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(cases[i].name);
        created(anna(cases[i].time, tables[i]));
        EXPECT_EQ(requests("POST").last().toObject().value("body").toObject().value("bookTime"), cases[i].sent);
    }

    LogCapture log;
    hook("requests/clear");
    // A5 cannot become the number that tableId must be, so the call ends before sending. The
    // caller sees a general ServerException though no server was asked; the true reason is in the
    // log.
    const Got<BookingReply> noTable = run(bookings->createBooking(anna("18:30", "A5")));
    const Thrown error = thrown(noTable.error);
    EXPECT_EQ(error.type, QStringLiteral("ServerException"));
    EXPECT_EQ(error.message, QStringLiteral("Unexpected error occurred while creating booking"));
    EXPECT_TRUE(log.contains(QStringLiteral("Table ID is required for creating a booking")));
    EXPECT_TRUE(requests().isEmpty());
}

TEST_F(BookingClientRig, AClashAnswers409AndAnUnknownTable422) {
    created(anna("18:30"));
    // The first booking holds table 103 from 18:30 to 19:30, so 19:00 falls inside it, while 19:30
    // below is already free.
    const Got<BookingReply> clash = run(bookings->createBooking(anna("19:00")));
    const Thrown conflict = thrown(clash.error);
    EXPECT_EQ(conflict.type, QStringLiteral("ServerException"));
    EXPECT_TRUE(conflict.message.startsWith(QStringLiteral("Booking conflict: Table is already booked"))) << conflict.message.toStdString();
    EXPECT_EQ(conflict.status, 409);
    // An hour later the table is free again.
    created(anna("19:30"));

    // 999 is a number, so unlike A5 it is sent, and the refusal comes from the back office.
    const Got<BookingReply> unknown = run(bookings->createBooking(anna("18:30", "999")));
    EXPECT_EQ(thrown(unknown.error).type, QStringLiteral("ValidationException"));
}

TEST_F(BookingClientRig, UpdateSendsOnlyTheGivenFields) {
    const BookingModel booking = created(anna());
    hook("requests/clear");

    BookingChanges emptyNote;
    // A set but null string differs from an unset field: it is sent as an empty note, while fields
    // without a value stay out of the body.
    emptyNote.note = QString();
    const Got<BookingReply> first = run(bookings->updateBooking(booking.id, emptyNote));
    ASSERT_TRUE(first.value) << thrown(first.error).message.toStdString();
    EXPECT_EQ(requests("PUT").last().toObject().value("body").toObject(), (QJsonObject{{"note", ""}}));
    // The back office now holds an empty note; the note typed on the till shows again.
    EXPECT_EQ(first.value->booking.note, QStringLiteral("window || seat ;; quiet"));

    BookingChanges moved;
    moved.bookingDate = localDay(14);
    // On an update the unreadable hour counts as 0, not as 12 as on a create: 00:15 on the 14th is
    // 22:15 UTC on the 13th.
    moved.bookingTime = QStringLiteral("x:15");
    moved.customerPhone = QStringLiteral("0671112233");
    const Got<BookingReply> second = run(bookings->updateBooking(booking.id, moved));
    ASSERT_TRUE(second.value) << thrown(second.error).message.toStdString();
    EXPECT_EQ(requests("PUT").last().toObject().value("body").toObject(),
              (QJsonObject{{"bookTime", "2025-03-13T22:15:00.000Z"}, {"phone", "+0671112233"}}));
    EXPECT_EQ(second.value->booking.bookingTime, QStringLiteral("00:15"));
    EXPECT_EQ(second.value->booking.customerName, QStringLiteral("Anna Koval"));
    EXPECT_FALSE(second.value->standIn);
}

TEST_F(BookingClientRig, IdsTravelAsOneSegmentAndImpossibleOnesAreNotSent) {
    // The slash and question mark must be escaped, or the id would split into two path segments
    // and start a query.
    const Got<BookingReply> odd = run(bookings->acceptBooking(QStringLiteral("a/b?c")));
    const Thrown notFound = thrown(odd.error);
    EXPECT_EQ(notFound.message, QStringLiteral("Booking not found: Booking not found"));
    EXPECT_EQ(notFound.status, 404);
    EXPECT_EQ(requests("PATCH").last().toObject().value("path"), "/bookings/a%2Fb%3Fc/accept");

    hook("requests/clear");
    // Escaping does not help with these: an empty id would leave no segment at all, and dot
    // segments are resolved away in a URL. The client refuses them before sending.
    for (const char* id : {"", ".", ".."}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(thrown(run(bookings->cancelBooking(QString::fromLatin1(id))).error).type, QStringLiteral("ValidationException"));
        EXPECT_EQ(thrown(runVoid(bookings->deleteBooking(QString::fromLatin1(id)))).type, QStringLiteral("ValidationException"));
    }
    EXPECT_TRUE(requests().isEmpty());
}

TEST_F(BookingClientRig, AcceptCancelAndDeleteOnTheBackOffice) {
    const BookingModel booking = created(anna());
    const Got<BookingReply> accepted = run(bookings->acceptBooking(booking.id));
    ASSERT_TRUE(accepted.value);
    EXPECT_EQ(accepted.value->booking.status, QStringLiteral("ACCEPTED"));
    EXPECT_EQ(accepted.value->booking.customerName, QStringLiteral("Anna Koval"));
    const Got<BookingReply> cancelled = run(bookings->cancelBooking(booking.id));
    ASSERT_TRUE(cancelled.value);
    EXPECT_EQ(cancelled.value->booking.status, QStringLiteral("CANCELLED"));

    EXPECT_FALSE(runVoid(bookings->deleteBooking(booking.id)));
    EXPECT_FALSE(bookings->cachedNotes().contains(booking.id));
    EXPECT_EQ(thrown(runVoid(bookings->deleteBooking(booking.id))).status, 404);
}

TEST_F(BookingClientRig, EmptyAnswersGiveStandIns) {
    // The route now answers 201 without a booking, so the model must be built from what was asked,
    // under the id that was sent.
    refuse("POST", "^/bookings$", 201);
    const Got<BookingReply> made = run(bookings->createBooking(anna()));
    ASSERT_TRUE(made.value) << thrown(made.error).message.toStdString();
    const QString sentId = requests("POST").last().toObject().value("body").toObject().value("uuid").toString();
    EXPECT_EQ(made.value->booking.id, sentId);
    EXPECT_EQ(made.value->booking.status, QStringLiteral("PENDING"));
    EXPECT_EQ(made.value->booking.customerName, QStringLiteral("Anna Koval"));
    EXPECT_EQ(made.value->booking.customerPhone, QStringLiteral("+380501234567"));
    EXPECT_EQ(made.value->booking.bookingDate, localDay(14, 18, 30));
    EXPECT_EQ(bookings->cachedNotes().value(sentId), QStringLiteral("window || seat ;; quiet"));

    BookingChanges changes;
    changes.numberOfGuests = 6;
    const struct {
        const char* name;
        const char* method;
        const char* path;
        // The calls are kept as functions so that none starts before refuse has set up its answer.
        // They capture changes by reference, so it has to outlive the table.
        std::function<QCoro::Task<BookingReply>()> call;
        const char* standInStatus;
    } cases[] = {
        {"accept, 204", "PATCH", "^/bookings/[^/]+/accept$", [&] { return bookings->acceptBooking("k1"); }, "CONFIRMED"},
        {"cancel, 204", "PATCH", "^/bookings/[^/]+/cancel$", [&] { return bookings->cancelBooking("k1"); }, "CANCELLED"},
        {"update, 204", "PUT", "^/bookings/[^/]+$", [&] { return bookings->updateBooking("k1", changes); }, "CONFIRMED"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        refuse(c.method, c.path, 204);
        const Got<BookingReply> got = run(c.call());
        ASSERT_TRUE(got.value) << thrown(got.error).message.toStdString();
        // The flag tells the caller that a blank field, such as the name, is unknown and not
        // empty.
        EXPECT_TRUE(got.value->standIn);
        EXPECT_EQ(got.value->booking.id, QStringLiteral("k1"));
        EXPECT_EQ(got.value->booking.status, QString::fromLatin1(c.standInStatus));
        EXPECT_TRUE(got.value->booking.customerName.isEmpty());
    }
}

TEST_F(BookingClientRig, CachedNotesFillALoadedListAndSurviveTheirSeparators) {
    // A note cache in the older form is read and kept as JSON from then on.
    storage.writeString(storage_keys::kBookingNotesCache, QStringLiteral("old-1||first;;broken;;old-2||second"));
    // Entries are parted by ;; and the id from its note by ||. The entry without || is skipped,
    // and the other two are kept.
    EXPECT_EQ(bookings->cachedNotes(), (QHash<QString, QString>{{"old-1", "first"}, {"old-2", "second"}}));
    EXPECT_TRUE(storage.readString(storage_keys::kBookingNotesCache)->startsWith(u'{'));

    // This note holds both old separators and would break into pieces in the older form; JSON
    // keeps it whole.
    const BookingModel booking = created(anna());
    putBookings(QJsonArray{
        QJsonObject{{"uuid", booking.id}, {"name", "Anna"}, {"bookTime", "2025-03-14T16:30:00.000Z"}, {"status", "ACCEPTED"}},
        QJsonObject{{"uuid", "old-1"}, {"name", "Ira"}, {"bookTime", "2025-03-14T17:30:00.000Z"}, {"note", "from the office"}},
    });
    const Got<QList<BookingModel>> loaded = run(bookings->getBookings());
    ASSERT_TRUE(loaded.value);
    ASSERT_EQ(loaded.value->size(), 2);
    // The loaded booking has no note, so the cached one fills it. old-1 also has a cached note,
    // but what the back office sent wins.
    EXPECT_EQ(loaded.value->at(0).note, QStringLiteral("window || seat ;; quiet"));
    EXPECT_EQ(loaded.value->at(1).note, QStringLiteral("from the office"));
    // With a status filter the notes are left as the back office sent them.
    const Got<QList<BookingModel>> filtered = run(bookings->getBookings(std::nullopt, std::nullopt, QStringLiteral("ACCEPTED")));
    ASSERT_TRUE(filtered.value);
    ASSERT_EQ(filtered.value->size(), 1);
    EXPECT_FALSE(filtered.value->first().note);
}

TEST_F(BookingClientRig, SearchFiltersByNameAndPhone) {
    putBookings(QJsonArray{
        QJsonObject{{"uuid", "1"}, {"name", "Anna"}, {"phone", "+380501112233"}, {"bookTime", "2025-03-20T16:30:00.000Z"}},
        QJsonObject{{"uuid", "2"}, {"name", "Joanna"}, {"phone", "+380679998877"}, {"bookTime", "2025-03-21T16:30:00.000Z"}},
        QJsonObject{{"uuid", "3"}, {"name", "Petro"}, {"phone", "+380501112233"}, {"bookTime", "2025-03-22T16:30:00.000Z"}},
    });
    // The name matches anywhere and in any case, so ANN finds Anna and Joanna; the empty phone
    // filters nothing.
    const Got<QList<BookingModel>> byName = run(bookings->searchBookings(QStringLiteral("ANN"), QString()));
    ASSERT_TRUE(byName.value);
    EXPECT_EQ(byName.value->size(), 2);
    // Both filters must match: the digits fit bookings 1 and 3, the name 1 and 2, which leaves 1.
    const Got<QList<BookingModel>> both = run(bookings->searchBookings(QStringLiteral("ann"), QStringLiteral("050111")));
    ASSERT_TRUE(both.value);
    ASSERT_EQ(both.value->size(), 1);
    EXPECT_EQ(both.value->first().id, QStringLiteral("1"));
    const QJsonObject sent = requests("POST").last().toObject().value("body").toObject();
    EXPECT_EQ(sent.value("startDate"), "2025-03-14T08:00:00.000Z");
    // The range runs from the current moment for 31 days less one second, in UTC, unlike the local
    // days that getBookings sends.
    EXPECT_EQ(sent.value("endDate"), "2025-04-14T07:59:59.000Z");
}

}  // namespace
