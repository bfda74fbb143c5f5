#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

namespace quenla::test {

// A timer on the UI thread that notes how late it comes each time: the longest span the thread
// was kept from its event loop (the thread that draws the screens) while it runs.
class UiLateness {
public:
    explicit UiLateness(int periodMs = 5) {
        _timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&_timer, &QTimer::timeout, [this] {
            const qint64 now = _clock.nsecsElapsed();
            _longest = std::max(_longest, now - _last);
            _last = now;
        });
        _clock.start();
        _last = _clock.nsecsElapsed();
        _timer.start(periodMs);
    }
    double longestGapMs() const { return double(std::max(_longest, _clock.nsecsElapsed() - _last)) / 1e6; }

private:
    QTimer _timer;
    QElapsedTimer _clock;
    qint64 _last = 0;
    qint64 _longest = 0;
};

}  // namespace quenla::test
