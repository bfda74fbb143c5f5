/*
 * Drives the tickets tab: it gathers state from the providers, has TicketCardsModel build the
 * rows, and exposes the outcome as properties. A change in a watched provider, the filter or the
 * page size leads to rebuild, which refreshes the cards and the total and then emits changed.
 * Loading and selecting run as detached tasks on the ticket store, whose state changes come back
 * through the subscription. Any provider may be absent, so each pointer is tested before use.
 * Coroutines can outlast the controller and check for that after they wait.
 */
#include "presentation/screens/tickets/tickets_tab_controller.h"

#include "core/errors/entry_guard.h"
#include "core/localization/localization.h"
#include "core/routing/app_router.h"
#include "core/utils/date_time_utils.h"
#include "core/utils/detached_task.h"
#include "core/utils/logger.h"
#include "core/utils/ticket_utils.h"
#include "domain/tickets/ticket_type_name.h"
#include "presentation/providers/app_container.h"
#include "presentation/providers/payment/payment_memo.h"
#include "presentation/providers/payment/payment_methods_provider.h"
#include "presentation/providers/session_provider.h"
#include "presentation/providers/table_provider.h"
#include "presentation/providers/table_selection_provider.h"
#include "presentation/providers/shift_dialog_providers.h"
#include "presentation/providers/ticket/ticket_provider.h"
#include "presentation/screens/tickets/new_ticket.h"
#include "presentation/providers/paid_online_tickets.h"
#include "presentation/widgets/common/toast_notification.h"
#include "presentation/widgets/products/product_add_flow.h"

#include <algorithm>

namespace quenla {

namespace {
const Logger kTicketsTabLog(QStringLiteral("TicketsTab"));
}  // namespace

TicketsTabController::TicketsTabController(QObject* parent) : TicketsTabController(appContainer(), parent) {}

// Each dependency may come back null, in which case its watch isn't set up and its share of the
// inputs falls back. The closing rebuild fills the cards from whatever the store already holds;
// fetching tickets is left to start.
TicketsTabController::TicketsTabController(state::ProviderContainer& container, QObject* parent)
    : QObject(parent), _cards(new TicketCardsModel(this)) {
    _store = readOrNone(container, ticketProvider, kTicketsTabLog);
    _tables = readOrNone(container, tableProvider, kTicketsTabLog);
    _methods = readOrNone(container, paymentMethodsProvider, kTicketsTabLog);
    _shift = readOrNone(container, isShiftOpenProvider, kTicketsTabLog);
    _sessionShift = readOrNone(container, currentShiftProvider, kTicketsTabLog);
    _institution = readOrNone(container, currentInstitutionProvider, kTicketsTabLog);
    _tableSelection = readOrNone(container, tableSelectionProvider, kTicketsTabLog);
    _currentTab = readOrNone(container, currentTabProvider, kTicketsTabLog);
    _paidOnline = readOrNone(container, paidOnlineTicketsProvider, kTicketsTabLog);
    _openShift = readOrNone(container, openShiftOpenerProvider, kTicketsTabLog);
    _memo = readOrNone(container, paymentMemoProvider, kTicketsTabLog);
    if (_memo) _memoWatch = _memo->onTakenTwiceChanged([this] { rebuild(); });
    // A generic lambda, because the notifiers it listens to carry states of different types. Old
    // and new values are ignored: rebuild reads everything afresh.
    const auto again = [this](const auto&, const auto&) { rebuild(); };
    if (_store) _storeWatch = std::make_unique<state::Subscription>(_store->listen(again));
    if (_shift) _shiftWatch = std::make_unique<state::Subscription>(_shift->listen(again));
    if (_sessionShift) _sessionShiftWatch = std::make_unique<state::Subscription>(_sessionShift->listen(again));
    if (_methods) _methodsWatch = std::make_unique<state::Subscription>(_methods->listen(again));
    if (_institution) _institutionWatch = std::make_unique<state::Subscription>(_institution->listen(again));
    if (_paidOnline) _paidOnlineWatch = std::make_unique<state::Subscription>(_paidOnline->listen(again));
    if (_tables) _tablesWatch = _tables->onChanged([this] { rebuild(); });
    rebuild();
}

// The flag goes down first, since createNewTicket was handed it and may still be running. The
// watches are then dropped explicitly, so no listener calls rebuild on a half-destroyed object.
TicketsTabController::~TicketsTabController() {
    *_alive = false;
    _storeWatch.reset();
    _shiftWatch.reset();
    _sessionShiftWatch.reset();
    _methodsWatch.reset();
    _institutionWatch.reset();
    _paidOnlineWatch.reset();
    _tablesWatch = {};
    _memoWatch = {};
}

// Reads all sources again on each call and keeps nothing between calls but the rows and _total.
// The signal comes last, so its listeners find the new cards and total together. It is emitted
// even when no row differs, because loading, the error or the shift may have changed.
void TicketsTabController::rebuild() {
    guardEntry("TicketsTabController.rebuild", [&] {
        TicketCardsModel::Inputs inputs;
        inputs.methods = _methods ? _methods->methodsOrFallback() : PaymentMethod::fallbacks();
        // The lambdas capture the provider pointers, not this; build uses them only during the
        // call below.
        if (_tables) inputs.tableLabel = [tables = _tables](qint64 id) { return tables->getTableLabelById(id); };
        if (_paidOnline) inputs.paidOnline = [marks = _paidOnline](const TicketModel& t) { return marks->state().has(t); };
        if (_memo) inputs.takenTwice = [memo = _memo](const TicketModel& t) { return memo->isClosedElsewhere(t.uuid); };
        // Without an open shift, or with a start time that can't be parsed, shiftStart stays empty
        // and ofShift lets all tickets through.
        if (const std::optional<Shift> shift = _sessionShift ? _sessionShift->state() : std::nullopt; shift && shift->isOpen())
            inputs.shiftStart = DateTimeUtils::parseUtcToLocal(shift->startTime.value_or(QString()));
        // Gives the reference below something to bind to when there is no store.
        static const QList<TicketModel> kNone;
        const QList<TicketModel>& tickets = _store ? _store->state().tickets : kNone;
        if (_store && _store->state().currentTicket) inputs.currentUuid = _store->state().currentTicket->uuid;
        _cards->update(TicketCardsModel::build(tickets, _filter, _shown, inputs, &_total));
        emit changed();
    });
}

// The order of the tests matters. Loading and errors take over the screen only while the store has
// no tickets, so a failed reload with 12 tickets listed still shows the list. Empty also covers a
// store that has tickets of which the current filter or shift keeps none.
TicketsTabController::View TicketsTabController::view() const {
    return guardEntry("TicketsTabController.view", View::Empty, [&] {
        const bool empty = !_store || _store->state().tickets.isEmpty();
        if (!shiftOpen() && empty && !loading()) return View::NoShift;
        if (loading() && empty) return View::Loading;
        if (_store && _store->state().error && empty) return View::Error;
        return _total > 0 ? View::List : View::Empty;
    });
}

void TicketsTabController::setFilter(int filter) {
    guardEntry("TicketsTabController.setFilter", [&] {
        // Out-of-range values are clamped, so 7 becomes refunded. The upper bound has to follow
        // the last entry of TicketFilter.
        const TicketFilter next = TicketFilter(std::clamp(filter, 0, 3));
        // Choosing the same filter again returns early and keeps the pages already opened; a new
        // filter starts over at one page.
        if (next == _filter) return;
        _filter = next;
        _shown = kPage;
        rebuild();
    });
}

int TicketsTabController::shownCount() const {
    // _shown grows in whole pages and may pass the total: with 30 allowed and 23 kept, this gives
    // 23.
    return int(std::clamp<qsizetype>(_shown, 0, _total));
}

bool TicketsTabController::loading() const {
    return _store && _store->state().isLoading;
}

bool TicketsTabController::shiftOpen() const {
    return _shift && _shift->state();
}

QString TicketsTabController::errorText() const {
    return _store && _store->state().error ? *_store->state().error : QString();
}

QString TicketsTabController::emptyKey() const {
    switch (_filter) {
    case TicketFilter::all: return QStringLiteral("tickets.noTickets");
    case TicketFilter::active: return QStringLiteral("tickets.noActiveTickets");
    case TicketFilter::completed: return QStringLiteral("tickets.noCompletedTickets");
    case TicketFilter::refunded: return QStringLiteral("tickets.noRefundedTickets");
    }
    return {};
}

QString TicketsTabController::emptyHintKey() const {
    return _filter == TicketFilter::refunded ? QStringLiteral("tickets.refundFromCompletedTicket")
                                             : QStringLiteral("tickets.createTicketFromProducts");
}

// Follows the order of offeredTicketTypes. The number under "type" is what createTicket expects
// back.
QVariantList TicketsTabController::ticketTypes() const {
    QVariantList list;
    for (const TicketType type : offeredTicketTypes(_institution ? _institution->state() : std::nullopt)) {
        QVariantMap choice{{QStringLiteral("type"), int(type)}};
        switch (type) {
        case TicketType::IN_THE_INSTITUTION:
            choice.insert({{QStringLiteral("icon"), QStringLiteral("restaurant")},
                           {QStringLiteral("titleKey"), ticketTypeKey(type)},
                           {QStringLiteral("descriptionKey"), QStringLiteral("tickets.dineInDesc")},
                           {QStringLiteral("tone"), QStringLiteral("info")}});
            break;
        case TicketType::TAKEAWAY:
            choice.insert({{QStringLiteral("icon"), QStringLiteral("takeout_dining")},
                           {QStringLiteral("titleKey"), ticketTypeKey(type)},
                           {QStringLiteral("descriptionKey"), QStringLiteral("tickets.takeawayDesc")},
                           {QStringLiteral("tone"), QStringLiteral("positive")}});
            break;
        case TicketType::DELIVERY:
            choice.insert({{QStringLiteral("icon"), QStringLiteral("delivery_dining")},
                           {QStringLiteral("titleKey"), ticketTypeKey(type)},
                           {QStringLiteral("descriptionKey"), QStringLiteral("tickets.deliveryDesc")},
                           {QStringLiteral("tone"), QStringLiteral("purple")}});
            break;
        // Continues the for loop, not the switch, so a QR ticket never reaches the append below
        // and isn't offered.
        case TicketType::QR_SERVICE: continue;
        }
        list << choice;
    }
    return list;
}

// The host is held in a QPointer, so it reads as null once the item is destroyed.
void TicketsTabController::setHost(QQuickItem* host) {
    if (_host == host) return;
    _host = host;
    emit changed();
}

void TicketsTabController::createTicket(int type) {
    guardEntry("TicketsTabController.createTicket", [&] { startDetached(create(type), QStringLiteral("ticket creation")); });
}

// The controller may be gone when the creation ends, so the signal goes through the guarded
// pointer, not through this.
QCoro::Task<void> TicketsTabController::create(int type) {
    const QPointer<TicketsTabController> self(this);
    auto creating = createNewTicket({_store, _tables, _tableSelection, _currentTab, _openShift}, _host, TicketType(type), _alive);
    co_await std::move(creating);
    if (self) emit self->creationEnded();
}

// The constructor only shows what the store already had; this asks the store to load.
void TicketsTabController::start() {
    reload();
}

void TicketsTabController::reload() {
    guardEntry("TicketsTabController.reload", [&] {
        // No rebuild is needed here: the store's state changes reach it through the subscription.
        if (_store) startDetached(_store->loadTickets(), QStringLiteral("tickets load"));
    });
}

void TicketsTabController::loadMore() {
    guardEntry("TicketsTabController.loadMore", [&] {
        // With 23 kept tickets, the first call shows 20 cards and a load-more row of 3; the second
        // shows all 23 and no such row.
        _shown += kPage;
        rebuild();
    });
}

void TicketsTabController::select(const QString& uuid) {
    guardEntry("TicketsTabController.select", [&] { startDetached(selectTicket(uuid), QStringLiteral("ticket selection")); });
}

// Takes the uuid by value, because the task is detached and a reference could dangle once the
// caller returns. A uuid no longer in the store ends it without a message.
QCoro::Task<void> TicketsTabController::selectTicket(QString uuid) {
    if (!_store) co_return;
    const auto& tickets = _store->state().tickets;
    const auto found = std::find_if(tickets.begin(), tickets.end(), [&](const TicketModel& t) { return t.uuid == uuid; });
    if (found == tickets.end()) co_return;
    std::weak_ptr<bool> alive = _alive;
    // Copied to a local so that nothing after the wait has to go through this.
    TicketNotifier* store = _store;
    co_await store->selectTicket(*found);
    // The controller's end drops its hold on the flag; a tab that has gone shows no toast.
    if (alive.expired()) co_return;
    if (store->state().error) ToastNotification::error(translate(QStringLiteral("tickets.openFailed")));
}

}  // namespace quenla
