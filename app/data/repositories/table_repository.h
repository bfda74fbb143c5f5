#pragma once

#include "core/errors/failures.h"
#include "core/utils/logger.h"
#include "data/models/table_models.h"
#include "data/models/table_seating.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace quenla {

class NetworkInfoService;
class TableLocalDataSource;
class TableRemoteDataSource;
class TicketLocalDataSource;

// The floor plan from the back office while online (then kept in the boxes), rebuilt from the
// boxes while offline; either way with what only this till knows of its own tickets laid over
// it. Never throws; failures are Server, Network or Cache failures.
class TableRepository {
public:
    virtual ~TableRepository() = default;
    // Online, a failed load does not fall back to the cache. Online, the till's tickets with
    // unsent work are laid over the back office's plan; offline, all its tickets on disk are
    // laid over the cached plan.
    virtual QCoro::Task<Result<TableHierarchyResponse>> getTableHierarchy() = 0;
    // The open tickets at one table as the back office has them now (one request), with the
    // till's unsent tickets laid over; offline a NetworkFailure.
    virtual QCoro::Task<Result<QList<TableOccupant>>> checkTable(qint64 tableId);
    // Where each of the till's own tickets on disk stands; none without a ticket store.
    virtual QList<OwnTicketSeat> ownTicketSeats() { return {}; }
    virtual QCoro::Task<Result<QList<FloorModel>>> getFloors() = 0;
    virtual QCoro::Task<Result<QList<TableModel>>> getTables() = 0;
    virtual QCoro::Task<Result<QList<TableModel>>> getTablesByFloor(QString floorId) = 0;
    virtual QCoro::Task<Result<QList<TableModel>>> getTablesByStatus(QString status) = 0;
    virtual QCoro::Task<Result<void>> syncTables() = 0;
};

// This till's tickets on disk, and the register they count as own for (a ticket without a
// register is this till's: it was made here without a connection).
struct OwnTicketStore {
    TicketLocalDataSource* tickets = nullptr;
    std::function<std::optional<qint64>()> cashRegisterId;
};

class TableRepositoryImpl final : public TableRepository {
public:
    TableRepositoryImpl(TableRemoteDataSource& remote, TableLocalDataSource& local, NetworkInfoService& network,
                        OwnTicketStore own = {})
        : _remote(remote), _local(local), _network(network), _own(std::move(own)) {}

    QCoro::Task<Result<TableHierarchyResponse>> getTableHierarchy() override;
    QCoro::Task<Result<QList<TableOccupant>>> checkTable(qint64 tableId) override;
    QList<OwnTicketSeat> ownTicketSeats() override;
    QCoro::Task<Result<QList<FloorModel>>> getFloors() override;
    QCoro::Task<Result<QList<TableModel>>> getTables() override;
    QCoro::Task<Result<QList<TableModel>>> getTablesByFloor(QString floorId) override;
    QCoro::Task<Result<QList<TableModel>>> getTablesByStatus(QString status) override;
    QCoro::Task<Result<void>> syncTables() override;

    // The cache rows of a loaded plan: one per element, keyed by the element id, with the
    // properties id beside it and the ticket it shows; seats 4 when the element has no count
    // (bars too).
    static QList<TableModel> cacheRows(const TableHierarchyResponse& hierarchy);
    // The plan rebuilt from cached floors and rows: rows grouped by floor and room, a row whose
    // floor is not cached left out; a row showing a ticket of this till seats it there.
    static TableHierarchyResponse rebuild(const QList<FloorModel>& floors, const QList<TableModel>& rows);

private:
    Result<TableHierarchyResponse> offlineHierarchy();
    // The own tickets whose state the back office has not had yet.
    QList<OwnTicketSeat> unsentSeats();
    void cacheHierarchy(const TableHierarchyResponse& hierarchy);

    TableRemoteDataSource& _remote;
    TableLocalDataSource& _local;
    NetworkInfoService& _network;
    OwnTicketStore _own;
    Logger _log{QStringLiteral("TableRepository")};
};

}  // namespace quenla
