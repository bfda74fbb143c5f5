#pragma once

#include "core/errors/failures.h"
#include "core/utils/logger.h"
#include "data/models/table_models.h"

#include <QCoroTask>
#include <QList>
#include <QString>

namespace quenla {

class NetworkInfoService;
class TableLocalDataSource;
class TableRemoteDataSource;

// The floor plan from the back office while online (then kept in the boxes), rebuilt from the
// boxes while offline. Never throws; failures are Server, Network or Cache failures.
class TableRepository {
public:
    virtual ~TableRepository() = default;
    // Online, a failed load does not fall back to the cache.
    virtual QCoro::Task<Result<TableHierarchyResponse>> getTableHierarchy() = 0;
    virtual QCoro::Task<Result<QList<FloorModel>>> getFloors() = 0;
    virtual QCoro::Task<Result<QList<TableModel>>> getTables() = 0;
    virtual QCoro::Task<Result<QList<TableModel>>> getTablesByFloor(QString floorId) = 0;
    virtual QCoro::Task<Result<QList<TableModel>>> getTablesByStatus(QString status) = 0;
    virtual QCoro::Task<Result<void>> syncTables() = 0;
};

class TableRepositoryImpl final : public TableRepository {
public:
    TableRepositoryImpl(TableRemoteDataSource& remote, TableLocalDataSource& local, NetworkInfoService& network)
        : _remote(remote), _local(local), _network(network) {}

    QCoro::Task<Result<TableHierarchyResponse>> getTableHierarchy() override;
    QCoro::Task<Result<QList<FloorModel>>> getFloors() override;
    QCoro::Task<Result<QList<TableModel>>> getTables() override;
    QCoro::Task<Result<QList<TableModel>>> getTablesByFloor(QString floorId) override;
    QCoro::Task<Result<QList<TableModel>>> getTablesByStatus(QString status) override;
    QCoro::Task<Result<void>> syncTables() override;

    // The cache rows of a loaded plan: one per element, keyed by the element id, with the
    // properties id beside it; seats 4 when the element has no count (bars too).
    static QList<TableModel> cacheRows(const TableHierarchyResponse& hierarchy);
    // The plan rebuilt from cached floors and rows: rows grouped by floor and room, a row whose
    // floor is not cached left out.
    static TableHierarchyResponse rebuild(const QList<FloorModel>& floors, const QList<TableModel>& rows);

private:
    Result<TableHierarchyResponse> offlineHierarchy();
    void cacheHierarchy(const TableHierarchyResponse& hierarchy);

    TableRemoteDataSource& _remote;
    TableLocalDataSource& _local;
    NetworkInfoService& _network;
    Logger _log{QStringLiteral("TableRepository")};
};

}  // namespace quenla
