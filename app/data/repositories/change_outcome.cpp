#include "data/repositories/change_outcome.h"

#include "core/errors/failed_request.h"
#include "core/network/api_types.h"
#include "core/network/change_road.h"

namespace quenla {

Failure changeFailure(std::exception_ptr failed) {
    // Read back as not made (NotMadeException) reads here too: nothing of it was made there, and
    // it is owed again as one that never went.
    if (reachedNothing(failed)) return NetworkFailure(describeError(failed));
    // By the one rule: a lost answer not read back (sendChange's OutcomeUnknownException), or an
    // error that is no refusal of a change that went alone.
    if (failedRequestOf(failed) == FailedRequest::mayHaveBeenMade) {
        QString words;
        try {
            std::rethrow_exception(failed);
        } catch (const AppException& e) {
            words = e.message();
        } catch (...) {
        }
        return OutcomeUnknownFailure(words, answeredStatusOf(failed));
    }
    try {
        std::rethrow_exception(failed);
    } catch (const ApiError& e) {
        return ServerFailure(e.serverMessage().value_or(QString()), e.status());
    } catch (const ValidationException& e) {
        // Refused here before it went (an id that cannot be a path segment), or by the back
        // office as invalid: its words.
        return ValidationFailure(e.message());
    } catch (const AppException& e) {
        // A refusal the data source read: its words.
        return ServerFailure(e.message(), answeredStatusOf(failed));
    } catch (...) {
    }
    return ServerFailure(QString(), answeredStatusOf(failed));
}

Failure refusedWith(const std::optional<QString>& words) { return ServerFailure(words.value_or(QString())); }

}  // namespace quenla
