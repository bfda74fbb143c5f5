#include "core/errors/exceptions.h"
#include "core/utils/detached_task.h"

#include "support/log_capture.h"

#include <QCoroSignal>
#include <QCoreApplication>
#include <QObject>

#include <gtest/gtest.h>

namespace quenla {
namespace {

class Gate : public QObject {
    Q_OBJECT
signals:
    void opened();
};

QCoro::Task<int> waitThenMaybeThrow(Gate& gate, bool fail) {
    co_await qCoro(&gate, &Gate::opened);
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
        Gate gate;
        ASSERT_EQ(runningDetachedTasks(), 0) << c.name;
        startDetached(waitThenMaybeThrow(gate, c.fail), QStringLiteral("Refresh of the list"));
        EXPECT_EQ(runningDetachedTasks(), 1) << c.name;
        emit gate.opened();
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

#include "detached_task_test.moc"
