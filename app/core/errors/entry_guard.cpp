/*
 * Passes what guardEntry catches on to reportCaughtError, under the component name "EntryPoint".
 */
#include "core/errors/entry_guard.h"

#include "core/errors/crash_trail.h"

namespace quenla::detail {

void reportEntryFailure(const char* where, std::exception_ptr error) noexcept {
    reportCaughtError(QStringLiteral("EntryPoint"), QString::fromUtf8(where), std::move(error));
}

}  // namespace quenla::detail
