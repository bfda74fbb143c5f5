/*
 * Counts detached tasks from start to end and hands an error that one throws to the crash trail
 * under the name "DetachedTask".
 */
#include "core/utils/detached_task.h"

#include "core/errors/crash_trail.h"


namespace quenla {

namespace {
int gRunning = 0;
}  // namespace

namespace detail {

void detachedTaskStarted() { ++gRunning; }

void detachedTaskEnded() { --gRunning; }

void reportDetachedFailure(const QString& what, std::exception_ptr error) {
    reportCaughtError(QStringLiteral("DetachedTask"), what, std::move(error));
}

}  // namespace detail

int runningDetachedTasks() { return gRunning; }

}  // namespace quenla
