#pragma once

#include "data/datasources/remote/couriers_api.h"
#include "data/models/qr_order.h"
#include "state/provider.h"
#include "state/state_notifier.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace quenla {

class CourierList;

// The courier block of a delivery order: the courier picker and the naznachen → v_puti →
// dostavlen steps. It takes the courier and the state from the order and keeps its own after
// each successful call, until another order or a changed one comes. Each step is offered and
// taken only from the state it follows, on an order the till has taken.
class OrderDeliveryController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // "No courier" first, then the couriers of the list: {id (none for the first), name}.
    Q_PROPERTY(QVariantList choices READ choices NOTIFY changed)
    // The picker's row in `choices`.
    Q_PROPERTY(int chosenIndex READ chosenIndex NOTIFY changed)
    Q_PROPERTY(QString status READ status NOTIFY changed)
    // The state's label, a fallback for a state the till does not know; empty without one.
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(bool pickerEnabled READ pickerEnabled NOTIFY changed)
    Q_PROPERTY(bool canLeave READ canLeave NOTIFY changed)
    Q_PROPERTY(bool canDeliver READ canDeliver NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool failed READ failed NOTIFY changed)
public:
    explicit OrderDeliveryController(QObject* parent = nullptr);
    OrderDeliveryController(state::ProviderContainer& container, QObject* parent = nullptr);
    ~OrderDeliveryController() override;

    QVariantList choices() const;
    int chosenIndex() const;
    QString status() const { return _status.value_or(QString()); }
    QString statusText() const;
    // A courier is chosen (or changed) until the order leaves, on an order not refused.
    bool pickerEnabled() const {
        return !_busy && _orderStatus != QrOrderStatus::rejected && _orderStatus != QrOrderStatus::cancelled &&
               _status != kDeliveryOnTheWay && _status != kDeliveryDelivered;
    }
    // Assigned: the courier may leave with the order.
    bool canLeave() const { return orderTaken() && _status == kDeliveryAssigned; }
    // On the way: the order may be delivered.
    bool canDeliver() const { return orderTaken() && _status == kDeliveryOnTheWay; }
    bool busy() const { return _busy; }
    bool failed() const { return _failed; }

    // The order's values; taken again when the uuid, the courier, the delivery state or the
    // order's status differ from the last ones given. A courier id below 0 or none means no courier.
    Q_INVOKABLE void take(const QString& orderUuid, const QVariant& courierId, const QString& status,
                          const QString& orderStatus);
    // A row of `choices`.
    Q_INVOKABLE void choose(int index);
    Q_INVOKABLE void left();
    Q_INVOKABLE void delivered();

    // One call with its local change on success.
    [[nodiscard]] QCoro::Task<void> perform(std::function<QCoro::Task<void>(CouriersApi&)> call, std::function<void()> change);

signals:
    void changed();
    // The courier to show changed: another order, a successful choice or the list loaded.
    void courierChanged();
    // A call has ended; for tests.
    void callEnded();

private:
    // Accepted and not rejected or cancelled since: a pending order waits for its answer first.
    bool orderTaken() const;

    CouriersApi* _api = nullptr;
    CourierList* _couriers = nullptr;
    state::Subscription _watch;
    state::Subscription _listWatch;
    QString _uuid;
    std::optional<qint64> _givenCourier;
    QString _givenStatus;
    QrOrderStatus _orderStatus = QrOrderStatus::pending;
    std::optional<qint64> _courier;
    std::optional<QString> _status;
    bool _busy = false;
    bool _failed = false;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace quenla
