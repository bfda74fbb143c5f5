#pragma once

#include "core/errors/failures.h"
#include "core/utils/logger.h"
#include "data/datasources/remote/delivery_remote_datasource.h"

#include <QCoroTask>

#include <optional>

namespace quenla {

// The delivery orders for the state holder: the lists without their wrapper and the counters (a
// failed read throws), and each answer to an order on the one road with a closed outcome
// (change_outcome.h): made, the answer; may have been made (OutcomeUnknownFailure); refused,
// "success" not true, or read back as not made (ServerFailure with the back office's words, empty
// when it gave none); not sent (NetworkFailure). No cache; failures are logged.
class DeliveryRepository {
public:
    explicit DeliveryRepository(DeliveryRemoteDatasource& source, Logger log = Logger(QStringLiteral("DeliveryRepository")))
        : _source(source), _log(std::move(log)) {}
    virtual ~DeliveryRepository() = default;

    [[nodiscard]] virtual QCoro::Task<QList<DeliveryOrder>> getOrders();
    [[nodiscard]] virtual QCoro::Task<QList<DeliveryOrder>> getPendingOrders();
    [[nodiscard]] virtual QCoro::Task<QList<DeliveryOrder>> getActiveOrders();
    [[nodiscard]] virtual QCoro::Task<DeliveryOrderStats> getOrderStats();
    [[nodiscard]] virtual QCoro::Task<Result<DeliveryOrderActionResponse>> acceptOrder(QString orderId);
    [[nodiscard]] virtual QCoro::Task<Result<DeliveryOrderActionResponse>> startPreparing(QString orderId);
    [[nodiscard]] virtual QCoro::Task<Result<DeliveryOrderActionResponse>> markOrderReady(QString orderId);
    [[nodiscard]] virtual QCoro::Task<Result<DeliveryOrderActionResponse>> rejectOrder(QString orderId, OrderCancellationReason reason,
                                                                                       std::optional<QString> comment);
    [[nodiscard]] virtual QCoro::Task<Result<DeliveryOrderActionResponse>> cancelOrder(QString orderId, OrderCancellationReason reason,
                                                                                       std::optional<QString> comment);

    // The closed outcome of an answer the back office gave: made when it says success, else
    // refused with its message.
    static Result<DeliveryOrderActionResponse> outcomeOf(const DeliveryOrderActionResponse& answer);

private:
    QCoro::Task<Result<DeliveryOrderActionResponse>> act(QString what, QCoro::Task<DeliveryOrderActionResponse> sending);

    DeliveryRemoteDatasource& _source;
    Logger _log;
};

}  // namespace quenla
