#include "data/repositories/delivery_repository.h"

#include "core/errors/exceptions.h"

namespace quenla {

QCoro::Task<QList<DeliveryOrder>> DeliveryRepository::getOrders() {
    try {
        co_return (co_await _source.getOrders()).orders;
    } catch (...) {
        _log.error(QStringLiteral("Repository: Failed to get orders: ") + describeError(std::current_exception()));
        throw;
    }
}

QCoro::Task<QList<DeliveryOrder>> DeliveryRepository::getPendingOrders() {
    try {
        co_return (co_await _source.getPendingOrders()).orders;
    } catch (...) {
        _log.error(QStringLiteral("Repository: Failed to get pending orders: ") + describeError(std::current_exception()));
        throw;
    }
}

QCoro::Task<QList<DeliveryOrder>> DeliveryRepository::getActiveOrders() {
    try {
        co_return (co_await _source.getActiveOrders()).orders;
    } catch (...) {
        _log.error(QStringLiteral("Repository: Failed to get active orders: ") + describeError(std::current_exception()));
        throw;
    }
}

QCoro::Task<DeliveryOrderStats> DeliveryRepository::getOrderStats() {
    try {
        co_return co_await _source.getOrderStats();
    } catch (...) {
        _log.error(QStringLiteral("Repository: Failed to get order stats: ") + describeError(std::current_exception()));
        throw;
    }
}

QCoro::Task<DeliveryOrderActionResponse> DeliveryRepository::acceptOrder(QString orderId) {
    try {
        co_return co_await _source.acceptOrder(orderId);
    } catch (...) {
        _log.error(QStringLiteral("Repository: Failed to accept order %1: %2").arg(orderId, describeError(std::current_exception())));
        throw;
    }
}

QCoro::Task<DeliveryOrderActionResponse> DeliveryRepository::startPreparing(QString orderId) {
    try {
        co_return co_await _source.startPreparing(orderId);
    } catch (...) {
        _log.error(QStringLiteral("Repository: Failed to start preparing %1: %2").arg(orderId, describeError(std::current_exception())));
        throw;
    }
}

QCoro::Task<DeliveryOrderActionResponse> DeliveryRepository::markOrderReady(QString orderId) {
    try {
        co_return co_await _source.markOrderReady(orderId);
    } catch (...) {
        _log.error(QStringLiteral("Repository: Failed to mark order ready %1: %2").arg(orderId, describeError(std::current_exception())));
        throw;
    }
}

QCoro::Task<DeliveryOrderActionResponse> DeliveryRepository::rejectOrder(QString orderId, OrderCancellationReason reason,
                                                                         std::optional<QString> comment) {
    try {
        co_return co_await _source.rejectOrder(orderId, reason, std::move(comment));
    } catch (...) {
        _log.error(QStringLiteral("Repository: Failed to reject order %1: %2").arg(orderId, describeError(std::current_exception())));
        throw;
    }
}

QCoro::Task<DeliveryOrderActionResponse> DeliveryRepository::cancelOrder(QString orderId, OrderCancellationReason reason,
                                                                         std::optional<QString> comment) {
    try {
        co_return co_await _source.cancelOrder(orderId, reason, std::move(comment));
    } catch (...) {
        _log.error(QStringLiteral("Repository: Failed to cancel order %1: %2").arg(orderId, describeError(std::current_exception())));
        throw;
    }
}

}  // namespace quenla
