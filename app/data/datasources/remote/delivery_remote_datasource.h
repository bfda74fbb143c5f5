#pragma once

#include "core/network/api_client.h"
#include "core/utils/logger.h"
#include "data/models/delivery_order.h"

#include <QCoroTask>

#include <optional>

namespace quenla {

// The delivery-platform orders of the back office ("/pos/delivery/orders"). Every order id is
// one encoded path segment. Each failure is logged and rethrown as it came; an answer body that
// is no JSON object throws FormatException.
class DeliveryRemoteDatasource {
public:
    explicit DeliveryRemoteDatasource(ApiClient& client, Logger log = Logger(QStringLiteral("DeliveryRemoteDatasource")))
        : _client(client), _log(std::move(log)) {}
    virtual ~DeliveryRemoteDatasource() = default;

    // The last 100 orders ("limit" 100).
    [[nodiscard]] virtual QCoro::Task<DeliveryOrdersResponse> getOrders();
    [[nodiscard]] virtual QCoro::Task<DeliveryOrdersResponse> getPendingOrders();
    [[nodiscard]] virtual QCoro::Task<DeliveryOrdersResponse> getActiveOrders();
    [[nodiscard]] virtual QCoro::Task<DeliveryOrderStats> getOrderStats();
    // POST with an empty JSON object.
    [[nodiscard]] virtual QCoro::Task<DeliveryOrderActionResponse> acceptOrder(QString orderId);
    // POST without a body.
    [[nodiscard]] virtual QCoro::Task<DeliveryOrderActionResponse> startPreparing(QString orderId);
    [[nodiscard]] virtual QCoro::Task<DeliveryOrderActionResponse> markOrderReady(QString orderId);
    // POST {"reason", "comment"?}: the comment only when given.
    [[nodiscard]] virtual QCoro::Task<DeliveryOrderActionResponse> rejectOrder(QString orderId, OrderCancellationReason reason,
                                                                               std::optional<QString> comment);
    [[nodiscard]] virtual QCoro::Task<DeliveryOrderActionResponse> cancelOrder(QString orderId, OrderCancellationReason reason,
                                                                               std::optional<QString> comment);

private:
    QCoro::Task<QJsonObject> fetch(QString path, QUrlQuery query);
    QCoro::Task<DeliveryOrderActionResponse> act(QString orderId, QString action, std::optional<QJsonValue> body);

    ApiClient& _client;
    Logger _log;
};

}  // namespace quenla
