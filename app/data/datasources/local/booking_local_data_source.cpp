/*
 * Serves bookings from a local box as typed lists and writes them back as JSON. The date, status
 * and text queries have no index: each reads and sorts the whole box through getBookings, then
 * filters it, so results come out earliest first. Writes go straight to the box, the two bulk ones
 * as a single batch. The marks for seated guests live apart from the bookings, as one record in a
 * second box, so replacing or deleting bookings leaves them alone.
 */
#include "data/datasources/local/booking_local_data_source.h"

#include "core/utils/clock.h"
#include "core/utils/json_readers.h"
#include "data/datasources/local/box_rows.h"

#include <algorithm>
#include <functional>

namespace quenla {

namespace {

const QString kBookingsBox = QStringLiteral("bookings");
const QString kMetadataBox = QStringLiteral("metadata");
const QString kSeatedKey = QStringLiteral("seated_bookings");
// How long a seating is remembered: well past the end of any booking.
constexpr qint64 kSeatedKeptSecs = 7 * 24 * 3600;

std::pair<int, QList<BookingModel>> bookingRowsOf(const QJsonArray& rows) {
    return parseListLenient<BookingModel>(QStringLiteral("booking"), rows, &BookingModel::fromJson);
}

// Runs one cache operation: any failure is logged with `what` and becomes CacheException `text`.
template <class F>
auto cacheStep(const Logger& log, const char* what, const char* text, F&& step) {
    // The step's result passes through unchanged. The cause of a failure goes to the log only; the
    // caller gets the fixed text.
    try {
        return step();
    } catch (const std::exception& error) {
        log.error(QString::fromLatin1(what) + QStringLiteral(" - ") + errorText(error));
    }
    throw CacheException(QString::fromLatin1(text));
}

QList<BookingModel> filtered(const QList<BookingModel>& all, const std::function<bool(const BookingModel&)>& keep) {
    QList<BookingModel> out;
    for (const BookingModel& booking : all)
        if (keep(booking)) out.append(booking);
    return out;
}

}  // namespace

QList<BookingModel> BookingLocalDataSourceImpl::getBookings() {
    QList<BookingModel> bookings =
        box_rows::readBox<BookingModel>(_boxes, _log, kBookingsBox, QStringLiteral("bookings"), bookingRowsOf);
    // Compared as instants, so times given in different zones still sort correctly; bookings at
    // the same instant keep the box's order.
    std::ranges::stable_sort(bookings, {}, [](const BookingModel& b) { return b.bookingDate.toMSecsSinceEpoch(); });
    return bookings;
}

QList<BookingModel> BookingLocalDataSourceImpl::getBookingsByDate(const QDateTime& date) {
    _log.info(QStringLiteral("Fetching bookings for date: ") + booking_time::isoText(date));
    const QList<BookingModel> found =
        cacheStep(_log, "Error fetching bookings by date", "Failed to fetch bookings by date from local storage", [&] {
            // No conversion to local time: a booking at 23:30 on 1 May in its own zone counts for
            // 1 May, whatever day the till has then.
            return filtered(getBookings(), [day = date.date()](const BookingModel& b) { return b.bookingDate.date() == day; });
        });
    _log.info(QStringLiteral("Found %1 bookings for date").arg(found.size()));
    return found;
}

QList<BookingModel> BookingLocalDataSourceImpl::getBookingsByStatus(const QString& status) {
    _log.info(QStringLiteral("Fetching bookings with status: ") + status);
    const QList<BookingModel> found =
        cacheStep(_log, "Error fetching bookings by status", "Failed to fetch bookings by status from local storage", [&] {
            return filtered(getBookings(), [&](const BookingModel& b) { return b.matchesStatus(status); });
        });
    _log.info(QStringLiteral("Found %1 bookings with status %2").arg(found.size()).arg(status));
    return found;
}

QList<BookingModel> BookingLocalDataSourceImpl::searchBookings(const QString& query) {
    _log.info(QStringLiteral("Searching bookings with query: ") + query);
    // Lowered once here, the fields for each booking below. An empty query is contained in every
    // name, so it returns all bookings.
    const QString q = query.toLower();
    const QList<BookingModel> found = cacheStep(_log, "Error searching bookings", "Failed to search bookings in local storage", [&] {
        return filtered(getBookings(), [&](const BookingModel& b) {
            return b.customerName.toLower().contains(q) || b.customerPhone.toLower().contains(q) ||
                   (b.customerEmail && b.customerEmail->toLower().contains(q));
        });
    });
    _log.info(QStringLiteral("Found %1 bookings matching \"%2\"").arg(found.size()).arg(query));
    return found;
}

std::optional<BookingModel> BookingLocalDataSourceImpl::getBooking(const QString& id) {
    return cacheStep(_log, "Error fetching booking", "Failed to fetch booking from local storage", [&]() -> std::optional<BookingModel> {
        const std::optional<QJsonObject> stored = _boxes.getBox(kBookingsBox)->get(id);
        if (!stored) return std::nullopt;
        // Caught here, inside the step, so that one bad record reads as no booking instead of
        // failing as a store error. The caller can't tell it from a missing id; the log can.
        try {
            return BookingModel::fromJson(*stored);
        } catch (const std::exception& error) {
            _log.warning(QStringLiteral("Skipped unreadable cached booking ") + id + QStringLiteral(" - ") + errorText(error));
            return std::nullopt;
        }
    });
}

void BookingLocalDataSourceImpl::saveBooking(const BookingModel& booking) {
    _log.info(QStringLiteral("Saving booking %1 to local").arg(booking.id));
    cacheStep(_log, "Error saving booking", "Failed to save booking to local storage", [&] {
        _boxes.getBox(kBookingsBox)->put(booking.id, booking.toJson());
        return 0;
    });
    _log.info(QStringLiteral("Saved booking %1 to local").arg(booking.id));
}

void BookingLocalDataSourceImpl::saveBookings(const QList<BookingModel>& bookings) {
    // Ids missing from the list are removed, so an empty list empties the box.
    box_rows::replaceBox(_boxes, _log, kBookingsBox, QStringLiteral("bookings"), bookings);
}

void BookingLocalDataSourceImpl::replaceDay(const QDate& day, const QList<BookingModel>& bookings) {
    _log.info(QStringLiteral("Replacing the %1 bookings of %2 in local").arg(bookings.size()).arg(day.toString(Qt::ISODate)));
    cacheStep(_log, "Error saving bookings", "Failed to save bookings to local storage", [&] {
        const auto box = _boxes.getBox(kBookingsBox);
        boxstore::BoxBatch batch;
        // The incoming ids are gathered first, since the loop below spares them: a booking moved
        // to this day from another is overwritten under its id, not removed. With A and B stored
        // for the day, C for the next, and only A incoming, A is written, B removed and C stays.
        for (const BookingModel& booking : bookings) batch.puts.insert(booking.id, booking.toJson());
        for (const QString& key : box->keys()) {
            if (batch.puts.contains(key)) continue;
            const std::optional<QJsonObject> stored = box->get(key);
            if (!stored) continue;
            try {
                // The day here is the till's local one, unlike in getBookingsByDate: 23:30 UTC on
                // 1 May belongs to 2 May on a till at UTC+2.
                if (BookingModel::fromJson(*stored).bookingDate.toLocalTime().date() == day) batch.removes << key;
            } catch (const std::exception&) {
                // An unreadable entry is no booking of that day: left as it is.
            }
        }
        // Nothing has been written up to this point, so an error while reading leaves the box as
        // it was.
        box->apply(batch);
        return 0;
    });
}

void BookingLocalDataSourceImpl::deleteBooking(const QString& id) {
    _log.info(QStringLiteral("Deleting booking %1 from local").arg(id));
    cacheStep(_log, "Error deleting booking", "Failed to delete booking from local storage", [&] {
        _boxes.getBox(kBookingsBox)->remove(id);
        return 0;
    });
    _log.info(QStringLiteral("Deleted booking %1 from local").arg(id));
}

void BookingLocalDataSourceImpl::markSeated(const QString& bookingId, const QString& ticketId) {
    _log.info(QStringLiteral("Keeping booking %1 as seated at ticket %2").arg(bookingId, ticketId));
    cacheStep(_log, "Error keeping a seated booking", "Failed to save the seated booking to local storage", [&] {
        const auto box = _boxes.getBox(kMetadataBox);
        const QDateTime now = appClock().now();
        QJsonObject kept;
        const QJsonObject stored = box->get(kSeatedKey).value_or(QJsonObject());
        for (auto it = stored.begin(); it != stored.end(); ++it) {
            const QDateTime at = QDateTime::fromString(it.value().toObject().value(QLatin1String("seatedAt")).toString(), Qt::ISODateWithMs);
            // A missing or unreadable time drops the entry. One exactly seven days old (604800 s)
            // goes too, while a time ahead of the clock gives a negative age and stays.
            if (at.isValid() && at.secsTo(now) < kSeatedKeptSecs) kept.insert(it.key(), it.value());
        }
        // Marking a booking again replaces its ticket and starts its week anew.
        kept.insert(bookingId, QJsonObject{{QStringLiteral("ticketId"), ticketId},
                                           {QStringLiteral("seatedAt"), now.toUTC().toString(Qt::ISODateWithMs)}});
        box->put(kSeatedKey, kept);
        return 0;
    });
}

QSet<QString> BookingLocalDataSourceImpl::seatedBookingIds() {
    return cacheStep(_log, "Error reading the seated bookings", "Failed to read the seated bookings from local storage", [&] {
        // Age is not checked here: a mark past its week is still returned until the next
        // markSeated drops it.
        const QJsonObject stored = _boxes.getBox(kMetadataBox)->get(kSeatedKey).value_or(QJsonObject());
        const QStringList ids = stored.keys();
        return QSet<QString>(ids.begin(), ids.end());
    });
}

}  // namespace quenla
