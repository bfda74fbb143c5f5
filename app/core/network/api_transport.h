#pragma once

#include "core/config/config.h"
#include "core/network/api_types.h"

#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QObject>

namespace quenla {

struct ApiSettings {
    QUrl baseUrl;
    int connectTimeoutMs = 30000;
    int receiveTimeoutMs = 30000;  // between pieces of the answer; there is no send time-out
    int totalTimeoutMs = 90000;    // the whole request, however the answer trickles in
    qint64 maxAnswerBytes = config::kMaxAnswerBytes;
};

// Sends one request as it is, with no interceptor: the connect time-out runs from the
// start until the request is on the wire, the receive time-out from then on, restarted
// by every piece of the answer; the total time-out bounds the whole request. An answer
// larger than maxAnswerBytes is aborted. Redirects are followed within the same origin
// only. Time-outs run on the application clock.
class ApiTransport : public QObject {
    Q_OBJECT
public:
    explicit ApiTransport(ApiSettings settings, QObject* parent = nullptr);

    const ApiSettings& settings() const { return _settings; }

    // The answer (status 200..299) or throws ApiError.
    QCoro::Task<ApiResponse> send(ApiRequest request);

private:
    ApiSettings _settings;
    QNetworkAccessManager _network;
};

}  // namespace quenla
