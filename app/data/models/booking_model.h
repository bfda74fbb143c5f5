#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace quenla {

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
    // Minutes; readers that need a length take 60 when it is absent.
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
    // converted to local time); a typed value of the wrong kind throws FormatException.
    static BookingModel fromServer(const QJsonObject& json);
    // The cache form: every key, absent values as null.
    QJsonObject toJson() const;
    QString toString() const;

    // True when the status counts as `wanted`: CONFIRMED and ACCEPTED are one, so are
    // CANCELLED and CANCELED; case does not matter.
    bool matchesStatus(const QString& wanted) const;
    // The length in minutes: the stored one, else 60.
    qint64 minutes() const { return duration.value_or(60); }
};

size_t qHash(const BookingModel& value, size_t seed = 0);

// The order of the bookings lists: day, then the start text ("9:30" as "09:30"), then the
// instant. Negative when `a` comes first.
int poVremeniBroni(const BookingModel& a, const BookingModel& b);

namespace booking_time {

// ISO-8601 as the cache and the requests carry it: to the millisecond, "Z" for UTC, no suffix
// for local time, the offset for any other.
QString isoText(const QDateTime& time);
// The default text form: "2025-03-14 18:30:00.000", "Z" for UTC.
QString plainText(const QDateTime& time);
// An ISO-8601 date-time (also date only, or a blank for "T"), kept in the zone it names;
// an invalid value when it does not parse.
QDateTime parse(const QString& text);

}  // namespace booking_time

}  // namespace quenla
