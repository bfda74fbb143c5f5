/*
 * Tests the booking repository over the demo back office, a temporary box folder and a
 * connectivity switch, and then the state holder above it. A call goes from holder to use case to
 * repository; the repository refuses changes while offline, asks the remote source and keeps the
 * result in the local cache, which answers reads when no connection can be made. An empty answer
 * is merged into the cached booking, and a failed cache write does not undo an accepted change.
 * After a change the holder reloads in the background, so tests wait with settled before reading
 * the list.
 */
#include "tables/table_backoffice_rig.h"

#include "core/errors/failure_text.h"
#include "core/localization/localization.h"
#include "data/datasources/local/booking_local_data_source.h"
#include "data/datasources/local/box_store_service.h"
#include "data/repositories/booking_repository.h"
#include "domain/usecases/bookings/booking_use_cases.h"
#include "presentation/providers/booking_notifier.h"
#include "presentation/providers/booking_openers.h"
#include "session/shifts/shift_test_support.h"
#include "support/log_capture.h"

#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace quenla;
using namespace quenla::test;

namespace {

QDateTime onDay(int day, int hour = 0, int minute = 0) {
    return QDateTime(QDate(2025, 3, day), QTime(hour, minute), Qt::LocalTime);
}

// bookTime is UTC text, so 16:30 means 18:30 on the till. The default table 103 is also the one
// that anna books.
QJsonObject serverBooking(const char* uuid, const char* bookTime, const char* status = "PENDING", qint64 table = 103) {
    return QJsonObject{{"uuid", uuid}, {"name", "Guest"}, {"phone", "+380501112233"}, {"guests", 2},
                       {"bookTime", bookTime}, {"status", status}, {"tableId", table}};
}

// The booking repository and holder over the demo back office and a real box folder, on a
// till two hours east of UTC on 14 March 2025, 10:00.
class BookingRepositoryRig : public TablesBackoffice {
protected:
    void SetUp() override {
        TablesBackoffice::SetUp();
        clock.set(QDateTime(QDate(2025, 3, 14), QTime(8, 0), Qt::UTC));
        ASSERT_TRUE(dir.isValid());
        boxes.init();
        boxes.openBoxes();
        auto switched = std::make_unique<SwitchedConnectivity>();
        // The plain pointer has to be taken before the move, which leaves switched empty. It lets
        // tests flip the connection, while network owns the object and must outlive its use.
        connectivity = switched.get();
        network = std::make_unique<NetworkInfoService>(std::move(switched));
        network->init();
        remote = std::make_unique<BookingRemoteDataSourceImpl>(*client, prefs, [this] { return storage.getCashRegisterId(); });
        repo = std::make_unique<BookingRepositoryImpl>(*remote, local, *network);
    }
    void TearDown() override {
        // A test that stops at an ASSERT skips its own reset of the slow routes, so it is repeated
        // here while the back office can still be asked. The boxes are closed before the temporary
        // folder goes with the fixture.
        hook("slow", QJsonObject{{"routes", QJsonArray()}});
        TablesBackoffice::TearDown();
        boxes.store().closeAll();
    }

    QJsonArray requests() { return backoffice->hook("GET", QStringLiteral("requests")).value("requests").toArray(); }
    QStringList cachedIds() {
        QStringList ids = boxes.getBox(QStringLiteral("bookings"))->keys();
        ids.sort();
        return ids;
    }

    // The repository is expected to put errors in its Result, so an exception is a test failure in
    // itself. A made-up CacheFailure then stands in, which gives the caller a Result to read and
    // not an empty optional.
    template <class T>
    Result<T> got(QCoro::Task<Result<T>> task) {
        const Got<Result<T>> answer = run(std::move(task));
        EXPECT_TRUE(answer.value) << "the repository threw";
        return answer.value ? *answer.value : Result<T>(std::unexpected(CacheFailure(QStringLiteral("threw"))));
    }

    NewBooking anna(const char* time = "18:30") {
        return NewBooking{onDay(14), QString::fromLatin1(time), QStringLiteral("Anna"), QStringLiteral("+380501234567"),
                          std::nullopt, 3, QStringLiteral("103")};
    }

    const ScopedZone zone{"Etc/GMT-2"};
    QTemporaryDir dir;
    // The order of these members matters: the folder must exist before the paths are taken from
    // it, and destruction runs backwards, so the repository goes before the parts it was built on,
    // and the folder after them.
    BoxStoreService boxes{{dir.filePath("support"), dir.filePath("documents")}};
    BookingLocalDataSourceImpl local{boxes};
    SwitchedConnectivity* connectivity = nullptr;
    std::unique_ptr<NetworkInfoService> network;
    std::unique_ptr<BookingRemoteDataSourceImpl> remote;
    std::unique_ptr<BookingRepositoryImpl> repo;
};

TEST_F(BookingRepositoryRig, ReadsFallBackToTheCacheOnAConnectionErrorOnly) {
    {
        SCOPED_TRACE("offline with nothing cached");
        connectivity->set(false);
        const Result<QList<BookingModel>> none = got(repo->getBookings());
        ASSERT_FALSE(none.has_value());
        EXPECT_EQ(failureText(none.error()), QStringLiteral("NetworkFailure: No internet connection and no cached bookings"));
        EXPECT_EQ(failureMessage(none.error()), translate(QStringLiteral("errors.offlineNoData")));
        connectivity->set(true);
    }
    // This booking goes into the cache and is what the last block reads back; the time-out block
    // could have found it there too.
    const Result<BookingModel> made = got(repo->createBooking(anna()));
    ASSERT_TRUE(made.has_value()) << failureText(made.error()).toStdString();
    {
        SCOPED_TRACE("time-out: a failure, the cache is not read");
        ApiSettings impatient = settingsFor(backoffice->baseUrl());
        impatient.receiveTimeoutMs = 300;
        ApiClient slowClient(impatient);
        slowClient.setupAuthInterceptor(staff, sessionCutOff);
        BookingRemoteDataSourceImpl slowRemote(slowClient, prefs, {});
        // The second repository shares the cache with the first, so the failure below shows that a
        // time-out leaves the cached day unread.
        BookingRepositoryImpl slowRepo(slowRemote, local, *network);
        hook("slow", QJsonObject{{"routes", QJsonArray{QJsonObject{{"method", "POST"}, {"path", "^/bookings/search$"}, {"ms", 3000}}}}});
        QCoro::Task<Result<QList<BookingModel>>> load = slowRepo.getBookingsByDate(onDay(14, 12));
        // The time-out runs on the test clock, so the timer must be waiting before the clock
        // moves; advancing too soon would be lost on it. 20000 bounds the real waiting in
        // milliseconds, and the 3000 ms delay keeps the answer away meanwhile.
        ASSERT_TRUE(QTest::qWaitFor([&] { return clock.timerDueIn(300); }, 20000));
        clock.advance(300);
        const Result<QList<BookingModel>> timedOut = got(std::move(load));
        ASSERT_FALSE(timedOut.has_value());
        EXPECT_EQ(failureText(timedOut.error()), QStringLiteral("ServerFailure: Failed to fetch bookings by date"));
        hook("slow", QJsonObject{{"routes", QJsonArray()}});
    }
    {
        SCOPED_TRACE("the back office stopped: the cached day");
        // Connectivity still says online, so here the failed connection itself sends the
        // repository to the cache. The back office starts again before the result is checked, so
        // that a failed check does not leave it down.
        backoffice->stop();
        const Result<QList<BookingModel>> cached = got(repo->getBookingsByDate(onDay(14, 12)));
        ASSERT_TRUE(backoffice->start()) << backoffice->output().toStdString();
        ASSERT_TRUE(cached.has_value()) << failureText(cached.error()).toStdString();
        ASSERT_EQ(cached->size(), 1);
        EXPECT_EQ(cached->first().id, made->id);
        EXPECT_EQ(cached->first().customerName, QStringLiteral("Anna"));
    }
}

TEST_F(BookingRepositoryRig, ChangesOfflineAreRefusedAndNothingIsSent) {
    connectivity->set(false);
    hook("requests/clear");
    const Result<BookingModel> made = got(repo->createBooking(anna()));
    ASSERT_FALSE(made.has_value());
    EXPECT_EQ(failureText(made.error()), QStringLiteral("NetworkFailure: No internet connection - cannot create booking"));
    EXPECT_EQ(failureMessage(made.error()), translate(QStringLiteral("errors.offlineAction")));
    // No booking b1 was made here, but the answer is the offline refusal and not a missing
    // booking.
    EXPECT_EQ(failureText(got(repo->deleteBooking(QStringLiteral("b1"))).error()),
              QStringLiteral("NetworkFailure: No internet connection - cannot delete booking"));
    EXPECT_TRUE(requests().isEmpty());
    EXPECT_TRUE(cachedIds().isEmpty());
}

TEST_F(BookingRepositoryRig, AnEmptyAnswerChangesTheCachedBookingOnly) {
    const Result<BookingModel> made = got(repo->createBooking(anna()));
    ASSERT_TRUE(made.has_value()) << failureText(made.error()).toStdString();
    refuse("PATCH", "^/bookings/[^/]+/accept$", 204);
    const Result<BookingModel> accepted = got(repo->confirmBooking(made->id));
    ASSERT_TRUE(accepted.has_value()) << failureText(accepted.error()).toStdString();
    const std::optional<BookingModel> cached = local.getBooking(made->id);
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->customerName, QStringLiteral("Anna"));
    EXPECT_EQ(cached->customerPhone, QStringLiteral("+380501234567"));
    EXPECT_EQ(cached->bookingDate, onDay(14, 18, 30));
    EXPECT_EQ(cached->status, QStringLiteral("CONFIRMED"));
    EXPECT_EQ(*accepted, *cached);

    refuse("PUT", "^/bookings/[^/]+$", 204);
    BookingChanges moved;
    moved.bookingDate = onDay(15);
    moved.bookingTime = QStringLiteral("20:00");
    moved.numberOfGuests = 5;
    ASSERT_TRUE(got(repo->updateBooking(made->id, moved)).has_value());
    const std::optional<BookingModel> edited = local.getBooking(made->id);
    ASSERT_TRUE(edited);
    // The new day comes as midnight on the 15th and the time as text; the cached date joins them.
    EXPECT_EQ(edited->bookingDate, onDay(15, 20, 0));
    EXPECT_EQ(edited->bookingTime, QStringLiteral("20:00"));
    EXPECT_EQ(edited->numberOfGuests, 5);
    EXPECT_EQ(edited->status, QStringLiteral("CONFIRMED"));
    EXPECT_EQ(edited->customerName, QStringLiteral("Anna"));

    // A stand-in of a booking this till never cached writes nothing.
    refuse("PATCH", "^/bookings/[^/]+/cancel$", 204);
    ASSERT_TRUE(got(repo->cancelBooking(QStringLiteral("elsewhere"))).has_value());
    EXPECT_EQ(cachedIds(), QStringList{made->id});
}

// A cache that can no longer write, as on a full disk.
class FullCache final : public BookingLocalDataSourceImpl {
public:
    using BookingLocalDataSourceImpl::BookingLocalDataSourceImpl;
    // Writes of one booking fail, while the reads are inherited and keep working on the same
    // boxes.
    void saveBooking(const BookingModel&) override { throw CacheException(QStringLiteral("Failed to save booking to local storage")); }
    void deleteBooking(const QString&) override { throw CacheException(QStringLiteral("Failed to delete booking from local storage")); }
};

// What the back office accepted stands although the cache could not keep it: the change is not
// reported as failed, so nobody makes it again.
TEST_F(BookingRepositoryRig, AChangeTheBackOfficeMadeStandsWhenTheCacheCannotKeepIt) {
    FullCache full{boxes};
    BookingRepositoryImpl repoOverFull(*remote, full, *network);
    const Result<BookingModel> made = got(repoOverFull.createBooking(anna()));
    ASSERT_TRUE(made.has_value()) << failureText(made.error()).toStdString();
    EXPECT_EQ(made->customerName, QStringLiteral("Anna"));
    BookingChanges later;
    later.bookingTime = QStringLiteral("20:00");
    const struct {
        const char* name;
        // Three of the changes return a booking and delete returns nothing, so small coroutines
        // reduce them to one result type. A coroutine lambda reads its captures through the
        // closure, which lives in cases and so outlasts the awaited call.
        std::function<QCoro::Task<Result<void>>()> change;
    } cases[] = {
        {"edit", [&]() -> QCoro::Task<Result<void>> {
             const Result<BookingModel> r = co_await repoOverFull.updateBooking(made->id, later);
             co_return r ? Result<void>() : Result<void>(std::unexpected(r.error()));
         }},
        {"accept", [&]() -> QCoro::Task<Result<void>> {
             const Result<BookingModel> r = co_await repoOverFull.confirmBooking(made->id);
             co_return r ? Result<void>() : Result<void>(std::unexpected(r.error()));
         }},
        {"cancel", [&]() -> QCoro::Task<Result<void>> {
             const Result<BookingModel> r = co_await repoOverFull.cancelBooking(made->id);
             co_return r ? Result<void>() : Result<void>(std::unexpected(r.error()));
         }},
        {"delete", [&] { return repoOverFull.deleteBooking(made->id); }},
    };
    // The order of the cases counts: delete comes last because the other three need the booking to
    // exist.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<void> done = got(c.change());
        EXPECT_TRUE(done.has_value()) << failureText(done.error()).toStdString();
    }
    EXPECT_TRUE(got(repo->getBookingsByDate(onDay(14))).value().isEmpty()) << "deleted at the back office";
}

TEST_F(BookingRepositoryRig, TodaysLoadKeepsTheDaysAheadAndDropsWhatTheBackOfficeNoLongerHas) {
    // 15:00 UTC is 17:00 on the till, so gone-today lies within the day loaded below and
    // kept-ahead three days beyond it.
    local.saveBookings({BookingModel::fromServer(serverBooking("gone-today", "2025-03-14T15:00:00.000Z")),
                        BookingModel::fromServer(serverBooking("kept-ahead", "2025-03-17T15:00:00.000Z"))});
    putBookings(QJsonArray{serverBooking("today", "2025-03-14T16:30:00.000Z"), serverBooking("ahead", "2025-03-18T16:30:00.000Z")});
    const Result<QList<BookingModel>> today = got(repo->getBookings());
    ASSERT_TRUE(today.has_value()) << failureText(today.error()).toStdString();
    ASSERT_EQ(today->size(), 1);
    // The load covers the 14th alone. gone-today is dropped since the back office did not list it
    // for that day; kept-ahead stays although the back office does not have it, because the load
    // says nothing about the 17th; ahead is not cached, as the answer was cut to today.
    EXPECT_EQ(cachedIds(), (QStringList{"kept-ahead", "today"}));

    // A deleted booking leaves the cache with its answer.
    ASSERT_TRUE(got(repo->deleteBooking(QStringLiteral("today"))).has_value());
    EXPECT_EQ(cachedIds(), QStringList{"kept-ahead"});
    // The cache answers all days, earliest first, when the back office is out of reach.
    connectivity->set(false);
    const Result<QList<BookingModel>> offline = got(repo->getBookings());
    ASSERT_TRUE(offline.has_value());
    // The one booking is on the 17th, so the offline list is not cut to today.
    EXPECT_EQ(offline->size(), 1);
}

// ---- the holder over the use cases, the repository and the demo back office ----

class BookingHolderRig : public BookingRepositoryRig {
protected:
    void SetUp() override {
        BookingRepositoryRig::SetUp();
        getAll = std::make_unique<GetBookingsUseCase>(*repo);
        getByDate = std::make_unique<GetBookingsByDateUseCase>(*repo);
        create = std::make_unique<CreateBookingUseCase>(*repo);
        update = std::make_unique<UpdateBookingUseCase>(*repo);
        cancel = std::make_unique<CancelBookingUseCase>(*repo);
        confirm = std::make_unique<ConfirmBookingUseCase>(*repo);
        remove = std::make_unique<DeleteBookingUseCase>(*repo);
        // The holder gets plain pointers, so the use cases have to outlive it; they are declared
        // before it and destroyed after it. The pointers are matched by position, in the order of
        // the fields of Sources.
        holder = std::make_unique<BookingNotifier>(BookingNotifier::Sources{
            getAll.get(), getByDate.get(), create.get(), update.get(), cancel.get(), confirm.get(), remove.get()});
    }
    // Waits for the loading state to end (a reload the holder started on its own).
    bool settled() {
        // Waiting runs the event loop, which lets the reload go on. It returns at once when
        // nothing is loading, so it is of use after a change has set isLoading, and gives false
        // after 20 seconds.
        return QTest::qWaitFor([&] { return !holder->state().isLoading; }, 20000);
    }

    std::unique_ptr<GetBookingsUseCase> getAll;
    std::unique_ptr<GetBookingsByDateUseCase> getByDate;
    std::unique_ptr<CreateBookingUseCase> create;
    std::unique_ptr<UpdateBookingUseCase> update;
    std::unique_ptr<CancelBookingUseCase> cancel;
    std::unique_ptr<ConfirmBookingUseCase> confirm;
    std::unique_ptr<DeleteBookingUseCase> remove;
    std::unique_ptr<BookingNotifier> holder;
};

TEST_F(BookingHolderRig, OnlyTheNewestOfTwoLoadsApplies) {
    putBookings(QJsonArray{serverBooking("on-14th", "2025-03-14T16:30:00.000Z"), serverBooking("on-15th", "2025-03-15T16:30:00.000Z")});
    hook("slow", QJsonObject{{"routes", QJsonArray{QJsonObject{{"method", "POST"}, {"path", "^/bookings/search$"}, {"ms", 1500}}}}});
    QCoro::Task<void> first = holder->loadBookingsByDate(onDay(14, 9));
    // The delay must have caught the first request before it is lifted, or the first load would be
    // quick as well and no longer finish last.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !requests().isEmpty(); }, 20000));
    hook("slow", QJsonObject{{"routes", QJsonArray()}});
    ASSERT_FALSE(runVoid(holder->loadBookingsByDate(onDay(15, 9))));
    ASSERT_EQ(holder->state().bookings.size(), 1);
    EXPECT_EQ(holder->state().bookings.first().id, QStringLiteral("on-15th"));
    EXPECT_FALSE(holder->state().isLoading);

    // The older answer arrives now, held back by 1500 ms, and must be thrown away: the list, the
    // day and the loading flag stay as the second load left them.
    ASSERT_FALSE(runVoid(std::move(first)));
    ASSERT_EQ(holder->state().bookings.size(), 1);
    EXPECT_EQ(holder->state().bookings.first().id, QStringLiteral("on-15th"));
    EXPECT_EQ(holder->state().dateFilter, onDay(15, 9));
    EXPECT_FALSE(holder->state().isLoading);
}

TEST_F(BookingHolderRig, AChangeSelectsItsBookingAndReloadsTheDay) {
    // Loading the day first sets the date that the reloads below use; at this point it has no
    // bookings.
    ASSERT_FALSE(runVoid(holder->loadBookingsByDate(onDay(14, 9))));
    EXPECT_TRUE(holder->state().bookings.isEmpty());
    const Got<bool> made = run(holder->createBooking(anna()));
    ASSERT_TRUE(made.value);
    EXPECT_TRUE(*made.value);
    ASSERT_TRUE(holder->state().selectedBooking);
    EXPECT_EQ(holder->state().selectedBooking->customerName, QStringLiteral("Anna"));
    // The reload of the day has started.
    EXPECT_TRUE(holder->state().isLoading);
    ASSERT_TRUE(settled());
    ASSERT_EQ(holder->state().bookings.size(), 1);
    EXPECT_EQ(holder->state().bookings.first().id, holder->state().selectedBooking->id);
    EXPECT_EQ(holder->state().dateFilter, onDay(14, 9));

    const QString id = holder->state().selectedBooking->id;
    EXPECT_TRUE(*run(holder->confirmBooking(id)).value);
    EXPECT_EQ(holder->state().selectedBooking->status, QStringLiteral("ACCEPTED"));
    ASSERT_TRUE(settled());
    EXPECT_TRUE(*run(holder->deleteBooking(id)).value);
    EXPECT_FALSE(holder->state().selectedBooking);
    ASSERT_TRUE(settled());
    EXPECT_TRUE(holder->state().bookings.isEmpty());
    EXPECT_FALSE(holder->state().error);
}

// The new-booking form's values reach the back office as the guest asked: the local day and time
// in UTC, the table, no note for a blank one.
TEST_F(BookingHolderRig, TheFormsValuesBookThroughTheHolder) {
    const QVariantMap form{{"customerName", "Anna"}, {"customerPhone", "+380501234567"}, {"numberOfGuests", 3},
                           {"bookingDate", QDate(2025, 3, 14)}, {"bookingTime", "19:30"}, {"tableId", "103"}, {"note", "  "}};
    const Got<bool> made = run(holder->createBooking(bookingFromForm(form)));
    ASSERT_TRUE(made.value);
    EXPECT_TRUE(*made.value);
    ASSERT_TRUE(holder->state().selectedBooking);
    EXPECT_EQ(holder->state().selectedBooking->customerName, QStringLiteral("Anna"));
    QJsonObject sent;
    // Loads are POST requests too, to /bookings/search, so the exact path is needed to pick out
    // the create.
    for (const QJsonValue& r : requests())
        if (r.toObject().value("method") == "POST" && r.toObject().value("path") == "/bookings") sent = r.toObject().value("body").toObject();
    EXPECT_EQ(sent.value("guests").toInt(), 3);
    EXPECT_EQ(sent.value("tableId").toInt(), 103);
    EXPECT_EQ(sent.value("bookTime").toString(), QStringLiteral("2025-03-14T17:30:00.000Z"));
    // A missing key and a null both count as no note; the form's two spaces must not arrive as
    // text.
    EXPECT_FALSE(sent.contains("note") && !sent.value("note").isNull()) << "a blank note is none";
    // The reload may still be running; without this wait it could go on into the tear-down.
    ASSERT_TRUE(settled());
}

TEST_F(BookingHolderRig, AFailureKeepsTheListAndRecordsItsText) {
    ASSERT_TRUE(*run(holder->createBooking(anna())).value);
    ASSERT_TRUE(settled());
    ASSERT_EQ(holder->state().bookings.size(), 1);
    // The blank name is refused with its own text. The clash, 19:00 on table 103 held from 18:30
    // to 19:30, gives the general text, without the conflict's details.
    const struct {
        const char* name;
        NewBooking booking;
        QString error;
    } cases[] = {
        {"blank name", NewBooking{onDay(14), "19:00", "  ", "", std::nullopt, 2, "104"}, translate(QStringLiteral("bookings.nameRequired"))},
        {"a clash on the table", anna("19:00"), translate(QStringLiteral("errors.actionFailed"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        hook("requests/clear");
        const Got<bool> refused = run(holder->createBooking(c.booking));
        ASSERT_TRUE(refused.value);
        EXPECT_FALSE(*refused.value);
        EXPECT_EQ(holder->state().error, c.error);
        EXPECT_FALSE(holder->state().isLoading);
        EXPECT_EQ(holder->state().bookings.size(), 1);
    }
    // A holder made without start-up does nothing and answers false.
    BookingNotifier bare(BookingNotifier::Sources{});
    EXPECT_FALSE(*run(bare.createBooking(anna())).value);
    EXPECT_FALSE(runVoid(bare.loadBookings()));
    // With null sources the holder leaves its state untouched: no loading flag, no error, no list.
    EXPECT_EQ(bare.state(), BookingState{});
}

}  // namespace
