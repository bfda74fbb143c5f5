/*
 * Sends requests for the REST data sources without letting a failure escape, logs failures, and
 * builds the error texts the clients share. `send` fills exactly one field of the Outcome, and the
 * reading code relies on that when it dereferences the response after ruling out both errors.
 */
#include "data/datasources/remote/remote_answer.h"

#include "core/utils/outside_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVariant>

namespace quenla::remote {

QCoro::Task<Outcome> send(ApiClient& client, ApiRequest request) {
    Outcome outcome;
    try {
        outcome.response = co_await client.send(std::move(request));
    } catch (const ApiError& e) {
        outcome.error = e;
    } catch (...) {
        outcome.other = std::current_exception();
    }
    co_return outcome;
}

QCoro::Task<Outcome> post(ApiClient& client, const QString& path, std::optional<QJsonValue> body) {
    ApiRequest request;
    request.method = "POST";
    request.path = path;
    request.body = std::move(body);
    // Not a coroutine itself: `path` is copied into the request before the task is returned, but
    // `client` must outlive that task.
    return send(client, std::move(request));
}

void logFailure(const Logger& log, const QString& what, const ApiError& error, bool withBody) {
    log.error(what + QStringLiteral(" failed - ") + error.message());
    const std::optional<int> status = error.status();
    if (!status) return;
    QString line = QStringLiteral("Response status: %1").arg(*status);
    // A UTF-8 character takes at most 4 bytes, so this cut keeps enough for kOutsideTextChars
    // characters without decoding a huge body.
    if (withBody && error.response())
        line += QStringLiteral(", body: ") + boundedText(QString::fromUtf8(error.response()->body.left(4 * kOutsideTextChars)));
    log.error(line);
}

FailureTexts plainTexts(const QString& forbidden) {
    FailureTexts t;
    t.timeout = QStringLiteral("Request timeout");
    t.offline = t.lost = QStringLiteral("No internet connection");
    t.certificate = t.cancelled = t.tooLarge = t.server = t.validation = QStringLiteral("%1");
    t.unauthorized = QStringLiteral("Unauthorized access");
    // Listing 403 here makes it an UnauthorizedException; its words come from `byStatus`.
    t.unauthorizedStatuses = {403};
    t.byStatus.insert(403, forbidden);
    return t;
}

FailureTexts restTexts(const QString& notFound, const QString& conflict) {
    FailureTexts texts;
    texts.lost = QStringLiteral("Network error: %1");
    texts.byStatus.insert(404, notFound + QStringLiteral("%1"));
    if (!conflict.isEmpty()) texts.byStatus.insert(409, conflict + QStringLiteral("%1"));
    return texts;
}

}  // namespace quenla::remote
