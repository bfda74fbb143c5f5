#pragma once

// A change sent once: an answer lost on the way is read back, never sent again.

#include "core/utils/logger.h"

#include <QCoroTask>
#include <QString>

#include <functional>

namespace quenla {

enum class SentOnce {
    done,     // answered, or read back as taken
    notDone,  // refused, not sent, or read back as not taken
    unknown,  // the answer was lost and the read-back failed too
};

// Sends through `send`. When the request may have arrived but no answer came (the connection
// closed or timed out after the request went out), `tookEffect` reads what the back office has
// and tells; a throw there gives `unknown`. Any other failure of `send` is `notDone`. Nothing
// throws; `what` names the change in the log.
[[nodiscard]] QCoro::Task<SentOnce> sendOnce(std::function<QCoro::Task<void>()> send,
                                             std::function<QCoro::Task<bool>()> tookEffect, Logger log, QString what);

}  // namespace quenla
