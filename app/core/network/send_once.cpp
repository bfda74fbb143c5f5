#include "core/network/send_once.h"

#include "core/errors/exceptions.h"

namespace quenla {

QCoro::Task<SentOnce> sendOnce(std::function<QCoro::Task<void>()> send, std::function<QCoro::Task<bool>()> tookEffect,
                               Logger log, QString what, HeldThere held) {
    std::exception_ptr failed;
    try {
        co_await send();
        co_return SentOnce::done;
    } catch (...) {
        failed = std::current_exception();
    }
    if (failedRequestOf(failed, held) != FailedRequest::mayHaveBeenMade) {
        log.info(QStringLiteral("%1 not done: %2").arg(what, describeError(failed)));
        co_return SentOnce::notDone;
    }
    try {
        const bool taken = co_await tookEffect();
        log.info(QStringLiteral("%1 may have been made (%2); read back: %3")
                     .arg(what, describeError(failed), taken ? u"done" : u"not done"));
        co_return taken ? SentOnce::done : SentOnce::notDone;
    } catch (...) {
        log.info(QStringLiteral("%1 may have been made (%2) and cannot be read back: %3")
                     .arg(what, describeError(failed), describeError(std::current_exception())));
        co_return SentOnce::unknown;
    }
}

}  // namespace quenla
