#pragma once

#include "state/provider.h"

#include <QCoroTask>

#include <memory>

class QQuickItem;

namespace quenla {

// The shift dialogs the road into a session needs: the open-shift offer after a PIN login and
// the close-shift dialog when the own register is left or a shift ends. `host` is any item of
// the window the dialog is shown over.
class ShiftDialogs {
public:
    virtual ~ShiftDialogs() = default;
    // True when a shift was opened.
    virtual QCoro::Task<bool> offerOpenShift(QQuickItem* host) = 0;
    // True only when the register shift was closed; with `navigateAfterClose` the dialog goes
    // to the lock screen itself after a close.
    virtual QCoro::Task<bool> closeShift(QQuickItem* host, bool navigateAfterClose) = 0;
};

// Shows nothing: no shift is opened and none is closed.
class NoShiftDialogs final : public ShiftDialogs {
public:
    QCoro::Task<bool> offerOpenShift(QQuickItem* host) override;
    QCoro::Task<bool> closeShift(QQuickItem* host, bool navigateAfterClose) override;
};

// The open-shift and close-shift dialogs of the till.
class ShiftDialogWindows final : public ShiftDialogs {
public:
    QCoro::Task<bool> offerOpenShift(QQuickItem* host) override;
    QCoro::Task<bool> closeShift(QQuickItem* host, bool navigateAfterClose) override;
};

extern const state::Provider<ShiftDialogs> shiftDialogsProvider;

}  // namespace quenla
