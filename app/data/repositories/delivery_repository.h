#pragma once

#include "core/utils/logger.h"
#include "data/datasources/remote/delivery_remote_datasource.h"

#include <QCoroTask>

#include <optional>

namespace quenla {

// The delivery orders for the state holder: the lists without their wrapper, the counters and
// the action answers as they came. No cache, no retry; failures are logged and rethrown.
class DeliveryRepository {
public:
    explicit DeliveryRepository(DeliveryRemoteDatasource& source, Logger log = Logger(QStringLiteral("DeliveryRepository")))
        : _source(source), _log(std::move(log)) {}
    virtual ~DeliveryRepository() = default;

    [[nodiscard]] virtual QCoro::Task<QList<DeliveryOrder>> getOrders();
    [[nodiscard]] virtual QCoro::Task<QList<DeliveryOrder>> getPendingOrders();
    [[nodiscard]] virtual QCoro::Task<QList<DeliveryOrder>> getActiveOrders();
    [[nodiscard]] virtual QCoro::Task<DeliveryOrderStats> getOrderStats();
    [[nodiscard]] virtual QCoro::Task<DeliveryOrderActionResponse> acceptOrder(QString orderId);
    [[nodiscard]] virtual QCoro::Task<DeliveryOrderActionResponse> startPreparing(QString orderId);
    [[nodiscard]] virtual QCoro::Task<DeliveryOrderActionResponse> markOrderReady(QString orderId);
    [[nodiscard]] virtual QCoro::Task<DeliveryOrderActionResponse> rejectOrder(QString orderId, OrderCancellationReason reason,
                                                                               std::optional<QString> comment);
    [[nodiscard]] virtual QCoro::Task<DeliveryOrderActionResponse> cancelOrder(QString orderId, OrderCancellationReason reason,
                                                                               std::optional<QString> comment);

private:
    DeliveryRemoteDatasource& _source;
    Logger _log;
};

}  // namespace quenla
