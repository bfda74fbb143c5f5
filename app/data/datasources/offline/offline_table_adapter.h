#pragma once

#include "data/datasources/offline/floor_and_booking_sources.h"

namespace quenla {

class TableLocalDataSource;
class TableRemoteDataSource;

// The offline preparation's view of the floor plan: the rows of one remote load in their cache
// form, and the "tables" box replaced by them.
class OfflineTableAdapter final : public OfflineTableSource {
public:
    OfflineTableAdapter(TableRemoteDataSource& remote, TableLocalDataSource& local) : _remote(remote), _local(local) {}

    QCoro::Task<QList<QJsonObject>> getTables() override;
    void saveTables(const QList<QJsonObject>& tables) override;

private:
    TableRemoteDataSource& _remote;
    TableLocalDataSource& _local;
};

}  // namespace quenla
