#include "data/repositories/qr_repository.h"

#include "core/errors/exceptions.h"
#include "core/network/api_types.h"

namespace quenla {

bool QrRepository::succeeded(const QJsonObject& answer) {
    return answer.value(QStringLiteral("success")) == QJsonValue(true);
}

AddedItemsClaim QrRepository::claimOf(const QJsonObject& answer) {
    if (succeeded(answer)) return AddedItemsClaim::claimed;
    const QString reason = answer.value(QStringLiteral("reason")).toString();
    if (reason == QLatin1String("with_order")) return AddedItemsClaim::withOrder;
    if (reason == QLatin1String("in_ticket")) return AddedItemsClaim::inTicket;
    if (reason == QLatin1String("not_on_order")) return AddedItemsClaim::notOnOrder;
    return AddedItemsClaim::refused;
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

QCoro::Task<AddedItemsClaim> QrRepository::claimAddedItems(QString uuid, QList<qint64> itemIds, qint64 ticketId, QString key) {
    try {
        co_return claimOf(co_await _source.claimAddedItems(uuid, std::move(itemIds), ticketId, std::move(key)));
    } catch (const ApiError& error) {
        const std::optional<int> status = error.status();
        if (status == 404 || status == 405) {
            _log.info(QStringLiteral("The back office has no claim of added items (%1)").arg(*status));
            co_return AddedItemsClaim::unavailable;
        }
        _log.error(QStringLiteral("Failed to claim added items for order %1: %2").arg(uuid, describeError(std::current_exception())));
        throw;
    } catch (...) {
        _log.error(QStringLiteral("Failed to claim added items for order %1: %2")
                       .arg(uuid, describeError(std::current_exception())));
        throw;
    }
}

}  // namespace quenla
