#pragma once

#include <QMutex>
#include <QObject>
#include <QThread>

#include <deque>
#include <functional>
#include <memory>

namespace quenla::host {

// A thread of its own that runs jobs one at a time, in the order they were posted. A job that
// waits in a nested event loop is not overtaken by the next one.
class SerialWorker {
public:
    SerialWorker();
    // Runs the jobs already posted, then ends the thread.
    ~SerialWorker();
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    void post(std::function<void()> job);
    // Posts `last`, waits until every job has run and ends the thread; later posts are dropped.
    void stop(std::function<void()> last = {});

private:
    void drain();

    QThread _thread;
    std::unique_ptr<QObject> _context;  // lives on the thread
    QMutex _mutex;
    std::deque<std::function<void()>> _jobs;
    bool _stopped = false;
    bool _busy = false;  // touched on the thread only
};

}  // namespace quenla::host
