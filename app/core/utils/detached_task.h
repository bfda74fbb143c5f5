#pragma once

#include <QCoroTask>
#include <QString>

#include <coroutine>
#include <exception>
#include <utility>

namespace quenla {

namespace detail {

// A coroutine nobody awaits: it starts at once and frees its own frame when it ends.
struct DetachedRun {
    struct promise_type {
        DetachedRun get_return_object() noexcept { return {}; }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept {}
    };
};

void detachedTaskStarted();
void detachedTaskEnded();
void reportDetachedFailure(const QString& what, std::exception_ptr error);

template <class T>
DetachedRun runDetached(QCoro::Task<T> task, QString what) {
    detachedTaskStarted();
    try {
        co_await std::move(task);
    } catch (...) {
        reportDetachedFailure(what, std::current_exception());
    }
    detachedTaskEnded();
}

}  // namespace detail

// Starts a task that nobody awaits. The task's frame is owned until it ends; an error it
// throws is logged and written to the crash trail instead of vanishing.
template <class T>
void startDetached(QCoro::Task<T> task, QString what) {
    detail::runDetached(std::move(task), std::move(what));
}

// Detached tasks still running (tests check that none is left behind).
int runningDetachedTasks();

}  // namespace quenla
