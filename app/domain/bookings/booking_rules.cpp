/*
 * Finds stored bookings that collide with a new one, picks the tables a booking can take, and
 * turns stored phones, times and days into what the forms show. The conflict check builds both
 * windows as date-times and compares them; the check for many tables groups the bookings first and
 * hands each group to the single-table check, so the overlap rule lives in one place. The
 * functions keep no state and work only on the lists and times passed in.
 */
#include "domain/bookings/booking_rules.h"

#include <QRegularExpression>

#include <algorithm>

namespace quenla {

namespace {

// The start of a stored booking: the day of its date at its "H:m" start, on the clock of the
// zone its date is kept in; none without ":". A part that is no number counts as 0.
std::optional<QDateTime> bookedStart(const BookingModel& booking) {
    const QStringList parts = booking.bookingTime.split(u':');
    // Parts after the minute are ignored, so "18:30:00" starts at 18:30.
    if (parts.size() < 2) return std::nullopt;
    bool ok = false;
    int hour = parts[0].toInt(&ok);
    if (!ok) hour = 0;
    int minute = parts[1].toInt(&ok);
    if (!ok) minute = 0;
    const std::optional<QDateTime> local = booking_time::localStart(booking.bookingDate.date(), hour, minute);
    if (!local || booking.bookingDate.timeSpec() == Qt::LocalTime) return local;
    // Setting the date and time on a copy of the stored value keeps that value's zone, so 18:30
    // means 18:30 there. QDateTime compares moments rather than clock readings, so the window
    // would shift if this step were dropped.
    QDateTime own = booking.bookingDate;
    own.setDate(local->date());
    own.setTime(local->time());
    return own;
}

// The list names the exemptions: a booking with any other status, even an unfamiliar one, keeps
// its table taken.
bool doesNotBlock(const BookingModel& booking) {
    return booking.matchesStatus(QStringLiteral("CANCELLED")) || booking.matchesStatus(QStringLiteral("COMPLETED")) ||
           booking.matchesStatus(QStringLiteral("NO_SHOW"));
}

bool isBookable(const TableElement& element) {
    const auto type = element.elementType();
    return type == TableElementType::square || type == TableElementType::round;
}

}  // namespace

std::optional<BookingModel> bookingConflict(const QList<BookingModel>& bookings, const QString& tableId, QDate day, QTime time,
                                            const QString& skipId) {
    const std::optional<QDateTime> newStart = booking_time::localStart(day, time.hour(), time.minute());
    if (!newStart) return std::nullopt;
    const QDateTime newEnd = newStart->addSecs(qint64(kNewBookingWindowMinutes) * 60);
    for (const BookingModel& booking : bookings) {
        // Without an id to skip, no booking is left out here, not even one whose own id is empty.
        if (!skipId.isEmpty() && booking.id == skipId) continue;
        if (doesNotBlock(booking)) continue;
        if (!booking.tableId || *booking.tableId != tableId) continue;
        const std::optional<QDateTime> start = bookedStart(booking);
        if (!start) continue;
        const QDateTime end = start->addSecs(booking.minutes() * 60);
        // Both tests are strict, so each window excludes its end. For a new 18:00 to 19:00, a
        // booking from 17:00 to 18:00 fails the first test (18:00 < 18:00) and is no conflict; one
        // from 17:30 to 18:30 passes both and is returned.
        if (*newStart < end && *start < newEnd) return booking;
    }
    return std::nullopt;
}

QHash<QString, BookingModel> conflictsByTable(const QList<BookingModel>& bookings, const QStringList& tableIds, QDate day,
                                                QTime time, const QString& skipId) {
    QHash<QString, QList<BookingModel>> byTable;
    // Every requested table gets an empty group first, so the loop below can drop bookings of
    // other tables by a failed lookup. Appending keeps the list order, which decides which of
    // several conflicts is reported.
    for (const QString& id : tableIds) byTable.insert(id, {});
    for (const BookingModel& booking : bookings) {
        if (!booking.tableId) continue;
        const auto group = byTable.find(*booking.tableId);
        if (group != byTable.end()) group->append(booking);
    }
    QHash<QString, BookingModel> conflicts;
    for (auto group = byTable.cbegin(); group != byTable.cend(); ++group) {
        if (group->isEmpty()) continue;
        if (std::optional<BookingModel> found = bookingConflict(*group, group.key(), day, time, skipId))
            conflicts.insert(group.key(), std::move(*found));
    }
    return conflicts;
}

QList<TableElement> bookableTables(const QList<FloorHierarchy>& floors, std::optional<qint64> floorId,
                                   std::optional<qint64> roomId) {
    QList<TableElement> all;
    if (!floorId && !roomId) {
        for (const FloorHierarchy& floor : floors) all += floor.allElements();
    } else {
        // A room is looked up only inside its floor: a room id without a floor id matches no floor
        // here and gives an empty list.
        const auto floor = std::find_if(floors.begin(), floors.end(), [&](const FloorHierarchy& f) { return floorId && f.id == *floorId; });
        if (floor == floors.end()) return {};
        if (!roomId) {
            all = floor->allElements();
        } else {
            const auto room = std::find_if(floor->rooms.begin(), floor->rooms.end(), [&](const RoomModel& r) { return r.id == *roomId; });
            if (room == floor->rooms.end()) return {};
            all = room->elements;
        }
    }
    QList<TableElement> result;
    std::copy_if(all.begin(), all.end(), std::back_inserter(result), isBookable);
    return result;
}

QString normaliseBookingPhone(const QString& phone) {
    static const QRegularExpression noise(QStringLiteral("[\\s()\\-]"));
    static const QRegularExpression withCode(QStringLiteral("^380\\d{9}$"));
    static const QRegularExpression national(QStringLiteral("^0\\d{9}$"));
    QString text = phone;
    // Blanks, brackets and hyphens go first because the patterns below expect bare digits: "(050)
    // 000-00-00" becomes "0500000000" and then "+380500000000". A text starting with "+" or
    // fitting neither pattern is returned with only this removal done.
    text.remove(noise);
    if (text.startsWith(u'+')) return text;
    if (withCode.match(text).hasMatch()) return u'+' + text;
    if (national.match(text).hasMatch()) return QStringLiteral("+38") + text;
    return text;
}

// Hour and minute are repaired separately: "25:10" gives 12:10 and "7:75" gives 07:00. The
// fallback to the current time drops its seconds.
QTime bookingTimeForForm(const QString& bookingTime, QTime now) {
    const QStringList parts = bookingTime.split(u':');
    if (parts.size() < 2) return QTime(now.hour(), now.minute());
    bool ok = false;
    int hour = parts[0].toInt(&ok);
    if (!ok || hour < 0 || hour > 23) hour = 12;
    int minute = parts[1].toInt(&ok);
    if (!ok || minute < 0 || minute > 59) minute = 0;
    return QTime(hour, minute);
}

QString bookingTimeText(QTime time) {
    return QStringLiteral("%1:%2").arg(time.hour(), 2, 10, QChar(u'0')).arg(time.minute(), 2, 10, QChar(u'0'));
}

QDate pickerStartDay(QDate day, QDate today) {
    if (!day.isValid() || day < today) return today;
    return std::min(day, today.addDays(kPickerDaysAhead));
}

}  // namespace quenla
