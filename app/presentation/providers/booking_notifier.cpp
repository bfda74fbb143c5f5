/*
 * Runs the booking use cases as coroutines and folds their outcomes into one published
 * BookingState. Loads and changes share a pattern: publish a loading state, await the use case
 * through safely, then make sure the holder still lives before touching a member. A successful
 * change starts a reload with the current filter and does not wait for it. Overlapping loads are
 * told apart by a request number, while changes carry none and end in the order their answers
 * arrive. A check-in has its own path, because a refusal is an answer there and not an error.
 */
#include "presentation/providers/booking_notifier.h"

#include "core/di/service_locator.h"
#include "core/errors/failure_text.h"
#include "core/utils/detached_task.h"
#include "domain/usecases/bookings/booking_use_cases.h"
#include "presentation/providers/table_provider.h"

#include <QStringList>

namespace quenla {

namespace {

// The result of a use case; an error it should never throw becomes a failure.
template <class T>
QCoro::Task<Result<T>> safely(QCoro::Task<Result<T>> task) {
    // Filled on exactly one of two paths, by the awaited value or from the caught exception, so
    // the dereference at the end always finds a result.
    std::optional<Result<T>> result;
    std::exception_ptr thrown;
    try {
        result = co_await std::move(task);
    } catch (...) {
        thrown = std::current_exception();
    }
    if (thrown) result = std::unexpected(failureFromException(thrown, QStringLiteral("Unexpected error: ")));
    co_return std::move(*result);
}

bool gone(const std::weak_ptr<bool>& alive) {
    const std::shared_ptr<bool> flag = alive.lock();
    // Two tests for two moments: the flag reads false from the destructor's body on, and the weak
    // pointer is empty once the member itself is destroyed.
    return !flag || !*flag;
}

// A load of all bookings as days: all of them, no neighbours.
QCoro::Task<Result<BookingDays>> asDays(QCoro::Task<Result<QList<BookingModel>>> task) {
    Result<QList<BookingModel>> all = co_await std::move(task);
    // A failure passes through unchanged, so load handles both kinds of load with one result type.
    if (!all) co_return std::unexpected(all.error());
    co_return BookingDays{std::move(*all), {}};
}

}  // namespace

QString BookingState::toString() const {
    const auto listedOf = [](const QList<BookingModel>& list) {
        QStringList listed;
        for (const BookingModel& booking : list) listed << booking.toString();
        return listed.join(QStringLiteral(", "));
    };
    // An absent text prints as null and an empty one as nothing, which keeps the two apart in the
    // output.
    const auto shown = [](const std::optional<QString>& text) { return text.value_or(QStringLiteral("null")); };
    const auto flag = [](bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); };
    return QStringLiteral("BookingState(bookings: [") + listedOf(bookings) + QStringLiteral("], neighbours: [") +
           listedOf(neighbours) + QStringLiteral("], bookingsDay: ") +
           (bookingsDay ? bookingsDay->toString(Qt::ISODate) : QStringLiteral("null")) + QStringLiteral(", selectedBooking: ") + (selectedBooking ? selectedBooking->toString() : QStringLiteral("null")) +
           QStringLiteral(", isLoading: ") + flag(isLoading) + QStringLiteral(", isSyncing: ") + flag(isSyncing) +
           QStringLiteral(", error: ") + shown(error) + QStringLiteral(", statusFilter: ") + shown(statusFilter) +
           QStringLiteral(", dateFilter: ") + (dateFilter ? booking_time::plainText(*dateFilter) : QStringLiteral("null")) +
           QStringLiteral(", searchQuery: ") + shown(searchQuery) + u')';
}

BookingNotifier::BookingNotifier(Sources sources) : StateNotifier(BookingState{}), _sources(sources) {}

// Coroutines still waiting for an answer hold a weak pointer to this flag in their own frames, and
// read it there instead of through the destroyed holder.
BookingNotifier::~BookingNotifier() { *_alive = false; }

QCoro::Task<void> BookingNotifier::loadBookings() { return load(std::nullopt); }

QCoro::Task<void> BookingNotifier::loadBookingsByDate(QDateTime day) { return load(std::move(day)); }

QCoro::Task<void> BookingNotifier::load(std::optional<QDateTime> day) {
    // Tests just the use case this load needs, and leaves before any publish, so a missing one
    // cannot leave isLoading set with nothing to clear it.
    if (day ? !_sources.getBookingsByDate : !_sources.getBookings) co_return;
    _log.info(day ? QStringLiteral("Loading bookings for date ") + booking_time::plainText(*day) : QStringLiteral("Loading all bookings"));
    BookingState loading = state();
    loading.isLoading = true;
    loading.error.reset();
    // Published before the answer arrives: a change that ends while this load runs then reloads
    // the newly chosen day and not the previous one.
    loading.dateFilter = day;
    setState(std::move(loading));
    // With two loads running as 1 and 2, the answer to 1 finds _requests at 2 and is dropped,
    // whichever arrives first. The dropped load leaves isLoading alone, since the newer one will
    // clear it.
    const qint64 request = ++_requests;
    // Reduced to the date, so that two loads for different times of one day count as the same day
    // when a failure is handled.
    const std::optional<QDate> asked = day ? std::optional<QDate>(day->date()) : std::nullopt;

    // Has to be taken before the await: afterwards `this` may be gone, and the copy in the
    // coroutine's frame is what can still be asked.
    const std::weak_ptr<bool> alive = _alive;
    auto call = safely(day ? _sources.getBookingsByDate->around(*day) : asDays(_sources.getBookings->call()));
    const Result<BookingDays> result = co_await std::move(call);
    // A newer load began meanwhile: it publishes its own outcome.
    if (gone(alive) || request != _requests) co_return;
    // Read again after the await, not carried over from `loading`, so that whatever was published
    // meanwhile, such as a new selection, is kept.
    BookingState next = state();
    next.isLoading = false;
    if (result) {
        _log.info(QStringLiteral("Loaded %1 bookings%2").arg(result->day.size()).arg(day ? QStringLiteral(" for date") : QString()));
        next.bookings = result->day;
        next.neighbours = result->neighbours;
        next.bookingsDay = asked;
        next.error.reset();
    } else {
        _log.error(QStringLiteral("Failed to load bookings - ") + result.error().message());
        next.error = failureMessage(result.error());
        // What is held belongs to another day: it is not shown as this one's.
        if (next.bookingsDay != asked) {
            // For example, with the list of 5 May held, a failed load of 6 May empties it, while a
            // failed reload of 5 May keeps it beside the error. A failed load of all likewise
            // keeps a list that came from a load of all.
            next.bookings.clear();
            next.neighbours.clear();
            next.bookingsDay.reset();
        }
    }
    setState(std::move(next));
}

void BookingNotifier::changeStarted(const QString& line) {
    _log.info(line);
    BookingState busy = state();
    busy.isLoading = true;
    // Drops the message of an earlier action, so an error seen after this change belongs to this
    // change.
    busy.error.reset();
    setState(std::move(busy));
}

// Common end of the changes, for results with and without a value. It expects a living holder, so
// callers test gone first; the answer tells whether the change succeeded.
template <class R>
bool BookingNotifier::changeEnded(const R& result, const QString& failureLine, const std::function<void(BookingState&)>& onSuccess,
                                  bool planMarked) {
    BookingState next = state();
    next.isLoading = false;
    // Set ahead of the publish, so a listener that reacts to the new state and asks
    // lastChangeOutcomeUnknown gets the answer for this change. A success or a plain failure sets
    // it back to false.
    _lastOutcomeUnknown = !result && is<OutcomeUnknownFailure>(result.error());
    if (!result) {
        _log.error(failureLine + result.error().message());
        next.error = failureMessage(result.error());
        setState(std::move(next));
        // It may have been made, here or at another till: the list shows what the back office holds.
        if (_lastOutcomeUnknown) reloadWithCurrentFilter();
        return false;
    }
    next.error.reset();
    // Works on the copy before it is published, so listeners get the new selection and the end of
    // loading in one step.
    onSuccess(next);
    setState(std::move(next));
    // Has to follow the publish: the load begins at once with a loading state built from state(),
    // and publishing `next` afterwards would overwrite it.
    reloadWithCurrentFilter();
    if (!planMarked) refreshPlan();
    return true;
}

void BookingNotifier::reloadWithCurrentFilter() {
    // Not awaited, so a change may answer true while the list still shows the old bookings. The
    // filter is that of the last load begun, even if its answer is still due.
    startDetached(load(state().dateFilter), QStringLiteral("BookingProvider: reload"));
}

void BookingNotifier::refreshPlan() {
    // Also left to run by itself, so the caller's answer does not wait for the plan; without a
    // plan nothing happens.
    if (_sources.plan) startDetached(_sources.plan->loadTableHierarchy(true), QStringLiteral("BookingProvider: the plan's marks"));
}

// The one path of create, update, confirm, cancel and delete. `call` is a parameter and so lives
// in this coroutine's frame until the end, which keeps the ids and values captured in it alive
// while the use case runs.
template <class T>
QCoro::Task<bool> BookingNotifier::change(QString startLine, std::function<QCoro::Task<Result<T>>()> call, QString failureLine,
                                          std::function<void(const Result<T>&, BookingState&)> success) {
    // An empty function stands for a missing use case; the answer is false and the state stays
    // untouched.
    if (!call) co_return false;
    changeStarted(startLine);
    const std::weak_ptr<bool> alive = _alive;
    auto task = safely(call());
    const Result<T> result = co_await std::move(task);
    // The change may well have gone through although its view is closed, so the caller still gets
    // the true outcome; publishing and reloading are left out.
    if (gone(alive)) co_return result.has_value();
    co_return changeEnded(result, failureLine, [&](BookingState& next) { success(result, next); });
}

// Logs the success and selects the booking the use case returned.
std::function<void(const Result<BookingModel>&, BookingState&)> BookingNotifier::selecting(const char* done) {
    // `done` is kept as a bare pointer across the await, so pass a string literal. `this` is used
    // here without a test because change calls this function after its own check of the holder,
    // and on success alone.
    return [this, done](const Result<BookingModel>& result, BookingState& next) {
        _log.info(QString::fromLatin1(done) + result->id);
        next.selectedBooking = *result;
    };
}

QCoro::Task<bool> BookingNotifier::createBooking(NewBooking booking) {
    std::function<QCoro::Task<Result<BookingModel>>()> call;
    // Captures the use case and a copy of the booking, not the holder, so the running call does
    // not depend on the holder's life. The other changes build their calls in the same way.
    if (CreateBookingUseCase* useCase = _sources.createBooking) call = [useCase, booking] { return useCase->call(booking); };
    return change<BookingModel>(QStringLiteral("Creating booking at table ") + booking.tableId, std::move(call),
                                QStringLiteral("Failed to create booking - "), selecting("Created booking "));
}

QCoro::Task<bool> BookingNotifier::updateBooking(QString bookingId, BookingChanges changes, bool dateChanged) {
    std::function<QCoro::Task<Result<BookingModel>>()> call;
    if (UpdateBookingUseCase* useCase = _sources.updateBooking)
        call = [useCase, bookingId, changes, dateChanged] { return useCase->call(bookingId, changes, dateChanged); };
    return change<BookingModel>(QStringLiteral("Updating booking ") + bookingId, std::move(call),
                                QStringLiteral("Failed to update booking - "), selecting("Updated booking "));
}

QCoro::Task<bool> BookingNotifier::confirmBooking(QString bookingId) {
    std::function<QCoro::Task<Result<BookingModel>>()> call;
    if (ConfirmBookingUseCase* useCase = _sources.confirmBooking) call = [useCase, bookingId] { return useCase->call(bookingId); };
    return change<BookingModel>(QStringLiteral("Confirming booking ") + bookingId, std::move(call),
                                QStringLiteral("Failed to confirm booking - "), selecting("Confirmed booking "));
}

QCoro::Task<bool> BookingNotifier::cancelBooking(QString bookingId) {
    std::function<QCoro::Task<Result<BookingModel>>()> call;
    if (CancelBookingUseCase* useCase = _sources.cancelBooking) call = [useCase, bookingId] { return useCase->call(bookingId); };
    return change<BookingModel>(QStringLiteral("Cancelling booking ") + bookingId, std::move(call),
                                QStringLiteral("Failed to cancel booking - "), selecting("Cancelled booking "));
}

QCoro::Task<bool> BookingNotifier::deleteBooking(QString bookingId) {
    std::function<QCoro::Task<Result<void>>()> call;
    if (DeleteBookingUseCase* useCase = _sources.deleteBooking) call = [useCase, bookingId] { return useCase->call(bookingId); };
    return change<void>(QStringLiteral("Deleting booking ") + bookingId, std::move(call), QStringLiteral("Failed to delete booking - "),
                        [this, bookingId](const Result<void>&, BookingState& next) {
                            _log.info(QStringLiteral("Deleted booking ") + bookingId);
                            // A deletion returns no booking to select. The selection is cleared
                            // without comparing ids, so it goes even if another booking was
                            // selected.
                            next.selectedBooking.reset();
                        });
}

QCoro::Task<BookingNotifier::CheckIn> BookingNotifier::admitGuests(QString bookingId, QDateTime day) {
    CheckInBookingUseCase* useCase = _sources.checkIn;
    if (!useCase) co_return CheckIn::failed;
    changeStarted(QStringLiteral("Checking in booking ") + bookingId);
    const std::weak_ptr<bool> alive = _alive;
    auto task = safely(useCase->call(bookingId, day));
    const Result<BookingModel> result = co_await std::move(task);
    // Worked out before the test of the holder, so that the caller gets the same three-way answer
    // whether or not the holder still lives.
    const bool refused = !result && is<ValidationFailure>(result.error());
    if (gone(alive)) co_return result ? CheckIn::ready : refused ? CheckIn::refused : CheckIn::failed;
    // Kept out of changeEnded, which would publish the refusal as an error text. Here loading just
    // ends, and the list and the plan are read again because they were out of date.
    if (refused) {
        _log.warning(QStringLiteral("Booking %1 refused for a check-in - %2").arg(bookingId, result.error().message()));
        BookingState next = state();
        next.isLoading = false;
        setState(std::move(next));
        reloadWithCurrentFilter();
        refreshPlan();
        co_return CheckIn::refused;
    }
    // The last argument skips the plan refresh, as the caller marks the table once the guests sit.
    // An unknown outcome comes back as failed and can be told apart through
    // lastChangeOutcomeUnknown.
    const bool ready = changeEnded(
        result, QStringLiteral("Failed to check in booking - "),
        [&](BookingState& next) {
            _log.info(QStringLiteral("Booking %1 ready for its guests").arg(bookingId));
            next.selectedBooking = *result;
        },
        true);
    co_return ready ? CheckIn::ready : CheckIn::failed;
}

void BookingNotifier::seated(const QString& bookingId, const QString& ticketId) {
    // Passed on without a publish or a reload: the list does not change by this call itself.
    if (_sources.checkIn) _sources.checkIn->seated(bookingId, ticketId);
}

std::shared_ptr<BookingNotifier> makeBookingNotifier(state::ProviderContainer& container) {
    locator::Locator& sl = serviceLocator();
    BookingNotifier::Sources sources;
    // A view loaded without start-up finds none of them: a holder that does nothing.
    if (sl.isRegistered<GetBookingsUseCase>()) {
        // One registration stands for all eight, so they have to be registered together. The
        // pointers do not own anything; the locator's objects must outlive the holder.
        sources.getBookings = &sl.get<GetBookingsUseCase>();
        sources.getBookingsByDate = &sl.get<GetBookingsByDateUseCase>();
        sources.createBooking = &sl.get<CreateBookingUseCase>();
        sources.updateBooking = &sl.get<UpdateBookingUseCase>();
        sources.cancelBooking = &sl.get<CancelBookingUseCase>();
        sources.confirmBooking = &sl.get<ConfirmBookingUseCase>();
        sources.deleteBooking = &sl.get<DeleteBookingUseCase>();
        sources.checkIn = &sl.get<CheckInBookingUseCase>();
    }
    // Read even when the use cases are missing. It is a plain pointer too, so the table holder has
    // to live at least as long as this one.
    sources.plan = &container.read(tableProvider);
    return std::make_shared<BookingNotifier>(sources);
}

const state::Provider<BookingNotifier> bookingProvider{QStringLiteral("bookingProvider"), &makeBookingNotifier};

}  // namespace quenla
