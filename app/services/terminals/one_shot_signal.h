#pragma once

#include <QObject>

namespace quenla {

// A one-shot signal to await: `if (!s.isDone()) co_await qCoro(&s, &OneShotSignal::done);`.
class OneShotSignal : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    bool isDone() const { return _done; }
    void complete() {
        if (_done) return;
        _done = true;
        emit done();
    }

signals:
    void done();

private:
    bool _done = false;
};

}  // namespace quenla
