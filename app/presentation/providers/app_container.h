#pragma once

#include "state/provider.h"

namespace quenla {

// The process-wide scope of the state holders. Start-up overrides the holders that need the
// preferences store; tests may swap in a container of their own.
state::ProviderContainer& appContainer();
// Installs a container for the process (tests); nullptr goes back to the process's own.
void setAppContainer(state::ProviderContainer* container);

}  // namespace quenla
