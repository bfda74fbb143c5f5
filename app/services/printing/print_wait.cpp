/*
 * Lets coroutines wait for a single yes or no, for a time limit or for a pause, on the app clock.
 * withLimit runs a task detached through feed, which puts its answer or its exception into state
 * shared with the waiter, so either side may end first.
 */
#include "services/printing/print_wait.h"

#include "core/utils/clock.h"
#include "core/utils/detached_task.h"

#include <QCoroSignal>

#include <exception>
#include <memory>

namespace quenla {

void Latch::settle(bool value) {
    if (_value || _closed) return;
    _value = value;
    emit _signal.settled();
}

// The outcome and the limit wake the coroutine through the same signal; an empty _value afterwards
// means that the limit passed.
QCoro::Task<std::optional<bool>> Latch::wait(int limitMs) {
    if (_value || _closed) {
        _closed = true;
        co_return std::optional<bool>(_value);
    }
    std::unique_ptr<AppTimer> timer = appClock().createTimer();
    timer->setSingleShot(true);
    QObject::connect(timer.get(), &AppTimer::timeout, &_signal, [this] {
        _closed = true;
        emit _signal.settled();
    });
    if (limitMs >= 0) timer->start(limitMs);
    co_await qCoro(&_signal, &LatchSignal::settled);
    timer->stop();
    _closed = true;
    const std::optional<bool> result = _value;
    co_return result;
}

QCoro::Task<void> pauseFor(int ms) {
    std::unique_ptr<AppTimer> timer = appClock().createTimer();
    timer->setSingleShot(true);
    timer->start(ms);
    co_await qCoro(timer.get(), &AppTimer::timeout);
}

namespace {

struct Limited {
    Latch latch;
    std::exception_ptr error;
};

QCoro::Task<void> feed(QCoro::Task<bool> task, std::shared_ptr<Limited> state) {
    bool value = false;
    try {
        value = co_await std::move(task);
    } catch (...) {
        // Stored before settling, so that the woken waiter finds the exception and rethrows it
        // instead of returning false.
        if (!state->latch.isSettled()) state->error = std::current_exception();
        state->latch.settle(false);
        co_return;
    }
    state->latch.settle(value);
}

}  // namespace

QCoro::Task<std::optional<bool>> withLimit(QCoro::Task<bool> task, int limitMs) {
    auto state = std::make_shared<Limited>();
    startDetached(feed(std::move(task), state), QStringLiteral("limited printer step"));
    const std::optional<bool> result = co_await state->latch.wait(limitMs);
    // After a timeout the result is empty, so a later exception is not rethrown.
    if (result && state->error) std::rethrow_exception(state->error);
    co_return result;
}

}  // namespace quenla
