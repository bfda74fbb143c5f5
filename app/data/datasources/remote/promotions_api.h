#pragma once

#include "core/network/api_client.h"
#include "data/models/promotion.h"

#include <QCoroTask>
#include <QList>

namespace quenla {

// The promotions of the institution, through the shared REST client.
class PromotionsApi {
public:
    explicit PromotionsApi(ApiClient& client) : _client(client) {}

    // GET "/promotions": a list (null reads as an empty one). Any failure fails the whole call,
    // one unreadable promotion included: a partial list would price lines wrongly.
    [[nodiscard]] QCoro::Task<QList<Promotion>> list();

    // The promotions of an answer body; throws FormatException as above.
    static QList<Promotion> readBody(const ApiResponse& answer);
    static QList<Promotion> readBody(const QByteArray& body) { return readBody(ApiResponse{200, body, {}}); }

private:
    ApiClient& _client;
};

}  // namespace quenla
