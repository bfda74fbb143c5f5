#pragma once

#include "core/errors/exceptions.h"
#include "core/network/api_client.h"
#include "core/utils/logger.h"
#include "data/models/sales_report.h"
#include "data/models/shift_responses.h"
#include "data/models/fiscal_offline_state.h"

#include <QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <exception>
#include <optional>

namespace quenla {

// An open refused because a shift is already open on the register, with that shift when the
// answer carried one. Caught as ShiftAlreadyOpenException like any other refusal of that kind.
class ShiftAlreadyOpenWithShift : public ShiftAlreadyOpenException {
public:
    ShiftAlreadyOpenWithShift(QString message, std::optional<Shift> openShift)
        : ShiftAlreadyOpenException(std::move(message)), _openShift(std::move(openShift)) {}
    const std::optional<Shift>& openShift() const { return _openShift; }

private:
    std::optional<Shift> _openShift;
};

// The back office's cash-register shift endpoints. Failures arrive as the typed exceptions with
// fixed message codes ("SHIFT_ALREADY_OPEN", "SHIFT_NOT_OPEN: ...", "REQUEST_TIMEOUT", ...).
class SessionRemoteDataSource {
public:
    virtual ~SessionRemoteDataSource() = default;

    // Non-empty `fiscalData` gives one deposit per legal entity; without it every id in
    // `legalEntityIds` gets the whole start sum.
    virtual QCoro::Task<ShiftOpenResponse> openShift(double startSum, QList<qint64> legalEntityIds,
                                                     std::optional<QString> comment = std::nullopt,
                                                     std::optional<QList<FiscalShiftEntityData>> fiscalData = std::nullopt) = 0;
    // Takes over the fiscal shift already open on the tax server.
    virtual QCoro::Task<ShiftOpenResponse> reuseFiscalShift(double amount, std::optional<QString> comment = std::nullopt) = 0;
    virtual QCoro::Task<ShiftCloseResponse> closeShift(double endSum, bool closeStaffShift,
                                                       std::optional<QString> comment = std::nullopt) = 0;
    virtual QCoro::Task<FiscalResponse> sendZReport() = 0;
    virtual QCoro::Task<PendingFiscalCountResponse> getPendingFiscalCount() = 0;
    virtual QCoro::Task<FiscalSyncResponse> syncPendingFiscalShifts() = 0;
    // Never throws: the unknown state on any failure.
    virtual QCoro::Task<FiscalOfflineState> getFiscalOffline() = 0;
    // The period's end comes first. The shift id is not sent; it only selects rows.
    virtual QCoro::Task<SalesReport> getSalesReport(QDateTime periodEnd, QDateTime periodStart,
                                                    std::optional<qint64> cashRegisterId = std::nullopt,
                                                    std::optional<qint64> shiftId = std::nullopt) = 0;
};

class SessionRemoteDataSourceImpl : public SessionRemoteDataSource {
public:
    explicit SessionRemoteDataSourceImpl(ApiClient& client) : _client(client) {}

    QCoro::Task<ShiftOpenResponse> openShift(double startSum, QList<qint64> legalEntityIds,
                                             std::optional<QString> comment = std::nullopt,
                                             std::optional<QList<FiscalShiftEntityData>> fiscalData = std::nullopt) override;
    QCoro::Task<ShiftOpenResponse> reuseFiscalShift(double amount, std::optional<QString> comment = std::nullopt) override;
    QCoro::Task<ShiftCloseResponse> closeShift(double endSum, bool closeStaffShift,
                                               std::optional<QString> comment = std::nullopt) override;
    QCoro::Task<FiscalResponse> sendZReport() override;
    QCoro::Task<PendingFiscalCountResponse> getPendingFiscalCount() override;
    QCoro::Task<FiscalSyncResponse> syncPendingFiscalShifts() override;
    QCoro::Task<FiscalOfflineState> getFiscalOffline() override;
    QCoro::Task<SalesReport> getSalesReport(QDateTime periodEnd, QDateTime periodStart,
                                            std::optional<qint64> cashRegisterId = std::nullopt,
                                            std::optional<qint64> shiftId = std::nullopt) override;

    // The body of "/shifts/open".
    static QJsonObject openShiftBody(double startSum, const QList<qint64>& legalEntityIds,
                                     const std::optional<QString>& comment,
                                     const std::optional<QList<FiscalShiftEntityData>>& fiscalData);
    // The body of "/reports/sales-report": the period widened by a day on each side.
    static QJsonObject salesReportBody(const QDateTime& periodEnd, const QDateTime& periodStart,
                                       std::optional<qint64> cashRegisterId);

    // The texts of a failed request (transportFailure), shared by every operation.
    static const FailureTexts& failureTexts();
    // The opening's: its own rules for 403 and 409, then the shared ones.
    static const FailureTexts& openFailureTexts();
    // The tax server had the Z report already.
    static bool isZReportAlreadyRegistered(const ApiError& error);

private:
    // One POST each, as sendZReport and syncPendingFiscalShifts send it.
    QCoro::Task<FiscalResponse> postZReport();
    QCoro::Task<FiscalSyncResponse> postSyncPending();

    Logger _log{QStringLiteral("SessionRemoteDataSource")};
    ApiClient& _client;
};

// The error text of an answer body: "message" (a list joined with "; "), else "error", else "".
QString serverErrorText(const QJsonObject& body);

// The rows of a sales report that belong to the period, register and shift asked for; order kept.
QList<ShiftSalesSummary> pickShiftsForReport(const QList<ShiftSalesSummary>& rows, const QDateTime& periodEnd,
                                                  const QDateTime& periodStart, std::optional<qint64> cashRegisterId,
                                                  std::optional<qint64> shiftId);

}  // namespace quenla
