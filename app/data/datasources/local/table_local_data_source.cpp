/*
 * Stores floors and tables as whole lists, one box each, and reads them back through lenient row
 * parsers. Saving and loading both go through the box_rows helpers, which get the box name, a
 * label and, for reads, the parser. The two filtered reads rest on getTables: they take the full
 * list and pick the matching rows in memory.
 */
#include "data/datasources/local/table_local_data_source.h"

#include "core/utils/json_readers.h"
#include "data/datasources/local/box_rows.h"

#include <algorithm>

namespace quenla {

namespace {

const QString kFloorsBox = QStringLiteral("floors");
const QString kTablesBox = QStringLiteral("tables");

std::pair<int, QList<FloorModel>> floorRowsOf(const QJsonArray& rows) {
    return parseListLenient<FloorModel>(QStringLiteral("FloorModel"), rows, &FloorModel::fromJson);
}

std::pair<int, QList<TableModel>> tableRowsOf(const QJsonArray& rows) {
    return parseListLenient<TableModel>(QStringLiteral("TableModel"), rows, &TableModel::fromJson);
}

}  // namespace

void TableLocalDataSourceImpl::saveFloors(const QList<FloorModel>& floors) {
    box_rows::replaceBox(_boxes, _log, kFloorsBox, QStringLiteral("floors"), floors);
}

void TableLocalDataSourceImpl::saveTables(const QList<TableModel>& tables) {
    box_rows::replaceBox(_boxes, _log, kTablesBox, QStringLiteral("tables"), tables);
}

QList<FloorModel> TableLocalDataSourceImpl::getFloors() {
    QList<FloorModel> floors = box_rows::readBox<FloorModel>(_boxes, _log, kFloorsBox, QStringLiteral("floors"), floorRowsOf);
    // The sort is stable, so floors with equal sortOrder stay as the box gave them: A(2), B(1),
    // C(1) becomes B, C, A.
    std::ranges::stable_sort(floors, {}, &FloorModel::sortOrder);
    return floors;
}

QList<TableModel> TableLocalDataSourceImpl::getTables() {
    return box_rows::readBox<TableModel>(_boxes, _log, kTablesBox, QStringLiteral("tables"), tableRowsOf);
}

// Rows keep the order of getTables, and a floor without tables gives an empty list, not an error.
QList<TableModel> TableLocalDataSourceImpl::getTablesByFloor(const QString& floorId) {
    _log.info(QStringLiteral("Fetching tables for floor ") + floorId);
    QList<TableModel> rows;
    try {
        for (const TableModel& row : getTables())
            if (row.floorId == floorId) rows.append(row);
    } catch (const std::exception& error) {
        // An error out of getTables is replaced here, so the caller gets the message of this query
        // and no partial list.
        _log.error(QStringLiteral("Error fetching tables by floor - ") + errorText(error));
        throw CacheException(QStringLiteral("Failed to fetch tables by floor from local storage"));
    }
    _log.info(QStringLiteral("Found %1 tables for floor").arg(rows.size()));
    return rows;
}

QList<TableModel> TableLocalDataSourceImpl::getTablesByStatus(const QString& status) {
    _log.info(QStringLiteral("Fetching tables with status: ") + status);
    QList<TableModel> rows;
    try {
        // An unknown status simply matches nothing and gives an empty list.
        for (const TableModel& row : getTables())
            if (row.status == status) rows.append(row);
    } catch (const std::exception& error) {
        _log.error(QStringLiteral("Error fetching tables by status - ") + errorText(error));
        throw CacheException(QStringLiteral("Failed to fetch tables by status from local storage"));
    }
    _log.info(QStringLiteral("Found %1 tables with status %2").arg(rows.size()).arg(status));
    return rows;
}

}  // namespace quenla
