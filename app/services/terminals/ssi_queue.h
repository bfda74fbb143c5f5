#pragma once

#include <QCoroTask>
#include <QDateTime>

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace quenla {

class OneShotSignal;

// Lets one task at a time run, in the order they came, each starting at least 250 ms (on the
// application clock) after the previous one ended. A failed task does not stop the queue.
class SsiQueue {
public:
    static constexpr int kGapMs = 250;

    SsiQueue();

    template <class T>
    [[nodiscard]] QCoro::Task<T> run(std::function<QCoro::Task<T>()> task) {
        // The state outlives the queue while a task runs.
        std::shared_ptr<State> state = _state;
        co_await waitTurn(state);
        std::optional<T> result;
        std::exception_ptr error;
        try {
            QCoro::Task<T> running = task();
            result = co_await std::move(running);
        } catch (...) {
            error = std::current_exception();
        }
        release(*state);
        if (error) std::rethrow_exception(error);
        T value = std::move(*result);
        co_return value;
    }

private:
    struct State {
        bool busy = false;
        std::deque<std::shared_ptr<OneShotSignal>> waiting;
        std::optional<QDateTime> lastEnd;  // end of the last task
    };
    static QCoro::Task<void> waitTurn(std::shared_ptr<State> state);
    static void release(State& state);

    std::shared_ptr<State> _state;
};

// Waits on the application clock; ends early when `wake` completes (when given).
[[nodiscard]] QCoro::Task<void> waitOnClock(qint64 ms, std::shared_ptr<OneShotSignal> wake = {});

}  // namespace quenla
