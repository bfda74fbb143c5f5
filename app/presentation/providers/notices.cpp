#include "presentation/providers/notices.h"

namespace quenla {

NoticeBoard& NoticeBoard::instance() {
    static NoticeBoard* board = new NoticeBoard;  // lives for the process
    return *board;
}

void NoticeBoard::publish(const QString& message, NoticeKind kind) { emit instance().published(message, kind); }

}  // namespace quenla
