#pragma once

#include "prefs/preferences_store.h"
#include "securestore/secure_store.h"

#include <functional>
#include <memory>

namespace quenla {

// What start-up hands over to the registrations.
class BoxStoreService;
class ConnectivitySource;
class RunnerDeltaCalculator;

struct DependencyInputs {
    std::shared_ptr<prefs::PreferencesStore> preferences;
    std::shared_ptr<securestore::SecureStore> secureStore;
    // Initialised by start-up; each box opens on its first use (start-up opens them after the
    // first frame). Left out in tests that need no boxes.
    BoxStoreService* boxes = nullptr;
    // The connectivity source; the platform's own when none is given.
    std::function<std::unique_ptr<ConnectivitySource>()> connectivitySource;
    // The kitchen-runner memory start-up has loaded; without it one over the preferences store
    // is built on first use (its users load it before they read it).
    std::shared_ptr<RunnerDeltaCalculator> runnerDelta;
};

// Fills the service locator once, during start-up. Throws when an awaited step fails; the
// registrations after it are then not made.
void setupDependencyInjection(const DependencyInputs& inputs);

}  // namespace quenla
