#pragma once

#include "locator/locator.h"
#include "prefs/preferences_store.h"

#include <functional>
#include <memory>

namespace quenla {

// The one process-wide locator of long-lived services.
locator::Locator& serviceLocator();

// What start-up hands over to the registrations.
struct DependencyInputs {
    std::shared_ptr<prefs::PreferencesStore> preferences;
};

// Fills the locator once, during start-up. Throws when an awaited step fails; the
// registrations after it are then not made.
void setupDependencyInjection(const DependencyInputs& inputs);

}  // namespace quenla
