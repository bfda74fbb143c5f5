/*
 * Carries table rows between the two data sources and the offline preparation as JSON. Remote
 * models become rows on loading, and rows become models again on saving.
 */
#include "data/datasources/offline/offline_table_adapter.h"

#include "core/errors/exceptions.h"
#include "data/datasources/local/table_local_data_source.h"
#include "data/datasources/remote/table_remote_data_source.h"

namespace quenla {

QCoro::Task<QList<QJsonObject>> OfflineTableAdapter::getTables() {
    auto load = _remote.getTables();
    const QList<TableModel> rows = co_await std::move(load);
    QList<QJsonObject> json;
    json.reserve(rows.size());
    for (const TableModel& row : rows) json.append(row.toJson());
    co_return json;
}

void OfflineTableAdapter::saveTables(const QList<QJsonObject>& tables) {
    QList<TableModel> rows;
    rows.reserve(tables.size());
    // Parsing ends before the local source is touched: a malformed row becomes a CacheException
    // and the stored tables stay as they were.
    try {
        for (const QJsonObject& row : tables) rows.append(TableModel::fromJson(row));
    } catch (const FormatException& e) {
        throw CacheException(QStringLiteral("Failed to save tables to local storage: ") + e.message());
    }
    _local.saveTables(rows);
}

}  // namespace quenla
