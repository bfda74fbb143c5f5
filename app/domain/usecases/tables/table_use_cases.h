#pragma once

#include "core/errors/failures.h"
#include "data/models/table_models.h"
#include "data/repositories/table_repository.h"

#include <QCoroTask>
#include <QList>
#include <QString>

// The floor-plan operations of the table state holder; each forwards to the repository, the
// filtered ones after refusing a blank argument.
namespace quenla {

class GetTableHierarchyUseCase {
public:
    explicit GetTableHierarchyUseCase(TableRepository& repository) : _repository(repository) {}
    QCoro::Task<Result<TableHierarchyResponse>> call() { return _repository.getTableHierarchy(); }

private:
    TableRepository& _repository;
};

class GetFloorsUseCase {
public:
    explicit GetFloorsUseCase(TableRepository& repository) : _repository(repository) {}
    QCoro::Task<Result<QList<FloorModel>>> call() { return _repository.getFloors(); }

private:
    TableRepository& _repository;
};

class GetTablesUseCase {
public:
    explicit GetTablesUseCase(TableRepository& repository) : _repository(repository) {}
    QCoro::Task<Result<QList<TableModel>>> call() { return _repository.getTables(); }

private:
    TableRepository& _repository;
};

// A blank id is refused before the repository is asked; the id goes on untrimmed.
class GetTablesByFloorUseCase {
public:
    explicit GetTablesByFloorUseCase(TableRepository& repository) : _repository(repository) {}
    QCoro::Task<Result<QList<TableModel>>> call(QString floorId);

private:
    TableRepository& _repository;
};

// A blank status is refused before the repository is asked; the status goes on untrimmed.
class GetTablesByStatusUseCase {
public:
    explicit GetTablesByStatusUseCase(TableRepository& repository) : _repository(repository) {}
    QCoro::Task<Result<QList<TableModel>>> call(QString status);

private:
    TableRepository& _repository;
};

// The open tickets at one table as the back office has them now, before a ticket is made there.
class CheckTableUseCase {
public:
    explicit CheckTableUseCase(TableRepository& repository) : _repository(repository) {}
    QCoro::Task<Result<QList<TableOccupant>>> call(qint64 tableId) { return _repository.checkTable(tableId); }

private:
    TableRepository& _repository;
};

// Where each of the till's own tickets on disk stands (a synchronous read of the local store).
class GetOwnTicketSeatsUseCase {
public:
    explicit GetOwnTicketSeatsUseCase(TableRepository& repository) : _repository(repository) {}
    QList<OwnTicketSeat> call() { return _repository.ownTicketSeats(); }

private:
    TableRepository& _repository;
};

class SyncTablesUseCase {
public:
    explicit SyncTablesUseCase(TableRepository& repository) : _repository(repository) {}
    QCoro::Task<Result<void>> call() { return _repository.syncTables(); }

private:
    TableRepository& _repository;
};

}  // namespace quenla
