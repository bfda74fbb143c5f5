#pragma once

// The rules the booking forms share: the table conflict check, the tables offered, the phone
// as stored, and the days and times the pickers start on.

#include "data/models/booking_model.h"
#include "data/models/table_models.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTime>

#include <optional>

namespace quenla {

// Length of a new booking's window, in minutes: the length every booking is made with.
inline constexpr int kNewBookingWindowMinutes = int(kNewBookingMinutes);
// The party sizes the forms allow.
inline constexpr int kMinGuests = 1;
inline constexpr int kMaxGuests = 20;
// The last day the date picker offers, counted from today.
inline constexpr int kPickerDaysAhead = 365;

// The first booking of `bookings` on table `tableId` (exact text) whose window overlaps the
// new one of 60 minutes from `time` on `day`. Windows are local times on the clock (as the
// booking is sent), each booking's for its own length (BookingModel::minutes), so a booking of
// the day before may still run into the new one. Cancelled, completed and no-show bookings, one
// whose start has no ":" and the one with id `skipId` (the booking being edited) never count.
// Windows that only touch do not overlap.
std::optional<BookingModel> bookingConflict(const QList<BookingModel>& bookings, const QString& tableId, QDate day, QTime time,
                                            const QString& skipId = {});

// The conflict of each of `tableIds` at once, as bookingConflict gives it for that table; tables
// without one are left out. The bookings are grouped by table first, so a room of tiles costs
// one pass over the day.
QHash<QString, BookingModel> conflictsByTable(const QList<BookingModel>& bookings, const QStringList& tableIds, QDate day,
                                                QTime time, const QString& skipId = {});

// The tables a booking can take: squares and rounds of the whole plan, of floor `floorId`, or
// of room `roomId` on that floor; plan order.
QList<TableElement> bookableTables(const QList<FloorHierarchy>& floors, std::optional<qint64> floorId,
                                   std::optional<qint64> roomId);

// A stored phone as the edit form reads it: blanks, brackets and "-" removed; "380" and nine
// digits, or "0" and nine digits, made international.
QString normaliseBookingPhone(const QString& phone);

// The start of a stored booking as the edit form shows it: `now` without ":", hour 12 when the
// hour is not one of the day, minute 0 when the minute is not one of the hour.
QTime bookingTimeForForm(const QString& bookingTime, QTime now);

// "HH:mm".
QString bookingTimeText(QTime time);

// The day a picker opens on: `day` kept within today and 365 days later.
QDate pickerStartDay(QDate day, QDate today);

}  // namespace quenla
