/*
 * Stands between the views and the booking repository and stops requests with unusable arguments.
 * Most calls work out a refusal from their arguments and hand it, with a lambda that makes the
 * request, to unlessRefused, which runs the lambda only if there is no refusal. Creating and
 * updating also trim the texts they send. Check-in is the exception: it has to read the bookings
 * first, since whether it may go on depends on the booking's present status.
 */
#include "domain/usecases/bookings/booking_use_cases.h"

#include "core/utils/clock.h"

#include <QRegularExpression>

#include <functional>

namespace quenla {

namespace {

const QString kIdEmpty = QStringLiteral("Booking ID cannot be empty");

// The refusal as a ValidationFailure, else what the repository answers.
template <class T>
QCoro::Task<Result<T>> unlessRefused(std::optional<QString> refusal, std::function<QCoro::Task<Result<T>>()> ask) {
    if (refusal) {
        Result<T> refused = std::unexpected(ValidationFailure(*refusal));
        co_return refused;
    }
    // `ask` is a by-value parameter and so lives in this coroutine's frame: what its lambda
    // captured (an id, a trimmed booking) stays alive until the answer is in, even if the
    // repository holds it by reference.
    auto asked = ask();
    Result<T> result = co_await std::move(asked);
    co_return result;
}

std::optional<QString> blank(const QString& text, const QString& refusal) {
    return text.trimmed().isEmpty() ? std::optional<QString>(refusal) : std::nullopt;
}

// Blank is tested before the pattern so that an empty field gets its own text. The pattern looks
// at the kind of characters, not at how many there are: "+12 (3) 4-5" passes, while "12+3" and
// "12a" do not.
std::optional<QString> phoneRefusal(const QString& phone) {
    static const QRegularExpression pattern(QStringLiteral("^\\+?[0-9\\s\\-()]+$"));
    const QString trimmed = phone.trimmed();
    if (trimmed.isEmpty()) return QStringLiteral("Customer phone cannot be empty");
    if (!pattern.match(trimmed).hasMatch()) return QStringLiteral("Invalid phone number format");
    return std::nullopt;
}

// Compares calendar days, not moments: at 18:00 a booking for 12:00 the same day still passes. The
// clock is turned to local time first, as around midnight another zone may already have a
// different date.
bool beforeToday(const QDateTime& day) { return day.date() < appClock().now().toLocalTime().date(); }

// Both ends are allowed: 1 and 50 pass, 0 and 51 are refused.
std::optional<QString> guestsRefusal(qint64 guests) {
    if (guests < 1) return QStringLiteral("Number of guests must be greater than 0");
    if (guests > 50) return QStringLiteral("Number of guests cannot exceed 50");
    return std::nullopt;
}

// Keeps "not given" apart from "given but blank": no value stays none, while "  " becomes an empty
// text that is still sent on.
std::optional<QString> trimmedOf(const std::optional<QString>& text) {
    return text ? std::optional<QString>(text->trimmed()) : std::nullopt;
}

}  // namespace

QCoro::Task<Result<QList<BookingModel>>> GetBookingsByStatusUseCase::call(QString status) {
    return unlessRefused<QList<BookingModel>>(blank(status, QStringLiteral("Status cannot be empty")),
                                              [this, status] { return _repository.getBookingsByStatus(status); });
}

QCoro::Task<Result<QList<BookingModel>>> SearchBookingsUseCase::call(QString query) {
    return unlessRefused<QList<BookingModel>>(blank(query, QStringLiteral("Search query cannot be empty")),
                                              [this, query] { return _repository.searchBookings(query.trimmed()); });
}

// The first check that fails decides the text, so a booking with a blank name and 0 guests is
// refused for the name alone. Static, so a form can check its input without a repository.
std::optional<QString> CreateBookingUseCase::refusal(const NewBooking& b) {
    if (b.customerName.trimmed().isEmpty()) return QStringLiteral("Customer name cannot be empty");
    if (const std::optional<QString> phone = phoneRefusal(b.customerPhone)) return phone;
    if (beforeToday(b.bookingDate)) return QStringLiteral("Booking date cannot be in the past");
    if (b.bookingTime.trimmed().isEmpty()) return QStringLiteral("Booking time cannot be empty");
    if (const std::optional<QString> guests = guestsRefusal(b.numberOfGuests)) return guests;
    return blank(b.tableId, QStringLiteral("Table ID cannot be empty"));
}

QCoro::Task<Result<BookingModel>> CreateBookingUseCase::call(NewBooking booking) {
    NewBooking trimmed = booking;
    trimmed.bookingTime = booking.bookingTime.trimmed();
    trimmed.customerName = booking.customerName.trimmed();
    trimmed.customerPhone = booking.customerPhone.trimmed();
    trimmed.note = trimmedOf(booking.note);
    // The checks see the booking as it came, because each of them trims for itself. The table id
    // is only checked; it goes on as given.
    return unlessRefused<BookingModel>(refusal(booking), [this, trimmed] { return _repository.createBooking(trimmed); });
}

// A field without a value is skipped, as it is not being changed; only the booking id is required.
std::optional<QString> UpdateBookingUseCase::refusal(const QString& bookingId, const BookingChanges& c, bool dateChanged) {
    if (bookingId.trimmed().isEmpty()) return kIdEmpty;
    if (c.customerName && c.customerName->trimmed().isEmpty()) return QStringLiteral("Customer name cannot be empty");
    if (c.customerPhone)
        if (const std::optional<QString> phone = phoneRefusal(*c.customerPhone)) return phone;
    // Saving a new note on yesterday's booking may send its old date along; with `dateChanged`
    // false that date is not held against it.
    if (c.bookingDate && dateChanged && beforeToday(*c.bookingDate)) return QStringLiteral("Booking date cannot be in the past");
    if (c.bookingTime && c.bookingTime->trimmed().isEmpty()) return QStringLiteral("Booking time cannot be empty");
    if (c.numberOfGuests)
        if (const std::optional<QString> guests = guestsRefusal(*c.numberOfGuests)) return guests;
    if (c.tableId && c.tableId->trimmed().isEmpty()) return QStringLiteral("Table ID cannot be empty");
    return std::nullopt;
}

QCoro::Task<Result<BookingModel>> UpdateBookingUseCase::call(QString bookingId, BookingChanges changes, bool dateChanged) {
    BookingChanges trimmed = changes;
    trimmed.bookingTime = trimmedOf(changes.bookingTime);
    trimmed.customerName = trimmedOf(changes.customerName);
    trimmed.customerPhone = trimmedOf(changes.customerPhone);
    trimmed.note = trimmedOf(changes.note);
    return unlessRefused<BookingModel>(refusal(bookingId, changes, dateChanged),
                                       [this, bookingId, trimmed] { return _repository.updateBooking(bookingId, trimmed); });
}

QCoro::Task<Result<BookingModel>> ConfirmBookingUseCase::call(QString bookingId) {
    return unlessRefused<BookingModel>(blank(bookingId, kIdEmpty), [this, bookingId] { return _repository.confirmBooking(bookingId); });
}

QCoro::Task<Result<BookingModel>> CancelBookingUseCase::call(QString bookingId) {
    return unlessRefused<BookingModel>(blank(bookingId, kIdEmpty), [this, bookingId] { return _repository.cancelBooking(bookingId); });
}

const QString CheckInBookingUseCase::kClosed = QStringLiteral("Booking no longer waits for its guests");

QCoro::Task<Result<BookingModel>> CheckInBookingUseCase::call(QString bookingId, QDateTime day) {
    if (bookingId.trimmed().isEmpty()) co_return std::unexpected(ValidationFailure(kIdEmpty));
    auto read = _repository.getBookingsAround(std::move(day));
    // The use case must outlive this task: `_repository` is reached again after the wait.
    const Result<BookingDays> days = co_await std::move(read);
    // A failed read keeps its own failure, so the caller can tell it from a booking that no longer
    // waits.
    if (!days) co_return std::unexpected(days.error());
    std::optional<BookingModel> booking;
    // The day itself is searched before its neighbours and the first match is kept. The id is
    // compared untrimmed, so one with stray blanks passes the check above but finds nothing and
    // ends in kClosed.
    for (const QList<BookingModel>* list : {&days->day, &days->neighbours})
        for (const BookingModel& each : *list)
            if (!booking && each.id == bookingId) booking = each;
    // The seated ids are asked for separately because the status alone does not settle it: a
    // booking seated here may still read CONFIRMED.
    if (!booking || _repository.seatedBookingIds().contains(bookingId)) co_return std::unexpected(ValidationFailure(kClosed));
    if (booking->matchesStatus(QStringLiteral("PENDING")) || booking->matchesStatus(QStringLiteral("CREATED"))) {
        // If the confirmation fails, that failure is the answer and the check-in does not go on.
        auto accepting = _repository.confirmBooking(bookingId);
        Result<BookingModel> accepted = co_await std::move(accepting);
        co_return accepted;
    }
    // Already accepted, so nothing is sent and the booking just read is the answer.
    if (booking->matchesStatus(QStringLiteral("CONFIRMED"))) co_return *booking;
    co_return std::unexpected(ValidationFailure(kClosed));
}

QCoro::Task<Result<void>> DeleteBookingUseCase::call(QString bookingId) {
    return unlessRefused<void>(blank(bookingId, kIdEmpty), [this, bookingId] { return _repository.deleteBooking(bookingId); });
}

}  // namespace quenla
