#pragma once

#include "data/models/kitchen_ready_event.h"
#include "presentation/screens/online/qr_items_added.h"
#include "data/models/ticket_model.h"
#include "state/provider.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quenla {

struct DeliveryState;
struct QrState;

namespace state {
class Subscription;
template <class State>
class StateNotifier;
}  // namespace state

// The shell of the working till at "/home": the nine tabs, the app bar, the ticket panel, the
// background work started after the first frame and the listeners that lock the till, check a
// switched register, show new-order notices and the items-added dialog, show kitchen-ready notices and reload the floor plan on a tab switch.
class HomeScreenController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* host READ host WRITE setHost NOTIFY hostChanged)
    // The message keys of the tabs, by index.
    Q_PROPERTY(QStringList tabKeys READ tabKeys CONSTANT)
    Q_PROPERTY(int currentTab READ currentTab NOTIFY changed)
    // The view of the current tab: its own file when the module holds it, else the pending view.
    Q_PROPERTY(QString tabSource READ tabSource NOTIFY changed)
    Q_PROPERTY(bool tabPending READ tabPending NOTIFY changed)
    // The ticket panel's file, empty while the module has none (the order step stands in).
    Q_PROPERTY(QString panelSource READ panelSource CONSTANT)
    // The first word of the signed-in staff member's name.
    Q_PROPERTY(QString firstName READ firstName NOTIFY changed)
    Q_PROPERTY(QString cashRegisterName READ cashRegisterName NOTIFY changed)
    Q_PROPERTY(bool shiftOpen READ shiftOpen NOTIFY changed)
    // Product lines of the open ticket; 0 for a finished one.
    Q_PROPERTY(int itemCount READ itemCount NOTIFY changed)
    // The open ticket's total after its discount, as money.
    Q_PROPERTY(QString ticketTotal READ ticketTotal NOTIFY changed)
    Q_PROPERTY(int qrCount READ qrCount NOTIFY changed)
    Q_PROPERTY(int siteCount READ siteCount NOTIFY changed)
    Q_PROPERTY(int deliveryCount READ deliveryCount NOTIFY changed)
public:
    static constexpr int kTabCount = 9;
    static constexpr int kProductsTab = 1;
    static constexpr int kTicketsTab = 2;
    static constexpr int kTablesTab = 3;
    static constexpr int kBookingsTab = 4;
    static constexpr int kMoreTab = 7;

    // One start-up step: its name (for the log and the tests) and what it starts.
    struct StartStep {
        QString name;
        std::function<void(HomeScreenController&)> run;
    };

    explicit HomeScreenController(QObject* parent = nullptr);
    HomeScreenController(state::ProviderContainer& container, QObject* parent = nullptr);
    ~HomeScreenController() override;

    QQuickItem* host() const { return _host; }
    void setHost(QQuickItem* host);
    static QStringList tabKeys();
    int currentTab() const;
    QString tabSource() const;
    bool tabPending() const;
    QString panelSource() const;
    QString firstName() const;
    QString cashRegisterName() const;
    bool shiftOpen() const;
    int itemCount() const;
    QString ticketTotal() const;
    int qrCount() const;
    int siteCount() const;
    int deliveryCount() const;

    // The nine steps in their order; a test may wrap or replace them before start().
    static QList<StartStep> defaultStartSteps();
    void setStartSteps(QList<StartStep> steps) { _steps = std::move(steps); }

    // Shows the items-added dialog and gives the cashier's answer; a test may replace it.
    // `openWhile`: the dialog closes unanswered when it goes.
    using ItemsDialog = std::function<QCoro::Task<QrItemsDialogResult>(QQuickItem* host, PendingItemsAddition addition, QObject* openWhile)>;
    void setItemsDialog(ItemsDialog dialog) { _itemsDialog = std::move(dialog); }
    bool itemsDialogShowing() const { return _itemsDialogShowing; }
    // The QR listener's part for added items: a pending addition opens the dialog when none shows.
    void itemsAdditionChanged(const QrState& previous, const QrState& next);

    // The QML file of tab `index` ("" for none); tabs 6 and 8 share one.
    static QString tabFile(int index);
    // The bottom bar's slot lit for `tab`: the slot of that tab, else the more slot.
    Q_INVOKABLE static int barSlotOf(int tab);
    // Items of an open `ticket` for the badges and the summary strip, counted as its ticket card does.
    static int itemCountOf(const std::optional<TicketModel>& ticket);
    // Phone layout below 600; the panel beside the content is 320 wide, 380 from 1200.
    Q_INVOKABLE static bool phoneLayout(qreal windowWidth) { return windowWidth < 600; }
    Q_INVOKABLE static qreal panelWidth(qreal windowWidth) { return windowWidth >= 1200 ? 380 : 320; }

    // Registers the listeners now and starts the steps after the first frame. Once.
    Q_INVOKABLE void start();
    Q_INVOKABLE void selectTab(int index);
    Q_INVOKABLE void lock();
    Q_INVOKABLE void refreshProducts();

    // The kitchen-ready notice of these events, one line each; the own waiter's make it a warning.
    void showReady(const QList<KitchenReadyEvent>& events);
    // The new-order toasts of a change of the QR holder, QR first and site last: (message, icon).
    // None without a previous state.
    static QList<std::pair<QString, QString>> newQrOrderToasts(const QrState* previous, const QrState& next);
    // The new-order toast of a change of the delivery holder, when its pending list grew.
    static std::optional<QString> newDeliveryOrderToast(const DeliveryState* previous, const DeliveryState& next);

signals:
    void hostChanged();
    void changed();
    // The problem list was opened after a shift was opened; for tests.
    void fiscalProblemsOffered();

private:
    void runStartSteps();
    QCoro::Task<void> quickSync();
    void listen();
    // Step 6: the push channels of online orders, once both tokens are stored: the QR holder's,
    // then the delivery holder's.
    void connectGlobalWebSockets();
    // The new-order toasts of QR and site orders; the items-added dialog comes with its piece.
    void listenForQrOrders();
    // The shift's QR and site orders, loaded whether or not their tab is opened.
    void loadQrOrders();
    // The items-added dialog for the addition waiting now, if any and none shows: one that came
    // while no home screen was shown (the till locked) is offered when one appears.
    void offerPendingAddition();
    // One items-added dialog at a time; the next waiting addition follows when it ends.
    QCoro::Task<void> showItemsAddedDialog(PendingItemsAddition addition);
    QCoro::Task<void> answerItemsAdded(PendingItemsAddition addition, QrItemsDialogResult result);
    // The new-order toasts of delivery orders.
    void listenForDeliveryOrders();
    void afterShiftOpened();
    QCoro::Task<void> checkAfterShiftOpened();
    QCoro::Task<void> refreshReceiptTemplates();
    QCoro::Task<void> tabChanged(std::optional<int> previous, int next);
    void goToLock();
    bool shown() const;
    template <class Watch>
    void keep(const char* what, Watch watch);

    state::ProviderContainer& _container;
    QPointer<QQuickItem> _host;
    QList<StartStep> _steps = defaultStartSteps();
    ItemsDialog _itemsDialog = showQrItemsAddedDialog;
    bool _itemsDialogShowing = false;
    // While a dialog waits for the cashier: the key of its addition, and what keeps it open; the
    // addition leaving the holder's state unanswered here (answered at another till) takes it.
    QString _itemsDialogKey;
    QPointer<QObject> _itemsDialogOpen;
    bool _itemsDialogTaken = false;
    bool _started = false;
    bool _stepsStarted = false;
    std::vector<std::unique_ptr<state::Subscription>> _subscriptions;
    std::shared_ptr<state::StateNotifier<std::optional<qint64>>> _registerNumber;
    QMetaObject::Connection _accessLoss;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace quenla
