/*
 * Closes a shift and turns every outcome of the request into a Result. After the end sum is
 * checked, the request and a read-back go together into sendChange, and the exceptions that come
 * out are mapped to failures. The flag `closedThere` carries what the read-back saw over to that
 * mapping, where it picks the wording.
 */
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
    // An end sum of 0 is allowed; a negative one is refused before anything is sent.
    if (endSum < 0) co_return std::unexpected(ValidationFailure(QStringLiteral("Ending cash amount cannot be negative")));
    const std::function<QCoro::Task<ShiftCloseResponse>()> send = [this, endSum, closeStaff, comment] {
        return _dataSource.closeShift(endSum, closeStaff, comment);
    };
    // The register list tells whether the shift is still open there; closed, it may have been
    // closed here or at another till of the register.
    auto closedThere = std::make_shared<bool>(false);
    // The flag is held by shared pointer because std::function copies the lambda: a plain captured
    // bool would be set in the copy and never seen below.
    const std::function<QCoro::Task<std::optional<ShiftCloseResponse>>()> readBack =
        [evidence, closedThere]() -> QCoro::Task<std::optional<ShiftCloseResponse>> {
        const std::optional<bool> closed = co_await shiftClosedThere(evidence);
        if (!closed) co_return std::nullopt;
        *closedThere = true;
        // Thrown, not returned: the list shows a closed shift but not whose close it was, so there
        // is no response to give.
        throw AlikeThereException(QStringLiteral("The shift is closed now, here or at another till"));
    };
    Change<ShiftCloseResponse> change{QStringLiteral("Shift close"), send, readBack};
    try {
        co_return co_await sendChange(std::move(change), kCloseShiftLog);
    } catch (const OutcomeUnknownException& e) {
        // Both cases share one failure type; the mark at the head of the text tells them apart.
        const QString mark = *closedThere ? kShiftHereOrElsewhere : kShiftOutcomeUnknown;
        co_return std::unexpected(OutcomeUnknownFailure(mark + QStringLiteral(": ") + e.message()));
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
