/*
 * The waiting and hand-over of a coroutine queue, plus a sleep that a signal can cut short.
 * vypolnit in the header calls dozhdatsya before its task and otpustit after it, whether the task
 * returned or threw. Both work on the shared Sostoyanie: zanyata marks the queue as taken, zhdut
 * holds the signals of the tasks in line, and konec is what the gap is measured from.
 */
#include "services/terminals/ssi_ochered.h"

#include "core/utils/clock.h"
#include "services/terminals/odnorazovyj_signal.h"

#include <QCoroSignal>

#include <algorithm>
#include <limits>

namespace quenla {

SsiOchered::SsiOchered() : _state(std::make_shared<Sostoyanie>()) {}

QCoro::Task<void> SsiOchered::dozhdatsya(std::shared_ptr<Sostoyanie> state) {
    if (state->zanyata) {
        auto turn = std::make_shared<OdnorazovyjSignal>();
        state->zhdut.push_back(turn);
        if (!turn->isDone()) co_await qCoro(turn.get(), &OdnorazovyjSignal::done);
    } else {
        state->zanyata = true;
    }
    if (state->konec) {
        // A task that ended 100 ms ago leaves 250 - 100 = 150 ms to wait.
        const qint64 left = kPromezhutokMs - state->konec->msecsTo(appClock().now());
        if (left > 0) co_await podozhdatNaChasah(left);
    }
}

void SsiOchered::otpustit(Sostoyanie& state) {
    state.konec = appClock().now();
    if (state.zhdut.empty()) {
        state.zanyata = false;
        return;
    }
    // The turn passes straight to the next task; the queue stays taken.
    std::shared_ptr<OdnorazovyjSignal> next = state.zhdut.front();
    state.zhdut.pop_front();
    next->complete();
}

QCoro::Task<void> podozhdatNaChasah(qint64 ms, std::shared_ptr<OdnorazovyjSignal> wake) {
    if (!wake) wake = std::make_shared<OdnorazovyjSignal>();
    // A signal completed earlier must end the wait here, before a timer is made.
    if (wake->isDone()) co_return;
    std::unique_ptr<AppTimer> timer = appClock().createTimer();
    timer->setSingleShot(true);
    OdnorazovyjSignal* target = wake.get();
    QObject::connect(timer.get(), &AppTimer::timeout, target, [target] { target->complete(); });
    timer->start(int(std::clamp<qint64>(ms, 0, std::numeric_limits<int>::max())));
    co_await qCoro(target, &OdnorazovyjSignal::done);
    timer->stop();
}

}  // namespace quenla
