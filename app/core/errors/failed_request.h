#pragma once

#include "core/errors/exceptions.h"

#include <exception>
#include <optional>

namespace quenla {

// What a request that failed means for the work it carried: the one rule by which a change is
// kept, read back or given up, online and in the replay alike.
enum class FailedRequest {
    // Not made, as far as the till can tell (no connection, no right to it now, a local fault):
    // the work stays owed.
    owed,
    // It may have been made: its answer was lost (a time-out, the connection lost after it went)
    // or was an error status that is no refusal (5xx, 408, 429, or a 404 for what the back
    // office held a moment ago). What the back office holds tells whether it went; until then it
    // is kept as made and never sent again blind.
    mayHaveBeenMade,
    // The back office refused that very request (a 4xx answer but 401, 408 and 429), or it
    // cannot be made: sent again, it would be refused again.
    refusedForGood,
};

// Whether the back office held what the request names (the ticket, the certificate) a moment
// before it went: a 404 then says it lost track of it (a restart), not that it never had it.
enum class HeldThere { notKnown, aMomentAgo };

// By the status of the answer alone.
FailedRequest failedRequestOfStatus(int status, HeldThere held = HeldThere::notKnown);
// By the transport's account of the request (its fate): nothing sent is owed, no answer may
// have been made, an answer by its status; a 2xx the till could not take whole was made.
FailedRequest failedRequestOf(const RequestFate& fate, HeldThere held = HeldThere::notKnown);
// By the error the request ended with: its fate where it carries one (every error the HTTP
// client or a data source raised for a request), else by its type (a lost answer or an outcome
// not read back may have been made; a local fault or an error of no request reads as owed).
FailedRequest failedRequestOf(const std::exception& error, HeldThere held = HeldThere::notKnown);
FailedRequest failedRequestOf(std::exception_ptr error, HeldThere held = HeldThere::notKnown);
// The error status the back office answered the request with; none when no answer came (or the
// error is none of a request).
std::optional<int> answeredStatusOf(std::exception_ptr error);

// The wait the back office asked for before the request goes again (a Retry-After), when the
// error carries one.
std::optional<qint64> retryAfterOf(std::exception_ptr error);

// True when the error says the request cannot have reached the back office (its fate: nothing
// sent): the offline road. An answer, or none after it went, is a back office that is there.
bool reachedNothing(std::exception_ptr error);
// True when the link broke under a request that went, before its whole answer (no time-out): for
// a read, a network error like one that never went; for a change, an answer lost.
bool linkBroke(const std::exception& error);

}  // namespace quenla
