#include "data/repositories/change_outcome.h"

#include "core/errors/failed_request.h"
#include "core/network/api_types.h"
#include "core/network/change_road.h"

namespace quenla {

Failure changeFailure(std::exception_ptr failed) {
    if (reachedNothing(failed)) return NetworkFailure(describeError(failed));
    try {
        std::rethrow_exception(failed);
    } catch (const OutcomeUnknownException& e) {
        return OutcomeUnknownFailure(e.message(), answeredStatusOf(failed));
    } catch (const NotMadeException&) {
        // Read back as not made: the send's words are the transport's, not the back office's.
        return ServerFailure(QString());
    } catch (const ApiError& e) {
        return ServerFailure(e.serverMessage().value_or(QString()), e.status());
    } catch (const ValidationException& e) {
        // Refused here before it went (an id that cannot be a path segment).
        return ValidationFailure(e.message());
    } catch (...) {
    }
    return ServerFailure(QString(), answeredStatusOf(failed));
}

Failure refusedWith(const std::optional<QString>& words) { return ServerFailure(words.value_or(QString())); }

}  // namespace quenla
