/*
 * Runs jobs on one owned thread through Qt's event loop. Posting fills a queue guarded by the
 * mutex and wakes a drain on the thread by a queued call to the context object. Stopping refuses
 * new jobs, sends a last drain and blocks until the thread ends.
 */
#include "serial_worker.h"

#include <QMetaObject>

namespace quenla::host {

SerialWorker::SerialWorker() : _context(std::make_unique<QObject>()) {
    _thread.setObjectName(QStringLiteral("BluetoothWorker"));
    _context->moveToThread(&_thread);
    _thread.start();
}

SerialWorker::~SerialWorker() { stop(); }

void SerialWorker::post(std::function<void()> job) {
    {
        const QMutexLocker locker(&_mutex);
        if (_stopped) return;
        _jobs.push_back(std::move(job));
    }
    QMetaObject::invokeMethod(_context.get(), [this] { drain(); }, Qt::QueuedConnection);
}

void SerialWorker::drain() {
    // A drain delivered inside a job's nested event loop leaves here; the outer loop takes the
    // waiting job once the current one returns.
    if (_busy) return;
    _busy = true;
    for (;;) {
        std::function<void()> job;
        {
            // Held only while a job is taken, so a running job may post another.
            const QMutexLocker locker(&_mutex);
            if (_jobs.empty()) break;
            job = std::move(_jobs.front());
            _jobs.pop_front();
        }
        if (job) job();
    }
    _busy = false;
}

void SerialWorker::stop(std::function<void()> last) {
    if (!_thread.isRunning()) return;
    if (last) post(std::move(last));
    {
        const QMutexLocker locker(&_mutex);
        _stopped = true;
    }
    // The context goes on its own thread, after the jobs before it.
    QObject* context = _context.release();
    QMetaObject::invokeMethod(
        context,
        [this, context] {
            drain();
            delete context;
            QThread::currentThread()->quit();
        },
        Qt::QueuedConnection);
    _thread.wait();
}

}  // namespace quenla::host
