/*
 * Carries bookings between the two data sources and the offline preparation as plain JSON rows.
 * Loading turns the remote models into rows, and saving parses the rows back into models before
 * the local source stores them.
 */
#include "data/datasources/offline/offline_booking_adapter.h"

#include "core/errors/exceptions.h"
#include "data/datasources/local/booking_local_data_source.h"
#include "data/datasources/remote/booking_remote_data_source.h"

namespace quenla {

QCoro::Task<QList<QJsonObject>> OfflineBookingAdapter::getBookings(QDateTime start, QDateTime end) {
    auto load = _remote.getBookings(start, end);
    const QList<BookingModel> bookings = co_await std::move(load);
    QList<QJsonObject> json;
    json.reserve(bookings.size());
    for (const BookingModel& booking : bookings) json.append(booking.toJson());
    co_return json;
}

void OfflineBookingAdapter::saveBookings(const QList<QJsonObject>& bookings) {
    QList<BookingModel> records;
    records.reserve(bookings.size());
    // All rows are parsed before the local source is called, so one malformed row fails the save
    // with nothing replaced.
    try {
        for (const QJsonObject& booking : bookings) records.append(BookingModel::fromJson(booking));
    } catch (const FormatException& e) {
        throw CacheException(QStringLiteral("Failed to save bookings to local storage: ") + e.message());
    }
    _local.saveBookings(records);
}

}  // namespace quenla
