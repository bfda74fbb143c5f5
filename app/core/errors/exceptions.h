#pragma once

#include <QString>

#include <exception>
#include <optional>
#include <string>

namespace quenla {

// What became of a request that failed on its way to the back office, as the transport saw it:
// whether anything went, whether an answer came, and its status. Typed errors of the data
// sources carry it, so what a failure means never hangs on how a data source named it.
struct RequestFate {
    enum class Reach {
        notSent,   // the request cannot have reached the back office
        noAnswer,  // it went (or may have), and no whole answer came back
        answered,  // an answer with `status` came
    };
    Reach reach = Reach::notSent;
    int status = 0;         // with `answered`
    bool timedOut = false;  // with `noAnswer`: the till gave up waiting (else the link broke)
    // The wait the back office asked for before the request goes again (its answer's
    // Retry-After), in milliseconds.
    std::optional<qint64> retryAfterMs = std::nullopt;

    static RequestFate notSent() { return {Reach::notSent, 0, false, std::nullopt}; }
    static RequestFate noAnswer(bool timedOut = false) { return {Reach::noAnswer, 0, timedOut, std::nullopt}; }
    static RequestFate answeredWith(int status, std::optional<qint64> retryAfterMs = std::nullopt) {
        return {Reach::answered, status, false, retryAfterMs};
    }
    bool operator==(const RequestFate&) const = default;
};

// Base of the application's typed errors. The text form ("TypeName: message") is what logs
// and the error texts read.
class AppException : public std::exception {
public:
    explicit AppException(QString message) : _message(std::move(message)) {}

    const QString& message() const { return _message; }
    // The transport's account of the request this error ended, when it ended one.
    const std::optional<RequestFate>& fate() const { return _fate; }
    void setFate(RequestFate fate) { _fate = fate; }
    virtual QString typeName() const = 0;
    virtual QString toString() const { return typeName() + QStringLiteral(": ") + _message; }
    const char* what() const noexcept override;

private:
    QString _message;
    std::optional<RequestFate> _fate;
    mutable std::string _what;
};

class ServerException : public AppException {
public:
    explicit ServerException(QString message, std::optional<int> statusCode = std::nullopt)
        : AppException(std::move(message)), _statusCode(statusCode) {}
    std::optional<int> statusCode() const { return _statusCode; }
    QString typeName() const override { return QStringLiteral("ServerException"); }
    QString toString() const override;

private:
    std::optional<int> _statusCode;
};

// The back office holds the ticket closed by another sale or a cancel: the closing asked for
// was not made. Answered like a refusal (409).
class ClosedElsewhereException : public ServerException {
public:
    explicit ClosedElsewhereException(QString message) : ServerException(std::move(message), 409) {}
    QString typeName() const override { return QStringLiteral("ClosedElsewhereException"); }
};

#define QUENLA_DECLARE_EXCEPTION(Name)                                            \
    class Name : public AppException {                                            \
    public:                                                                       \
        using AppException::AppException;                                         \
        QString typeName() const override { return QStringLiteral(#Name); }       \
    };

QUENLA_DECLARE_EXCEPTION(NetworkException)
QUENLA_DECLARE_EXCEPTION(TimeoutException)
QUENLA_DECLARE_EXCEPTION(UnauthorizedException)
QUENLA_DECLARE_EXCEPTION(CacheException)
QUENLA_DECLARE_EXCEPTION(ValidationException)
QUENLA_DECLARE_EXCEPTION(ShiftAlreadyOpenException)
QUENLA_DECLARE_EXCEPTION(FiscalShiftConflictException)
QUENLA_DECLARE_EXCEPTION(NotFoundException)
// Unreadable data, such as a JSON record of the wrong shape.
QUENLA_DECLARE_EXCEPTION(FormatException)
// An operation called in a state that does not allow it.
QUENLA_DECLARE_EXCEPTION(StateError)
// A change whose answer was lost and whose effect could not be read back: it may have been made.
QUENLA_DECLARE_EXCEPTION(OutcomeUnknownException)

#undef QUENLA_DECLARE_EXCEPTION

// The type name of any error, as written in crash lines.
QString errorTypeName(const std::exception& error);
// The text form of any error: ours as "Type: message", others by what().
QString errorText(const std::exception& error);
// The text form of a caught error of any kind.
QString describeError(std::exception_ptr error);

}  // namespace quenla
