#include "data/repositories/change_outcome.h"

#include "core/errors/exceptions.h"
#include "core/errors/failed_request.h"
#include "core/network/change_road.h"

namespace quenla {

Failure changeFailureOf(std::exception_ptr failed) {
    const std::optional<int> status = answeredStatusOf(failed);
    QString words;
    bool notMade = false;
    bool refusedAsInvalid = false;
    try {
        std::rethrow_exception(failed);
    } catch (const NotMadeException& e) {
        // Read back as not made: the send's own words. Its fate says nothing went (the work is
        // owed again), so it is told apart before the fate is read.
        notMade = true;
        words = e.message();
    } catch (const ValidationException& e) {
        refusedAsInvalid = true;
        words = e.message();
    } catch (const AppException& e) {
        words = e.message();
    } catch (...) {
        words = describeError(failed);
    }
    if (notMade) return ServerFailure(words, status);
    if (failedRequestOf(failed) == FailedRequest::mayHaveBeenMade) return OutcomeUnknownFailure(words, status);
    if (refusedAsInvalid) return ValidationFailure(words, status);
    if (reachedNothing(failed)) return NetworkFailure(words);
    return ServerFailure(words, status);
}

}  // namespace quenla
