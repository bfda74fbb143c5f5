#pragma once

#include "core/di/service_locator.h"
#include "core/network/session_cut_off.h"
#include "data/models/session_context.h"
#include "state/provider.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

class QQuickItem;

namespace quenla {

class FiscalShiftCloseController;

// The register shift a logout leaves open at the back office.
struct ShiftLeftOpen {
    QString registerName;
    qint64 shiftId = 0;
    bool operator==(const ShiftLeftOpen&) const = default;
};

// The open shift of the session's register; none without a session or an open shift.
std::optional<ShiftLeftOpen> shiftLeftOpen(const std::optional<SessionContext>& session);

// The dialogs the lock screen asks through, each shown over the window of `host`.
class LockPrompts {
public:
    // logout: the lock screen's; menuLogout: the more tab's, after the PIN.
    enum class Question { logout, forceLogoutAll, menuLogout };

    virtual ~LockPrompts() = default;
    // The confirmation of logout or of the force close; false on cancel or a tap outside. A
    // logout that leaves a shift open names it (`open`).
    virtual QCoro::Task<bool> ask(QQuickItem* host, Question question, std::optional<ShiftLeftOpen> open) = 0;
    // The PIN confirmation of a privileged action; `purpose` is already translated.
    virtual QCoro::Task<bool> confirmPin(QQuickItem* host, QString purpose) = 0;
    // The closing dialog of one fiscal shift, bound to `controller`; its answer.
    virtual QCoro::Task<bool> closeFiscalShift(QQuickItem* host, FiscalShiftCloseController& controller) = 0;
};

// The dialogs of the application's QML.
class QmlLockPrompts final : public LockPrompts {
public:
    QCoro::Task<bool> ask(QQuickItem* host, Question question, std::optional<ShiftLeftOpen> open) override;
    QCoro::Task<bool> confirmPin(QQuickItem* host, QString purpose) override;
    QCoro::Task<bool> closeFiscalShift(QQuickItem* host, FiscalShiftCloseController& controller) override;
};

extern const state::Provider<LockPrompts> lockPromptsProvider;

// The process's access-loss signal from the service locator.
extern const state::Provider<SessionCutOff> sessionCutOffProvider;

}  // namespace quenla
