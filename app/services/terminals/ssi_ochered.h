#pragma once

#include <QCoroTask>
#include <QDateTime>

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace quenla {

class OdnorazovyjSignal;

// Lets one task at a time run, in the order they came, each starting at least 250 ms (on the
// application clock) after the previous one ended. A failed task does not stop the queue.
class SsiOchered {
public:
    static constexpr int kPromezhutokMs = 250;

    SsiOchered();

    template <class T>
    [[nodiscard]] QCoro::Task<T> vypolnit(std::function<QCoro::Task<T>()> task) {
        // The state outlives the queue while a task runs.
        std::shared_ptr<Sostoyanie> state = _state;
        co_await dozhdatsya(state);
        std::optional<T> result;
        std::exception_ptr error;
        try {
            QCoro::Task<T> running = task();
            result = co_await std::move(running);
        } catch (...) {
            error = std::current_exception();
        }
        otpustit(*state);
        if (error) std::rethrow_exception(error);
        T value = std::move(*result);
        co_return value;
    }

private:
    struct Sostoyanie {
        bool zanyata = false;
        std::deque<std::shared_ptr<OdnorazovyjSignal>> zhdut;
        std::optional<QDateTime> konec;  // end of the last task
    };
    static QCoro::Task<void> dozhdatsya(std::shared_ptr<Sostoyanie> state);
    static void otpustit(Sostoyanie& state);

    std::shared_ptr<Sostoyanie> _state;
};

// Waits on the application clock; ends early when `wake` completes (when given).
[[nodiscard]] QCoro::Task<void> podozhdatNaChasah(qint64 ms, std::shared_ptr<OdnorazovyjSignal> wake = {});

}  // namespace quenla
