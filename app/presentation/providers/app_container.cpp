/*
 * Hands out the installed provider container, or else one of its own, built on first use.
 */
#include "presentation/providers/app_container.h"

namespace quenla {

namespace {
// Not owned: whoever installs a container keeps it alive.
state::ProviderContainer* gInstalled = nullptr;
}

state::ProviderContainer& appContainer() {
    static state::ProviderContainer own;
    return gInstalled ? *gInstalled : own;
}

void setAppContainer(state::ProviderContainer* container) { gInstalled = container; }

}  // namespace quenla
