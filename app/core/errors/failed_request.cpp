/*
 * Decides what a failed request means for the change it carried: still owed, perhaps made, or
 * refused for good. A caught exception pointer is rethrown and judged as a std::exception, which
 * yields a RequestFate or a status, and failedRequestOfStatus has the last word on statuses
 * outside 2xx. The other functions draw single facts from the same errors, such as the wait asked
 * for or a broken link.
 */
#include "core/errors/failed_request.h"

#include "core/errors/exceptions.h"
#include "core/network/api_types.h"

namespace quenla {

// The order of the tests matters: 408, 429 and a 404 for something held a moment ago must be
// picked out before the general 4xx test refuses them. So 503 may have been made, 409 is refused
// for good, and 401 stays owed.
FailedRequest failedRequestOfStatus(int status, HeldThere held) {
    if (status == 408 || status == 429 || status >= 500) return FailedRequest::mayHaveBeenMade;
    if (status == 404 && held == HeldThere::aMomentAgo) return FailedRequest::mayHaveBeenMade;
    if (status >= 400 && status != 401) return FailedRequest::refusedForGood;
    return FailedRequest::owed;
}

FailedRequest failedRequestOf(const RequestFate& fate, HeldThere held) {
    switch (fate.reach) {
    case RequestFate::Reach::notSent: return FailedRequest::owed;
    case RequestFate::Reach::noAnswer: return FailedRequest::mayHaveBeenMade;
    case RequestFate::Reach::answered: break;
    }
    // Any 2xx is done; an answer the till could not take whole (too large, unreadable) keeps
    // the change made, so it is read back like a lost answer.
    if (fate.status >= 200 && fate.status <= 299) return FailedRequest::mayHaveBeenMade;
    return failedRequestOfStatus(fate.status, held);
}

FailedRequest failedRequestOf(const std::exception& error, HeldThere held) {
    const auto* own = dynamic_cast<const AppException*>(&error);
    // An attached fate outranks the error's type: a ValidationException whose fate is noAnswer may
    // have been made, though by type alone it would be refused for good.
    if (own && own->fate()) return failedRequestOf(*own->fate(), held);
    if (const auto* api = dynamic_cast<const ApiError*>(&error)) return failedRequestOf(fateOf(*api), held);
    if (dynamic_cast<const TimeoutException*>(&error) || dynamic_cast<const OutcomeUnknownException*>(&error))
        return FailedRequest::mayHaveBeenMade;
    if (dynamic_cast<const ValidationException*>(&error) || dynamic_cast<const FormatException*>(&error))
        return FailedRequest::refusedForGood;
    // A ServerException without a status falls through to owed.
    if (const auto* answered = dynamic_cast<const ServerException*>(&error); answered && answered->statusCode())
        return failedRequestOfStatus(*answered->statusCode(), held);
    return FailedRequest::owed;
}

std::optional<int> answeredStatusOf(std::exception_ptr error) {
    if (!error) return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const ServerException& answered) {
        // Only the error's own status counts here; a status held in an attached fate is not looked
        // at.
        return answered.statusCode();
    } catch (const ApiError& api) {
        return api.status();
    } catch (...) {
    }
    return std::nullopt;
}

FailedRequest failedRequestOf(std::exception_ptr error, HeldThere held) {
    if (!error) return FailedRequest::owed;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return failedRequestOf(e, held);
    } catch (...) {
    }
    return FailedRequest::owed;
}

std::optional<qint64> retryAfterOf(std::exception_ptr error) {
    if (!error) return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const AppException& own) {
        // An attached fate settles it even when it names no wait.
        if (own.fate()) return own.fate()->retryAfterMs;
        if (const auto* api = dynamic_cast<const ApiError*>(&own)) return fateOf(*api).retryAfterMs;
    } catch (...) {
    }
    return std::nullopt;
}

bool linkBroke(const std::exception& error) {
    const auto* own = dynamic_cast<const AppException*>(&error);
    std::optional<RequestFate> fate = own ? own->fate() : std::nullopt;
    if (!fate)
        if (const auto* api = dynamic_cast<const ApiError*>(&error)) fate = fateOf(*api);
    // A timeout does not count, since there the till gave up waiting; nor does an error with no
    // fate.
    return fate && fate->reach == RequestFate::Reach::noAnswer && !fate->timedOut;
}

bool reachedNothing(std::exception_ptr error) {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const AppException& own) {
        if (own.fate()) return own.fate()->reach == RequestFate::Reach::notSent;
        if (const auto* api = dynamic_cast<const ApiError*>(&own)) return fateOf(*api).reach == RequestFate::Reach::notSent;
        // With no fate to go by, only the type is left: a NetworkException counts as not sent,
        // other errors do not.
        return dynamic_cast<const NetworkException*>(&own) != nullptr;
    } catch (...) {
    }
    return false;
}

}  // namespace quenla
