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
};

Clock& appClock();
// Installs a clock for the process; nullptr goes back to the system clock.
void setAppClock(Clock* clock);

}  // namespace quenla
