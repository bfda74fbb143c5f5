#pragma once

// The one road of a change sent to the back office: what its failure means is read by the one
// rule (FailedRequest); an answer that may hide it made is read back by the change's own
// evidence, never sent blind again and never said failed.

#include "core/errors/exceptions.h"
#include "core/errors/failed_request.h"
#include "core/utils/logger.h"

#include <QCoroTask>
#include <QString>

#include <algorithm>
#include <exception>
#include <functional>
#include <optional>

namespace quenla {

// A change whose answer may hide it made, read back as not made: nothing was changed, so the
// work is owed again (sent again, it is the first of its kind). Carries the send's own words.
class NotMadeException : public AppException {
public:
    // `retryAfterMs`: the wait the back office asked for before it goes again.
    explicit NotMadeException(QString message, std::optional<qint64> retryAfterMs = std::nullopt)
        : AppException(std::move(message)) {
        RequestFate fate = RequestFate::notSent();
        fate.retryAfterMs = retryAfterMs;
        setFate(fate);
    }
    QString typeName() const override { return QStringLiteral("NotMadeException"); }
};

// What the read-back of a change declared alike (Evidence::alike) throws when the back office
// shows one like it: this till's or another's, nothing of this request tells. sendChange then
// ends "may have been made" (OutcomeUnknownException), and a person decides.
class AlikeThereException : public OutcomeUnknownException {
public:
    using OutcomeUnknownException::OutcomeUnknownException;
    QString typeName() const override { return QStringLiteral("AlikeThereException"); }
};

// The value of a change with nothing to give back (a task's value cannot be std::monostate:
// QCoro keeps it in a variant with one).
struct Made {
    bool operator==(const Made&) const = default;
};

template <class T>
struct Change {
    QString what;  // names it in the log: "Cash operation <key>"
    // Sends it; throws the data source's typed error (which carries the request's fate).
    std::function<QCoro::Task<T>()> send;
    // After an answer that may hide it made: what the back office holds of it. Its value when
    // it holds it, none when it does not; NotMadeException when it does not and cannot (what it
    // goes into is gone there); any other throw when that cannot be told. For a route whose
    // evidence is the repeat (Evidence::sameKey, Evidence::repeatable) it is `send` itself.
    std::function<QCoro::Task<std::optional<T>>()> readBack;
    // Whether the back office held what the request names a moment before (a 404 then is no
    // refusal).
    HeldThere held = HeldThere::notKnown;
    // A refusal with this status may be the back office saying it holds the change already (a
    // create under a key it knows, a close of what is closed): it is read back. Held there, its
    // value; not held, the refusal stands; unreadable, it may have been made.
    std::optional<int> heldWhenRefused = std::nullopt;
};

// A change whose evidence is the repeat (Evidence::sameKey, Evidence::repeatable): after an answer
// that may hide it made it is sent again, and that answer tells.
template <class T>
Change<T> repeatedChange(QString what, std::function<QCoro::Task<T>()> send, HeldThere held = HeldThere::notKnown) {
    std::function<QCoro::Task<std::optional<T>>()> again = [send]() -> QCoro::Task<std::optional<T>> { co_return co_await send(); };
    return Change<T>{std::move(what), std::move(send), std::move(again), held};
}

// Sends `change`. Made: its value. Refused, or not sent at all: the send's error as it came.
// An answer that may hide it made (see FailedRequest) is read back: held there, its value; not
// held, it is sent once more (the read-back showed it safe), and not held again after that,
// NotMadeException with the send's words. When the read-back cannot tell, or the back office asked
// to wait (a Retry-After of some time: nothing of it is read or sent before the wait is over),
// OutcomeUnknownException (it may have been made; the caller keeps it so and joins a retry to
// it), carrying the fate of a lost answer with the longer wait either answer asked for. A
// refusal the change names (`heldWhenRefused`) is read back the same way; not held, it stands.
template <class T>
QCoro::Task<T> sendChange(Change<T> change, Logger log) {
    std::exception_ptr failed;
    for (int attempt = 1;; ++attempt) {
        try {
            T made = co_await change.send();
            co_return made;
        } catch (...) {
            failed = std::current_exception();
        }
        const bool saysHeld = change.heldWhenRefused && answeredStatusOf(failed) == change.heldWhenRefused;
        if (!saysHeld && failedRequestOf(failed, change.held) != FailedRequest::mayHaveBeenMade) std::rethrow_exception(failed);
        std::optional<T> held;
        std::exception_ptr unread;
        if (retryAfterOf(failed).value_or(0) > 0) {
            // Nothing more of it goes, nor is read, before the wait the back office asked for.
            unread = std::make_exception_ptr(StateError(QStringLiteral("the back office asked to wait before it is read or sent again")));
        } else {
            try {
                held = co_await change.readBack();
            } catch (const NotMadeException&) {
                // Read back: not made, and it cannot be (what it goes into is gone there).
                throw;
            } catch (...) {
                unread = std::current_exception();
            }
        }
        if (unread) {
            log.info(QStringLiteral("%1 may have been made (%2) and cannot be read back: %3")
                         .arg(change.what, describeError(failed), describeError(unread)));
            OutcomeUnknownException unknown(QStringLiteral("%1 may have been made: %2").arg(change.what, describeError(failed)));
            RequestFate fate = RequestFate::noAnswer();
            // The longer wait the back office asked for, of the send or of the read-back, goes along.
            fate.retryAfterMs = std::max(retryAfterOf(failed), retryAfterOf(unread));
            unknown.setFate(fate);
            throw unknown;
        }
        log.info(QStringLiteral("%1 may have been made (%2); read back: %3")
                     .arg(change.what, describeError(failed), held ? u"made" : u"not made"));
        if (held) co_return std::move(*held);
        if (saysHeld) std::rethrow_exception(failed);
        if (attempt >= 2) break;
    }
    QString words;
    try {
        std::rethrow_exception(failed);
    } catch (const AppException& own) {
        words = own.message();
    } catch (...) {
        words = describeError(failed);
    }
    throw NotMadeException(words, retryAfterOf(failed));
}

}  // namespace quenla
