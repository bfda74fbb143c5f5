#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QList>

namespace quenla {

// What the offline preparation uses of the floor plan: one load of every table row of every
// floor, and the "tables" box replaced by those rows. Rows travel in their cache form (the
// JSON the box keeps under each row's id); the floor-plan data sources provide this.
class OfflineTableSource {
public:
    virtual ~OfflineTableSource() = default;
    // Every table of the back office; throws when it cannot be read.
    virtual QCoro::Task<QList<QJsonObject>> getTables() = 0;
    // Clears the box and stores every row; throws CacheException when that fails.
    virtual void saveTables(const QList<QJsonObject>& tables) = 0;
};

// The same for the bookings of a time span and the "bookings" box.
class OfflineBookingSource {
public:
    virtual ~OfflineBookingSource() = default;
    virtual QCoro::Task<QList<QJsonObject>> getBookings(QDateTime start, QDateTime end) = 0;
    virtual void saveBookings(const QList<QJsonObject>& bookings) = 0;
};

}  // namespace quenla
