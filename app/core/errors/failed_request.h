#pragma once

#include <exception>

namespace quenla {

// What a request that failed means for the work it carried: the one rule by which a change is
// kept, read back or given up.
enum class FailedRequest {
    // Not made, as far as the till can tell (no connection, no right to it now, a local fault):
    // the work stays owed.
    owed,
    // It may have been made: its answer was lost (a time-out, the connection lost after it went)
    // or was an error status that is no refusal (5xx, 408, 429). The work stays owed, and what
    // the back office holds tells whether it went.
    mayHaveBeenMade,
    // The back office refused that very request (a 4xx answer but 401, 408 and 429), or it
    // cannot be made: sent again, it would be refused again.
    refusedForGood,
};

// By the status of the answer alone.
FailedRequest failedRequestOfStatus(int status);
// By the error the request ended with; none reads as owed.
FailedRequest failedRequestOf(const std::exception& error);
FailedRequest failedRequestOf(std::exception_ptr error);

}  // namespace quenla
