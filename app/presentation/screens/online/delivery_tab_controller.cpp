/*
 * Presents the delivery orders of a shared notifier as values for the tab, and sends the user's
 * actions back to it. The getters keep no copy of the orders: each reads the notifier's state when
 * called, and a subscription turns every state change into the changed signal. start loads the
 * orders and sets up polling, while the five order actions meet in act, which awaits the notifier
 * and shows a success or failure notice. _delivery may be empty, and the getters then give neutral
 * values while the flows do nothing.
 */
#include "presentation/screens/online/delivery_tab_controller.h"

#include "core/errors/entry_guard.h"
#include "core/localization/localization.h"
#include "core/utils/clock.h"
#include "core/utils/date_time_utils.h"
#include "core/utils/detached_task.h"
#include "core/utils/logger.h"
#include "presentation/providers/app_container.h"
#include "presentation/providers/delivery_notifier.h"
#include "presentation/screens/online/order_summary.h"
#include "presentation/screens/online/qr_tab_controller.h"
#include "presentation/widgets/common/toast_notification.h"
#include "services/currency/currency_service.h"

#include <i18n/date_skeleton.h>

#include <QColor>
#include <QStringList>

namespace quenla {

namespace {

const Logger kDeliveryTabLog(QStringLiteral("DeliveryTab"));

// Black or white, whichever reads better on the platform's colour.
QString deliveryInkOn(QRgb colour) {
    const QColor c(colour);
    // Green weighs most and blue least, as the eye sees them, on channels from 0 to 1. Pure green
    // gives 0.7152 and gets black ink; pure red gives 0.2126 and gets white.
    const double luminance = 0.2126 * c.redF() + 0.7152 * c.greenF() + 0.0722 * c.blueF();
    return luminance > 0.45 ? QStringLiteral("#000000") : QStringLiteral("#FFFFFF");
}

// Returns a copy, so the order stays valid when the notifier replaces its lists.
std::optional<DeliveryOrder> deliveryById(const QList<DeliveryOrder>& orders, const QString& id) {
    for (const DeliveryOrder& order : orders)
        if (order.id == id) return order;
    return std::nullopt;
}

}  // namespace

DeliveryTabController::DeliveryTabController(QObject* parent) : DeliveryTabController(appContainer(), parent) {}

DeliveryTabController::DeliveryTabController(state::ProviderContainer& container, QObject* parent) : QObject(parent) {
    _delivery = readOrNone(container, deliveryProvider, kDeliveryTabLog);
    // The subscription captures this and lives in a member, so it can be ended together with the
    // controller.
    if (_delivery)
        _watch = std::make_unique<state::Subscription>(
            _delivery->listen([this](const DeliveryState&, const DeliveryState&) { emit changed(); }));
}

DeliveryTabController::~DeliveryTabController() {
    *_alive = false;
    // The timer and the subscription both call back into this object, so they are stopped before
    // the other members go. Actions still awaiting an answer see the cleared _alive flag instead.
    _poll.reset();
    _watch.reset();
}

DeliveryTabController::View DeliveryTabController::view() const {
    if (!_delivery) return View::Content;
    const DeliveryState& state = _delivery->state();
    // Loading and error take over the tab only when there is nothing pending or active to show.
    // With two pending orders, a poll that is loading or has failed leaves the content in place.
    // History does not count here, so a tab holding only past orders still shows Loading during a
    // load.
    const bool none = state.pendingOrders.isEmpty() && state.activeOrders.isEmpty();
    if (state.isLoading && none) return View::Loading;
    if (state.error && none) return View::Error;
    return View::Content;
}

// The fallback is one of the values of chips(), so the first chip matches even without a notifier.
QString DeliveryTabController::filter() const {
    return _delivery ? _delivery->state().selectedFilter : QStringLiteral("pending");
}

QVariantList DeliveryTabController::chips() const {
    const qsizetype pending = _delivery ? _delivery->state().pendingOrders.size() : 0;
    const qsizetype active = _delivery ? _delivery->state().activeOrders.size() : 0;
    const auto chip = [](const char* value, const char* key, qsizetype count, const char* tone) {
        return QVariantMap{{QStringLiteral("value"), QString::fromLatin1(value)},
                           {QStringLiteral("key"), QString::fromLatin1(key)},
                           {QStringLiteral("count"), int(count)},
                           {QStringLiteral("tone"), QString::fromLatin1(tone)}};
    };
    // History passes -1 in place of a count; since no list has a negative size, it cannot be
    // mistaken for an empty list's 0.
    return {chip("pending", "delivery.pending", pending, "warning"), chip("active", "delivery.active", active, "info"),
            chip("history", "delivery.history", -1, "muted")};
}

// These two numbers come from the notifier's stats, not from counting the active orders.
int DeliveryTabController::preparing() const { return _delivery ? int(_delivery->state().stats.preparing) : 0; }
int DeliveryTabController::ready() const { return _delivery ? int(_delivery->state().stats.ready) : 0; }
bool DeliveryTabController::loading() const { return _delivery && _delivery->state().isLoading; }
bool DeliveryTabController::busy() const { return _delivery && _delivery->state().isActionLoading; }
// May hold a text while view() is Content, namely when an error came with orders still present.
QString DeliveryTabController::errorText() const {
    return _delivery ? _delivery->state().error.value_or(QString()) : QString();
}

QVariantList DeliveryTabController::orders() const {
    return guardEntry("DeliveryTabController.orders", QVariantList(), [&] {
        QVariantList out;
        if (!_delivery) return out;
        const DeliveryState& state = _delivery->state();
        // One reading of the clock serves the whole list, so the relative times of all orders are
        // measured from the same moment.
        const QDateTime now = appClock().now();
        for (const DeliveryOrder& order : state.filteredOrders()) {
            QVariantMap map = orderMap(order, now);
            // Compared by id because the selected order is held apart from the lists and may
            // differ from the listed one in its other fields.
            map.insert(QStringLiteral("selected"), state.selectedOrder && state.selectedOrder->id == order.id);
            out.append(map);
        }
        return out;
    });
}

// Any filter other than "pending" and "active" gets the history text.
QString DeliveryTabController::emptyTitleKey() const {
    const QString f = filter();
    if (f == QLatin1String("pending")) return QStringLiteral("delivery.noPendingOrders");
    if (f == QLatin1String("active")) return QStringLiteral("delivery.noActiveOrders");
    return QStringLiteral("delivery.noHistoryOrders");
}

// Built from the selected order itself, without a search of the lists, so it does not depend on
// the order still being in one of them.
QVariantMap DeliveryTabController::selected() const {
    if (!_delivery || !_delivery->state().selectedOrder) return {};
    return orderMap(*_delivery->state().selectedOrder, appClock().now());
}

// The order of this list matters: reject and cancel take a reason as a position in the same
// allCancellationReasons().
QVariantList DeliveryTabController::reasons() const {
    QVariantList out;
    for (OrderCancellationReason reason : allCancellationReasons())
        out.append(QVariantMap{{QStringLiteral("wire"), toWire(reason)}, {QStringLiteral("text"), displayName(reason)}});
    return out;
}

// There is no default branch, so a compiler that warns about unhandled enumerators points here
// when a status is added. The "muted" at the end serves a value outside the enum.
QString DeliveryTabController::statusTone(DeliveryOrderStatus status) {
    switch (status) {
    case DeliveryOrderStatus::RECEIVED:
    case DeliveryOrderStatus::PENDING: return QStringLiteral("warning");
    case DeliveryOrderStatus::ACCEPTED:
    case DeliveryOrderStatus::PICKED_UP: return QStringLiteral("info");
    case DeliveryOrderStatus::PREPARING: return QStringLiteral("tertiary");
    case DeliveryOrderStatus::READY:
    case DeliveryOrderStatus::DELIVERED:
    case DeliveryOrderStatus::COMPLETED: return QStringLiteral("positive");
    case DeliveryOrderStatus::CANCELLED:
    case DeliveryOrderStatus::REJECTED:
    case DeliveryOrderStatus::FAILED: return QStringLiteral("error");
    }
    return QStringLiteral("muted");
}

// The words follow an order's progress: "answer" while it waits to be accepted or rejected,
// "prepare" once accepted, "ready" while being prepared, "waiting" when it is ready. Unlike in
// statusTone, the default takes in the other statuses, so a new one becomes "none" without a
// compiler warning.
QString DeliveryTabController::actionsOf(DeliveryOrderStatus status) {
    switch (status) {
    case DeliveryOrderStatus::RECEIVED:
    case DeliveryOrderStatus::PENDING: return QStringLiteral("answer");
    case DeliveryOrderStatus::ACCEPTED: return QStringLiteral("prepare");
    case DeliveryOrderStatus::PREPARING: return QStringLiteral("ready");
    case DeliveryOrderStatus::READY: return QStringLiteral("waiting");
    default: break;
    }
    return QStringLiteral("none");
}

// recentTime decides what is recent enough for a relative text; when it gives nothing, the day and
// the 24-hour time are written in the current locale, in English for example "Mar 5 14:07".
QString DeliveryTabController::relativeTime(const QDateTime& orderTime, const QDateTime& now) {
    if (const std::optional<QString> recent = QrTabController::recentTime(orderTime, now)) return *recent;
    const QString locale = translator().locale();
    return i18n::formatSkeleton(orderTime, QStringLiteral("MMMd"), locale) + u' ' +
           i18n::formatSkeleton(orderTime, QStringLiteral("Hm"), locale);
}

// Static and given the time from outside, so the list, the selected order and currentOf all get
// the same fields from it.
QVariantMap DeliveryTabController::orderMap(const DeliveryOrder& order, const QDateTime& now) {
    const DeliveryPlatformType platform = order.platform();
    QVariantMap map;
    map.insert(QStringLiteral("id"), order.id);
    map.insert(QStringLiteral("code"), QStringLiteral("#") + order.orderCode);
    map.insert(QStringLiteral("platform"), platformLabel(platform));
    // name() writes the colour as "#rrggbb" without alpha; the ink below is chosen from the same
    // platform colour, so the two belong together.
    map.insert(QStringLiteral("platformColor"), QColor(platformColor(platform)).name());
    map.insert(QStringLiteral("platformInk"), deliveryInkOn(platformColor(platform)));
    map.insert(QStringLiteral("status"), toWire(order.status));
    map.insert(QStringLiteral("statusText"), displayName(order.status));
    map.insert(QStringLiteral("statusTone"), statusTone(order.status));
    map.insert(QStringLiteral("actions"), actionsOf(order.status));
    OrderSummary summary;
    QVariantList products;
    for (const DeliveryProduct& product : order.products) {
        // Each product adds a piece such as "2x Pizza"; OrderSummary makes the text of them that
        // is read after the loop.
        summary.add(QString::number(product.quantity) + QStringLiteral("x ") + product.name);
        QStringList modifiers;
        // The modifier list is optional. Without one the joined text is empty; two modifiers give
        // "Cheese, Bacon".
        if (product.modifiers)
            for (const DeliveryProductModifier& modifier : *product.modifiers) modifiers << modifier.name;
        products.append(QVariantMap{{QStringLiteral("quantity"), QString::number(product.quantity) + u'x'},
                                    {QStringLiteral("title"), product.name},
                                    {QStringLiteral("modifiers"), modifiers.join(QStringLiteral(", "))},
                                    {QStringLiteral("total"), moneyInCurrency(product.totalPrice, order.currency)}});
    }
    map.insert(QStringLiteral("summary"), summary.text());
    map.insert(QStringLiteral("products"), products);
    map.insert(QStringLiteral("time"), relativeTime(order.orderTime, now));
    // Amounts are written in the order's own currency, here as for each product above.
    map.insert(QStringLiteral("total"), moneyInCurrency(order.total, order.currency));
    const auto text = [](const std::optional<DeliveryCustomer>& who, auto field) {
        return who && (*who.*field) ? *(*who.*field) : QString();
    };
    map.insert(QStringLiteral("customerName"), text(order.customer, &DeliveryCustomer::name));
    map.insert(QStringLiteral("customerPhone"), text(order.customer, &DeliveryCustomer::phone));
    map.insert(QStringLiteral("courierName"), text(order.courier, &DeliveryCourier::name));
    map.insert(QStringLiteral("courierPhone"), text(order.courier, &DeliveryCourier::phone));
    const QString locale = translator().locale();
    map.insert(QStringLiteral("orderTime"), DateTimeUtils::shownDateTime(order.orderTime));
    // The estimate is shown in the till's time zone: 17:30 UTC reads "19:30" at UTC+2. Without an
    // estimate the text is empty.
    map.insert(QStringLiteral("pickup"), order.estimatedPickupTime
                                             ? order.estimatedPickupTime->toLocalTime().toString(QStringLiteral("HH:mm"))
                                             : QString());
    return map;
}

// ---- flows ----

void DeliveryTabController::start() {
    guardEntry("DeliveryTabController.start", [&] {
        if (!_delivery) return;
        // Loads at once, because the timer's first timeout comes only after kPollMs.
        startDetached(_delivery->loadOrders(), QStringLiteral("DeliveryTab: load"));
        _poll = appClock().createTimer();
        // The lambda uses _delivery without a check, since the timer is created only when there is
        // a notifier.
        QObject::connect(_poll.get(), &AppTimer::timeout, this, [this] {
            guardEntry("DeliveryTabController.poll", [&] {
                startDetached(_delivery->loadOrders(), QStringLiteral("DeliveryTab: poll"));
            });
        });
        _poll->start(kPollMs);
    });
}

void DeliveryTabController::refresh() {
    guardEntry("DeliveryTabController.refresh", [&] {
        if (_delivery) startDetached(_delivery->refresh(), QStringLiteral("DeliveryTab: refresh"));
    });
}

void DeliveryTabController::chooseFilter(const QString& value) {
    guardEntry("DeliveryTabController.chooseFilter", [&] {
        if (_delivery) _delivery->setFilter(value);
    });
}

void DeliveryTabController::select(const QString& id) {
    guardEntry("DeliveryTabController.select", [&] {
        if (!_delivery) return;
        const DeliveryState& state = _delivery->state();
        // Pending orders are searched first, then active, then history, and the first match wins.
        // An id found in none of them leaves the selection as it was.
        for (const QList<DeliveryOrder>* list : {&state.pendingOrders, &state.activeOrders, &state.historyOrders})
            if (const std::optional<DeliveryOrder> order = deliveryById(*list, id)) {
                // The order passed on is a copy, and the return follows directly, so the loop does
                // not go on over lists that the selection may have changed.
                _delivery->selectOrder(*order);
                return;
            }
    });
}

// Looks the order up anew by id, so the caller gets its present status rather than the one it was
// opened with. History is not searched: an order that has moved there, or is gone, gives the
// fallback unchanged.
QVariantMap DeliveryTabController::currentOf(const QString& id, const QVariantMap& fallback) const {
    return guardEntry("DeliveryTabController.currentOf", fallback, [&] {
        if (!_delivery) return fallback;
        std::optional<DeliveryOrder> order = deliveryById(_delivery->state().pendingOrders, id);
        if (!order) order = deliveryById(_delivery->state().activeOrders, id);
        return order ? orderMap(*order, appClock().now()) : fallback;
    });
}

// Accepting, preparing and marking ready need no reason or comment; act ignores the 0 and the
// empty text for them.
void DeliveryTabController::accept(const QString& id) {
    guardEntry("DeliveryTabController.accept", [&] { startDetached(act(Act::accept, id, 0, {}), QStringLiteral("DeliveryTab: accept")); });
}
void DeliveryTabController::startPreparing(const QString& id) {
    guardEntry("DeliveryTabController.startPreparing",
               [&] { startDetached(act(Act::prepare, id, 0, {}), QStringLiteral("DeliveryTab: prepare")); });
}
void DeliveryTabController::markReady(const QString& id) {
    guardEntry("DeliveryTabController.markReady", [&] { startDetached(act(Act::ready, id, 0, {}), QStringLiteral("DeliveryTab: ready")); });
}
// The reason is a position in the list from reasons(), not a wire value.
void DeliveryTabController::reject(const QString& id, int reason, const QString& comment) {
    guardEntry("DeliveryTabController.reject",
               [&] { startDetached(act(Act::reject, id, reason, comment), QStringLiteral("DeliveryTab: reject")); });
}
void DeliveryTabController::cancel(const QString& id, int reason, const QString& comment) {
    guardEntry("DeliveryTabController.cancel",
               [&] { startDetached(act(Act::cancel, id, reason, comment), QStringLiteral("DeliveryTab: cancel")); });
}

// Id and comment are taken by value, because the coroutine runs on after the caller's strings may
// be gone.
QCoro::Task<void> DeliveryTabController::act(Act action, QString id, int reason, QString comment) {
    std::shared_ptr<bool> alive = _alive;
    if (!_delivery) co_return;
    // The rows are picked by the number of the action, so they must stand in the order of Act, and
    // a new action needs its row at the same position.
    const struct {
        const char* success;
        const char* failure;
    } notices[] = {{"delivery.orderAccepted", "delivery.acceptFailed"},
                   {"delivery.preparationStarted", "delivery.prepareFailed"},
                   {"delivery.orderReady", "delivery.readyFailed"},
                   {"delivery.orderRejected", "delivery.rejectFailed"},
                   {"delivery.orderCancelled", "delivery.cancelFailed"}};
    const auto& notice = notices[int(action)];
    const QList<OrderCancellationReason>& all = allCancellationReasons();
    // A position outside the list, such as -1, becomes OTHER.
    const OrderCancellationReason why = all.value(reason, OrderCancellationReason::OTHER);
    // An empty comment is passed on as no comment at all, not as an empty text.
    const std::optional<QString> said = comment.isEmpty() ? std::nullopt : std::optional<QString>(comment);
    // Taken before the await, so that the call does not go through this afterwards.
    DeliveryNotifier& delivery = *_delivery;
    bool ok = false;
    switch (action) {
    case Act::accept: ok = co_await delivery.acceptOrder(id); break;
    case Act::prepare: ok = co_await delivery.startPreparing(id); break;
    case Act::ready: ok = co_await delivery.markOrderReady(id); break;
    case Act::reject: ok = co_await delivery.rejectOrder(id, why, said); break;
    case Act::cancel: ok = co_await delivery.cancelOrder(id, why, said); break;
    }
    // If the tab was closed during the await, the notifier has still carried the action through;
    // only the notice and the signal are left out.
    if (!*alive) co_return;
    if (ok)
        ToastNotification::success(translate(QString::fromLatin1(notice.success)));
    else
        ToastNotification::error(translate(QString::fromLatin1(notice.failure)));
    // Sent after success and failure alike, once the notice has been raised.
    emit actionEnded();
}

}  // namespace quenla
