/*
 * Holds the floor plan and table rows shown to the cashier and works out which ticket each table
 * shows. A load stores the answer twice: untouched in the hierarchy, and as the displayed plan in
 * floorHierarchy. Ticket changes made here become numbered marks, and reseated rebuilds the
 * affected tables from the untouched answer, the till's own seats on disk and those marks, in that
 * order. A new load drops the marks made before it started and puts later ones on top. Coroutines
 * check the alive flag after their wait before they touch the notifier.
 */
#include "presentation/providers/table_notifier.h"

#include "core/di/service_locator.h"
#include "core/errors/failure_text.h"
#include "core/utils/clock.h"
#include "domain/usecases/tables/table_use_cases.h"
#include "services/terminals/one_shot_signal.h"

#include <QCoroSignal>
#include <QRegularExpression>

#include <algorithm>

namespace quenla {

namespace {

// The element for a table id without copying the plan: by its properties id only.
const TableElement* findTable(const QList<FloorHierarchy>& floors, qint64 tableId) {
    // The first match in floor, room and element order wins. The pointer leads into the given
    // list, so it must not be used once that list changes.
    for (const FloorHierarchy& floor : floors)
        for (const RoomModel& room : floor.rooms)
            for (const TableElement& element : room.elements)
                if (element.properties.id == tableId) return &element;
    return nullptr;
}

// Searches by the element's own id, which is a different field from the table id in its properties
// that findTable compares.
const TableElement* findElement(const QList<FloorHierarchy>& floors, qint64 elementId) {
    for (const FloorHierarchy& floor : floors)
        for (const RoomModel& room : floor.rooms)
            for (const TableElement& element : room.elements)
                if (element.id == elementId) return &element;
    return nullptr;
}

int countStatus(const QList<TableElement>& tables, TableStatus status) {
    return int(std::count_if(tables.cbegin(), tables.cend(), [status](const TableElement& t) { return t.status == status; }));
}

}  // namespace

// Matches the letters anywhere in the title and in either case, so "Vip hall" and "Room VIP 2"
// both count.
bool RoomWithFloor::isVip() const { return room.title.toLower().contains(QLatin1String("vip")); }

QList<RoomWithFloor> TableState::allRooms() const {
    QList<RoomWithFloor> rooms;
    for (const FloorHierarchy& floor : floorHierarchy)
        for (const RoomModel& room : floor.rooms) rooms.append(RoomWithFloor{room, floor.id});
    return rooms;
}

// Picks the selected room on the selected floor, else that floor's first room. Without a floor
// selection, or when the selected floor is not in the plan, the rooms of all floors are searched
// and the first one is the fallback.
std::optional<RoomWithFloor> TableState::currentRoom() const {
    const auto selected = [this](const RoomModel& room) {
        // Ids in the plan are numbers while the selection is text, so the comparison is done on
        // text.
        return selectedRoomId && QString::number(room.id) == *selectedRoomId;
    };
    if (selectedFloorId) {
        for (const FloorHierarchy& floor : floorHierarchy) {
            if (QString::number(floor.id) != *selectedFloorId) continue;
            for (const RoomModel& room : floor.rooms)
                if (selected(room)) return RoomWithFloor{room, floor.id};
            if (!floor.rooms.isEmpty()) return RoomWithFloor{floor.rooms.first(), floor.id};
            // The selected floor exists but has no rooms: the result is empty, and no room of
            // another floor is shown in its place.
            return std::nullopt;
        }
    }
    const QList<RoomWithFloor> rooms = allRooms();
    if (rooms.isEmpty()) return std::nullopt;
    for (const RoomWithFloor& entry : rooms)
        if (selected(entry.room)) return entry;
    return rooms.first();
}

QList<TableElement> TableState::currentElements() const {
    const std::optional<RoomWithFloor> room = currentRoom();
    return room ? room->room.elements : QList<TableElement>();
}

// Bars are left out here, so the three counts below leave them out too.
QList<TableElement> TableState::currentTables() const {
    QList<TableElement> tables;
    for (const TableElement& element : currentElements())
        if (!element.isBar()) tables.append(element);
    return tables;
}

int TableState::freeTablesCount() const { return countStatus(currentTables(), TableStatus::free); }
int TableState::occupiedTablesCount() const { return countStatus(currentTables(), TableStatus::occupied); }
int TableState::reservedTablesCount() const { return countStatus(currentTables(), TableStatus::reserved); }

// The plan's label comes first; the separately loaded rows help only when the plan does not hold
// the table.
std::optional<QString> TableState::getTableLabelById(qint64 tableId) const {
    if (const TableElement* element = findTable(floorHierarchy, tableId)) return element->properties.label;
    const QString id = QString::number(tableId);
    for (const TableModel& row : tables)
        if (row.id == id) return row.name;
    return std::nullopt;
}

QList<TableElement> allTableElements(const QList<FloorHierarchy>& floors) {
    QList<TableElement> elements;
    for (const FloorHierarchy& floor : floors) elements.append(floor.allElements());
    return elements;
}

std::optional<TableElement> tableWithId(const QList<TableElement>& elements, qint64 tableId) {
    for (const TableElement& element : elements)
        if (element.properties.id == tableId) return element;
    return std::nullopt;
}

// Digits at the end win: "Terrace 12" gives "12". Otherwise the first three characters are used,
// so "Window" gives "Win" and "Table 7a" gives "Tab", while "Bar" stays whole.
QString shortTableLabel(const QString& label) {
    static const QRegularExpression kTrailingDigits(QStringLiteral("(\\d+)\\s*$"));
    const QString trimmed = label.trimmed();
    const QRegularExpressionMatch digits = kTrailingDigits.match(trimmed);
    if (digits.hasMatch()) return digits.captured(1);
    return trimmed.size() <= 3 ? trimmed : trimmed.left(3);
}

TableNotifier::TableNotifier(Sources sources) : StateNotifier(TableState{}), _sources(sources) {}

TableNotifier::~TableNotifier() { *_alive = false; }

state::Subscription TableNotifier::onChanged(std::function<void()> listener) {
    return listen([listener = std::move(listener)](const TableState&, const TableState&) { listener(); });
}

// At most one plan load runs at a time. An unforced call returns at once when a load is running or
// the plan is recent; a forced call waits for the running load and starts none of its own.
QCoro::Task<void> TableNotifier::loadTableHierarchy(bool force) {
    // The local copy of the pointer keeps the signal alive while this caller waits, even though
    // the loading coroutine resets _running before it completes the signal.
    if (const std::shared_ptr<OneShotSignal> running = _running) {
        if (!force) {
            _log.info(QStringLiteral("Hierarchy load already running; skipped"));
            co_return;
        }
        // A forced refresh waits for the load that runs and takes its outcome.
        _log.info(QStringLiteral("Hierarchy load already running; waiting for it"));
        // A signal that has already fired would not fire again, so it is awaited only while still
        // open. Nothing of the notifier is touched after the wait, as it may be gone by then.
        if (!running->isDone()) co_await qCoro(running.get(), &OneShotSignal::done);
        co_return;
    }
    // Only a successful, non-empty plan is kept: 12 s after loading it the call returns, at 30 s
    // it loads again. A failed load does not set _lastLoad, so it does not delay the next try.
    if (!force && _lastLoad && !state().floorHierarchy.isEmpty()) {
        const qint64 seconds = _lastLoad->secsTo(appClock().now());
        if (seconds < 30) {
            _log.info(QStringLiteral("Plan loaded %1 s ago; kept").arg(seconds));
            co_return;
        }
    }
    if (!_sources.getTableHierarchy) co_return;

    const std::shared_ptr<OneShotSignal> done = std::make_shared<OneShotSignal>();
    // Set before the first wait, so that a second caller finds the running load.
    _running = done;
    // Marks made from here on are newer than the plan this load brings; so are changes on disk.
    const quint64 marksBefore = _markOrder;
    // Taken before the request goes out, since newerThanAnswer compares against where the tickets
    // sat when the question was asked.
    QHash<QString, OwnTicketSeat> seatsAsked = ownSeatsNow();
    _log.info(QStringLiteral("Loading the floor plan"));
    TableState loading = state();
    loading.isLoading = true;
    loading.error.reset();
    setState(std::move(loading));

    const std::weak_ptr<bool> alive = _alive;
    auto call = _sources.getTableHierarchy->call();
    const Result<TableHierarchyResponse> result = co_await std::move(call);
    if (alive.expired() || !*alive.lock()) {
        // Waiting callers are released even when the notifier is gone; otherwise their coroutines
        // would never resume.
        done->complete();
        co_return;
    }
    // The state is read again after the wait, so a floor or room selected during the load
    // survives.
    TableState next = state();
    next.isLoading = false;
    if (result) {
        _log.info(QStringLiteral("Loaded %1 floors with %2 tables").arg(result->floors.size()).arg(result->tableCount()));
        _lastLoad = appClock().now();
        next.floorHierarchy = result->floors;
        // This copy stays free of local marks; reseatedElement goes back to it each time it works
        // out a table.
        next.hierarchy = *result;
        next.error.reset();
        _seatsAsked = std::move(seatsAsked);
        // The load knows what was marked before it started; later marks go on top of it.
        QList<qint64> tables;
        QList<QString> tickets;
        for (auto it = _marks.begin(); it != _marks.end();) {
            // With marksBefore at 4, marks 3 and 4 are dropped and mark 5 stays. Erasing returns
            // the next position, hence no increment in the loop header.
            if (it->order <= marksBefore) {
                it = _marks.erase(it);
                continue;
            }
            tickets << it.key();
            // A mark without a table stands for a ticket that left. Its uuid is still collected,
            // so the tables showing that ticket are worked out again.
            if (it->tableId > 0) tables << it->tableId;
            ++it;
        }
        // Called after the new hierarchy is in place, because reseated reads both the plan and the
        // occupants from the state it is given.
        if (!tickets.isEmpty()) next.floorHierarchy = reseated(next, tables, tickets);
    } else {
        _log.error(QStringLiteral("Failed to load hierarchy - ") + result.error().message());
        // On failure only the error and the loading flag change; the plan shown before stays, and
        // so do all marks.
        next.error = failureMessage(result.error());
    }
    // Cleared before the state is published, so a listener that asks for another load is not taken
    // for a second caller. Completing the signal last means waiting callers find the new state
    // already set.
    _running.reset();
    setState(std::move(next));
    done->complete();
}

// Loads the flat rows, which getTableLabelById uses as its fallback. A failure keeps the earlier
// rows and sets the error.
QCoro::Task<void> TableNotifier::loadTables() {
    if (!_sources.getTables) co_return;
    _log.info(QStringLiteral("Loading the table rows"));
    TableState loading = state();
    loading.isLoading = true;
    loading.error.reset();
    setState(std::move(loading));

    const std::weak_ptr<bool> alive = _alive;
    auto call = _sources.getTables->call();
    const Result<QList<TableModel>> result = co_await std::move(call);
    if (alive.expired() || !*alive.lock()) co_return;
    TableState next = state();
    next.isLoading = false;
    if (result) {
        _log.info(QStringLiteral("Loaded %1 tables").arg(result->size()));
        next.tables = *result;
        next.error.reset();
    } else {
        _log.error(QStringLiteral("Failed to load tables - ") + result.error().message());
        next.error = failureMessage(result.error());
    }
    setState(std::move(next));
}

// The id is stored unchecked; currentRoom decides what is shown when no floor has it.
void TableNotifier::selectFloorById(const QString& floorId) {
    _log.info(QStringLiteral("Selecting floor ") + floorId);
    TableState next = state();
    next.selectedFloorId = floorId;
    setState(std::move(next));
}

void TableNotifier::selectRoomById(const QString& roomId) {
    _log.info(QStringLiteral("Selecting room/hall ") + roomId);
    TableState next = state();
    next.selectedRoomId = roomId;
    setState(std::move(next));
}

void TableNotifier::selectElement(const TableElement& element) {
    _log.info(QStringLiteral("Selecting element ") + element.properties.label);
    TableState next = state();
    next.selectedElement = element;
    setState(std::move(next));
}

// Seating and leaving go through marks, so they outlast a load that was already under way. Any
// other combination is written straight into the displayed plan, where the next rebuild of that
// table or the next load replaces it. A table the plan does not hold is ignored.
void TableNotifier::updateTableTicketInfo(qint64 tableId, std::optional<QString> ticketUuid,
                                          std::optional<QString> ticketNumber, std::optional<TableStatus> status) {
    _log.info(QStringLiteral("Updating table %1 ticket info - ticketId: %2")
                  .arg(QString::number(tableId), ticketUuid.value_or(QStringLiteral("null"))));
    const TableElement* target = findTable(state().floorHierarchy, tableId);
    if (!target) return;
    // A missing status counts as occupied when a ticket is given, and as free in the branch below
    // when none is.
    if (ticketUuid && (!status || *status == TableStatus::occupied)) {
        markTickets({{*ticketUuid, LocalMark{tableId, std::move(ticketNumber), 0}}}, {tableId});
    } else if (!ticketUuid && (!status || *status == TableStatus::free)) {
        // Gathered in a list first, since markTickets changes _marks and must not do so while it
        // is being walked.
        QList<std::pair<QString, LocalMark>> leaving;
        for (auto it = _marks.cbegin(); it != _marks.cend(); ++it)
            if (it->tableId == tableId) leaving.append({it.key(), LocalMark{}});
        markTickets(leaving, {tableId});
    } else {
        // Any other state is written as given.
        const qint64 elementId = target->id;
        // The status has a value here, because both cases without one were taken by the branches
        // above. The element id is copied beforehand, so the search does not depend on the
        // pointer.
        QList<FloorHierarchy> floors = state().floorHierarchy;
        for (FloorHierarchy& floor : floors)
            for (RoomModel& room : floor.rooms)
                for (TableElement& element : room.elements) {
                    if (element.id != elementId) continue;
                    element.status = *status;
                    element.currentTicketId = ticketUuid;
                    element.currentTicketNumber = ticketNumber;
                }
        TableState next = state();
        next.floorHierarchy = std::move(floors);
        setState(std::move(next));
    }
    _log.info(QStringLiteral("Updated table %1 ticket info in local state").arg(tableId));
}

void TableNotifier::clearTableTicket(qint64 tableId) {
    _log.info(QStringLiteral("Clearing ticket from table %1").arg(tableId));
    updateTableTicketInfo(tableId, std::nullopt, std::nullopt, TableStatus::free);
}

// Takes only this ticket off the table; others sitting there are kept by the rebuild. The mark
// left behind names no table, so the table is passed on separately.
void TableNotifier::freeTableOf(qint64 tableId, const QString& ticketUuid) {
    if (!findTable(state().floorHierarchy, tableId)) return;
    _log.info(QStringLiteral("Ticket %1 leaves table %2").arg(ticketUuid).arg(tableId));
    const auto mark = _marks.constFind(ticketUuid);
    // A ticket marked at another table since has left this one already.
    if (mark != _marks.constEnd() && mark->tableId > 0 && mark->tableId != tableId) return;
    markTickets({{ticketUuid, LocalMark{}}}, {tableId});
}

// Asks the back office about one table and corrects the plan with the answer. Without that source,
// or when the request fails, the status in the displayed plan decides.
QCoro::Task<bool> TableNotifier::tableTaken(qint64 tableId) {
    const std::weak_ptr<bool> alive = _alive;
    if (_sources.checkTable) {
        // Read before the request, for the same comparison a full load makes.
        const QHash<QString, OwnTicketSeat> seatsAsked = ownSeatsNow();
        auto call = _sources.checkTable->call(tableId);
        const Result<QList<TableOccupant>> fresh = co_await std::move(call);
        // With the notifier gone the table is reported as taken, so the caller does not seat
        // anyone on an unknown state.
        if (alive.expired() || !*alive.lock()) co_return true;
        if (fresh) {
            _log.info(QStringLiteral("Table %1 checked: %2 open tickets").arg(tableId).arg(fresh->size()));
            TableState next = state();
            // Without a loaded hierarchy there is nothing to correct, but the answer is still
            // returned.
            if (next.hierarchy) {
                // The back office's answer for this table replaces what the last load said of it.
                QList<TableOccupant> occupants;
                for (const TableOccupant& occupant : std::as_const(next.hierarchy->occupants))
                    if (occupant.tableId != tableId) occupants << occupant;
                occupants << *fresh;
                next.hierarchy->occupants = std::move(occupants);
                // The answer covers the tickets that sat at this table when it was asked.
                for (const OwnTicketSeat& seat : seatsAsked)
                    if (seat.tableId == tableId) _seatsAsked.insert(seat.uuid, seat);
                next.floorHierarchy = reseated(next, {tableId}, {});
                setState(std::move(next));
            }
            // The back office's answer alone decides here; local marks shape the plan but not this
            // result.
            co_return !fresh->isEmpty();
        }
        _log.warning(QStringLiteral("Table %1 not checked, the plan decides - %2").arg(tableId).arg(fresh.error().message()));
    }
    const TableElement* element = findTable(state().floorHierarchy, tableId);
    co_return element && element->status == TableStatus::occupied;
}

// Records the marks and rebuilds the tables they concern in a single state change. The order
// passed in is overwritten, so callers need not set it.
void TableNotifier::markTickets(const QList<std::pair<QString, LocalMark>>& tickets, QList<qint64> tables) {
    QList<QString> uuids;
    for (const auto& [uuid, mark] : tickets) {
        LocalMark kept = mark;
        // Each mark gets a higher number than the one before. That number tells marks older than a
        // load from newer ones, and picks the ticket shown when several are marked at one table.
        kept.order = ++_markOrder;
        // Keyed by ticket, so a ticket has one mark at most: moving it from table 4 to table 7
        // replaces the mark at 4.
        _marks.insert(uuid, kept);
        uuids << uuid;
        if (kept.tableId > 0) tables << kept.tableId;
    }
    TableState next = state();
    next.floorHierarchy = reseated(next, tables, uuids);
    setState(std::move(next));
}

// Returns the displayed plan with the given tables worked out again, plus those showing one of the
// tickets. If a ticket moves from table 4 to 7, the caller names 7 and the scan finds 4, so the
// ticket does not appear twice.
QList<FloorHierarchy> TableNotifier::reseated(const TableState& from, QList<qint64> tables, const QList<QString>& tickets) {
    // Tables that show one of the tickets are worked out again too: a ticket sits at one table.
    if (!tickets.isEmpty()) {
        for (const FloorHierarchy& floor : from.floorHierarchy)
            for (const RoomModel& room : floor.rooms)
                for (const TableElement& element : room.elements)
                    if (element.currentTicketId && tickets.contains(*element.currentTicketId)) tables << element.properties.id;
    }
    QList<OwnTicketSeat> own;
    // The seats are read once for the whole run, and not at all when no table needs work.
    if (_sources.ownSeats && !tables.isEmpty()) own = _sources.ownSeats->call();
    // Only the lists on the way to a changed element are copied.
    QList<FloorHierarchy> floors = from.floorHierarchy;
    for (qsizetype f = 0; f < floors.size(); ++f) {
        // Reading through as_const keeps Qt from detaching, that is copying, the shared lists just
        // to look at them.
        const QList<RoomModel>& rooms = std::as_const(floors)[f].rooms;
        for (qsizetype r = 0; r < rooms.size(); ++r) {
            const QList<TableElement>& elements = rooms[r].elements;
            for (qsizetype e = 0; e < elements.size(); ++e) {
                if (!tables.contains(elements[e].properties.id)) continue;
                const TableElement worked = reseatedElement(from, elements[e], own);
                // This write detaches the lists on its path. The references taken above stay
                // valid, because `from` still holds the old data.
                if (worked != elements[e]) floors[f].rooms[r].elements[e] = worked;
            }
        }
    }
    return floors;
}

// Builds the element in layers: the loaded element, the plan's occupants, the till's seats on
// disk, and last the local marks. Starting from the loaded element instead of the shown one
// removes what earlier marks had written.
TableElement TableNotifier::reseatedElement(const TableState& from, const TableElement& shown, const QList<OwnTicketSeat>& own) const {
    const qint64 tableId = shown.properties.id;
    const QList<TableOccupant> planned = from.hierarchy ? occupantsAt(from.hierarchy->occupants, tableId) : QList<TableOccupant>();
    // An element without a loaded counterpart, for instance before any hierarchy has come, is
    // worked out from what is shown.
    const TableElement* loaded = from.hierarchy ? findElement(from.hierarchy->floors, shown.id) : nullptr;
    TableElement next = loaded ? *loaded : shown;
    // What the plan marked from tickets is worked out again; an occupant it could not name (a
    // cached plan's other register) stays.
    if (next.status == TableStatus::occupied && (next.currentTicketId || !planned.isEmpty())) vacate(next);

    // The plan's tickets, less those the till knows better; then the till's own on disk.
    const auto ownSeat = [&own](const QString& uuid) -> const OwnTicketSeat* {
        for (const OwnTicketSeat& seat : own)
            if (seat.uuid == uuid) return &seat;
        return nullptr;
    };
    QList<TableOccupant> sitting;
    for (const TableOccupant& occupant : planned) {
        // A mark overrides the plan for its ticket wherever it points. A ticket planned at table 4
        // and marked at 7 is skipped here and shown at 7 by the last step.
        if (_marks.contains(occupant.ticketId)) continue;
        // The seat on disk wins over the plan only if it is newer. A ticket the plan has at 4 and
        // the disk has at 7 leaves 4 if it was already at 7 when asked? No: it leaves only when
        // the move came after the question or is still pending.
        if (const OwnTicketSeat* seat = ownSeat(occupant.ticketId); seat && seat->tableId != tableId && newerThanAnswer(*seat))
            continue;
        sitting << occupant;
    }
    for (const OwnTicketSeat& seat : own) {
        // Seats the answer already covered are not added. If the plan no longer lists such a
        // ticket here, the plan is believed.
        if (seat.tableId != tableId || _marks.contains(seat.uuid) || !newerThanAnswer(seat)) continue;
        // A ticket that is both in the plan and on disk is seated once.
        if (std::none_of(sitting.cbegin(), sitting.cend(), [&seat](const TableOccupant& o) { return o.ticketId == seat.uuid; }))
            sitting << seat.occupant();
    }
    seatOccupants(next, sitting);

    // The local marks here, the latest shown; another register's lock stays beside them.
    const LocalMark* latest = nullptr;
    QString latestTicket;
    for (auto it = _marks.cbegin(); it != _marks.cend(); ++it) {
        // The walk over the hash has no useful order, so the highest order number is kept: of
        // marks 5 and 8 at this table, 8 is shown.
        if (it->tableId != tableId || (latest && latest->order > it->order)) continue;
        latest = &*it;
        latestTicket = it.key();
    }
    if (latest) {
        // Written after the seating above, so the newest local mark decides the ticket shown even
        // when the plan has other occupants.
        next.status = TableStatus::occupied;
        next.currentTicketId = latestTicket;
        next.currentTicketNumber = latest->number;
    }
    return next;
}

// Keyed by ticket uuid for the comparison in newerThanAnswer; empty when the source is not set.
QHash<QString, OwnTicketSeat> TableNotifier::ownSeatsNow() const {
    QHash<QString, OwnTicketSeat> seats;
    if (_sources.ownSeats)
        for (const OwnTicketSeat& seat : _sources.ownSeats->call()) seats.insert(seat.uuid, seat);
    return seats;
}

// Tells whether a seat on disk is news to the back office's last answer. A pending seat is.
// Otherwise it must have been absent when the question was asked, or at another table: noted at 4
// and now at 7 is newer, noted at 7 and still at 7 is not.
bool TableNotifier::newerThanAnswer(const OwnTicketSeat& seat) const {
    if (seat.pending) return true;
    const auto asked = _seatsAsked.constFind(seat.uuid);
    return asked == _seatsAsked.constEnd() || asked->tableId != seat.tableId;
}

// Empty both for a table the plan does not hold and for one that shows no ticket.
std::optional<QString> TableNotifier::getTicketIdByTableId(qint64 tableId) const {
    const TableElement* element = findTable(state().floorHierarchy, tableId);
    return element ? element->currentTicketId : std::nullopt;
}

// makeTableNotifier takes these two as the sign that the other basic table use cases are
// registered too, and fetches those without asking.
bool tableClassesRegistered() {
    const locator::Locator& locator = serviceLocator();
    return locator.isRegistered<GetTablesUseCase>() && locator.isRegistered<GetTableHierarchyUseCase>();
}

std::shared_ptr<TableNotifier> makeTableNotifier(state::ProviderContainer&) {
    locator::Locator& sl = serviceLocator();
    // These are plain pointers to objects the locator holds, so they must stay there as long as
    // the notifier uses them.
    TableNotifier::Sources sources;
    // A view loaded without start-up finds none of them: a holder that loads nothing.
    if (tableClassesRegistered()) {
        sources.getTables = &sl.get<GetTablesUseCase>();
        sources.getTablesByFloor = &sl.get<GetTablesByFloorUseCase>();
        sources.getTablesByStatus = &sl.get<GetTablesByStatusUseCase>();
        sources.getFloors = &sl.get<GetFloorsUseCase>();
        sources.getTableHierarchy = &sl.get<GetTableHierarchyUseCase>();
        sources.syncTables = &sl.get<SyncTablesUseCase>();
        // These two are optional: without the check tableTaken relies on the plan, and without the
        // seats only the plan and the marks count.
        if (sl.isRegistered<CheckTableUseCase>()) sources.checkTable = &sl.get<CheckTableUseCase>();
        if (sl.isRegistered<GetOwnTicketSeatsUseCase>()) sources.ownSeats = &sl.get<GetOwnTicketSeatsUseCase>();
    }
    return std::make_shared<TableNotifier>(sources);
}

const state::Provider<TableNotifier> tableNotifierProvider{QStringLiteral("tableNotifierProvider"), &makeTableNotifier};

}  // namespace quenla
