/*
 * Reads bookings from the back office with the local cache as a fallback, and sends changes to it
 * while keeping the cache in step. A list read fills a ListRoad with its fetch, cache read, save
 * and log texts and leaves the order of these steps to fetchOrCache. Changes run through change(),
 * which refuses to start offline, sends the request, stores the answer and turns exceptions into
 * failures. Updates and status changes share keepAnswer, which decides whether the answer or an
 * adjusted cached copy is stored. The tasks and their callbacks use the repository through `this`,
 * so it must outlive them.
 */
#include "data/repositories/booking_repository.h"

#include "core/errors/exceptions.h"
#include "core/network/network_info_service.h"
#include "core/utils/clock.h"
#include "data/datasources/local/booking_local_data_source.h"
#include "data/repositories/list_road.h"

#include <optional>

namespace quenla {

namespace {

// The till's local day, taken from appClock so that it follows the same clock as the rest of the
// application.
QDate today() { return appClock().now().toLocalTime().date(); }

// One save per booking, in order.
std::function<void(const QList<BookingModel>&)> eachSaved(BookingLocalDataSource& local) {
    return [&local](const QList<BookingModel>& bookings) {
        for (const BookingModel& booking : bookings) local.saveBooking(booking);
    };
}

// What a change answers when the cache could not keep it: the back office's word.
BookingModel backOfficeWord(const BookingReply& reply) { return reply.booking; }
// The overload for deletion, whose answer is a plain flag; change() picks between the two by the
// type of the answer.
bool backOfficeWord(bool done) { return done; }

}  // namespace

// Basic version for repositories without a wider read: it asks for the one day and leaves the
// neighbours empty. An error is passed on unchanged.
QCoro::Task<Result<BookingDays>> BookingRepository::getBookingsAround(QDateTime day) {
    auto read = getBookingsByDate(std::move(day));
    Result<QList<BookingModel>> result = co_await std::move(read);
    if (!result) co_return std::unexpected(result.error());
    co_return BookingDays{std::move(*result), {}};
}

void BookingRepository::markSeated(const QString&, const QString&) {}

// Works on a copy and touches only the fields present in `changes`. A present but empty text does
// overwrite, so a note can be cleared.
BookingModel BookingRepositoryImpl::withChanges(BookingModel booking, const BookingChanges& changes) {
    if (changes.customerName) booking.customerName = *changes.customerName;
    // Goes through the remote source's own sentPhone, so the cached number has the form that
    // function gives.
    if (changes.customerPhone) booking.customerPhone = BookingRemoteDataSourceImpl::sentPhone(*changes.customerPhone);
    if (changes.numberOfGuests) booking.numberOfGuests = *changes.numberOfGuests;
    if (changes.tableId) booking.tableId = *changes.tableId;
    if (changes.note) booking.note = *changes.note;
    // Date and time text come from the same local start, so they cannot disagree: a start at 15:30
    // UTC on a till at UTC+3 gives "18:30".
    if (const std::optional<QDateTime> start = BookingRemoteDataSourceImpl::editedStart(changes)) {
        booking.bookingDate = start->toLocalTime();
        booking.bookingTime = booking.bookingDate.toString(QStringLiteral("HH:mm"));
    }
    return booking;
}

// Not a coroutine itself: it logs, fills the road and returns the task of fetchOrCache.
QCoro::Task<Result<QList<BookingModel>>> BookingRepositoryImpl::getBookings() {
    _log.info(QStringLiteral("Fetching today's bookings"));
    ListRoad<BookingModel> road;
    road.fetch = [this] { return _remote.getBookings(); };
    road.readCache = [this] { return _local.getBookings(); };
    // Today's only: the days ahead that the offline preparation cached stay.
    road.save = [this](const QList<BookingModel>& bookings) { _local.replaceDay(today(), bookings); };
    road.fromRemote = QStringLiteral("Fetched %1 bookings from remote");
    road.fromCache = QStringLiteral("Fetched %1 bookings from cache");
    road.offlineEmpty = QStringLiteral("No internet connection and no cached bookings");
    road.general = QStringLiteral("Failed to fetch bookings");
    return fetchOrCache(_log, _network, std::move(road));
}

QCoro::Task<Result<QList<BookingModel>>> BookingRepositoryImpl::getBookingsByDate(QDateTime day) {
    _log.info(QStringLiteral("Fetching bookings for date ") + booking_time::plainText(day));
    const QDate date = day.date();
    ListRoad<BookingModel> road;
    // The callbacks hold the date by value, because they can run after this function has returned
    // and its parameter is gone.
    road.fetch = [this, date] {
        return _remote.getBookings(QDateTime(date, QTime(0, 0), Qt::LocalTime), QDateTime(date, QTime(23, 59, 59), Qt::LocalTime));
    };
    road.readCache = [this, day] { return _local.getBookingsByDate(day); };
    // The day's entries follow the back office: one deleted there leaves the cache too.
    road.save = [this, date](const QList<BookingModel>& bookings) { _local.replaceDay(date, bookings); };
    road.fromRemote = QStringLiteral("Fetched %1 bookings for date from remote");
    road.fromCache = QStringLiteral("Fetched %1 bookings for date from cache");
    road.general = QStringLiteral("Failed to fetch bookings by date");
    return fetchOrCache(_log, _network, std::move(road));
}

// One request covers three days: for 10 May it asks from 9 May 00:00 to 11 May 23:59:59 local
// time. The answer is then cached day by day and split into the day itself and its neighbours.
QCoro::Task<Result<BookingDays>> BookingRepositoryImpl::getBookingsAround(QDateTime day) {
    _log.info(QStringLiteral("Fetching bookings around date ") + booking_time::plainText(day));
    const QDate date = day.date();
    const QList<QDate> days{date.addDays(-1), date, date.addDays(1)};
    ListRoad<BookingModel> road;
    road.fetch = [this, days] {
        return _remote.getBookings(QDateTime(days.first(), QTime(0, 0), Qt::LocalTime),
                                   QDateTime(days.last(), QTime(23, 59, 59), Qt::LocalTime));
    };
    road.readCache = [this, days] {
        QList<BookingModel> cached;
        for (const QDate& each : days) cached += _local.getBookingsByDate(QDateTime(each, QTime(0, 0), Qt::LocalTime));
        return cached;
    };
    // Each day's entries follow the back office: one deleted there leaves the cache too.
    road.save = [this, days](const QList<BookingModel>& bookings) {
        // Goes over the days and not over the bookings, so a day that came back empty is replaced
        // as well and loses its old entries.
        for (const QDate& each : days) {
            QList<BookingModel> ofDay;
            for (const BookingModel& booking : bookings)
                if (booking.bookingDate.toLocalTime().date() == each) ofDay << booking;
            _local.replaceDay(each, ofDay);
        }
    };
    road.fromRemote = QStringLiteral("Fetched %1 bookings around date from remote");
    road.fromCache = QStringLiteral("Fetched %1 bookings around date from cache");
    road.general = QStringLiteral("Failed to fetch bookings by date");
    auto read = fetchOrCache(_log, _network, std::move(road));
    const Result<QList<BookingModel>> result = co_await std::move(read);
    if (!result) co_return std::unexpected(result.error());
    BookingDays split;
    // Uses the same local date as the save above. The days before and after share one list, in the
    // order they came.
    for (const BookingModel& booking : *result)
        (booking.bookingDate.toLocalTime().date() == date ? split.day : split.neighbours) << booking;
    co_return split;
}

QCoro::Task<Result<QList<BookingModel>>> BookingRepositoryImpl::getBookingsByStatus(QString status) {
    _log.info(QStringLiteral("Fetching bookings with status ") + status);
    ListRoad<BookingModel> road;
    // No dates are given, so the status is the only filter this call passes.
    road.fetch = [this, status] { return _remote.getBookings(std::nullopt, std::nullopt, status); };
    road.readCache = [this, status] { return _local.getBookingsByStatus(status); };
    road.save = eachSaved(_local);
    road.fromRemote = QStringLiteral("Fetched %1 bookings with status from remote");
    road.fromCache = QStringLiteral("Fetched %1 bookings with status from cache");
    road.general = QStringLiteral("Failed to fetch bookings by status");
    return fetchOrCache(_log, _network, std::move(road));
}

QCoro::Task<Result<QList<BookingModel>>> BookingRepositoryImpl::searchBookings(QString query) {
    _log.info(QStringLiteral("Searching bookings with query \"%1\"").arg(query));
    ListRoad<BookingModel> road;
    // The same text fills both search arguments, as the caller does not say what kind of text was
    // typed.
    road.fetch = [this, query] { return _remote.searchBookings(query, query); };
    road.readCache = [this, query] { return _local.searchBookings(query); };
    road.save = eachSaved(_local);
    road.fromRemote = QStringLiteral("Found %1 bookings from remote");
    road.fromCache = QStringLiteral("Found %1 bookings from cache");
    road.general = QStringLiteral("Failed to search bookings");
    road.remoteFailed = QStringLiteral("Remote search failed, falling back to cache - ");
    return fetchOrCache(_log, _network, std::move(road));
}

// Common path of the changes. `send` starts the request and `keep` stores its answer and returns
// what the caller gets. Both are taken by value and so live in the coroutine's frame, which keeps
// their captures valid while the request is awaited.
template <class T, class Send, class Keep>
QCoro::Task<Result<T>> BookingRepositoryImpl::change(const char* verb, QString startLine, Send send, Keep keep) {
    const QString action = QString::fromLatin1(verb);
    _log.info(startLine);
    // Offline changes are refused and not queued: nothing is sent and the cache is not touched.
    if (!_network.isOnline()) {
        const QString text = QStringLiteral("No internet connection - cannot %1 booking").arg(action);
        _log.warning(text);
        Result<T> refused = std::unexpected(NetworkFailure(text));
        co_return refused;
    }
    std::optional<Failure> failed;
    try {
        auto request = send();
        auto answer = co_await std::move(request);
        std::optional<T> kept;
        // Has its own try because the back office has already made the change. Reporting a cache
        // error as a failed change would lead the user to repeat it, so the error is only logged
        // and the answer itself is returned.
        try {
            kept = keep(answer);
        } catch (const std::exception& e) {
            _log.warning(QStringLiteral("The back office answered; failed to cache the answer to %1 booking - %2").arg(action, errorText(e)));
            kept = backOfficeWord(answer);
        }
        Result<T> done(std::move(*kept));
        co_return done;
    } catch (const ServerException& e) {
        _log.error(QStringLiteral("Failed to %1 booking - %2").arg(action, e.message()));
        failed = ServerFailure(e.message());
    } catch (const NetworkException& e) {
        _log.error(QStringLiteral("Network error - ") + e.message());
        failed = NetworkFailure(e.message());
    } catch (const OutcomeUnknownException& e) {
        _log.warning(QStringLiteral("Failed to tell whether the %1 went through - %2").arg(action, e.message()));
        // Kept apart from the other failures: the change may have been made, so the caller must
        // not treat it as one that certainly did not happen.
        failed = OutcomeUnknownFailure(e.message());
    } catch (...) {
        // The details go to the log; the caller gets only the general text.
        _log.error(QStringLiteral("Unexpected error - ") + describeError(std::current_exception()));
        failed = ServerFailure(QStringLiteral("Failed to %1 booking").arg(action));
    }
    Result<T> failure = std::unexpected(*failed);
    co_return failure;
}

// Returns the booking the caller should see and stores the same one when it can. Cache errors are
// left to change(), which then answers with the reply's booking.
BookingModel BookingRepositoryImpl::keepAnswer(const BookingReply& reply,
                                               const std::function<BookingModel(BookingModel)>& adjust) {
    if (!reply.standIn) {
        _local.saveBooking(reply.booking);
        return reply.booking;
    }
    // An answer without a body says nothing of the booking: the cached one is changed instead.
    const std::optional<BookingModel> cached = _local.getBooking(reply.booking.id);
    if (!cached) {
        _log.info(QStringLiteral("Booking %1 is not cached; the cache stays as it is").arg(reply.booking.id));
        return reply.booking;
    }
    BookingModel changed = adjust(*cached);
    _local.saveBooking(changed);
    return changed;
}

// A new booking has no earlier cached copy to adjust, so the answer is saved directly without
// keepAnswer.
QCoro::Task<Result<BookingModel>> BookingRepositoryImpl::createBooking(NewBooking booking) {
    return change<BookingModel>(
        "create", QStringLiteral("Creating booking"), [this, booking] { return _remote.createBooking(booking); },
        [this](const BookingReply& reply) {
            _local.saveBooking(reply.booking);
            _log.info(QStringLiteral("Created booking ") + reply.booking.id);
            return reply.booking;
        });
}

QCoro::Task<Result<BookingModel>> BookingRepositoryImpl::updateBooking(QString bookingId, BookingChanges changes) {
    return change<BookingModel>(
        "update", QStringLiteral("Updating booking ") + bookingId,
        [this, bookingId, changes] { return _remote.updateBooking(bookingId, changes); },
        [this, changes](const BookingReply& reply) {
            // `changes` can be held by reference here because keepAnswer calls the function before
            // it returns.
            BookingModel kept = keepAnswer(reply, [&changes](BookingModel cached) { return withChanges(std::move(cached), changes); });
            _log.info(QStringLiteral("Updated booking ") + kept.id);
            return kept;
        });
}

// Shared by confirming and cancelling, which differ in their texts and in the request they send.
QCoro::Task<Result<BookingModel>> BookingRepositoryImpl::statusChange(const char* verb, QString startLine, QString doneLine,
                                                                       std::function<QCoro::Task<BookingReply>()> send) {
    return change<BookingModel>(verb, std::move(startLine), std::move(send), [this, doneLine](const BookingReply& reply) {
        BookingModel kept = keepAnswer(reply, [&reply](BookingModel cached) {
            // From an answer without a body only the status is taken; customer, table and time
            // stay as cached.
            cached.status = reply.booking.status;
            return cached;
        });
        _log.info(doneLine + kept.id);
        return kept;
    });
}

// Looks up the booking's start in the cache to accompany a confirm, cancel or delete request. A
// missing booking or a failing cache gives no day, and the request is still sent without one.
std::optional<QDateTime> BookingRepositoryImpl::dayOf(const QString& bookingId) {
    try {
        if (const std::optional<BookingModel> cached = _local.getBooking(bookingId)) return cached->bookingDate;
    } catch (const std::exception& e) {
        _log.warning(QStringLiteral("Failed to read the cached booking %1 - %2").arg(bookingId, errorText(e)));
    }
    return std::nullopt;
}

QCoro::Task<Result<BookingModel>> BookingRepositoryImpl::confirmBooking(QString bookingId) {
    // dayOf runs while the callback is being built, so the cache is read before the request is
    // sent.
    return statusChange("confirm", QStringLiteral("Confirming booking ") + bookingId, QStringLiteral("Confirmed booking "),
                        [this, bookingId, day = dayOf(bookingId)] { return _remote.acceptBooking(bookingId, day); });
}

QCoro::Task<Result<BookingModel>> BookingRepositoryImpl::cancelBooking(QString bookingId) {
    return statusChange("cancel", QStringLiteral("Canceling booking ") + bookingId, QStringLiteral("Canceled booking "),
                        [this, bookingId, day = dayOf(bookingId)] { return _remote.cancelBooking(bookingId, day); });
}

// Runs change() with bool, because its optional and its `keep` step need a value that void cannot
// give. The flag is dropped at the end and only success or the failure is passed on.
QCoro::Task<Result<void>> BookingRepositoryImpl::deleteBooking(QString bookingId) {
    auto deleted = change<bool>(
        "delete", QStringLiteral("Deleting booking ") + bookingId,
        [this, bookingId, day = dayOf(bookingId)]() -> QCoro::Task<bool> {
            auto deleting = _remote.deleteBooking(bookingId, day);
            co_await std::move(deleting);
            co_return true;
        },
        [this, bookingId](bool) {
            _local.deleteBooking(bookingId);
            _log.info(QStringLiteral("Deleted booking ") + bookingId);
            return true;
        });
    const Result<bool> result = co_await std::move(deleted);
    if (!result) co_return std::unexpected(result.error());
    co_return Result<void>();
}

// Goes to the local source alone, without a request. A failure is logged and not reported, so the
// caller cannot tell that the seating was not kept.
void BookingRepositoryImpl::markSeated(const QString& bookingId, const QString& ticketId) {
    try {
        _local.markSeated(bookingId, ticketId);
    } catch (const std::exception& e) {
        _log.error(QStringLiteral("Failed to keep the seating of booking %1 - %2").arg(bookingId, errorText(e)));
    }
}

// After a failed read the answer is an empty set, the same as when no booking is seated.
QSet<QString> BookingRepositoryImpl::seatedBookingIds() {
    try {
        return _local.seatedBookingIds();
    } catch (const std::exception& e) {
        _log.error(QStringLiteral("Failed to read the seated bookings - ") + errorText(e));
    }
    return {};
}

// Makes the same request and the same replacement of today's entries as getBookings, but without a
// cache read: the caller learns only whether it worked.
QCoro::Task<Result<void>> BookingRepositoryImpl::syncBookings() {
    _log.info(QStringLiteral("Syncing today's bookings"));
    return syncRoad(
        _log, _network,
        [this]() -> QCoro::Task<void> {
            auto request = _remote.getBookings();
            const QList<BookingModel> bookings = co_await std::move(request);
            _local.replaceDay(today(), bookings);
            _log.info(QStringLiteral("Synced %1 bookings").arg(bookings.size()));
        },
        QStringLiteral("Failed to sync bookings"));
}

}  // namespace quenla
