#pragma once

#include "core/utils/detached_task.h"
#include "support/fake_clock.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QEventLoop>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace quenla::test {

// Lets sockets deliver and resumed coroutines run, without moving the clock.
inline void letRun() {
    for (int i = 0; i < 4; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Runs the event loop for `ms` of real time, however little there is to do.
inline void waitReal(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// Moves the fake clock in steps, letting everything run between them, until done() holds or
// limitMs of fake time have passed. Gives done() at the end. Every step also waits 1 ms of real
// time, so fake time runs at most ten times faster than real time: a peer in another process
// (the demo back office) that answers late on a busy machine is not taken for one that never
// answers, and the client's time-outs on the fake clock do not overtake it.
inline bool driveUntil(FakeClock& clock, const std::function<bool()>& done, qint64 limitMs, int stepMs = 10) {
    letRun();
    for (qint64 passed = 0; !done() && passed < limitMs; passed += stepMs) {
        clock.advance(stepMs);
        letRun();
        if (!done()) waitReal(1);
    }
    return done();
}

// The answer of a task started and left running.
template <class T>
QCoro::Task<void> keepAnswer(QCoro::Task<T> task, std::shared_ptr<std::optional<T>> answer) {
    *answer = co_await std::move(task);
}

template <class T>
std::shared_ptr<std::optional<T>> started(QCoro::Task<T> task) {
    auto answer = std::make_shared<std::optional<T>>();
    startDetached(keepAnswer(std::move(task), answer), QStringLiteral("test task"));
    return answer;
}

inline QCoro::Task<void> markEnded(QCoro::Task<void> task, std::shared_ptr<bool> ended) {
    co_await std::move(task);
    *ended = true;
}

// Whether a void task started and left running has ended.
inline std::shared_ptr<bool> startedVoid(QCoro::Task<void> task) {
    auto ended = std::make_shared<bool>(false);
    startDetached(markEnded(std::move(task), ended), QStringLiteral("test task"));
    return ended;
}

}  // namespace quenla::test
