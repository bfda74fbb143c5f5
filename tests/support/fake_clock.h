#pragma once

#include "core/utils/clock.h"

#include <QList>
#include <QPointer>

namespace quenla::test {

class FakeClock;

class FakeTimer final : public AppTimer {
public:
    explicit FakeTimer(FakeClock& clock) : _clock(clock) {}
    void start(int intervalMs) override;
    void stop() override { _active = false; }
    bool isActive() const override { return _active; }
    void setSingleShot(bool singleShot) override { _singleShot = singleShot; }

private:
    friend class FakeClock;
    FakeClock& _clock;
    bool _active = false;
    bool _singleShot = false;
    int _interval = 0;
    QDateTime _due;
};

// A clock that moves only when told; installed as the process clock while it lives.
class FakeClock final : public Clock {
public:
    explicit FakeClock(QDateTime start = QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC));
    ~FakeClock() override;

    QDateTime now() const override { return _now; }
    std::unique_ptr<AppTimer> createTimer() override;

    void set(const QDateTime& now) { _now = now; }
    // Moves time on, firing due timers in order of their due time.
    void advance(qint64 ms);
    // Whether a running timer falls due `ms` from now: lets a test wait until code that runs
    // after an answer has started its pause, rather than waiting a fixed time.
    bool timerDueIn(qint64 ms) const;

private:
    friend class FakeTimer;
    QDateTime _now;
    QList<QPointer<FakeTimer>> _timers;
};

}  // namespace quenla::test
