#pragma once

// The state holder of delivery-platform orders: the pending, active and history lists, the
// back office's counters, new-order detection with the alert, the actions on an order and the
// events of the "/delivery" push channel.

#include "core/utils/logger.h"
#include "core/utils/merged_reads.h"
#include "data/models/delivery_order.h"
#include "state/provider.h"
#include "state/state_notifier.h"

#include <QCoroTask>
#include <QJsonValue>
#include <QList>
#include <QMetaObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quenla {

class DeliveryRepository;
class DeliveryWebSocketService;
class OrderNotificationService;

struct DeliveryState {
    QList<DeliveryOrder> pendingOrders;
    QList<DeliveryOrder> activeOrders;
    QList<DeliveryOrder> historyOrders;  // final statuses, newest first
    DeliveryOrderStats stats;
    bool isLoading = false;
    bool isActionLoading = false;
    std::optional<QString> error;  // translated, or the back office's own message
    QString selectedFilter = QStringLiteral("pending");
    std::optional<DeliveryOrder> selectedOrder;
    bool isWebSocketConnected = false;

    bool operator==(const DeliveryState&) const = default;

    // The list of the chosen filter; any other filter gives pending then active.
    QList<DeliveryOrder> filteredOrders() const;
    int pendingCount() const { return int(pendingOrders.size()); }
};

// The orders in a final status, newest first by creation time.
QList<DeliveryOrder> deliveryHistoryFrom(const QList<DeliveryOrder>& orders);

class DeliveryNotifier final : public state::StateNotifier<DeliveryState> {
public:
    using TokenListener = std::function<void(const QString& accessToken)>;
    struct Parts {
        DeliveryRepository* repository = nullptr;
        DeliveryWebSocketService* channel = nullptr;
        OrderNotificationService* alert = nullptr;
        // The session's token renewals and logouts; either may be left empty.
        std::function<state::Subscription(TokenListener)> onTokenRenewed;
        std::function<state::Subscription(std::function<void()>)> onLoggedOut;
    };

    explicit DeliveryNotifier(Parts parts);
    ~DeliveryNotifier() override;

    // Pending, active and the counters at once. Of overlapping loads only the newest started
    // publishes; a load that saw an order answered meanwhile publishes only its end.
    QCoro::Task<void> loadOrders();
    QCoro::Task<void> loadHistory();
    // loadOrders, then the history while it is the chosen list.
    QCoro::Task<void> refresh();

    // True when the back office answered success.
    [[nodiscard]] QCoro::Task<bool> acceptOrder(QString orderId);
    [[nodiscard]] QCoro::Task<bool> startPreparing(QString orderId);
    [[nodiscard]] QCoro::Task<bool> markOrderReady(QString orderId);
    [[nodiscard]] QCoro::Task<bool> rejectOrder(QString orderId, OrderCancellationReason reason, std::optional<QString> comment);
    [[nodiscard]] QCoro::Task<bool> cancelOrder(QString orderId, OrderCancellationReason reason, std::optional<QString> comment);

    // "history" also starts a history load.
    void setFilter(const QString& filter);
    void selectOrder(const DeliveryOrder& order);

    // Opens "/delivery" and installs the handlers (once, however often called).
    void connectWebSocket(const QString& accessToken, const QString& institutionToken);
    void disconnectWebSocket();

private:
    enum class Action { accept, prepare, ready, reject, cancel };
    QCoro::Task<bool> runAction(Action action, QString orderId, OrderCancellationReason reason, std::optional<QString> comment);
    void publish(DeliveryState next) { setState(std::move(next)); }
    void removeOrderFromState(const QString& orderId);
    void updateOrderInState(const DeliveryOrder& order);
    void handleNewOrder(const QJsonValue& payload);
    void handleOrderUpdated(const QJsonValue& payload);
    void handleOrderCancelled(const QJsonValue& payload);
    // One more load for this reason, merged with any asked while one runs.
    void reloadDetached(const QString& why);
    void installHandlers();
    // The channel (re)joined: one load, which alerts what it finds new.
    void channelJoined();

    Parts _parts;
    Logger _log{QStringLiteral("DeliveryNotifier")};
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    quint64 _newestLoad = 0;  // serial of the newest started load
    quint64 _changes = 0;     // moves with every load start and every order answered here
    // Lists were published once; before that a load alerts nothing, unless a join asked it to.
    bool _loadedOnce = false;
    bool _alertOnLoad = false;
    QString _institutionToken;
    QMetaObject::Connection _joined;
    state::Subscription _renewal;
    state::Subscription _logout;
    // The loads the channel's events ask for: one at a time, those asked meanwhile make one more.
    MergedReads _reloads{QStringLiteral("DeliveryNotifier: a reload"), [this] { return loadOrders(); }};
};

// The one delivery holder of the run.
extern const state::Provider<DeliveryNotifier> deliveryProvider;
// True when start-up registered what the delivery holder needs.
bool deliveryOrdersAvailable();

}  // namespace quenla
