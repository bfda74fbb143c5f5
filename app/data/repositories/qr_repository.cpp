#include "data/repositories/qr_repository.h"

#include "core/errors/exceptions.h"

namespace quenla {

bool QrRepository::succeeded(const QJsonObject& answer) {
    return answer.value(QStringLiteral("success")) == QJsonValue(true);
}

QCoro::Task<QList<QrOrder>> QrRepository::getOrders(std::optional<QString> since) {
    try {
        const QrOrdersResponse response = co_await _source.getOrders(std::move(since));
        co_return response.orders;
    } catch (...) {
        _log.error(QStringLiteral("Failed to get orders: ") + describeError(std::current_exception()));
        throw;
    }
}

QCoro::Task<bool> QrRepository::acceptOrder(QString uuid) {
    try {
        co_return succeeded(co_await _source.acceptOrder(uuid));
    } catch (...) {
        _log.error(QStringLiteral("Failed to accept order %1: %2").arg(uuid, describeError(std::current_exception())));
        throw;
    }
}

QCoro::Task<bool> QrRepository::updateOrderStatus(QString uuid, qint64 ticketId) {
    try {
        co_return succeeded(co_await _source.updateOrderStatus(uuid, ticketId));
    } catch (...) {
        _log.error(QStringLiteral("Failed to update order %1: %2").arg(uuid, describeError(std::current_exception())));
        throw;
    }
}

QCoro::Task<bool> QrRepository::rejectOrder(QString uuid, std::optional<QString> reason) {
    try {
        co_return succeeded(co_await _source.rejectOrder(uuid, std::move(reason)));
    } catch (...) {
        _log.error(QStringLiteral("Failed to reject order %1: %2").arg(uuid, describeError(std::current_exception())));
        throw;
    }
}

QCoro::Task<bool> QrRepository::rejectAddedItems(QString uuid, QList<qint64> itemIds) {
    try {
        co_return succeeded(co_await _source.rejectAddedItems(uuid, std::move(itemIds)));
    } catch (...) {
        _log.error(QStringLiteral("Failed to reject added items for order %1: %2")
                       .arg(uuid, describeError(std::current_exception())));
        throw;
    }
}

}  // namespace quenla
