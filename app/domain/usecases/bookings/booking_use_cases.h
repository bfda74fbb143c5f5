#pragma once

#include "core/errors/failures.h"
#include "data/datasources/remote/booking_remote_data_source.h"
#include "data/models/booking_model.h"
#include "data/repositories/booking_repository.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>

// The booking operations of the views; each checks its arguments (a refusal is a
// ValidationFailure with the text failureMessage knows) before it asks the repository.
namespace quenla {

class GetBookingsUseCase {
public:
    explicit GetBookingsUseCase(BookingRepository& repository) : _repository(repository) {}
    QCoro::Task<Result<QList<BookingModel>>> call() { return _repository.getBookings(); }

private:
    BookingRepository& _repository;
};

class GetBookingsByDateUseCase {
public:
    explicit GetBookingsByDateUseCase(BookingRepository& repository) : _repository(repository) {}
    QCoro::Task<Result<QList<BookingModel>>> call(QDateTime day) { return _repository.getBookingsByDate(std::move(day)); }
    // The day with the days either side, whose bookings may reach into it.
    QCoro::Task<Result<BookingDays>> around(QDateTime day) { return _repository.getBookingsAround(std::move(day)); }

private:
    BookingRepository& _repository;
};

// A blank status is refused; the status goes on untrimmed.
class GetBookingsByStatusUseCase {
public:
    explicit GetBookingsByStatusUseCase(BookingRepository& repository) : _repository(repository) {}
    QCoro::Task<Result<QList<BookingModel>>> call(QString status);

private:
    BookingRepository& _repository;
};

// A blank query is refused; the query goes on trimmed.
class SearchBookingsUseCase {
public:
    explicit SearchBookingsUseCase(BookingRepository& repository) : _repository(repository) {}
    QCoro::Task<Result<QList<BookingModel>>> call(QString query);

private:
    BookingRepository& _repository;
};

// Name, phone (digits, blanks, "-", "(", ")", one leading "+"), a day not before today, a
// time, 1 to 50 guests and a table; the texts go on trimmed.
class CreateBookingUseCase {
public:
    explicit CreateBookingUseCase(BookingRepository& repository) : _repository(repository) {}
    QCoro::Task<Result<BookingModel>> call(NewBooking booking);
    // The refusal of the checks, or none.
    static std::optional<QString> refusal(const NewBooking& booking);

private:
    BookingRepository& _repository;
};

// The given values are checked like a new booking's; a past day passes when the date was not
// changed (`dateChanged` false).
class UpdateBookingUseCase {
public:
    explicit UpdateBookingUseCase(BookingRepository& repository) : _repository(repository) {}
    QCoro::Task<Result<BookingModel>> call(QString bookingId, BookingChanges changes, bool dateChanged = true);
    static std::optional<QString> refusal(const QString& bookingId, const BookingChanges& changes, bool dateChanged);

private:
    BookingRepository& _repository;
};

// A blank id is refused; the id goes on untrimmed.
class ConfirmBookingUseCase {
public:
    explicit ConfirmBookingUseCase(BookingRepository& repository) : _repository(repository) {}
    QCoro::Task<Result<BookingModel>> call(QString bookingId);

private:
    BookingRepository& _repository;
};

class CancelBookingUseCase {
public:
    explicit CancelBookingUseCase(BookingRepository& repository) : _repository(repository) {}
    QCoro::Task<Result<BookingModel>> call(QString bookingId);

private:
    BookingRepository& _repository;
};

class DeleteBookingUseCase {
public:
    explicit DeleteBookingUseCase(BookingRepository& repository) : _repository(repository) {}
    QCoro::Task<Result<void>> call(QString bookingId);

private:
    BookingRepository& _repository;
};

// Readies a booking for its guests to sit down. It reads the booking again (from the back
// office, else the cache; `day` is the day it is booked for), then a pending one is accepted,
// one already accepted and not seated here passes as it is, and any other (cancelled,
// completed, no-show, seated here before, no longer there) is refused with a ValidationFailure
// of kClosed before anything is sent.
class CheckInBookingUseCase {
public:
    static const QString kClosed;

    explicit CheckInBookingUseCase(BookingRepository& repository) : _repository(repository) {}
    QCoro::Task<Result<BookingModel>> call(QString bookingId, QDateTime day);
    // The booking's guests sat down at ticket `ticketId`: kept on disk, so that the booking no
    // longer holds its table nor offers a second check-in.
    void seated(const QString& bookingId, const QString& ticketId) { _repository.markSeated(bookingId, ticketId); }

private:
    BookingRepository& _repository;
};

class SyncBookingsUseCase {
public:
    explicit SyncBookingsUseCase(BookingRepository& repository) : _repository(repository) {}
    QCoro::Task<Result<void>> call() { return _repository.syncBookings(); }

private:
    BookingRepository& _repository;
};

}  // namespace quenla
