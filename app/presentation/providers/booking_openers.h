#pragma once

// The new-booking form, the edit form and the bookings screen, each opened over the window of
// `host`; tests override them with recording openers.

#include "data/datasources/remote/booking_remote_data_source.h"
#include "data/models/booking_model.h"
#include "state/provider.h"

#include <QCoroTask>
#include <QDateTime>
#include <QVariantMap>

#include <functional>
#include <memory>

class QQuickItem;

namespace quenla {

class BookingFormOpener {
public:
    virtual ~BookingFormOpener();
    // The form starts at `start`; on submit it hands its values ("customerName", "customerPhone",
    // "numberOfGuests", "bookingDate", "bookingTime", "tableId", "note", and "bookingId", the same
    // for every try of one form) to `onSubmit` and closes itself when that answers true.
    // Completes when the form has closed.
    virtual QCoro::Task<void> show(QQuickItem* host, QDateTime start, std::function<QCoro::Task<bool>(QVariantMap)> onSubmit) = 0;
};

class BookingEditOpener {
public:
    virtual ~BookingEditOpener();
    // The edit form of `booking`; on submit it hands its values (those of the new form, each
    // optional, and "dateChanged") to `onSubmit` and closes itself when that answers true.
    // Completes when the form has closed.
    virtual QCoro::Task<void> show(QQuickItem* host, BookingModel booking, std::function<QCoro::Task<bool>(QVariantMap)> onSubmit) = 0;
};

class BookingsScreenOpener {
public:
    virtual ~BookingsScreenOpener();
    virtual void show(QQuickItem* host) = 0;
};

// A new booking from the form's values: an absent table is empty text, a blank note none, the
// id the form's "bookingId".
NewBooking bookingFromForm(const QVariantMap& values);

// The changes of the edit form's values: only the values it gave.
BookingChanges bookingChangesFromForm(const QVariantMap& values);

// The forms and the screen themselves (presentation/screens/bookings).
std::shared_ptr<BookingFormOpener> makeBookingFormOpener();
std::shared_ptr<BookingEditOpener> makeBookingEditOpener();
std::shared_ptr<BookingsScreenOpener> makeBookingsScreenOpener();

extern const state::Provider<BookingFormOpener> bookingFormProvider;
extern const state::Provider<BookingEditOpener> bookingEditProvider;
extern const state::Provider<BookingsScreenOpener> bookingsScreenProvider;

}  // namespace quenla
