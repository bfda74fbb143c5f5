#pragma once

#include <QCoroTask>
#include <QObject>

#include <optional>

namespace quenla {

// Tells a waiting coroutine that a latch settled or its limit passed.
class LatchSignal : public QObject {
    Q_OBJECT
signals:
    void settled();
};

// One outcome, set once; a wait ends with it or with nothing when its limit passes first.
// After a wait has ended, later outcomes are ignored. Time comes from the app clock.
class Latch {
public:
    void settle(bool value);
    bool isSettled() const { return _value.has_value(); }
    // limitMs < 0: no limit.
    [[nodiscard]] QCoro::Task<std::optional<bool>> wait(int limitMs);
    LatchSignal* signal() { return &_signal; }

private:
    std::optional<bool> _value;
    bool _closed = false;
    LatchSignal _signal;
};

// Waits ms on the app clock.
[[nodiscard]] QCoro::Task<void> pauseFor(int ms);

// The task's answer, or nothing when it has not ended within limitMs; the task then goes on
// alone and its answer is dropped. Rethrows what the task throws within the limit.
[[nodiscard]] QCoro::Task<std::optional<bool>> withLimit(QCoro::Task<bool> task, int limitMs);

}  // namespace quenla
