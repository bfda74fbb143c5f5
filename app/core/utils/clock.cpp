#include "core/utils/clock.h"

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
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    std::unique_ptr<AppTimer> createTimer() override { return std::make_unique<SystemTimer>(); }
};

SystemClock gSystemClock;
Clock* gClock = nullptr;

}  // namespace

Clock& appClock() { return gClock ? *gClock : gSystemClock; }
void setAppClock(Clock* clock) { gClock = clock; }

}  // namespace quenla
