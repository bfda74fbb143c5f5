#pragma once

#include "core/utils/logger.h"
#include "data/models/table_models.h"

#include <QList>
#include <QString>

namespace quenla {

class BoxStoreService;

// The last known floors and table rows, in the boxes "floors" and "tables" (keyed by each
// record's id), for the floor plan without a connection. Failures throw CacheException.
class TableLocalDataSource {
public:
    virtual ~TableLocalDataSource() = default;
    // Each replaces its box in one batch: a failed save keeps the old rows.
    virtual void saveFloors(const QList<FloorModel>& floors) = 0;
    virtual void saveTables(const QList<TableModel>& tables) = 0;
    // By sort order, ascending; an unreadable entry is skipped.
    virtual QList<FloorModel> getFloors() = 0;
    // In the box's order; an unreadable entry is skipped.
    virtual QList<TableModel> getTables() = 0;
    virtual QList<TableModel> getTablesByFloor(const QString& floorId) = 0;
    // The status compares exactly, letter case included.
    virtual QList<TableModel> getTablesByStatus(const QString& status) = 0;
};

class TableLocalDataSourceImpl : public TableLocalDataSource {
public:
    explicit TableLocalDataSourceImpl(BoxStoreService& boxes) : _boxes(boxes) {}

    void saveFloors(const QList<FloorModel>& floors) override;
    void saveTables(const QList<TableModel>& tables) override;
    QList<FloorModel> getFloors() override;
    QList<TableModel> getTables() override;
    QList<TableModel> getTablesByFloor(const QString& floorId) override;
    QList<TableModel> getTablesByStatus(const QString& status) override;

private:
    BoxStoreService& _boxes;
    Logger _log{QStringLiteral("TableLocalDataSource")};
};

}  // namespace quenla
