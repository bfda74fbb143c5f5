#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <algorithm>

namespace quenla::test {

// A timer on the UI thread that notes how late it comes each time: the longest span the thread
// was kept from its event loop (the thread that draws the screens) while it runs. Time the
// thread stood ready while the machine ran others is left out where the kernel tells it
// (/proc/thread-self/schedstat): on a busy machine that wait is the machine's, not the till's.
class UiLateness {
public:
    explicit UiLateness(int periodMs = 5) {
        _timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&_timer, &QTimer::timeout, [this] {
            const qint64 now = _clock.nsecsElapsed();
            const qint64 waited = readyWait();
            _longest = std::max(_longest, now - _last - (waited - _lastWaited));
            _last = now;
            _lastWaited = waited;
        });
        _clock.start();
        _last = _clock.nsecsElapsed();
        _lastWaited = readyWait();
        _timer.start(periodMs);
    }
    double longestGapMs() const {
        return double(std::max(_longest, _clock.nsecsElapsed() - _last - (readyWait() - _lastWaited))) / 1e6;
    }

private:
    // The nanoseconds this thread has stood ready to run but not run, or 0 where unknown. Read
    // on the thread measured: the UI thread, as the timer and its owner are.
    static qint64 readyWait() {
        QFile stat(QStringLiteral("/proc/thread-self/schedstat"));
        if (!stat.open(QIODevice::ReadOnly)) return 0;
        const QList<QByteArray> fields = stat.readLine(128).split(' ');
        bool ok = false;
        const qint64 waited = fields.size() >= 2 ? fields[1].toLongLong(&ok) : 0;
        return ok ? waited : 0;
    }

    QTimer _timer;
    QElapsedTimer _clock;
    qint64 _last = 0;
    qint64 _lastWaited = 0;
    qint64 _longest = 0;
};

}  // namespace quenla::test
