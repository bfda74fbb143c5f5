/*
 * Passes delivery reads and order changes on to the data source and turns how they end into what
 * the caller gets. The reads log a failure and throw it on, so their callers must catch; the
 * changes go through act, which hands the request to changeOutcome and gives back a Result.
 * Whether an answer counts as made, and which words a refusal carries, is decided by one pair of
 * functions that act and outcomeOf share, so the two cannot disagree.
 */
#include "data/repositories/delivery_repository.h"

#include "core/errors/exceptions.h"
#include "data/repositories/change_outcome.h"

namespace quenla {

QCoro::Task<QList<DeliveryOrder>> DeliveryRepository::getOrders() {
    // The co_await stands inside the try because a failed read throws when the coroutine resumes
    // there; the catch logs it and throws the same exception on.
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

namespace {

bool deliveryMade(const DeliveryOrderActionResponse& answer) { return answer.success; }
std::optional<QString> deliveryWords(const DeliveryOrderActionResponse& answer) { return answer.message; }

}  // namespace

Result<DeliveryOrderActionResponse> DeliveryRepository::outcomeOf(const DeliveryOrderActionResponse& answer) {
    // An answer with success false and no message becomes a ServerFailure with empty text; with
    // the message "Closed" it carries "Closed".
    if (deliveryMade(answer)) return answer;
    return std::unexpected(refusedWith(deliveryWords(answer)));
}

QCoro::Task<Result<DeliveryOrderActionResponse>> DeliveryRepository::act(QString what,
                                                                         QCoro::Task<DeliveryOrderActionResponse> sending) {
    // The task and the text are moved in and the logger is copied, so the coroutine owns what it
    // needs after this plain function has returned.
    return changeOutcome<DeliveryOrderActionResponse>(std::move(sending), std::move(what), _log, deliveryMade, deliveryWords);
}

QCoro::Task<Result<DeliveryOrderActionResponse>> DeliveryRepository::acceptOrder(QString orderId) {
    // The text ends up in the log line of a failure, such as "Failed to accept order 42: ...".
    return act(QStringLiteral("accept order ") + orderId, _source.acceptOrder(orderId));
}

QCoro::Task<Result<DeliveryOrderActionResponse>> DeliveryRepository::startPreparing(QString orderId) {
    return act(QStringLiteral("start preparing ") + orderId, _source.startPreparing(orderId));
}

QCoro::Task<Result<DeliveryOrderActionResponse>> DeliveryRepository::markOrderReady(QString orderId) {
    return act(QStringLiteral("mark order ready ") + orderId, _source.markOrderReady(orderId));
}

QCoro::Task<Result<DeliveryOrderActionResponse>> DeliveryRepository::rejectOrder(QString orderId, OrderCancellationReason reason,
                                                                                 std::optional<QString> comment) {
    // The comment is moved into the request alone; the log text names the order, not the reason or
    // the comment.
    return act(QStringLiteral("reject order ") + orderId, _source.rejectOrder(orderId, reason, std::move(comment)));
}

QCoro::Task<Result<DeliveryOrderActionResponse>> DeliveryRepository::cancelOrder(QString orderId, OrderCancellationReason reason,
                                                                                 std::optional<QString> comment) {
    return act(QStringLiteral("cancel order ") + orderId, _source.cancelOrder(orderId, reason, std::move(comment)));
}

}  // namespace quenla
