/*
 * Stands in for the delivery repository in tests: reads return copies of public lists that the
 * test fills, and actions are written down and answered with one preset reply. An action does not
 * touch the lists, so an accepted order stays in pending until the test moves it. A helper builds
 * orders to fill them by way of the JSON parser.
 */
#pragma once

// A delivery repository that answers from lists held in memory, and demo-like orders for it.

#include "core/network/api_client.h"
#include "data/datasources/remote/delivery_remote_datasource.h"
#include "data/repositories/delivery_repository.h"
#include "support/api_settings.h"

#include <QJsonArray>
#include <QJsonObject>

namespace quenla::test {

class CannedDelivery final : public DeliveryRepository {
public:
    CannedDelivery() : DeliveryRepository(_source) {}

    QCoro::Task<QList<DeliveryOrder>> getOrders() override {
        ++historyLoads;
        QList<DeliveryOrder> copy = history;  // g++ 12 moves a member named in co_return
        co_return copy;
    }
    QCoro::Task<QList<DeliveryOrder>> getPendingOrders() override {
        // Only reads of the waiting orders count here; history has its own counter, and reads of
        // active orders and stats are not counted.
        ++loads;
        QList<DeliveryOrder> copy = pending;
        co_return copy;
    }
    QCoro::Task<QList<DeliveryOrder>> getActiveOrders() override {
        QList<DeliveryOrder> copy = active;
        co_return copy;
    }
    QCoro::Task<DeliveryOrderStats> getOrderStats() override {
        DeliveryOrderStats copy = stats;
        co_return copy;
    }
    QCoro::Task<Result<DeliveryOrderActionResponse>> acceptOrder(QString id) override { return answer(QStringLiteral("accept"), id); }
    QCoro::Task<Result<DeliveryOrderActionResponse>> startPreparing(QString id) override { return answer(QStringLiteral("prepare"), id); }
    QCoro::Task<Result<DeliveryOrderActionResponse>> markOrderReady(QString id) override { return answer(QStringLiteral("ready"), id); }
    QCoro::Task<Result<DeliveryOrderActionResponse>> rejectOrder(QString id, OrderCancellationReason reason,
                                                                 std::optional<QString> comment) override {
        // Stored before the answer, so they are set even when the reply is a refusal. Other
        // actions leave them as they were.
        lastReason = reason;
        lastComment = comment;
        return answer(QStringLiteral("reject"), id);
    }
    QCoro::Task<Result<DeliveryOrderActionResponse>> cancelOrder(QString id, OrderCancellationReason reason,
                                                                 std::optional<QString> comment) override {
        lastReason = reason;
        lastComment = comment;
        return answer(QStringLiteral("cancel"), id);
    }

    QList<DeliveryOrder> pending;
    QList<DeliveryOrder> active;
    QList<DeliveryOrder> history;
    DeliveryOrderStats stats;
    // Shared by all five actions; a test changes it before the call whose outcome it wants to
    // alter.
    DeliveryOrderActionResponse reply{true, {}, {}, {}, {}};
    QStringList actions;
    std::optional<OrderCancellationReason> lastReason;
    std::optional<QString> lastComment;
    int loads = 0;
    int historyLoads = 0;

private:
    // The arguments are taken by value so that the coroutine owns them. Accepting order "a1"
    // records "accept a1".
    QCoro::Task<Result<DeliveryOrderActionResponse>> answer(QString action, QString id) {
        actions << action + u' ' + id;
        Result<DeliveryOrderActionResponse> outcome = outcomeOf(reply);
        co_return outcome;
    }

    // Needed only to give the base class a datasource; the overrides here never use it. The client
    // comes first because the datasource is built from it.
    ApiClient _client{settingsFor(QUrl(QStringLiteral("http://127.0.0.1:9")))};
    DeliveryRemoteDatasource _source{_client};
};

// An order of the platform in the status, placed `minutesAgo` before `now`.
inline DeliveryOrder cannedDeliveryOrder(const char* id, const char* platform, DeliveryOrderStatus status, int minutesAgo,
                                         const QDateTime& now = QDateTime::currentDateTimeUtc()) {
    // The default now is taken anew at each call, so pass one shared value when the gaps between
    // orders must be exact. ISODate drops the milliseconds.
    const QString time = now.addSecs(-60 * minutesAgo).toString(Qt::ISODate);
    // The order code ends in the age: 5 minutes gives "485". Two cappuccinos at 65 plus 15 for
    // milk make 160, and with the croissant the lines add up to 210; the total of 245.5 is fixed
    // separately.
    QJsonObject json{{"id", id},
                     {"platformType", platform},
                     {"orderCode", QStringLiteral("48%1").arg(minutesAgo)},
                     {"status", toWire(status)},
                     {"orderTime", time},
                     {"createdAt", time},
                     {"total", 245.5},
                     {"customer", QJsonObject{{"name", "Iryna"}, {"phone", "+380671234567"}}},
                     {"products", QJsonArray{QJsonObject{{"name", "Cappuccino"}, {"quantity", 2}, {"unitPrice", 65}, {"totalPrice", 160},
                                                         {"modifiers", QJsonArray{QJsonObject{{"name", "Oat milk"}, {"price", 15}}}}},
                                             QJsonObject{{"name", "Croissant"}, {"quantity", 1}, {"unitPrice", 50}, {"totalPrice", 50}}}}};
    // Orders in other statuses get neither field. The pickup time is ten minutes after now,
    // whatever the order's age.
    if (status == DeliveryOrderStatus::READY || status == DeliveryOrderStatus::PREPARING) {
        json.insert("courier", QJsonObject{{"name", "Bohdan"}, {"phone", "+380931112233"}});
        json.insert("estimatedPickupTime", now.addSecs(600).toString(Qt::ISODate));
    }
    return DeliveryOrder::fromJson(json);
}

}  // namespace quenla::test
