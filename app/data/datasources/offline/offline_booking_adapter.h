#pragma once

#include "data/datasources/offline/floor_and_booking_sources.h"

namespace quenla {

class BookingLocalDataSource;
class BookingRemoteDataSource;

// The offline preparation's view of the bookings: those of a span from the back office in
// their cache form, and the "bookings" box replaced by them.
class OfflineBookingAdapter final : public OfflineBookingSource {
public:
    OfflineBookingAdapter(BookingRemoteDataSource& remote, BookingLocalDataSource& local) : _remote(remote), _local(local) {}

    QCoro::Task<QList<QJsonObject>> getBookings(QDateTime start, QDateTime end) override;
    void saveBookings(const QList<QJsonObject>& bookings) override;

private:
    BookingRemoteDataSource& _remote;
    BookingLocalDataSource& _local;
};

}  // namespace quenla
