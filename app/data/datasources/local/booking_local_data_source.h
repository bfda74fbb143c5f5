#pragma once

#include "core/utils/logger.h"
#include "data/models/booking_model.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace quenla {

class BoxStoreService;

// The bookings last read from the back office, in the box "bookings" keyed by booking id, for
// listing them without a connection. An unreadable entry is skipped and logged; store
// failures throw CacheException.
class BookingLocalDataSource {
public:
    virtual ~BookingLocalDataSource() = default;
    // Earliest first.
    virtual QList<BookingModel> getBookings() = 0;
    // The bookings on the calendar day of `date` (each time in its own zone).
    virtual QList<BookingModel> getBookingsByDate(const QDateTime& date) = 0;
    virtual QList<BookingModel> getBookingsByStatus(const QString& status) = 0;
    // Name, phone or e-mail containing the query, any case.
    virtual QList<BookingModel> searchBookings(const QString& query) = 0;
    virtual std::optional<BookingModel> getBooking(const QString& id) = 0;
    virtual void saveBooking(const BookingModel& booking) = 0;
    // Replaces the whole box in one batch; a later booking with the same id wins.
    virtual void saveBookings(const QList<BookingModel>& bookings) = 0;
    // Replaces the bookings of the local day `day` by `bookings` in one batch; other days stay.
    virtual void replaceDay(const QDate& day, const QList<BookingModel>& bookings) = 0;
    virtual void deleteBooking(const QString& id) = 0;
    // The bookings whose guests this till seated, with their ticket, in the box "metadata" under
    // "seated_bookings": the back office has no status for it. Entries older than a week go.
    virtual void markSeated(const QString& bookingId, const QString& ticketId) = 0;
    virtual QSet<QString> seatedBookingIds() = 0;
};

class BookingLocalDataSourceImpl : public BookingLocalDataSource {
public:
    explicit BookingLocalDataSourceImpl(BoxStoreService& boxes) : _boxes(boxes) {}

    QList<BookingModel> getBookings() override;
    QList<BookingModel> getBookingsByDate(const QDateTime& date) override;
    QList<BookingModel> getBookingsByStatus(const QString& status) override;
    QList<BookingModel> searchBookings(const QString& query) override;
    std::optional<BookingModel> getBooking(const QString& id) override;
    void saveBooking(const BookingModel& booking) override;
    void saveBookings(const QList<BookingModel>& bookings) override;
    void replaceDay(const QDate& day, const QList<BookingModel>& bookings) override;
    void deleteBooking(const QString& id) override;
    void markSeated(const QString& bookingId, const QString& ticketId) override;
    QSet<QString> seatedBookingIds() override;

private:
    BoxStoreService& _boxes;
    Logger _log{QStringLiteral("BookingLocalDataSource")};
};

}  // namespace quenla
