#pragma once

#include "core/network/api_client.h"
#include "core/utils/logger.h"
#include "data/models/auth_model.h"
#include "data/models/staff_shift.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <exception>

namespace quenla {

// The back office's staff-shift endpoints, and the forced close of a fiscal cash-register shift.
class StaffShiftRemoteDataSource {
public:
    virtual ~StaffShiftRemoteDataSource() = default;

    // The open staff shifts, in the order of the answer; unreadable ones are logged and skipped.
    virtual QCoro::Task<QList<StaffShift>> getStaffShifts() = 0;
    virtual QCoro::Task<bool> closeStaffShift(CloseStaffShiftRequest request) = 0;
    // Sent with the institution only, so that it works while nobody is logged in.
    virtual QCoro::Task<CloseAllShiftsResponse> closeAllShifts(QString institutionToken) = 0;
    virtual QCoro::Task<void> forceCloseFiscalShift(qint64 cashRegisterId, QString institutionToken, qint64 shiftId,
                                                    double amount) = 0;
};

class StaffShiftRemoteDataSourceImpl : public StaffShiftRemoteDataSource {
public:
    explicit StaffShiftRemoteDataSourceImpl(ApiClient& client) : _client(client) {}

    QCoro::Task<QList<StaffShift>> getStaffShifts() override;
    QCoro::Task<bool> closeStaffShift(CloseStaffShiftRequest request) override;
    QCoro::Task<CloseAllShiftsResponse> closeAllShifts(QString institutionToken) override;
    QCoro::Task<void> forceCloseFiscalShift(qint64 cashRegisterId, QString institutionToken, qint64 shiftId,
                                            double amount) override;

    // The texts of a failed request (transportFailure), shared by the four operations.
    static const FailureTexts& failureTexts();

private:
    // The close request itself, once.
    QCoro::Task<bool> sendClose(CloseStaffShiftRequest closeRequest);
    // The close-all and force-close requests, once each.
    QCoro::Task<CloseAllShiftsResponse> sendCloseAll(QString institutionToken);
    QCoro::Task<void> sendForceClose(qint64 cashRegisterId, QString institutionToken, qint64 shiftId, double amount);
    // GET "/cashRegisters" with the institution alone: the registers with their open shifts.
    QCoro::Task<QList<CashRegister>> cashRegisters(QString institutionToken);

    Logger _log{QStringLiteral("StaffShiftRemoteDataSource")};
    ApiClient& _client;
};

}  // namespace quenla
