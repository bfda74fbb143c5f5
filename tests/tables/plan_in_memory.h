#pragma once

// A floor-plan store in memory: the hierarchy load answers `plan`, or `failure` when set, and
// counts its calls; the other reads answer nothing.
#include "core/errors/failures.h"
#include "data/repositories/table_repository.h"

#include <optional>

namespace quenla::test {

class PlanInMemory final : public TableRepository {
public:
    QCoro::Task<Result<TableHierarchyResponse>> getTableHierarchy() override {
        ++loads;
        if (failure) co_return std::unexpected(*failure);
        co_return plan;
    }
    QCoro::Task<Result<QList<FloorModel>>> getFloors() override { co_return QList<FloorModel>(); }
    QCoro::Task<Result<QList<TableModel>>> getTables() override { co_return QList<TableModel>(); }
    QCoro::Task<Result<QList<TableModel>>> getTablesByFloor(QString) override { co_return QList<TableModel>(); }
    QCoro::Task<Result<QList<TableModel>>> getTablesByStatus(QString) override { co_return QList<TableModel>(); }
    QCoro::Task<Result<void>> syncTables() override { co_return Result<void>(); }

    TableHierarchyResponse plan;
    std::optional<Failure> failure;
    int loads = 0;
};

}  // namespace quenla::test
