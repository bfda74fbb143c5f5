#pragma once

#include "core/network/api_client.h"
#include "core/utils/logger.h"
#include "data/models/qr_order.h"

#include <QCoroTask>
#include <QJsonObject>

#include <optional>

namespace quenla {

// The QR and web-site orders of the back office ("/pos/qr-orders"). Every order uuid is one
// encoded path segment. Each failure is logged and rethrown as it came; an answer body that is
// no JSON object throws FormatException.
class QrRemoteDatasource {
public:
    explicit QrRemoteDatasource(ApiClient& client, Logger log = Logger(QStringLiteral("QrRemoteDatasource")))
        : _client(client), _log(std::move(log)) {}
    virtual ~QrRemoteDatasource() = default;

    // GET, with the query "since" only when given.
    [[nodiscard]] virtual QCoro::Task<QrOrdersResponse> getOrders(std::optional<QString> since);
    // PATCH ".../<uuid>/accept", no body.
    [[nodiscard]] virtual QCoro::Task<QJsonObject> acceptOrder(QString uuid);
    // PATCH ".../<uuid>/status" {"status": "accepted", "ticketId"}: links the order to the ticket.
    [[nodiscard]] virtual QCoro::Task<QJsonObject> updateOrderStatus(QString uuid, qint64 ticketId);
    // PATCH ".../<uuid>/reject" {"reason": text or null}.
    [[nodiscard]] virtual QCoro::Task<QJsonObject> rejectOrder(QString uuid, std::optional<QString> reason);
    // DELETE ".../<uuid>/items" {"itemIds": [...]}.
    [[nodiscard]] virtual QCoro::Task<QJsonObject> rejectAddedItems(QString uuid, QList<qint64> itemIds);

private:
    QCoro::Task<QJsonObject> call(QByteArray method, QString path, std::optional<QJsonValue> body);

    ApiClient& _client;
    Logger _log;
};

}  // namespace quenla
