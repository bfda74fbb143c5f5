#pragma once

#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace quenla {

// The length of every booking the till makes, in minutes.
inline constexpr qint64 kNewBookingMinutes = 60;
// The longest booking the till reckons with, in minutes; a longer stored length counts as this.
inline constexpr qint64 kLongestBookingMinutes = 24 * 60;

// How long a booking of stored length `duration` holds its table: that length, 60 minutes when
// it has none or none above 0, at most kLongestBookingMinutes.
qint64 bookingMinutes(std::optional<qint64> duration);
// The length a back-office booking carries: its "duration" when that is a number, cut to whole
// minutes and kept within 0 to kLongestBookingMinutes; none otherwise.
std::optional<qint64> durationOf(const QJsonObject& booking);

// One table booking: a guest, a day and time, a table. Times carry whether they are UTC or
// local; equality, hash and text form take that kind into account.
struct BookingModel {
    QString id;
    QString customerName;
    QString customerPhone;
    std::optional<QString> customerEmail;
    qint64 numberOfGuests = 1;
    QDateTime bookingDate;
    // The start as shown, normally "HH:mm"; may be shorter ("9:30") or empty.
    QString bookingTime;
    // Free text, compared only after upper-casing (see matchesStatus).
    QString status;
    std::optional<QString> tableId;
    std::optional<QString> tableName;
    std::optional<QString> institutionId;
    std::optional<QString> note;
    std::optional<QString> userId;
    std::optional<QString> userName;
    // Minutes as stored; what a booking holds its table for is minutes().
    std::optional<qint64> duration;
    std::optional<qint64> cashRegisterId;
    QDateTime createdAt;
    std::optional<QDateTime> updatedAt;
    std::optional<QDateTime> confirmedAt;
    std::optional<QDateTime> cancelledAt;

    bool operator==(const BookingModel& other) const;

    // The cache form, also taking the back office's key names; a typed value of the wrong
    // kind throws FormatException.
    static BookingModel fromJson(const QJsonObject& json);
    // One booking of a back-office answer (aliases, defaults of 2 guests and "12:00", times
    // converted to local time, its length as durationOf reads it); a typed value of the wrong
    // kind throws FormatException.
    static BookingModel fromServer(const QJsonObject& json);
    // The cache form: every key, absent values as null.
    QJsonObject toJson() const;
    QString toString() const;

    // True when the status counts as `wanted`: CONFIRMED and ACCEPTED are one, so are
    // CANCELLED and CANCELED; case does not matter.
    bool matchesStatus(const QString& wanted) const;
    // How long it holds its table, in minutes (bookingMinutes).
    qint64 minutes() const { return bookingMinutes(duration); }
};

size_t qHash(const BookingModel& value, size_t seed = 0);

// The order of the bookings lists: day, then the start text ("9:30" as "09:30"), then the
// instant. Negative when `a` comes first.
int compareByBookingTime(const BookingModel& a, const BookingModel& b);

namespace booking_time {

// ISO-8601 as the cache and the requests carry it: to the millisecond, "Z" for UTC, no suffix
// for local time, the offset for any other.
QString isoText(const QDateTime& time);
// The default text form: "2025-03-14 18:30:00.000", "Z" for UTC.
QString plainText(const QDateTime& time);
// An ISO-8601 date-time (also date only, or a blank for "T"), kept in the zone it names;
// an invalid value when it does not parse.
QDateTime parse(const QString& text);
// The local date-time that the clock shows at `hour`:`minute` of `day`, as a booking is made
// and sent: on the night the clocks change it is the hour on the clock, not the hours elapsed
// since midnight. Values beyond the clock roll over as a calendar does (25:00 is 01:00 of the
// next day). None for an invalid day or an hour beyond a million.
std::optional<QDateTime> localStart(QDate day, qint64 hour, qint64 minute);

}  // namespace booking_time

}  // namespace quenla
