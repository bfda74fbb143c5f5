/*
 * Updates the held reason before emitting changed(), so a listener that calls value() from the
 * signal sees the new state.
 */
#include "core/network/session_cut_off.h"

namespace quenla {

void SessionCutOff::cutOff(AccessLoss reason) {
    if (_value == reason) return;
    _value = reason;
    emit changed();
}

std::optional<AccessLoss> SessionCutOff::take() {
    const std::optional<AccessLoss> taken = _value;
    if (_value) {
        _value.reset();
        emit changed();
    }
    return taken;
}

}  // namespace quenla
