#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>
#include <optional>
#include <utility>

namespace quenla {

// `work()` run on a thread of `pool` (none: the global pool) and its value handed back. A
// QFuture keeps a copy of its result for as long as any copy of it lives, so the value comes
// through a slot of its own instead: once taken, nothing is left holding it (a catalogue let go
// is let go), and the work's own captures go when it ends. `work` must not throw.
template <class T, class Work>
[[nodiscard]] QCoro::Task<T> onWorker(QThreadPool* pool, Work work) {
    const auto slot = std::make_shared<std::optional<T>>();
    const auto held = std::make_shared<std::optional<Work>>(std::move(work));
    QFuture<void> done = QtConcurrent::run(pool ? pool : QThreadPool::globalInstance(), [slot, held] {
        *slot = (**held)();
        held->reset();
    });
    co_await done;
    T value = std::move(**slot);
    slot->reset();
    co_return value;
}

}  // namespace quenla
