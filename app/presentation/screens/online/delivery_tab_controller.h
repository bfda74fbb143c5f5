#pragma once

#include "data/models/delivery_order.h"
#include "state/provider.h"
#include "state/state_notifier.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace quenla {

class AppTimer;
class DeliveryNotifier;

// The delivery tab: waiting, active and past orders of the platforms, the back office's
// counters, the 15 s poll while the tab lives, and the answers to an order with their notices.
// Orders reach QML as maps (`orderMap`).
class DeliveryTabController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(View view READ view NOTIFY changed)
    Q_PROPERTY(QString filter READ filter NOTIFY changed)
    // {value, key, count (-1: none shown), tone} per chip.
    Q_PROPERTY(QVariantList chips READ chips NOTIFY changed)
    Q_PROPERTY(int preparing READ preparing NOTIFY changed)
    Q_PROPERTY(int ready READ ready NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(QVariantList orders READ orders NOTIFY changed)
    Q_PROPERTY(QString emptyTitleKey READ emptyTitleKey NOTIFY changed)
    Q_PROPERTY(QVariantMap selected READ selected NOTIFY changed)
    // {wire, text} of the six reasons, in picker order.
    Q_PROPERTY(QVariantList reasons READ reasons NOTIFY changed)
public:
    enum class View { Loading, Error, Content };
    Q_ENUM(View)
    static constexpr int kPollMs = 15000;
    // The reason each dialog opens with.
    Q_INVOKABLE static int defaultRejectReason() { return int(OrderCancellationReason::OUT_OF_STOCK); }
    Q_INVOKABLE static int defaultCancelReason() { return int(OrderCancellationReason::CANNOT_FULFILL); }

    explicit DeliveryTabController(QObject* parent = nullptr);
    DeliveryTabController(state::ProviderContainer& container, QObject* parent = nullptr);
    ~DeliveryTabController() override;

    View view() const;
    QString filter() const;
    QVariantList chips() const;
    int preparing() const;
    int ready() const;
    bool loading() const;
    bool busy() const;
    QString errorText() const;
    QVariantList orders() const;
    QString emptyTitleKey() const;
    QVariantMap selected() const;
    QVariantList reasons() const;

    Q_INVOKABLE void start();
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void chooseFilter(const QString& value);
    Q_INVOKABLE void select(const QString& id);
    // The order's current version (pending, then active), or `fallback` when neither holds it.
    Q_INVOKABLE QVariantMap currentOf(const QString& id, const QVariantMap& fallback) const;
    Q_INVOKABLE void accept(const QString& id);
    Q_INVOKABLE void startPreparing(const QString& id);
    Q_INVOKABLE void markReady(const QString& id);
    // `reason`: a row of `reasons`; an empty comment sends none, any other as typed.
    Q_INVOKABLE void reject(const QString& id, int reason, const QString& comment);
    Q_INVOKABLE void cancel(const QString& id, int reason, const QString& comment);

    static QVariantMap orderMap(const DeliveryOrder& order, const QDateTime& now);
    // "qr.time.*" under 24 hours, else the day ("MMMd") and the time ("Hm") in the UI locale.
    static QString relativeTime(const QDateTime& orderTime, const QDateTime& now);
    // Theme role of a status.
    static QString statusTone(DeliveryOrderStatus status);
    // The action bar: "answer" (reject, accept), "prepare" (cancel, start), "ready" (cancel,
    // mark ready), "waiting" (the pick-up notice) or "none".
    static QString actionsOf(DeliveryOrderStatus status);

    enum class Act { accept, prepare, ready, reject, cancel };
    [[nodiscard]] QCoro::Task<void> act(Act action, QString id, int reason, QString comment);

signals:
    void changed();
    // An action has ended and its notice is shown; for tests.
    void actionEnded();

private:
    DeliveryNotifier* _delivery = nullptr;
    std::unique_ptr<AppTimer> _poll;
    std::unique_ptr<state::Subscription> _watch;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace quenla
