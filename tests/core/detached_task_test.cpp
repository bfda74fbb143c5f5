/*
 * Checks that a detached coroutine counts as running from its start until it ends, and that an
 * exception leaving it is logged with the given label instead of reaching the caller. One test
 * holds the coroutine on a latch to read the count before and after the end; the other uses a
 * coroutine that never suspends.
 */
#include "core/errors/exceptions.h"
#include "core/utils/detached_task.h"

#include "support/latch.h"
#include "support/log_capture.h"

#include <QCoroSignal>
#include <QCoreApplication>

#include <gtest/gtest.h>

namespace quenla {
namespace {

using test::Latch;

// Takes the gate by reference, so the Latch must outlive the coroutine; the loop below drains it
// before the gate goes.
QCoro::Task<int> waitThenMaybeThrow(Latch& gate, bool fail) {
    co_await qCoro(&gate, &Latch::opened);
    if (fail) throw NetworkException(QStringLiteral("link down"));
    co_return 7;
}

TEST(StartDetached, OwnsTheTaskUntilItEndsAndReportsItsError) {
    struct Case {
        const char* name;
        bool fail;
        bool logged;
    };
    for (const Case& c : {Case{"ends well", false, false}, Case{"throws", true, true}}) {
        test::LogCapture log;
        Latch gate;
        ASSERT_EQ(runningDetachedTasks(), 0) << c.name;
        startDetached(waitThenMaybeThrow(gate, c.fail), QStringLiteral("Refresh of the list"));
        EXPECT_EQ(runningDetachedTasks(), 1) << c.name;
        gate.open();
        QCoreApplication::processEvents();
        EXPECT_EQ(runningDetachedTasks(), 0) << c.name;
        EXPECT_EQ(log.contains(QStringLiteral("DetachedTask: Refresh of the list failed: QUENLA CRASH")), c.logged)
            << c.name;
        EXPECT_EQ(log.contains(QStringLiteral("link down")), c.logged) << c.name;
    }
}

TEST(StartDetached, ATaskThatEndsAtOnceLeavesNothingRunning) {
    auto immediate = []() -> QCoro::Task<void> { co_return; };
    startDetached(immediate(), QStringLiteral("Nothing"));
    EXPECT_EQ(runningDetachedTasks(), 0);
}

}  // namespace
}  // namespace quenla

