/*
 * Runs the home screen: supplies what the view draws, starts the background work of the till and
 * turns holder changes into toasts, dialogs and lock requests. `start` subscribes first through
 * `listen`, then waits for a frame and lets `runStartSteps` go through `_steps`. Values for the
 * view are read from the shared holders at each call, and `changed` asks the view to read again.
 * Items added to a QR order follow one path, from `itemsAdditionChanged` or `offerPendingAddition`
 * through `showItemsAddedDialog` to `answerItemsAdded`, with the `_itemsDialog` members allowing
 * one dialog at a time. Coroutines that use the controller after a wait first test a weak pointer
 * to `_alive`.
 */
#include "presentation/screens/home/home_screen_controller.h"

#include "core/errors/entry_guard.h"
#include "core/errors/exceptions.h"
#include "core/di/service_locator.h"
#include "core/routing/app_router.h"
#include "core/utils/clock.h"
#include "core/utils/detached_task.h"
#include "core/utils/logger.h"
#include "domain/tickets/ticket_counts.h"
#include "presentation/providers/app_container.h"
#include "presentation/providers/auth_provider.h"
#include "presentation/providers/auto_lock_provider.h"
#include "presentation/providers/kitchen_ready_provider.h"
#include "presentation/providers/online_order_counts.h"
#include "presentation/providers/page_openers.h"
#include "presentation/providers/table_provider.h"
#include "presentation/providers/transactions_modal_provider.h"
#include "presentation/widgets/common/toast_notification.h"
#include "core/localization/localization.h"
#include "presentation/providers/offline_sync_provider.h"
#include "presentation/providers/pos_terminal_provider.h"
#include "presentation/providers/delivery_notifier.h"
#include "presentation/providers/qr_notifier.h"
#include "presentation/providers/product_provider.h"
#include "presentation/providers/session_provider.h"
#include "presentation/providers/shift_dialog_providers.h"
#include "presentation/providers/shift_provider.h"
#include "presentation/providers/ticket/ticket_provider.h"
#include "presentation/screens/auth/lock_prompts.h"
#include "presentation/screens/auth/shift_dialogs.h"
#include "presentation/screens/fiscal/fiscal_banners.h"
#include "presentation/screens/printers/printer_connect_controller.h"
#include "presentation/screens/shift/staff_shifts_controller.h"
#include "presentation/screens/terminals/pos_terminal_connect_controller.h"
#include "services/currency/currency_service.h"
#include "services/storage/storage_service.h"
#include "services/printing/receipt_template_store.h"
#include "state/state_notifier.h"

#include <QCoroSignal>
#include <QFile>
#include <QQuickWindow>
#include <QTimer>

namespace quenla {

namespace {
const Logger kHomeScreenLog(QStringLiteral("HomeScreen"));
// From the check after a shift was opened to the problem list.
constexpr int kProblemsAfterOpenMs = 2000;
// The leading colon is the form `QFile` understands for resources; `moduleUrl` puts "qrc" before
// it to get a URL, so "MoreTab.qml" becomes "qrc:/qt/qml/Quenla/MoreTab.qml".
const QString kModule = QStringLiteral(":/qt/qml/Quenla/");

// A holder that cannot be read is treated like an empty one, so callers test only for a missing
// session.
std::optional<SessionContext> sessionOf(state::ProviderContainer& container) {
    try {
        return container.read(currentSessionProvider).state();
    } catch (...) {
        return std::nullopt;
    }
}


// The module's URL of `file`, or "" when the module does not hold it.
QString moduleUrl(const QString& file) {
    if (file.isEmpty() || !QFile::exists(kModule + file)) return {};
    return QStringLiteral("qrc") + kModule + file;
}
}  // namespace

HomeScreenController::HomeScreenController(QObject* parent) : HomeScreenController(appContainer(), parent) {}

HomeScreenController::HomeScreenController(state::ProviderContainer& container, QObject* parent)
    : QObject(parent), _container(container) {}

HomeScreenController::~HomeScreenController() {
    *_alive = false;
    // Cut by hand because `QObject` drops its connections only in its own destructor, which runs
    // after the members of this class are gone.
    disconnect(_accessLoss);
}

void HomeScreenController::setHost(QQuickItem* host) {
    if (_host == host) return;
    _host = host;
    emit hostChanged();
}

// Shares its index order with `tabFile`, `barSlotOf` and the tab constants; a tab inserted in the
// middle has to be moved in all of them.
QStringList HomeScreenController::tabKeys() {
    return {QStringLiteral("home.tabs.dashboard"), QStringLiteral("home.tabs.products"), QStringLiteral("home.tabs.tickets"),
            QStringLiteral("home.tabs.tables"),    QStringLiteral("home.tabs.bookings"), QStringLiteral("home.tabs.delivery"),
            QStringLiteral("home.tabs.qrOrders"),  QStringLiteral("home.tabs.more"),     QStringLiteral("home.tabs.siteOrders")};
}

QString HomeScreenController::tabFile(int index) {
    // Indexes 6 and 8 give the same file, so `tabSource` does not differ between QR and site
    // orders. A view that must tell them apart has to look at `currentTab`.
    static const QStringList files = {
        QStringLiteral("DashboardTab.qml"), QStringLiteral("ProductsTab.qml"), QStringLiteral("TicketsTab.qml"),
        QStringLiteral("TablesTab.qml"),    QStringLiteral("BookingsTab.qml"), QStringLiteral("DeliveryTab.qml"),
        QStringLiteral("QrTab.qml"),        QStringLiteral("MoreTab.qml"),     QStringLiteral("QrTab.qml")};
    // An index out of range gives an empty name, which `moduleUrl` turns into an empty URL and
    // `tabSource` into the pending page.
    return index >= 0 && index < files.size() ? files.at(index) : QString();
}

int HomeScreenController::barSlotOf(int tab) {
    // Slots: products, tickets, tables, QR, more.
    static constexpr int kSlotTabs[] = {1, 2, 3, 6, 7};
    // The slot is the position of the tab in the table: tab 6 is found at slot 3.
    for (int slot = 0; slot < 5; ++slot)
        if (kSlotTabs[slot] == tab) return slot;
    // Tabs without a slot of their own, which are 0, 4, 5 and 8, light up the last slot, the same
    // one as tab 7.
    return 4;
}

int HomeScreenController::itemCountOf(const std::optional<TicketModel>& ticket) {
    if (!ticket) return 0;
    // A completed, paid or canceled ticket may still be the current one; it counts as empty so
    // that the number shown speaks of goods still to be sold.
    switch (ticket->status) {
    case TicketStatus::COMPLETED:
    case TicketStatus::PAID:
    case TicketStatus::CANCELED: return 0;
    default: break;
    }
    return int(quenla::itemCount(*ticket));
}

int HomeScreenController::currentTab() const {
    // The first argument of `quietly` is the answer when the holder cannot be read, here the first
    // tab.
    return quietly(0, [&] { return _container.read(currentTabProvider).state(); });
}

QString HomeScreenController::tabSource() const {
    const QString own = moduleUrl(tabFile(currentTab()));
    // A tab whose file is not in the module shows the pending page instead of leaving the loader
    // with a broken URL. `tabPending` makes the same test.
    return own.isEmpty() ? moduleUrl(QStringLiteral("HomeTabPending.qml")) : own;
}

bool HomeScreenController::tabPending() const { return moduleUrl(tabFile(currentTab())).isEmpty(); }

QString HomeScreenController::panelSource() const { return moduleUrl(QStringLiteral("TicketPanel.qml")); }

QString HomeScreenController::firstName() const {
    return quietly(QString(), [&] {
        const std::optional<UserModel>& user = _container.read(authProvider).state().user;
        if (!user) return QString();
        // Splitting drops empty parts, so leading or double spaces do no harm, and `value(0)`
        // gives an empty string for a blank name where indexing would fail.
        return user->name.split(u' ', Qt::SkipEmptyParts).value(0);
    });
}

QString HomeScreenController::cashRegisterName() const { return cashRegisterDisplayName(sessionOf(_container)); }

bool HomeScreenController::shiftOpen() const {
    const auto session = sessionOf(_container);
    return session && session->shift && session->shift->isOpen();
}

int HomeScreenController::itemCount() const {
    // Goes through `itemCountOf`, so a finished ticket gives 0 here too.
    return quietly(0, [&] { return itemCountOf(_container.read(ticketProvider).state().currentTicket); });
}

QString HomeScreenController::ticketTotal() const {
    return quietly(QString(), [&] {
        const std::optional<TicketModel>& ticket = _container.read(ticketProvider).state().currentTicket;
        // Without a ticket the text is empty, which differs from the formatted zero of a ticket
        // with nothing to pay.
        return ticket ? toCurrency(ticket->totalAfterDiscount(ticket->discountPercent)) : QString();
    });
}

int HomeScreenController::qrCount() const { return quietly(0, [&] { return _container.read(qrPendingCountProvider).state(); }); }
int HomeScreenController::siteCount() const { return quietly(0, [&] { return _container.read(sitePendingCountProvider).state(); }); }
int HomeScreenController::deliveryCount() const {
    return quietly(0, [&] { return _container.read(deliveryPendingCountProvider).state(); });
}

bool HomeScreenController::shown() const {
    try {
        // Guards actions that make sense only on this route, such as going to the lock screen or
        // opening the problem list after a pause.
        return _container.read(routerProvider).path() == paths::home;
    } catch (...) {
        return false;
    }
}

// ---- start-up ----

QList<HomeScreenController::StartStep> HomeScreenController::defaultStartSteps() {
    // The steps run in this order, but those passed to `startDetached` only begin here and may
    // finish in any order, so no step may count on the result of an earlier one. The name of a
    // step is used in the log alone.
    return {
        {QStringLiteral("connectivity listener"),
         [](HomeScreenController& home) {
             // Once per process; the listener belongs to the container and outlives the screen.
             OfflineSyncService::initConnectivityListener(home._container);
         }},
        {QStringLiteral("quick sync"),
         [](HomeScreenController& home) {
             startDetached(home.quickSync(), QStringLiteral("Home: quick sync"));
         }},
        {QStringLiteral("saved terminals"),
         [](HomeScreenController& home) {
             startDetached(home._container.read(posTerminalProvider).connectSavedTerminals(),
                           QStringLiteral("Home: connecting the saved terminals"));
         }},
        {QStringLiteral("activity"), [](HomeScreenController& home) { home._container.read(autoLockProvider).recordActivity(); }},
        {QStringLiteral("floor plan"),
         [](HomeScreenController& home) {
             startDetached(home._container.read(tableProvider).loadTableHierarchy(false), QStringLiteral("Home: floor plan"));
         }},
        {QStringLiteral("order channels"), [](HomeScreenController& home) { home.connectGlobalWebSockets(); }},
        {QStringLiteral("QR orders"), [](HomeScreenController& home) { home.loadQrOrders(); }},
        {QStringLiteral("pending fiscal shifts"),
         [](HomeScreenController& home) {
             // Runs at each start of the screen, whereas the next step repeats the check only if a
             // shift has just been opened and then also offers the problem list.
             startDetached(home._container.read(shiftProvider).checkPendingFiscalShifts(),
                           QStringLiteral("Home: pending fiscal shifts"));
         }},
        {QStringLiteral("after shift opened"), [](HomeScreenController& home) { home.afterShiftOpened(); }},
        {QStringLiteral("receipt templates"),
         [](HomeScreenController& home) {
             startDetached(home.refreshReceiptTemplates(), QStringLiteral("Home: receipt templates"));
         }},
    };
}

void HomeScreenController::start() {
    guardEntry("Home.start", [&] {
        if (_started) return;
        _started = true;
        // Subscribed before the wait for a frame, so a change that comes in between is not missed.
        listen();
        // The steps start after the first frame of the screen.
        QQuickWindow* window = _host ? _host->window() : nullptr;
        // Without a window no frame will come; the steps then start on the next turn of the event
        // loop, still after the caller has returned.
        if (!window) {
            QTimer::singleShot(0, this, [this] { runStartSteps(); });
            return;
        }
        // The handler has to cut its own connection, which is known only after `connect` returns.
        // The shared pointer lets the lambda hold the place where it will be stored.
        auto once = std::make_shared<QMetaObject::Connection>();
        *once = connect(window, &QQuickWindow::frameSwapped, this, [this, once] {
            // `frameSwapped` can be emitted on the render thread; the queued connection brings
            // this handler to the controller's thread. Several frames may be queued before the
            // first is handled.
            disconnect(*once);
            runStartSteps();
        }, Qt::QueuedConnection);
        // A window with nothing to redraw swaps no frame, so one is requested to make sure the
        // signal comes.
        window->update();
    });
}

void HomeScreenController::runStartSteps() {
    // Frames swapped before the first call was handled still deliver theirs.
    if (_stepsStarted) return;
    _stepsStarted = true;
    // Looks for an addition that was pending before the listeners existed, as they report changes
    // and not the state they find.
    guardEntry("Home.pendingAddition", [&] { offerPendingAddition(); });
    // What the kitchen finished while the till was locked.
    if (_host)
        showReady(quietly(QList<KitchenReadyEvent>(), [&] { return _container.read(kitchenReadyProvider).takeUntold(); }));
    // Each step is started, none awaited; a failing one is logged and stops none of the others.
    for (const StartStep& step : _steps) {
        // Covers only what a step does before it returns. An error inside a detached task does not
        // arrive here.
        try {
            step.run(*this);
        } catch (const locator::LocatorError& missing) {
            // A view without the start-up (a test, a preview) has not every service.
            kHomeScreenLog.info(QStringLiteral("Start-up step \"%1\" skipped: %2").arg(step.name, QString::fromUtf8(missing.what())));
        } catch (const StateError& missing) {
            // Logged as information, like a missing service above, because a holder that is not
            // available is expected in a partial set-up; other errors are warnings.
            kHomeScreenLog.info(QStringLiteral("Start-up step \"%1\" skipped: %2").arg(step.name, describeError(std::current_exception())));
        } catch (...) {
            kHomeScreenLog.warning(QStringLiteral("Start-up step \"%1\" failed: %2").arg(step.name, describeError(std::current_exception())));
        }
    }
}

QCoro::Task<void> HomeScreenController::quickSync() {
    try {
        // The sync gets a guarded pointer, which turns null if the host item is destroyed while it
        // runs.
        co_await _container.read(offlineSyncProvider).quickSync(QPointer<QObject>(_host.data()));
    } catch (const StateError&) {
        // The two errors that mean something is not set up end the sync quietly; others leave the
        // coroutine and reach `startDetached`.
        kHomeScreenLog.info(QStringLiteral("Quick sync skipped: ") + describeError(std::current_exception()));
    } catch (const locator::LocatorError& missing) {
        kHomeScreenLog.info(QStringLiteral("Quick sync skipped: ") + QString::fromUtf8(missing.what()));
    }
}

void HomeScreenController::connectGlobalWebSockets() {
    const bool qrOrders = qrOrdersAvailable();
    const bool deliveryOrders = deliveryOrdersAvailable();
    // Ends before the storage is asked for, so a till without online orders does not need that
    // service here.
    if (!qrOrders && !deliveryOrders) {
        kHomeScreenLog.info(QStringLiteral("No online orders at this start, no order channels"));
        return;
    }
    StorageService& storage = serviceLocator().get<StorageService>();
    const std::optional<QString> accessToken = storage.getAccessToken();
    const std::optional<QString> institutionToken = storage.getInstitutionToken();
    // Both tokens are needed for either channel. With one missing neither is opened, and this
    // method does not try again by itself.
    if (!accessToken || !institutionToken) {
        kHomeScreenLog.info(QStringLiteral("Order channels wait for both tokens"));
        return;
    }
    if (qrOrders) {
        QrNotifier& qr = _container.read(qrNotifierProvider);
        qr.connectWebSocket(*accessToken, *institutionToken);
        qr.setupWebSocketListeners();
        const std::optional<Shift> shift =
            quietly(std::optional<Shift>(), [&] { return _container.read(currentShiftProvider).state(); });
        // Without a shift the start time is emptied, so that a value from an earlier shift does
        // not stay behind.
        qr.shiftStartTime = shift ? shift->startTime : std::nullopt;
    }
    if (deliveryOrders) _container.read(deliveryProvider).connectWebSocket(*accessToken, *institutionToken);
}

void HomeScreenController::loadQrOrders() {
    // Independent of the order channels: this step also loads the orders when the step before
    // stopped for want of a token.
    if (!qrOrdersAvailable()) return;
    QrNotifier& qr = _container.read(qrNotifierProvider);
    const std::optional<Shift> shift = quietly(std::optional<Shift>(), [&] { return _container.read(currentShiftProvider).state(); });
    // Set again, because `connectGlobalWebSockets` may have returned before it reached this, and
    // before `loadOrders`, so that the load starts with the current shift.
    qr.shiftStartTime = shift ? shift->startTime : std::nullopt;
    startDetached(qr.loadOrders(), QStringLiteral("Home: QR orders"));
}

void HomeScreenController::afterShiftOpened() {
    // Reached in two ways: as a start step for a flag raised before the screen was ready, and from
    // the listener for a later one. Whichever comes first clears the flag, and the other finds it
    // false.
    guardEntry("Home.shiftOpened", [&] {
        state::ValueNotifier<bool>& opened = _container.read(shiftOpenProvider);
        if (!opened.state()) return;
        // Has to come before the check is started, or a second call during its wait would start
        // another.
        opened.set(false);
        startDetached(checkAfterShiftOpened(), QStringLiteral("Home: fiscal check after the shift opened"));
    });
}

QCoro::Task<void> HomeScreenController::checkAfterShiftOpened() {
    std::weak_ptr<bool> alive = _alive;
    state::ProviderContainer& container = _container;
    // Waits for the check to end, so that the problems read further down include what it found.
    co_await container.read(shiftProvider).checkPendingFiscalShifts();
    if (!alive.lock()) co_return;
    std::unique_ptr<AppTimer> pause = appClock().createTimer();
    pause->setSingleShot(true);
    // The timer comes from the app clock, and the coroutine frame owns it until the timeout
    // resumes the code below.
    pause->start(kProblemsAfterOpenMs);
    co_await qCoro(pause.get(), &AppTimer::timeout);
    // `_alive` is tested first because `shown` and `_host` belong to the controller. A till locked
    // during the pause gets no list over its lock screen.
    if (!alive.lock() || !shown() || !_host) co_return;
    if (!readFiscalProblems(container).isNotEmpty()) co_return;
    // Tells of the opening; the wait after it lasts until the list is closed.
    emit fiscalProblemsOffered();
    co_await showFiscalProblems(_host, true);
}

QCoro::Task<void> HomeScreenController::refreshReceiptTemplates() {
    const std::optional<SessionContext> session = sessionOf(_container);
    if (!session) co_return;
    try {
        auto& source = serviceLocator().get<ReceiptTemplateRemoteDataSource>();
        // After this wait nothing belonging to the controller is used, which is why there is no
        // `_alive` test. Code added below that reads a member needs one.
        co_await ReceiptTemplateStore::instance().use(session->institution.id, source);
    } catch (...) {
        // The failure stays in the log and the screen goes on with the templates it has.
        kHomeScreenLog.warning(QStringLiteral("receipt templates not updated: ") + describeError(std::current_exception()));
    }
}

// ---- listeners ----

template <class Watch>
void HomeScreenController::keep(const char* what, Watch watch) {
    try {
        // `watch` is called inside the `try`, so both reading the holder and subscribing to it may
        // throw and merely leave that one unwatched. This is why callers pass a function and not a
        // finished subscription.
        _subscriptions.push_back(std::make_unique<state::Subscription>(watch()));
    } catch (...) {
        kHomeScreenLog.info(QStringLiteral("Not watched: ") + QString::fromUtf8(what));
    }
}

void HomeScreenController::listen() {
    // The generic parameters let one callback serve holders of different types. The lambdas given
    // to `keep` capture by reference because they are run before `keep` returns; the callbacks
    // inside them, which live on, do not.
    const auto redraw = [this](const auto&, const auto&) { emit changed(); };
    // What the screen shows.
    keep("session", [&] { return _container.read(currentSessionProvider).listen(redraw); });
    keep("user", [&] { return _container.read(authProvider).listen(redraw); });
    keep("ticket", [&] { return _container.read(ticketProvider).listen(redraw); });
    keep("tab", [&] { return _container.read(currentTabProvider).listen(redraw); });
    keep("QR orders", [&] { return _container.read(qrPendingCountProvider).listen(redraw); });
    keep("site orders", [&] { return _container.read(sitePendingCountProvider).listen(redraw); });
    keep("delivery orders", [&] { return _container.read(deliveryPendingCountProvider).listen(redraw); });

    // 1. A shift was opened.
    keep("shift opened", [&] {
        return _container.read(shiftOpenProvider).listen([this](const bool&, const bool& next) {
            // `afterShiftOpened` sets the flag back to false; that change is ignored here.
            if (next) afterShiftOpened();
        });
    });
    // 2. The session's cash register changed to another one.
    keep("cash register", [&] {
        auto& registers = _container.read(currentCashRegisterProvider);
        // Reduces the register to its id, so the listener works with the id and not with the other
        // fields. Kept in a member, as the subscription made from it needs it to live on.
        _registerNumber = std::make_shared<state::DerivedNotifier<std::optional<qint64>>>(
            [&registers]() -> std::optional<qint64> {
                const auto& cashRegister = registers.state();
                return cashRegister ? std::optional<qint64>(cashRegister->id) : std::nullopt;
            },
            registers);
        return _registerNumber->listen([this](const std::optional<qint64>&, const std::optional<qint64>& next) {
            // Signing off empties the register; there is then no id to compare and nothing is
            // checked.
            if (!next) return;
            guardEntry("Home.cashRegisterSwitch", [&] { _container.read(autoLockProvider).checkCashRegisterSwitch(*next); });
        });
    });
    // 3. The till asks to be locked.
    keep("lock request", [&] {
        return _container.read(shouldLockScreenProvider).listen([this](const bool& previous, const bool& next) {
            // Reacts to the rise of the flag only. If it is already raised when the screen
            // subscribes, this listener does not fire for it.
            if (next && !previous) {
                kHomeScreenLog.info(QStringLiteral("Auto-lock, locking"));
                goToLock();
            }
        });
    });
    // 4. The staff member lost access; the lock screen reads and clears the reason.
    try {
        SessionCutOff& cutOff = _container.read(sessionCutOffProvider);
        // The connection is stored so that the destructor can cut it early. It reports later
        // losses, while the read below it catches one that is already there.
        _accessLoss = connect(&cutOff, &SessionCutOff::changed, this, [this, &cutOff] {
            if (cutOff.value()) {
                kHomeScreenLog.info(QStringLiteral("Access lost, locking"));
                goToLock();
            }
        });
        // A loss that came before this screen was shown.
        if (cutOff.value()) goToLock();
    } catch (...) {
        kHomeScreenLog.info(QStringLiteral("No access-loss signal"));
    }
    // 5 and 6. Online orders.
    listenForQrOrders();
    // Like its QR counterpart it subscribes to nothing when such orders are not available at this
    // moment, and `listen` does not run again.
    listenForDeliveryOrders();
    // 7. The kitchen has finished dishes (those it finished while no home screen listened are
    // told once the screen is drawn).
    keep("kitchen ready", [&] {
        KitchenReadyNotifier& ready = _container.read(kitchenReadyProvider);
        return ready.listen([this, &ready](const KitchenReadyState&, const KitchenReadyState& next) {
            // The event is only the trigger; what is told comes from `takeUntold`, the same source
            // `runStartSteps` uses. Without a host nothing is taken, so no event is used up
            // without being shown.
            if (next.event && _host) guardEntry("Home.kitchenReady", [&] { showReady(ready.takeUntold()); });
        });
    });
    // 8. The tab changed.
    keep("tab switch", [&] {
        return _container.read(currentTabProvider).listen([this](const int& previous, const int& next) {
            // Detached because the floor plan may have to be loaded, and the holder's listener
            // cannot wait for that.
            startDetached(tabChanged(previous, next), QStringLiteral("Home: tab switch"));
        });
    });
}

void HomeScreenController::listenForQrOrders() {
    if (!qrOrdersAvailable()) return;
    keep("QR order toasts", [&] {
        return _container.read(qrNotifierProvider).listen([this](const QrState& previous, const QrState& next) {
            guardEntry("Home.qrOrders", [&] {
                if (!_host) return;
                // The previous state is passed along since a toast speaks of growth, not of the
                // number waiting.
                for (const auto& [text, icon] : newQrOrderToasts(&previous, next))
                    ToastNotification::show(text, ToastType::warning, icon, 4000);
                itemsAdditionChanged(previous, next);
            });
        });
    });
}

void HomeScreenController::itemsAdditionChanged(const QrState& previous, const QrState& next) {
    const auto uuidOf = [](const std::optional<PendingItemsAddition>& addition) {
        return addition ? addition->uuid : QStringLiteral("null");
    };
    kHomeScreenLog.debug(QStringLiteral("[QR Items] State change - pendingItemsAddition: prev=%1, next=%2, isShowingDialog=%3")
                   .arg(uuidOf(previous.pendingItemsAddition), uuidOf(next.pendingItemsAddition),
                        _itemsDialogShowing ? QStringLiteral("true") : QStringLiteral("false")));
    // Runs only while the dialog itself is up and has not been marked yet. Once the cashier has
    // answered, `_itemsDialogOpen` is null and this part is skipped.
    if (_itemsDialogOpen && !_itemsDialogTaken) {
        const auto holds = [this](const QrState& state) {
            // An addition is looked for as the pending, a waiting or a deferred one. Moving from
            // one of these places to another therefore does not count as answered.
            const auto same = [this](const PendingItemsAddition& a) { return a.boxKey() == _itemsDialogKey; };
            return (state.pendingItemsAddition && same(*state.pendingItemsAddition)) ||
                   std::ranges::any_of(state.waitingAdditions, same) || std::ranges::any_of(state.deferredAdditions, same);
        };
        // Both states are needed: an addition that the previous state did not hold either has not
        // just been taken away.
        if (holds(previous) && !holds(next)) {
            kHomeScreenLog.info(QStringLiteral("[QR Items] The addition shown was answered elsewhere, its dialog closes"));
            // Marked before the object goes, because `showItemsAddedDialog` reads the mark when
            // the dialog returns. `deleteLater` puts the closing off until the listener has ended.
            _itemsDialogTaken = true;
            _itemsDialogOpen->deleteLater();
        }
    }
    // While one dialog is showing a new addition is left in the state; `showItemsAddedDialog`
    // picks it up when it ends.
    if (!next.pendingItemsAddition || _itemsDialogShowing) return;
    kHomeScreenLog.debug(QStringLiteral("[QR Items] Listener triggered: showing dialog for order ") + next.pendingItemsAddition->uuid);
    startDetached(showItemsAddedDialog(*next.pendingItemsAddition), QStringLiteral("Home: items-added dialog"));
}

void HomeScreenController::offerPendingAddition() {
    if (!qrOrdersAvailable() || !_host || _itemsDialogShowing) return;
    // A copy, so that the addition stays the same whatever happens to the notifier's state
    // afterwards.
    const std::optional<PendingItemsAddition> pending = _container.read(qrNotifierProvider).state().pendingItemsAddition;
    if (!pending) return;
    kHomeScreenLog.info(QStringLiteral("Offering the items added to order %1 that wait for the cashier").arg(pending->uuid));
    startDetached(showItemsAddedDialog(*pending), QStringLiteral("Home: items-added dialog"));
}

QCoro::Task<void> HomeScreenController::showItemsAddedDialog(PendingItemsAddition addition) {
    // Tested again here because every way to the dialog passes this line, including the call this
    // coroutine makes for the next addition.
    if (_itemsDialogShowing) co_return;
    QrNotifier& qr = _container.read(qrNotifierProvider);
    // With no items there is nothing to ask the cashier, so the addition is cleared and no dialog
    // appears.
    if (addition.addedItems.isEmpty()) {
        qr.clearPendingItemsAddition();
        co_return;
    }
    std::weak_ptr<bool> alive = _alive;
    kHomeScreenLog.debug(QStringLiteral("[QR Items] Showing items added dialog for order %1 with %2 items")
                   .arg(addition.uuid)
                   .arg(addition.addedItems.size()));
    // Set before the first suspension, so that a state change arriving while the dialog opens
    // already finds it taken. The key names the addition that `itemsAdditionChanged` watches for.
    _itemsDialogShowing = true;
    _itemsDialogKey = addition.boxKey();
    _itemsDialogTaken = false;
    // Its lifetime stands for the time the dialog is wanted: deleting it asks the dialog to close.
    // As a child of the controller it also goes when the controller is destroyed.
    auto* openWhile = new QObject(this);
    _itemsDialogOpen = openWhile;
    // The error is kept and handled after the `try`, so that the clean-up is the same for a normal
    // end and a failed one.
    std::exception_ptr failed;
    try {
        const QrItemsDialogResult result = co_await _itemsDialog(_host.data(), addition, openWhile);
        if (!alive.lock()) co_return;
        const bool taken = _itemsDialogTaken;
        // Removed before the answer is sent. Accepting or rejecting takes the addition out of the
        // state, and with this object still there `itemsAdditionChanged` would take that for an
        // answer from elsewhere.
        delete _itemsDialogOpen.data();
        _itemsDialogKey.clear();
        kHomeScreenLog.debug(QStringLiteral("[QR Items] Dialog result: ") + toString(result));
        // The addition is gone by then, so whatever the dialog returned is not sent; the cashier
        // is only told why it closed.
        if (taken) {
            if (_host) ToastNotification::show(translate(QStringLiteral("qr.itemsAdded.answeredElsewhere")), ToastType::info,
                                               QStringLiteral("point_of_sale"));
        } else {
            // `_itemsDialogShowing` stays true during this wait, so the next dialog does not open
            // before the answer has been dealt with.
            co_await answerItemsAdded(addition, result);
        }
    } catch (...) {
        failed = std::current_exception();
    }
    // Tested once more, as the controller may have gone while the answer was sent or before an
    // error came back.
    if (!alive.lock()) co_return;
    // Must be cleared before the call at the end, which would otherwise return at its first line.
    _itemsDialogShowing = false;
    // Does something only if the dialog call threw; after a normal end the pointer is already
    // null, and deleting null has no effect.
    delete _itemsDialogOpen.data();
    _itemsDialogKey.clear();
    if (failed) {
        kHomeScreenLog.error(QStringLiteral("[QR Items] Error in dialog flow: ") + describeError(failed));
        // Kept with its order rather than lost: the order's panel still offers it.
        const std::optional<PendingItemsAddition>& pending = qr.state().pendingItemsAddition;
        // Compared by key because another addition may have become the pending one meanwhile, and
        // that one must not be put off unseen.
        if (pending && pending->boxKey() == addition.boxKey()) qr.deferPendingItemsAddition();
    }
    // An addition that came while the dialog was open.
    if (const std::optional<PendingItemsAddition> waiting = qr.state().pendingItemsAddition; waiting && _host)
        startDetached(showItemsAddedDialog(*waiting), QStringLiteral("Home: items-added dialog"));
}

// Both parameters are taken by value, since they have to last through the waits below.
QCoro::Task<void> HomeScreenController::answerItemsAdded(PendingItemsAddition addition, QrItemsDialogResult result) {
    QrNotifier& qr = _container.read(qrNotifierProvider);
    std::weak_ptr<bool> alive = _alive;
    // Captures by reference, which holds because it is used only inside this coroutine. `view`
    // below is handed to the notices and so captures a weak pointer and tests it when called.
    const auto keepShownOne = [&qr, &addition] {
        // The addition shown, still pending (put off, or not answered): it waits with its order.
        const std::optional<PendingItemsAddition>& pending = qr.state().pendingItemsAddition;
        if (pending && pending->boxKey() == addition.boxKey()) qr.deferPendingItemsAddition();
    };
    if (result == QrItemsDialogResult::dismissed) {
        // Only the addition shown: one that took its place meanwhile was never seen.
        keepShownOne();
        co_return;
    }
    const auto view = [this, alive] {
        if (alive.lock()) selectTab(kTicketsTab);
    };
    if (result == QrItemsDialogResult::rejected) {
        const bool ok = co_await qr.rejectAddedItems(addition);
        // After each request this test comes before the log, the state and the host are used;
        // `keepShownOne` does not need the controller, but `_host` does.
        if (!alive.lock()) co_return;
        kHomeScreenLog.debug(QStringLiteral("[QR Items] Reject result: ") + (ok ? QStringLiteral("true") : QStringLiteral("false")));
        // A rejection that did not go through leaves the addition unanswered, so it is put off
        // with its order and can be offered again.
        if (!ok) keepShownOne();
        if (_host) showItemsAnswerNotice(result, ok, addition, view);
        co_return;
    }
    const AdditionOutcome outcome = co_await qr.acceptAddedItems(addition, _container.read(ticketProvider));
    if (!alive.lock()) co_return;
    kHomeScreenLog.debug(QStringLiteral("[QR Items] Accept result: %1").arg(int(outcome)));
    // Not in a ticket yet: it waits with its order.
    if (outcome == AdditionOutcome::failed || outcome == AdditionOutcome::notLinked) keepShownOne();
    // The notice gets the outcome and is shown for every one of them, including those where the
    // addition was just put off.
    if (_host) showAddedItemsNotice(outcome, addition, view);
}

QList<std::pair<QString, QString>> HomeScreenController::newQrOrderToasts(const QrState* previous, const QrState& next) {
    QList<std::pair<QString, QString>> toasts;
    // Without an earlier state there is nothing to compare with, so orders already waiting are not
    // announced as new.
    if (!previous) return toasts;
    const struct {
        QrSource source;
        const char* one;
        const char* many;
        const char* icon;
    } sources[] = {{QrSource::qr, "home.newQrOrder", "home.newQrOrders", "qr_code"},
                   {QrSource::site, "home.newSiteOrder", "home.newSiteOrders", "language"}};
    for (const auto& source : sources) {
        // Counted per source, so a rise in one is not hidden by a fall in the other. Going from 2
        // to 5 gives 3; going from 5 to 4 gives -1 and no toast.
        const int grown = next.forSource(source.source).pendingCount() - previous->forSource(source.source).pendingCount();
        if (grown <= 0) continue;
        // One new order has a text of its own without a number. For more, `grown` is passed twice:
        // as text for the placeholder and as the number for choosing the plural form.
        const QString text = grown == 1 ? translate(QString::fromLatin1(source.one))
                                        : translate(QString::fromLatin1(source.many),
                                                    {{QStringLiteral("count"), QString::number(grown)}}, grown);
        toasts.append({text, QString::fromLatin1(source.icon)});
    }
    return toasts;
}

void HomeScreenController::listenForDeliveryOrders() {
    if (!deliveryOrdersAvailable()) return;
    keep("delivery order toasts", [&] {
        return _container.read(deliveryProvider).listen([this](const DeliveryState& previous, const DeliveryState& next) {
            guardEntry("Home.deliveryOrders", [&] {
                if (!_host) return;
                if (const std::optional<QString> text = newDeliveryOrderToast(&previous, next))
                    ToastNotification::show(*text, ToastType::warning, QStringLiteral("delivery_dining"), 4000);
            });
        });
    });
}

std::optional<QString> HomeScreenController::newDeliveryOrderToast(const DeliveryState* previous, const DeliveryState& next) {
    if (!previous) return std::nullopt;
    // The difference of the waiting orders, not a list of new ones: if one arrives and another is
    // dealt with in the same change, the result is 0 and no toast is shown.
    const int grown = next.pendingCount() - previous->pendingCount();
    if (grown <= 0) return std::nullopt;
    if (grown == 1) return translate(QStringLiteral("home.newDeliveryOrder"));
    return translate(QStringLiteral("home.newDeliveryOrders"), {{QStringLiteral("count"), QString::number(grown)}}, grown);
}

void HomeScreenController::showReady(const QList<KitchenReadyEvent>& events) {
    const std::optional<SessionContext> session = sessionOf(_container);
    QStringList texts;
    bool own = false;
    for (const KitchenReadyEvent& event : events) {
        // An event without items would give a line that names no dish, so it is logged and
        // skipped, and the others are still told.
        if (event.items.isEmpty()) {
            kHomeScreenLog.warning(
                QStringLiteral("kitchenReady without items ignored (ticket %1)").arg(event.ticketUuid.value_or(QStringLiteral("null"))));
            continue;
        }
        // Once true it stays true: a single dish of the signed-in waiter makes the whole toast a
        // warning that stays for 10 seconds, in place of an information toast of 6.
        own = own || (session && event.waiterId && session->user.id == *event.waiterId);
        texts << readyText(event, translate(QStringLiteral("home.kitchenReady")), translate(QStringLiteral("products.weightUnit.gram")),
                           translate(QStringLiteral("home.kitchenReadyTicket")), translate(QStringLiteral("home.kitchenReadyTable")));
    }
    // No events, or only ones without items, show nothing. The rest go into one toast, a line for
    // each, so that they do not pile up.
    if (texts.isEmpty()) return;
    ToastNotification::show(texts.join(u'\n'), own ? ToastType::warning : ToastType::info, QStringLiteral("room_service"),
                            own ? 10000 : 6000);
}

QCoro::Task<void> HomeScreenController::tabChanged(std::optional<int> previous, int next) {
    // The floor plan belongs to the container and outlives this screen.
    state::ProviderContainer& container = _container;
    // A missing `previous` counts as another tab. Setting the tables tab while it is already
    // current loads nothing.
    if (next == kTablesTab && previous != kTablesTab) {
        TableHolder& tables = container.read(tableProvider);
        co_await tables.loadTableHierarchy(false);
        // Read after the load, so it is the ticket current at that moment, and its mark is put on
        // the freshly loaded plan. It needs a table id above 0 and an open or draft status; a
        // ticket without a type is taken as dine-in.
        const std::optional<TicketModel> ticket =
            quietly(std::optional<TicketModel>(), [&] { return container.read(ticketProvider).state().currentTicket; });
        // A ticket retyped away from dine-in keeps its table id but no longer sits there.
        if (ticket && ticket->tableId.value_or(0) > 0 &&
            (ticket->status == TicketStatus::OPEN || ticket->status == TicketStatus::DRAFT) &&
            ticket->type.value_or(TicketType::IN_THE_INSTITUTION) == TicketType::IN_THE_INSTITUTION)
            tables.updateTableTicketInfo(*ticket->tableId, ticket->uuid, ticket->number);
    } else if (next == kBookingsTab && previous != kBookingsTab) {
        // Bookings use the same floor plan but need no ticket marked on it. No member is used
        // after the wait, so the tab may outlive the screen.
        co_await container.read(tableProvider).loadTableHierarchy(false);
    }
}

void HomeScreenController::goToLock() {
    guardEntry("Home.goToLock", [&] {
        // Several sources can ask for the lock at nearly the same time; a request that finds
        // another route current does nothing.
        if (shown()) _container.read(routerProvider).go(paths::lock);
    });
}

// ---- actions ----

void HomeScreenController::selectTab(int index) {
    guardEntry("Home.selectTab", [&] {
        // The holder is shared and its value is used as an index by others, so a wrong number is
        // refused here and the tab stays as it was.
        if (index < 0 || index >= kTabCount) return;
        _container.read(currentTabProvider).set(index);
    });
}

void HomeScreenController::lock() {
    kHomeScreenLog.info(QStringLiteral("Locked by the staff member"));
    goToLock();
}

void HomeScreenController::refreshProducts() {
    guardEntry("Home.refreshProducts", [&] {
        // Returns at once while the products load in the background; errors in starting it are
        // caught by the guard.
        startDetached(_container.read(productProvider).refreshProducts(), QStringLiteral("Home: refresh products"));
    });
}

}  // namespace quenla
