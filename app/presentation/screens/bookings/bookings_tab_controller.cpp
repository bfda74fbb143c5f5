/*
 * Drives the bookings list, either as a tab or as a full screen: it picks a day and a filter,
 * shows the matching bookings as maps and runs the actions on them. The bookings themselves live
 * in a shared holder; a load is started detached, its result comes back through the listener, and
 * `changed` makes the view read everything again. Actions start coroutines that copy what they
 * need before their first wait, since the controller may be gone when they resume. The free
 * functions at the top hold the rules for filtering, for the offered actions and for turning a
 * booking's table id into a place.
 */
#include "presentation/screens/bookings/bookings_tab_controller.h"

#include "data/models/ticket_enums.h"
#include "presentation/screens/bookings/booking_form.h"

#include "core/errors/entry_guard.h"
#include "core/localization/localization.h"
#include "core/utils/clock.h"
#include "core/utils/detached_task.h"
#include "core/utils/logger.h"
#include "core/utils/ticket_utils.h"
#include "presentation/providers/app_container.h"
#include "presentation/providers/booking_notifier.h"
#include "presentation/providers/booking_openers.h"
#include "presentation/providers/table_notifier.h"
#include "presentation/providers/table_provider.h"
#include "presentation/providers/ticket/ticket_provider.h"
#include "presentation/widgets/common/sale_refusal_notice.h"
#include "presentation/widgets/common/toast_notification.h"

#include <i18n/date_skeleton.h>

#include <algorithm>

namespace quenla {

namespace {

const Logger kBookingsTabLog(QStringLiteral("BookingsTab"));
// How far the date picker reaches on each side of today: firstDate and lastDate subtract and add
// it, so today itself is also included.
constexpr int kPickerDays = 365;

// The kinds of change() as plain ints. The two cancels run the same request and differ only in the
// success text, and that only on the screen.
enum Change { kAccept, kCancel, kDelete, kCancelFromDetails };

QString upper(const QString& status) { return status.toUpper(); }

// Takes both spellings in any letter case, so "Canceled" and "CANCELLED" give the same answer.
bool cancelled(const QString& status) {
    const QString s = upper(status);
    return s == QLatin1String("CANCELLED") || s == QLatin1String("CANCELED");
}

// Trims first, so "  anna" gives "A" and a name of blanks gives "?" instead of an empty badge.
QString initialOf(const QString& name) {
    const QString trimmed = name.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("?") : trimmed.left(1).toUpper();
}

}  // namespace

// ---- rules ----

bool passesFilter(const BookingModel& booking, BookingFilter filter) {
    switch (filter) {
    case BookingFilter::all: return true;
    case BookingFilter::pending: return booking.matchesStatus(QStringLiteral("PENDING"));
    case BookingFilter::confirmed: return booking.matchesStatus(QStringLiteral("CONFIRMED"));
    case BookingFilter::cancelled: return booking.matchesStatus(QStringLiteral("CANCELLED"));
    }
    // Reached only by a value outside the enum; setFilter checks the range before its cast, so the
    // tab does not produce one.
    return false;
}

QList<BookingModel> filteredBookings(const QList<BookingModel>& bookings, BookingFilter filter) {
    QList<BookingModel> shown;
    shown.reserve(bookings.size());
    for (const BookingModel& booking : bookings)
        if (passesFilter(booking, filter)) shown << booking;
    // The sort is stable: bookings that compare as equal keep the holder's order, so cards with
    // the same time do not swap places when the list is built again.
    std::stable_sort(shown.begin(), shown.end(),
                     [](const BookingModel& a, const BookingModel& b) { return compareByBookingTime(a, b) < 0; });
    return shown;
}

// Steps the local calendar date and keeps the wall-clock time, instead of adding 24 hours. 2 March
// 14:30 with -1 gives 1 March 14:30, also where a clock change makes the day between them shorter
// or longer.
QDateTime stepDay(const QDateTime& day, int days) {
    const QDateTime local = day.toLocalTime();
    return QDateTime(local.date().addDays(days), local.time());
}

// A cancelled booking gets the default actions. Otherwise "pending" offers accept, cancel and
// edit, "Confirmed" and "accepted" offer cancel and edit, and a status not named here offers edit
// alone.
CardActions cardActions(const QString& status) {
    if (cancelled(status)) return {};
    const QString s = upper(status);
    CardActions a;
    a.accept = s == QLatin1String("PENDING");
    a.cancel = a.accept || s == QLatin1String("CONFIRMED") || s == QLatin1String("ACCEPTED");
    a.edit = true;
    return a;
}

bool checkInOffered(const QString& status) { return upper(status) == QLatin1String("PENDING"); }

// The stored time text wins and is shown as it stands; only when it is empty is the time taken
// from the booking's date, converted to local time first.
QString bookingStartText(const BookingModel& booking) {
    if (!booking.bookingTime.isEmpty()) return booking.bookingTime;
    return booking.bookingDate.toLocalTime().toString(QStringLiteral("HH:mm"));
}

// Spaces around the number are accepted here, so " 12 " gives 12. Text that is not a number gives
// the same answer as no table at all, and checkInGuest then goes on without a table.
std::optional<qint64> bookingTableId(const BookingModel& booking) {
    if (!booking.tableId) return std::nullopt;
    bool ok = false;
    const qint64 id = booking.tableId->trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(id) : std::nullopt;
}

namespace {

// The table id as an element id: only the decimal text of a number matches one.
std::optional<qint64> elementIdOf(const QString& tableId) {
    // The number is printed back and compared with the input: "12" passes, while "007" parses as
    // 7, prints as "7" and is refused.
    bool ok = false;
    const qint64 id = tableId.toLongLong(&ok);
    return ok && QString::number(id) == tableId ? std::optional<qint64>(id) : std::nullopt;
}

// Points into the hierarchy that was searched and owns nothing, so it may be used only while that
// list is alive and unchanged. The callers here copy the names or the id out before they return.
struct Placed {
    const FloorHierarchy* floor = nullptr;
    const RoomModel* room = nullptr;
    const TableElement* element = nullptr;
};

// The first element of the hierarchy with this id.
std::optional<Placed> placedElement(const QList<FloorHierarchy>& floors, std::optional<qint64> elementId) {
    if (!elementId) return std::nullopt;
    // All three loops go by reference because the result keeps the addresses; a loop over copies
    // would return pointers to elements that no longer exist.
    for (const FloorHierarchy& floor : floors)
        for (const RoomModel& room : floor.rooms)
            for (const TableElement& element : room.elements)
                if (element.id == *elementId) return Placed{&floor, &room, &element};
    return std::nullopt;
}

// The second place to look, for an element the hierarchy does not hold. A hit here knows its label
// but neither its floor nor its room.
const TableElement* roomElement(const QList<TableElement>& roomTables, std::optional<qint64> elementId) {
    if (!elementId) return nullptr;
    for (const TableElement& element : roomTables)
        if (element.id == *elementId) return &element;
    return nullptr;
}

QString tableNumberText(const QString& tableId) {
    return translate(QStringLiteral("tables.tableNumber"), {{QStringLiteral("number"), tableId}});
}

}  // namespace

// Tries three sources in turn: the floor plan gives all three names, the current room's tables
// give only the label with dashes for floor and room, and otherwise the raw id goes into the table
// number text. An id such as "007" fails elementIdOf, so both searches miss and it ends up in that
// last text.
TableLocation bookingLocation(const QList<FloorHierarchy>& floors, const QList<TableElement>& roomTables,
                              const QString& tableId) {
    const std::optional<qint64> id = elementIdOf(tableId);
    if (const std::optional<Placed> at = placedElement(floors, id))
        return {at->floor->floorName, at->room->title, at->element->properties.label};
    const QString dash = QStringLiteral("-");
    if (const TableElement* element = roomElement(roomTables, id)) return {dash, dash, element->properties.label};
    return {dash, dash, tableNumberText(tableId)};
}

// The same search as bookingLocation, put on one line for a card. With floor "Ground", room "Hall"
// and label "T4" it reads "Ground • Hall • T4"; found only among the room's tables it is "T4",
// without dashes for the unknown parts.
QString bookingPlaceText(const QList<FloorHierarchy>& floors, const QList<TableElement>& roomTables,
                         const QString& tableId) {
    const std::optional<qint64> id = elementIdOf(tableId);
    if (const std::optional<Placed> at = placedElement(floors, id)) {
        const QString bullet = QStringLiteral(" \u2022 ");
        return at->floor->floorName + bullet + at->room->title + bullet + at->element->properties.label;
    }
    if (const TableElement* element = roomElement(roomTables, id)) return element->properties.label;
    return tableNumberText(tableId);
}

// Goes from the id of an element on the plan to the id of the table it stands for. These are two
// different numbers, `element.id` and `element.properties.id`, and must not be swapped: bookings
// carry the first, tickets and table marks the second.
std::optional<qint64> tableOfElement(const QList<FloorHierarchy>& floors, const QList<TableElement>& roomTables,
                                     qint64 elementId) {
    if (const std::optional<Placed> at = placedElement(floors, elementId)) return at->element->properties.id;
    if (const TableElement* element = roomElement(roomTables, elementId)) return element->properties.id;
    return std::nullopt;
}

// ---- the tab and the screen ----

BookingsTabController::BookingsTabController(QObject* parent) : BookingsTabController(appContainer(), parent) {}

// Each holder may come back null, so the methods test the pointers before use. The day starts as
// the present moment with its time of day, not as midnight, which matters to the comparison in
// pickDate. Nothing is loaded here; that waits for start().
BookingsTabController::BookingsTabController(state::ProviderContainer& container, QObject* parent)
    : QObject(parent), _container(container), _day(appClock().now().toLocalTime()) {
    _bookings = readOrNone(container, bookingProvider, kBookingsTabLog);
    _tables = readOrNone(container, tableNotifierProvider, kBookingsTabLog);
    _tickets = readOrNone(container, ticketProvider, kBookingsTabLog);
    if (_bookings) _bookingsWatch = _bookings->listen([this](const BookingState&, const BookingState&) { emit changed(); });
    if (_tables) _tablesWatch = _tables->listen([this](const TableState&, const TableState&) { emit changed(); });
}

// Running coroutines hold weak pointers to `_alive` and test whether they have expired, which
// happens once the members are destroyed after this body. The subscriptions are dropped first,
// because their callbacks capture `this` and would emit from an object being torn down.
BookingsTabController::~BookingsTabController() {
    *_alive = false;
    _bookingsWatch = {};
    _tablesWatch = {};
}

// The mode changes more than the look: it decides whether the list stays visible during a reload,
// where a card takes its place text from, which counts and messages are shown, and whether start()
// loads the floor plan. It should therefore be set before start().
void BookingsTabController::setScreen(bool screen) {
    if (_screen == screen) return;
    _screen = screen;
    emit changed();
}

void BookingsTabController::setHost(QQuickItem* host) {
    if (_host == host) return;
    _host = host;
    emit changed();
}

// The holder is shared and may hold another day, for example the one a booking form has loaded.
// Its list counts only when its day equals the chosen one; until then the answer is empty, so
// bookings of the wrong day are not shown under this date.
QList<BookingModel> BookingsTabController::dayBookings() const {
    if (!_bookings || _bookings->state().bookingsDay != _day.date()) return {};
    return _bookings->state().bookings;
}

// The order of the tests matters. The tab shows the loading state during each load, the screen
// only when it has nothing to show yet. An error counts only without bookings, so a failed reload
// leaves the earlier list in place. With three bookings and a filter none of them passes, the
// answer is Empty, not Error.
BookingsTabController::View BookingsTabController::view() const {
    if (!_bookings) return View::Empty;
    const BookingState& s = _bookings->state();
    const QList<BookingModel> shown = dayBookings();
    if (s.isLoading && (!_screen || shown.isEmpty())) return View::Loading;
    if (s.error && shown.isEmpty()) return View::Error;
    return filteredBookings(shown, _filter).isEmpty() ? View::Empty : View::List;
}

bool BookingsTabController::loading() const { return _bookings && _bookings->state().isLoading; }

QString BookingsTabController::errorText() const {
    return _bookings && _bookings->state().error ? *_bookings->state().error : QString();
}

QString BookingsTabController::weekdayText() const {
    return i18n::formatSkeleton(_day, QStringLiteral("EEEE"), translator().locale());
}

QString BookingsTabController::dateText() const {
    return i18n::formatSkeleton(_day, QStringLiteral("yMMMMd"), translator().locale());
}

QString BookingsTabController::dayLabel() const {
    return translate(QStringLiteral("dateTime.chooseDate")) + QStringLiteral(": ") +
           i18n::formatSkeleton(_day, QStringLiteral("yMMMMEEEEd"), translator().locale());
}

QString BookingsTabController::emptyHint() const {
    if (!_screen) return translate(QStringLiteral("bookings.noBookingsHint"));
    return translate(QStringLiteral("bookings.noBookingsForDate"),
                     {{QStringLiteral("date"), i18n::formatSkeleton(_day, QStringLiteral("MMMd"), translator().locale())}});
}

// Both limits read the clock on each call, so they move on when the program runs past midnight.
QDate BookingsTabController::firstDate() const { return appClock().now().toLocalTime().date().addDays(-kPickerDays); }
QDate BookingsTabController::lastDate() const { return appClock().now().toLocalTime().date().addDays(kPickerDays); }

// With five bookings on the day and two of them pending, the pending filter makes the screen say 2
// of 5, while the tab names only the 2.
QString BookingsTabController::countText() const {
    const QList<BookingModel> all = dayBookings();
    const qint64 shown = filteredBookings(all, _filter).size();
    if (_screen)
        return translate(QStringLiteral("bookings.showing"),
                         {{QStringLiteral("count"), QString::number(shown)}, {QStringLiteral("total"), QString::number(all.size())}});
    return translate(QStringLiteral("bookings.count"), {{QStringLiteral("count"), QString::number(shown)}}, shown);
}

// The screen takes the table name stored in the booking; the tab looks the table id up on the plan
// and in `roomTables`, which cards() hands in. A booking without a table leaves the place empty,
// and a note of blanks becomes an empty text.
QVariantMap BookingsTabController::card(const BookingModel& booking, const QList<TableElement>& roomTables) const {
    const BookingStatusLook look = bookingStatusLook(booking.status);
    const CardActions actions = cardActions(booking.status);
    QString place;
    if (_screen) {
        place = booking.tableName.value_or(QString());
    } else if (booking.tableId) {
        place = bookingPlaceText(_tables ? _tables->state().floorHierarchy : QList<FloorHierarchy>(), roomTables, *booking.tableId);
    }
    return {{QStringLiteral("id"), booking.id},
            {QStringLiteral("time"), bookingStartText(booking)},
            {QStringLiteral("statusLabel"), look.translated ? translate(look.label) : look.label},
            {QStringLiteral("tone"), look.tone},
            {QStringLiteral("initial"), initialOf(booking.customerName)},
            {QStringLiteral("name"), booking.customerName},
            {QStringLiteral("phone"), booking.customerPhone},
            {QStringLiteral("guestsText"),
             translate(QStringLiteral("common.guestsCount"), {{QStringLiteral("count"), QString::number(booking.numberOfGuests)}},
                       booking.numberOfGuests)},
            {QStringLiteral("place"), place},
            {QStringLiteral("dateText"), i18n::formatSkeleton(booking.bookingDate.toLocalTime(), QStringLiteral("MMMd"), translator().locale())},
            {QStringLiteral("note"), booking.note.value_or(QString()).trimmed()},
            {QStringLiteral("canAccept"), actions.accept},
            {QStringLiteral("canCancel"), actions.cancel},
            {QStringLiteral("canEdit"), actions.edit}};
}

// Follows view(): while that answers anything but List there are no cards, even if the holder
// still has bookings for the day.
QVariantList BookingsTabController::cards() const {
    QVariantList list;
    if (!_bookings || view() != View::List) return list;
    // The room's tables are read once for the whole list.
    const QList<TableElement> roomTables = _tables && !_screen ? _tables->state().currentTables() : QList<TableElement>();
    for (const BookingModel& booking : filteredBookings(dayBookings(), _filter)) list << card(booking, roomTables);
    return list;
}

// Searches everything the holder has, regardless of the filter and the chosen day. An id that has
// left the list since the view was drawn gives nullopt, and the callers then do nothing.
std::optional<BookingModel> BookingsTabController::listed(const QString& id) const {
    return _bookings ? bookingWithId(_bookings->state().bookings, id) : std::nullopt;
}

QVariantMap BookingsTabController::details(const QString& id) const {
    return guardEntry("BookingsTab.details", QVariantMap(), [&] {
        const std::optional<BookingModel> booking = listed(id);
        if (!booking) return QVariantMap();
        const BookingStatusLook look = bookingStatusLook(booking->status);
        QVariantMap map{{QStringLiteral("id"), booking->id},
                        {QStringLiteral("name"), booking->customerName},
                        {QStringLiteral("initial"), initialOf(booking->customerName)},
                        {QStringLiteral("phone"), booking->customerPhone},
                        {QStringLiteral("statusLabel"), look.translated ? translate(look.label) : look.label},
                        {QStringLiteral("tone"), look.tone},
                        {QStringLiteral("dateText"), i18n::formatSkeleton(booking->bookingDate.toLocalTime(), QStringLiteral("MMMMEEEEd"),
                                                                          translator().locale())},
                        {QStringLiteral("time"), bookingStartText(*booking)},
                        {QStringLiteral("guests"), QString::number(booking->numberOfGuests)},
                        {QStringLiteral("hasTable"), bool(booking->tableId)},
                        {QStringLiteral("pending"), checkInOffered(booking->status)}};
        // The floor, room and table keys exist only for a booking with a table; `hasTable` tells
        // the view whether to read them.
        if (booking->tableId) {
            const TableLocation where = bookingLocation(_tables ? _tables->state().floorHierarchy : QList<FloorHierarchy>(),
                                                        _tables ? _tables->state().currentTables() : QList<TableElement>(),
                                                        *booking->tableId);
            // bookingLocation gives dashes only for an element missing from the hierarchy. These
            // tests cover one that is found there but has an empty floor name, room title or
            // label.
            map.insert(QStringLiteral("floor"), where.floor.isEmpty() ? QStringLiteral("-") : where.floor);
            map.insert(QStringLiteral("room"), where.room.isEmpty() ? QStringLiteral("-") : where.room);
            map.insert(QStringLiteral("table"), where.table.isEmpty() ? QStringLiteral("-") : where.table);
        }
        return map;
    });
}

void BookingsTabController::loadDay() {
    if (_bookings) startDetached(_bookings->loadBookingsByDate(_day), QStringLiteral("Bookings: day load"));
}

// The signal goes out before the load, so the new day or filter shows at once, with dayBookings()
// empty until the holder has that day. A change of filter alone also fetches the day again.
void BookingsTabController::applyFilter() {
    emit changed();
    loadDay();
}

void BookingsTabController::start() {
    guardEntry("BookingsTab.start", [&] {
        applyFilter();
        // The plan is fetched only when none is held and no load is running, so opening the screen
        // does not start a second one.
        if (_screen && _tables && _tables->state().floorHierarchy.isEmpty() && !_tables->state().isLoading)
            startDetached(_tables->loadTableHierarchy(), QStringLiteral("Bookings screen: floor plan"));
    });
}

void BookingsTabController::refresh() {
    guardEntry("BookingsTab.refresh", [&] { applyFilter(); });
}

// Stepping keeps the filter and the time of day, unlike pickDate, which resets both.
void BookingsTabController::previousDay() {
    guardEntry("BookingsTab.previousDay", [&] {
        _day = stepDay(_day, -1);
        applyFilter();
    });
}

void BookingsTabController::nextDay() {
    guardEntry("BookingsTab.nextDay", [&] {
        _day = stepDay(_day, 1);
        applyFilter();
    });
}

void BookingsTabController::today() {
    guardEntry("BookingsTab.today", [&] {
        _day = appClock().now().toLocalTime();
        applyFilter();
    });
}

// The pick becomes the start of that day and is compared as a full moment. If `_day` is today at
// 14:30, picking today gives 00:00, which differs, so the filter is reset and the day loaded;
// picking it again then changes nothing.
void BookingsTabController::pickDate(const QDate& date) {
    guardEntry("BookingsTab.pickDate", [&] {
        if (!date.isValid()) return;
        const QDateTime picked = date.startOfDay();
        if (picked == _day) return;
        _day = picked;
        _filter = BookingFilter::all;
        applyFilter();
    });
}

void BookingsTabController::setFilter(int filter) {
    guardEntry("BookingsTab.setFilter", [&] {
        // The view passes a plain int. The check relies on `all` being the lowest and `cancelled`
        // the highest value of the enum, so a filter added later has to lie between them or move
        // this bound.
        if (filter < int(BookingFilter::all) || filter > int(BookingFilter::cancelled)) return;
        _filter = BookingFilter(filter);
        applyFilter();
    });
}

void BookingsTabController::accept(const QString& id) {
    guardEntry("BookingsTab.accept", [&] { startDetached(change(id, kAccept), QStringLiteral("Bookings: accept")); });
}

void BookingsTabController::cancel(const QString& id) {
    guardEntry("BookingsTab.cancel", [&] { startDetached(change(id, kCancel), QStringLiteral("Bookings: cancel")); });
}

// Only raises the question, with the name to show in it. The deletion happens in remove(), once
// the view calls that with the same id.
void BookingsTabController::askDelete(const QString& id) {
    guardEntry("BookingsTab.askDelete", [&] {
        if (const std::optional<BookingModel> booking = listed(id)) emit deleteAsked(booking->id, booking->customerName);
    });
}

void BookingsTabController::remove(const QString& id) {
    guardEntry("BookingsTab.remove", [&] { startDetached(change(id, kDelete), QStringLiteral("Bookings: delete")); });
}

void BookingsTabController::cancelFromDetails(const QString& id) {
    guardEntry("BookingsTab.cancelFromDetails",
               [&] { startDetached(change(id, kCancelFromDetails), QStringLiteral("Bookings: cancel from the details")); });
}

// `id` is taken by value because the coroutine outlives the call that passed it. The holder and
// the mode are copied for the same reason: after the first wait `this` may no longer exist.
QCoro::Task<void> BookingsTabController::change(QString id, int kind) {
    if (!_bookings) co_return;
    const std::weak_ptr<bool> alive = _alive;
    BookingNotifier* bookings = _bookings;
    const bool screen = _screen;
    bool done = false;
    QString yes;
    QString no;
    switch (kind) {
    case kAccept:
        done = co_await bookings->confirmBooking(id);
        yes = QStringLiteral("bookings.acceptSuccess");
        no = QStringLiteral("bookings.acceptError");
        break;
    case kDelete:
        done = co_await bookings->deleteBooking(id);
        yes = QStringLiteral("bookings.deleteSuccess");
        no = QStringLiteral("bookings.deleteError");
        break;
    // Serves both kCancel and kCancelFromDetails.
    default:
        done = co_await bookings->cancelBooking(id);
        yes = kind == kCancelFromDetails && screen ? QStringLiteral("bookings.bookingCancelled") : QStringLiteral("bookings.cancelSuccess");
        no = QStringLiteral("bookings.cancelError");
        break;
    }
    // The change itself has been carried through by now; a closed tab only loses the notice about
    // it.
    if (alive.expired()) co_return;
    if (done)
        ToastNotification::success(translate(yes));
    else if (bookings->lastChangeOutcomeUnknown())
        ToastNotification::warning(translate(QStringLiteral("errors.outcomeUnknown")));  // here or at another till
    else
        ToastNotification::error(translate(no));
}

void BookingsTabController::checkIn(const QString& id) {
    guardEntry("BookingsTab.checkIn", [&] {
        if (const std::optional<BookingModel> booking = listed(id))
            startDetached(checkInGuest(*booking), QStringLiteral("Bookings: check-in"));
    });
}

// The order of the steps is the rule here: whether a ticket may be opened, which table is meant,
// whether that table is taken, then admitting the guests, and last the ticket. A stop at one of
// the first three leaves the booking not admitted and no ticket opened. The booking comes by
// value, since the list it was copied from may be replaced during the waits.
QCoro::Task<void> BookingsTabController::checkInGuest(BookingModel booking) {
    if (!_bookings || !_tickets) co_return;
    // No guest is admitted into a ticket that may not be opened.
    OpenShiftOpener* openShift = readOrNone(_container, openShiftOpenerProvider, kBookingsTabLog);
    if (const std::optional<SaleRefusal> refusal = _tickets->openingRefusal()) {
        saySaleRefusal(*refusal, openShift, _host);
        co_return;
    }
    // Copied before the first wait; from there on the code uses these locals and not the members,
    // because the controller may have been destroyed in between.
    const std::weak_ptr<bool> alive = _alive;
    const QPointer<QQuickItem> host = _host;
    // The holders live for the process: the check-in goes on after the tab has gone.
    BookingNotifier* bookings = _bookings;
    TicketNotifier* tickets = _tickets;
    TableNotifier* tables = _tables;
    // The booking names the element; the ticket and the mark take its table's id, which only the
    // plan knows: a plan that does not hold the element is loaded first, and without it the
    // check-in is refused.
    std::optional<qint64> tableId;
    // A booking for element 12, whose table has the id 3, goes on with 3 in the taken check, the
    // ticket and the mark. A booking without a table skips this block and is checked in with
    // `tableId` empty.
    if (const std::optional<qint64> elementId = bookingTableId(booking)) {
        // Reads the holder's state anew on each call, so the second call sees the plan that was
        // loaded between the two.
        const auto lookUp = [tables, elementId] {
            return tables ? tableOfElement(tables->state().floorHierarchy, tables->state().currentTables(), *elementId)
                          : std::nullopt;
        };
        tableId = lookUp();
        if (!tableId && tables) {
            co_await tables->loadTableHierarchy(true);
            tableId = lookUp();
        }
        if (!tableId) {
            kBookingsTabLog.warning(QStringLiteral("Booking %1: element %2 is not on the plan; no check-in").arg(booking.id).arg(*elementId));
            if (!alive.expired()) ToastNotification::error(translate(QStringLiteral("bookings.checkInNoTable")));
            co_return;
        }
    }
    // A table another register took meanwhile gets no guests: nothing is accepted or opened.
    if (tableId && tables && co_await tables->tableTaken(*tableId)) {
        // The label comes from the table holder, else from the name stored in the booking, else it
        // is empty. The return stands outside the test, so the check-in stops here even when
        // nobody is left to see the notice.
        if (!alive.expired())
            ToastNotification::error(translate(
                QStringLiteral("tables.justTaken"),
                {{QStringLiteral("table"), tableDisplayName(tables->state().getTableLabelById(*tableId).value_or(booking.tableName.value_or(QString())))}}));
        co_return;
    }
    // The booking as the back office has it now decides, not the copy listed here.
    const BookingNotifier::CheckIn admitted = co_await bookings->admitGuests(booking.id, booking.bookingDate);
    // Only `ready` lets the check-in go on. `refused` means the booking is closed for check-in;
    // the other answers are reported as a failed confirmation.
    if (admitted != BookingNotifier::CheckIn::ready) {
        if (!alive.expired())
            ToastNotification::error(translate(admitted == BookingNotifier::CheckIn::refused ? QStringLiteral("bookings.checkInClosed")
                                                                                             : QStringLiteral("bookings.confirmFailed")));
        co_return;
    }
    const std::optional<TicketModel> ticket = co_await tickets->createSimpleTicket(
        TicketUtils::generateUniqueTicketNumber(), toWire(TicketType::IN_THE_INSTITUTION), tableId, booking.tableName);
    // Done before the test for a closed tab, so that the booking is tied to its ticket even when
    // the tab went away while the ticket was being made.
    if (ticket) bookings->seated(booking.id, ticket->uuid);
    if (alive.expired()) co_return;
    // A refusal recorded by the ticket holder is shown with its own reason; the general error is
    // left for a failure without one.
    if (!ticket) {
        if (const std::optional<SaleRefusal> refusal = tickets->lastRefusal()) saySaleRefusal(*refusal, openShift, host);
        else ToastNotification::error(translate(QStringLiteral("bookings.checkInError")));
        co_return;
    }
    if (tables) {
        // Marks the table as occupied with its ticket straight away, so the plan need not wait for
        // the reload started next.
        if (tableId) tables->updateTableTicketInfo(*tableId, ticket->uuid, ticket->number, TableStatus::occupied);
        startDetached(tables->loadTables(), QStringLiteral("Bookings: tables after a check-in"));
    }
    ToastNotification::success(translate(QStringLiteral("bookings.checkInSuccess"), {{QStringLiteral("name"), booking.customerName}}),
                               QStringLiteral("login"));
}

void BookingsScreenController::close() {
    guardEntry("BookingsScreen.close", [&] { finish(true); });
}

namespace {
class BookingsScreenWindow final : public BookingsScreenOpener {
public:
    void show(QQuickItem* host) override { startDetached(showBookingsScreen(host), QStringLiteral("Bookings screen")); }
};
}  // namespace

std::shared_ptr<BookingsScreenOpener> makeBookingsScreenOpener() { return std::make_shared<BookingsScreenWindow>(); }

QCoro::Task<void> showBookingsScreen(QQuickItem* host) {
    // Left empty: the screen's controller needs no setup before it is shown.
    const std::function<void(ShiftDialogController&)> prepare;
    co_await showShiftDialog(host, QStringLiteral("BookingsScreen.qml"), prepare);
}

void BookingsTabController::newBooking() {
    guardEntry("BookingsTab.newBooking", [&] { startDetached(addBooking(), QStringLiteral("Bookings: new booking")); });
}

QCoro::Task<void> BookingsTabController::addBooking() {
    const std::weak_ptr<bool> alive = _alive;
    BookingNotifier* bookings = _bookings;
    const bool screen = _screen;
    // The callback is itself a coroutine, so its captures live in the function object the form
    // holds, which has to stay alive until the answer is there. It captures no `this`, because a
    // save can finish after the tab has closed. The answer also steers the sheet: true closes it,
    // false keeps it open with the values entered.
    auto showing = _container.read(bookingFormProvider).show(_host, _day, [bookings, alive, screen](QVariantMap values) -> QCoro::Task<bool> {
        const bool made = bookings && co_await bookings->createBooking(bookingFromForm(values));
        if (!alive.expired())
            tellBookingCreated(bookings, values, made,
                               screen ? QStringLiteral("bookings.bookingCreated") : QStringLiteral("bookings.createSuccess"));
        co_return made;
    });
    co_await std::move(showing);
    // The form loaded a day of its own into the shared holder.
    if (!alive.expired()) loadDay();
}

// The form works on a copy of the booking as it was listed at the tap; an id that is no longer
// listed opens nothing.
void BookingsTabController::edit(const QString& id) {
    guardEntry("BookingsTab.edit", [&] {
        if (const std::optional<BookingModel> booking = listed(id))
            startDetached(editBooking(*booking), QStringLiteral("Bookings: edit"));
    });
}

QCoro::Task<void> BookingsTabController::editBooking(BookingModel booking) {
    const std::weak_ptr<bool> alive = _alive;
    BookingNotifier* bookings = _bookings;
    auto showing = _container.read(bookingEditProvider).show(_host, booking, [bookings, alive, id = booking.id](QVariantMap values) -> QCoro::Task<bool> {
        // A missing flag counts as a changed date.
        const bool dateChanged = values.value(QStringLiteral("dateChanged"), true).toBool();
        const bool saved = bookings && co_await bookings->updateBooking(id, bookingChangesFromForm(values), dateChanged);
        // The notice depends on the tab still being there, the answer to the form does not:
        // `saved` is returned either way, and without a holder it is false.
        if (!alive.expired())
            saved ? ToastNotification::success(translate(QStringLiteral("bookings.updateSuccess")))
                  : ToastNotification::error(translate(QStringLiteral("bookings.updateError")));
        co_return saved;
    });
    co_await std::move(showing);
    // The edit form loads days into the shared holder as well, so the tab's own day has to be
    // fetched again, whether or not anything was saved.
    if (!alive.expired()) loadDay();
}

}  // namespace quenla
