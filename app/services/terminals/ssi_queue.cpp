/*
 * Keeps tasks in line and spaces them by kGapMs on the application clock. A task enters through
 * waitTurn, which takes a free queue or parks a OneShotSignal in State, and leaves through
 * release, which notes the end time and wakes the first in line. waitOnClock serves the gap and
 * can also be ended early by a caller's signal.
 */
#include "services/terminals/ssi_queue.h"

#include "core/utils/clock.h"
#include "services/terminals/one_shot_signal.h"

#include <QCoroSignal>

#include <algorithm>
#include <limits>

namespace quenla {

SsiQueue::SsiQueue() : _state(std::make_shared<State>()) {}

QCoro::Task<void> SsiQueue::waitTurn(std::shared_ptr<State> state) {
    if (state->busy) {
        auto turn = std::make_shared<OneShotSignal>();
        state->waiting.push_back(turn);
        if (!turn->isDone()) co_await qCoro(turn.get(), &OneShotSignal::done);
    } else {
        state->busy = true;
    }
    if (state->lastEnd) {
        const qint64 left = kGapMs - state->lastEnd->msecsTo(appClock().now());
        if (left > 0) co_await waitOnClock(left);
    }
}

void SsiQueue::release(State& state) {
    state.lastEnd = appClock().now();
    if (state.waiting.empty()) {
        state.busy = false;
        return;
    }
    // The turn passes straight to the next task; the queue stays taken.
    std::shared_ptr<OneShotSignal> next = state.waiting.front();
    // Taken off the list before it is woken, because the woken task may run on at once.
    state.waiting.pop_front();
    next->complete();
}

QCoro::Task<void> waitOnClock(qint64 ms, std::shared_ptr<OneShotSignal> wake) {
    if (!wake) wake = std::make_shared<OneShotSignal>();
    if (wake->isDone()) co_return;
    std::unique_ptr<AppTimer> timer = appClock().createTimer();
    timer->setSingleShot(true);
    OneShotSignal* target = wake.get();
    QObject::connect(timer.get(), &AppTimer::timeout, target, [target] { target->complete(); });
    // A longer wait is cut to 2147483647 ms, about 24.8 days, since the timer is given an int.
    timer->start(int(std::clamp<qint64>(ms, 0, std::numeric_limits<int>::max())));
    co_await qCoro(target, &OneShotSignal::done);
    timer->stop();
}

}  // namespace quenla
