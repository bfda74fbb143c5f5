/*
 * Runs a change a single time and sorts its end into done, not done or unknown, calling the
 * read-back only when the failure leaves the result open.
 */
#include "core/network/send_once.h"

#include "core/errors/exceptions.h"

namespace quenla {

QCoro::Task<SendOutcome> sendOnce(std::function<QCoro::Task<void>()> send, std::function<QCoro::Task<bool>()> tookEffect,
                               Logger log, QString what, HeldThere held) {
    std::exception_ptr failed;
    try {
        co_await send();
        co_return SendOutcome{SentOnce::done, std::nullopt};
    } catch (...) {
        // The failure is kept for use after the handler, because C++ does not allow co_await
        // inside a catch block.
        failed = std::current_exception();
    }
    const std::optional<int> answered = answeredStatusOf(failed);
    if (failedRequestOf(failed, held) != FailedRequest::mayHaveBeenMade) {
        log.info(QStringLiteral("%1 not done: %2").arg(what, describeError(failed)));
        co_return SendOutcome{SentOnce::notDone, answered};
    }
    try {
        const bool taken = co_await tookEffect();
        log.info(QStringLiteral("%1 may have been made (%2); read back: %3")
                     .arg(what, describeError(failed), taken ? u"done" : u"not done"));
        // A 503 read back as not taken gives notDone with 503; read back as taken, it gives done
        // with no status.
        co_return SendOutcome{taken ? SentOnce::done : SentOnce::notDone, taken ? std::nullopt : answered};
    } catch (...) {
        log.info(QStringLiteral("%1 may have been made (%2) and cannot be read back: %3")
                     .arg(what, describeError(failed), describeError(std::current_exception())));
        co_return SendOutcome{SentOnce::unknown, answered};
    }
}

}  // namespace quenla
