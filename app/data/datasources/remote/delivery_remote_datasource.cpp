/*
 * Reads delivery orders and their statistics, and moves a single order through its statuses. The
 * reads share one GET helper that insists on a JSON object, while the five status changes share
 * one POST helper that differs only by action word and body. A change carries two functions: one
 * sends the request, the other looks the order up in the list to see whether the status has been
 * set. The public methods add logging around these helpers and let the exception continue to the
 * caller.
 */
#include "data/datasources/remote/delivery_remote_datasource.h"

#include "core/errors/exceptions.h"
#include "core/network/change_road.h"
#include "core/network/path_segment.h"
#include "core/utils/json_readers.h"

namespace quenla {

namespace {

const QString kDeliveryBase = QStringLiteral("/pos/delivery/orders");

// Body shared by reject and cancel. A missing comment leaves the key out, while a comment that is
// present but empty is still sent as an empty text.
QJsonObject deliveryReasonBody(OrderCancellationReason reason, const std::optional<QString>& comment) {
    QJsonObject body{{QStringLiteral("reason"), toWire(reason)}};
    if (comment) body.insert(QStringLiteral("comment"), *comment);
    return body;
}

}  // namespace

QCoro::Task<QJsonObject> DeliveryRemoteDatasource::fetch(QString path, QUrlQuery query) {
    const ApiResponse response = co_await _client.get(path, query);
    co_return asJsonMap(response.json());
}

// Posts one action for one order; order 15 with "accept" goes to /pos/delivery/orders/15/accept.
// The parameters are taken by value because the coroutine outlives the caller's arguments once it
// suspends, and both lambdas copy what they need for the same reason.
QCoro::Task<DeliveryOrderActionResponse> DeliveryRemoteDatasource::act(QString orderId, QString action,
                                                                       std::optional<QJsonValue> body) {
    const std::function<QCoro::Task<DeliveryOrderActionResponse>()> send =
        [this, orderId, action, body]() -> QCoro::Task<DeliveryOrderActionResponse> {
        ApiRequest request;
        request.method = "POST";
        // Only the id is encoded: the action is one of this class's own fixed words and must stay
        // a separate segment.
        request.path = kDeliveryBase + u'/' + pathSegment(orderId) + u'/' + action;
        // An empty optional means no body at all, which differs from an empty JSON object.
        request.body = body;
        const ApiResponse response = co_await _client.send(std::move(request));
        try {
            // Reading happens inside the try so that a failure here is told apart from a failure
            // of the request itself, which is thrown by the await above and keeps its own fate.
            co_return DeliveryOrderActionResponse::fromJson(asJsonMap(response.json()));
        } catch (AppException& unread) {
            // Answered 2xx: the answer was given, though it cannot be read.
            unread.setFate(RequestFate::answeredWith(response.status));
            // The exception was caught by reference, so this rethrows the same object with the
            // fate just set on it.
            throw;
        }
    };
    // The order list tells only whether the order is in the status the answer sets.
    const DeliveryOrderStatus set = action == u"accept"    ? DeliveryOrderStatus::ACCEPTED
                                    : action == u"prepare" ? DeliveryOrderStatus::PREPARING
                                    : action == u"ready"   ? DeliveryOrderStatus::READY
                                    : action == u"reject"  ? DeliveryOrderStatus::REJECTED
                                                           : DeliveryOrderStatus::CANCELLED;
    // Has three endings: an empty result when the order is listed with another status,
    // AlikeThereException when it already has the wanted one, and FormatException when it is not
    // listed. It never returns a response, since the list cannot supply the answer to the action.
    const std::function<QCoro::Task<std::optional<DeliveryOrderActionResponse>>()> setThere =
        [this, orderId, set]() -> QCoro::Task<std::optional<DeliveryOrderActionResponse>> {
        auto reading = getOrders();
        const DeliveryOrdersResponse listed = co_await std::move(reading);
        for (const DeliveryOrder& order : listed.orders) {
            if (order.id != orderId) continue;
            // For example, after "ready" an order still listed as PREPARING gives an empty result,
            // while one listed as READY goes on to the throw below.
            if (order.status != set) co_return std::nullopt;
            // Set there: by this request or by another till, nothing tells which.
            throw AlikeThereException(QStringLiteral("Delivery order %1 is %2 now, here or at another till").arg(orderId, toWire(set)));
        }
        // getOrders asks for at most 100 orders, so absence from the list proves nothing about the
        // change and must not be reported as "not set".
        throw FormatException(QStringLiteral("Delivery order %1 is not listed").arg(orderId));
    };
    // The order was listed a moment ago: a 404 for it is no refusal.
    Change<DeliveryOrderActionResponse> change{QStringLiteral("Delivery order %1 %2").arg(orderId, action), send, setThere,
                                               HeldThere::aMomentAgo};
    co_return co_await sendChange(std::move(change), _log);
}

// Serves callers directly and also the lookup in act, so lowering the limit would also narrow
// which orders that lookup can find.
QCoro::Task<DeliveryOrdersResponse> DeliveryRemoteDatasource::getOrders() {
    try {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("limit"), QStringLiteral("100"));
        co_return DeliveryOrdersResponse::fromJson(co_await fetch(kDeliveryBase, query));
    } catch (...) {
        // current_exception is valid only while the handler runs, so the text is made here, before
        // the rethrow.
        _log.error(QStringLiteral("Failed to fetch orders: ") + describeError(std::current_exception()));
        throw;
    }
}

QCoro::Task<DeliveryOrdersResponse> DeliveryRemoteDatasource::getPendingOrders() {
    try {
        // Pending and active orders come from their own paths with an empty query, so no limit is
        // sent; the answer is read by the same fromJson as the full list.
        co_return DeliveryOrdersResponse::fromJson(co_await fetch(kDeliveryBase + QStringLiteral("/pending"), {}));
    } catch (...) {
        _log.error(QStringLiteral("Failed to fetch pending orders: ") + describeError(std::current_exception()));
        throw;
    }
}

QCoro::Task<DeliveryOrdersResponse> DeliveryRemoteDatasource::getActiveOrders() {
    try {
        co_return DeliveryOrdersResponse::fromJson(co_await fetch(kDeliveryBase + QStringLiteral("/active"), {}));
    } catch (...) {
        _log.error(QStringLiteral("Failed to fetch active orders: ") + describeError(std::current_exception()));
        throw;
    }
}

// The summary is one object of its own type, but it passes through the same fetch, so a body that
// is no object fails before the statistics are read.
QCoro::Task<DeliveryOrderStats> DeliveryRemoteDatasource::getOrderStats() {
    try {
        co_return DeliveryOrderStats::fromJson(co_await fetch(kDeliveryBase + QStringLiteral("/stats/summary"), {}));
    } catch (...) {
        _log.error(QStringLiteral("Failed to fetch order stats: ") + describeError(std::current_exception()));
        throw;
    }
}

QCoro::Task<DeliveryOrderActionResponse> DeliveryRemoteDatasource::acceptOrder(QString orderId) {
    try {
        _log.debug(QStringLiteral("Accepting order: ") + orderId);
        // The inner await matters: it makes a failure of act surface inside this try, where it is
        // logged.
        co_return co_await act(orderId, QStringLiteral("accept"), QJsonValue(QJsonObject{}));
    } catch (...) {
        _log.error(QStringLiteral("Failed to accept order %1: %2").arg(orderId, describeError(std::current_exception())));
        throw;
    }
}

QCoro::Task<DeliveryOrderActionResponse> DeliveryRemoteDatasource::startPreparing(QString orderId) {
    try {
        _log.debug(QStringLiteral("Starting preparation: ") + orderId);
        // The action word also selects the status that act looks for, here PREPARING, so the word
        // and the mapping in act must change together.
        co_return co_await act(orderId, QStringLiteral("prepare"), std::nullopt);
    } catch (...) {
        _log.error(QStringLiteral("Failed to start preparing %1: %2").arg(orderId, describeError(std::current_exception())));
        throw;
    }
}

QCoro::Task<DeliveryOrderActionResponse> DeliveryRemoteDatasource::markOrderReady(QString orderId) {
    try {
        _log.debug(QStringLiteral("Marking order ready: ") + orderId);
        co_return co_await act(orderId, QStringLiteral("ready"), std::nullopt);
    } catch (...) {
        _log.error(QStringLiteral("Failed to mark order ready %1: %2").arg(orderId, describeError(std::current_exception())));
        throw;
    }
}

QCoro::Task<DeliveryOrderActionResponse> DeliveryRemoteDatasource::rejectOrder(QString orderId, OrderCancellationReason reason,
                                                                               std::optional<QString> comment) {
    try {
        _log.debug(QStringLiteral("Rejecting order: ") + orderId);
        // The body is built once and copied into the request each time act sends it, so a repeat
        // carries the same reason and comment.
        co_return co_await act(orderId, QStringLiteral("reject"), QJsonValue(deliveryReasonBody(reason, comment)));
    } catch (...) {
        _log.error(QStringLiteral("Failed to reject order %1: %2").arg(orderId, describeError(std::current_exception())));
        throw;
    }
}

QCoro::Task<DeliveryOrderActionResponse> DeliveryRemoteDatasource::cancelOrder(QString orderId, OrderCancellationReason reason,
                                                                               std::optional<QString> comment) {
    try {
        _log.debug(QStringLiteral("Cancelling order: ") + orderId);
        // "cancel" has no branch of its own in act: CANCELLED is the fallback there, so a new
        // action needs its own branch or it would be checked against CANCELLED.
        co_return co_await act(orderId, QStringLiteral("cancel"), QJsonValue(deliveryReasonBody(reason, comment)));
    } catch (...) {
        _log.error(QStringLiteral("Failed to cancel order %1: %2").arg(orderId, describeError(std::current_exception())));
        throw;
    }
}

}  // namespace quenla
