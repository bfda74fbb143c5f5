#pragma once

// The floor plan's state holder and the rules that find and name tables. Views of the floor
// plan watch the whole TableState through tableNotifierProvider; the rest of the till reaches
// the same object through the light seam of table_provider.h.

#include "core/utils/logger.h"
#include "data/models/table_models.h"
#include "data/models/table_seating.h"
#include "presentation/providers/table_provider.h"
#include "state/provider.h"
#include "state/state_notifier.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <utility>

namespace quenla {

class CheckTableUseCase;
class GetFloorsUseCase;
class GetOwnTicketSeatsUseCase;
class GetTableHierarchyUseCase;
class GetTablesByFloorUseCase;
class GetTablesByStatusUseCase;
class GetTablesUseCase;
class OneShotSignal;
class SyncTablesUseCase;

// One room of the plan, for the room picker. Room ids may repeat from floor to floor: a room is
// the floor's id and its own.
struct RoomWithFloor {
    RoomModel room;
    qint64 floorId = 0;
    // The title, lower-cased, contains "vip".
    bool isVip() const;
    bool operator==(const RoomWithFloor&) const = default;
};

struct TableState {
    // The flat rows of loadTables.
    QList<TableModel> tables;
    // Never filled.
    QList<FloorModel> floors;
    QList<FloorHierarchy> floorHierarchy;
    // The last successful load as it came; local marks leave it.
    std::optional<TableHierarchyResponse> hierarchy;
    // Never set.
    std::optional<QString> selectedTable;
    // As it was when selected.
    std::optional<TableElement> selectedElement;
    bool isLoading = false;
    // Never set.
    bool isSyncing = false;
    // The user text of the last failed load.
    std::optional<QString> error;
    std::optional<QString> selectedFloorId;
    std::optional<QString> selectedRoomId;
    // Never set.
    std::optional<QString> statusFilter;
    double zoomLevel = 1.0;
    double panX = 0.0;
    double panY = 0.0;

    // Every room of every floor, in order.
    QList<RoomWithFloor> allRooms() const;
    // The selected room of the selected floor, else that floor's first room. Without a floor
    // that the plan holds, the first room with the selected id, else the first room; none
    // without rooms.
    std::optional<RoomWithFloor> currentRoom() const;
    QList<TableElement> currentElements() const;
    // The current elements that are not bars.
    QList<TableElement> currentTables() const;
    int freeTablesCount() const;
    int occupiedTablesCount() const;
    int reservedTablesCount() const;
    // The element's label (even empty) when the plan holds the table, else the name of the
    // flat row with that id, else none.
    std::optional<QString> getTableLabelById(qint64 tableId) const;

    bool operator==(const TableState&) const = default;
};

// Every element of the floors, floor by floor, room by room.
QList<TableElement> allTableElements(const QList<FloorHierarchy>& floors);
// The element that tickets name by `tableId`: the first with that properties id, else none (an
// element's own id is another id space).
std::optional<TableElement> tableWithId(const QList<TableElement>& elements, qint64 tableId);
// The short badge text of a table: trailing digits, else the label when it has at most 3
// characters, else its first 3.
QString shortTableLabel(const QString& label);

// The holder of the floor plan: one hierarchy load at a time, a recent plan reused for 30 s,
// local marks when a ticket opens, closes or moves on a table. A table shows occupied while any
// open ticket sits there: of the plan, of this till's ticket store or of a local mark; a ticket
// sits at one table only.
class TableNotifier final : public state::StateNotifier<TableState>, public TableHolder {
public:
    struct Sources {
        GetTablesUseCase* getTables = nullptr;
        GetTablesByFloorUseCase* getTablesByFloor = nullptr;
        GetTablesByStatusUseCase* getTablesByStatus = nullptr;
        GetFloorsUseCase* getFloors = nullptr;
        GetTableHierarchyUseCase* getTableHierarchy = nullptr;
        SyncTablesUseCase* syncTables = nullptr;
        // The till's own tickets on disk; without them the plan alone decides.
        GetOwnTicketSeatsUseCase* ownSeats = nullptr;
        // The re-check of a table before a ticket is made there; without it the plan decides.
        CheckTableUseCase* checkTable = nullptr;
    };

    explicit TableNotifier(Sources sources);
    ~TableNotifier() override;

    // A call while a load runs ends at once; a forced one waits for that load and its outcome.
    QCoro::Task<void> loadTableHierarchy(bool force = false) override;
    QCoro::Task<void> loadTables();
    void selectFloorById(const QString& floorId);
    void selectRoomById(const QString& roomId);
    void selectElement(const TableElement& element);
    // With a ticket (and no status, or occupied): the ticket sits at this table and leaves any
    // other. Without a ticket (and no status, or free): the tickets marked here leave it, and it
    // is free unless another open ticket sits there. Any other status is written as given. A
    // table on no element publishes nothing.
    void updateTableTicketInfo(qint64 tableId, std::optional<QString> ticketUuid, std::optional<QString> ticketNumber,
                               std::optional<TableStatus> status);
    void updateTableTicketInfo(qint64 tableId, std::optional<QString> ticketUuid,
                               std::optional<QString> ticketNumber) override {
        updateTableTicketInfo(tableId, std::move(ticketUuid), std::move(ticketNumber), std::nullopt);
    }
    // The tickets marked here leave the table; it stays occupied while another open ticket of
    // the plan or of this till sits there.
    void clearTableTicket(qint64 tableId) override;
    // The ticket leaves the table; the table is free unless another open ticket sits there.
    void freeTableOf(qint64 tableId, const QString& ticketUuid) override;
    // Asks the back office who sits at the table now, before a ticket is made there: true when
    // an open ticket does (the plan then shows it). Without an answer the plan decides.
    [[nodiscard]] QCoro::Task<bool> tableTaken(qint64 tableId);
    std::optional<QString> getTicketIdByTableId(qint64 tableId) const;
    std::optional<QString> getTableLabelById(qint64 tableId) const override { return state().getTableLabelById(tableId); }
    [[nodiscard]] state::Subscription onChanged(std::function<void()> listener) override;

private:
    // A local mark since the last load: the table the ticket sits at (0: it left), in order.
    struct LocalMark {
        qint64 tableId = 0;
        std::optional<QString> number;
        quint64 order = 0;
    };
    // Sets the marks of `tickets`, then publishes the tables they touch worked out again.
    void markTickets(const QList<std::pair<QString, LocalMark>>& tickets, QList<qint64> tables);
    // The floors with the elements of `tables` and those showing a ticket of `tickets` worked
    // out again from the plan, the own tickets on disk and the local marks.
    QList<FloorHierarchy> reseated(const TableState& from, QList<qint64> tables, const QList<QString>& tickets);
    TableElement reseatedElement(const TableState& from, const TableElement& shown, const QList<OwnTicketSeat>& own) const;
    // The own tickets on disk now, by ticket; none without the source.
    QHash<QString, OwnTicketSeat> ownSeatsNow() const;
    // What the till knows better than the back office's last answer: a ticket with unsent work,
    // or one whose place on disk changed since the back office was asked (made, paid or moved
    // here).
    bool newerThanAnswer(const OwnTicketSeat& seat) const;

    Sources _sources;
    Logger _log{QStringLiteral("TableProvider")};
    std::optional<QDateTime> _lastLoad;
    QHash<QString, LocalMark> _marks;
    quint64 _markOrder = 0;
    // The own tickets as they stood on disk when the back office was last asked about them.
    QHash<QString, OwnTicketSeat> _seatsAsked;
    // Set while a hierarchy load runs; done when it ends.
    std::shared_ptr<OneShotSignal> _running;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

// Built from the locator's table use cases; tests build TableNotifier from Sources.
std::shared_ptr<TableNotifier> makeTableNotifier(state::ProviderContainer& container);
// The one TableNotifier (the same object tableProvider hands out after start-up).
extern const state::Provider<TableNotifier> tableNotifierProvider;
// Whether start-up registered the table classes.
bool tableClassesRegistered();

}  // namespace quenla
