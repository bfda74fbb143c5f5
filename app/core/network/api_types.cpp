#include "core/network/api_types.h"

#include "core/utils/outside_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace quenla {

namespace {

// `value` with every text in it cut to the bound of words from outside.
QJsonValue withBoundedTexts(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::String: return boundedText(value.toString());
    case QJsonValue::Array: {
        QJsonArray out;
        for (const QJsonValue& item : value.toArray()) out.append(withBoundedTexts(item));
        return out;
    }
    case QJsonValue::Object: {
        QJsonObject out;
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) out.insert(boundedText(it.key()), withBoundedTexts(it.value()));
        return out;
    }
    default: return value;
    }
}

}  // namespace

void ApiHeaders::set(const QByteArray& name, const QByteArray& value) {
    for (auto& item : _items) {
        if (item.first.compare(name, Qt::CaseInsensitive) == 0) {
            item = {name, value};
            return;
        }
    }
    _items.append({name, value});
}

void ApiHeaders::remove(const QByteArray& name) {
    _items.removeIf([&](const auto& item) { return item.first.compare(name, Qt::CaseInsensitive) == 0; });
}

bool ApiHeaders::contains(const QByteArray& name) const {
    for (const auto& item : _items)
        if (item.first.compare(name, Qt::CaseInsensitive) == 0) return true;
    return false;
}

QByteArray ApiHeaders::value(const QByteArray& name) const {
    for (const auto& item : _items)
        if (item.first.compare(name, Qt::CaseInsensitive) == 0) return item.second;
    return {};
}

QUrl ApiRequest::url() const {
    QUrl url = baseUrl;
    QString base = url.path(QUrl::FullyEncoded);
    if (base.endsWith(u'/')) base.chop(1);
    const QString relative = path.startsWith(u'/') || path.isEmpty() ? path : u'/' + path;
    url.setPath(base + relative, QUrl::StrictMode);
    if (!query.isEmpty()) url.setQuery(query);
    return url;
}

QJsonValue ApiResponse::json() const {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) return QJsonValue(QJsonValue::Undefined);
    if (document.isObject()) return document.object();
    if (document.isArray()) return document.array();
    return QJsonValue(QJsonValue::Undefined);
}

ApiError::ApiError(Kind kind, QString message, ApiRequest request)
    : AppException(std::move(message)), _kind(kind), _request(std::move(request)) {}

std::optional<int> ApiError::status() const {
    if (!_response || _response->status == 0) return std::nullopt;
    return _response->status;
}

std::optional<QJsonValue> ApiError::responseJson() const {
    if (!_response || _response->body.size() > kReadErrorBytes) return std::nullopt;
    const QJsonValue value = _response->json();
    if (value.isUndefined()) return std::nullopt;
    return withBoundedTexts(value);
}

std::optional<QString> ApiError::serverMessage() const {
    const auto body = responseJson();
    if (!body || !body->isObject()) return std::nullopt;
    const QJsonValue message = body->toObject().value(QStringLiteral("message"));
    if (message.isString()) return message.toString();
    if (message.isDouble()) return QString::number(message.toDouble());
    return std::nullopt;
}

QString ApiError::toString() const {
    QString text = QStringLiteral("ApiError [%1]: %2").arg(quenla::toString(_kind), message());
    if (const auto code = status()) text += QStringLiteral(" (Status: %1)").arg(*code);
    return text;
}

QString toString(ApiError::Kind kind) {
    switch (kind) {
    case ApiError::Kind::connectTimeout: return QStringLiteral("connect timeout");
    case ApiError::Kind::sendTimeout: return QStringLiteral("send timeout");
    case ApiError::Kind::receiveTimeout: return QStringLiteral("receive timeout");
    case ApiError::Kind::badCertificate: return QStringLiteral("bad certificate");
    case ApiError::Kind::badResponse: return QStringLiteral("bad response");
    case ApiError::Kind::tooLarge: return QStringLiteral("answer too large");
    case ApiError::Kind::cancel: return QStringLiteral("cancelled");
    case ApiError::Kind::connectionError: return QStringLiteral("connection error");
    case ApiError::Kind::unknown: return QStringLiteral("unknown");
    }
    return QStringLiteral("unknown");
}

std::exception_ptr mapApiError(const ApiError& error, const QString& leadText) {
    const QString message = leadText + error.serverMessage().value_or(error.message());
    switch (error.kind()) {
    case ApiError::Kind::connectTimeout:
    case ApiError::Kind::sendTimeout:
    case ApiError::Kind::receiveTimeout:
        return std::make_exception_ptr(TimeoutException(message));
    case ApiError::Kind::badCertificate:
    case ApiError::Kind::cancel:
    case ApiError::Kind::connectionError:
        return std::make_exception_ptr(NetworkException(message));
    case ApiError::Kind::badResponse: {
        const std::optional<int> status = error.status();
        if (status == 401) return std::make_exception_ptr(UnauthorizedException(message));
        if (status == 422) return std::make_exception_ptr(ValidationException(message));
        return std::make_exception_ptr(ServerException(message, status));
    }
    case ApiError::Kind::tooLarge:
        return std::make_exception_ptr(ServerException(message));
    case ApiError::Kind::unknown:
        break;
    }
    return std::make_exception_ptr(ServerException(message, error.status()));
}

}  // namespace quenla
