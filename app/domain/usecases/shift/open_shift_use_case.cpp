#include "domain/usecases/shift/open_shift_use_case.h"

#include "core/errors/exceptions.h"
#include "core/errors/failed_request.h"

#include <QRegularExpression>

#include <exception>

namespace quenla {

std::optional<double> OpenShiftUseCase::readFiscalAmount(const QString& typed) {
    QString text = typed.trimmed();
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    text.removeIf([](QChar c) { return c.isSpace(); });
    static const QRegularExpression decimal(QStringLiteral("^[+-]?(\\d+(\\.\\d*)?|\\.\\d+)$"));
    if (!decimal.match(text).hasMatch()) return std::nullopt;
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || value < 0) return std::nullopt;
    return value;
}

std::optional<Failure> OpenShiftUseCase::validate(double startSum, const QList<qint64>& legalEntityIds,
                                                  const std::optional<QList<FiscalShiftEntityData>>& fiscalData) {
    if (startSum < 0) return ValidationFailure(QStringLiteral("Starting cash amount cannot be negative"));
    const bool noFiscalData = !fiscalData || fiscalData->isEmpty();
    if (legalEntityIds.isEmpty() && noFiscalData)
        return ValidationFailure(QStringLiteral("At least one legal entity must be selected"));
    if (fiscalData) {
        for (const FiscalShiftEntityData& entry : *fiscalData) {
            if (!entry.legalEntity.cashier)
                return ValidationFailure(QStringLiteral("FISCAL_NO_CASHIER_KEY:") + entry.legalEntity.name);
            if (!readFiscalAmount(entry.amount))
                return ValidationFailure(QStringLiteral("FISCAL_INVALID_AMOUNT:") + entry.legalEntity.name);
        }
    }
    return std::nullopt;
}

QCoro::Task<Result<ShiftOpenResponse>> OpenShiftUseCase::call(double startSum, QList<qint64> legalEntityIds,
                                                              std::optional<QString> comment,
                                                              std::optional<QList<FiscalShiftEntityData>> fiscalData) {
    OpenShiftAttempt outcome =
        co_await attempt(startSum, std::move(legalEntityIds), std::move(comment), std::move(fiscalData));
    co_return std::move(outcome.result);
}

QCoro::Task<OpenShiftAttempt> OpenShiftUseCase::attempt(double startSum, QList<qint64> legalEntityIds,
                                                        std::optional<QString> comment,
                                                        std::optional<QList<FiscalShiftEntityData>> fiscalData) {
    if (auto invalid = validate(startSum, legalEntityIds, fiscalData))
        co_return OpenShiftAttempt{std::unexpected(*invalid), std::nullopt};
    try {
        ShiftOpenResponse answer = co_await _dataSource.openShift(startSum, std::move(legalEntityIds), std::move(comment),
                                                                  std::move(fiscalData));
        co_return OpenShiftAttempt{std::move(answer), std::nullopt};
    } catch (const ShiftAlreadyOpenWithShift& e) {
        co_return OpenShiftAttempt{std::unexpected(ShiftAlreadyOpenFailure()), e.openShift()};
    } catch (const ShiftAlreadyOpenException&) {
        co_return OpenShiftAttempt{std::unexpected(ShiftAlreadyOpenFailure()), std::nullopt};
    } catch (const FiscalShiftConflictException& e) {
        co_return OpenShiftAttempt{std::unexpected(FiscalShiftConflictFailure(e.message())), std::nullopt};
    } catch (const ServerException& e) {
        // An answer that may hide the open made is told apart: the register list tells whether it went.
        if (failedRequestOf(e) == FailedRequest::mayHaveBeenMade)
            co_return OpenShiftAttempt{std::unexpected(OutcomeUnknownFailure(e.message())), std::nullopt};
        co_return OpenShiftAttempt{std::unexpected(ServerFailure(e.message())), std::nullopt};
    } catch (const NetworkException& e) {
        co_return OpenShiftAttempt{std::unexpected(NetworkFailure(e.message())), std::nullopt};
    } catch (...) {
        const QString text = QStringLiteral("Failed to open shift: ") + describeError(std::current_exception());
        if (failedRequestOf(std::current_exception()) == FailedRequest::mayHaveBeenMade)
            co_return OpenShiftAttempt{std::unexpected(OutcomeUnknownFailure(text)), std::nullopt};
        co_return OpenShiftAttempt{std::unexpected(ServerFailure(text)), std::nullopt};
    }
}

}  // namespace quenla
