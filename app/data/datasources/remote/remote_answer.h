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

// The words of an answer (core/network/api_types.h): a value as text, an answer's "message".
using quenla::jsonValueText;
using quenla::messageText;

// The texts of the floor-plan and booking clients: time-outs "Request timeout: ", 401
// "Unauthorized: ", 404 `notFound`, 409 `conflict` (when given, else like any status), 422
// "Validation error: ", other statuses "Server error: ", no connection "Network error: ".
FailureTexts restTexts(const QString& notFound, const QString& conflict = {});

// The texts of the cash-operation and staff-shift clients: time-outs "Request timeout", no
// connection "No internet connection", 401 "Unauthorized access", 403 an UnauthorizedException
// `forbidden`, anything else the answer's or the transport's own words.
FailureTexts plainTexts(const QString& forbidden);

// "<what> failed - <message>", then the answer's status (and body when `withBody`).
void logFailure(const Logger& log, const QString& what, const ApiError& error, bool withBody);

// The value `parse` reads from a successful answer (any 2xx: a 202 or 204 has no body to read,
// and `parse` decides what that gives). A ServerException from `parse` passes unchanged; any
// other failure is logged and becomes ServerException(unexpectedMessage). Either carries the
// answer's fate: the back office answered 2xx, so a change was made though its answer is not
// read (FailedRequest reads it back).
template <class T, class Parse>
T read(const Logger& log, const Outcome& outcome, const QString& unexpectedMessage, Parse&& parse) {
    if (outcome.other) {
        log.error(QStringLiteral("Unexpected error - ") + describeError(outcome.other));
        throw ServerException(unexpectedMessage);
    }
    const ApiResponse& response = *outcome.response;
    try {
        return parse(response);
    } catch (ServerException& refused) {
        if (!refused.fate()) refused.setFate(RequestFate::answeredWith(response.status));
        throw;
    } catch (...) {
        log.error(QStringLiteral("Unexpected error - ") + describeError(std::current_exception()));
    }
    ServerException unread(unexpectedMessage);
    unread.setFate(RequestFate::answeredWith(response.status));
    throw unread;
}

}  // namespace quenla::remote
