#pragma once

#include <QJsonObject>

#include <optional>

namespace quenla {

// The offline state of the institution's software cash registers, as the back office reports it.
struct FiscalOfflineState {
    // The back office knows the state; only then do the other two fields count.
    bool known = false;
    // At least one cash register works offline.
    bool offline = false;
    // The least number of minutes of offline work left over all offline registers.
    std::optional<qint64> minutesLeft;

    bool operator==(const FiscalOfflineState&) const = default;

    // Not known, not offline, no minutes.
    static FiscalOfflineState unknown() { return {}; }
    // The answer of the offline-state request. A "kasy" that is present but not a list throws
    // FormatException.
    static FiscalOfflineState fromJson(const QJsonObject& json);
};

}  // namespace quenla
