/*
 * Carries an order's courier choice and delivery steps from QML to the courier client and back.
 * Each action tests its own condition, copies the order's uuid and starts perform() detached;
 * perform() marks the controller busy, awaits the request, then either runs the given local change
 * or sets _failed, and announces the result. Two sets of values are kept: the ones take() was last
 * given, used to recognise a repeat, and the current ones, which successful calls move forward. A
 * change in the courier list is passed on through the same signals.
 */
#include "presentation/screens/online/order_delivery_controller.h"

#include "core/errors/entry_guard.h"
#include "core/errors/exceptions.h"
#include "core/localization/localization.h"
#include "core/utils/detached_task.h"
#include "core/utils/logger.h"
#include "presentation/providers/app_container.h"
#include "presentation/providers/couriers_provider.h"

namespace quenla {

namespace {
const Logger kOrderDeliveryLog(QStringLiteral("DostavkaZakaza"));
}  // namespace

OrderDeliveryController::OrderDeliveryController(QObject* parent) : OrderDeliveryController(appContainer(), parent) {}

OrderDeliveryController::OrderDeliveryController(state::ProviderContainer& container, QObject* parent) : QObject(parent) {
    // Either may be empty, and the code below copes: perform() fails the call when there is no
    // client, and the picker offers only its first row when there is no list.
    _api = readOrNone(container, couriersApiProvider, kOrderDeliveryLog);
    _couriers = readOrNone(container, courierListProvider, kOrderDeliveryLog);
    if (_couriers) {
        // chosenIndex() searches the list, so when couriers load after take() the row can jump
        // from 0 to the held courier; courierChanged() lets the picker follow.
        _listWatch = _couriers->listen([this](const CourierListState&, const CourierListState&) {
            emit changed();
            emit courierChanged();
        });
        _watch = _couriers->watch();
    }
}

OrderDeliveryController::~OrderDeliveryController() { *_alive = false; }

QVariantList OrderDeliveryController::choices() const {
    // The invalid id marks "no courier". choose() turns it into an empty optional, and
    // chosenIndex() relies on this row standing first.
    QVariantList out{QVariantMap{{QStringLiteral("id"), QVariant()},
                                 {QStringLiteral("name"), translate(QStringLiteral("qr.delivery.noCourier"))}}};
    if (_couriers)
        for (const Courier& courier : _couriers->state().couriers)
            out.append(QVariantMap{{QStringLiteral("id"), courier.id}, {QStringLiteral("name"), courier.name}});
    return out;
}

int OrderDeliveryController::chosenIndex() const {
    if (!_courier || !_couriers) return 0;
    const QList<Courier>& list = _couriers->state().couriers;
    // The "no courier" row comes before the list, hence the added one: list position 0 is row 1.
    // An id not found in the list falls back to row 0 without clearing _courier.
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list.at(i).id == *_courier) return int(i) + 1;
    return 0;
}

bool OrderDeliveryController::orderTaken() const {
    switch (_orderStatus) {
    case QrOrderStatus::accepted:
    case QrOrderStatus::preparing:
    case QrOrderStatus::ready:
    // A completed order still counts as taken, so canLeave() and canDeliver() can offer the
    // remaining delivery steps after the order itself is finished.
    case QrOrderStatus::completed: return true;
    case QrOrderStatus::pending:
    case QrOrderStatus::rejected:
    case QrOrderStatus::cancelled: break;
    }
    return false;
}

QString OrderDeliveryController::statusText() const {
    if (!_status) return {};
    // Only known states are appended to the key; an unfamiliar one would otherwise ask for a
    // translation key built from its raw text.
    if (*_status == kDeliveryAssigned || *_status == kDeliveryOnTheWay || *_status == kDeliveryDelivered)
        return translate(QStringLiteral("qr.delivery.state.") + *_status);
    return translate(QStringLiteral("qr.delivery.state.unknown"));
}

void OrderDeliveryController::take(const QString& orderUuid, const QVariant& courierId, const QString& status,
                                   const QString& orderStatus) {
    guardEntry("DostavkaZakazaController.take", [&] {
        std::optional<qint64> courier;
        if (courierId.isValid() && !courierId.isNull() && courierId.toLongLong() >= 0) courier = courierId.toLongLong();
        const QrOrderStatus order = qrOrderStatusFromString(orderStatus);
        // The test uses the given values because _courier and _status may have moved on. If the
        // order came with "assigned" and left() succeeded, the same old data arriving again must
        // not set the step back.
        if (orderUuid == _uuid && courier == _givenCourier && status == _givenStatus && order == _orderStatus) return;
        _uuid = orderUuid;
        _orderStatus = order;
        _givenCourier = courier;
        _givenStatus = status;
        _courier = courier;
        _status = status.isEmpty() ? std::nullopt : std::optional<QString>(status);
        _failed = false;
        emit changed();
        emit courierChanged();
    });
}

void OrderDeliveryController::choose(int index) {
    guardEntry("DostavkaZakazaController.choose", [&] {
        const QVariantList list = choices();
        // The row is checked against a list built just now, as the couriers may have changed since
        // the picker was drawn.
        if (index < 0 || index >= list.size() || _busy || !pickerEnabled()) return;
        const QVariant id = list.at(index).toMap().value(QStringLiteral("id"));
        const std::optional<qint64> courier = id.isValid() && !id.isNull() ? std::optional<qint64>(id.toLongLong()) : std::nullopt;
        const QString uuid = _uuid;
        startDetached(perform([uuid, courier](CouriersApi& api) { return api.assign(uuid, courier); },
                              [this, courier] {
                                 _courier = courier;
                                 // Choosing another courier puts the delivery at assigned, which
                                 // is what canLeave() asks for; choosing none clears the status,
                                 // so no step is offered.
                                 _status = courier ? std::optional<QString>(kDeliveryAssigned) : std::nullopt;
                             }),
                      QStringLiteral("DostavkaZakaza: courier"));
    });
}

void OrderDeliveryController::left() {
    guardEntry("DostavkaZakazaController.left", [&] {
        // After a successful call the status is no longer the assigned one, so a repeated tap is
        // turned away here even when _busy is already false.
        if (_busy || !canLeave()) return;
        const QString uuid = _uuid;
        startDetached(perform([uuid](CouriersApi& api) { return api.advance(uuid, kDeliveryOnTheWay); },
                              [this] { _status = kDeliveryOnTheWay; }),
                      QStringLiteral("DostavkaZakaza: left"));
    });
}

void OrderDeliveryController::delivered() {
    guardEntry("DostavkaZakazaController.delivered", [&] {
        if (_busy || !canDeliver()) return;
        const QString uuid = _uuid;
        startDetached(perform([uuid](CouriersApi& api) { return api.advance(uuid, kDeliveryDelivered); },
                              [this] { _status = kDeliveryDelivered; }),
                      QStringLiteral("DostavkaZakaza: delivered"));
    });
}

// The parameters are values because the coroutine outlives the call that started it; references to
// the lambdas would dangle after the first suspension.
QCoro::Task<void> OrderDeliveryController::perform(std::function<QCoro::Task<void>(CouriersApi&)> call,
                                                   std::function<void()> change) {
    std::shared_ptr<bool> alive = _alive;
    // A QCoro task runs at once up to its first suspension, so _busy is already set when choose(),
    // left() or delivered() returns.
    _busy = true;
    _failed = false;
    emit changed();
    bool ok = false;
    try {
        if (!_api) throw StateError(QStringLiteral("No courier client"));
        co_await call(*_api);
        ok = true;
    } catch (...) {
        kOrderDeliveryLog.warning(QStringLiteral("Courier call failed: ") + describeError(std::current_exception()));
    }
    // The flag was copied before the wait, so it can be read even when the controller is gone; in
    // that case neither the members nor the signals may be used.
    if (!*alive) co_return;
    if (ok)
        change();
    else
        _failed = true;
    // Cleared before the signals, since pickerEnabled() reads _busy when QML evaluates it again.
    _busy = false;
    emit changed();
    emit courierChanged();  // a failed choice goes back to the courier held
    emit callEnded();
}

}  // namespace quenla
