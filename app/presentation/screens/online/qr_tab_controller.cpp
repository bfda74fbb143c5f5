/*
 * Turns the order state held by the notifier into maps and strings for display, and runs the
 * cashier's actions on an order as detached coroutines. Reads go through view_(), which narrows
 * the shared state to the chosen source, and a change in the notifier is passed on as changed() so
 * that values are read again. Actions enter through guarded methods that start a task, which calls
 * the order and ticket notifiers, shows a notice and emits flowEnded(). A task can outlive the
 * controller, so it holds the shared _alive flag and tests it after waiting, before it touches a
 * member again. Loading begins with start(), which also sets up the polling timer.
 */
#include "presentation/screens/online/qr_tab_controller.h"

#include "core/errors/entry_guard.h"
#include "core/localization/localization.h"
#include "core/routing/app_router.h"
#include "core/utils/clock.h"
#include "core/utils/date_time_utils.h"
#include "core/utils/detached_task.h"
#include "core/utils/logger.h"
#include "core/utils/ticket_utils.h"
#include "presentation/providers/app_container.h"
#include "presentation/screens/online/order_summary.h"
#include "presentation/providers/qr_notifier.h"
#include "presentation/providers/session_provider.h"
#include "presentation/providers/table_provider.h"
#include "presentation/providers/ticket/ticket_provider.h"
#include "presentation/screens/online/qr_items_added.h"
#include "presentation/providers/shift_dialog_providers.h"
#include "presentation/widgets/common/sale_refusal_notice.h"
#include "presentation/widgets/common/toast_notification.h"
#include "services/currency/currency_service.h"

#include <QStringList>

#include <algorithm>

namespace quenla {

namespace {

const Logger kQrTabLog(QStringLiteral("QrTab"));

// Treats a present but empty string like a missing one, so an order whose table label is empty
// falls through to its table id.
bool qrTabHasText(const std::optional<QString>& text) { return text && !text->isEmpty(); }

// dine_in leaves the switch instead of returning, so it shares its icon with a value outside the
// enumerators and the function returns on every path.
QString qrTabTypeIcon(QrOrderType type) {
    switch (type) {
    case QrOrderType::takeaway: return QStringLiteral("takeout_dining");
    case QrOrderType::delivery: return QStringLiteral("delivery_dining");
    case QrOrderType::dine_in: break;
    }
    return QStringLiteral("restaurant");
}

QString qrTabTypeTone(QrOrderType type) {
    switch (type) {
    case QrOrderType::takeaway: return QStringLiteral("warning");
    case QrOrderType::delivery: return QStringLiteral("positive");
    case QrOrderType::dine_in: break;
    }
    return QStringLiteral("info");
}

// The number is text rather than an integer so that orderMap() can also pass "-" for a dine-in
// order that has no table.
QString qrTabTableNumber(const QString& number) {
    return translate(QStringLiteral("qr.fields.tableNumber"), {{QStringLiteral("number"), number}});
}

// The modifiers of a line: "name" once, "2 × name" for more.
QString qrTabModifierText(const QrOrderItem& item) {
    // A group of 2 named Cheese followed by a group of 1 named Bacon gives "2 × Cheese, Bacon"; a
    // line without modifiers gives an empty string.
    QStringList parts;
    for (const ModifierCount& group : item.modifiersByCount())
        parts << (group.count > 1 ? QString::number(group.count) + QStringLiteral(" × ") + group.modifier.name
                                   : group.modifier.name);
    return parts.join(QStringLiteral(", "));
}

}  // namespace

QrTabController::QrTabController(QObject* parent) : QrTabController(appContainer(), parent) {}

QrTabController::QrTabController(state::ProviderContainer& container, QObject* parent)
    : QObject(parent), _container(container) {
    // These pointers may be null. The methods below test _qr, _tickets, _tables and _currentTab
    // before they call through them, so a missing provider leaves an empty list or a skipped step
    // instead of a crash.
    _qr = readOrNone(container, qrNotifierProvider, kQrTabLog);
    _tickets = readOrNone(container, ticketProvider, kQrTabLog);
    _tables = readOrNone(container, tableProvider, kQrTabLog);
    _openShift = readOrNone(container, openShiftOpenerProvider, kQrTabLog);
    _currentTab = readOrNone(container, currentTabProvider, kQrTabLog);
    // The old and new states are ignored, because the getters read the notifier again on
    // changed(). The callback captures this, so the subscription must not outlive the controller.
    if (_qr)
        _watch = std::make_unique<state::Subscription>(
            _qr->listen([this](const QrState&, const QrState&) { emit changed(); }));
}

// The host is what saySaleRefusal() receives when a sale is refused. Setting the same item again
// emits nothing, so a repeated assignment does not make every reader of changed() refresh.
void QrTabController::setHost(QQuickItem* host) {
    if (_host == host) return;
    _host = host;
    emit changed();
}

// The flag is cleared first. A suspended task owns its own share of it, so the flag is still there
// when the task resumes, reads false and returns without using the destroyed controller. The timer
// and the subscription follow, since both have callbacks that capture this.
QrTabController::~QrTabController() {
    *_alive = false;
    _poll.reset();
    _watch.reset();
}

// Nothing is loaded here: the notifier already holds the orders, and view_() picks out those of
// the new source on the next read.
void QrTabController::setSource(const QString& source) {
    guardEntry("QrTabController.setIstochnik", [&] {
        const QrSource next = qrSourceFromString(source);
        if (next == _source) return;
        _source = next;
        emit changed();
    });
}

// Without a notifier this is a default state, so the callers can go on without a null test of
// their own.
QrState QrTabController::view_() const { return _qr ? _qr->state().forSource(_source) : QrState{}; }

// allOrders is searched first, so its entry wins when an order is in both lists. The result is a
// copy, which lets a coroutine keep it across a wait while the lists are being replaced.
std::optional<QrOrder> QrTabController::find(const QString& uuid) const {
    const QrState state = view_();
    for (const QrOrder& order : state.allOrders)
        if (order.uuid == uuid) return order;
    for (const QrOrder& order : state.pendingOrders)
        if (order.uuid == uuid) return order;
    return std::nullopt;
}

// The order of the tests matters. Loading is reported only while there is nothing to show, so a
// poll does not hide a list already on screen. An error counts only when allOrders is empty. Empty
// then depends on the filter: five orders with none rejected still give Empty under "rejected".
QrTabController::View QrTabController::view() const {
    return guardEntry("QrTabController.view", View::Empty, [&] {
        const QrState state = view_();
        const bool none = state.allOrders.isEmpty() && state.pendingOrders.isEmpty();
        if (state.isLoading && none) return View::Loading;
        if (state.error && state.allOrders.isEmpty()) return View::Error;
        if (state.filteredOrders().isEmpty()) return View::Empty;
        return View::List;
    });
}

// The filter is kept in the notifier and read from there without regard to the source, so it stays
// the same when the source changes.
QString QrTabController::filter() const { return _qr ? _qr->state().selectedFilter : QStringLiteral("pending"); }

QVariantList QrTabController::chips() const {
    return guardEntry("QrTabController.chips", QVariantList(), [&] {
        const QrState state = view_();
        // The values are the filter names that emptyTitleKey() and emptyIcon() compare with, so a
        // renamed value must be changed there too. The counts come from the narrowed state and
        // therefore follow the chosen source, but not the chosen filter.
        const struct {
            const char* value;
            const char* key;
            qsizetype count;
            const char* tone;
        } rows[] = {{"pending", "qr.filter.pending", state.pendingOrders.size(), "warning"},
                    {"completed", "qr.filter.completed", state.completedOrders().size(), "positive"},
                    {"rejected", "qr.filter.rejected", state.rejectedOrders().size(), "error"},
                    {"all", "qr.filter.all", state.allOrders.size(), "muted"}};
        QVariantList out;
        for (const auto& row : rows)
            out.append(QVariantMap{{QStringLiteral("value"), QString::fromLatin1(row.value)},
                                   {QStringLiteral("key"), QString::fromLatin1(row.key)},
                                   {QStringLiteral("count"), int(row.count)},
                                   {QStringLiteral("tone"), QString::fromLatin1(row.tone)}});
        return out;
    });
}

int QrTabController::pendingCount() const { return view_().pendingCount(); }

QVariantList QrTabController::orders() const {
    return guardEntry("QrTabController.orders", QVariantList(), [&] {
        const QrState state = view_();
        const QList<QrOrder> filtered = state.filteredOrders();
        // Taken once before the loop, because selected() builds the full map of an order just to
        // give its uuid here. A single `now` likewise serves all rows, so their relative times
        // agree with each other.
        const QString selectedUuid = selected().value(QStringLiteral("uuid")).toString();
        const QDateTime now = appClock().now();
        QVariantList out;
        // Only the first _visible orders are turned into maps; remaining() reports the rest and
        // loadMore() widens the window.
        for (qsizetype i = 0; i < filtered.size() && i < _visible; ++i) {
            QVariantMap map = mapIn(state, filtered.at(i), now);
            map.insert(QStringLiteral("selected"), filtered.at(i).uuid == selectedUuid);
            out.append(map);
        }
        return out;
    });
}

// With 45 filtered orders and _visible at 20 this is 25; with _visible at 60 the difference is -15
// and the result is 0.
int QrTabController::remaining() const { return std::max(0, int(view_().filteredOrders().size()) - _visible); }
// This and the next two getters read the notifier's state directly rather than view_(), as they
// describe its work as a whole and not the orders of one source.
bool QrTabController::loading() const { return _qr && _qr->state().isLoading; }
bool QrTabController::busy() const { return _qr && _qr->state().isActionLoading; }
QString QrTabController::errorText() const { return _qr ? _qr->state().error.value_or(QString()) : QString(); }

QString QrTabController::emptyTitleKey() const {
    const QString prefix = _source == QrSource::site ? QStringLiteral("sajt.empty.") : QStringLiteral("qr.empty.");
    const QString f = filter();
    // Only known filters become part of a key. Any other value gets the default title, so an
    // unexpected filter cannot produce a key built from its own text.
    if (f == QLatin1String("pending") || f == QLatin1String("completed") || f == QLatin1String("rejected") ||
        f == QLatin1String("all"))
        return prefix + f + QStringLiteral("Title");
    return prefix + QStringLiteral("defaultTitle");
}

QString QrTabController::emptySubtitleKey() const {
    QString key = emptyTitleKey();
    // Removes "Title", which is five characters long and ends every key emptyTitleKey() returns:
    // "qr.empty.pendingTitle" becomes "qr.empty.pending" and then "qr.empty.pendingSubtitle". A
    // title key with another ending would break this.
    key.chop(5);
    return key + QStringLiteral("Subtitle");
}

// The filter decides first; the source matters only for "all" and for values not listed here.
QString QrTabController::emptyIcon() const {
    const QString f = filter();
    if (f == QLatin1String("pending")) return QStringLiteral("pending_actions");
    if (f == QLatin1String("completed")) return QStringLiteral("check_circle");
    if (f == QLatin1String("rejected")) return QStringLiteral("cancel");
    return _source == QrSource::site ? QStringLiteral("language") : QStringLiteral("qr_code_scanner");
}

// Returns an empty map when no order is selected. Unlike the rows of orders(), this map also
// carries the additions put off on the order, under "deferred".
QVariantMap QrTabController::selected() const {
    const QrState state = view_();
    if (!state.selectedOrder) return {};
    QVariantMap map = mapIn(state, *state.selectedOrder, appClock().now());
    map.insert(QStringLiteral("deferred"), deferredRows(state.deferredFor(state.selectedOrder->uuid)));
    return map;
}

// Gives the same map as selected() for an order found by uuid, without changing the selection. An
// order no longer in the lists gives an empty map.
QVariantMap QrTabController::orderMapOf(const QString& uuid) const {
    return guardEntry("QrTabController.orderMapOf", QVariantMap(), [&] {
        const std::optional<QrOrder> order = find(uuid);
        if (!order) return QVariantMap();
        QVariantMap map = mapIn(view_(), *order, appClock().now());
        map.insert(QStringLiteral("deferred"), deferredRows(view_().deferredFor(uuid)));
        return map;
    });
}

QString QrTabController::statusTone(QrOrderStatus status) {
    switch (status) {
    case QrOrderStatus::pending: return QStringLiteral("warning");
    case QrOrderStatus::accepted: return QStringLiteral("info");
    case QrOrderStatus::preparing: return QStringLiteral("tertiary");
    case QrOrderStatus::ready:
    case QrOrderStatus::completed: return QStringLiteral("positive");
    case QrOrderStatus::rejected:
    case QrOrderStatus::cancelled: return QStringLiteral("error");
    }
    return QStringLiteral("muted");
}

// Whole units are cut, not rounded: 59 seconds is "just now", 60 seconds is 1 minute, and 7199
// seconds is 119 minutes and so 1 hour. A time slightly ahead of the clock gives a negative
// difference and also reads "just now". From 24 hours on there is no value and the caller chooses
// the form.
std::optional<QString> QrTabController::recentTime(const QDateTime& since, const QDateTime& now) {
    const qint64 minutes = since.secsTo(now) / 60;
    if (minutes < 1) return translate(QStringLiteral("qr.time.justNow"));
    if (minutes < 60)
        return translate(QStringLiteral("qr.time.minutesAgo"), {{QStringLiteral("minutes"), QString::number(minutes)}}, minutes);
    const qint64 hours = minutes / 60;
    if (hours < 24) return translate(QStringLiteral("qr.time.hoursAgo"), {{QStringLiteral("hours"), QString::number(hours)}}, hours);
    return std::nullopt;
}

QString QrTabController::relativeTime(const QDateTime& created, const QDateTime& now) {
    // The conversion to local time is for display only; the difference in recentTime() does not
    // depend on the time zone. value_or() evaluates its argument even when the recent form is
    // used.
    return recentTime(created, now).value_or(DateTimeUtils::shownDayTime(created.toLocalTime()));
}

// Adds the two facts that the state holds beside the order: whether it has a ticket not yet
// linked, and how its acceptance stands. A missing mark is passed as no value, which orderMap()
// treats differently from every mark.
QVariantMap QrTabController::mapIn(const QrState& state, const QrOrder& order, const QDateTime& now) {
    const auto mark = state.acceptances.constFind(order.uuid);
    return orderMap(order, now, state.unlinkedTickets.contains(order.uuid),
                    mark == state.acceptances.cend() ? std::nullopt : std::optional<QrAcceptance>(*mark));
}

// Reads no member of the controller, so the same function can serve list rows, the selected order
// and a lookup by uuid. What it needs beyond the order must come in as an argument.
QVariantMap QrTabController::orderMap(const QrOrder& order, const QDateTime& now, bool unlinkedTicket,
                                      std::optional<QrAcceptance> acceptance) {
    QVariantMap map;
    map.insert(QStringLiteral("uuid"), order.uuid);
    map.insert(QStringLiteral("status"), toWire(order.status));
    map.insert(QStringLiteral("statusText"), displayName(order.status));
    map.insert(QStringLiteral("statusTone"), statusTone(order.status));
    map.insert(QStringLiteral("typeText"), displayName(order.orderType));
    map.insert(QStringLiteral("typeIcon"), qrTabTypeIcon(order.orderType));
    map.insert(QStringLiteral("typeTone"), qrTabTypeTone(order.orderType));
    map.insert(QStringLiteral("delivery"), order.orderType == QrOrderType::delivery);
    const bool hasTable = qrTabHasText(order.tableLabel) || order.tableId;
    map.insert(QStringLiteral("hasTable"), hasTable);
    // The label wins over the id: label "Terrace" with id 7 shows "Terrace", while an empty label
    // with id 7 shows the translated table number 7.
    const QString table = qrTabHasText(order.tableLabel) ? *order.tableLabel
                          : order.tableId              ? qrTabTableNumber(QString::number(*order.tableId))
                                                       : QString();
    map.insert(QStringLiteral("tableText"), table);
    // An order that has no table by its kind is named by its guest, else by its type.
    const QString untabled = order.orderType == QrOrderType::dine_in ? qrTabTableNumber(QStringLiteral("-"))
                             : !order.customerName.value_or(QString()).trimmed().isEmpty() ? order.customerName->trimmed()
                                                                       : displayName(order.orderType);
    map.insert(QStringLiteral("title"), hasTable ? table : untabled);
    map.insert(QStringLiteral("name"), order.customerName.value_or(QString()));
    map.insert(QStringLiteral("phone"), order.customerPhone.value_or(QString()));
    map.insert(QStringLiteral("address"), order.customerAddress.value_or(QString()));
    map.insert(QStringLiteral("note"), order.customerNote.value_or(QString()));
    map.insert(QStringLiteral("hasCustomer"), qrTabHasText(order.customerName) || qrTabHasText(order.customerPhone) ||
                                                  qrTabHasText(order.customerAddress));
    // The summary and the item list are filled in one pass and so keep the same line order. A line
    // of 2 named Soup enters the summary as "2x Soup".
    OrderSummary summary;
    QVariantList items;
    for (const QrOrderItem& item : order.items) {
        summary.add(QString::number(item.quantity) + QStringLiteral("x ") + item.title);
        items.append(QVariantMap{{QStringLiteral("quantity"), item.quantity},
                                 {QStringLiteral("title"), item.title},
                                 {QStringLiteral("modifiers"), qrTabModifierText(item)},
                                 {QStringLiteral("total"), toCurrency(item.totalPrice())}});
    }
    map.insert(QStringLiteral("summary"), summary.text());
    map.insert(QStringLiteral("items"), items);
    map.insert(QStringLiteral("lineCount"), int(order.items.size()));
    map.insert(QStringLiteral("time"), relativeTime(order.createdAt, now));
    map.insert(QStringLiteral("detailTime"), DateTimeUtils::shownDateTime(order.createdAt.toLocalTime()));
    map.insert(QStringLiteral("paid"), order.paidOnline);
    map.insert(QStringLiteral("total"), toCurrency(order.totalPrice));
    // Without a courier the entry is an invalid QVariant, so it can be told apart from a courier
    // whose id is 0.
    map.insert(QStringLiteral("courierId"), order.courierId ? QVariant(*order.courierId) : QVariant());
    map.insert(QStringLiteral("deliveryStatus"), order.deliveryStatus.value_or(QString()));
    // The action bar: "pair" (reject and accept), "accept", "takeInHere" (with a notice),
    // "viewTicket" or "none".
    QString actions = QStringLiteral("none");
    QString notice;
    switch (order.status) {
    case QrOrderStatus::pending: actions = QStringLiteral("pair"); break;
    case QrOrderStatus::accepted:
        // A known ticket comes before any acceptance mark, so an order that already has one is not
        // offered for acceptance again. After that the mark decides: `here` lets the accept be
        // repeated, another mark asks the cashier, and no mark leaves only the notice.
        if (order.ticketId || unlinkedTicket) {
            actions = QStringLiteral("viewTicket");
        } else if (acceptance == QrAcceptance::here) {
            actions = QStringLiteral("accept");
        } else if (acceptance) {
            // This till's accept may have been made, or another till's was: the cashier decides.
            actions = QStringLiteral("takeInHere");
            notice = translate(QStringLiteral("qr.messages.maybeAcceptedHere"));
        } else {
            // Accepted at another till, whose ticket is on its way: nothing to do here.
            notice = translate(QStringLiteral("qr.messages.takenElsewhere"));
        }
        break;
    // For these statuses the ticket id is not looked at; navigateToLinkedTicket() sorts out
    // whether there is a ticket to open.
    case QrOrderStatus::preparing:
    case QrOrderStatus::ready:
    case QrOrderStatus::completed: actions = QStringLiteral("viewTicket"); break;
    case QrOrderStatus::rejected:
    case QrOrderStatus::cancelled: break;
    }
    map.insert(QStringLiteral("actions"), actions);
    map.insert(QStringLiteral("notice"), notice);
    return map;
}

// ---- flows ----

void QrTabController::load() {
    // Not guarded itself: start(), the poll, reload() and retry() each call it inside their own
    // guard.
    if (_qr) startDetached(_qr->loadOrders(), QStringLiteral("QrTab: load"));
}

void QrTabController::start() {
    guardEntry("QrTabController.start", [&] {
        if (!_qr) return;
        std::optional<QString> since;
        // Reading the shift may throw. The exception is logged and swallowed here, so the orders
        // are still loaded and polled, with `since` left empty just as when no shift exists.
        try {
            const std::optional<Shift> shift = _container.read(currentShiftProvider).state();
            if (shift) since = shift->startTime;
        } catch (...) {
            kQrTabLog.info(QStringLiteral("No shift to load since: ") + describeError(std::current_exception()));
        }
        // Set before load(), so that the first request already starts with the shift time in
        // place.
        _qr->shiftStartTime = since;
        load();
        // A repeated start() replaces the timer instead of adding a second one. The connection
        // uses this as its context object, so Qt drops it when the controller is destroyed.
        _poll = appClock().createTimer();
        QObject::connect(_poll.get(), &AppTimer::timeout, this, [this] {
            guardEntry("QrTabController.poll", [&] { load(); });
        });
        _poll->start(kPollMs);
    });
}

void QrTabController::reload() {
    guardEntry("QrTabController.reload", [&] {
        // Goes back to the first page, unlike retry() and the poll, which keep _visible so that
        // the list does not shrink while the cashier is scrolling.
        _visible = kPage;
        emit changed();
        load();
    });
}

void QrTabController::retry() {
    guardEntry("QrTabController.retry", [&] { load(); });
}

void QrTabController::loadMore() {
    guardEntry("QrTabController.loadMore", [&] {
        // Widens the window over orders already held; no request is made.
        _visible += kPage;
        emit changed();
    });
}

void QrTabController::chooseFilter(const QString& value) {
    guardEntry("QrTabController.chooseFilter", [&] {
        _visible = kPage;
        if (_qr) _qr->setFilter(value);
        // Emitted here as well as through the subscription, because _visible belongs to this
        // controller and may change when the notifier has nothing to report.
        emit changed();
    });
}

void QrTabController::select(const QString& uuid) {
    guardEntry("QrTabController.select", [&] {
        // An unknown uuid passes an empty optional, the same value acceptOrder() uses to clear the
        // selection.
        if (_qr) _qr->selectOrder(find(uuid));
    });
}

void QrTabController::accept(const QString& uuid, bool narrow) {
    guardEntry("QrTabController.accept", [&] { startDetached(acceptOrder(uuid, narrow), QStringLiteral("QrTab: accept")); });
}

void QrTabController::acceptIntoTicket(const QString& uuid, const QString& ticketUuid, bool narrow) {
    guardEntry("QrTabController.acceptIntoTicket", [&] {
        startDetached(acceptOrder(uuid, narrow, TableTicket::join, ticketUuid), QStringLiteral("QrTab: accept into a ticket"));
    });
}

void QrTabController::acceptAsSecondTicket(const QString& uuid, bool narrow) {
    guardEntry("QrTabController.acceptAsSecondTicket", [&] {
        startDetached(acceptOrder(uuid, narrow, TableTicket::second), QStringLiteral("QrTab: accept as a second ticket"));
    });
}

void QrTabController::takeInHere(const QString& uuid, bool narrow) {
    guardEntry("QrTabController.takeInHere", [&] {
        // The notifier must agree first; if it returns false no task is started. Otherwise the
        // order goes through the ordinary acceptance, with all its checks.
        if (!_qr || !_qr->takeInHere(uuid)) return;
        startDetached(acceptOrder(uuid, narrow), QStringLiteral("QrTab: take in here"));
    });
}

void QrTabController::reject(const QString& uuid, const QString& reason) {
    guardEntry("QrTabController.reject", [&] { startDetached(rejectWith(uuid, reason), QStringLiteral("QrTab: reject")); });
}

void QrTabController::openTicket(const QString& uuid) {
    guardEntry("QrTabController.openTicket", [&] {
        startDetached(navigateToLinkedTicket(uuid), QStringLiteral("QrTab: open ticket"));
    });
}

void QrTabController::acceptDeferred(const QString& uuid, const QString& key) {
    guardEntry("QrTabController.acceptDeferred", [&] {
        startDetached(answerDeferred(uuid, key, true), QStringLiteral("QrTab: accept added items"));
    });
}

void QrTabController::rejectDeferred(const QString& uuid, const QString& key) {
    guardEntry("QrTabController.rejectDeferred", [&] {
        startDetached(answerDeferred(uuid, key, false), QStringLiteral("QrTab: reject added items"));
    });
}

// The strings are taken by value because the coroutine runs on after the calling method has
// returned; a reference would dangle after the first wait. The other flows below do the same.
QCoro::Task<void> QrTabController::answerDeferred(QString uuid, QString key, bool accept) {
    std::shared_ptr<bool> alive = _alive;
    // The ticket notifier is needed only to accept; a rejection works without it.
    if (!_qr || (accept && !_tickets)) co_return;
    std::optional<PendingItemsAddition> addition;
    // The addition is copied out of the state, since the list may change while the answer is being
    // sent and the notice still needs its contents.
    for (const PendingItemsAddition& deferred : _qr->state().deferredFor(uuid))
        if (deferred.boxKey() == key) addition = deferred;
    if (!addition) co_return;
    state::ValueNotifier<int>* tab = _currentTab;
    // The notice may be acted on long after this task has ended, so the action captures the tab
    // pointer and a weak reference to the flag, not this. Once nobody holds the flag, lock() gives
    // null and the action does nothing.
    const auto view = [tab, weak = std::weak_ptr<bool>(alive)] {
        if (weak.lock() && tab) tab->set(2);
    };
    if (accept) {
        auto call = _qr->acceptAddedItems(*addition, *_tickets);
        const AdditionOutcome outcome = co_await std::move(call);
        if (!*alive) co_return;
        showAddedItemsNotice(outcome, *addition, view);
    } else {
        auto call = _qr->rejectAddedItems(*addition);
        const bool ok = co_await std::move(call);
        if (!*alive) co_return;
        showItemsAnswerNotice(QrItemsDialogResult::rejected, ok, *addition, view);
    }
    emit flowEnded();
}

// Runs in a fixed order: sale refusals, a look for an open ticket at the table, acceptance with
// creation of the ticket, then the table, the notice and the switch of tab. The checks come first
// because they can still stop the flow before anything has been accepted.
QCoro::Task<void> QrTabController::acceptOrder(QString uuid, bool narrow, TableTicket answer, QString ticketUuid) {
    std::shared_ptr<bool> alive = _alive;
    if (!_qr || !_tickets) co_return;
    // The store's guard before the order is accepted at the back office: no ticket may be
    // opened for it without a shift the back office holds.
    if (std::optional<SaleRefusal> refusal = _tickets->openingRefusal()) {
        saySaleRefusal(*refusal, _openShift, _host);
        emit flowEnded();
        co_return;
    }
    // The immediate check above saves this wait when the answer is already known. The controller
    // may be gone by the time this one returns, so the flag is tested in the refusal branch and
    // again on the way past it.
    auto guarding = _tickets->saleRefusal();
    if (const std::optional<SaleRefusal> refusal = co_await std::move(guarding)) {
        if (!*alive) co_return;
        saySaleRefusal(*refusal, _openShift, _host);
        emit flowEnded();
        co_return;
    }
    if (!*alive) co_return;
    // Copied before the acceptance, because the lists may be replaced by it. If the order is not
    // found the flow goes on, but the table is not updated and the line count is 0.
    const std::optional<QrOrder> order = find(uuid);
    QrNotifier* qr = _qr;
    // Only `ask` looks at the table. If a ticket is open there, nothing is accepted yet: the
    // question is emitted and this flow ends. acceptIntoTicket() or acceptAsSecondTicket() then
    // starts a new one with `join` or `second`, which skips this block and so does not ask again.
    if (answer == TableTicket::ask) {
        auto look = qr->openTicketAtTable(uuid, *_tickets);
        const std::optional<TicketModel> open = co_await std::move(look);
        if (!*alive) co_return;
        if (open) {
            // The table is named by the order's label, else by its table id, else by the label on
            // the open ticket.
            const QString table = order && qrTabHasText(order->tableLabel) ? *order->tableLabel
                                  : order && order->tableId ? qrTabTableNumber(QString::number(*order->tableId))
                                                            : open->tableLabel.value_or(QString());
            emit tableTicketQuestion(uuid, open->uuid, TicketUtils::shortNumber(open->number), table, narrow);
            emit flowEnded();
            co_return;
        }
    }
    // Only `join` carries a ticket uuid. `second`, and `ask` when the table has no open ticket,
    // pass no value.
    const std::optional<QString> into = answer == TableTicket::join ? std::optional<QString>(ticketUuid) : std::nullopt;
    auto call = qr->acceptAndCreateTicket(uuid, *_tickets, into);
    const std::optional<TicketModel> ticket = co_await std::move(call);
    if (!*alive) co_return;
    if (!ticket) {
        // Taken in at another till, or maybe here: the order's notice says which, and what to do.
        const std::optional<QString> said = qr->state().error;
        const bool elsewhere = said == translate(QStringLiteral("qr.messages.takenElsewhere")) ||
                               said == translate(QStringLiteral("qr.messages.maybeAcceptedHere")) || qr->handedOver;
        // A refusal is looked for first, as it carries its own reason and would otherwise be
        // hidden behind the general failure notice.
        if (const std::optional<SaleRefusal> refusal = _tickets->lastRefusal())
            saySaleRefusal(*refusal, _openShift, _host);
        else if (elsewhere)
            ToastNotification::warning(*said);
        else
            ToastNotification::show(translate(QStringLiteral("qr.messages.processFailed")), ToastType::error,
                                    QStringLiteral("error"));
        emit flowEnded();
        co_return;
    }
    const int missed = qr->missedItemCount;
    // Needs the order found above, a positive table id and the table notifier; without any one of
    // them the ticket stands and only this update is skipped.
    if (order && order->tableId && *order->tableId > 0 && _tables)
        _tables->updateTableTicketInfo(*order->tableId, ticket->uuid, ticket->number);
    if (narrow) emit closeSheet();
    const int lines = order ? int(order->items.size()) : 0;
    // handedOver is tested first, so the count of missed items plays no part in that case.
    // Otherwise an order of 5 lines with none missed gives a success notice with 5, and with 2
    // missed a warning with 2.
    if (qr->handedOver)
        // Taken in at another till at the same moment: its ticket, made current here, is the order's.
        ToastNotification::warning(translate(QStringLiteral("qr.messages.linkedElsewhere"),
                                             {{QStringLiteral("number"), TicketUtils::shortNumber(ticket->number)}}));
    else if (missed < 1)
        ToastNotification::show(translate(QStringLiteral("qr.messages.orderAccepted"),
                                          {{QStringLiteral("number"), TicketUtils::shortNumber(ticket->number)}, {QStringLiteral("count"), QString::number(lines)}},
                                          lines),
                                ToastType::success, QStringLiteral("check_circle"), 3000);
    else
        ToastNotification::show(translate(QStringLiteral("qr.messages.itemsNotAdded"),
                                          {{QStringLiteral("number"), TicketUtils::shortNumber(ticket->number)}, {QStringLiteral("count"), QString::number(missed)}},
                                          missed),
                                ToastType::warning, QStringLiteral("check_circle"), 3000);
    // The selection is cleared before the tab changes, so the settled order is no longer the
    // selected one when the cashier comes back.
    qr->selectOrder(std::nullopt);
    if (_currentTab) _currentTab->set(2);
    emit flowEnded();
}

QCoro::Task<void> QrTabController::rejectWith(QString uuid, QString reason) {
    std::shared_ptr<bool> alive = _alive;
    if (!_qr) co_return;
    // An empty reason is sent as no reason rather than as an empty text.
    auto call = _qr->rejectOrder(uuid, reason.isEmpty() ? std::nullopt : std::optional<QString>(reason));
    const bool ok = co_await std::move(call);
    if (!*alive) co_return;
    // The state holds the error as translated text, so an unknown outcome is recognised by
    // comparing it with the same translation. It gets a warning instead of an error, because the
    // rejection may have gone through.
    const QString unknown = translate(QStringLiteral("errors.outcomeUnknown"));
    if (ok)
        ToastNotification::success(translate(QStringLiteral("qr.orderRejected")));
    else if (_qr && _qr->state().error == unknown)
        ToastNotification::warning(unknown);  // it may have been rejected, here or at another till
    else
        ToastNotification::error(translate(QStringLiteral("qr.rejectFailed")));
    emit flowEnded();
}

// An order with an unlinked ticket opens that one, and an order with a ticket id has it looked up
// and loaded. With neither, or without the notifiers, only the tab is switched.
QCoro::Task<void> QrTabController::navigateToLinkedTicket(QString uuid) {
    std::shared_ptr<bool> alive = _alive;
    const std::optional<QrOrder> order = find(uuid);
    // The state is asked about an unlinked ticket only when the order has no ticket id; a linked
    // ticket takes precedence.
    if (order && !order->ticketId && _qr && _tickets && _qr->state().unlinkedTickets.contains(uuid)) {
        auto open = _qr->openUnlinkedTicket(uuid, *_tickets);
        const std::optional<TicketModel> ticket = co_await std::move(open);
        if (!*alive) co_return;
        if (!ticket) {
            ToastNotification::error(translate(QStringLiteral("tickets.openFailed")));
            emit flowEnded();
            co_return;
        }
    } else if (order && order->ticketId && _qr && _tickets) {
        // Not listed yet (the list loads after a start): a fresh list is read first.
        auto find = _qr->listedTicket(*order->ticketId, *_tickets);
        const std::optional<TicketModel> linked = co_await std::move(find);
        if (!*alive) co_return;
        // A ticket that is not found gives an information notice and the tab is still switched. A
        // ticket that was found but fails to open stops the flow on this tab.
        if (!linked) {
            ToastNotification::info(translate(QStringLiteral("qr.linkedTicketNotFound")));
        } else {
            TicketNotifier* tickets = _tickets;
            // The call's result is not used; success is judged by whether the current ticket now
            // has the wanted uuid. This also catches the case where another ticket stayed current.
            co_await tickets->loadTicketById(linked->uuid);
            if (!*alive) co_return;
            // The reference is taken after the last wait, so the state cannot be replaced by
            // another task while it is in use here.
            const std::optional<TicketModel>& current = tickets->state().currentTicket;
            if (!current || current->uuid != linked->uuid) {
                ToastNotification::error(translate(QStringLiteral("tickets.openFailed")));
                emit flowEnded();
                co_return;
            }
        }
    }
    if (_currentTab) _currentTab->set(2);
    emit flowEnded();
}

}  // namespace quenla
