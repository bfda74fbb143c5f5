#include "domain/usecases/shift/close_shift_use_case.h"

#include "core/errors/exceptions.h"
#include "core/errors/failed_request.h"

#include <exception>

namespace quenla {

QCoro::Task<Result<ShiftCloseResponse>> CloseShiftUseCase::call(double endSum, std::optional<QString> comment,
                                                                bool closeStaff) {
    if (endSum < 0) co_return std::unexpected(ValidationFailure(QStringLiteral("Ending cash amount cannot be negative")));
    std::exception_ptr error;
    try {
        co_return co_await _dataSource.closeShift(endSum, closeStaff, std::move(comment));
    } catch (...) {
        error = std::current_exception();
    }
    // An answer that may hide the close made is told apart: the register list tells whether it went.
    const bool mayHaveBeenMade = failedRequestOf(error) == FailedRequest::mayHaveBeenMade;
    try {
        std::rethrow_exception(error);
    } catch (const ServerException& e) {
        if (mayHaveBeenMade) co_return std::unexpected(OutcomeUnknownFailure(e.message()));
        co_return std::unexpected(ServerFailure(e.message()));
    } catch (const NetworkException& e) {
        co_return std::unexpected(NetworkFailure(e.message()));
    } catch (...) {
        const QString text = QStringLiteral("Failed to close shift: ") + describeError(std::current_exception());
        if (mayHaveBeenMade) co_return std::unexpected(OutcomeUnknownFailure(text));
        co_return std::unexpected(ServerFailure(text));
    }
}

}  // namespace quenla
