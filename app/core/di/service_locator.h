#pragma once

#include "locator/locator.h"

namespace quenla {

// The one process-wide locator of long-lived services. The composition root fills it
// (setupDependencyInjection, app/composition).
locator::Locator& serviceLocator();

}  // namespace quenla
