#include "domain/usecases/shift/close_shift_use_case.h"

#include "core/errors/exceptions.h"

#include <exception>

namespace quenla {

QCoro::Task<Result<ShiftCloseResponse>> CloseShiftUseCase::call(double endSum, std::optional<QString> comment,
                                                                bool closeStaff) {
    if (endSum < 0) co_return std::unexpected(ValidationFailure(QStringLiteral("Ending cash amount cannot be negative")));
    try {
        co_return co_await _dataSource.closeShift(endSum, closeStaff, std::move(comment));
    } catch (const ServerException& e) {
        co_return std::unexpected(ServerFailure(e.message()));
    } catch (const NetworkException& e) {
        co_return std::unexpected(NetworkFailure(e.message()));
    } catch (...) {
        co_return std::unexpected(
            ServerFailure(QStringLiteral("Failed to close shift: ") + describeError(std::current_exception())));
    }
}

}  // namespace quenla
