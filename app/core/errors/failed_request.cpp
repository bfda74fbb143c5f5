#include "core/errors/failed_request.h"

#include "core/errors/exceptions.h"
#include "core/network/api_types.h"

namespace quenla {

FailedRequest failedRequestOfStatus(int status, HeldThere held) {
    if (status == 408 || status == 429 || status >= 500) return FailedRequest::mayHaveBeenMade;
    if (status == 404 && held == HeldThere::aMomentAgo) return FailedRequest::mayHaveBeenMade;
    if (status >= 400 && status != 401) return FailedRequest::refusedForGood;
    return FailedRequest::owed;
}

FailedRequest failedRequestOf(const std::exception& error, HeldThere held) {
    if (dynamic_cast<const TimeoutException*>(&error)) return FailedRequest::mayHaveBeenMade;
    if (dynamic_cast<const ValidationException*>(&error) || dynamic_cast<const FormatException*>(&error))
        return FailedRequest::refusedForGood;
    if (const auto* answered = dynamic_cast<const ServerException*>(&error); answered && answered->statusCode())
        return failedRequestOfStatus(*answered->statusCode(), held);
    // The HTTP client's own error, before a data source typed it.
    if (const auto* api = dynamic_cast<const ApiError*>(&error)) {
        if (const std::optional<int> status = api->status()) return failedRequestOfStatus(*status, held);
        if (api->nothingSent() || api->kind() == ApiError::Kind::cancel || api->kind() == ApiError::Kind::badCertificate)
            return FailedRequest::owed;
        return FailedRequest::mayHaveBeenMade;
    }
    return FailedRequest::owed;
}

std::optional<int> answeredStatusOf(std::exception_ptr error) {
    if (!error) return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const ServerException& answered) {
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

}  // namespace quenla
