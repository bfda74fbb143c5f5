#pragma once

#include "core/errors/failures.h"
#include "data/datasources/remote/session_remote_data_source.h"
#include "data/models/shift_responses.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace quenla {

// Checks the end sum of a shift closing, then asks the back office.
class CloseShiftUseCase {
public:
    explicit CloseShiftUseCase(SessionRemoteDataSource& dataSource) : _dataSource(dataSource) {}

    QCoro::Task<Result<ShiftCloseResponse>> call(double endSum, std::optional<QString> comment = std::nullopt,
                                                 bool closeStaff = false);

private:
    SessionRemoteDataSource& _dataSource;
};

}  // namespace quenla
