/*
 * Decides what can be done with a table or bar on the plan and carries it out from the details
 * sheet. Free functions hold the rules and look-ups; the sheet's controller uses them and runs
 * creating, opening, moving and checking in as detached coroutines. Each of these works on a copy
 * of the element, uses the busy flag to keep a second action out, and looks again whether the
 * sheet is there before it touches members after a wait. The smaller dialogs hand their result
 * back through a shared pointer, which the asking coroutine reads once the dialog has ended.
 */
#include "presentation/screens/tables/table_details.h"

#include "data/models/ticket_enums.h"

#include "core/errors/entry_guard.h"
#include "core/localization/localization.h"
#include "core/utils/clock.h"
#include "core/utils/date_time_utils.h"
#include "core/utils/detached_task.h"
#include "core/utils/logger.h"
#include "core/utils/ticket_utils.h"
#include "domain/tickets/ticket_counts.h"
#include "presentation/providers/app_container.h"
#include "presentation/providers/booking_notifier.h"
#include "presentation/providers/table_notifier.h"
#include "presentation/providers/table_provider.h"
#include "presentation/providers/ticket/ticket_provider.h"
#include "presentation/screens/tables/booking_details_sheet.h"
#include "presentation/screens/tables/table_look.h"
#include "presentation/widgets/common/sale_refusal_notice.h"
#include "presentation/widgets/common/toast_notification.h"
#include "services/currency/currency_service.h"

#include <QQuickItem>

namespace quenla {

namespace {

const Logger kTableDetailsSheetLog(QStringLiteral("TableDetailsSheet"));

// An empty id or number counts as missing, so callers go on to their next source or to the error
// message.
bool filled(const std::optional<QString>& text) { return text && !text->isEmpty(); }

}  // namespace

// ---- rules ----

DetailsActions detailsActions(const TableElement& element, qsizetype barTickets) {
    DetailsActions a;
    // The bar comes first because neither its status nor another register limits it, and it can
    // have several open tickets. With 0 tickets it offers only create; with 2 it offers create and
    // view.
    if (element.isBar()) {
        a.create = true;
        a.viewTicket = barTickets > 0;
        return a;
    }
    // Another register's ticket is opened and moved only there.
    if (occupiedElsewhere(element)) return a;
    switch (element.status) {
    case TableStatus::free: a.create = true; break;
    case TableStatus::occupied: a.viewTicket = a.move = true; break;
    case TableStatus::reserved: a.checkIn = a.viewBooking = true; break;
    // A dirty table gets nothing added, the same as one held by another register.
    case TableStatus::dirty: break;
    }
    return a;
}

// Matches on the id in the element's properties, not on the element's own id, and leaves out
// tickets in a final status. The order of the tickets is kept.
QList<TicketModel> ticketsOfElement(const TableElement& element, const QList<TicketModel>& tickets) {
    QList<TicketModel> found;
    for (const TicketModel& ticket : tickets)
        if (ticket.tableId == element.properties.id && !isFinal(ticket.status)) found << ticket;
    return found;
}

// The source is left out by its id as well as by status, so it is not offered as its own target
// even when the plan already shows it as free.
QList<TableElement> moveCandidates(const QList<TableElement>& roomTables, const TableElement& source) {
    QList<TableElement> found;
    for (const TableElement& element : roomTables)
        if (!element.isBar() && element.status == TableStatus::free && element.id != source.id) found << element;
    return found;
}

QString tableStatusKey(TableStatus status) {
    switch (status) {
    case TableStatus::free: return QStringLiteral("tables.free");
    case TableStatus::occupied: return QStringLiteral("tables.occupied");
    case TableStatus::reserved: return QStringLiteral("tables.reserved");
    case TableStatus::dirty: return QStringLiteral("tables.dirty");
    }
    // Reached only by a value outside the four cases, which is then shown as free.
    return QStringLiteral("tables.free");
}

// Compares in upper case and accepts both spellings of cancelled, so "canceled" gives the key
// bookings.statusCancelled. The second field tells whether the first is a translation key: an
// unknown status such as "seated" comes back as it was, with false and the look "other".
BookingStatusLook bookingStatusLook(const QString& status) {
    const QString upper = status.toUpper();
    if (upper == QLatin1String("PENDING")) return {QStringLiteral("bookings.statusPending"), true, QStringLiteral("pending")};
    if (upper == QLatin1String("CONFIRMED") || upper == QLatin1String("ACCEPTED"))
        return {QStringLiteral("bookings.statusConfirmed"), true, QStringLiteral("confirmed")};
    if (upper == QLatin1String("CANCELLED") || upper == QLatin1String("CANCELED"))
        return {QStringLiteral("bookings.statusCancelled"), true, QStringLiteral("cancelled")};
    if (upper == QLatin1String("COMPLETED")) return {QStringLiteral("bookings.statusCompleted"), true, QStringLiteral("completed")};
    if (upper == QLatin1String("NO_SHOW")) return {QStringLiteral("bookings.statusNoShow"), true, QStringLiteral("other")};
    return {status, false, QStringLiteral("other")};
}

// Finds the element by its id and takes the label from the plan, which may be newer than the one
// in the element. An element the plan does not hold keeps its own label.
TableLocation tableLocation(const QList<FloorHierarchy>& floors, const TableElement& element) {
    for (const FloorHierarchy& floor : floors)
        for (const RoomModel& room : floor.rooms)
            for (const TableElement& candidate : room.elements)
                if (candidate.id == element.id) return {floor.floorName, room.title, candidate.properties.label};
    return {QStringLiteral("-"), QStringLiteral("-"), element.properties.label};
}

// Gives the date and time in the till's own time zone. "2030-05-01T18:30:00Z" on a till two hours
// ahead of UTC gives the time "20:30". A missing value gives an empty result.
BookingWhen bookingWhen(const std::optional<QString>& bookingTime) {
    if (!bookingTime) return {};
    QDateTime at = QDateTime::fromString(*bookingTime, Qt::ISODateWithMs);
    if (!at.isValid()) at = QDateTime::fromString(*bookingTime, Qt::ISODate);
    // Text that cannot be read as a time is shown as it came, in the time field, with the date
    // left empty.
    if (!at.isValid()) return {QString(), *bookingTime};
    at = at.toLocalTime();
    return {DateTimeUtils::shownDate(at), at.toString(QStringLiteral("HH:mm"))};
}

std::optional<BookingModel> bookingWithId(const QList<BookingModel>& bookings, const QString& id) {
    // Without this test an empty id would match the first booking that has an empty id itself.
    if (id.isEmpty()) return std::nullopt;
    for (const BookingModel& booking : bookings)
        if (booking.id == id) return booking;
    return std::nullopt;
}

// ---- the details sheet ----

TableDetailsSheetController::TableDetailsSheetController(QObject* parent)
    : TableDetailsSheetController(appContainer(), parent) {}

TableDetailsSheetController::TableDetailsSheetController(state::ProviderContainer& container, QObject* parent)
    : ChoiceSheetController(parent) {
    // Each of these may be null, so the actions test for the holders they need before they start.
    _tables = readOrNone(container, tableNotifierProvider, kTableDetailsSheetLog);
    _tickets = readOrNone(container, ticketProvider, kTableDetailsSheetLog);
    _bookings = readOrNone(container, bookingProvider, kTableDetailsSheetLog);
    _openShift = readOrNone(container, openShiftOpenerProvider, kTableDetailsSheetLog);
    // The default dialogs read _host when they are called, not here, because the host is set only
    // after construction.
    setDialogs(
        [this](TableElement source, QList<TableElement> targets) {
            return askMoveTarget(_host, std::move(source), std::move(targets));
        },
        [this](QList<TicketModel> tickets) { return askTicketChoice(_host, std::move(tickets)); },
        [this](TableElement element) {
            // Copied out first, because the element is moved away in the next call. A missing id
            // becomes empty text, and the booking sheet then shows the element's own copy.
            const QString id = element.bookingId.value_or(QString());
            startDetached(showBookingDetailsSheet(_host, std::move(element), id), QStringLiteral("Table details: booking"));
        });
}

TableDetailsSheetController::~TableDetailsSheetController() { *_alive = false; }

void TableDetailsSheetController::setup(TableElement element, Callback onTicketCreated, Callback onTicketOpened) {
    _element = std::move(element);
    _onTicketCreated = std::move(onTicketCreated);
    _onTicketOpened = std::move(onTicketOpened);
    emit changed();
}

// Replaces all three dialogs together. An empty function is allowed: without askMove a move ends
// with no target, without askTicket a bar with several tickets opens none, and without openBooking
// the sheet just closes.
void TableDetailsSheetController::setDialogs(AskMove askMove, AskTicket askTicket, OpenBooking openBooking) {
    _askMove = std::move(askMove);
    _askTicket = std::move(askTicket);
    _openBooking = std::move(openBooking);
}

void TableDetailsSheetController::setHost(QQuickItem* host) {
    if (_host == host) return;
    _host = host;
    emit changed();
}

// Empty for a table, so actions passes a count of 0 there and detailsActions does not look at it.
QList<TicketModel> TableDetailsSheetController::barTickets() const {
    if (!_element.isBar() || !_tickets) return {};
    return ticketsOfElement(_element, _tickets->state().tickets);
}

DetailsActions TableDetailsSheetController::actions() const { return detailsActions(_element, barTickets().size()); }

QVariantMap TableDetailsSheetController::table() const {
    const QString label = _element.properties.label;
    // Picked by the number of the enum value, so the order has to follow TableStatus, and a new
    // status needs its name here too.
    static const char* const kStatus[] = {"free", "occupied", "reserved", "dirty"};
    // A bar is not shown as held elsewhere. The names of the holding register and staff are filled
    // only when this is true, so they stay empty for a table held here.
    const bool elsewhere = !_element.isBar() && occupiedElsewhere(_element);
    return {
        {QStringLiteral("label"), label},
        {QStringLiteral("shortLabel"), shortTableLabel(label)},
        {QStringLiteral("name"), _element.isBar() ? translate(QStringLiteral("tables.bar")) : tableDisplayName(label)},
        {QStringLiteral("status"), QString::fromLatin1(kStatus[int(_element.status)])},
        {QStringLiteral("statusKey"), elsewhere ? QStringLiteral("tables.occupiedByOther.title") : tableStatusKey(_element.status)},
        {QStringLiteral("elsewhere"), elsewhere},
        {QStringLiteral("heldBy"), elsewhere ? _element.occupiedByCashRegisterName.value_or(QString()) : QString()},
        {QStringLiteral("heldStaff"), elsewhere ? _element.occupiedByStaffName.value_or(QString()) : QString()},
        {QStringLiteral("round"), _element.isRound()},
        {QStringLiteral("bar"), _element.isBar()},
        {QStringLiteral("type"), TableElementTypeX::displayName(_element.elementType())},
        {QStringLiteral("capacity"), _element.capacity()},
        {QStringLiteral("ticketText"), filled(_element.currentTicketNumber)
                                           ? TicketUtils::shownNumber(*_element.currentTicketNumber)
                                           : QString()},
    };
}

// The flag keeps actions apart: create, open, move and check-in return at once while it is set. A
// path that ends with the sheet still open has to clear it, or the sheet would take no further
// action.
void TableDetailsSheetController::setBusy(bool busy) {
    if (_busy == busy) return;
    _busy = busy;
    emit changed();
}

// Accepts an empty callback, so callers with nothing to do afterwards pass {}.
void TableDetailsSheetController::closeThen(Callback then) {
    confirmWith([then = std::move(then)] {
        if (then) then();
    });
}

// Like the three entry points that follow, it returns at once; the work goes on in a detached
// task, and the outcome reaches the user through toasts, notices or the closing of the sheet.
void TableDetailsSheetController::createTicket() {
    guardEntry("TableDetailsSheet.createTicket", [&] { startDetached(createTicketForTable(), QStringLiteral("Table details: create")); });
}
void TableDetailsSheetController::viewTicket() {
    guardEntry("TableDetailsSheet.viewTicket", [&] { startDetached(openTicket(), QStringLiteral("Table details: open")); });
}
void TableDetailsSheetController::moveTable() {
    guardEntry("TableDetailsSheet.moveTable", [&] { startDetached(moveTicket(), QStringLiteral("Table details: move")); });
}
void TableDetailsSheetController::checkIn() {
    guardEntry("TableDetailsSheet.checkIn", [&] { startDetached(checkInGuest(), QStringLiteral("Table details: check-in")); });
}

void TableDetailsSheetController::viewBooking() {
    guardEntry("TableDetailsSheet.viewBooking", [&] {
        const TableElement element = _element;
        // Either one is enough to open the booking sheet: with a time but no id it can still show
        // what the element carries.
        if (!element.bookingTime && !element.bookingId) {
            closeThen({});
            ToastNotification::info(translate(QStringLiteral("bookings.noBookingInfo")), QStringLiteral("event"));
            return;
        }
        // Holds copies of the function and the element, so the callback does not read this
        // controller's members after the sheet has closed.
        closeThen([open = _openBooking, element] {
            if (open) open(element);
        });
    });
}

// A role that may not open tickets, or no open shift, is told so where it tapped; the sheet stays.
bool TableDetailsSheetController::refusedToOpen() const {
    // Uses _tickets without a test, so callers have to check it first, as the order of their
    // conditions does.
    const std::optional<SaleRefusal> refusal = _tickets->openingRefusal();
    if (refusal) saySaleRefusal(*refusal, _openShift, _host);
    return refusal.has_value();
}

// Asks the table holder whether the table has been taken since the sheet opened, and tells the
// user if so. A bar is not asked about, since it can take several tickets, and without a table
// holder the answer is false.
QCoro::Task<bool> TableDetailsSheetController::takenMeanwhile(TableElement element) {
    if (element.isBar() || !_tables) co_return false;
    const std::weak_ptr<bool> alive = _alive;
    TableNotifier* tables = _tables;
    const bool taken = co_await tables->tableTaken(element.properties.id);
    // When the sheet has gone the answer is still passed on, but no member is touched and no
    // message is shown.
    if (!taken || gone(alive, this)) co_return taken;
    // The sheet now shows the table as the back office has it.
    for (const TableElement& now : allTableElements(tables->state().floorHierarchy))
        if (now.id == element.id) _element = now;
    // Cleared here because the callers return without doing it when the answer is true.
    setBusy(false);
    emit changed();
    ToastNotification::error(
        translate(QStringLiteral("tables.justTaken"), {{QStringLiteral("table"), tableDisplayName(element.properties.label)}}));
    co_return true;
}

// Checks the table, creates the ticket, marks the plan and closes the sheet, in that order. On a
// failure the sheet stays open and can be used again.
QCoro::Task<void> TableDetailsSheetController::createTicketForTable() {
    if (!_tickets || _busy || refusedToOpen()) co_return;
    const std::weak_ptr<bool> alive = _alive;
    // A copy, because setup or takenMeanwhile can replace _element during a wait.
    const TableElement element = _element;
    // Taken before the first wait, because the ticket may be created after this controller has
    // gone and its members can no longer be read.
    TicketNotifier* tickets = _tickets;
    setBusy(true);
    // A table taken meanwhile gets no ticket; otherwise it is made even if the sheet has closed.
    const bool taken = co_await takenMeanwhile(element);
    if (taken) co_return;
    const std::optional<TicketModel> ticket = co_await tickets->createSimpleTicket(
        TicketUtils::generateUniqueTicketNumber(), toWire(TicketType::IN_THE_INSTITUTION), element.properties.id, element.properties.label);
    if (gone(alive, this)) co_return;
    setBusy(false);
    if (!ticket) {
        // A refusal gets its own notice, which is more exact than the general error used for other
        // failures.
        if (const std::optional<SaleRefusal> refusal = tickets->lastRefusal()) saySaleRefusal(*refusal, _openShift, _host);
        else ToastNotification::error(translate(QStringLiteral("tables.errorCreatingTicket")));
        co_return;
    }
    // Only a table is marked as occupied by the new ticket; a bar stays open for more.
    if (!element.isBar() && _tables)
        _tables->updateTableTicketInfo(element.properties.id, ticket->uuid, ticket->number, TableStatus::occupied);
    if (element.isBar())
        ToastNotification::success(translate(QStringLiteral("tables.ticketCreatedForBar"), {{QStringLiteral("bar"), element.properties.label}}),
                                   QStringLiteral("check_circle"));
    else
        ToastNotification::success(
            translate(QStringLiteral("tables.ticketCreatedForTable"), {{QStringLiteral("table"), tableDisplayName(element.properties.label)}}),
            QStringLiteral("check_circle"));
    closeThen(_onTicketCreated);
}

// Finds the id of the ticket, loads it through the ticket holder and closes the sheet only when
// the holder really has that ticket as its current one.
QCoro::Task<void> TableDetailsSheetController::openTicket() {
    if (!_tickets || _busy) co_return;
    const std::weak_ptr<bool> alive = _alive;
    const TableElement element = _element;
    TicketNotifier* tickets = _tickets;
    QString wanted;
    if (element.isBar()) {
        const QList<TicketModel> open = barTickets();
        std::optional<TicketModel> chosen;
        // A single ticket is opened without a question; the choice dialog is used from two tickets
        // on.
        if (open.size() == 1) chosen = open.first();
        else if (open.size() > 1 && _askTicket) chosen = co_await _askTicket(open);
        if (gone(alive, this)) co_return;
        if (open.isEmpty()) {
            ToastNotification::error(translate(QStringLiteral("tables.noTicketFound")));
            co_return;
        }
        // The user left the choice without picking, so this ends without an error message.
        if (!chosen) co_return;
        wanted = chosen->uuid;
    } else {
        // The id is looked for in three places in turn: the element, the table holder, and the
        // table holder again after a reload.
        std::optional<QString> id = filled(element.currentTicketId) ? element.currentTicketId : std::nullopt;
        if (!id && _tables) {
            id = _tables->getTicketIdByTableId(element.properties.id);
            if (!filled(id)) {
                TableNotifier* tables = _tables;
                // The holder's tables may be behind, so they are loaded once more before the
                // ticket is reported as not found.
                co_await tables->loadTableHierarchy();
                if (gone(alive, this)) co_return;
                id = _tables->getTicketIdByTableId(element.properties.id);
            }
        }
        if (!filled(id)) {
            ToastNotification::error(translate(QStringLiteral("tables.noTicketFound")));
            co_return;
        }
        wanted = *id;
    }
    setBusy(true);
    co_await tickets->loadTicketById(wanted);
    if (gone(alive, this)) co_return;
    setBusy(false);
    const std::optional<TicketModel>& current = tickets->state().currentTicket;
    // The load gives no result here, so the current ticket is compared with the wanted one;
    // otherwise a ticket left over from before could pass as opened. A table's id may also be the
    // number of the ticket: "512" matches a ticket whose ticketId is 512 although its uuid
    // differs. A bar's id comes from the uuid of a listed ticket, so only that counts.
    const bool opened = current && !current->uuid.isEmpty() &&
                        (current->uuid == wanted || (!element.isBar() && current->ticketId && QString::number(*current->ticketId) == wanted));
    if (!opened) {
        ToastNotification::error(translate(QStringLiteral("tables.noTicketFound")));
        co_return;
    }
    closeThen(_onTicketOpened);
}

// Moves the ticket of this table to a free one that the user picks. Nothing on the plan changes
// until the ticket holder has accepted the move.
QCoro::Task<void> TableDetailsSheetController::moveTicket() {
    if (!_tickets || !_tables || _busy) co_return;
    const std::weak_ptr<bool> alive = _alive;
    const TableElement element = _element;
    TicketNotifier* tickets = _tickets;
    // The element's own id comes first, then the table holder's. Unlike openTicket, this does not
    // reload the tables when both are empty.
    std::optional<QString> uuid = filled(element.currentTicketId) ? element.currentTicketId
                                                                  : _tables->getTicketIdByTableId(element.properties.id);
    if (!filled(uuid)) {
        ToastNotification::error(translate(QStringLiteral("tables.noTicketToMove")));
        co_return;
    }
    const QList<TableElement> targets = moveCandidates(_tables->state().currentTables(), element);
    if (targets.isEmpty()) {
        ToastNotification::warning(translate(QStringLiteral("tables.noAvailableTables")));
        co_return;
    }
    std::optional<TableElement> target;
    if (_askMove) target = co_await _askMove(element, targets);
    // Covers a sheet that went away during the question and a question left without a pick;
    // neither gets a message.
    if (gone(alive, this) || !target) co_return;
    setBusy(true);
    const bool moved = co_await tickets->changeTable(target->properties.id, *uuid, target->properties.label);
    if (gone(alive, this)) co_return;
    setBusy(false);
    if (!moved) {
        ToastNotification::error(translate(QStringLiteral("tables.moveTableFailed")));
        co_return;
    }
    // The old table is freed and the new one marked with the same ticket only after success. A
    // failed move has returned above and leaves both as they were.
    _tables->freeTableOf(element.properties.id, *uuid);
    _tables->updateTableTicketInfo(target->properties.id, *uuid, element.currentTicketNumber, TableStatus::occupied);
    // A move kept on this till for the back office: the ticket holder said so.
    if (!tickets->editKept(*uuid))
        ToastNotification::success(translate(QStringLiteral("tables.tableMovedSuccess"),
                                             {{QStringLiteral("from"), tableDisplayName(element.properties.label)},
                                              {QStringLiteral("to"), tableDisplayName(target->properties.label)}}));
    startDetached(tickets->loadTickets(), QStringLiteral("Table details: tickets after a move"));
    closeThen({});
}

// Seats the guests of a reserved table: the table is checked first, then the booking, then the
// ticket is created and tied to the booking. The order matters, since a table already taken or a
// booking that is not admitted must not get a ticket.
QCoro::Task<void> TableDetailsSheetController::checkInGuest() {
    if (!_tickets || _busy || refusedToOpen()) co_return;
    const std::weak_ptr<bool> alive = _alive;
    const TableElement element = _element;
    // The notifiers live for the process: the check-in goes on after the sheet has gone.
    TicketNotifier* tickets = _tickets;
    TableNotifier* tables = _tables;
    BookingNotifier* bookings = _bookings;
    setBusy(true);
    const bool taken = co_await takenMeanwhile(element);
    if (taken) co_return;
    if (filled(element.bookingId)) {
        // The mark may be older than the booking: the booking as it stands now decides.
        QDateTime day = booking_time::parse(element.bookingTime.value_or(QString())).toLocalTime();
        // A missing or unreadable booking time falls back to today, so the booking is looked for
        // among today's.
        if (!day.isValid()) day = appClock().now().toLocalTime();
        // Starts as failed, so a table with a booking id is not checked in when there is no
        // booking holder to ask.
        BookingNotifier::CheckIn admitted = BookingNotifier::CheckIn::failed;
        if (bookings) admitted = co_await bookings->admitGuests(*element.bookingId, day);
        // Only ready goes on. A refused check-in and any other result have different messages, and
        // both leave the sheet open.
        if (admitted != BookingNotifier::CheckIn::ready) {
            if (gone(alive, this)) co_return;
            setBusy(false);
            ToastNotification::error(translate(admitted == BookingNotifier::CheckIn::refused ? QStringLiteral("bookings.checkInClosed")
                                                                                             : QStringLiteral("bookings.confirmFailed")));
            co_return;
        }
    }
    const std::optional<TicketModel> ticket = co_await tickets->createSimpleTicket(
        TicketUtils::generateUniqueTicketNumber(), toWire(TicketType::IN_THE_INSTITUTION), element.properties.id, element.properties.label);
    // Done before the test for the sheet, so the booking learns of its ticket even if the sheet
    // has closed meanwhile.
    if (ticket && bookings && filled(element.bookingId)) bookings->seated(*element.bookingId, ticket->uuid);
    if (gone(alive, this)) co_return;
    setBusy(false);
    if (!ticket) {
        if (const std::optional<SaleRefusal> refusal = tickets->lastRefusal()) saySaleRefusal(*refusal, _openShift, _host);
        else ToastNotification::error(translate(QStringLiteral("tables.errorCheckingIn")));
        co_return;
    }
    if (tables) {
        // The table is marked at once from the new ticket, and the reload then runs in the
        // background without holding up the closing of the sheet.
        tables->updateTableTicketInfo(element.properties.id, ticket->uuid, ticket->number, TableStatus::occupied);
        startDetached(tables->loadTables(), QStringLiteral("Table details: tables after a check-in"));
    }
    if (bookings)
        startDetached(bookings->loadBookingsByDate(appClock().now().toLocalTime()),
                      QStringLiteral("Table details: bookings after a check-in"));
    ToastNotification::success(
        translate(QStringLiteral("tables.guestCheckedIn"), {{QStringLiteral("table"), tableDisplayName(element.properties.label)}}),
        QStringLiteral("login"));
    closeThen(_onTicketCreated);
}

QCoro::Task<void> showTableDetailsSheet(QQuickItem* host, TableElement element, TableDetailsSheetController::Callback onTicketCreated,
                                        TableDetailsSheetController::Callback onTicketOpened) {
    // A guarded pointer, so it reads as null if the item is destroyed before the sheet is
    // prepared.
    QPointer<QQuickItem> window = host;
    // Refers to the parameters by reference; they stay valid because this coroutine's frame lasts
    // until the sheet has ended.
    const std::function<void(ChoiceSheetController&)> prepare = [&](ChoiceSheetController& c) {
        if (auto* controller = qobject_cast<TableDetailsSheetController*>(&c)) {
            controller->setHost(window);
            controller->setup(element, onTicketCreated, onTicketOpened);
        }
    };
    QCoro::Task<void> showing = showChoiceSheet(host, QStringLiteral("TableDetailsSheet.qml"), prepare);
    co_await std::move(showing);
}

// ---- the move and ticket-choice dialogs ----

void TableMoveDialogController::setup(TableElement source, QList<TableElement> targets,
                                      std::shared_ptr<std::optional<TableElement>> chosen) {
    // The place for the result is shared with askMoveTarget, so the pick can still be read there
    // when this controller has been destroyed.
    _source = std::move(source);
    _targets = std::move(targets);
    _chosen = std::move(chosen);
    emit changed();
}

QString TableMoveDialogController::fromName() const { return tableDisplayName(_source.properties.label); }

// Keeps the order of _targets, because choose takes an index into that same list.
QVariantList TableMoveDialogController::targets() const {
    QVariantList list;
    for (const TableElement& target : _targets) {
        const qint64 seats = target.capacity();
        list << QVariantMap{{QStringLiteral("label"), target.properties.label},
                            {QStringLiteral("name"), tableDisplayName(target.properties.label)},
                            {QStringLiteral("round"), target.isRound()},
                            {QStringLiteral("guests"), translate(QStringLiteral("common.guestsCount"),
                                                                 {{QStringLiteral("count"), QString::number(seats)}}, seats)}};
    }
    return list;
}

void TableMoveDialogController::choose(int index) {
    guardEntry("TableMoveDialog.choose", [&] {
        // An index outside the list is ignored and the dialog stays open.
        if (index < 0 || index >= _targets.size()) return;
        // The first pick counts: once the dialog is confirmed, a second tap no longer changes the
        // result.
        if (_chosen && !confirmed()) *_chosen = _targets.at(index);
        confirmWith({});
    });
}

// Shares the place for the result with askTicketChoice in the same way as the move dialog.
void TicketChoiceDialogController::setup(QList<TicketModel> tickets, std::shared_ptr<std::optional<TicketModel>> chosen) {
    _tickets = std::move(tickets);
    _chosen = std::move(chosen);
    emit changed();
}

// The rows follow the order of _tickets, which choose relies on for its index.
QVariantList TicketChoiceDialogController::tickets() const {
    QVariantList list;
    for (const TicketModel& ticket : _tickets) {
        list << QVariantMap{{QStringLiteral("number"), TicketUtils::shownNumber(ticket.number)},
                            {QStringLiteral("items"), QString::number(itemCount(ticket)) + u' ' + translate(QStringLiteral("ticketPanel.items"))},
                            {QStringLiteral("total"), toCurrency(ticket.subtotal())}};
    }
    return list;
}

void TicketChoiceDialogController::choose(int index) {
    guardEntry("TicketChoiceDialog.choose", [&] {
        if (index < 0 || index >= _tickets.size()) return;
        // A tap that comes after the dialog is confirmed leaves the ticket already chosen in
        // place.
        if (_chosen && !confirmed()) *_chosen = _tickets.at(index);
        confirmWith({});
    });
}

// The flag behind yes belongs to the asker too, who has set it to false; this controller only ever
// turns it to true.
void TableMoveConfirmController::setup(TableElement source, TableElement target, std::shared_ptr<bool> yes) {
    _source = std::move(source);
    _target = std::move(target);
    _yes = std::move(yes);
    emit changed();
}

QString TableMoveConfirmController::message() const {
    return translate(QStringLiteral("tables.confirmMoveTable"), {{QStringLiteral("from"), tableDisplayName(_source.properties.label)},
                                                                 {QStringLiteral("to"), tableDisplayName(_target.properties.label)}});
}

void TableMoveConfirmController::confirm() {
    guardEntry("TableMoveConfirm.confirm", [&] {
        if (_yes && !confirmed()) *_yes = true;
        confirmWith({});
    });
}

void OccupiedElsewhereController::setup(TableElement element) {
    _element = std::move(element);
    emit changed();
}

// The table row is there in every case, and the others only when their value is present. With a
// staff name but no ticket number or register, the list has two rows: table and staff.
QVariantList OccupiedElsewhereController::rows() const {
    // The last argument marks the row that names the register, so QML can tell it from the rest
    // without comparing keys.
    const auto row = [](const char* icon, const char* key, const QString& value, bool registerName = false) {
        return QVariantMap{{QStringLiteral("icon"), QString::fromLatin1(icon)},
                           {QStringLiteral("key"), QString::fromLatin1(key)},
                           {QStringLiteral("value"), value},
                           {QStringLiteral("register"), registerName}};
    };
    QVariantList list{row("table_restaurant", "tables.tableLabel", _element.properties.label)};
    if (_element.currentTicketNumber)
        list << row("receipt", "tables.ticketNumber", TicketUtils::shownNumber(*_element.currentTicketNumber));
    if (_element.occupiedByCashRegisterName)
        list << row("point_of_sale", "tables.occupiedByOther.cashRegister", *_element.occupiedByCashRegisterName, true);
    if (_element.occupiedByStaffName) list << row("person", "tables.occupiedByOther.staff", *_element.occupiedByStaffName);
    return list;
}

// Gives false unless the user confirmed, so closing the dialog in another way counts as no.
QCoro::Task<bool> askMoveConfirmation(QPointer<QQuickItem> host, TableElement source, TableElement target) {
    auto yes = std::make_shared<bool>(false);
    const std::function<void(ChoiceSheetController&)> prepare = [&](ChoiceSheetController& c) {
        if (auto* controller = qobject_cast<TableMoveConfirmController*>(&c)) controller->setup(source, target, yes);
    };
    QCoro::Task<void> showing = showChoiceSheet(host, QStringLiteral("TableMoveConfirmDialog.qml"), prepare);
    co_await std::move(showing);
    // Read only after the wait, and from the shared flag rather than the controller, which may
    // have gone with the dialog.
    co_return *yes;
}

QCoro::Task<void> showOccupiedElsewhere(QPointer<QQuickItem> host, TableElement element) {
    const std::function<void(ChoiceSheetController&)> prepare = [&](ChoiceSheetController& c) {
        if (auto* controller = qobject_cast<OccupiedElsewhereController*>(&c)) controller->setup(element);
    };
    QCoro::Task<void> showing = showChoiceSheet(host, QStringLiteral("OccupiedElsewhereDialog.qml"), prepare);
    co_await std::move(showing);
}

// Gives an empty result when the dialog ends without a pick, and moveTicket then stops without a
// change.
QCoro::Task<std::optional<TableElement>> askMoveTarget(QPointer<QQuickItem> host, TableElement source, QList<TableElement> targets) {
    auto chosen = std::make_shared<std::optional<TableElement>>();
    const std::function<void(ChoiceSheetController&)> prepare = [&](ChoiceSheetController& c) {
        if (auto* controller = qobject_cast<TableMoveDialogController*>(&c)) controller->setup(source, targets, chosen);
    };
    QCoro::Task<void> showing = showChoiceSheet(host, QStringLiteral("TableMoveDialog.qml"), prepare);
    co_await std::move(showing);
    co_return *chosen;
}

// Gives an empty result when no ticket was picked. openTicket calls it only for a bar with more
// than one open ticket.
QCoro::Task<std::optional<TicketModel>> askTicketChoice(QPointer<QQuickItem> host, QList<TicketModel> tickets) {
    auto chosen = std::make_shared<std::optional<TicketModel>>();
    const std::function<void(ChoiceSheetController&)> prepare = [&](ChoiceSheetController& c) {
        if (auto* controller = qobject_cast<TicketChoiceDialogController*>(&c)) controller->setup(tickets, chosen);
    };
    QCoro::Task<void> showing = showChoiceSheet(host, QStringLiteral("TicketChoiceDialog.qml"), prepare);
    co_await std::move(showing);
    co_return *chosen;
}

}  // namespace quenla
