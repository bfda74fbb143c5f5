#pragma once

#include "core/utils/logger.h"
#include "state/provider.h"

#include <exception>

namespace quenla {

// The process-wide scope of the state holders. Start-up overrides the holders that need the
// preferences store; tests may swap in a container of their own.
state::ProviderContainer& appContainer();
// Installs a container for the process (tests); nullptr goes back to the process's own.
void setAppContainer(state::ProviderContainer* container);

// The provider's object, or none when it cannot be made here (a test without it); `log` names it.
template <class T>
T* readOrNone(state::ProviderContainer& container, const state::Provider<T>& provider, const Logger& log) {
    try {
        return &container.read(provider);
    } catch (const std::exception& e) {
        log.info(QStringLiteral("No %1: %2").arg(provider.name(), QString::fromUtf8(e.what())));
        return nullptr;
    }
}

// What `read` gives, or `fallback` where a holder cannot be had (a view without the start-up).
template <class T, class Read>
T quietly(T fallback, Read read) {
    try {
        return read();
    } catch (...) {
        return fallback;
    }
}

}  // namespace quenla
