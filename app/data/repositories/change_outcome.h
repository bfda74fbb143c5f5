#pragma once

// What a change sent on the one road (sendChange) came to, as a repository hands it to the
// presentation, which only shows it: made, the repository's value; else one Failure of four kinds.
//   OutcomeUnknownFailure: it may have been made (its answer was lost and the read-back could not
//     tell, or showed one like it that another till could have made): a person looks.
//   NetworkFailure: it cannot have reached the back office, or it was read back as not made (owed
//     again as one that never went); ValidationFailure: refused as invalid, here before it went
//     or by the back office, in those words.
//   ServerFailure: the back office refused it; the message is the back office's own words as the
//     data source read them, empty when it gave none.

#include "core/errors/exceptions.h"
#include "core/errors/failures.h"
#include "core/utils/logger.h"

#include <QCoroTask>
#include <QString>

#include <exception>
#include <functional>
#include <optional>

namespace quenla {

// The failure of a change that sendChange ended with `failed`.
Failure changeFailure(std::exception_ptr failed);
// The back office answered the change and said no: its words, empty when it gave none.
Failure refusedWith(const std::optional<QString>& words);

// The closed outcome of a change on its way (`sending`, on the one road): its answer when `made`
// says so, else refused with the answer's `words`; a failure as changeFailure reads it. Each
// failure is one log line "Failed to <what>: ...".
template <class T>
QCoro::Task<Result<T>> changeOutcome(QCoro::Task<T> sending, QString what, Logger log, std::function<bool(const T&)> made,
                                     std::function<std::optional<QString>(const T&)> words) {
    std::optional<T> answer;
    std::exception_ptr failed;
    try {
        answer = co_await std::move(sending);
    } catch (...) {
        failed = std::current_exception();
    }
    if (failed) {
        log.error(QStringLiteral("Failed to %1: %2").arg(what, describeError(failed)));
        Result<T> ended = std::unexpected(changeFailure(failed));
        co_return ended;
    }
    if (!made(*answer)) {
        const std::optional<QString> said = words(*answer);
        log.warning(QStringLiteral("Failed to %1: refused: %2").arg(what, said.value_or(QString())));
        Result<T> refused = std::unexpected(refusedWith(said));
        co_return refused;
    }
    Result<T> done(std::move(*answer));
    co_return done;
}

}  // namespace quenla
