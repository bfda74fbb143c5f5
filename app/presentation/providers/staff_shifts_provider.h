#pragma once

#include "data/datasources/remote/staff_shift_remote_data_source.h"
#include "data/models/session_context.h"
#include "data/models/staff_shift.h"
#include "presentation/providers/session_source_provider.h"
#include "state/provider.h"
#include "state/state_notifier.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

namespace quenla {

struct StaffShiftsState {
    QList<StaffShift> shifts;
    bool isLoading = false;
    std::optional<QString> error;

    bool operator==(const StaffShiftsState&) const = default;
    // `shifts` and `isLoading` keep their values when not given; `error` is replaced on every copy.
    StaffShiftsState copyWith(std::optional<QList<StaffShift>> shifts = std::nullopt,
                              std::optional<bool> isLoading = std::nullopt,
                              std::optional<QString> error = std::nullopt) const;
};

// The open staff shifts behind the staff shifts modal. Failures never escape: they become `error`.
class StaffShiftsNotifier : public state::StateNotifier<StaffShiftsState> {
public:
    explicit StaffShiftsNotifier(StaffShiftRemoteDataSource& dataSource);

    QCoro::Task<void> loadStaffShifts();
    // True only after the reload that follows a successful close has finished. A close that may
    // have been made (closed there now, here or at another till) reloads the list too and is false
    // with the error of an unknown outcome. The staff id only names the shift's owner in the log.
    QCoro::Task<bool> closeStaffShift(qint64 staffId, qint64 staffShiftId);

private:
    StaffShiftRemoteDataSource& _dataSource;
};

// The right to close another staff member's shift: the role's open-shift right; none without a session.
bool canManageStaffShifts(const std::optional<SessionContext>& session);

// The service locator's staff-shift client.
extern const state::Provider<StaffShiftRemoteDataSource> staffShiftDataSourceProvider;

extern const state::Provider<StaffShiftsNotifier> staffShiftsProvider;

extern const state::Provider<state::StateNotifier<bool>> canManageStaffShiftsProvider;

}  // namespace quenla
