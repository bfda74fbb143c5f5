#pragma once

// The new-booking form and the bookings screen, each opened over the window of `host`. Until
// they exist the defaults only say "common.notReady"; tests override them with recording openers.

#include "state/provider.h"

#include <QCoroTask>
#include <QDate>
#include <QDateTime>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class QQuickItem;

namespace quenla {

class BookingFormOpener {
public:
    virtual ~BookingFormOpener();
    // The form starts at `start`; on submit it hands its values ("customerName", "customerPhone",
    // "numberOfGuests", "bookingDate", "bookingTime", "tableId", "note") to `onSubmit` and closes
    // itself when that answers true.
    virtual void show(QQuickItem* host, const QDateTime& start, std::function<QCoro::Task<bool>(QVariantMap)> onSubmit) = 0;
};

class BookingsScreenOpener {
public:
    virtual ~BookingsScreenOpener();
    virtual void show(QQuickItem* host) = 0;
};

// A new booking as the form hands it over.
struct BookingRequest {
    QDate bookingDate;
    QString bookingTime;
    QString customerName;
    QString customerPhone;
    std::optional<QString> note;
    int numberOfGuests = 0;
    QString tableId;
    bool operator==(const BookingRequest&) const = default;

    // From the form's values: an absent table is empty text, a blank note none.
    static BookingRequest fromForm(const QVariantMap& values);
};

// Creates bookings for the forms; true when the booking was made.
class BookingCreator {
public:
    virtual ~BookingCreator();
    virtual QCoro::Task<bool> createBooking(BookingRequest request) = 0;
};

extern const state::Provider<BookingFormOpener> bookingFormProvider;
extern const state::Provider<BookingsScreenOpener> bookingsScreenProvider;
// Until the booking holder exists: nothing is created.
extern const state::Provider<BookingCreator> bookingCreatorProvider;

}  // namespace quenla
