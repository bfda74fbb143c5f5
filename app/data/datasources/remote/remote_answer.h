#pragma once

#include "core/errors/exceptions.h"
#include "core/network/api_client.h"
#include "core/utils/json_readers.h"
#include "core/utils/logger.h"

#include <QCoroTask>
#include <QJsonValue>
#include <QString>

#include <exception>
#include <optional>

// Shared steps of the REST data sources: send a request and keep whatever happened, then
// read a successful answer or fail with the operation's own messages.
namespace quenla::remote {

struct Outcome {
    std::optional<ApiResponse> response;
    // The transport error of a failed request.
    std::optional<ApiError> error;
    // Anything else the client threw.
    std::exception_ptr other;
};

QCoro::Task<Outcome> send(ApiClient& client, ApiRequest request);
// A POST with a JSON body, or none.
QCoro::Task<Outcome> post(ApiClient& client, const QString& path, std::optional<QJsonValue> body);

// A JSON value as text: texts as they are, numbers in their shortest form, null and missing as "",
// lists and objects as compact JSON.
QString jsonValueText(const QJsonValue& value);
// The words of an answer's "message": a list's items as above, joined by "; ", anything else as
// above; cut to the bound of words from outside.
QString messageText(const QJsonValue& message);

// The typed exception of a failed request of the floor-plan and booking clients: time-outs
// "Request timeout: ", 401 "Unauthorized: ", 404 `notFound`, 409 `conflict` (when given, else
// like any status), 422 "Validation error: ", other statuses "Server error: ", certificate,
// cancel and connection errors NetworkException. The detail is the answer's "message", else
// the transport's text, else "Unknown error".
std::exception_ptr mapRestError(const ApiError& error, const QString& notFound, const QString& conflict = {});

// "<what> failed - <message>", then the answer's status (and body when `withBody`).
void logFailure(const Logger& log, const QString& what, const ApiError& error, bool withBody);

// The value `parse` reads from a successful answer. A status of 200..299 other than 200 and 201
// throws ServerException(statusMessage, status); a ServerException from `parse` passes unchanged;
// any other failure is logged and becomes ServerException(unexpectedMessage) without status.
template <class T, class Parse>
T read(const Logger& log, const Outcome& outcome, const QString& statusMessage, const QString& unexpectedMessage,
       Parse&& parse) {
    if (outcome.other) {
        log.error(QStringLiteral("Unexpected error - ") + describeError(outcome.other));
        throw ServerException(unexpectedMessage);
    }
    const ApiResponse& response = *outcome.response;
    if (response.status != 200 && response.status != 201) throw ServerException(statusMessage, response.status);
    try {
        return parse(response);
    } catch (const ServerException&) {
        throw;
    } catch (...) {
        log.error(QStringLiteral("Unexpected error - ") + describeError(std::current_exception()));
    }
    throw ServerException(unexpectedMessage);
}

}  // namespace quenla::remote
