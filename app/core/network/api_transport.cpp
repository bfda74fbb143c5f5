#include "core/network/api_transport.h"

#include "core/utils/clock.h"

#include <QCoroNetworkReply>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <memory>

namespace quenla {

namespace {

enum class Phase { connecting, sending, receiving };
// Why the client aborted the request.
enum class Stop { connectTimeout, receiveTimeout, deadline, tooLarge };

QByteArray jsonBytes(const QJsonValue& value) {
    if (value.isObject()) return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    if (value.isArray()) return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    // A scalar: written as the single element of an array, without the brackets.
    return QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
}

ApiError::Kind kindOf(QNetworkReply::NetworkError code) {
    switch (code) {
    case QNetworkReply::SslHandshakeFailedError: return ApiError::Kind::badCertificate;
    case QNetworkReply::OperationCanceledError: return ApiError::Kind::cancel;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
    case QNetworkReply::TooManyRedirectsError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
    case QNetworkReply::UnknownProxyError:
        return ApiError::Kind::connectionError;
    default:
        return ApiError::Kind::unknown;
    }
}

}  // namespace

ApiTransport::ApiTransport(ApiSettings settings, QObject* parent)
    : QObject(parent), _settings(std::move(settings)) {}

QCoro::Task<ApiResponse> ApiTransport::send(ApiRequest request) {
    if (request.baseUrl.isEmpty()) request.baseUrl = _settings.baseUrl;
    const int receiveTimeoutMs = request.receiveTimeoutMs >= 0 ? request.receiveTimeoutMs : _settings.receiveTimeoutMs;

    QNetworkRequest outgoing(request.url());
    for (const auto& [name, value] : request.headers.items()) outgoing.setRawHeader(name, value);
    // The identifying headers must never reach another host.
    outgoing.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    // Without a body the request goes without an upload device: Qt reports requestSent
    // only then, and the time-outs depend on it.
    QPointer<QNetworkReply> reply = request.jsonText
        ? _network.sendCustomRequest(outgoing, request.method, *request.jsonText)
        : request.body ? _network.sendCustomRequest(outgoing, request.method, jsonBytes(*request.body))
                       : _network.sendCustomRequest(outgoing, request.method);

    // Connect versus receive time-out, from where the request stands when a timer fires.
    auto phase = std::make_shared<Phase>(Phase::connecting);
    auto stopped = std::make_shared<std::optional<Stop>>();
    std::unique_ptr<AppTimer> timer = appClock().createTimer();
    timer->setSingleShot(true);
    AppTimer* timerPtr = timer.get();
    std::unique_ptr<AppTimer> deadline = appClock().createTimer();
    deadline->setSingleShot(true);
    auto abortFor = [reply, stopped](Stop why) {
        if (!*stopped) *stopped = why;
        if (reply) reply->abort();
    };
    connect(timerPtr, &AppTimer::timeout, reply, [phase, abortFor] {
        abortFor(*phase == Phase::connecting ? Stop::connectTimeout : Stop::receiveTimeout);
    });
    connect(deadline.get(), &AppTimer::timeout, reply, [phase, abortFor] {
        abortFor(*phase == Phase::connecting ? Stop::connectTimeout : Stop::deadline);
    });
    auto startReceiving = [timerPtr, phase, receiveTimeoutMs] {
        *phase = Phase::receiving;
        if (receiveTimeoutMs > 0) timerPtr->start(receiveTimeoutMs);
    };
    connect(reply, &QNetworkReply::uploadProgress, timerPtr, [timerPtr, phase](qint64 sent, qint64) {
        if (*phase == Phase::connecting && sent > 0) {
            *phase = Phase::sending;  // no send time-out
            timerPtr->stop();
        }
    });
    connect(reply, &QNetworkReply::requestSent, timerPtr, [phase, startReceiving] {
        if (*phase != Phase::receiving) startReceiving();
    });
    const qint64 maxBytes = _settings.maxAnswerBytes;
    auto tooLarge = [maxBytes](qint64 bytes) { return maxBytes > 0 && bytes > maxBytes; };
    connect(reply, &QNetworkReply::metaDataChanged, timerPtr, [reply, startReceiving, tooLarge, abortFor] {
        startReceiving();
        // A declared length above the limit is refused before its body arrives.
        bool known = false;
        const qint64 declared = reply ? reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known) : 0;
        if (known && tooLarge(declared)) abortFor(Stop::tooLarge);
    });
    // Every piece of the answer (Qt reports progress at most every 100 ms, pieces at once).
    connect(reply, &QNetworkReply::readyRead, timerPtr, [reply, startReceiving, tooLarge, abortFor] {
        if (reply && tooLarge(reply->bytesAvailable())) {
            abortFor(Stop::tooLarge);
            return;
        }
        startReceiving();
    });
    connect(reply, &QNetworkReply::downloadProgress, timerPtr, startReceiving);
    if (_settings.connectTimeoutMs > 0) timer->start(_settings.connectTimeoutMs);
    if (_settings.totalTimeoutMs > 0) deadline->start(_settings.totalTimeoutMs);

    if (!reply->isFinished()) co_await reply.get();
    timer->stop();
    deadline->stop();
    if (!reply) throw ApiError(ApiError::Kind::cancel, QStringLiteral("Request cancelled"), request);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owner(reply.get(), [](QNetworkReply* r) { r->deleteLater(); });

    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (*stopped) {
        switch (**stopped) {
        case Stop::connectTimeout: {
            ApiError error(ApiError::Kind::connectTimeout, QStringLiteral("Connect timed out"), request);
            error.setNothingSent(true);
            throw error;
        }
        case Stop::receiveTimeout:
            throw ApiError(ApiError::Kind::receiveTimeout, QStringLiteral("Receive timed out"), request);
        case Stop::deadline:
            throw ApiError(ApiError::Kind::receiveTimeout,
                           QStringLiteral("No complete answer within %1 ms").arg(_settings.totalTimeoutMs), request);
        case Stop::tooLarge:
            throw ApiError(ApiError::Kind::tooLarge, QStringLiteral("The answer is larger than %1 bytes").arg(maxBytes),
                           request);
        }
    }

    // A redirect to another origin ends here with the redirect's own status.
    if (statusAttribute.isValid()) {
        ApiResponse response;
        response.status = statusAttribute.toInt();
        response.body = reply->readAll();
        response.headers = reply->rawHeaderPairs();
        if (response.status >= 200 && response.status <= 299) co_return response;
        const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        ApiError error(ApiError::Kind::badResponse,
                       QStringLiteral("HTTP %1 %2").arg(response.status).arg(reason).trimmed(), request);
        error.setResponse(std::move(response));
        throw error;
    }

    const QNetworkReply::NetworkError code = reply->error();
    ApiError error(kindOf(code), reply->errorString(), request);
    error.setNothingSent(code == QNetworkReply::ConnectionRefusedError || code == QNetworkReply::HostNotFoundError);
    throw error;
}

}  // namespace quenla
