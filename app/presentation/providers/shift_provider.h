#pragma once

#include "core/di/service_locator.h"
#include "data/datasources/remote/session_remote_data_source.h"
#include "data/models/auth_model.h"
#include "data/models/shift_responses.h"
#include "domain/usecases/shift/close_shift_use_case.h"
#include "domain/usecases/shift/open_shift_use_case.h"
#include "presentation/providers/session_provider.h"
#include "services/auth/auth_service.h"
#include "state/provider.h"
#include "state/state_notifier.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quenla {

struct ShiftState {
    bool isLoading = false;
    bool isSyncingFiscal = false;
    bool hasPendingFiscalShifts = false;
    int pendingFiscalCount = 0;
    bool fiscalCheckFailed = false;
    // The failed check found no network: a time-out, a network failure or a 502, 503 or 504.
    bool fiscalCheckOffline = false;
    // The shift last opened or reused through this holder; none after a close.
    std::optional<Shift> currentShift;
    std::optional<QString> error;
    // The last open, reuse or close whose answer was lost while the register list shows it done,
    // here or at another till of the register: the till took the shift as listed, and says so.
    bool doneHereOrElsewhere = false;

    bool operator==(const ShiftState&) const = default;
    // Copy-with: copy the value and assign the fields (optional ones may go back to none).
    QString toString() const;
};

// The outcome of a sync of pending fiscal shifts.
struct FiscalSyncOutcome {
    qint64 failed = 0;
    QString message;
    bool success = false;
    qint64 synced = 0;

    bool operator==(const FiscalSyncOutcome&) const = default;
};

// The register list (RegisterListRead) through the login service: what tells the shift open on a
// register after an "already open" refusal that names none, and whether an open or a close whose
// answer may hide it was made.
RegisterListRead registerListOf(AuthService& auth);

// The one owner of cash-register shift changes. Every opened, reused or closed shift goes to the
// session holder, which stays the single source of the current shift. No operation throws.
class ShiftNotifier : public state::StateNotifier<ShiftState> {
public:
    ShiftNotifier(OpenShiftUseCase& openShift, CloseShiftUseCase& closeShift, SessionRemoteDataSource& dataSource,
                  SessionNotifier& session, RegisterListRead registers);
    ~ShiftNotifier() override;

    QCoro::Task<bool> openShift(double startSum, QList<qint64> legalEntityIds, std::optional<QString> comment = std::nullopt,
                                std::optional<QList<FiscalShiftEntityData>> fiscalData = std::nullopt);
    QCoro::Task<bool> reuseFiscalShift(std::optional<QString> comment, double startSum);
    QCoro::Task<bool> closeShift(bool closeStaffShift, std::optional<QString> comment, double endSum);
    // The number of pending fiscal shifts; 0 after a failed check.
    QCoro::Task<int> checkPendingFiscalShifts();
    QCoro::Task<FiscalSyncOutcome> syncPendingFiscalShifts();

    // The shift the register list shows open on the session's register, taken as the session's
    // (another till opened it); false when it shows none or cannot be read.
    QCoro::Task<bool> takeOpenShiftThere();

    // A closed copy of a shift: same id and start time, "CLOSED" now, no end time, no Z report.
    static Shift closedCopy(const Shift& shift);

private:
    // The session and this state take the shift, then the session is refreshed.
    QCoro::Task<> adoptShift(Shift shift);
    QCoro::Task<void> learnAlreadyOpenShift(std::optional<Shift> fromAnswer);
    // The shift open on the register by the register list; none when none is or it cannot be read.
    QCoro::Task<std::optional<Shift>> openShiftThere(qint64 cashRegisterId);
    // What reads an open or a close of the session's register back: the register list, the
    // register and the shift open on it before.
    RegisterEvidence evidence() const;
    void update(const std::function<void(ShiftState&)>& change);

    OpenShiftUseCase& _openShift;
    CloseShiftUseCase& _closeShift;
    SessionRemoteDataSource& _dataSource;
    SessionNotifier& _session;
    RegisterListRead _registers;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

extern const state::Provider<ShiftNotifier> shiftProvider;

}  // namespace quenla
