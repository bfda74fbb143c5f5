#pragma once

// The bookings' one state holder: every booking view lists and changes bookings through it.

#include "core/errors/failures.h"
#include "core/utils/logger.h"
#include "data/datasources/remote/booking_remote_data_source.h"
#include "data/models/booking_model.h"
#include "state/provider.h"
#include "state/state_notifier.h"

#include <QCoroTask>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quenla {

class CancelBookingUseCase;
class CheckInBookingUseCase;
class ConfirmBookingUseCase;
class CreateBookingUseCase;
class DeleteBookingUseCase;
class GetBookingsByDateUseCase;
class GetBookingsUseCase;
class TableHolder;
class UpdateBookingUseCase;

struct BookingState {
    // As the last applied load returned them: the bookings of its day.
    QList<BookingModel> bookings;
    // The bookings of the days either side of that day, which may reach into it.
    QList<BookingModel> neighbours;
    // The local day `bookings` belongs to; none after a load of all, or when a load of another
    // day failed (its bookings are not known, and those of the day before are not its own).
    std::optional<QDate> bookingsDay;
    // The booking of the last successful create, update, confirm or cancel; cleared by a delete.
    std::optional<BookingModel> selectedBooking;
    bool isLoading = false;
    // Never set.
    bool isSyncing = false;
    // The user text (failureMessage) of the last failure.
    std::optional<QString> error;
    // Never set.
    std::optional<QString> statusFilter;
    // The day of the last by-date load; none after a load of all.
    std::optional<QDateTime> dateFilter;
    // Never set.
    std::optional<QString> searchQuery;

    bool operator==(const BookingState&) const = default;
    QString toString() const;
};

// Loads (only the newest of overlapping loads applies) and the five changes, each of which
// reloads with the filter of the last load and refreshes the floor plan's marks when it
// succeeds. Nothing here throws.
class BookingNotifier final : public state::StateNotifier<BookingState> {
public:
    struct Sources {
        GetBookingsUseCase* getBookings = nullptr;
        GetBookingsByDateUseCase* getBookingsByDate = nullptr;
        CreateBookingUseCase* createBooking = nullptr;
        UpdateBookingUseCase* updateBooking = nullptr;
        CancelBookingUseCase* cancelBooking = nullptr;
        ConfirmBookingUseCase* confirmBooking = nullptr;
        DeleteBookingUseCase* deleteBooking = nullptr;
        // The floor plan whose reservation marks the changes touch.
        TableHolder* plan = nullptr;
        CheckInBookingUseCase* checkIn = nullptr;
    };

    // How a check-in's first step ended.
    enum class CheckIn { ready, refused, failed };

    explicit BookingNotifier(Sources sources);
    ~BookingNotifier() override;

    QCoro::Task<void> loadBookings();
    // The bookings of the day of `day` (any time of it).
    QCoro::Task<void> loadBookingsByDate(QDateTime day);
    QCoro::Task<bool> createBooking(NewBooking booking);
    // `dateChanged`: whether the date was changed (an unchanged past day passes).
    QCoro::Task<bool> updateBooking(QString bookingId, BookingChanges changes, bool dateChanged = true);
    QCoro::Task<bool> confirmBooking(QString bookingId);
    QCoro::Task<bool> cancelBooking(QString bookingId);
    QCoro::Task<bool> deleteBooking(QString bookingId);
    // Readies booking `bookingId` (booked for the day of `day`) for its guests to sit down
    // (CheckInBookingUseCase): `refused` for one that no longer waits for them, which also
    // reloads the list and the plan, whose marks showed it waiting. When ready, the caller
    // seats the guests and marks their table.
    QCoro::Task<CheckIn> admitGuests(QString bookingId, QDateTime day);
    // The booking's guests sat down at ticket `ticketId` (kept on disk).
    void seated(const QString& bookingId, const QString& ticketId);
    // True when the last change failed without knowing whether the back office made it (its
    // answer was lost and could not be read back, or the read showed a state any till could have
    // set); the list is then read again.
    bool lastChangeOutcomeUnknown() const { return _lastOutcomeUnknown; }

private:
    QCoro::Task<void> load(std::optional<QDateTime> day);
    // Marks the change running; then, from its result, ends it and reloads on success, the
    // plan's marks too unless the caller marks the plan itself (`planMarked`).
    void changeStarted(const QString& line);
    template <class R>
    bool changeEnded(const R& result, const QString& failureLine, const std::function<void(BookingState&)>& onSuccess,
                     bool planMarked = false);
    void reloadWithCurrentFilter();
    void refreshPlan();
    template <class T>
    QCoro::Task<bool> change(QString startLine, std::function<QCoro::Task<Result<T>>()> call, QString failureLine,
                             std::function<void(const Result<T>&, BookingState&)> success);
    std::function<void(const Result<BookingModel>&, BookingState&)> selecting(const char* done);

    Sources _sources;
    Logger _log{QStringLiteral("BookingProvider")};
    qint64 _requests = 0;
    bool _lastOutcomeUnknown = false;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

// Built from the locator's booking use cases; tests build BookingNotifier from Sources.
std::shared_ptr<BookingNotifier> makeBookingNotifier(state::ProviderContainer& container);
// The one booking holder of the process. Without start-up (a view loaded alone) it has no use
// cases: loads change nothing and changes answer false.
extern const state::Provider<BookingNotifier> bookingProvider;

}  // namespace quenla
