/*
 * Gives failures their names and hash, and turns a caught exception into the Failure value that
 * callers pass on instead of throwing. The type of the exception picks the kind of the failure,
 * and the kind is what is<F>() and typeName() go by afterwards.
 */
#include "core/errors/failures.h"

#include "core/errors/exceptions.h"

#include <QHash>

namespace quenla {

// The switch has no default, so a compiler can warn when a new Kind lacks a name; the last return
// serves a value outside the enum.
QString Failure::typeName() const {
    switch (_kind) {
    case Kind::Server: return QStringLiteral("ServerFailure");
    case Kind::Network: return QStringLiteral("NetworkFailure");
    case Kind::Cache: return QStringLiteral("CacheFailure");
    case Kind::Validation: return QStringLiteral("ValidationFailure");
    case Kind::ShiftAlreadyOpen: return QStringLiteral("ShiftAlreadyOpenFailure");
    case Kind::FiscalShiftConflict: return QStringLiteral("FiscalShiftConflictFailure");
    case Kind::OutcomeUnknown: return QStringLiteral("OutcomeUnknownFailure");
    case Kind::ClosedElsewhere: return QStringLiteral("ClosedElsewhereFailure");
    }
    return QStringLiteral("Failure");
}

// Leaves out the answered status, which equality does compare. Equal failures still hash alike;
// two that differ only in status merely collide.
size_t qHash(const Failure& failure, size_t seed) noexcept {
    return qHashMulti(seed, static_cast<int>(failure.kind()), failure.message());
}

// The error must not be null, as it is rethrown to find its type. Handlers are tried from the top,
// so std::exception has to stay below the typed ones. No branch passes a status on, so
// answeredStatus() is empty in the result.
Failure failureFromException(std::exception_ptr error, const QString& leadText) {
    try {
        std::rethrow_exception(error);
    } catch (const ServerException& e) {
        return ServerFailure(e.message());
    } catch (const NetworkException& e) {
        return NetworkFailure(e.message());
    } catch (const CacheException& e) {
        return CacheFailure(e.message());
    } catch (const ValidationException& e) {
        return ValidationFailure(e.message());
    } catch (const ShiftAlreadyOpenException&) {
        return ShiftAlreadyOpenFailure();
    } catch (const FiscalShiftConflictException& e) {
        return FiscalShiftConflictFailure(e.message());
    } catch (const OutcomeUnknownException& e) {
        return OutcomeUnknownFailure(e.message());
    } catch (const std::exception& e) {
        return ServerFailure(leadText + errorText(e));
    } catch (...) {
        return ServerFailure(leadText + QStringLiteral("unknown error"));
    }
}

}  // namespace quenla
