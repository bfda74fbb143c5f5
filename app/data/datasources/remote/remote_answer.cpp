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
    return send(client, std::move(request));
}

QString jsonValueText(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::String: return value.toString();
    case QJsonValue::Bool: return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const QVariant variant = value.toVariant();
        return variant.typeId() == QMetaType::LongLong ? QString::number(variant.toLongLong())
                                                       : QString::number(value.toDouble(), 'g', 17);
    }
    // A list or a map of the back office's words written out is words too.
    case QJsonValue::Array: return boundedText(QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)));
    case QJsonValue::Object: return boundedText(QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact)));
    case QJsonValue::Null:
    case QJsonValue::Undefined: break;
    }
    return {};
}

QString messageText(const QJsonValue& message) {
    if (!message.isArray()) return jsonValueText(message);
    QStringList parts;
    for (const QJsonValue& part : message.toArray()) parts << jsonValueText(part);
    return boundedText(parts.join(QStringLiteral("; ")));
}

void logFailure(const Logger& log, const QString& what, const ApiError& error, bool withBody) {
    log.error(what + QStringLiteral(" failed - ") + error.message());
    const std::optional<int> status = error.status();
    if (!status) return;
    QString line = QStringLiteral("Response status: %1").arg(*status);
    if (withBody && error.response())
        line += QStringLiteral(", body: ") + boundedText(QString::fromUtf8(error.response()->body.left(4 * kOutsideTextChars)));
    log.error(line);
}

std::exception_ptr mapRestError(const ApiError& error, const QString& notFound, const QString& conflict) {
    const QString message = error.message();
    switch (error.kind()) {
    case ApiError::Kind::connectTimeout:
    case ApiError::Kind::sendTimeout:
    case ApiError::Kind::receiveTimeout:
        return std::make_exception_ptr(TimeoutException(QStringLiteral("Request timeout: ") + message));
    case ApiError::Kind::badCertificate:
        return std::make_exception_ptr(NetworkException(QStringLiteral("SSL certificate error")));
    case ApiError::Kind::cancel: return std::make_exception_ptr(NetworkException(QStringLiteral("Request cancelled")));
    case ApiError::Kind::tooLarge:
        // The back office did answer: nothing says the till is offline.
        return std::make_exception_ptr(ServerException(QStringLiteral("Server error: ") + message));
    case ApiError::Kind::badResponse: {
        const std::optional<QString> fromBody = error.serverMessage();
        const QString detail = fromBody ? *fromBody : !message.isEmpty() ? message : QStringLiteral("Unknown error");
        // A plain int: g++ 12 takes a conditional std::optional<int> for uninitialised.
        const int status = error.status().value_or(0);
        if (status == 401) return std::make_exception_ptr(UnauthorizedException(QStringLiteral("Unauthorized: ") + detail));
        if (status == 404) return std::make_exception_ptr(ServerException(notFound + detail, 404));
        if (status == 409 && !conflict.isEmpty()) return std::make_exception_ptr(ServerException(conflict + detail, 409));
        if (status == 422)
            return std::make_exception_ptr(ValidationException(QStringLiteral("Validation error: ") + detail));
        if (status == 0) return std::make_exception_ptr(ServerException(QStringLiteral("Server error: ") + detail));
        return std::make_exception_ptr(ServerException(QStringLiteral("Server error: ") + detail, status));
    }
    case ApiError::Kind::connectionError:
    case ApiError::Kind::unknown: break;
    }
    return std::make_exception_ptr(
        NetworkException(QStringLiteral("Network error: ") + (message.isEmpty() ? QStringLiteral("No connection") : message)));
}

}  // namespace quenla::remote
