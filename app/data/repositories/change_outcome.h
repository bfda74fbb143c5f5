#pragma once

// What became of a change sent by the one road (sendChange), in the closed form the presentation
// shows: made, its value; may have been made (its answer lost and not read back, or an error that
// is no refusal), OutcomeUnknownFailure; read back as not made or refused by the back office,
// ServerFailure or ValidationFailure with the back office's words and the status it answered;
// never sent, NetworkFailure. What a failed request means is read here, once for these changes:
// the presentation reads the failure's kind, never a status or a request's fate.

#include "core/errors/failures.h"

#include <QCoroTask>

#include <exception>
#include <utility>

namespace quenla {

// The failure a change ended with (a throw of sendChange, or of a send that went alone).
Failure changeFailureOf(std::exception_ptr failed);

// Awaits the change: its value, or its failure in the closed form.
template <class T>
QCoro::Task<Result<T>> changeOutcome(QCoro::Task<T> change) {
    std::exception_ptr failed;
    try {
        T made = co_await std::move(change);
        co_return Result<T>(std::move(made));
    } catch (...) {
        failed = std::current_exception();
    }
    co_return Result<T>(std::unexpected(changeFailureOf(failed)));
}

}  // namespace quenla
