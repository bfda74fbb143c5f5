/*
 * Reduces the back office's list of offline cash registers to three facts: whether the state is
 * known, whether the list has entries, and the shortest time left.
 */
#include "data/models/fiscal_offline_state.h"

#include "core/errors/exceptions.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

namespace quenla {

FiscalOfflineState FiscalOfflineState::fromJson(const QJsonObject& json) {
    const QJsonValue registersValue = json.value(QStringLiteral("kasy"));
    QJsonArray registers;
    if (registersValue.isArray()) registers = registersValue.toArray();
    else if (!registersValue.isUndefined() && !registersValue.isNull())
        throw FormatException(QStringLiteral("Expected a list under \"kasy\""));

    FiscalOfflineState state;
    const QJsonValue known = json.value(QStringLiteral("izvestno"));
    state.known = known.isBool() && known.toBool();
    // Counts every entry, even one skipped below, so offline can be true while minutesLeft stays
    // empty.
    state.offline = !registers.isEmpty();
    for (const QJsonValue& cashRegister : registers) {
        if (!cashRegister.isObject()) continue;
        const QJsonValue minutes = cashRegister.toObject().value(QStringLiteral("zalyshylosHvylyn"));
        if (!minutes.isDouble() || !std::isfinite(minutes.toDouble())) continue;
        const auto truncated = static_cast<qint64>(std::trunc(minutes.toDouble()));
        // The first usable entry sets the value and later ones can only lower it: 90.7 and then
        // 45.2 give 90, then 45.
        state.minutesLeft = state.minutesLeft ? std::min(*state.minutesLeft, truncated) : truncated;
    }
    return state;
}

}  // namespace quenla
