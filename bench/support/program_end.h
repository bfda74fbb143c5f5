#pragma once

#include "core/utils/detached_task.h"
#include "support/rows.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThreadPool>

#include <cstdio>
#include <string>

#if __has_include(<sys/resource.h>)
#include <sys/resource.h>
#endif

namespace quenla::bench {

// The most this process ever held resident, in KiB; 0 where the system does not say.
inline long long peakResidentKib() {
#if __has_include(<sys/resource.h>)
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) == 0) return usage.ru_maxrss;  // KiB on Linux
#endif
    return 0;
}

// Runs the loop until no more than `before` detached tasks run (work handed to a worker
// included); false when some are still running after 10 s.
inline bool settleTasks(int before = 0) {
    const QDeadlineTimer deadline(10000);
    while (runningDetachedTasks() > before && !deadline.hasExpired()) {
        QThreadPool::globalInstance()->waitForDone(50);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return runningDetachedTasks() <= before;
}

// The program's last step: every task it started must have ended by now (a task still running
// is one the measures left behind, and fails the program); then its peak resident memory is
// printed as a row. Gives `result`, or 1 when a task was left behind.
inline int endProgram(const char* program, int result) {
    const int left = runningDetachedTasks();
    if (left > 0) std::fprintf(stderr, "%s: %d tasks were left running by the measures\n", program, left);
    settleTasks();
    const std::string figure = std::string("peak resident memory, ") + program;
    printRow(figure.c_str(), double(peakResidentKib()) / 1024.0, 0, "MiB");
    return left > 0 && result == 0 ? 1 : result;
}

}  // namespace quenla::bench
