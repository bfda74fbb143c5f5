#pragma once

#include "data/models/auth_model.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace quenla {

// The mark of a shift open or close whose outcome the register list could not tell.
inline const QString kShiftOutcomeUnknown = QStringLiteral("OUTCOME_UNKNOWN");
// The mark of an open or close whose answer was lost while the register list shows it done: done
// by this till, or by another till of the register, nothing tells which. The till takes the
// register's shift as the list shows it.
inline const QString kShiftHereOrElsewhere = QStringLiteral("HERE_OR_ELSEWHERE");

// The back office's registers, each with its open shifts (GET "/cashRegisters"); throws when the
// list cannot be read.
using RegisterListRead = std::function<QCoro::Task<QList<CashRegister>>()>;

// What tells an open or a close of a register's shift whose answer may hide it made: the
// register list, this till's register and the shift open on it here before the change went.
// Without a list nothing can be read back.
struct RegisterEvidence {
    RegisterListRead registers;
    qint64 cashRegisterId = 0;
    std::optional<qint64> openBefore;
};

// After an open whose answer may hide it made: the shift the list shows open on the register
// now, when it is not the one open before; none when it shows none new. Throws when the list
// cannot be read or does not name the register.
QCoro::Task<std::optional<Shift>> shiftOpenedThere(RegisterEvidence evidence);
// After a close of the shift open before: true when the list shows the register with another
// shift or none; none when it still shows that shift. Throws as shiftOpenedThere, and without
// a shift open before.
QCoro::Task<std::optional<bool>> shiftClosedThere(RegisterEvidence evidence);

}  // namespace quenla
