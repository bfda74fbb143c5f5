/*
 * Opens a shift on the register, either a new one or one that reuses the fiscal shift. A new
 * opening is validated first; then both ways run through openRead, which sends the request and can
 * look at the register list when the outcome is in doubt. A shift seen there travels back through
 * the shared `found`, which the catch clauses read to choose the failure's wording. Exceptions
 * from the request end up as failures in the result, not in the caller.
 */
#include "domain/usecases/shift/open_shift_use_case.h"

#include "core/errors/exceptions.h"
#include "core/network/change_road.h"

#include <QRegularExpression>

#include <exception>

namespace quenla {

namespace {
const Logger kOpenShiftLog(QStringLiteral("OpenShiftUseCase"));
}  // namespace

// Takes an amount as people type it: "1 234,50" becomes "1234.50" and reads as 1234.5. A comma is
// always a decimal mark, so "1,234.50" turns into "1.234.50" and is refused.
std::optional<double> OpenShiftUseCase::readFiscalAmount(const QString& typed) {
    QString text = typed.trimmed();
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    text.removeIf([](QChar c) { return c.isSpace(); });
    static const QRegularExpression decimal(QStringLiteral("^[+-]?(\\d+(\\.\\d*)?|\\.\\d+)$"));
    if (!decimal.match(text).hasMatch()) return std::nullopt;
    bool ok = false;
    const double value = text.toDouble(&ok);
    // The pattern lets a minus sign through, so "-5" is turned away only here.
    if (!ok || value < 0) return std::nullopt;
    return value;
}

std::optional<Failure> OpenShiftUseCase::validate(double startSum, const QList<qint64>& legalEntityIds,
                                                  const std::optional<QList<FiscalShiftEntityData>>& fiscalData) {
    if (startSum < 0) return ValidationFailure(QStringLiteral("Starting cash amount cannot be negative"));
    // A missing list and an empty one mean the same: no fiscal data. Either entity ids or fiscal
    // entries are enough to go on.
    const bool noFiscalData = !fiscalData || fiscalData->isEmpty();
    if (legalEntityIds.isEmpty() && noFiscalData)
        return ValidationFailure(QStringLiteral("At least one legal entity must be selected"));
    if (fiscalData) {
        // The first entry at fault ends the check. Its text is a fixed code, a colon and the
        // entity's name, so the message can say which entity is meant.
        for (const FiscalShiftEntityData& entry : *fiscalData) {
            if (!entry.legalEntity.cashier)
                return ValidationFailure(QStringLiteral("FISCAL_NO_CASHIER_KEY:") + entry.legalEntity.name);
            // The number is used only for this check; the entry goes on to the back office with
            // its amount as typed.
            if (!readFiscalAmount(entry.amount))
                return ValidationFailure(QStringLiteral("FISCAL_INVALID_AMOUNT:") + entry.legalEntity.name);
        }
    }
    return std::nullopt;
}

QCoro::Task<Result<ShiftOpenResponse>> OpenShiftUseCase::call(double startSum, QList<qint64> legalEntityIds,
                                                              std::optional<QString> comment,
                                                              std::optional<QList<FiscalShiftEntityData>> fiscalData) {
    // The shift that an attempt may find already open is dropped here; a caller that wants it has
    // to use attempt.
    OpenShiftAttempt outcome =
        co_await attempt(startSum, std::move(legalEntityIds), std::move(comment), std::move(fiscalData));
    co_return std::move(outcome.result);
}

// The second part of the outcome is a shift known to be open on the register, given only along
// with a failure; on success it is empty.
QCoro::Task<OpenShiftAttempt> OpenShiftUseCase::attempt(double startSum, QList<qint64> legalEntityIds,
                                                        std::optional<QString> comment,
                                                        std::optional<QList<FiscalShiftEntityData>> fiscalData,
                                                        RegisterEvidence evidence) {
    if (auto invalid = validate(startSum, legalEntityIds, fiscalData))
        co_return OpenShiftAttempt{std::unexpected(*invalid), std::nullopt};
    const std::function<QCoro::Task<ShiftOpenResponse>()> send = [this, startSum, legalEntityIds, comment, fiscalData] {
        return _dataSource.openShift(startSum, legalEntityIds, comment, fiscalData);
    };
    // The pointer itself is never null; the optional inside stays empty unless the read-back finds
    // a shift. Made anew for each attempt, so two attempts cannot mix up their findings.
    auto found = std::make_shared<std::optional<Shift>>();
    try {
        auto opening = openRead(QStringLiteral("Shift open"), send, std::move(evidence), found);
        ShiftOpenResponse answer = co_await std::move(opening);
        co_return OpenShiftAttempt{std::move(answer), std::nullopt};
    } catch (const ShiftAlreadyOpenWithShift& e) {
        // Clauses are tried in order, so this one stays ahead of the next, which has no shift to
        // hand over.
        co_return OpenShiftAttempt{std::unexpected(ShiftAlreadyOpenFailure()), e.openShift()};
    } catch (const ShiftAlreadyOpenException&) {
        co_return OpenShiftAttempt{std::unexpected(ShiftAlreadyOpenFailure()), std::nullopt};
    } catch (const FiscalShiftConflictException& e) {
        co_return OpenShiftAttempt{std::unexpected(FiscalShiftConflictFailure(e.message())), std::nullopt};
    } catch (const OutcomeUnknownException& e) {
        // The answer was lost but a shift is open there. It may be another till's, so this remains
        // a failure, with the shift handed along for the caller to judge.
        if (*found)
            co_return OpenShiftAttempt{std::unexpected(OutcomeUnknownFailure(kShiftHereOrElsewhere + QStringLiteral(": ") + e.message())),
                                       *found};
        co_return OpenShiftAttempt{std::unexpected(OutcomeUnknownFailure(kShiftOutcomeUnknown + QStringLiteral(": ") + e.message())),
                                   std::nullopt};
    } catch (const NotMadeException& e) {
        co_return OpenShiftAttempt{std::unexpected(ServerFailure(e.message())), std::nullopt};
    } catch (const ServerException& e) {
        co_return OpenShiftAttempt{std::unexpected(ServerFailure(e.message())), std::nullopt};
    } catch (const NetworkException& e) {
        co_return OpenShiftAttempt{std::unexpected(NetworkFailure(e.message())), std::nullopt};
    } catch (...) {
        // The last resort: whatever else was thrown becomes a ServerFailure, so callers need only
        // look at the result.
        const QString text = QStringLiteral("Failed to open shift: ") + describeError(std::current_exception());
        co_return OpenShiftAttempt{std::unexpected(ServerFailure(text)), std::nullopt};
    }
}

QCoro::Task<Result<ShiftOpenResponse>> OpenShiftUseCase::reuse(double startSum, std::optional<QString> comment,
                                                               RegisterEvidence evidence) {
    const std::function<QCoro::Task<ShiftOpenResponse>()> send = [this, startSum, comment] {
        return _dataSource.reuseFiscalShift(startSum, comment);
    };
    auto found = std::make_shared<std::optional<Shift>>();
    try {
        auto opening = openRead(QStringLiteral("Fiscal shift reuse"), send, std::move(evidence), found);
        co_return co_await std::move(opening);
    } catch (const OutcomeUnknownException& e) {
        // Here the found shift only picks the mark; it is not handed to the caller as attempt
        // does.
        const QString mark = *found ? kShiftHereOrElsewhere : kShiftOutcomeUnknown;
        co_return std::unexpected(OutcomeUnknownFailure(mark + QStringLiteral(": ") + e.message()));
    } catch (...) {
        // Unlike in attempt, errors are not told apart: a network error too comes out as a
        // ServerFailure.
        co_return std::unexpected(ServerFailure(describeError(std::current_exception())));
    }
}

// `found` must point to an optional that the caller keeps: the read-back fills it before throwing,
// and the caller reads it in its catch clause.
QCoro::Task<ShiftOpenResponse> OpenShiftUseCase::openRead(QString what, std::function<QCoro::Task<ShiftOpenResponse>()> send,
                                                          RegisterEvidence evidence, std::shared_ptr<std::optional<Shift>> found) {
    // The register list tells whether a shift is open there now that was not open here before:
    // this one, or one another till of the register opened.
    const std::function<QCoro::Task<std::optional<ShiftOpenResponse>>()> openedThere =
        [evidence, found]() -> QCoro::Task<std::optional<ShiftOpenResponse>> {
        *found = co_await shiftOpenedThere(evidence);
        // No newly opened shift was seen, so the read-back has nothing to report.
        if (!*found) co_return std::nullopt;
        // The list cannot tell which till opened the shift, so returning it as this request's
        // answer would claim too much.
        throw AlikeThereException(QStringLiteral("A shift is open on the register now, opened here or at another till"));
    };
    Change<ShiftOpenResponse> change{std::move(what), std::move(send), openedThere};
    // Waiting here, not passing the task on, keeps this frame and its lambdas alive until the
    // change is settled.
    co_return co_await sendChange(std::move(change), kOpenShiftLog);
}

}  // namespace quenla
