#include "core/errors/entry_guard.h"

#include "core/errors/crash_trail.h"
#include "core/utils/logger.h"

namespace quenla::detail {

namespace {
const Logger kLog(QStringLiteral("EntryPoint"));
}  // namespace

void reportEntryFailure(const char* where, std::exception_ptr error) noexcept {
    try {
        QString entry;
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            entry = crashLogLine(e);
        } catch (...) {
            entry = crashLogLine(QStringLiteral("unknown"), QStringLiteral("non-standard exception"));
        }
        kLog.error(QString::fromUtf8(where) + QStringLiteral(" failed: ") + entry);
        writeCrashToDeviceLog(entry);
    } catch (...) {
        // Logging itself failed; nothing is left to tell.
    }
}

}  // namespace quenla::detail
