/*
 * Fills the booking sheet in two steps: setup shows the table element at once, and a look-up
 * queued for the next turn of the event loop adds the guest's details. The look-up loads today's
 * bookings, searches them for the id and falls back to the element's own copy. The location is
 * worked out on each read from the table holder's plan, so it has its own signal, sent when that
 * holder changes.
 */
#include "presentation/screens/tables/booking_details_sheet.h"

#include "core/utils/clock.h"
#include "core/utils/detached_task.h"
#include "core/utils/logger.h"
#include "presentation/providers/app_container.h"
#include "presentation/providers/booking_notifier.h"
#include "presentation/providers/table_notifier.h"
#include "presentation/providers/table_provider.h"
#include "presentation/screens/tables/table_details.h"

#include <QPointer>
#include <QTimer>

namespace quenla {

namespace {
const Logger kBookingDetailsSheetLog(QStringLiteral("BookingDetailsSheet"));
}

BookingDetailsSheetController::BookingDetailsSheetController(QObject* parent)
    : BookingDetailsSheetController(appContainer(), parent) {}

BookingDetailsSheetController::BookingDetailsSheetController(state::ProviderContainer& container, QObject* parent)
    : ChoiceSheetController(parent) {
    // Either holder may be null: without tables the location has no floor or room, and without
    // bookings the look-up goes straight to the element's copy.
    _tables = readOrNone(container, tableNotifierProvider, kBookingDetailsSheetLog);
    _bookings = readOrNone(container, bookingProvider, kBookingDetailsSheetLog);
    if (_tables) _tablesWatch = _tables->listen([this](const TableState&, const TableState&) { emit locationChanged(); });
}

BookingDetailsSheetController::~BookingDetailsSheetController() {
    *_alive = false;
    // The listener captures this, so the subscription is dropped before the members are destroyed.
    _tablesWatch = {};
}

void BookingDetailsSheetController::setup(TableElement element, QString bookingId) {
    _element = std::move(element);
    _bookingId = std::move(bookingId);
    emit changed();
    emit locationChanged();
    // A second setup replaces the element and the id but starts no second look-up. One that is
    // still queued reads the new id when it runs.
    if (_started) return;
    _started = true;
    QTimer::singleShot(0, this, [this] { startDetached(loadBookingDetails(), QStringLiteral("Booking sheet: look-up")); });
}

QString BookingDetailsSheetController::tableName() const { return tableDisplayName(_element.properties.label); }
QString BookingDetailsSheetController::dateText() const { return bookingWhen(_element.bookingTime).date; }
QString BookingDetailsSheetController::timeText() const { return bookingWhen(_element.bookingTime).time; }

QVariantMap BookingDetailsSheetController::location() const {
    // Without the table holder the search runs over an empty plan, and the label is then the
    // element's own.
    const TableLocation where =
        tableLocation(_tables ? _tables->state().floorHierarchy : QList<FloorHierarchy>(), _element);
    return {{QStringLiteral("floor"), where.floor},
            {QStringLiteral("room"), where.room},
            {QStringLiteral("table"), where.table.isEmpty() ? _element.properties.label : where.table}};
}

QCoro::Task<void> BookingDetailsSheetController::loadBookingDetails() {
    const std::weak_ptr<bool> alive = _alive;
    const QPointer<BookingDetailsSheetController> self(this);
    if (!_bookingId.isEmpty() && _bookings) {
        BookingNotifier* bookings = _bookings;
        co_await bookings->loadBookingsByDate(appClock().now().toLocalTime());
        // The object may have gone during the load, so this comes before the next use of a member.
        if (alive.expired() || !self) co_return;
        // An exact match only: a partial id could name another guest's booking.
        // Last evening's booking still running is one of the day's neighbours.
        std::optional<BookingModel> booking = bookingWithId(bookings->state().bookings, _bookingId);
        if (!booking) booking = bookingWithId(bookings->state().neighbours, _bookingId);
        if (booking) {
            // A sheet closed during the wait keeps its fields as they were, and loaded is not
            // sent.
            if (isClosed()) co_return;
            _customerName = booking->customerName;
            _customerPhone = booking->customerPhone;
            _guests = int(booking->numberOfGuests);
            _note = booking->note.value_or(QString());
            _loading = false;
            emit changed();
            emit loaded();
            co_return;
        }
    }
    if (isClosed()) co_return;
    // Reached without an id, without a booking holder or when neither list has the id. The note is
    // emptied because it is taken only from a booking.
    _customerName = _element.bookingCustomerName.value_or(QString());
    _customerPhone = _element.bookingCustomerPhone.value_or(QString());
    _guests = int(_element.bookingGuests.value_or(0));
    _note.clear();
    _loading = false;
    emit changed();
    emit loaded();
}

QCoro::Task<void> showBookingDetailsSheet(QQuickItem* host, TableElement element, QString bookingId) {
    // Captures the parameters by reference. They live in this coroutine's frame, which lasts until
    // the sheet has ended.
    const std::function<void(ChoiceSheetController&)> prepare = [&](ChoiceSheetController& c) {
        if (auto* controller = qobject_cast<BookingDetailsSheetController*>(&c)) controller->setup(element, bookingId);
    };
    QCoro::Task<void> showing = showChoiceSheet(host, QStringLiteral("BookingDetailsSheet.qml"), prepare);
    co_await std::move(showing);
}

}  // namespace quenla
