/*
 * Stores or clears the reason before changed() goes out, and copies it before clearing so the
 * caller still receives it.
 */
#include "core/network/sessiya_oborvana.h"

namespace quenla {

void SessiyaOborvana::oborvat(PoteryaDostupa reason) {
    if (_value == reason) return;
    _value = reason;
    emit changed();
}

std::optional<PoteryaDostupa> SessiyaOborvana::zabrat() {
    const std::optional<PoteryaDostupa> taken = _value;
    if (_value) {
        _value.reset();
        emit changed();
    }
    return taken;
}

}  // namespace quenla
