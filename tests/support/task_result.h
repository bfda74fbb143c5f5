#pragma once

#include <QCoroTask>

#include <exception>
#include <optional>

namespace quenla::test {

// What a task gave: its value or the error it threw.
template <class T>
struct Got {
    std::optional<T> value;
    std::exception_ptr error;
};

// Catches inside the coroutine: QCoro::waitFor never returns when the awaited task throws.
template <class T>
QCoro::Task<Got<T>> capture(QCoro::Task<T> task) {
    Got<T> got;
    try {
        got.value = co_await std::move(task);
    } catch (...) {
        got.error = std::current_exception();
    }
    co_return got;
}

// A task's result cannot be an exception_ptr itself in QCoro, hence the wrapper.
struct Finished {
    std::exception_ptr error;
};

inline QCoro::Task<Finished> captureVoid(QCoro::Task<void> task) {
    Finished finished;
    try {
        co_await std::move(task);
    } catch (...) {
        finished.error = std::current_exception();
    }
    co_return finished;
}

// Runs the task on the event loop until it ends.
template <class T>
Got<T> run(QCoro::Task<T> task) {
    return QCoro::waitFor(capture(std::move(task)));
}

// Runs the task on the event loop until it ends and gives its value; what it threw is thrown here.
template <class T>
T await(QCoro::Task<T> task) {
    Got<T> got = run(std::move(task));
    if (got.error) std::rethrow_exception(got.error);
    return *std::move(got.value);
}

// The error a void task threw, or nullptr.
inline std::exception_ptr runVoid(QCoro::Task<void> task) {
    return QCoro::waitFor(captureVoid(std::move(task))).error;
}

}  // namespace quenla::test
