#pragma once

#include <QDateTime>
#include <QObject>

#include <memory>

namespace quenla {

// A timer whose time comes from the clock that made it.
class AppTimer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void start(int intervalMs) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    virtual void setSingleShot(bool singleShot) = 0;

signals:
    void timeout();
};

// Source of the current time and of timers; tests install a fake one.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    virtual std::unique_ptr<AppTimer> createTimer() = 0;
    // Milliseconds on a scale that never goes back, for measuring time-outs against.
    virtual qint64 steadyMs() const { return now().toMSecsSinceEpoch(); }
};

Clock& appClock();
// Installs a clock for the process; nullptr goes back to the system clock.
void setAppClock(Clock* clock);
// Changes with every setAppClock: a timer kept across calls is made again when it changed.
quint64 appClockGeneration();

}  // namespace quenla
