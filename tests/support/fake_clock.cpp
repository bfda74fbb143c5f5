/*
 * Drives the application's timers by hand. A FakeClock installs itself as the process clock,
 * createTimer() registers each timer it hands out, and advance() jumps from one due time to the
 * next, so a timeout handler sees now() at its own due moment.
 */
#include "support/fake_clock.h"

namespace quenla::test {

void FakeTimer::start(int intervalMs) {
    _interval = intervalMs;
    _due = _clock.now().addMSecs(intervalMs);
    _active = true;
}

FakeClock::FakeClock(QDateTime start) : _now(std::move(start)) { setAppClock(this); }

FakeClock::~FakeClock() { setAppClock(nullptr); }

std::unique_ptr<AppTimer> FakeClock::createTimer() {
    auto timer = std::make_unique<FakeTimer>(*this);
    // The caller owns the timer; the list's QPointer turns null when it is destroyed.
    _timers.append(timer.get());
    return timer;
}

void FakeClock::advance(qint64 ms) {
    const QDateTime target = _now.addMSecs(ms);
    while (true) {
        FakeTimer* next = nullptr;
        for (const auto& timer : _timers) {
            if (timer && timer->_active && timer->_due <= target && (!next || timer->_due < next->_due))
                next = timer;
        }
        if (!next) break;
        _now = next->_due;
        // Settled before the signal, so a handler may stop or restart its own timer. The 1 ms
        // minimum keeps a repeating timer of interval 0 from holding the loop at one instant.
        if (next->_singleShot) next->_active = false;
        else next->_due = _now.addMSecs(std::max(1, next->_interval));
        emit next->timeout();
    }
    _now = target;
}

bool FakeClock::timerDueIn(qint64 ms) const {
    const QDateTime due = _now.addMSecs(ms);
    for (const auto& timer : _timers)
        if (timer && timer->_active && timer->_due == due) return true;
    return false;
}

}  // namespace quenla::test
