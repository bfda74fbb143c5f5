/*
 * Turns the loose value map of a booking form into typed requests, and provides the objects that
 * open the booking views. The two conversions treat gaps differently: in a change a missing value
 * stays unset, in a new booking it becomes an empty or zero value. The key names are the contract
 * with the form, and a misspelt one raises no error but reads as missing.
 */
#include "presentation/providers/booking_openers.h"

namespace quenla {

BookingFormOpener::~BookingFormOpener() = default;
BookingEditOpener::~BookingEditOpener() = default;
BookingsScreenOpener::~BookingsScreenOpener() = default;

BookingChanges bookingChangesFromForm(const QVariantMap& values) {
    BookingChanges changes;
    auto text = [&](const char* key) -> std::optional<QString> {
        const QVariant v = values.value(QLatin1String(key));
        // A missing key or a null value leaves the field unset, whereas an empty text counts as a
        // value: a note of "" arrives as a set, empty note.
        return v.isValid() && !v.isNull() ? std::optional<QString>(v.toString()) : std::nullopt;
    };
    changes.customerName = text("customerName");
    changes.customerPhone = text("customerPhone");
    changes.bookingTime = text("bookingTime");
    changes.tableId = text("tableId");
    changes.note = text("note");
    const QVariant date = values.value(QStringLiteral("bookingDate"));
    // Midnight local time, or the first moment of a day that has no midnight; the hour travels
    // separately as text in bookingTime.
    if (date.isValid() && !date.isNull()) changes.bookingDate = date.toDate().startOfDay();
    const QVariant guests = values.value(QStringLiteral("numberOfGuests"));
    if (guests.isValid() && !guests.isNull()) changes.numberOfGuests = guests.toLongLong();
    return changes;
}

NewBooking bookingFromForm(const QVariantMap& values) {
    NewBooking request;
    request.customerName = values.value(QStringLiteral("customerName")).toString();
    request.customerPhone = values.value(QStringLiteral("customerPhone")).toString();
    // A missing or unreadable number gives 0, and a missing date an invalid one; nothing is
    // rejected here.
    request.numberOfGuests = values.value(QStringLiteral("numberOfGuests")).toInt();
    request.bookingDate = values.value(QStringLiteral("bookingDate")).toDate().startOfDay();
    request.bookingTime = values.value(QStringLiteral("bookingTime")).toString();
    request.tableId = values.value(QStringLiteral("tableId")).toString();
    const QString note = values.value(QStringLiteral("note")).toString();
    // Trimming serves the test alone: a note of spaces stays unset, while " by the window " is
    // kept with its spaces.
    if (!note.trimmed().isEmpty()) request.note = note;
    request.id = values.value(QStringLiteral("bookingId")).toString();
    request.triedIds = values.value(QStringLiteral("triedIds")).toStringList();
    return request;
}

const state::Provider<BookingFormOpener> bookingFormProvider{
    QStringLiteral("bookingFormProvider"),
    [](state::ProviderContainer&) -> std::shared_ptr<BookingFormOpener> { return makeBookingFormOpener(); }};
const state::Provider<BookingEditOpener> bookingEditProvider{
    QStringLiteral("bookingEditProvider"),
    [](state::ProviderContainer&) -> std::shared_ptr<BookingEditOpener> { return makeBookingEditOpener(); }};
const state::Provider<BookingsScreenOpener> bookingsScreenProvider{
    QStringLiteral("bookingsScreenProvider"),
    [](state::ProviderContainer&) -> std::shared_ptr<BookingsScreenOpener> { return makeBookingsScreenOpener(); }};

}  // namespace quenla
