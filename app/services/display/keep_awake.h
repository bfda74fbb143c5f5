#pragma once

#include <memory>

namespace quenla {

// Keeps the display from sleeping while a screen needs it (the kitchen board). Failures are
// ignored: a display that sleeps anyway is no reason to stop.
class KeepAwake {
public:
    virtual ~KeepAwake() = default;
    virtual void hold() = 0;
    virtual void release() = 0;
};

// The platform's: Windows' execution state; elsewhere the session bus's screen saver when one
// answers, else nothing.
std::shared_ptr<KeepAwake> platformKeepAwake();

}  // namespace quenla
