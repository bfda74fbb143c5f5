#pragma once

#include "core/errors/failures.h"
#include "data/datasources/remote/session_remote_data_source.h"
#include "data/models/shift_responses.h"
#include "domain/usecases/shift/register_evidence.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace quenla {

// Checks the end sum of a shift closing, then asks the back office.
class CloseShiftUseCase {
public:
    explicit CloseShiftUseCase(SessionRemoteDataSource& dataSource) : _dataSource(dataSource) {}

    // An answer that may hide the close made is read back from the register list of `evidence`.
    QCoro::Task<Result<ShiftCloseResponse>> call(double endSum, std::optional<QString> comment = std::nullopt,
                                                 bool closeStaff = false, RegisterEvidence evidence = {});

private:
    SessionRemoteDataSource& _dataSource;
};

}  // namespace quenla
