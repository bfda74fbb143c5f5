/*
 * Turns table bookings into and out of JSON, and compares, hashes and orders them. There are two
 * readers: fromJson takes the form that toJson writes and keeps each time in its own zone, while
 * fromServer takes more key spellings, is stricter about types and converts times to local. Both
 * pick values through firstOf and read times through booking_time::parse, falling back to the
 * current time when a booking or creation date is unusable. The kind of a time (UTC, local,
 * offset) counts in equality and hashing, so the text form has to preserve it.
 */
#include "data/models/booking_model.h"

#include "core/utils/clock.h"
#include "core/utils/outside_text.h"
#include "data/models/json_fields.h"
#include "data/models/record_table.h"

#include <QStringList>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <tuple>

namespace quenla {

namespace booking_time {

// The suffix carries the kind of the time: UTC ends in "Z", local time has no suffix and the other
// kinds show their offset. That lets parse restore the same kind, which sameMoment checks. An
// invalid time gives an empty text, which parse reads as invalid again.
QString isoText(const QDateTime& time) {
    if (!time.isValid()) return {};
    switch (time.timeSpec()) {
    case Qt::UTC: return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + u'Z';
    case Qt::LocalTime: return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    default: return time.toString(Qt::ISODateWithMs);
    }
}

// The readable form for toString, with a space instead of "T". An invalid time shows as "null",
// just as an absent one does.
QString plainText(const QDateTime& time) {
    if (!time.isValid()) return QStringLiteral("null");
    const QString text = time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    switch (time.timeSpec()) {
    case Qt::UTC: return text + u'Z';
    case Qt::LocalTime: return text;
    default: {
        // "+02:00": the offset as ISO-8601 writes it.
        const QString iso = time.toString(Qt::ISODate);
        // The offset is the last six characters of the ISO form, such as "+02:00".
        return text + iso.right(6);
    }
    }
}

// Callers must test isValid, because unreadable text gives an invalid time and no exception. Text
// without a zone is read as local time.
QDateTime parse(const QString& raw) {
    QString text = raw.trimmed();
    // "2024-05-01 18:30:00" becomes "2024-05-01T18:30:00". Trimming comes first so that index 10
    // is the place right after the date, and the size check keeps that index in range.
    if (text.size() > 10 && text.at(10) == u' ') text[10] = u'T';
    QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid()) parsed = QDateTime::fromString(text, Qt::ISODate);
    if (!parsed.isValid()) {
        // A date alone stands for local midnight of that day.
        const QDate day = QDate::fromString(text, Qt::ISODate);
        if (day.isValid()) parsed = QDateTime(day, QTime(0, 0), Qt::LocalTime);
    }
    return parsed;
}

// Hours and minutes may run past the day in either direction: 25 h 30 min is 1530 minutes, which
// gives the next day at 01:30.
std::optional<QDateTime> localStart(QDate day, qint64 hour, qint64 minute) {
    // The limits keep the sum at 120,000,000 minutes or less either way, far from overflowing.
    if (!day.isValid() || std::llabs(hour) > 1'000'000 || std::llabs(minute) > 60'000'000) return std::nullopt;
    const qint64 total = hour * 60 + minute;
    qint64 days = total / 1440;
    qint64 rest = total % 1440;
    // Division rounds toward zero, so a negative total leaves a negative rest. For -30 minutes,
    // days is 0 and rest -30; the correction makes them -1 and 1410, which is 23:30 of the day
    // before. QTime needs a rest from 0 to 1439.
    if (rest < 0) {
        rest += 1440;
        --days;
    }
    return QDateTime(day.addDays(days), QTime(int(rest / 60), int(rest % 60)), Qt::LocalTime);
}

}  // namespace booking_time

// Gives a length that is ready to use: missing, zero and negative durations all become
// kNewBookingMinutes, and longer ones are capped.
qint64 bookingMinutes(std::optional<qint64> duration) {
    if (!duration || *duration <= 0) return kNewBookingMinutes;
    return std::min(*duration, kLongestBookingMinutes);
}

// Only a JSON number counts, so the text "90" gives no value. 90.9 becomes 90 and -5 becomes 0,
// which bookingMinutes later replaces with kNewBookingMinutes.
std::optional<qint64> durationOf(const QJsonObject& booking) {
    const QJsonValue value = booking.value(QLatin1String("duration"));
    if (!value.isDouble()) return std::nullopt;
    const double minutes = std::trunc(value.toDouble());
    // The check stands before the clamp, which would turn infinity into the longest booking and
    // let a NaN through to the integer cast.
    if (!std::isfinite(minutes)) return std::nullopt;
    return qint64(std::clamp(minutes, 0.0, double(kLongestBookingMinutes)));
}

namespace {

using booking_time::isoText;
using booking_time::plainText;

// The result must be local time, since the kind is part of equality and decides how isoText writes
// it.
QDateTime nowLocal() { return appClock().now().toLocalTime(); }

// The first of `keys` whose value is present and not null.
std::optional<QJsonValue> firstOf(const QJsonObject& json, std::initializer_list<const char*> keys, QString* found = nullptr) {
    for (const char* key : keys) {
        const QJsonValue value = json.value(QLatin1String(key));
        // Null moves on to the next key, but an empty text counts as present: "name" set to ""
        // hides a filled "customerName". The order of the keys is therefore their priority.
        if (value.isNull() || value.isUndefined()) continue;
        if (found) *found = QString::fromLatin1(key);
        return value;
    }
    return std::nullopt;
}

// The first present key, as its text form.
std::optional<QString> textOf(const QJsonObject& json, std::initializer_list<const char*> keys) {
    const std::optional<QJsonValue> value = firstOf(json, keys);
    if (!value) return std::nullopt;
    return json::textForm(*value);
}

// The first present key, which must be a text.
std::optional<QString> strictText(const QJsonObject& json, std::initializer_list<const char*> keys) {
    QString key;
    const std::optional<QJsonValue> value = firstOf(json, keys, &key);
    if (!value) return std::nullopt;
    // The key that actually matched is passed on, not the first of the list.
    return json::text(*value, key);
}

// The cache reader's times: a text that parses, kept in its own zone.
std::optional<QDateTime> cachedMoment(const QJsonObject& json, std::initializer_list<const char*> keys) {
    // Only the first present key is tried; when its text does not parse, the later keys are not
    // consulted. The same holds for serverMoment.
    const std::optional<QString> text = textOf(json, keys);
    if (!text) return std::nullopt;
    const QDateTime parsed = booking_time::parse(*text);
    if (!parsed.isValid()) return std::nullopt;
    return parsed;
}

// The server reader's times: a text that parses, in local time; anything else is no value.
std::optional<QDateTime> serverMoment(const QJsonObject& json, std::initializer_list<const char*> keys) {
    const std::optional<QJsonValue> value = firstOf(json, keys);
    if (!value || !value->isString()) return std::nullopt;
    const QDateTime parsed = booking_time::parse(value->toString());
    if (!parsed.isValid()) return std::nullopt;
    // Local time matters for the callers: compareByBookingTime takes the calendar day from the
    // stored time as it stands.
    return parsed.toLocalTime();
}

// Uses the zone the time is in, so a caller that wants the local clock has to convert first, as
// serverTime does.
QString hourMinute(const QDateTime& time) { return time.toString(QStringLiteral("HH:mm")); }

// The server reader's start time: an ISO date-time as its local "HH:mm", "18:30:00" cut to
// "18:30", anything else "12:00".
QString serverTime(const QJsonObject& json) {
    const QString noon = QStringLiteral("12:00");
    const std::optional<QJsonValue> value = firstOf(json, {"bookTime", "bookingTime", "booking_time"});
    if (!value || !value->isString()) return noon;
    const QString text = value->toString();
    // The "T" test must come before the ":" test, because a full date-time contains both and would
    // be split into "2024-05-01T18" and "30". With a local zone of UTC+2, "2024-05-01T16:30:00Z"
    // gives "18:30".
    if (text.contains(u'T')) {
        const QDateTime parsed = booking_time::parse(text);
        return parsed.isValid() ? hourMinute(parsed.toLocalTime()) : noon;
    }
    if (text.contains(u':')) {
        // The text contains a colon, so there are at least two pieces. Nothing is padded here:
        // "9:30" stays "9:30", and compareByBookingTime allows for that.
        const QStringList pieces = text.split(u':');
        return pieces.at(0) + u':' + pieces.at(1);
    }
    return noon;
}

// An absent value is written as null under its key, and firstOf skips null, so it reads back as
// absent.
QJsonValue textOrNull(const std::optional<QString>& value) { return value ? QJsonValue(*value) : QJsonValue(); }
QJsonValue numberOrNull(const std::optional<qint64>& value) { return value ? QJsonValue(*value) : QJsonValue(); }
QJsonValue momentOrNull(const std::optional<QDateTime>& value) { return value ? QJsonValue(isoText(*value)) : QJsonValue(); }

QString shown(const std::optional<QString>& value) { return value.value_or(QStringLiteral("null")); }
QString shown(const std::optional<qint64>& value) { return value ? QString::number(*value) : QStringLiteral("null"); }
QString shown(const std::optional<QDateTime>& value) { return value ? plainText(*value) : QStringLiteral("null"); }

// Instant and kind: two times are equal only when both agree.
bool sameMoment(const QDateTime& a, const QDateTime& b) { return a == b && a.timeSpec() == b.timeSpec(); }
// Two absent times are equal, and an absent one never equals a present one.
bool sameMoment(const std::optional<QDateTime>& a, const std::optional<QDateTime>& b) {
    if (!a || !b) return a.has_value() == b.has_value();
    return sameMoment(*a, *b);
}

// Mixes the same two things that sameMoment compares, so equal times hash alike. The offset itself
// is left out of both: 12:00+02:00 and 11:00+01:00 are the same instant and the same kind.
size_t momentHash(const QDateTime& time) {
    return detail::hashMix(::qHash(time.isValid() ? time.toMSecsSinceEpoch() : qint64(0)), size_t(time.timeSpec()));
}
size_t momentHash(const std::optional<QDateTime>& time) { return time ? detail::hashMix(1, momentHash(*time)) : 0; }

QString upper(const QString& text) { return text.toUpper(); }

// Expects a value already in upper case, as matchesStatus passes it.
bool oneOf(const QString& value, const char* a, const char* b) {
    return value == QLatin1String(a) || value == QLatin1String(b);
}

}  // namespace

// The five times are kept out of the tie because the == of QDateTime compares instants only and
// would treat 10:00Z and 12:00+02:00 as equal. A new member has to be added here and, if it is
// hashed, must be compared in the same way in qHash.
bool BookingModel::operator==(const BookingModel& o) const {
    return std::tie(id, customerName, customerPhone, customerEmail, numberOfGuests, bookingTime, status, tableId, tableName,
                    institutionId, note, userId, userName, duration, cashRegisterId) ==
               std::tie(o.id, o.customerName, o.customerPhone, o.customerEmail, o.numberOfGuests, o.bookingTime, o.status,
                        o.tableId, o.tableName, o.institutionId, o.note, o.userId, o.userName, o.duration,
                        o.cashRegisterId) &&
           sameMoment(bookingDate, o.bookingDate) && sameMoment(createdAt, o.createdAt) &&
           sameMoment(updatedAt, o.updatedAt) && sameMoment(confirmedAt, o.confirmedAt) &&
           sameMoment(cancelledAt, o.cancelledAt);
}

BookingModel BookingModel::fromJson(const QJsonObject& json) {
    BookingModel out;
    if (const std::optional<QString> dateText = textOf(json, {"bookTime", "bookingDate"})) {
        const QDateTime parsed = booking_time::parse(*dateText);
        const std::optional<QString> time = textOf(json, {"bookingTime"});
        if (parsed.isValid()) {
            out.bookingDate = parsed;
            // A stored clock text wins over the clock of the date; "18:30" is derived from the
            // date only when "bookingTime" is absent.
            out.bookingTime = time ? *time : hourMinute(parsed);
        } else {
            out.bookingDate = nowLocal();
            out.bookingTime = time.value_or(QString());
        }
    } else {
        out.bookingDate = nowLocal();
    }
    out.createdAt = cachedMoment(json, {"created_at", "createdAt"}).value_or(nowLocal());
    out.id = textOf(json, {"uuid", "id"}).value_or(QString());
    out.customerName = textOf(json, {"name", "customerName"}).value_or(QString());
    out.customerPhone = textOf(json, {"phone", "customerPhone"}).value_or(QString());
    out.customerEmail = textOf(json, {"email", "customerEmail"});
    out.numberOfGuests = json::read(json, json::Keys("guests", "numberOfGuests"), json::truncated).value_or(1);
    out.status = textOf(json, {"status"}).value_or(QStringLiteral("pending"));
    out.tableId = textOf(json, {"tableId"});
    out.tableName = textOf(json, {"tableName"});
    out.institutionId = textOf(json, {"institutionId"});
    out.note = textOf(json, {"note"});
    out.userId = textOf(json, {"userId"});
    out.userName = textOf(json, {"userName"});
    // Taken without the limits that durationOf applies to a server answer; bookingMinutes applies
    // its own.
    out.duration = json::read(json, "duration", json::truncated);
    out.cashRegisterId = json::read(json, "cashRegisterId", json::truncated);
    out.updatedAt = cachedMoment(json, {"updated_at", "updatedAt"});
    out.confirmedAt = cachedMoment(json, {"confirmed_at", "confirmedAt"});
    out.cancelledAt = cachedMoment(json, {"cancelled_at", "cancelledAt"});
    return out;
}

// Customer, status and table name values of the wrong type are not converted to text as fromJson
// does, but ids may come as numbers or texts. Defaults differ as well: 2 guests instead of 1, and
// "PENDING" in upper case. The cash register id is not read here.
BookingModel BookingModel::fromServer(const QJsonObject& json) {
    BookingModel out;
    out.id = textOf(json, {"uuid", "id"}).value_or(QString());
    out.customerName = strictText(json, {"name", "customerName", "customer_name"}).value_or(QString());
    out.customerPhone = strictText(json, {"phone", "customerPhone", "customer_phone"}).value_or(QString());
    out.customerEmail = strictText(json, {"email", "customerEmail", "customer_email"});
    out.numberOfGuests =
        json::read(json, json::Keys("guests", "numberOfGuests", "number_of_guests"), json::integer).value_or(2);
    // Both this line and serverTime look at "bookTime" first, so one full date-time there supplies
    // the day and the clock together.
    out.bookingDate = serverMoment(json, {"bookTime", "bookingDate", "booking_date"}).value_or(nowLocal());
    out.bookingTime = serverTime(json);
    out.status = strictText(json, {"status"}).value_or(QStringLiteral("PENDING"));
    out.tableId = textOf(json, {"tableId", "table_id"});
    out.tableName = strictText(json, {"tableName", "table_name"});
    out.institutionId = textOf(json, {"institutionId", "institution_id"});
    // What the guest or the booking site wrote.
    if (const std::optional<QString> note = strictText(json, {"note", "notes", "comment", "comments", "description"}))
        out.note = boundedText(*note);
    out.userId = textOf(json, {"userId", "user_id"});
    out.userName = strictText(json, {"userName", "user_name"});
    out.createdAt = serverMoment(json, {"createdAt", "created_at"}).value_or(nowLocal());
    out.updatedAt = serverMoment(json, {"updatedAt", "updated_at"});
    out.confirmedAt = serverMoment(json, {"confirmedAt", "confirmed_at"});
    out.cancelledAt = serverMoment(json, {"cancelledAt", "cancelled_at"});
    out.duration = durationOf(json);
    return out;
}

// Every key is written, absent values as null. fromJson knows all these names, so a key renamed
// here must be renamed there too.
QJsonObject BookingModel::toJson() const {
    return QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("customerName"), customerName},
        {QStringLiteral("customerPhone"), customerPhone},
        {QStringLiteral("customerEmail"), textOrNull(customerEmail)},
        {QStringLiteral("numberOfGuests"), numberOfGuests},
        {QStringLiteral("bookingDate"), isoText(bookingDate)},
        {QStringLiteral("bookingTime"), bookingTime},
        {QStringLiteral("status"), status},
        {QStringLiteral("tableId"), textOrNull(tableId)},
        {QStringLiteral("tableName"), textOrNull(tableName)},
        {QStringLiteral("institutionId"), textOrNull(institutionId)},
        {QStringLiteral("note"), textOrNull(note)},
        {QStringLiteral("userId"), textOrNull(userId)},
        {QStringLiteral("userName"), textOrNull(userName)},
        {QStringLiteral("duration"), numberOrNull(duration)},
        {QStringLiteral("cashRegisterId"), numberOrNull(cashRegisterId)},
        {QStringLiteral("created_at"), isoText(createdAt)},
        {QStringLiteral("updated_at"), momentOrNull(updatedAt)},
        {QStringLiteral("confirmed_at"), momentOrNull(confirmedAt)},
        {QStringLiteral("cancelled_at"), momentOrNull(cancelledAt)},
    };
}

QString BookingModel::toString() const {
    const QStringList parts{
        QStringLiteral("id: ") + id,
        QStringLiteral("customerName: ") + customerName,
        QStringLiteral("customerPhone: ") + customerPhone,
        QStringLiteral("customerEmail: ") + shown(customerEmail),
        QStringLiteral("numberOfGuests: ") + QString::number(numberOfGuests),
        QStringLiteral("bookingDate: ") + plainText(bookingDate),
        QStringLiteral("bookingTime: ") + bookingTime,
        QStringLiteral("status: ") + status,
        QStringLiteral("tableId: ") + shown(tableId),
        QStringLiteral("tableName: ") + shown(tableName),
        QStringLiteral("institutionId: ") + shown(institutionId),
        QStringLiteral("note: ") + shown(note),
        QStringLiteral("userId: ") + shown(userId),
        QStringLiteral("userName: ") + shown(userName),
        QStringLiteral("duration: ") + shown(duration),
        QStringLiteral("cashRegisterId: ") + shown(cashRegisterId),
        QStringLiteral("createdAt: ") + plainText(createdAt),
        QStringLiteral("updatedAt: ") + shown(updatedAt),
        QStringLiteral("confirmedAt: ") + shown(confirmedAt),
        QStringLiteral("cancelledAt: ") + shown(cancelledAt),
    };
    return QStringLiteral("BookingModel(") + parts.join(QStringLiteral(", ")) + u')';
}

// Case is ignored, so the "pending" and "PENDING" defaults of the two readers match each other.
// Both spellings of cancelled are one status, and so are confirmed and accepted: a wanted
// "accepted" matches a booking that is "CONFIRMED".
bool BookingModel::matchesStatus(const QString& wantedStatus) const {
    const QString wanted = upper(wantedStatus);
    const QString own = upper(status);
    if (oneOf(wanted, "CONFIRMED", "ACCEPTED")) return oneOf(own, "CONFIRMED", "ACCEPTED");
    if (oneOf(wanted, "CANCELLED", "CANCELED")) return oneOf(own, "CANCELLED", "CANCELED");
    return own == wanted;
}

// Covers the same members as operator==, with the times going through momentHash, so equal
// bookings get equal hashes. The caller's seed is mixed in last.
size_t qHash(const BookingModel& v, size_t seed) {
    using detail::hashMix;
    using detail::hashOf;
    size_t h = hashOf(QStringLiteral("BookingModel"));
    for (size_t part : {hashOf(v.id), hashOf(v.customerName), hashOf(v.customerPhone), hashOf(v.customerEmail),
                        hashOf(v.numberOfGuests), momentHash(v.bookingDate), hashOf(v.bookingTime), hashOf(v.status),
                        hashOf(v.tableId), hashOf(v.tableName), hashOf(v.institutionId), hashOf(v.note), hashOf(v.userId),
                        hashOf(v.userName), hashOf(v.duration), hashOf(v.cashRegisterId), momentHash(v.createdAt),
                        momentHash(v.updatedAt), momentHash(v.confirmedAt), momentHash(v.cancelledAt)})
        h = hashMix(h, part);
    return hashMix(seed, h);
}

int compareByBookingTime(const BookingModel& a, const BookingModel& b) {
    const QDate dayA = a.bookingDate.date();
    const QDate dayB = b.bookingDate.date();
    if (dayA != dayB) return dayA < dayB ? -1 : 1;
    // Times are compared as text, where "9:30" would sort after "18:30"; the leading zero makes it
    // "09:30" and puts it first.
    const auto padded = [](const QString& time) { return time.size() == 4 ? u'0' + time : time; };
    const int byTime = QString::compare(padded(a.bookingTime), padded(b.bookingTime), Qt::CaseSensitive);
    if (byTime != 0) return byTime < 0 ? -1 : 1;
    // Bookings with the same day and clock text are ordered by their exact instant. A result of 0
    // means an equal place in the order, not equal bookings.
    const qint64 atA = a.bookingDate.toMSecsSinceEpoch();
    const qint64 atB = b.bookingDate.toMSecsSinceEpoch();
    return atA < atB ? -1 : atA > atB ? 1 : 0;
}

}  // namespace quenla
