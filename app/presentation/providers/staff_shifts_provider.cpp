/*
 * Loads the list of staff shifts and closes single shifts, publishing the progress, the list and
 * the error text through one StaffShiftsState. A load marks the state as loading, awaits the data
 * source and then stores either the new list or an error. A close runs through changeOutcome and,
 * when it was made or its outcome is unknown, repeats the load before it answers. The providers
 * build the notifier over the service locator's data source and derive the right to manage shifts
 * from the session.
 */
#include "presentation/providers/staff_shifts_provider.h"

#include "core/di/service_locator.h"
#include "core/errors/failure_text.h"
#include "core/utils/json_readers.h"
#include "core/utils/logger.h"
#include "data/repositories/change_outcome.h"
#include "domain/access/staff_permissions.h"

namespace quenla {

namespace {
const Logger kStaffShiftsNotifierLog(QStringLiteral("StaffShiftsNotifier"));
}

const state::Provider<StaffShiftRemoteDataSource> staffShiftDataSourceProvider{
    QStringLiteral("staffShiftDataSourceProvider"), [](state::ProviderContainer&) {
        // The locator owns it for the whole process.
        return std::shared_ptr<StaffShiftRemoteDataSource>(&serviceLocator().get<StaffShiftRemoteDataSource>(),
                                                           [](StaffShiftRemoteDataSource*) {});
    }};

StaffShiftsState StaffShiftsState::copyWith(std::optional<QList<StaffShift>> shifts, std::optional<bool> isLoading,
                                            std::optional<QString> error) const {
    return {shifts ? std::move(*shifts) : this->shifts, isLoading.value_or(this->isLoading), std::move(error)};
}

StaffShiftsNotifier::StaffShiftsNotifier(StaffShiftRemoteDataSource& dataSource)
    : StateNotifier(StaffShiftsState{}), _dataSource(dataSource) {}

QCoro::Task<void> StaffShiftsNotifier::loadStaffShifts() {
    // Giving no error clears the one left by an earlier attempt, while the list already held stays
    // in the state during the load.
    setState(state().copyWith(std::nullopt, true));
    std::exception_ptr failure;
    try {
        QList<StaffShift> shifts = co_await _dataSource.getStaffShifts();
        // Counted before the list is moved into the state on the next line; afterwards its size
        // could not be relied on for the log.
        const qsizetype count = shifts.size();
        setState(state().copyWith(std::move(shifts), false));
        kStaffShiftsNotifierLog.info(QStringLiteral("Loaded %1 staff shifts").arg(count));
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    kStaffShiftsNotifierLog.error(QStringLiteral("Error loading staff shifts - ") + describeError(failure));
    // The list from the last successful load is kept; only the loading flag and the error change.
    setState(state().copyWith(std::nullopt, false, failureMessage(failure)));
}

QCoro::Task<bool> StaffShiftsNotifier::closeStaffShift(qint64 staffId, qint64 staffShiftId) {
    kStaffShiftsNotifierLog.info(QStringLiteral("Closing staff shift ID: %1 (staff: %2)").arg(staffShiftId).arg(staffId));
    // The answer is itself the verdict: true means the close was made. A false one brings no words
    // of its own.
    const std::function<bool(const bool&)> made = [](const bool& done) { return done; };
    const std::function<std::optional<QString>(const bool&)> words = [](const bool&) { return std::optional<QString>(); };
    const Result<bool> closed = co_await changeOutcome<bool>(_dataSource.closeStaffShift(CloseStaffShiftRequest{staffShiftId}),
                                                             QStringLiteral("close staff shift %1").arg(staffShiftId),
                                                             kStaffShiftsNotifierLog, made, words);
    if (closed) {
        // The result speaks for the close alone: if this reload fails, its error is in the state
        // and the answer is still true.
        co_await loadStaffShifts();
        co_return true;
    }
    if (is<OutcomeUnknownFailure>(closed.error())) {
        // Closed there now, here or at another till, or not known: the list as it is now.
        co_await loadStaffShifts();
    }
    // Set after the reload, because loadStaffShifts clears the error when it starts and again when
    // it succeeds, so a message set earlier would be lost. If the reload failed too, this message
    // replaces its error.
    setState(state().copyWith(std::nullopt, std::nullopt, failureMessage(closed.error())));
    co_return false;
}

bool canManageStaffShifts(const std::optional<SessionContext>& session) { return mayOpenShifts(session); }

const state::Provider<StaffShiftsNotifier> staffShiftsProvider{
    QStringLiteral("staffShiftsProvider"), [](state::ProviderContainer& container) {
        return std::make_shared<StaffShiftsNotifier>(container.read(staffShiftDataSourceProvider));
    }};
const state::Provider<state::StateNotifier<bool>> canManageStaffShiftsProvider{
    QStringLiteral("canManageStaffShiftsProvider"),
    [](state::ProviderContainer& container) -> std::shared_ptr<state::StateNotifier<bool>> {
        SessionSource& session = container.read(sessionSourceProvider);
        // The lambda keeps the session source by reference, so that source must outlive the
        // derived notifier.
        return std::make_shared<state::DerivedNotifier<bool>>(
            [&session] { return canManageStaffShifts(session.state()); }, session);
    }};

}  // namespace quenla
