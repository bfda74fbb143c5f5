#pragma once

#include "core/network/api_types.h"

#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QObject>

namespace quenla {

struct ApiSettings {
    QUrl baseUrl;
    int connectTimeoutMs = 30000;
    int receiveTimeoutMs = 30000;  // between pieces of the answer; there is no send time-out
};

// Sends one request as it is, with no interceptor: the connect time-out runs from the
// start until the request is on the wire, the receive time-out from then on, restarted
// by every piece of the answer. Time-outs run on the application clock.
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
