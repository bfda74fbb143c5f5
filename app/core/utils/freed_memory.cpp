#include "core/utils/freed_memory.h"

#include <QCoreApplication>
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
    QCoreApplication* app = QCoreApplication::instance();
    if (released < kLargeRelease || !app || asked.exchange(true)) return;
    // Views delete the delegates of removed rows later; the trim waits for them, on the
    // application's thread whichever thread asks.
    QTimer::singleShot(1000, app, [] {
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
