#pragma once

#include "core/errors/poterya_dostupa.h"

#include <QObject>

#include <optional>

namespace quenla {

// The signal that a staff member's access was withdrawn: holds the reason until the lock
// screen takes it. One instance for the process.
class SessiyaOborvana : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    std::optional<PoteryaDostupa> value() const { return _value; }
    // Holds `reason`; listeners hear of it only when it differs from the value held.
    void oborvat(PoteryaDostupa reason);
    // Returns the held reason and clears it.
    std::optional<PoteryaDostupa> zabrat();

signals:
    void changed();

private:
    std::optional<PoteryaDostupa> _value;
};

}  // namespace quenla
