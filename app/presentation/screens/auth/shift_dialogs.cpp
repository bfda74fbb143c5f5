/*
 * Puts the open-shift and close-shift dialogs behind the ShiftDialogs interface, next to an
 * implementation that answers no to both. Callers reach the dialogs through shiftDialogsProvider
 * and get a plain yes or no.
 */
#include "presentation/screens/auth/shift_dialogs.h"

#include "presentation/screens/shift/close_shift_controller.h"
#include "presentation/screens/shift/open_shift_controller.h"

namespace quenla {

QCoro::Task<bool> NoShiftDialogs::offerOpenShift(QQuickItem*) { co_return false; }

QCoro::Task<bool> NoShiftDialogs::closeShift(QQuickItem*, bool) { co_return false; }

QCoro::Task<bool> ShiftDialogWindows::offerOpenShift(QQuickItem* host) {
    // An empty answer counts as "no shift opened", so the caller goes on as after a refusal.
    const std::optional<bool> answer = co_await showOpenShift(host);
    co_return answer.value_or(false);
}

QCoro::Task<bool> ShiftDialogWindows::closeShift(QQuickItem* host, bool navigateAfterClose) {
    const std::optional<bool> answer = co_await showCloseShift(host, navigateAfterClose);
    co_return answer.value_or(false);
}

const state::Provider<ShiftDialogs> shiftDialogsProvider{
    QStringLiteral("shiftDialogsProvider"),
    [](state::ProviderContainer&) -> std::shared_ptr<ShiftDialogs> { return std::make_shared<ShiftDialogWindows>(); }};

}  // namespace quenla
