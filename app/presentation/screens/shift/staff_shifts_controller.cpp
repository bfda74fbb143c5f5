/*
 * Shows open staff shifts as row maps for QML and runs the close of one shift as a coroutine. A
 * change in the shift holder or the session rebuilds the cached rows, and a single signal makes
 * QML read the properties again. A close request goes from the row's id to closeShift, which
 * checks whose shift it is and the permission, puts up the question, waits for answerConfirm and
 * then asks the holder to close. bind has to come first, since without a container the rows stay
 * empty and loads and requests do nothing.
 */
#include "presentation/screens/shift/staff_shifts_controller.h"

#include "core/errors/entry_guard.h"
#include "core/localization/localization.h"
#include "core/utils/date_time_utils.h"
#include "core/utils/detached_task.h"
#include "presentation/providers/app_container.h"
#include "presentation/providers/session_provider.h"
#include "presentation/providers/staff_shifts_provider.h"
#include "presentation/widgets/common/toast_notification.h"

#include <QCoroSignal>
#include <QPointer>
#include <QTimer>

namespace quenla {

QString staffBadge(const QString& fullName) {
    return fullName.isEmpty() ? QStringLiteral("?") : fullName.left(1).toUpper();
}

StaffShiftsController::StaffShiftsController(QObject* parent) : ShiftDialogController(parent) {}

StaffShiftsController::~StaffShiftsController() = default;

// Keeps only a pointer, so the container has to outlive the controller. Meant to be called once,
// as each call adds two more subscriptions. The direct rebuild shows what the holders already have
// while the load is still to come.
void StaffShiftsController::bind(state::ProviderContainer& container) {
    _container = &container;
    auto rebuild = [this](const auto&, const auto&) { rebuildRows(); };
    _watches.push_back(container.read(staffShiftsProvider).listen(rebuild));
    _watches.push_back(container.read(sessionSourceProvider).listen(rebuild));
    rebuildRows();
    // A separate task, so that every opening shows fresh data.
    QTimer::singleShot(0, this, &StaffShiftsController::load);
}

// Empty without a container or a session. Then no row is marked as own, and the own-shift test in
// closeShift is passed over, which leaves the permission test to decide.
std::optional<qint64> StaffShiftsController::ownId() const {
    if (!_container) return std::nullopt;
    const auto& session = _container->read(sessionSourceProvider).state();
    return session ? std::optional<qint64>(session->user.id) : std::nullopt;
}

bool StaffShiftsController::isLoading() const { return _container && _container->read(staffShiftsProvider).state().isLoading; }

bool StaffShiftsController::hasError() const {
    return _container && _container->read(staffShiftsProvider).state().error.has_value();
}

QVariantList StaffShiftsController::rows() const { return _rows; }

// Builds the list anew each time. The texts, the work time among them, are worked out here and
// stay as they are until the next rebuild.
void StaffShiftsController::rebuildRows() {
    _rows.clear();
    if (_container) {
        const std::optional<qint64> own = ownId();
        for (const StaffShift& shift : _container->read(staffShiftsProvider).state().shifts) {
            const QString name = shift.fullName();
            _rows << QVariantMap{
                {QStringLiteral("id"), shift.id},
                {QStringLiteral("name"), name},
                {QStringLiteral("badge"), staffBadge(name)},
                {QStringLiteral("own"), own && *own == shift.staffId},
                {QStringLiteral("date"),
                 DateTimeUtils::formatDateTimeStringsToLocalDate(shift.openDate, shift.openTime, shift.openDate)},
                {QStringLiteral("time"), DateTimeUtils::formatDateTimeStringsToLocalTime(shift.openDate, shift.openTime)},
                {QStringLiteral("workTime"), DateTimeUtils::workTimeSinceDateTimeStrings(shift.openDate, shift.openTime)},
            };
        }
    }
    // Sent even when the rows came out the same, because isLoading and hasError are read live from
    // the holder and this is their only signal.
    emit changed();
}

void StaffShiftsController::load() {
    guardEntry("StaffShifts.load", [&] {
        if (_container) startDetached(_container->read(staffShiftsProvider).loadStaffShifts(), QStringLiteral("StaffShifts: loading"));
    });
}

void StaffShiftsController::requestClose(qint64 staffShiftId) {
    guardEntry("StaffShifts.requestClose", [&] {
        // One question at a time: _answer and _confirmName have room for a single shift, so a
        // request made while the question is open is dropped.
        if (!_container || _confirmOpen) return;
        for (const StaffShift& shift : _container->read(staffShiftsProvider).state().shifts) {
            if (shift.id == staffShiftId) {
                startDetached(closeShift(shift), QStringLiteral("StaffShifts: closing a staff shift"));
                return;
            }
        }
    });
}

void StaffShiftsController::answerConfirm(bool confirmed) {
    guardEntry("StaffShifts.answerConfirm", [&] {
        // One answer per question: the waiting flow resumes later, from the event loop.
        if (!_confirmOpen) return;
        // Cleared before the signals go out, so a handler that calls back into this method finds
        // no open question and returns.
        _confirmOpen = false;
        emit changed();
        emit confirmAnswered(confirmed);
        if (_answer) _answer->give(confirmed);
    });
}

// Takes the shift by value, because the holder's list can be replaced while this coroutine waits
// for the answer or for the close.
QCoro::Task<void> StaffShiftsController::closeShift(StaffShift shift) {
    QPointer<StaffShiftsController> self(this);
    state::ProviderContainer& container = *_container;
    const std::optional<qint64> own = ownId();
    if (own && *own == shift.staffId) {
        ToastNotification::warning(translate(QStringLiteral("staffShifts.cannotCloseOwnShift")));
        emit closeEnded();
        co_return;
    }
    if (!container.read(canManageStaffShiftsProvider).state()) {
        ToastNotification::warning(translate(QStringLiteral("permissions.noOpenShift")));
        emit closeEnded();
        co_return;
    }
    // Name and flag are both set before the signal, so QML never shows the question with the name
    // of the previous shift.
    _confirmName = shift.fullName();
    _confirmOpen = true;
    emit changed();
    auto* answer = new OneAnswer(this);
    _answer = answer;
    const bool confirmed = (co_await qCoro(answer, &OneAnswer::given)).toBool();
    answer->deleteLater();
    if (!self) co_return;
    if (!confirmed) {
        emit closeEnded();
        co_return;
    }
    StaffShiftsNotifier& holder = container.read(staffShiftsProvider);
    const bool closed = co_await holder.closeStaffShift(shift.staffId, shift.id);
    // When the dialog has finished or gone during the request, its outcome is not announced and
    // closeEnded is not sent.
    if (!self || isFinished()) co_return;
    // The holder's error is compared as text, so the unknown outcome is recognised only if the
    // holder stored the translation of this same key.
    const QString unknown = translate(QStringLiteral("errors.outcomeUnknown"));
    if (closed) {
        ToastNotification::success(
            translate(QStringLiteral("staffShifts.shiftClosed"), {{QStringLiteral("name"), shift.fullName()}}));
    } else if (holder.state().error == unknown) {
        // It may have been closed, here or at another till: the list shows how it stands.
        ToastNotification::warning(unknown);
    } else {
        ToastNotification::error(translate(QStringLiteral("staffShifts.closeError")));
    }
    emit closeEnded();
}

QCoro::Task<void> showStaffShifts(QQuickItem* host) {
    // A named function: a temporary inside the awaited call is destroyed twice by g++ 12.
    const std::function<void(ShiftDialogController&)> prepare = [](ShiftDialogController& c) {
        if (auto* controller = qobject_cast<StaffShiftsController*>(&c)) controller->bind(appContainer());
    };
    co_await showShiftDialog(host, QStringLiteral("StaffShiftsModal.qml"), prepare);
}

}  // namespace quenla
