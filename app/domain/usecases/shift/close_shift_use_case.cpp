#include "domain/usecases/shift/close_shift_use_case.h"

#include "core/errors/exceptions.h"
#include "core/network/change_road.h"

#include <exception>

namespace quenla {

namespace {
const Logger kCloseShiftLog(QStringLiteral("CloseShiftUseCase"));
}  // namespace

QCoro::Task<Result<ShiftCloseResponse>> CloseShiftUseCase::call(double endSum, std::optional<QString> comment,
                                                                bool closeStaff, RegisterEvidence evidence) {
    if (endSum < 0) co_return std::unexpected(ValidationFailure(QStringLiteral("Ending cash amount cannot be negative")));
    const std::function<QCoro::Task<ShiftCloseResponse>()> send = [this, endSum, closeStaff, comment] {
        return _dataSource.closeShift(endSum, closeStaff, comment);
    };
    // The register list tells: the shift no longer listed open there is closed.
    const std::function<QCoro::Task<std::optional<ShiftCloseResponse>>()> closedThere =
        [evidence]() -> QCoro::Task<std::optional<ShiftCloseResponse>> {
        const std::optional<bool> closed = co_await shiftClosedThere(evidence);
        if (!closed) co_return std::nullopt;
        co_return ShiftCloseResponse{};
    };
    Change<ShiftCloseResponse> change{QStringLiteral("Shift close"), send, closedThere};
    try {
        co_return co_await sendChange(std::move(change), kCloseShiftLog);
    } catch (const OutcomeUnknownException& e) {
        co_return std::unexpected(OutcomeUnknownFailure(kShiftOutcomeUnknown + QStringLiteral(": ") + e.message()));
    } catch (const NotMadeException& e) {
        co_return std::unexpected(ServerFailure(e.message()));
    } catch (const ServerException& e) {
        co_return std::unexpected(ServerFailure(e.message()));
    } catch (const NetworkException& e) {
        co_return std::unexpected(NetworkFailure(e.message()));
    } catch (...) {
        co_return std::unexpected(ServerFailure(QStringLiteral("Failed to close shift: ") + describeError(std::current_exception())));
    }
}

}  // namespace quenla
