#pragma once

#include "core/errors/access_loss.h"

#include <QObject>

#include <optional>

namespace quenla {

// The signal that a staff member's access was withdrawn: holds the reason until the lock
// screen takes it. One instance for the process.
class SessionCutOff : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    std::optional<AccessLoss> value() const { return _value; }
    // Holds `reason`; listeners hear of it only when it differs from the value held.
    void cutOff(AccessLoss reason);
    // Returns the held reason and clears it.
    std::optional<AccessLoss> take();

signals:
    void changed();

private:
    std::optional<AccessLoss> _value;
};

}  // namespace quenla
