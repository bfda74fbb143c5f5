/*
 * Runs the two filtered table lookups: a blank filter ends in a ValidationFailure, and for the
 * rest the repository's result, good or failed, comes back as it is.
 */
#include "domain/usecases/tables/table_use_cases.h"

namespace quenla {

QCoro::Task<Result<QList<TableModel>>> GetTablesByFloorUseCase::call(QString floorId) {
    // Spaces alone trim to empty, so they are refused like an empty string.
    if (floorId.trimmed().isEmpty()) {
        Result<QList<TableModel>> refused = std::unexpected(ValidationFailure(QStringLiteral("Floor ID cannot be empty")));
        co_return refused;
    }
    auto asked = _repository.getTablesByFloor(floorId);
    Result<QList<TableModel>> result = co_await std::move(asked);
    co_return result;
}

QCoro::Task<Result<QList<TableModel>>> GetTablesByStatusUseCase::call(QString status) {
    if (status.trimmed().isEmpty()) {
        Result<QList<TableModel>> refused = std::unexpected(ValidationFailure(QStringLiteral("Status cannot be empty")));
        co_return refused;
    }
    auto asked = _repository.getTablesByStatus(status);
    Result<QList<TableModel>> result = co_await std::move(asked);
    co_return result;
}

}  // namespace quenla
