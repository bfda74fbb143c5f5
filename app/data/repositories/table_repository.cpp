/*
 * Serves the table plan and the table and floor lists from the back office, or from the local
 * cache when it cannot be reached. A fetched plan is flattened into cache rows, and offline the
 * rows are grouped back into floors, rooms and elements. This till's own tickets are then laid
 * over the plan: all of them offline, only the unsent ones over a fresh answer. The plain lists
 * describe their fetch, cache read and texts in a `ListRoad` and leave the choice between them to
 * `fetchOrCache`. Failures of the network, the server or the cache come back as a `Result`.
 */
#include "data/repositories/table_repository.h"

#include "core/errors/exceptions.h"
#include "core/localization/localization.h"
#include "core/network/network_info_service.h"
#include "core/utils/number_text.h"
#include "data/datasources/local/table_local_data_source.h"
#include "data/datasources/local/ticket_local_data_source.h"
#include "data/datasources/remote/table_remote_data_source.h"
#include "data/repositories/list_road.h"

#include <QHash>
#include <QSet>

#include <functional>
#include <optional>

namespace quenla {

// Gives one row per element and repeats the floor and room on each, since `rebuild` has nothing
// else to regroup them by. A room without elements leaves no row and is therefore absent from the
// rebuilt plan.
QList<TableModel> TableRepositoryImpl::cacheRows(const TableHierarchyResponse& hierarchy) {
    QList<TableModel> rows;
    for (const FloorHierarchy& floor : hierarchy.floors) {
        const QString floorId = QString::number(floor.id);
        for (const RoomModel& room : floor.rooms) {
            for (const TableElement& element : room.elements) {
                TableModel row;
                row.id = QString::number(element.id);
                row.name = element.properties.label;
                row.number = QString::number(element.properties.numbering);
                // A table without a guest count is stored with capacity 4, and `rebuild` then
                // gives it back as a real count of 4.
                row.capacity = element.properties.numberOfGuests.value_or(4);
                // The status is stored in its wire form, which `rebuild` turns back with
                // `TableStatusX::fromString`. A change to one side needs the other to follow.
                row.status = TableStatusX::wire(element.status);
                row.floorId = floorId;
                row.floorName = floor.floorName;
                row.posX = element.properties.x;
                row.posY = element.properties.y;
                row.width = element.properties.width;
                row.height = element.properties.height;
                row.angle = element.properties.angle;
                row.radius = element.properties.radius;
                row.shape = element.type;
                row.roomId = QString::number(room.id);
                row.roomName = room.title;
                // Kept beside the element's own id because the two can differ, and `rebuild` uses
                // this one as the `tableId` of an occupant.
                row.propertiesId = element.properties.id;
                row.currentTicketId = element.currentTicketId;
                row.currentTicketNumber = element.currentTicketNumber;
                row.occupiedByCashRegisterId = element.occupiedByCashRegisterId;
                row.occupiedByCashRegisterName = element.occupiedByCashRegisterName;
                row.occupiedByStaffId = element.occupiedByStaffId;
                row.occupiedByStaffName = element.occupiedByStaffName;
                rows.append(row);
            }
        }
    }
    return rows;
}

// Works in three passes: the rows are sorted into groups by floor, the rows with a ticket become
// occupants, and the floors are then put out in the order of `floors`. A row whose floor is not in
// that list adds no element to the plan.
TableHierarchyResponse TableRepositoryImpl::rebuild(const QList<FloorModel>& floors, const QList<TableModel>& rows) {
    // Per floor id: its elements, and its room groups in the order they were first met.
    struct RoomGroup {
        QString key;
        std::optional<QString> title;
        QList<TableElement> elements;
    };
    struct FloorGroup {
        QList<TableElement> elements;
        QList<RoomGroup> rooms;
        // Maps a room key to its position in `rooms`, so that a room is found quickly while
        // `rooms` keeps the order of first meeting.
        QHash<QString, qsizetype> roomIndex;
    };
    QHash<QString, FloorGroup> groups;
    for (const TableModel& row : rows) {
        TableElement element;
        // Ids are text in the cache. One that does not read as an integer becomes 0 instead of
        // failing the whole plan.
        element.id = integerOf(row.id).value_or(0);
        element.type = row.shape.value_or(QStringLiteral("square"));
        // Rows without a properties id, where the cache holds none, fall back on the row's own id.
        // The occupant's `tableId` below uses the same rule, and the two must stay alike for a
        // ticket to match its table.
        element.properties.id = row.propertiesId ? *row.propertiesId : integerOf(row.id).value_or(0);
        element.properties.x = row.posX;
        element.properties.y = row.posY;
        // The plan's elements need definite measures, while a cached row may lack them, so the
        // gaps are filled here: a row with neither width nor height is drawn 100 by 100.
        element.properties.angle = row.angle.value_or(0);
        element.properties.width = row.width.value_or(100);
        element.properties.height = row.height.value_or(100);
        element.properties.label = row.name;
        element.properties.radius = row.radius.value_or(5);
        element.properties.numbering = integerOf(row.number).value_or(0);
        element.properties.numberOfGuests = row.capacity;
        element.status = TableStatusX::fromString(row.status);
        element.currentTicketId = row.currentTicketId;
        element.currentTicketNumber = row.currentTicketNumber;
        // Another register's table stays its: locked, not this till's to open.
        if (element.status == TableStatus::occupied && row.occupiedByCashRegisterId) {
            element.occupiedByCashRegisterId = row.occupiedByCashRegisterId;
            element.occupiedByCashRegisterName = row.occupiedByCashRegisterName;
            element.occupiedByStaffId = row.occupiedByStaffId;
            element.occupiedByStaffName = row.occupiedByStaffName;
        }

        // The index operator creates the floor's group on its first row. The reference stays valid
        // through this pass of the loop because nothing more is inserted into `groups` before its
        // end.
        FloorGroup& floor = groups[row.floorId];
        floor.elements.append(element);
        // Rows without a room share the empty key, which the `anyRoom` test below relies on to
        // tell real rooms from none.
        const QString key = row.roomId.value_or(QString());
        auto found = floor.roomIndex.constFind(key);
        if (found == floor.roomIndex.constEnd()) {
            // The size before the append is the new room's position. Rows of rooms 7, 9 and 7 give
            // positions 0 and 1, and the third row joins position 0. The lookup is repeated after
            // the insert because the earlier iterator was the end and cannot be read.
            floor.roomIndex.insert(key, floor.rooms.size());
            floor.rooms.append(RoomGroup{key, row.roomName, {}});
            found = floor.roomIndex.constFind(key);
        }
        floor.rooms[*found].elements.append(element);
    }

    const QString allTables = translate(QStringLiteral("tables.allTables"));
    TableHierarchyResponse out;
    // The tickets of this till the cache shows at their tables.
    for (const TableModel& row : rows) {
        if (!row.currentTicketId || !groups.contains(row.floorId)) continue;
        TableOccupant occupant;
        occupant.ticketId = *row.currentTicketId;
        occupant.ticketNumber = row.currentTicketNumber.value_or(QString());
        occupant.tableId = row.propertiesId ? *row.propertiesId : integerOf(row.id).value_or(0);
        out.occupants << occupant;
    }
    for (const FloorModel& cached : floors) {
        FloorHierarchy floor;
        floor.id = integerOf(cached.id).value_or(0);
        floor.floor = cached.sortOrder;
        floor.floorName = cached.name;
        // A floor without rows gets an empty group here, and so ends up as one empty room under
        // the "all tables" title.
        const FloorGroup group = groups.value(cached.id);
        const bool anyRoom = std::any_of(group.rooms.cbegin(), group.rooms.cend(),
                                         [](const RoomGroup& room) { return !room.key.isEmpty(); });
        // One row with a room is enough to show the floor by rooms; rows without one then form a
        // group of their own with id 0. If no row has a room, all the floor's elements go into a
        // single room 0.
        if (anyRoom) {
            for (const RoomGroup& room : group.rooms)
                floor.rooms.append(RoomModel{integerOf(room.key).value_or(0), room.title.value_or(allTables), room.elements});
        } else {
            floor.rooms.append(RoomModel{0, allTables, group.elements});
        }
        out.floors.append(floor);
    }
    return out;
}

// Fails only when both cached lists are empty or when something throws; the exception is logged
// and turned into a `CacheFailure`, so callers need no handler of their own.
Result<TableHierarchyResponse> TableRepositoryImpl::offlineHierarchy() {
    try {
        const QList<FloorModel> floors = _local.getFloors();
        const QList<TableModel> rows = _local.getTables();
        if (floors.isEmpty() && rows.isEmpty()) {
            _log.warning(QStringLiteral("No cached table data available"));
            return std::unexpected(CacheFailure(QStringLiteral("No cached table data available")));
        }
        TableHierarchyResponse hierarchy = rebuild(floors, rows);
        // Offline the cached rows may be older than this till's tickets, so every own ticket is
        // laid over, sent or not.
        const QList<OwnTicketSeat> own = ownTicketSeats();
        layOverOwnTickets(hierarchy, own);
        _log.info(QStringLiteral("Built offline hierarchy with %1 floors, %2 tables, %3 own tickets laid over")
                      .arg(hierarchy.floors.size())
                      .arg(rows.size())
                      .arg(own.size()));
        return hierarchy;
    } catch (...) {
        _log.error(QStringLiteral("Error building offline hierarchy - ") + describeError(std::current_exception()));
        return std::unexpected(CacheFailure(QStringLiteral("Failed to load cached tables")));
    }
}

// Saving is a side job of a successful fetch: an exception is logged and swallowed here, so that
// the fetched plan is still returned.
void TableRepositoryImpl::cacheHierarchy(const TableHierarchyResponse& hierarchy) {
    try {
        QList<FloorModel> floors;
        for (const FloorHierarchy& floor : hierarchy.floors) {
            FloorModel row;
            row.id = QString::number(floor.id);
            row.name = floor.floorName;
            // The floor number travels in `sortOrder`, and `rebuild` reads it back from there.
            row.sortOrder = floor.floor;
            row.isActive = true;
            floors.append(row);
        }
        // The rows are built before the first save, so a failure while building them leaves the
        // cache as it was.
        const QList<TableModel> rows = cacheRows(hierarchy);
        _local.saveFloors(floors);
        _local.saveTables(rows);
        _log.info(QStringLiteral("Cached %1 floors and %2 tables for offline use").arg(floors.size()).arg(rows.size()));
    } catch (...) {
        _log.warning(QStringLiteral("Failed to cache hierarchy - ") + describeError(std::current_exception()));
    }
}

QCoro::Task<Result<TableHierarchyResponse>> TableRepositoryImpl::getTableHierarchy() {
    if (!_network.isOnline()) {
        Result<TableHierarchyResponse> cached = offlineHierarchy();
        co_return cached;
    }
    std::optional<Failure> failed;
    // Tells an error the back office reported from no answer at all. Only the latter permits the
    // cached plan further down; the handlers just record what happened, and the choice is made
    // after them.
    bool answered = true;
    try {
        auto load = _remote.getTableHierarchy();
        TableHierarchyResponse hierarchy = co_await std::move(load);
        _log.info(QStringLiteral("Fetched hierarchy with %1 floors").arg(hierarchy.floors.size()));
        // Cached before the own tickets are laid over, so the cache holds the back office's plan
        // alone. In the other order an unsent ticket would be stored as if the back office had
        // named it.
        cacheHierarchy(hierarchy);
        // Only the unsent tickets are added here, because for the sent ones the fresh answer is
        // the newer word.
        layOverOwnTickets(hierarchy, unsentSeats());
        Result<TableHierarchyResponse> result(std::move(hierarchy));
        co_return result;
    } catch (const ServerException& e) {
        _log.error(QStringLiteral("Server error - ") + e.message());
        // `answered` stays true, so a server error is shown as such and not hidden behind an older
        // plan.
        failed = ServerFailure(e.message());
    } catch (const NetworkException& e) {
        _log.error(QStringLiteral("Network error - ") + e.message());
        failed = NetworkFailure(e.message());
        answered = false;
    } catch (const TimeoutException& e) {
        _log.error(QStringLiteral("Timeout - ") + e.message());
        failed = ServerFailure(QStringLiteral("Failed to fetch table hierarchy"));
        answered = false;
    } catch (...) {
        _log.error(QStringLiteral("Unexpected error - ") + describeError(std::current_exception()));
        failed = ServerFailure(QStringLiteral("Failed to fetch table hierarchy"));
    }
    // No answer at all (refused, timed out): the cached plan, as offline.
    if (!answered) {
        Result<TableHierarchyResponse> cached = offlineHierarchy();
        if (cached) {
            _log.info(QStringLiteral("No answer from the back office: showing the cached plan"));
            co_return cached;
        }
    }
    // With no usable cache the fetch's own failure is returned, not the cache's. After a timeout
    // and an empty cache the caller sees "Failed to fetch table hierarchy".
    Result<TableHierarchyResponse> failure = std::unexpected(*failed);
    co_return failure;
}

// The default for repositories that offer no check: it reports a network failure rather than an
// empty list, which would read as a free table.
QCoro::Task<Result<QList<TableOccupant>>> TableRepository::checkTable(qint64) {
    Result<QList<TableOccupant>> none = std::unexpected(NetworkFailure(QStringLiteral("No table check")));
    co_return none;
}

// There is no fallback on the cache: offline, or when the request fails, the caller gets a failure
// and must not take it as a free table.
QCoro::Task<Result<QList<TableOccupant>>> TableRepositoryImpl::checkTable(qint64 tableId) {
    if (!_network.isOnline()) {
        Result<QList<TableOccupant>> offline = std::unexpected(NetworkFailure(QStringLiteral("No internet connection")));
        co_return offline;
    }
    std::optional<Failure> failed;
    try {
        auto check = _remote.getTableOccupants(tableId);
        QList<TableOccupant> occupants = co_await std::move(check);
        // What the back office cannot know yet: the till's own unsent tickets.
        const QList<OwnTicketSeat> unsent = unsentSeats();
        // Holds the uuids of unsent tickets at all tables, not just this one, because the till's
        // copy decides where such a ticket sits. If one was moved here from table 5 to 8 and not
        // yet sent, the back office still lists it at 5: a check of 5 leaves it out, and a check
        // of 8 adds it.
        QSet<QString> decided;
        for (const OwnTicketSeat& seat : unsent) decided.insert(seat.uuid);
        QList<TableOccupant> out;
        for (const TableOccupant& occupant : std::as_const(occupants))
            if (!decided.contains(occupant.ticketId)) out << occupant;
        for (const OwnTicketSeat& seat : unsent)
            if (seat.tableId == tableId) out << seat.occupant();
        Result<QList<TableOccupant>> result(std::move(out));
        co_return result;
    } catch (const ServerException& e) {
        _log.error(QStringLiteral("Server error - ") + e.message());
        failed = ServerFailure(e.message());
    } catch (const NetworkException& e) {
        _log.error(QStringLiteral("Network error - ") + e.message());
        failed = NetworkFailure(e.message());
    } catch (...) {
        _log.error(QStringLiteral("Unexpected error - ") + describeError(std::current_exception()));
        failed = ServerFailure(QStringLiteral("Failed to check table"));
    }
    Result<QList<TableOccupant>> failure = std::unexpected(*failed);
    co_return failure;
}

// Gives an empty list when there is no ticket store or when reading it throws, so the plan is then
// shown without own tickets instead of failing.
QList<OwnTicketSeat> TableRepositoryImpl::ownTicketSeats() {
    if (!_own.tickets) return {};
    try {
        const std::optional<qint64> mine = _own.cashRegisterId ? _own.cashRegisterId() : std::nullopt;
        QSet<QString> pending;
        for (const TicketModel& ticket : _own.tickets->getPendingSyncTickets()) pending.insert(ticket.uuid);
        QList<OwnTicketSeat> seats;
        for (const TicketModel& ticket : _own.tickets->getTickets()) {
            // A ticket is skipped only when both registers are known and differ. For register 3, a
            // ticket of register 4 is left out, while one without a register is kept; if this
            // till's register is unknown, all tickets are kept.
            if (mine && ticket.cashRegisterId && *ticket.cashRegisterId != *mine) continue;
            // The pending flag comes from the separate list of tickets waiting for sync, matched
            // by uuid, and is what `unsentSeats` filters on.
            seats << OwnTicketSeat::of(ticket, pending.contains(ticket.uuid));
        }
        return seats;
    } catch (...) {
        _log.warning(QStringLiteral("Own tickets not read - ") + describeError(std::current_exception()));
        return {};
    }
}

QList<OwnTicketSeat> TableRepositoryImpl::unsentSeats() {
    QList<OwnTicketSeat> unsent;
    for (const OwnTicketSeat& seat : ownTicketSeats())
        if (seat.pending) unsent << seat;
    return unsent;
}

// Not a coroutine itself: it fills in the road and hands on the task of `fetchOrCache`. The
// lambdas hold `this`, so the repository must outlive that task.
QCoro::Task<Result<QList<FloorModel>>> TableRepositoryImpl::getFloors() {
    ListRoad<FloorModel> road;
    road.fetch = [this] { return _remote.getFloors(); };
    road.readCache = [this] { return _local.getFloors(); };
    road.save = [this](const QList<FloorModel>& floors) { _local.saveFloors(floors); };
    road.fromRemote = QStringLiteral("Fetched %1 floors from remote");
    road.fromCache = QStringLiteral("Fetched %1 floors from cache");
    road.offlineEmpty = QStringLiteral("No internet connection and no cached floors");
    road.general = QStringLiteral("Failed to fetch floors");
    return fetchOrCache(_log, _network, std::move(road));
}

QCoro::Task<Result<QList<TableModel>>> TableRepositoryImpl::getTables() {
    ListRoad<TableModel> road;
    road.fetch = [this] { return _remote.getTables(); };
    road.readCache = [this] { return _local.getTables(); };
    // Writes through the same `saveTables` as `cacheHierarchy`, so the rows `rebuild` reads
    // offline may come from this list as well as from the plan.
    road.save = [this](const QList<TableModel>& tables) { _local.saveTables(tables); };
    road.fromRemote = QStringLiteral("Fetched %1 tables from remote");
    road.fromCache = QStringLiteral("Fetched %1 tables from cache");
    road.offlineEmpty = QStringLiteral("No internet connection and no cached tables");
    road.general = QStringLiteral("Failed to fetch tables");
    return fetchOrCache(_log, _network, std::move(road));
}

QCoro::Task<Result<QList<TableModel>>> TableRepositoryImpl::getTablesByFloor(QString floorId) {
    _log.info(QStringLiteral("Fetching tables for floor ") + floorId);
    ListRoad<TableModel> road;
    // The floor id is captured by value because the lambdas can run after this method has returned
    // and its parameter is gone.
    road.fetch = [this, floorId] { return _remote.getTables(floorId, std::nullopt); };
    road.readCache = [this, floorId] { return _local.getTablesByFloor(floorId); };
    // No `save` is set for this road: the answer holds one floor's tables only, whereas
    // `saveTables` is otherwise given the whole list.
    road.fromRemote = QStringLiteral("Fetched %1 tables for floor from remote");
    road.fromCache = QStringLiteral("Fetched %1 tables for floor from cache");
    road.general = QStringLiteral("Failed to fetch tables by floor");
    return fetchOrCache(_log, _network, std::move(road));
}

QCoro::Task<Result<QList<TableModel>>> TableRepositoryImpl::getTablesByStatus(QString status) {
    _log.info(QStringLiteral("Fetching tables with status ") + status);
    ListRoad<TableModel> road;
    road.fetch = [this, status] { return _remote.getTables(std::nullopt, status); };
    // Offline the filter runs on the cached status, so the text passed in must match the form in
    // which the rows store it. As with the list by floor, a partial answer is not saved.
    road.readCache = [this, status] { return _local.getTablesByStatus(status); };
    road.fromRemote = QStringLiteral("Fetched %1 tables with status from remote");
    road.fromCache = QStringLiteral("Fetched %1 tables with status from cache");
    road.general = QStringLiteral("Failed to fetch tables by status");
    return fetchOrCache(_log, _network, std::move(road));
}

QCoro::Task<Result<void>> TableRepositoryImpl::syncTables() {
    return syncRoad(
        _log, _network,
        [this]() -> QCoro::Task<void> {
            // Both lists are fetched before either is saved. If the floors request throws, the
            // tables just read are not stored, and the cache keeps its earlier tables and floors
            // together.
            auto tablesRequest = _remote.getTables();
            const QList<TableModel> tables = co_await std::move(tablesRequest);
            auto floorsRequest = _remote.getFloors();
            const QList<FloorModel> floors = co_await std::move(floorsRequest);
            _local.saveTables(tables);
            _local.saveFloors(floors);
            _log.info(QStringLiteral("Synced %1 tables and %2 floors").arg(tables.size()).arg(floors.size()));
        },
        QStringLiteral("Failed to sync tables"));
}

}  // namespace quenla
