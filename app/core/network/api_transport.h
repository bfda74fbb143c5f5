#pragma once

#include "core/config/config.h"
#include "core/network/api_types.h"
#include "core/utils/clock.h"

#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QList>
#include <QObject>

#include <memory>
#include <optional>

namespace quenla {

struct ApiSettings {
    QUrl baseUrl;
    int connectTimeoutMs = 30000;
    int receiveTimeoutMs = 30000;  // between pieces of the answer; there is no send time-out
    int totalTimeoutMs = 90000;    // the whole request, however the answer trickles in
    qint64 maxAnswerBytes = config::kMaxAnswerBytes;
};

// What a finished reply that brought no 2xx answer tells, as the HTTP client's error: the answer
// with its status, headers and body, else why none came (and whether anything went).
ApiError replyFailure(QNetworkReply& reply, const ApiRequest& request);

// Sends one request as it is, with no interceptor: the connect time-out runs from the
// start until the request is on the wire, the receive time-out from then on, restarted
// by every piece of the answer; the total time-out bounds the whole request. An answer
// larger than maxAnswerBytes is aborted. Redirects are followed within the same origin
// only. Time-outs run on the application clock; one timer serves every request in flight.
// A request whose method is not idempotent (not GET, HEAD, PUT, DELETE or OPTIONS) goes out at
// most once: Qt does not send it again after its connection closed without an answer, and it
// fails as a connection error whose outcome is unknown (nothingSent() false).
class ApiTransport : public QObject {
    Q_OBJECT
public:
    explicit ApiTransport(ApiSettings settings, QObject* parent = nullptr);

    const ApiSettings& settings() const { return _settings; }

    // The answer (status 200..299) or throws ApiError.
    QCoro::Task<ApiResponse> send(ApiRequest request);

private:
    struct Pending;
    class Tracked;

    void watchUntil(qint64 due);
    void expire();
    void forget(const Pending* pending);

    ApiSettings _settings;
    QList<std::shared_ptr<Pending>> _pending;
    std::unique_ptr<AppTimer> _timer;
    quint64 _timerGeneration = 0;
    std::optional<qint64> _timerDue;  // when the running timer fires
    // Last: their replies go before the list their requests are kept in. Changes go through
    // connections of their own: a repetition Qt was refused spends the repetitions that Qt
    // allows a connection until its next answer, which reads sent on it would then lack.
    QNetworkAccessManager _network;
    QNetworkAccessManager _changes;
};

}  // namespace quenla
