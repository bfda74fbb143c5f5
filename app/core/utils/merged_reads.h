#pragma once

#include "core/errors/exceptions.h"
#include "core/utils/detached_task.h"
#include "core/utils/logger.h"

#include <QCoroTask>
#include <QString>

#include <exception>
#include <functional>
#include <memory>

namespace quenla {

// The reads a channel makes when it is told that something changed: one at a time, and asks
// that come while one runs are merged into one more read after it. A burst of change events
// thus costs the read under way and one more, however long the burst, and what the last event
// changed is still read. A read that throws is logged and ends like any other.
class MergedReads {
public:
    using Read = std::function<QCoro::Task<void>()>;

    // `what` names the reads in the log.
    MergedReads(QString what, Read read) : _shared(std::make_shared<Shared>()) {
        _shared->what = std::move(what);
        _shared->read = std::move(read);
    }
    // A read under way runs to its end, but no other starts.
    ~MergedReads() { stop(); }
    MergedReads(const MergedReads&) = delete;
    MergedReads& operator=(const MergedReads&) = delete;

    // Starts a read now, or marks one more for when the read under way has ended.
    void ask() {
        if (_shared->stopped) return;
        if (_shared->reading) {
            _shared->again = true;
            return;
        }
        _shared->reading = true;
        startDetached(run(_shared), _shared->what);
    }
    // Ends the reads: the one under way runs to its end, no other starts.
    void stop() {
        _shared->stopped = true;
        _shared->again = false;
        // What the read holds (its owner's `this`) goes with the owner; a read under way keeps its own.
        if (!_shared->reading) _shared->read = nullptr;
    }

private:
    // Held by the read under way too: the owner may go while it runs.
    struct Shared {
        QString what;
        Read read;
        bool stopped = false;
        bool reading = false;
        bool again = false;
    };

    static QCoro::Task<void> run(std::shared_ptr<Shared> shared) {
        do {
            shared->again = false;
            std::exception_ptr failed;
            try {
                const Read read = shared->read;
                co_await read();
            } catch (...) {
                failed = std::current_exception();
            }
            if (failed) Logger(QStringLiteral("MergedReads")).warning(shared->what + QStringLiteral(" failed: ") + describeError(failed));
        } while (!shared->stopped && shared->again);
        shared->reading = false;
        if (shared->stopped) shared->read = nullptr;
    }

    std::shared_ptr<Shared> _shared;
};

}  // namespace quenla
