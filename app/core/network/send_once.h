#pragma once

// A change sent once: an answer that may hide the change made is read back, never sent again.

#include "core/errors/failed_request.h"
#include "core/utils/logger.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace quenla {

enum class SentOnce {
    done,     // answered, or read back as taken
    notDone,  // refused, not sent, or read back as not taken
    unknown,  // it may have been made and the read-back could not tell
};

// How a change sent once ended, and the error status the back office answered it with when it
// answered one (none when no answer came, or it was done).
struct SendOutcome {
    SentOnce sent = SentOnce::notDone;
    std::optional<int> answeredStatus;
    bool operator==(SentOnce other) const { return sent == other; }
};

// Sends through `send`. When its failure says the change may have been made (the one rule of
// FailedRequest: no answer, 5xx, 408, 429, a 404 for what the back office held a moment ago),
// `tookEffect` reads what the back office has and tells; a throw there gives `unknown`. Any
// other failure of `send` is `notDone`. Nothing throws; `what` names the change in the log.
[[nodiscard]] QCoro::Task<SendOutcome> sendOnce(std::function<QCoro::Task<void>()> send,
                                             std::function<QCoro::Task<bool>()> tookEffect, Logger log, QString what,
                                             HeldThere held);

}  // namespace quenla
