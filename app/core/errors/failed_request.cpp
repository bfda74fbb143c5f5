#include "core/errors/failed_request.h"

#include "core/errors/exceptions.h"

namespace quenla {

FailedRequest failedRequestOfStatus(int status) {
    if (status == 408 || status == 429 || status >= 500) return FailedRequest::mayHaveBeenMade;
    if (status >= 400 && status != 401) return FailedRequest::refusedForGood;
    return FailedRequest::owed;
}

FailedRequest failedRequestOf(const std::exception& error) {
    if (dynamic_cast<const TimeoutException*>(&error)) return FailedRequest::mayHaveBeenMade;
    if (dynamic_cast<const ValidationException*>(&error) || dynamic_cast<const FormatException*>(&error))
        return FailedRequest::refusedForGood;
    if (const auto* answered = dynamic_cast<const ServerException*>(&error); answered && answered->statusCode())
        return failedRequestOfStatus(*answered->statusCode());
    return FailedRequest::owed;
}

FailedRequest failedRequestOf(std::exception_ptr error) {
    if (!error) return FailedRequest::owed;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return failedRequestOf(e);
    } catch (...) {
    }
    return FailedRequest::owed;
}

}  // namespace quenla
