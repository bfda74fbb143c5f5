/*
 * Keeps the locator in a function-local static, built on the first call.
 */
#include "core/di/service_locator.h"

namespace quenla {

locator::Locator& serviceLocator() {
    static locator::Locator instance;
    return instance;
}

}  // namespace quenla
