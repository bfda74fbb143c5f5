/*
 * Checks what the booking use cases refuse and what they hand on to the repository. A use case is
 * built over a repository double that succeeds and logs calls as text, and its coroutine is then
 * driven through run(). A refusal has to appear as a failure result with an empty log, while an
 * accepted call leaves one entry whose text shows whether the values were trimmed. The fake clock
 * fixes the day against which past dates are judged, so it has to exist before a use case runs.
 */
#include "core/errors/failure_text.h"
#include "core/localization/localization.h"
#include "domain/usecases/bookings/booking_use_cases.h"
#include "support/fake_clock.h"
#include "support/task_result.h"

#include <functional>

#include <gtest/gtest.h>

using namespace quenla;
using namespace quenla::test;

namespace {

// Answers every call with success and remembers what reached it.
class RecordingRepository final : public BookingRepository {
public:
    // This one, getBookingsByDate and syncBookings leave no entry in the log, so an empty log says
    // nothing about them.
    QCoro::Task<Result<QList<BookingModel>>> getBookings() override { co_return QList<BookingModel>{}; }
    QCoro::Task<Result<QList<BookingModel>>> getBookingsByDate(QDateTime) override { co_return QList<BookingModel>{}; }
    QCoro::Task<Result<QList<BookingModel>>> getBookingsByStatus(QString status) override {
        calls << QStringLiteral("status:") + status;
        co_return QList<BookingModel>{};
    }
    QCoro::Task<Result<QList<BookingModel>>> searchBookings(QString query) override {
        calls << QStringLiteral("search:") + query;
        co_return QList<BookingModel>{};
    }
    QCoro::Task<Result<BookingModel>> createBooking(NewBooking booking) override {
        // The fields are joined with bars and a missing note is written as "null", so one string
        // comparison covers four fields. Date, guests and table are not in the entry.
        calls << QStringLiteral("create:") + booking.customerName + u'|' + booking.customerPhone + u'|' + booking.bookingTime +
                     u'|' + booking.note.value_or(QStringLiteral("null"));
        co_return BookingModel{};
    }
    QCoro::Task<Result<BookingModel>> updateBooking(QString bookingId, BookingChanges changes) override {
        // Of the changes only the name is logged; a test of another changed field would have to
        // add it here.
        calls << QStringLiteral("update:") + bookingId + u'|' + changes.customerName.value_or(QStringLiteral("null"));
        co_return BookingModel{};
    }
    QCoro::Task<Result<BookingModel>> confirmBooking(QString bookingId) override {
        // The id is logged exactly as it arrives, so blanks that a use case leaves in place stay
        // visible.
        calls << QStringLiteral("confirm:") + bookingId;
        co_return BookingModel{};
    }
    QCoro::Task<Result<BookingModel>> cancelBooking(QString bookingId) override {
        calls << QStringLiteral("cancel:") + bookingId;
        co_return BookingModel{};
    }
    QCoro::Task<Result<void>> deleteBooking(QString bookingId) override {
        calls << QStringLiteral("delete:") + bookingId;
        co_return Result<void>();
    }
    QCoro::Task<Result<void>> syncBookings() override { co_return Result<void>(); }

    // Entries stand in call order. A test that reuses one repository has to clear them between
    // cases, or the counts would add up.
    QStringList calls;
};

// Nine in the morning local time. With the clock at 14 March, day 13 is yesterday and day 14 is
// today.
QDateTime localDay(int day) { return QDateTime(QDate(2025, 3, day), QTime(9, 0), Qt::LocalTime); }

// A booking that passes the checks although time, name, phone and note have blanks around them, so
// the same value also shows the trimming.
NewBooking valid() {
    // The values are matched to the fields by position. Several neighbours are all text, so a
    // changed field order in NewBooking could swap them without a compile error.
    return NewBooking{localDay(14), QStringLiteral(" 18:30 "), QStringLiteral(" Anna "), QStringLiteral(" +380 (50) 123-45-67 "),
                      QStringLiteral(" window "), 4, QStringLiteral("103")};
}

// The text of the refusal and the message key failureMessage gives for it; none when the call
// reaches the repository.
struct Refusal {
    const char* text;
    const char* key;
};

TEST(BookingChecks, EachRefusalComesBeforeTheRepositoryWithItsText) {
    const FakeClock clock(QDateTime(QDate(2025, 3, 14), QTime(16, 0), Qt::UTC));  // 18:00 in Kyiv
    // Starts from a fresh valid booking and applies one change, so a refusal can be traced to what
    // the case altered and nothing leaks into the next case.
    const auto with = [](const std::function<void(NewBooking&)>& change) {
        NewBooking b = valid();
        change(b);
        return b;
    };
    // The cases fix the limits and the order of checks. 1 and 50 guests pass, 0 and 51 do not.
    // With both name and phone blank the name is reported, so it is checked first. Only the day
    // counts as past: 09:00 today is accepted although the clock is later. Blanks inside a phone
    // number are allowed, a letter is not. A blank table id has no message of its own and gets the
    // general "errors.actionFailed".
    const struct {
        const char* name;
        NewBooking booking;
        std::optional<Refusal> refusal;
    } creations[] = {
        {"valid, today at a time already past", with([](NewBooking& b) { b.bookingTime = QStringLiteral("09:00"); }), std::nullopt},
        {"blank name, blank phone too", with([](NewBooking& b) { b.customerName = QStringLiteral("  "); b.customerPhone = {}; }),
         Refusal{"Customer name cannot be empty", "bookings.nameRequired"}},
        {"blank phone", with([](NewBooking& b) { b.customerPhone = QStringLiteral(" "); }),
         Refusal{"Customer phone cannot be empty", "bookings.phoneRequired"}},
        {"phone with a letter", with([](NewBooking& b) { b.customerPhone = QStringLiteral("+38o50"); }),
         Refusal{"Invalid phone number format", "phone.invalidFormat"}},
        {"phone with blanks only", with([](NewBooking& b) { b.customerPhone = QStringLiteral("050 123 45 67"); }), std::nullopt},
        {"yesterday", with([](NewBooking& b) { b.bookingDate = localDay(13); }),
         Refusal{"Booking date cannot be in the past", "errors.datePast"}},
        {"blank time", with([](NewBooking& b) { b.bookingTime = QStringLiteral(" "); }),
         Refusal{"Booking time cannot be empty", "errors.timeRequired"}},
        {"0 guests", with([](NewBooking& b) { b.numberOfGuests = 0; }),
         Refusal{"Number of guests must be greater than 0", "errors.guestsMin"}},
        {"1 guest", with([](NewBooking& b) { b.numberOfGuests = 1; }), std::nullopt},
        {"50 guests", with([](NewBooking& b) { b.numberOfGuests = 50; }), std::nullopt},
        {"51 guests", with([](NewBooking& b) { b.numberOfGuests = 51; }),
         Refusal{"Number of guests cannot exceed 50", "errors.guestsMax"}},
        {"blank table id", with([](NewBooking& b) { b.tableId = QStringLiteral(" "); }),
         Refusal{"Table ID cannot be empty", "errors.actionFailed"}},
    };
    for (const auto& c : creations) {
        SCOPED_TRACE(c.name);
        // A new repository for each case, so the single call counted below belongs to this
        // booking.
        RecordingRepository repository;
        CreateBookingUseCase useCase(repository);
        const Got<Result<BookingModel>> got = run(useCase.call(c.booking));
        // The value is missing when the run gave no result; stopping here keeps the lines below
        // from dereferencing it.
        ASSERT_TRUE(got.value);
        if (!c.refusal) {
            EXPECT_TRUE(got.value->has_value());
            ASSERT_EQ(repository.calls.size(), 1);
            continue;
        }
        ASSERT_FALSE(got.value->has_value());
        EXPECT_TRUE(is<ValidationFailure>(got.value->error()));
        EXPECT_EQ(got.value->error().message(), QString::fromLatin1(c.refusal->text));
        // The expected side goes through translate() as well, so the test names a key and does not
        // depend on the wording of a language.
        EXPECT_EQ(failureMessage(got.value->error()), translate(QString::fromLatin1(c.refusal->key)));
        EXPECT_TRUE(repository.calls.isEmpty());
    }

    {
        SCOPED_TRACE("the texts go on trimmed");
        RecordingRepository repository;
        CreateBookingUseCase useCase(repository);
        ASSERT_TRUE(run(useCase.call(valid())).value);
        // Blanks are cut at the ends only; those inside the phone number stay as typed.
        EXPECT_EQ(repository.calls, QStringList{"create:Anna|+380 (50) 123-45-67|18:30|window"});
    }
}

TEST(BookingChecks, EditsAndActionsCheckWhatTheyAreGiven) {
    const FakeClock clock(QDateTime(QDate(2025, 3, 14), QTime(16, 0), Qt::UTC));
    RecordingRepository repository;
    UpdateBookingUseCase update(repository);
    // The third argument of update.call says whether the date was changed. With false a past day
    // is let through, so a booking from yesterday can still have other fields edited; with true
    // the same day is refused.
    BookingChanges pastDay;
    pastDay.bookingDate = localDay(13);
    BookingChanges blankName;
    blankName.customerName = QStringLiteral(" ");
    BookingChanges guests;
    guests.numberOfGuests = 51;
    BookingChanges trimmedName;
    trimmedName.customerName = QStringLiteral(" Ira ");
    const struct {
        const char* name;
        // Kept as a function so that the call is made inside the loop, after the log was cleared,
        // and not while the table is built.
        std::function<QCoro::Task<Result<BookingModel>>()> call;
        std::optional<const char*> refusal;
    } cases[] = {
        {"a past day that was not changed", [&] { return update.call("b1", pastDay, false); }, std::nullopt},
        {"a past day that was changed", [&] { return update.call("b1", pastDay, true); }, "Booking date cannot be in the past"},
        {"blank id", [&] { return update.call(" ", BookingChanges{}); }, "Booking ID cannot be empty"},
        {"blank name given", [&] { return update.call("b1", blankName); }, "Customer name cannot be empty"},
        {"51 guests given", [&] { return update.call("b1", guests); }, "Number of guests cannot exceed 50"},
        {"nothing given", [&] { return update.call("b1", BookingChanges{}); }, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        repository.calls.clear();
        const Got<Result<BookingModel>> got = run(c.call());
        ASSERT_TRUE(got.value);
        EXPECT_EQ(got.value->has_value(), !c.refusal);
        if (c.refusal) {
            EXPECT_EQ(got.value->error().message(), QString::fromLatin1(*c.refusal));
        }
        // An edit with nothing given still reaches the repository once; a refused one does not
        // reach it at all.
        EXPECT_EQ(repository.calls.size(), c.refusal ? 0 : 1);
    }
    repository.calls.clear();
    ASSERT_TRUE(run(update.call("b1", trimmedName)).value);
    EXPECT_EQ(repository.calls, QStringList{"update:b1|Ira"});

    // The remaining use cases refuse blank text, whether it is empty or made of spaces, and share
    // the log so that one check covers all five.
    repository.calls.clear();
    ConfirmBookingUseCase confirm(repository);
    CancelBookingUseCase cancel(repository);
    DeleteBookingUseCase remove(repository);
    GetBookingsByStatusUseCase byStatus(repository);
    SearchBookingsUseCase search(repository);
    EXPECT_EQ(run(confirm.call("  ")).value->error().message(), QStringLiteral("Booking ID cannot be empty"));
    EXPECT_EQ(run(cancel.call("")).value->error().message(), QStringLiteral("Booking ID cannot be empty"));
    EXPECT_EQ(run(remove.call(" ")).value->error().message(), QStringLiteral("Booking ID cannot be empty"));
    EXPECT_EQ(run(byStatus.call(" ")).value->error().message(), QStringLiteral("Status cannot be empty"));
    EXPECT_EQ(run(search.call(" ")).value->error().message(), QStringLiteral("Search query cannot be empty"));
    EXPECT_TRUE(repository.calls.isEmpty());
    ASSERT_TRUE(run(confirm.call(" b1 ")).value);
    ASSERT_TRUE(run(search.call(" ann ")).value);
    // The two differ in what they pass on: confirm tests the id for blankness but hands it over
    // with its spaces, while search sends the trimmed query.
    EXPECT_EQ(repository.calls, (QStringList{"confirm: b1 ", "search:ann"}));
}

}  // namespace
