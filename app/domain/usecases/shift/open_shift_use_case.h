#pragma once

#include "core/errors/failures.h"
#include "data/datasources/remote/session_remote_data_source.h"
#include "data/models/shift_responses.h"
#include "domain/usecases/shift/register_evidence.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace quenla {

// What an open attempt gave, with the shift already open on the register when the back office
// refused the open for that reason and named the shift.
struct OpenShiftAttempt {
    Result<ShiftOpenResponse> result;
    // The shift open on the register: after an "already open" refusal, or after an answer lost
    // while the list shows it (the failure then "may have been made", kShiftHereOrElsewhere).
    std::optional<Shift> alreadyOpenShift;
};

// Checks the input of a shift opening, then asks the back office.
class OpenShiftUseCase {
public:
    explicit OpenShiftUseCase(SessionRemoteDataSource& dataSource) : _dataSource(dataSource) {}

    QCoro::Task<Result<ShiftOpenResponse>> call(double startSum, QList<qint64> legalEntityIds,
                                                std::optional<QString> comment = std::nullopt,
                                                std::optional<QList<FiscalShiftEntityData>> fiscalData = std::nullopt);
    // As `call`, keeping the open shift of an "already open" refusal. An answer that may hide
    // the open made is read back from the register list of `evidence`.
    QCoro::Task<OpenShiftAttempt> attempt(double startSum, QList<qint64> legalEntityIds,
                                          std::optional<QString> comment = std::nullopt,
                                          std::optional<QList<FiscalShiftEntityData>> fiscalData = std::nullopt,
                                          RegisterEvidence evidence = {});
    // Takes over the fiscal shift open on the tax server, read back as an open is.
    QCoro::Task<Result<ShiftOpenResponse>> reuse(double startSum, std::optional<QString> comment, RegisterEvidence evidence = {});

    // The first input error, in the order the checks run; nothing when the input is fine.
    static std::optional<Failure> validate(double startSum, const QList<qint64>& legalEntityIds,
                                           const std::optional<QList<FiscalShiftEntityData>>& fiscalData);
    // A typed deposit: blanks removed, "," read as "."; nothing unless a decimal number of at least 0.
    static std::optional<double> readFiscalAmount(const QString& typed);

private:
    // Sends an open; an answer that may hide it made is read back from the register list: a shift
    // open there that was not goes to `found`, and the outcome is "may have been made".
    QCoro::Task<ShiftOpenResponse> openRead(QString what, std::function<QCoro::Task<ShiftOpenResponse>()> send,
                                            RegisterEvidence evidence, std::shared_ptr<std::optional<Shift>> found);

    SessionRemoteDataSource& _dataSource;
};

}  // namespace quenla
