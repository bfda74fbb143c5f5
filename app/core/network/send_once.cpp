#include "core/network/send_once.h"

#include "core/errors/exceptions.h"
#include "core/network/api_types.h"

namespace quenla {

QCoro::Task<SentOnce> sendOnce(std::function<QCoro::Task<void>()> send, std::function<QCoro::Task<bool>()> tookEffect,
                               Logger log, QString what) {
    bool lost = false;
    try {
        co_await send();
        co_return SentOnce::done;
    } catch (const ApiError& error) {
        lost = !error.response() && !error.nothingSent();
        if (!lost) log.info(QStringLiteral("%1 not done: %2").arg(what, error.toString()));
    } catch (...) {
        log.info(QStringLiteral("%1 not done: %2").arg(what, describeError(std::current_exception())));
    }
    if (!lost) co_return SentOnce::notDone;
    try {
        const bool taken = co_await tookEffect();
        log.info(QStringLiteral("%1: the answer was lost; read back: %2").arg(what, taken ? u"done" : u"not done"));
        co_return taken ? SentOnce::done : SentOnce::notDone;
    } catch (...) {
        log.info(QStringLiteral("%1: the answer was lost and cannot be read back: %2")
                     .arg(what, describeError(std::current_exception())));
        co_return SentOnce::unknown;
    }
}

}  // namespace quenla
