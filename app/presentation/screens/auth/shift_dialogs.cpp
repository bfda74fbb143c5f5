#include "presentation/screens/auth/shift_dialogs.h"

namespace quenla {

QCoro::Task<bool> NoShiftDialogs::offerOpenShift(QQuickItem*) { co_return false; }

QCoro::Task<bool> NoShiftDialogs::closeShift(QQuickItem*, bool) { co_return false; }

}  // namespace quenla
