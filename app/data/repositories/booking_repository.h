#pragma once

#include "core/errors/failures.h"
#include "core/utils/logger.h"
#include "data/datasources/remote/booking_remote_data_source.h"
#include "data/models/booking_model.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>

namespace quenla {

class BookingLocalDataSource;
class NetworkInfoService;

// The bookings of one local day, and those of the days either side of it: a booking of the
// evening before may still run into the day, one just after midnight may start before a booking
// made late in the day has ended.
struct BookingDays {
    QList<BookingModel> day;
    QList<BookingModel> neighbours;
};

// The bookings: read from the back office while online (and kept in the cache), from the
// cache offline or when the back office cannot be reached; changed only online, then cached.
// Never throws.
class BookingRepository {
public:
    virtual ~BookingRepository() = default;
    // Today's bookings; offline with nothing cached, NetworkFailure.
    virtual QCoro::Task<Result<QList<BookingModel>>> getBookings() = 0;
    virtual QCoro::Task<Result<QList<BookingModel>>> getBookingsByDate(QDateTime day) = 0;
    // The day of `day` and the days either side (as getBookingsByDate reads them); this one
    // reads the day alone.
    virtual QCoro::Task<Result<BookingDays>> getBookingsAround(QDateTime day);
    virtual QCoro::Task<Result<QList<BookingModel>>> getBookingsByStatus(QString status) = 0;
    virtual QCoro::Task<Result<QList<BookingModel>>> searchBookings(QString query) = 0;
    virtual QCoro::Task<Result<BookingModel>> createBooking(NewBooking booking) = 0;
    virtual QCoro::Task<Result<BookingModel>> updateBooking(QString bookingId, BookingChanges changes) = 0;
    virtual QCoro::Task<Result<BookingModel>> confirmBooking(QString bookingId) = 0;
    virtual QCoro::Task<Result<BookingModel>> cancelBooking(QString bookingId) = 0;
    virtual QCoro::Task<Result<void>> deleteBooking(QString bookingId) = 0;
    virtual QCoro::Task<Result<void>> syncBookings() = 0;
    // The bookings whose guests this till has seated, kept on disk: the back office has no
    // status for it. These two keep nothing; a failure to write is logged.
    virtual void markSeated(const QString& bookingId, const QString& ticketId);
    virtual QSet<QString> seatedBookingIds() { return {}; }
};

class BookingRepositoryImpl final : public BookingRepository {
public:
    BookingRepositoryImpl(BookingRemoteDataSource& remote, BookingLocalDataSource& local, NetworkInfoService& network)
        : _remote(remote), _local(local), _network(network) {}

    QCoro::Task<Result<QList<BookingModel>>> getBookings() override;
    QCoro::Task<Result<QList<BookingModel>>> getBookingsByDate(QDateTime day) override;
    // One request for the three days online; the cache keeps each of them as the back office has it.
    QCoro::Task<Result<BookingDays>> getBookingsAround(QDateTime day) override;
    QCoro::Task<Result<QList<BookingModel>>> getBookingsByStatus(QString status) override;
    QCoro::Task<Result<QList<BookingModel>>> searchBookings(QString query) override;
    QCoro::Task<Result<BookingModel>> createBooking(NewBooking booking) override;
    QCoro::Task<Result<BookingModel>> updateBooking(QString bookingId, BookingChanges changes) override;
    QCoro::Task<Result<BookingModel>> confirmBooking(QString bookingId) override;
    QCoro::Task<Result<BookingModel>> cancelBooking(QString bookingId) override;
    QCoro::Task<Result<void>> deleteBooking(QString bookingId) override;
    QCoro::Task<Result<void>> syncBookings() override;
    void markSeated(const QString& bookingId, const QString& ticketId) override;
    QSet<QString> seatedBookingIds() override;

    // The cached booking with an edit's given fields applied; its status stays.
    static BookingModel withChanges(BookingModel booking, const BookingChanges& changes);

private:
    // The day of the booking as the cache holds it; none when it holds none.
    std::optional<QDateTime> dayOf(const QString& bookingId);
    // A change made online only: `send` asks the back office, `keep` writes the answer into the
    // cache and gives the value. A change the back office made stands when the cache cannot keep
    // it: it is logged and answered with what the back office said.
    template <class T, class Send, class Keep>
    QCoro::Task<Result<T>> change(const char* verb, QString startLine, Send send, Keep keep);
    // Accept or cancel: a stand-in answer sets the status of the cached booking.
    QCoro::Task<Result<BookingModel>> statusChange(const char* verb, QString startLine, QString doneLine,
                                                   std::function<QCoro::Task<BookingReply>()> send);
    // What an edit, accept or cancel leaves in the cache: the answer, or for a stand-in the
    // cached booking changed by `adjust` (nothing when the cache does not hold it).
    BookingModel keepAnswer(const BookingReply& reply, const std::function<BookingModel(BookingModel)>& adjust);

    BookingRemoteDataSource& _remote;
    BookingLocalDataSource& _local;
    NetworkInfoService& _network;
    Logger _log{QStringLiteral("BookingRepository")};
};

}  // namespace quenla
