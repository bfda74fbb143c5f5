#include "core/network/api_transport.h"

#include "core/network/answer_limit.h"
#include "core/network/change_routes.h"
#include "core/network/reply_owner.h"
#include "core/errors/exceptions.h"
#include "core/utils/logger.h"
#include "core/utils/clock.h"
#include "core/utils/outside_text.h"

#include <QCoroFuture>
#include <QCoroNetworkReply>
#include <QIODevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <memory>

namespace quenla {

namespace {
const Logger kApiTransportLog(QStringLiteral("ApiTransport"));
// An answer up to this size is read as JSON where it is asked for (well under a millisecond).
constexpr qsizetype kReadHereBytes = 64 * 1024;

// A large answer as JSON, read on a worker: no text in it longer than a key may be (a longer one
// is cut there, so no reader of it ever holds more).
std::optional<QJsonValue> readAnswer(const QByteArray& body) {
    std::optional<QJsonValue> value = ApiResponse::valueOf(body);
    if (value)
        if (std::optional<QJsonValue> cut = withTextsCutTo(*value, kOutsideKeyChars)) value = std::move(*cut);
    return value;
}
}  // namespace

namespace {

QByteArray jsonBytes(const QJsonValue& value) {
    if (value.isObject()) return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    if (value.isArray()) return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    // A scalar: written as the single element of an array, without the brackets.
    return QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
}

// Methods whose repetition does no more than their first sending (RFC 9110, 9.2.2). Qt's HTTP
// channel sends a request again on a new connection when its kept connection closes before
// the answer; only these are left to it.
bool idempotent(const QByteArray& method) {
    const QByteArray name = method.toUpper();
    return name == "GET" || name == "HEAD" || name == "PUT" || name == "DELETE" || name == "OPTIONS";
}

// The body of a request that goes out at most once. Before sending a request again Qt rewinds
// its body; this one is sequential and cannot be rewound, so the reply ends with
// ContentReSendError instead. Empty, it gives a bodiless request a body to rewind too.
class OneShotBody final : public QIODevice {
public:
    explicit OneShotBody(QByteArray bytes) : _bytes(std::move(bytes)) { open(QIODevice::ReadOnly); }

    bool isSequential() const override { return true; }
    bool reset() override { return false; }
    qint64 bytesAvailable() const override { return _bytes.size() - _read + QIODevice::bytesAvailable(); }
    bool atEnd() const override { return _read >= _bytes.size() && QIODevice::bytesAvailable() == 0; }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        const qint64 count = std::min<qint64>(maxSize, _bytes.size() - _read);
        if (count <= 0) return -1;
        std::copy_n(_bytes.constData() + _read, count, data);
        _read += count;
        return count;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray _bytes;
    qint64 _read = 0;
};

ApiError::Kind kindOf(QNetworkReply::NetworkError code) {
    switch (code) {
    case QNetworkReply::SslHandshakeFailedError: return ApiError::Kind::badCertificate;
    case QNetworkReply::OperationCanceledError: return ApiError::Kind::cancel;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::ContentReSendError:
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

qint64 steadyNow() { return appClock().steadyMs(); }

}  // namespace

// One request in flight: where it stands and when its time-outs fall due.
struct ApiTransport::Pending {
    enum class Phase { connecting, sending, receiving };
    // Why the client aborted the request.
    enum class Stop { connectTimeout, receiveTimeout, deadline, tooLarge };

    QPointer<QNetworkReply> reply;
    Phase phase = Phase::connecting;
    int receiveTimeoutMs = 0;
    std::optional<qint64> stepDue;   // the connect time-out, later the receive one
    std::optional<qint64> totalDue;  // the whole request
    std::optional<Stop> stopped;

    std::optional<Stop> overdue(qint64 now) const {
        if (stepDue && *stepDue <= now) return phase == Phase::connecting ? Stop::connectTimeout : Stop::receiveTimeout;
        if (totalDue && *totalDue <= now) return phase == Phase::connecting ? Stop::connectTimeout : Stop::deadline;
        return std::nullopt;
    }

    void abortFor(Stop why) {
        if (!stopped) stopped = why;
        if (reply) reply->abort();
    }
};

// Keeps a request in the transport's list while its coroutine lives.
class ApiTransport::Tracked {
public:
    Tracked(ApiTransport& transport, std::shared_ptr<Pending> pending)
        : _transport(&transport), _pending(std::move(pending)) {
        transport._pending.append(_pending);
    }
    ~Tracked() {
        if (_transport) _transport->forget(_pending.get());
    }
    Tracked(const Tracked&) = delete;
    Tracked& operator=(const Tracked&) = delete;

private:
    QPointer<ApiTransport> _transport;
    std::shared_ptr<Pending> _pending;
};

ApiTransport::ApiTransport(ApiSettings settings, QObject* parent)
    : QObject(parent), _settings(std::move(settings)) {}

void ApiTransport::watchUntil(qint64 due) {
    // A timer made under an earlier clock would never fire under the present one.
    if (!_timer || _timerGeneration != appClockGeneration()) {
        _timer = appClock().createTimer();
        _timer->setSingleShot(true);
        _timerGeneration = appClockGeneration();
        _timerDue.reset();
        connect(_timer.get(), &AppTimer::timeout, this, &ApiTransport::expire);
    }
    if (_timerDue && *_timerDue <= due) return;
    _timerDue = due;
    _timer->start(int(std::max<qint64>(0, due - steadyNow())));
}

void ApiTransport::expire() {
    _timerDue.reset();
    const qint64 now = steadyNow();
    const QPointer<ApiTransport> self(this);
    // An abort lets its request's coroutine run on at once, which changes the list: look again.
    for (bool aborted = true; aborted;) {
        aborted = false;
        for (const std::shared_ptr<Pending>& pending : _pending) {
            if (pending->stopped) continue;
            if (const auto why = pending->overdue(now)) {
                const std::shared_ptr<Pending> keep = pending;
                keep->abortFor(*why);
                if (!self) return;
                aborted = true;
                break;
            }
        }
    }
    std::optional<qint64> next;
    for (const std::shared_ptr<Pending>& pending : _pending) {
        if (pending->stopped) continue;
        for (const std::optional<qint64>& due : {pending->stepDue, pending->totalDue})
            if (due && (!next || *due < *next)) next = due;
    }
    if (next) watchUntil(*next);
}

void ApiTransport::forget(const Pending* pending) {
    _pending.removeIf([pending](const std::shared_ptr<Pending>& p) { return p.get() == pending; });
    if (_pending.isEmpty() && _timer) {
        _timer->stop();
        _timerDue.reset();
    }
}

QCoro::Task<ApiResponse> ApiTransport::send(ApiRequest request) {
    using Phase = Pending::Phase;
    using Stop = Pending::Stop;
    if (request.baseUrl.isEmpty()) request.baseUrl = _settings.baseUrl;
    // Every change goes by a declared route, which says how a lost answer of it is read back.
    if (changesSomething(request.method) && !changeRouteOf(request.method, request.path)) {
        const QString refused = QStringLiteral("%1 %2 is no declared route").arg(QString::fromLatin1(request.method), request.path);
        kApiTransportLog.error(refused);
        throw StateError(refused);
    }

    QNetworkRequest outgoing(request.url());
    for (const auto& [name, value] : request.headers.items()) outgoing.setRawHeader(name, value);
    // The identifying headers must never reach another host.
    outgoing.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    // A change goes out at most once, with a body Qt cannot rewind (OneShotBody) and no other
    // copy of it: Qt could otherwise buffer it and send it again. A read keeps Qt's repetition.
    // A bodiless read goes without an upload device: Qt reports no requestSent for an empty one.
    const bool once = !idempotent(request.method);
    const bool withBody = request.jsonText || request.body;
    const QByteArray bytes = request.jsonText ? *request.jsonText
                             : request.body   ? jsonBytes(*request.body)
                                              : QByteArray();
    QPointer<QNetworkReply> reply;
    if (once) {
        outgoing.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
        outgoing.setHeader(QNetworkRequest::ContentLengthHeader, bytes.size());
        auto* body = new OneShotBody(bytes);
        reply = _changes.sendCustomRequest(outgoing, request.method, body);
        body->setParent(reply);
    } else {
        reply = withBody ? _network.sendCustomRequest(outgoing, request.method, bytes)
                         : _network.sendCustomRequest(outgoing, request.method);
    }

    auto pending = std::make_shared<Pending>();
    pending->reply = reply;
    pending->receiveTimeoutMs = request.receiveTimeoutMs >= 0 ? request.receiveTimeoutMs : _settings.receiveTimeoutMs;
    const Tracked tracked(*this, pending);
    Pending* const p = pending.get();

    // Connect versus receive time-out, from where the request stands when it falls due.
    // The handlers share the request's state: a reply can outlive this coroutine.
    auto startReceiving = [this, p = pending] {
        p->phase = Phase::receiving;
        if (p->receiveTimeoutMs > 0) {
            p->stepDue = steadyNow() + p->receiveTimeoutMs;
            watchUntil(*p->stepDue);
        }
    };
    if (withBody || once) {
        connect(reply, &QNetworkReply::uploadProgress, this, [p = pending](qint64 sent, qint64) {
            if (p->phase == Phase::connecting && sent > 0) {
                p->phase = Phase::sending;  // no send time-out
                p->stepDue.reset();
            }
        });
    }
    connect(reply, &QNetworkReply::requestSent, this, [p = pending, startReceiving] {
        if (p->phase != Phase::receiving) startReceiving();
    });
    const qint64 maxBytes = _settings.maxAnswerBytes;
    connect(reply, &QNetworkReply::metaDataChanged, this, [p = pending, startReceiving, maxBytes] {
        startReceiving();
        // A declared length above the limit is refused before its body arrives.
        if (p->reply && declaresAboveAnswerLimit(*p->reply, maxBytes)) p->abortFor(Stop::tooLarge);
    });
    // Every piece of the answer: Qt signals each one, progress only every 100 ms.
    connect(reply, &QNetworkReply::readyRead, this, [p = pending, startReceiving, maxBytes] {
        if (p->reply && aboveAnswerLimit(p->reply->bytesAvailable(), maxBytes)) {
            p->abortFor(Stop::tooLarge);
            return;
        }
        startReceiving();
    });
    const qint64 started = steadyNow();
    if (once && bytes.isEmpty()) {
        // Qt reports neither requestSent nor progress for an empty body: such a request may be
        // on the wire from the start, and a silence is an unknown outcome, never "nothing sent".
        startReceiving();
    } else if (_settings.connectTimeoutMs > 0) {
        p->stepDue = started + _settings.connectTimeoutMs;
        watchUntil(*p->stepDue);
    }
    if (_settings.totalTimeoutMs > 0) {
        p->totalDue = started + _settings.totalTimeoutMs;
        watchUntil(*p->totalDue);
    }

    if (!reply->isFinished()) co_await reply.get();
    if (!reply) throw ApiError(ApiError::Kind::cancel, QStringLiteral("Request cancelled"), request);
    ReplyOwner owner(reply.get());

    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (p->stopped) {
        switch (*p->stopped) {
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
        case Stop::tooLarge: {
            ApiError error(ApiError::Kind::tooLarge, QStringLiteral("The answer is larger than %1 bytes").arg(maxBytes),
                           request);
            // The status it came with still tells what became of the request (any 2xx: done).
            if (statusAttribute.isValid()) {
                ApiResponse head;
                head.status = statusAttribute.toInt();
                head.headers = reply->rawHeaderPairs();
                error.setResponse(std::move(head));
            }
            throw error;
        }
        }
    }

    // A redirect to another origin ends here with the redirect's own status.
    if (statusAttribute.isValid()) {
        const int status = statusAttribute.toInt();
        if (status >= 200 && status <= 299 && reply->error() != QNetworkReply::NoError) {
            // A body that could not be taken whole (not decompressed, cut short) is no answer,
            // whatever its status said; the status still tells that the request was taken.
            ApiError error(ApiError::Kind::unreadable, QStringLiteral("The answer could not be read: ") + boundedText(reply->errorString()),
                           request);
            ApiResponse head;
            head.status = status;
            head.headers = reply->rawHeaderPairs();
            error.setResponse(std::move(head));
            throw error;
        }
        if (status >= 200 && status <= 299) {
            ApiResponse response;
            response.status = status;
            response.body = reply->readAll();
            response.headers = reply->rawHeaderPairs();
            // A large answer is read as JSON on a worker: no answer holds the screens' thread.
            // (Named first: g++ 12 destroys a lambda inside the awaited call twice.)
            if (response.body.size() > kReadHereBytes) {
                // The reply is let go first: its manager may go while the worker reads.
                owner.reset();
                QFuture<std::optional<QJsonValue>> reading = QtConcurrent::run(&readAnswer, response.body);
                response.read = co_await reading;
            }
            co_return response;
        }
    }
    throw replyFailure(*reply, request);
}

ApiError replyFailure(QNetworkReply& reply, const ApiRequest& request) {
    const QVariant statusAttribute = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (statusAttribute.isValid()) {
        ApiResponse response;
        response.status = statusAttribute.toInt();
        response.body = reply.readAll();
        response.headers = reply.rawHeaderPairs();
        // The status line's words are the back office's too.
        const QString reason = boundedText(reply.attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString());
        ApiError error(ApiError::Kind::badResponse,
                       QStringLiteral("HTTP %1 %2").arg(response.status).arg(reason).trimmed(), request);
        error.setResponse(std::move(response));
        return error;
    }
    const QNetworkReply::NetworkError code = reply.error();
    // Qt would have sent a change again: the connection closed after it went out, without an answer.
    const QString message = code == QNetworkReply::ContentReSendError
        ? QStringLiteral("Connection closed before an answer; the request is not sent again")
        : reply.errorString();
    ApiError error(kindOf(code), message, request);
    error.setNothingSent(code == QNetworkReply::ConnectionRefusedError || code == QNetworkReply::HostNotFoundError);
    return error;
}

}  // namespace quenla
