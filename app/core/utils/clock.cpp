/*
 * Gives the program its time and timers through one replaceable clock. appClock() looks up the
 * installed clock on each call and falls back to the system one. A timer stays with the clock that
 * made it, which is why setAppClock also raises the generation.
 */
#include "core/utils/clock.h"

#include <QElapsedTimer>
#include <QTimer>

namespace quenla {

namespace {

class SystemTimer final : public AppTimer {
public:
    SystemTimer() { connect(&_timer, &QTimer::timeout, this, &AppTimer::timeout); }
    void start(int intervalMs) override { _timer.start(intervalMs); }
    void stop() override { _timer.stop(); }
    bool isActive() const override { return _timer.isActive(); }
    void setSingleShot(bool singleShot) override { _timer.setSingleShot(singleShot); }

private:
    QTimer _timer;
};

class SystemClock final : public Clock {
public:
    SystemClock() { _steady.start(); }
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    std::unique_ptr<AppTimer> createTimer() override { return std::make_unique<SystemTimer>(); }
    // Counted from the construction of this clock, so changes to the wall clock do not disturb it.
    qint64 steadyMs() const override { return _steady.elapsed(); }

private:
    QElapsedTimer _steady;
};

SystemClock gSystemClock;
Clock* gClock = nullptr;
quint64 gGeneration = 0;

}  // namespace

Clock& appClock() { return gClock ? *gClock : gSystemClock; }
void setAppClock(Clock* clock) {
    // Stored without taking ownership: the clock must live until another one, or nullptr, is
    // installed.
    gClock = clock;
    ++gGeneration;
}

quint64 appClockGeneration() { return gGeneration; }

}  // namespace quenla
