#include "core/utils/freed_memory.h"

#include <QThreadPool>
#include <QTimer>

#include <atomic>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace quenla {

void returnFreedMemory(qsizetype released) {
#if defined(__GLIBC__)
    static std::atomic<bool> asked{false};
    if (released < kLargeRelease || asked.exchange(true)) return;
    // Views delete the delegates of removed rows later; the trim waits for them.
    QTimer::singleShot(1000, [] {
        QThreadPool::globalInstance()->start([] {
            malloc_trim(0);
            asked = false;
        });
    });
#else
    Q_UNUSED(released);
#endif
}

}  // namespace quenla
