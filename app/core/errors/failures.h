#pragma once

#include <QHashFunctions>
#include <QString>

#include <exception>
#include <optional>
#include <expected>

namespace quenla {

// What a repository or use case returns in place of throwing. Equal when of the same type
// with equal messages and statuses. The concrete types add no field, so they travel as `Failure`.
class Failure {
public:
    enum class Kind { Server, Network, Cache, Validation, ShiftAlreadyOpen, FiscalShiftConflict, OutcomeUnknown, ClosedElsewhere };

    Kind kind() const { return _kind; }
    const QString& message() const { return _message; }
    // The error status the back office answered with, where the failure came of one and it
    // matters to what is said.
    std::optional<int> answeredStatus() const { return _answeredStatus; }
    QString typeName() const;
    QString toString() const { return typeName() + QStringLiteral(": ") + _message; }

    bool operator==(const Failure&) const = default;

protected:
    Failure(Kind kind, QString message, std::optional<int> answeredStatus = std::nullopt)
        : _kind(kind), _message(std::move(message)), _answeredStatus(answeredStatus) {}

private:
    Kind _kind;
    QString _message;
    std::optional<int> _answeredStatus;
};

size_t qHash(const Failure& failure, size_t seed = 0) noexcept;

#define QUENLA_DECLARE_FAILURE(Name, K)                                                    \
    class Name : public Failure {                                                          \
    public:                                                                                \
        static constexpr Kind kKind = Kind::K;                                             \
        explicit Name(QString message, std::optional<int> answeredStatus = std::nullopt)   \
            : Failure(Kind::K, std::move(message), answeredStatus) {}                      \
    };

QUENLA_DECLARE_FAILURE(ServerFailure, Server)
QUENLA_DECLARE_FAILURE(NetworkFailure, Network)
QUENLA_DECLARE_FAILURE(CacheFailure, Cache)
QUENLA_DECLARE_FAILURE(ValidationFailure, Validation)
QUENLA_DECLARE_FAILURE(FiscalShiftConflictFailure, FiscalShiftConflict)
// A change that may have been made: its answer was lost and the read-back could not tell.
QUENLA_DECLARE_FAILURE(OutcomeUnknownFailure, OutcomeUnknown)
// The ticket was closed at the back office by another sale or a cancel: this closing was not made.
QUENLA_DECLARE_FAILURE(ClosedElsewhereFailure, ClosedElsewhere)

#undef QUENLA_DECLARE_FAILURE

// Recognised by its type; always carries "SHIFT_ALREADY_OPEN".
class ShiftAlreadyOpenFailure : public Failure {
public:
    static constexpr Kind kKind = Kind::ShiftAlreadyOpen;
    ShiftAlreadyOpenFailure() : Failure(Kind::ShiftAlreadyOpen, QStringLiteral("SHIFT_ALREADY_OPEN")) {}
};

template <class F>
bool is(const Failure& failure) {
    return failure.kind() == F::kKind;
}

template <class T>
using Result = std::expected<T, Failure>;

// Turns a caught error into a failure. Our typed exceptions keep their message; anything
// else becomes a ServerFailure of `leadText` followed by the error's text form.
Failure failureFromException(std::exception_ptr error, const QString& leadText);

}  // namespace quenla
