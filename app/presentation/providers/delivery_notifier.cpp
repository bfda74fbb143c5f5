/*
 * Holds the delivery orders on show and keeps them in step with the back office through loads, the
 * cashier's actions and pushes from the channel. Loads replace the pending and active lists and
 * the statistics, while pushes and removals edit the state in place. _newestLoad lets only the
 * latest load publish, and _changes discards lists requested before an action removed an order. A
 * join of the channel asks for a load, as pushes may have been missed. Coroutines copy _alive
 * before waiting and check it before touching the object again.
 */
#include "presentation/providers/delivery_notifier.h"

#include "core/di/service_locator.h"
#include "core/errors/entry_guard.h"
#include "core/errors/exceptions.h"
#include "core/localization/localization.h"
#include "core/utils/detached_task.h"
#include "core/utils/json_readers.h"
#include "data/models/json_fields.h"
#include "data/repositories/delivery_repository.h"
#include "presentation/providers/order_channel_providers.h"
#include "services/auth/auth_service.h"
#include "services/notifications/order_notification_service.h"
#include "services/websocket/order_push_channel.h"

#include <QJsonObject>
#include <QSet>

#include <algorithm>

namespace quenla {

namespace {

QList<DeliveryOrder> deliveryWithout(const QList<DeliveryOrder>& orders, const QString& orderId) {
    QList<DeliveryOrder> out;
    for (const DeliveryOrder& order : orders)
        if (order.id != orderId) out.append(order);
    return out;
}

std::optional<DeliveryOrder> deliveryFind(const QList<DeliveryOrder>& orders, const QString& orderId) {
    for (const DeliveryOrder& order : orders)
        if (order.id == orderId) return order;
    return std::nullopt;
}

// The object under "order"; nothing when the payload or the key is missing. Another kind under
// the key throws.
std::optional<QJsonObject> deliveryOrderIn(const QJsonValue& payload) {
    if (!payload.isObject()) return std::nullopt;
    return json::read(payload.toObject(), "order", json::object);
}

}  // namespace

// An unrecognised filter falls through to the pending orders followed by the active ones.
QList<DeliveryOrder> DeliveryState::filteredOrders() const {
    if (selectedFilter == QLatin1String("pending")) return pendingOrders;
    if (selectedFilter == QLatin1String("active")) return activeOrders;
    if (selectedFilter == QLatin1String("history")) return historyOrders;
    return pendingOrders + activeOrders;
}

// Keeps the orders with a final status, newest first. The sort is stable, so orders with the same
// createdAt stay in the sequence they were given in.
QList<DeliveryOrder> deliveryHistoryFrom(const QList<DeliveryOrder>& orders) {
    QList<DeliveryOrder> history;
    for (const DeliveryOrder& order : orders)
        if (isFinal(order.status)) history.append(order);
    std::stable_sort(history.begin(), history.end(),
                     [](const DeliveryOrder& a, const DeliveryOrder& b) { return a.createdAt > b.createdAt; });
    return history;
}

// The repository is the one part used without a null check; the channel, the alert and the two
// login hooks may be absent, and what depends on them is then skipped.
DeliveryNotifier::DeliveryNotifier(Parts parts) : StateNotifier(DeliveryState{}), _parts(std::move(parts)) {
    // The connection has no receiver object, so Qt does not drop it when this notifier dies;
    // _joined is kept for the destructor to disconnect it.
    if (_parts.channel)
        _joined = QObject::connect(_parts.channel, &OrderPushChannel::joined, [this] {
            guardEntry("DeliveryNotifier.channelJoined", [&] { channelJoined(); });
        });
    if (_parts.onTokenRenewed) {
        _renewal = _parts.onTokenRenewed([this](const QString& accessToken) {
            guardEntry("DeliveryNotifier.tokenRenewed", [&] {
                // A renewal matters only while the channel is meant to be open. The institution
                // token is the one from the last connectWebSocket; without it there is nothing to
                // join with.
                if (!state().isWebSocketConnected || _institutionToken.isEmpty()) return;
                _log.info(QStringLiteral("Login renewed, joining the delivery channel with the new token"));
                connectWebSocket(accessToken, _institutionToken);
            });
        });
    }
    if (_parts.onLoggedOut) {
        _logout = _parts.onLoggedOut([this] {
            guardEntry("DeliveryNotifier.loggedOut", [&] {
                _log.info(QStringLiteral("Logged out, closing the delivery channel"));
                // disconnectWebSocket leaves the institution token in place, so it is cleared
                // separately here; a later renewal then cannot reopen the channel for the session
                // that ended.
                disconnectWebSocket();
                _institutionToken.clear();
            });
        });
    }
}

// Cuts off what could still call back into this object: waiting coroutines through _alive, asked
// reloads, the joined connection and the channel's listeners. The channel is handed in as a plain
// pointer and may live on, so its listeners have to be removed.
DeliveryNotifier::~DeliveryNotifier() {
    *_alive = false;
    _reloads.stop();
    QObject::disconnect(_joined);
    if (_parts.channel) {
        _parts.channel->removeAllListeners();
        _parts.channel->disconnect();
    }
}

// ---- loads ----

QCoro::Task<void> DeliveryNotifier::loadOrders() {
    std::shared_ptr<bool> alive = _alive;
    // The newest load has the highest number; a load that finds a higher one after its wait leaves
    // publishing, and clearing isLoading, to that one.
    const quint64 mine = ++_newestLoad;
    const quint64 changes = ++_changes;
    QSet<QString> known;
    for (const DeliveryOrder& order : state().pendingOrders) known.insert(order.id);
    // What a join finds was pushed while the channel was down: new, even at the first load.
    const bool detect = _loadedOnce || _alertOnLoad || !known.isEmpty() || !state().activeOrders.isEmpty();
    {
        DeliveryState next = state();
        next.isLoading = true;
        next.error.reset();
        publish(std::move(next));
    }

    QList<DeliveryOrder> pending;
    QList<DeliveryOrder> active;
    DeliveryOrderStats stats;
    std::exception_ptr failed;
    // All three run at once; each is awaited so none is left running unowned.
    auto pendingCall = _parts.repository->getPendingOrders();
    auto activeCall = _parts.repository->getActiveOrders();
    auto statsCall = _parts.repository->getOrderStats();
    try {
        pending = co_await std::move(pendingCall);
    } catch (...) {
        failed = std::current_exception();
    }
    try {
        active = co_await std::move(activeCall);
    } catch (...) {
        // The first failure is the one reported. A single failed call fails the whole load, so the
        // lists and the statistics are replaced together or not at all.
        if (!failed) failed = std::current_exception();
    }
    try {
        stats = co_await std::move(statsCall);
    } catch (...) {
        if (!failed) failed = std::current_exception();
    }
    if (!*alive) co_return;
    if (mine != _newestLoad) {
        _log.debug(QStringLiteral("A newer load started, this one publishes nothing"));
        co_return;
    }
    DeliveryState next = state();
    next.isLoading = false;
    // The old lists stay on show. _alertOnLoad stays set as well, so the next load that publishes
    // its lists after a join still announces what it finds.
    if (failed) {
        _log.error(QStringLiteral("Failed to load orders: ") + describeError(failed));
        next.error = translate(QStringLiteral("delivery.loadFailed"));
        publish(std::move(next));
        co_return;
    }
    // removeOrderFromState raises _changes. Example: the load started at 5 and a rejected order's
    // removal made it 6; the fetched lists may still hold that order, so they are dropped and only
    // the busy flag and the old lists are published. A newer load raises it too, but that case has
    // already returned above.
    if (changes != _changes) {
        // An order was answered during the wait: these lists may be older than that answer.
        _log.info(QStringLiteral("Delivery orders changed during the load, its lists are not shown"));
        publish(std::move(next));
        // What the channel missed still has to be shown.
        if (_alertOnLoad) reloadDetached(QStringLiteral("a join of the delivery channel"));
        co_return;
    }

    // Example: A and B were waiting and the answer holds B, C and D: fresh is 2, and one alert is
    // raised for both. A first load into empty lists without a join stays silent.
    if (detect) {
        int fresh = 0;
        for (const DeliveryOrder& order : pending)
            if (!known.contains(order.id)) ++fresh;
        if (fresh > 0) {
            _log.info(QStringLiteral("Detected %1 new delivery order(s) via polling").arg(fresh));
            if (_parts.alert) _parts.alert->notifyNewOrder();
        }
    }
    // The selected order is swapped for its fresh version; one found in neither list is
    // deselected.
    if (next.selectedOrder) {
        std::optional<DeliveryOrder> found = deliveryFind(pending, next.selectedOrder->id);
        if (!found) found = deliveryFind(active, next.selectedOrder->id);
        next.selectedOrder = found;
    }
    next.pendingOrders = pending;
    next.activeOrders = active;
    next.stats = stats;
    _loadedOnce = true;
    _alertOnLoad = false;
    publish(std::move(next));
}

QCoro::Task<void> DeliveryNotifier::loadHistory() {
    std::shared_ptr<bool> alive = _alive;
    QList<DeliveryOrder> orders;
    std::exception_ptr failed;
    try {
        orders = co_await _parts.repository->getOrders();
    } catch (...) {
        failed = std::current_exception();
    }
    if (!*alive) co_return;
    DeliveryState next = state();
    if (failed) {
        _log.error(QStringLiteral("Failed to load history: ") + describeError(failed));
        next.error = translate(QStringLiteral("delivery.historyLoadFailed"));
    } else {
        next.historyOrders = deliveryHistoryFrom(orders);
    }
    publish(std::move(next));
}

// loadOrders does not fill the history, so that is loaded afterwards, and only when it is on show.
// The filter is read after the wait, so a change made during it counts.
QCoro::Task<void> DeliveryNotifier::refresh() {
    std::shared_ptr<bool> alive = _alive;
    co_await loadOrders();
    if (!*alive) co_return;
    if (state().selectedFilter == QLatin1String("history")) co_await loadHistory();
}

// The filter is published before the history load starts, so the history held from earlier shows
// until the new answer arrives.
void DeliveryNotifier::setFilter(const QString& filter) {
    DeliveryState next = state();
    next.selectedFilter = filter;
    publish(std::move(next));
    if (filter == QLatin1String("history")) startDetached(loadHistory(), QStringLiteral("DeliveryNotifier: history"));
}

void DeliveryNotifier::selectOrder(const DeliveryOrder& order) {
    DeliveryState next = state();
    next.selectedOrder = order;
    publish(std::move(next));
}

// ---- actions ----

QCoro::Task<bool> DeliveryNotifier::acceptOrder(QString orderId) {
    // The reason is a filler here: runAction passes it on only for reject and cancel.
    return runAction(Action::accept, std::move(orderId), OrderCancellationReason::OTHER, std::nullopt);
}
QCoro::Task<bool> DeliveryNotifier::startPreparing(QString orderId) {
    return runAction(Action::prepare, std::move(orderId), OrderCancellationReason::OTHER, std::nullopt);
}
QCoro::Task<bool> DeliveryNotifier::markOrderReady(QString orderId) {
    return runAction(Action::ready, std::move(orderId), OrderCancellationReason::OTHER, std::nullopt);
}
QCoro::Task<bool> DeliveryNotifier::rejectOrder(QString orderId, OrderCancellationReason reason, std::optional<QString> comment) {
    return runAction(Action::reject, std::move(orderId), reason, std::move(comment));
}
QCoro::Task<bool> DeliveryNotifier::cancelOrder(QString orderId, OrderCancellationReason reason, std::optional<QString> comment) {
    return runAction(Action::cancel, std::move(orderId), reason, std::move(comment));
}

// Common path of the five actions: mark busy, call the repository, then treat the answer as
// unknown outcome, failure or success. All three clear isActionLoading if the notifier still
// exists. True means the repository reported success.
QCoro::Task<bool> DeliveryNotifier::runAction(Action action, QString orderId, OrderCancellationReason reason,
                                              std::optional<QString> comment) {
    struct Row {
        const char* fallback;
        const char* failedLine;
    };
    // Indexed by the number of the Action, so a new or moved action needs its row at the same
    // place.
    static constexpr Row kRows[] = {
        {"delivery.acceptFailed", "Failed to accept order: "},
        {"delivery.startPreparingFailed", "Failed to start preparing: "},
        {"delivery.markReadyFailed", "Failed to mark order ready: "},
        {"delivery.rejectFailed", "Failed to reject order: "},
        {"delivery.cancelFailed", "Failed to cancel order: "},
    };
    const Row& row = kRows[int(action)];
    std::shared_ptr<bool> alive = _alive;
    {
        DeliveryState next = state();
        next.isActionLoading = true;
        publish(std::move(next));
    }
    std::optional<Result<DeliveryOrderActionResponse>> answer;
    {
        DeliveryRepository& repository = *_parts.repository;
        switch (action) {
        case Action::accept: answer = co_await repository.acceptOrder(orderId); break;
        case Action::prepare: answer = co_await repository.startPreparing(orderId); break;
        case Action::ready: answer = co_await repository.markOrderReady(orderId); break;
        case Action::reject: answer = co_await repository.rejectOrder(orderId, reason, comment); break;
        case Action::cancel: answer = co_await repository.cancelOrder(orderId, reason, comment); break;
        }
    }
    if (!*alive) co_return false;
    if (!*answer && is<OutcomeUnknownFailure>(answer->error())) {
        // It may have been made, here or at another till: the orders as they are now, and the
        // cashier looks.
        _log.warning(QString::fromLatin1(row.failedLine) + answer->error().toString());
        co_await loadOrders();
        if (!*alive) co_return false;
        // The error is set after the load, because loadOrders clears it when it starts.
        DeliveryState next = state();
        next.isActionLoading = false;
        next.error = translate(QStringLiteral("errors.outcomeUnknown"));
        publish(std::move(next));
        co_return false;
    }
    if (!*answer) {
        // Refused with the back office's words, or not made: those words, else the action's own text.
        _log.error(QString::fromLatin1(row.failedLine) + answer->error().toString());
        DeliveryState next = state();
        next.isActionLoading = false;
        const QString words = answer->error().message();
        next.error = is<ServerFailure>(answer->error()) && !words.isEmpty() ? words : translate(QString::fromLatin1(row.fallback));
        publish(std::move(next));
        co_return false;
    }
    // A rejected or cancelled order belongs in neither list, so it is taken out at once without a
    // load. After the other actions a load fetches the order with its new status and the
    // statistics with it.
    if (action == Action::reject || action == Action::cancel) {
        removeOrderFromState(orderId);
    } else {
        co_await loadOrders();
        // True although the notifier is gone, since the action itself succeeded.
        if (!*alive) co_return true;
    }
    DeliveryState next = state();
    next.isActionLoading = false;
    publish(std::move(next));
    co_return true;
}

void DeliveryNotifier::removeOrderFromState(const QString& orderId) {
    // Raised so that a load already under way does not bring the order back.
    ++_changes;
    DeliveryState next = state();
    next.pendingOrders = deliveryWithout(next.pendingOrders, orderId);
    next.activeOrders = deliveryWithout(next.activeOrders, orderId);
    if (next.selectedOrder && next.selectedOrder->id == orderId) next.selectedOrder.reset();
    publish(std::move(next));
}

// Takes the order out of both lists, then puts it at the front of the one its status calls for.
// Example: with pending [A, B] and active [C], B arriving as active gives [A] and [B, C]. A status
// neither waiting nor active leaves it in neither list; the history and the statistics are not
// touched.
void DeliveryNotifier::updateOrderInState(const DeliveryOrder& order) {
    DeliveryState next = state();
    next.pendingOrders = deliveryWithout(next.pendingOrders, order.id);
    next.activeOrders = deliveryWithout(next.activeOrders, order.id);
    if (isWaiting(order.status))
        next.pendingOrders.prepend(order);
    else if (isActive(order.status))
        next.activeOrders.prepend(order);
    if (next.selectedOrder && next.selectedOrder->id == order.id) next.selectedOrder = order;
    publish(std::move(next));
}

// ---- push channel ----

void DeliveryNotifier::connectWebSocket(const QString& accessToken, const QString& institutionToken) {
    _institutionToken = institutionToken;
    if (_parts.channel) _parts.channel->connect(accessToken, institutionToken);
    DeliveryState next = state();
    // Set as soon as the connection is asked for, not when it is joined; the renewal listener
    // reads this flag to decide whether to join again.
    next.isWebSocketConnected = true;
    publish(std::move(next));
    installHandlers();
}

void DeliveryNotifier::disconnectWebSocket() {
    if (_parts.channel) {
        // The listeners go first, so that closing the channel cannot call back into the handlers.
        _parts.channel->removeAllListeners();
        _parts.channel->disconnect();
    }
    DeliveryState next = state();
    next.isWebSocketConnected = false;
    publish(std::move(next));
}

void DeliveryNotifier::installHandlers() {
    if (!_parts.channel) return;
    DeliveryWebSocketService& channel = *_parts.channel;
    // connectWebSocket runs again at a login renewal; without this a second set of listeners would
    // handle each push twice.
    channel.removeAllListeners();
    channel.onNewOrder([this](const QJsonValue& payload) {
        guardEntry("DeliveryNotifier.newOrder", [&] { handleNewOrder(payload); });
    });
    channel.onOrderUpdated([this](const QJsonValue& payload) {
        guardEntry("DeliveryNotifier.orderUpdated", [&] { handleOrderUpdated(payload); });
    });
    channel.onOrderCancelled([this](const QJsonValue& payload) {
        guardEntry("DeliveryNotifier.orderCancelled", [&] { handleOrderCancelled(payload); });
    });
    // The payload is not read: a courier update only asks for a reload.
    channel.onCourierUpdate([this](const QJsonValue&) {
        guardEntry("DeliveryNotifier.courierUpdate", [&] { reloadDetached(QStringLiteral("a courier update")); });
    });
}

void DeliveryNotifier::channelJoined() {
    _log.info(QStringLiteral("Delivery channel joined, loading the orders"));
    _alertOnLoad = true;
    reloadDetached(QStringLiteral("a join of the delivery channel"));
}

void DeliveryNotifier::reloadDetached(const QString& why) {
    _log.debug(QStringLiteral("Reload asked after ") + why);
    _reloads.ask();
}

// An unreadable order still raises the alert, since something new has come, and a reload is asked
// to fetch it. A payload without an order alerts but changes no list. An order already waiting
// alerts again but gets no second row.
void DeliveryNotifier::handleNewOrder(const QJsonValue& payload) {
    std::optional<DeliveryOrder> order;
    try {
        if (const std::optional<QJsonObject> object = deliveryOrderIn(payload)) order = DeliveryOrder::fromJson(*object);
    } catch (...) {
        if (_parts.alert) _parts.alert->notifyNewOrder();
        _log.error(QStringLiteral("Error handling new order: ") + describeError(std::current_exception()));
        reloadDetached(QStringLiteral("an unreadable new order"));
        return;
    }
    // A replay for an order already past waiting: it stays where it is, unannounced.
    if (order && (deliveryFind(state().activeOrders, order->id) || deliveryFind(state().historyOrders, order->id))) return;
    if (_parts.alert) _parts.alert->notifyNewOrder();
    if (!order) return;
    try {
        if (deliveryFind(state().pendingOrders, order->id)) return;
        DeliveryState next = state();
        next.pendingOrders.prepend(*order);
        // Counted up here to match the added row, for example from 3 to 4; the next load that
        // publishes replaces the figure with the repository's.
        ++next.stats.pending;
        publish(std::move(next));
    } catch (...) {
        _log.error(QStringLiteral("Error handling new order: ") + describeError(std::current_exception()));
        reloadDetached(QStringLiteral("an unreadable new order"));
    }
}

// A payload without an order is ignored here, while handleNewOrder alerts for it. An update for an
// order not yet held adds it if its status is waiting or active.
void DeliveryNotifier::handleOrderUpdated(const QJsonValue& payload) {
    try {
        const std::optional<QJsonObject> object = deliveryOrderIn(payload);
        if (!object) return;
        updateOrderInState(DeliveryOrder::fromJson(*object));
    } catch (...) {
        _log.error(QStringLiteral("Error handling order update: ") + describeError(std::current_exception()));
        reloadDetached(QStringLiteral("an unreadable order update"));
    }
}

// This payload carries the id itself rather than an order object. Without an id nothing happens;
// if reading it throws, a reload is asked for instead.
void DeliveryNotifier::handleOrderCancelled(const QJsonValue& payload) {
    try {
        if (!payload.isObject()) return;
        const std::optional<QString> orderId = json::read(payload.toObject(), "orderId", json::text);
        if (!orderId) return;
        DeliveryState next = state();
        next.pendingOrders = deliveryWithout(next.pendingOrders, *orderId);
        next.activeOrders = deliveryWithout(next.activeOrders, *orderId);
        if (next.selectedOrder && next.selectedOrder->id == *orderId) next.selectedOrder.reset();
        publish(std::move(next));
    } catch (...) {
        _log.error(QStringLiteral("Error handling order cancellation: ") + describeError(std::current_exception()));
        reloadDetached(QStringLiteral("an unreadable cancellation"));
    }
}

// ---- providers ----

bool deliveryOrdersAvailable() { return serviceLocator().isRegistered<DeliveryRepository>(); }

// The repository must be registered, which deliveryOrdersAvailable() tells beforehand. The parts
// are lent as plain pointers, so what they point to must outlive the notifier. Without an
// AuthService both login hooks stay empty and the constructor registers no listener for them.
const state::Provider<DeliveryNotifier> deliveryProvider{
    QStringLiteral("deliveryProvider"), [](state::ProviderContainer& container) {
        locator::Locator& locator = serviceLocator();
        DeliveryNotifier::Parts parts;
        parts.repository = &locator.get<DeliveryRepository>();
        parts.channel = &container.read(deliveryWebSocketProvider);
        parts.alert = &OrderNotificationService::instance();
        if (locator.isRegistered<AuthService>()) {
            AuthService* auth = &locator.get<AuthService>();
            parts.onTokenRenewed = [auth](DeliveryNotifier::TokenListener listener) {
                return auth->onTokenRenewed(std::move(listener));
            };
            parts.onLoggedOut = [auth](std::function<void()> listener) { return auth->onLoggedOut(std::move(listener)); };
        }
        return std::make_shared<DeliveryNotifier>(std::move(parts));
    }};

}  // namespace quenla
