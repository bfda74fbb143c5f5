#include "core/utils/detached_task.h"

#include "core/errors/crash_trail.h"
#include "core/utils/logger.h"

#include <typeinfo>

namespace quenla {

namespace {
const Logger kLog(QStringLiteral("DetachedTask"));
int gRunning = 0;
}  // namespace

namespace detail {

void detachedTaskStarted() { ++gRunning; }

void detachedTaskEnded() { --gRunning; }

void reportDetachedFailure(const QString& what, std::exception_ptr error) {
    QString entry;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        entry = crashLogLine(e);
    } catch (...) {
        entry = crashLogLine(QStringLiteral("unknown"), QStringLiteral("non-standard exception"));
    }
    kLog.error(what + QStringLiteral(" failed: ") + entry);
    writeCrashToDeviceLog(entry);
}

}  // namespace detail

int runningDetachedTasks() { return gRunning; }

}  // namespace quenla
