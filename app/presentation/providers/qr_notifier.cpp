/*
 * Holds the till's view of guests' QR orders and turns them into tickets. Push events ask for a
 * reload, loadOrders merges the answers into one QrState, and the accept and reject coroutines act
 * at the back office and load again. beginAction and endAction bracket an action: one runs at a
 * time, and both raise _generation so that an overlapping load is discarded and repeated. Items
 * added to an order travel as PendingItemsAddition records between pending, waiting and deferred,
 * with the disk following. The holder can be destroyed during a co_await, which is what the local
 * copies of _alive are tested for.
 */
#include "presentation/providers/qr_notifier.h"
#include "presentation/providers/qr_additions_memory.h"
#include "presentation/providers/paid_online_tickets.h"

#include "core/di/service_locator.h"
#include "core/errors/entry_guard.h"
#include "core/errors/exceptions.h"
#include "core/localization/localization.h"
#include "core/utils/clock.h"
#include "core/utils/detached_task.h"
#include "core/utils/json_readers.h"
#include "core/utils/ticket_utils.h"
#include "data/datasources/local/box_store_service.h"
#include "data/datasources/remote/ticket_remote_data_source.h"
#include "data/models/json_fields.h"
#include "data/repositories/qr_repository.h"
#include "data/repositories/ticket_repository.h"
#include "presentation/providers/order_channel_providers.h"
#include "presentation/providers/product_provider.h"
#include "presentation/providers/session_provider.h"
#include "presentation/providers/ticket/ticket_provider.h"
#include "services/auth/auth_service.h"
#include "services/notifications/order_notification_service.h"

#include <boxstore/box.h>

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QSet>
#include <QStringList>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace quenla {

namespace {

// These names select the boxes on disk. A changed name makes the till open another box, leaving
// the records stored under the former one unread.
const QString kQrDeferredBox = QStringLiteral("qr_deferred_additions");
const QString kQrLinksBox = QStringLiteral("qr_ticket_links");
const QString kQrAnsweredBox = QStringLiteral("qr_answered_items");
const QString kQrPaidBox = QStringLiteral("qr_paid_online");
// The namespace of the line uuids of guests' items.
const QUuid kQrLineNamespace(QStringLiteral("c6055630-e593-4929-8a94-dbc82f468216"));

// A number as it is; any other value by its text form, 0 when that is no number.
double qrLooseNumber(const QJsonValue& value, double absent = 0) {
    // Absent and unreadable are kept apart: undefined or null gives the caller's default, while
    // text that is no number gives 0 further down.
    if (value.isUndefined() || value.isNull()) return absent;
    if (value.isDouble()) return std::isfinite(value.toDouble()) ? value.toDouble() : 0;
    bool ok = false;
    const double parsed = json::textForm(value).trimmed().toDouble(&ok);
    return ok && std::isfinite(parsed) ? parsed : 0;
}

// Cuts the fraction off, so 2.9 gives 2 and -2.9 gives -2. Doubles hold whole numbers exactly up
// to about 9.007e15; past the 9e15 bound an id could be off by one and a far larger value would
// not fit the cast, so those give 0, which the callers here treat as no id.
qint64 qrLooseInteger(const QJsonValue& value, qint64 absent) {
    if (value.isUndefined() || value.isNull()) return absent;
    const double number = qrLooseNumber(value);
    return std::fabs(number) < 9e15 ? static_cast<qint64>(number) : 0;
}

std::optional<QString> qrTextOf(const QJsonObject& object, const char* key) {
    const QJsonValue value = object.value(QLatin1String(key));
    // A number or null under the key counts as no text, so an event whose uuid is not a string is
    // handled like one without a uuid.
    if (!value.isString()) return std::nullopt;
    return json::text(value, QLatin1String(key));
}

QString qrNullable(const std::optional<QString>& text) { return text.value_or(QStringLiteral("null")); }

QString qrIdList(const QList<qint64>& ids) {
    QStringList parts;
    for (qint64 id : ids) parts << QString::number(id);
    return u'[' + parts.join(QStringLiteral(", ")) + u']';
}

QList<qint64> qrAddedItemIds(const PendingItemsAddition& addition) { return addition.itemIds(); }

// The order as it stood before the addition: its lines without the added items (a list read
// after the back office took them in holds them), its total without them.
void qrTakeOrderBefore(PendingItemsAddition& addition, const QrOrder& order) {
    addition.ticketId = order.ticketId;
    addition.orderCreatedAt = order.createdAt;
    addition.tableLabel = order.tableLabel;
    addition.orderType = toWire(order.orderType);
    const QList<qint64> added = addition.itemIds();
    double taken = 0;
    // Emptied first, so taking a second copy of the order replaces the lines instead of adding to
    // them.
    addition.previousItems.clear();
    for (const QrOrderItem& line : order.items) {
        // Lines without a positive id can't be matched and stay with the previous ones, their
        // price included in the previous total.
        if (line.id > 0 && added.contains(line.id))
            taken += line.totalPrice();
        else
            addition.previousItems.append(line);
    }
    // Rounded to cents, since sums of doubles drift: a total of 25.50 with an added line of 7.20
    // gives 18.30. If the copy of the order predates the addition, nothing is taken off and the
    // total stays as it was.
    addition.previousTotalPrice = std::round((order.totalPrice - taken) * 100) / 100;
}

// The additions of the order: the pending one, those waiting and those put off.
QList<PendingItemsAddition> qrAdditionsOf(const QrState& state, const QString& orderUuid) {
    // A list of copies, so callers can loop over it while `without` removes the same records from
    // the state they came from.
    QList<PendingItemsAddition> all;
    if (state.pendingItemsAddition) all << *state.pendingItemsAddition;
    all << state.waitingAdditions << state.deferredAdditions;
    all.removeIf([&](const PendingItemsAddition& a) { return a.uuid != orderUuid; });
    return all;
}

// The order with the latest creation time; the first of equals.
QrOrder qrNewest(const QList<QrOrder>& orders) {
    // The list must not be empty, as the end iterator would be dereferenced; both callers test
    // that first.
    return *std::max_element(orders.begin(), orders.end(),
                             [](const QrOrder& a, const QrOrder& b) { return a.createdAt < b.createdAt; });
}

bool qrIsCurrent(const TicketNotifier& tickets, const QString& ticketUuid) {
    // Lines are added to whichever ticket is current, and that can change during any wait. The
    // callers therefore ask again before an add rather than trusting an earlier answer.
    const std::optional<TicketModel>& current = tickets.state().currentTicket;
    return current && current->uuid == ticketUuid;
}

// The current ticket; an empty one when there is none.
TicketModel qrCurrent(const TicketNotifier& tickets) { return tickets.state().currentTicket.value_or(TicketModel{}); }

// Every line of the guest's item that `lineUuid` names, on any guest of the ticket, in the
// order the ticket lists them: lines of one item share their uuid but its last group.
QList<TicketProductModel> qrItemLines(const TicketModel& ticket, const QString& lineUuid) {
    QList<TicketProductModel> lines;
    for (const TicketGuestModel& guest : ticket.guests)
        for (const TicketProductModel& line : guest.products)
            if (qrSameItem(line.uuid, lineUuid)) lines << line;
    return lines;
}

// The line of exactly that uuid on any guest of the ticket.
std::optional<TicketProductModel> qrLineNamed(const TicketModel& ticket, const QString& lineUuid) {
    // An exact match, unlike qrItemLines: it tells whether one till's own line is there, not
    // whether the item is there under some line.
    for (const TicketGuestModel& guest : ticket.guests)
        for (const TicketProductModel& line : guest.products)
            if (line.uuid == lineUuid) return line;
    return std::nullopt;
}

// Whether a line of the ticket holds the modifier group of exactly that uuid.
bool qrHoldsModifier(const TicketModel& ticket, const QString& modifierUuid) {
    for (const TicketGuestModel& guest : ticket.guests)
        for (const TicketProductModel& line : guest.products)
            if (std::ranges::any_of(line.modifiers, [&](const TicketModifierModel& m) { return m.uuid == modifierUuid; })) return true;
    return false;
}

// The item's first line on the ticket.
std::optional<TicketProductModel> qrLineOf(const TicketModel& ticket, const QString& lineUuid) {
    const QList<TicketProductModel> lines = qrItemLines(ticket, lineUuid);
    if (lines.isEmpty()) return std::nullopt;
    // When two tills put the same item in, the line listed first stands for it. dropRepeatedItems
    // keeps that same line, so modifiers go on the one that stays.
    return lines.first();
}

// The payloads whose modifier the line holds on neither copy of the ticket. The line is the
// guest item's own, so a modifier id on it is that item's group, whatever uuid it went in under
// (an edit kept offline makes its own).
QList<ModifierPayload> qrMissingModifiers(const TicketModel& here, const std::optional<TicketModel>& there,
                                          const QString& lineUuid, QList<ModifierPayload> payloads) {
    const auto holds = [&](const std::optional<TicketProductModel>& line, qint64 modifierId) {
        return line && std::ranges::any_of(line->modifiers, [&](const TicketModifierModel& m) { return m.modifierId == modifierId; });
    };
    // A payload is dropped if either copy holds its modifier: with payloads 4 and 9, 4 on the line
    // here and 9 on the line there, nothing is left to add. Ids alone are compared, not
    // quantities. Without a copy from the back office, only the local line counts.
    const std::optional<TicketProductModel> mine = qrLineNamed(here, lineUuid);
    const std::optional<TicketProductModel> theirs = there ? qrLineNamed(*there, lineUuid) : std::nullopt;
    payloads.removeIf([&](const ModifierPayload& p) { return holds(mine, p.modifierId) || holds(theirs, p.modifierId); });
    return payloads;
}

std::optional<TicketModel> qrListedWithServerId(const TicketNotifier& tickets, qint64 ticketId) {
    // Searches the tickets already loaded, by the back office's id rather than the uuid;
    // listedTicket loads the list again when this finds nothing.
    for (const TicketModel& ticket : tickets.state().tickets)
        if (ticket.ticketId == ticketId) return ticket;
    return std::nullopt;
}

}  // namespace

// ---- records ----

QString qrItemLineUuid(const QString& orderUuid, qint64 itemId, const QString& fallback) {
    // A name-based uuid: the same order and item id give the same result on any till, which is how
    // one till recognizes a line another put in. The "#" keeps the two forms apart, so the
    // fallback text "5" gives another name than item id 5.
    const QString name = itemId > 0 ? QStringLiteral("qr-item:%1:%2").arg(orderUuid).arg(itemId)
                                    : QStringLiteral("qr-item:%1:#%2").arg(orderUuid, fallback);
    return QUuid::createUuidV5(kQrLineNamespace, name).toString(QUuid::WithoutBraces);
}

bool qrSameItem(const QString& lineUuid, const QString& itemLineUuid) {
    // Compares everything before the last uuid group. The length test comes first because it keeps
    // `at` within the string, so an empty or short uuid matches nothing instead of being read out
    // of range.
    return lineUuid.size() == itemLineUuid.size() && lineUuid.size() > kQrItemKeyLength &&
           lineUuid.at(kQrItemKeyLength) == u'-' && QStringView(lineUuid).left(kQrItemKeyLength) == QStringView(itemLineUuid).left(kQrItemKeyLength);
}

QString qrTillLineUuid(const QString& itemLineUuid) {
    // Takes the item's key from the given uuid and a random last group from a new one. Two tills
    // adding the same item thus make two different lines, which qrSameItem still sees as one item,
    // so the repeat can be found and taken out.
    const QString drawn = QUuid::createUuid().toString(QUuid::WithoutBraces);
    return itemLineUuid.left(kQrItemKeyLength) + drawn.mid(kQrItemKeyLength);
}

QString qrItemModifierUuid(const QString& lineUuid, qint64 modifierId) {
    // Derived from the line and the modifier, so the same modifier on the same line gets the same
    // uuid at each call.
    return QUuid::createUuidV5(kQrLineNamespace, QStringLiteral("qr-modifier:%1:%2").arg(lineUuid).arg(modifierId))
        .toString(QUuid::WithoutBraces);
}

QList<qint64> PendingItemsAddition::itemIds() const {
    QList<qint64> ids;
    for (const QJsonValue& entry : addedItems) {
        // Entries that are no objects or lack a positive id are passed over, so the result can be
        // shorter than addedItems: ids 12, missing, 0 and 15 give [12, 15]. An empty result means
        // that nothing can be named to the back office.
        const qint64 id = entry.isObject() ? qrLooseInteger(entry.toObject().value(QStringLiteral("id")), 0) : 0;
        if (id > 0) ids.append(id);
    }
    return ids;
}

QString PendingItemsAddition::boxKey() const {
    QList<qint64> ids = itemIds();
    if (ids.isEmpty()) {
        // Without ids the content has to identify the addition: the same items in the same order
        // hash to the same key, so a repeated event is still recognized. The first 16 hex digits
        // of the hash are used.
        const QByteArray items = QJsonDocument(addedItems).toJson(QJsonDocument::Compact);
        return uuid + u'#' + QString::fromLatin1(QCryptographicHash::hash(items, QCryptographicHash::Sha1).toHex().left(16));
    }
    // Sorted so that the key doesn't depend on the order of the items: 15 and 12 on order abc give
    // "abc#12,15", as do 12 and 15.
    std::sort(ids.begin(), ids.end());
    QStringList parts;
    for (const qint64 id : ids) parts << QString::number(id);
    return uuid + u'#' + parts.join(u',');
}

QJsonObject PendingItemsAddition::toJson() const {
    QJsonArray previous;
    for (const QrOrderItem& item : previousItems) previous.append(item.toJson());
    // The creation time is first given a fixed UTC offset, because Qt::ISODate writes a plain
    // local time without one, and fromJson would then read it by whatever time zone the till has
    // at that moment.
    return QJsonObject{
        {QStringLiteral("uuid"), uuid},
        {QStringLiteral("ticketId"), ticketId ? QJsonValue(*ticketId) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("addedItems"), addedItems},
        {QStringLiteral("previousItems"), previous},
        {QStringLiteral("newTotalPrice"), newTotalPrice},
        {QStringLiteral("previousTotalPrice"), previousTotalPrice},
        {QStringLiteral("orderCreatedAt"), orderCreatedAt.toOffsetFromUtc(orderCreatedAt.offsetFromUtc()).toString(Qt::ISODate)},
        {QStringLiteral("tableLabel"), tableLabel ? QJsonValue(*tableLabel) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("orderType"), orderType},
        {QStringLiteral("arrival"), arrival},
    };
}

PendingItemsAddition PendingItemsAddition::fromJson(const QJsonObject& json) {
    PendingItemsAddition addition;
    addition.uuid = json::read(json, "uuid", json::text).value_or(QString());
    // The order's uuid is the one field without a default, as nothing could be done with an
    // addition of no order. The exception makes QrAdditionsMemory::read skip the entry and go on.
    if (addition.uuid.isEmpty()) throw FormatException(QStringLiteral("a deferred addition without its order"));
    addition.ticketId = json::read(json, "ticketId", json::integer);
    addition.addedItems = json::read(json, "addedItems", json::array).value_or(QJsonArray());
    for (const QJsonObject& item : json::read(json, "previousItems", json::objects).value_or(QList<QJsonObject>()))
        addition.previousItems.append(QrOrderItem::fromJson(item));
    addition.newTotalPrice = json::read(json, "newTotalPrice", json::number).value_or(0);
    addition.previousTotalPrice = json::read(json, "previousTotalPrice", json::number).value_or(0);
    const QDateTime created = QDateTime::fromString(json::read(json, "orderCreatedAt", json::text).value_or(QString()), Qt::ISODate);
    // An unreadable time becomes the present, which puts the addition among the latest where
    // deferred ones are sorted by order time.
    addition.orderCreatedAt = created.isValid() ? created.toLocalTime() : appClock().now().toLocalTime();
    addition.tableLabel = json::read(json, "tableLabel", json::text);
    addition.orderType = json::read(json, "orderType", json::text).value_or(QStringLiteral("dine_in"));
    // An entry without an arrival gets 0 and so sorts ahead of numbered ones, since nextArrival
    // starts at 1.
    addition.arrival = json::read(json, "arrival", json::integer).value_or(0);
    return addition;
}

QList<QrOrder> QrState::completedOrders() const {
    QList<QrOrder> out;
    // Accepted orders count as completed in this view: for the cashier both are past the decision.
    for (const QrOrder& order : allOrders)
        if (order.status == QrOrderStatus::completed || order.status == QrOrderStatus::accepted) out.append(order);
    return out;
}

QList<QrOrder> QrState::rejectedOrders() const {
    QList<QrOrder> out;
    for (const QrOrder& order : allOrders)
        if (order.status == QrOrderStatus::rejected || order.status == QrOrderStatus::cancelled) out.append(order);
    return out;
}

QList<QrOrder> QrState::filteredOrders() const {
    if (selectedFilter == QLatin1String("completed")) return completedOrders();
    if (selectedFilter == QLatin1String("rejected")) return rejectedOrders();
    if (selectedFilter == QLatin1String("all")) return allOrders;
    // Any other filter text, an unknown one included, shows the waiting orders.
    return pendingOrders;
}

QrState QrState::forSource(QrSource source) const {
    // Only the order lists, the pending count and the selection are narrowed. The additions are
    // copied whole, so a view for one source still carries those of the other.
    QrState view = *this;
    const auto ofSource = [source](const QList<QrOrder>& orders) {
        QList<QrOrder> out;
        for (const QrOrder& order : orders)
            if (order.source == source) out.append(order);
        return out;
    };
    view.pendingOrders = ofSource(pendingOrders);
    view.allOrders = ofSource(allOrders);
    view.stats.pending = view.pendingOrders.size();
    // A selected order of the other source is dropped from the view alone; the holder's own
    // selection stays.
    if (selectedOrder && selectedOrder->source != source) view.selectedOrder.reset();
    return view;
}

QList<PendingItemsAddition> QrState::deferredFor(const QString& orderUuid) const {
    QList<PendingItemsAddition> out;
    for (const PendingItemsAddition& addition : deferredAdditions)
        if (addition.uuid == orderUuid) out.append(addition);
    return out;
}

QList<ModifierPayload> modifiersFromEntries(const QJsonArray& modifiers) {
    QList<ModifierPayload> groups;
    for (const QJsonValue& entry : modifiers) {
        if (!entry.isObject()) continue;
        const QJsonObject object = entry.toObject();
        QJsonValue key = object.value(QStringLiteral("modifier_id"));
        // `modifier_id` wins and `id` stands in when it is missing or null. Entries with neither
        // share the id 0 and are counted together.
        if (key.isUndefined() || key.isNull()) key = object.value(QStringLiteral("id"));
        const qint64 id = qrLooseInteger(key, 0);
        auto found = std::find_if(groups.begin(), groups.end(), [id](const ModifierPayload& p) { return p.modifierId == id; });
        // A modifier chosen several times comes as several entries, so entries 4, 4 and 9 give
        // group 4 with quantity 2 and group 9 with quantity 1. Name and price are those of the
        // first entry. The uuid is left unset, and the caller fills it in because it depends on
        // the line.
        if (found != groups.end()) {
            ++found->quantity;
            continue;
        }
        ModifierPayload payload;
        payload.modifierId = id;
        payload.title = qrTextOf(object, "name").value_or(QString());
        payload.price = qrLooseNumber(object.value(QStringLiteral("price")));
        payload.quantity = 1;
        groups.append(payload);
    }
    return groups;
}

// ---- the holder ----

QrNotifier::QrNotifier(Parts parts)
    : StateNotifier(QrState{}), _parts(std::move(parts)),
      _additions(std::make_unique<QrAdditionsMemory>(_parts.deferredBox, _parts.answeredBox)) {
    // The answered ids are read first, because readAdditions drops stored additions whose items
    // were all answered and would otherwise bring them back to the cashier.
    readAnswered();
    readAdditions();
    readLinks();
    publish(withAcceptances(state()));
    readPaidOnline();
    // The connection has no receiver object that would end it together with this holder, so it is
    // kept in `_joined` and the destructor disconnects it.
    if (_parts.channel)
        _joined = QObject::connect(_parts.channel, &OrderPushChannel::joined, [this] {
            guardEntry("QrNotifier.channelJoined", [&] { channelJoined(); });
        });
    if (_parts.onTicketDelivered)
        _delivered = _parts.onTicketDelivered([this](const QString& localUuid, const TicketModel& delivered) {
            guardEntry("QrNotifier.ticketDelivered", [&] { ticketDelivered(localUuid, delivered); });
        });
    if (_parts.onTokenRenewed) {
        _renewal = _parts.onTokenRenewed([this](const QString& accessToken) {
            guardEntry("QrNotifier.tokenRenewed", [&] {
                // A renewed login matters only while the channel is wanted. After a logout the
                // flag is off and the institution token empty, so a renewal doesn't open the
                // channel again.
                if (!state().isWebSocketConnected || _institutionToken.isEmpty()) return;
                _log.info(QStringLiteral("Login renewed, joining the QR channel with the new token"));
                connectWebSocket(accessToken, _institutionToken);
                // Handlers are set anew after connecting; setupWebSocketListeners clears the
                // former ones first, so an event isn't handled twice.
                setupWebSocketListeners();
            });
        });
    }
    if (_parts.onLoggedOut) {
        _logout = _parts.onLoggedOut([this] {
            guardEntry("QrNotifier.loggedOut", [&] {
                _log.info(QStringLiteral("Logged out, closing the QR channel"));
                disconnectWebSocket();
                // Forgotten along with the disconnect, as disconnectWebSocket itself leaves the
                // token in place.
                _institutionToken.clear();
            });
        });
    }
}

QrNotifier::~QrNotifier() {
    *_alive = false;
    // Runs after `_alive` was set to false. Suspended coroutines hold their own copy of that
    // pointer, so they see the change when they resume and return without touching members.
    _reloads.stop();
    QObject::disconnect(_joined);
    if (_parts.channel) {
        // The channel is not owned here and its handlers capture `this`, so they have to go before
        // the holder does.
        _parts.channel->removeAllListeners();
        _parts.channel->disconnect();
    }
}

void QrNotifier::readAdditions() {
    QrAdditionsMemory::Kept kept = _additions->read();
    QrState next = state();
    next.deferredAdditions = std::move(kept.deferred);
    QList<PendingItemsAddition>& queue = kept.queue;
    if (!queue.isEmpty()) {
        _log.info(QStringLiteral("%1 added-items addition(s) still wait for the cashier").arg(queue.size()));
        // The earliest arrival is shown and the rest wait behind it. The rule kept throughout is
        // that waitingAdditions holds something only while pendingItemsAddition is set, so whoever
        // clears the pending one moves the first waiting one up.
        next.pendingItemsAddition = queue.takeFirst();
        next.waitingAdditions = queue;
    }
    publish(std::move(next));
}

void QrNotifier::storeAddition(const PendingItemsAddition& addition, bool deferred) { _additions->store(addition, deferred); }

void QrNotifier::forgetAddition(const PendingItemsAddition& addition) { _additions->forget(addition); }

void QrNotifier::readAnswered() { _additions->readAnswered(); }

void QrNotifier::markAnswered(const QString& orderUuid, const QList<qint64>& itemIds) {
    _additions->markAnswered(orderUuid, itemIds);
}

bool QrNotifier::answered(const QString& orderUuid, qint64 itemId) const { return _additions->answered(orderUuid, itemId); }

// Decides whether an event repeats something. One shared id is enough, whether answered already or
// held by a pending, waiting or deferred addition of the same order. Additions without ids are
// compared by their box key, which then comes from their content.
bool QrNotifier::knownAddition(const PendingItemsAddition& addition) const {
    const QList<qint64> ids = addition.itemIds();
    for (const qint64 id : ids)
        if (answered(addition.uuid, id)) return true;
    for (const PendingItemsAddition& known : qrAdditionsOf(state(), addition.uuid)) {
        if (known.boxKey() == addition.boxKey()) return true;
        for (const qint64 id : known.itemIds())
            if (ids.contains(id)) return true;
    }
    return false;
}

std::optional<QrOrder> QrNotifier::findOrder(const QString& uuid) const {
    // Waiting orders are searched first, because updateOrderInState changes only that list and it
    // can be ahead of allOrders until the next load. The result is a copy, so it stays valid
    // across a co_await.
    for (const QrOrder& order : state().pendingOrders)
        if (order.uuid == uuid) return order;
    for (const QrOrder& order : state().allOrders)
        if (order.uuid == uuid) return order;
    return std::nullopt;
}

void QrNotifier::selectOrder(std::optional<QrOrder> order) {
    // nullopt clears the selection, after which the next load that finds new orders may choose one
    // itself.
    QrState next = state();
    next.selectedOrder = std::move(order);
    publish(std::move(next));
}

void QrNotifier::setFilter(const QString& filter) {
    QrState next = state();
    next.selectedFilter = filter;
    publish(std::move(next));
}

void QrNotifier::updateOrderInState(const QString& uuid, QrOrderStatus status) {
    QrState next = state();
    // A rejected or cancelled order takes its additions along, from the disk too.
    if (status == QrOrderStatus::rejected || status == QrOrderStatus::cancelled)
        for (const PendingItemsAddition& addition : qrAdditionsOf(next, uuid)) next = without(std::move(next), addition);
    // Only pendingOrders is rebuilt; allOrders keeps the former status until orders are loaded,
    // which is why each caller asks for a load afterwards. Dropping whatever is no longer pending
    // removes the order from the cashier's waiting list at once.
    QList<QrOrder> pending;
    for (const QrOrder& order : next.pendingOrders) {
        const QrOrder updated = order.uuid == uuid ? order.copyWith(status) : order;
        if (updated.status == QrOrderStatus::pending) pending.append(updated);
    }
    next.pendingOrders = pending;
    publish(std::move(next));
}

QCoro::Task<void> QrNotifier::loadOrders() {
    if (state().isLoading) {
        // Asked while a load runs: it reads once more after it, so what made this ask is read.
        _loadAgain = true;
        // This caller goes on without waiting for the running load, so it can't rely on fresh
        // orders after its co_await.
        co_return;
    }
    std::shared_ptr<bool> alive = _alive;
    // A load that overlapped an action is read again, so what shows is newer than the action;
    // so is one asked for meanwhile (a join, an event, the cashier), as it may predate what
    // came since. Each round is owed to such an ask or action, so the rounds end.
    for (;;) {
        // Both marks are taken before the load: the generation to notice actions during it, and
        // the cleared flag so that only asks made from here on cause another round. An ask made
        // during an outdated load is covered by the round that follows anyway.
        const quint64 generation = _generation;
        _loadAgain = false;
        auto load = loadOnce();
        co_await std::move(load);
        if (!*alive) co_return;
        if (generation != _generation)
            _log.info(QStringLiteral("QR orders changed by an action during the load, loading again"));
        else if (std::exchange(_loadAgain, false))
            _log.info(QStringLiteral("A load was asked for during the load, loading again"));
        else
            break;
    }
    // Waiting links are sent only when the till is idle and the load worked. A load inside an
    // action skips them, so the two don't work on the same order's ticket at once, and after a
    // failed load another call would likely fail too.
    if (!state().unlinkedTickets.isEmpty() && !state().isActionLoading && !state().error)
        startDetached(linkWaitingTickets(), QStringLiteral("QrNotifier: links of tickets made here"));
}

void QrNotifier::channelJoined() {
    _log.info(QStringLiteral("QR channel joined, loading the orders"));
    // Both flags describe what a closed channel may have hidden: orders pushed meanwhile should
    // sound the alert even at the first load, and orders older than the shift need a read without
    // the time limit.
    _alertOnLoad = true;
    _historyDue = true;
    reloadDetached("a join of the QR channel");
}

QCoro::Task<void> QrNotifier::loadOnce() {
    if (state().isLoading) co_return;
    std::shared_ptr<bool> alive = _alive;
    // Noted before the requests go out. Comparing it after them shows whether an action began or
    // ended meanwhile, in which case the answer may describe the time before it.
    const quint64 generation = _generation;
    // The orders known before the request: with A and B here and A, B and C in the answer, C is
    // the new one that sounds the alert.
    QStringList knownIds;
    for (const QrOrder& order : state().pendingOrders) knownIds << order.uuid;
    // What a join finds was pushed while the channel was down: new, even at the first load.
    const bool hadLoaded = _loadedOnce || _alertOnLoad;
    {
        QrState next = state();
        next.isLoading = true;
        next.error.reset();
        publish(std::move(next));
    }

    std::optional<QList<QrOrder>> orders;
    // Orders of the whole read listed as rejected or cancelled, older than the shift ones too.
    QList<QrOrder> closedBefore;
    std::exception_ptr failed;
    const std::optional<QString> since = shiftStartTime;
    // The read without a limit is the larger one, so it is made after a join or when the shift
    // start differs from that of the last such read. Without a shift start the ordinary read has
    // no limit already and a second one would bring the same orders.
    const bool readHistory = since && (_historyDue || _historyReadFor != since);
    try {
        auto call = _parts.repository->getOrders(since);
        orders = co_await std::move(call);
        // Orders in both answers are taken from the shift's read, so none appears twice in the
        // merged list.
        const auto listed = [&](const QString& uuid) {
            return std::ranges::any_of(*orders, [&](const QrOrder& o) { return o.uuid == uuid; });
        };
        QList<QrOrder> older;
        if (readHistory && *alive) {
            // The shift start bounds the history only: waiting orders are listed whatever their age.
            auto everything = _parts.repository->getOrders(std::nullopt);
            const QList<QrOrder> all = co_await std::move(everything);
            for (const QrOrder& order : all) {
                if (listed(order.uuid)) continue;
                if (order.status == QrOrderStatus::pending) older.append(order);
                // Kept apart because these orders don't go into allOrders; they serve only to drop
                // additions still held for them.
                if (order.status == QrOrderStatus::rejected || order.status == QrOrderStatus::cancelled)
                    closedBefore.append(order);
            }
            if (*alive) {
                QrState marked = state();
                // The whole answer is passed on here, since older orders that are accepted or
                // completed are not carried any further. The state is copied after the waits and
                // published at once, so changes made meanwhile are kept.
                notePaidOnline(marked, all);
                publish(std::move(marked));
            }
        } else if (since && *alive) {
            // Those the last whole read found, while they still wait here.
            for (const QrOrder& order : state().pendingOrders)
                if (_olderWaiting.contains(order.uuid) && !listed(order.uuid)) older.append(order);
        }
        // Remembers which waiting orders lie before the shift, so that later loads limited to the
        // shift carry them over instead of making them vanish from the list.
        if (since && *alive) {
            _olderWaiting.clear();
            for (const QrOrder& order : older) _olderWaiting.insert(order.uuid);
            // Reached only if both reads succeeded. When one throws, the marks stay as they were
            // and the next load tries the whole read again.
            if (readHistory) {
                _historyReadFor = since;
                _historyDue = false;
            }
        }
        // Older orders come first, followed by those of the shift in the order the back office
        // gave.
        older.append(*orders);
        orders = std::move(older);
    } catch (...) {
        failed = std::current_exception();
    }
    if (!*alive) co_return;
    // Copied after the waits: a copy from before them would undo whatever events changed in the
    // meantime when it is published.
    QrState next = state();
    next.isLoading = false;
    if (failed) {
        _log.error(QStringLiteral("Failed to load QR orders: ") + describeError(failed));
        next.error = translate(QStringLiteral("qr.loadFailed"));
        publish(std::move(next));
        co_return;
    }
    // The orders are discarded, but the state is still published to clear isLoading. Otherwise the
    // repeat that loadOrders makes for the same mismatch would return at the first line of
    // loadOnce.
    if (generation != _generation) {
        // An action ran meanwhile: this answer may be older than what it did.
        publish(std::move(next));
        co_return;
    }

    QList<QrOrder> pending;
    for (const QrOrder& order : *orders)
        if (order.status == QrOrderStatus::pending) pending.append(order);

    std::optional<QrOrder> selection;
    if (hadLoaded) {
        QList<QrOrder> newOnes;
        for (const QrOrder& order : pending)
            if (!knownIds.contains(order.uuid)) newOnes.append(order);
        // However many orders are new, the alert sounds once. A new order is selected only if the
        // cashier has none open, so work on another order isn't interrupted.
        if (!newOnes.isEmpty()) {
            _log.info(QStringLiteral("Detected %1 new QR order(s) via polling").arg(newOnes.size()));
            if (_parts.alert) _parts.alert->notifyNewOrder();
            if (!next.selectedOrder) {
                selection = qrNewest(newOnes);
                _log.info(QStringLiteral("Auto-selecting new QR order: ") + selection->uuid);
            }
        }
    } else if (!pending.isEmpty() && !next.selectedOrder) {
        selection = qrNewest(pending);
        _log.info(QStringLiteral("Auto-selecting first pending QR order: ") + selection->uuid);
    }
    // Puts the newly read copy in place of the selected one, so its items and status are current.
    // If the order is not listed any more, the old copy stays selected.
    if (!selection && next.selectedOrder) {
        for (const QrOrder& order : *orders)
            if (order.uuid == next.selectedOrder->uuid) {
                selection = order;
                break;
            }
    }

    next.pendingOrders = pending;
    next.allOrders = *orders;
    next.stats = QrOrderStats{pending.size()};
    notePaidOnline(next, *orders);
    QSet<QString> linkedHere;
    for (auto link = next.unlinkedTickets.cbegin(); link != next.unlinkedTickets.cend(); ++link) linkedHere.insert(link.key());
    // Runs ahead of withAcceptances, so that the state published below is built on the marks as
    // settled against this list.
    _parts.repository->settleAcceptances(*orders, linkedHere);
    next = withAcceptances(std::move(next));
    if (selection) next.selectedOrder = selection;
    // The checks left by rejection events are used up here, against the items the orders hold in
    // this very answer.
    next = withoutRejectedAdditions(std::move(next), *orders);
    // Orders listed as rejected or cancelled (at another till, by the guest, while this till was
    // off) take their additions along, those of the whole read that came before the shift too.
    for (const QrOrder& order : *orders + closedBefore)
        if (order.status == QrOrderStatus::rejected || order.status == QrOrderStatus::cancelled)
            for (const PendingItemsAddition& addition : qrAdditionsOf(next, order.uuid)) {
                _log.info(QStringLiteral("Dropping an addition of order %1: the order is %2")
                              .arg(order.uuid, toWire(order.status)));
                next = without(std::move(next), addition);
            }
    // Set only when an answer was applied. After a failed or outdated load `_alertOnLoad` stays
    // on, so the orders found after a join are still announced by the load that succeeds.
    _loadedOnce = true;
    _alertOnLoad = false;
    publish(std::move(next));
}

QrState QrNotifier::withoutRejectedAdditions(QrState next, const QList<QrOrder>& orders) {
    // Taking the checks out at once means each is tried against a single load. If its order is not
    // listed in that one, the additions stay and the check is gone.
    const QHash<QString, QSet<qint64>> checks = std::exchange(_rejectionChecks, {});
    for (auto check = checks.cbegin(); check != checks.cend(); ++check) {
        const auto order = std::find_if(orders.cbegin(), orders.cend(), [&](const QrOrder& o) { return o.uuid == check.key(); });
        if (order == orders.cend()) {
            _log.warning(QStringLiteral("Order %1 is not listed: its additions stay").arg(check.key()));
            continue;
        }
        QSet<qint64> onOrder;
        for (const QrOrderItem& item : order->items) onOrder.insert(item.id);
        for (const PendingItemsAddition& addition : qrAdditionsOf(next, check.key())) {
            // All items must have gone: with 12 and 13 added and 12 still on the order, the
            // addition stays; with neither left, it is dropped. An addition that came after the
            // event isn't among the checked ids, so an answer too old to list its items can't
            // remove it.
            const QList<qint64> ids = qrAddedItemIds(addition);
            // Only an addition known when the rejection came, with none of its items left.
            const bool rejected = !ids.isEmpty() && std::all_of(ids.cbegin(), ids.cend(), [&](qint64 id) {
                return check.value().contains(id) && !onOrder.contains(id);
            });
            if (!rejected) continue;
            _log.info(QStringLiteral("Clearing pendingItemsAddition for order %1 due to rejection").arg(check.key()));
            _log.info(QStringLiteral("Rejected item IDs: ") + qrIdList(ids));
            next = without(std::move(next), addition);
        }
    }
    return next;
}

bool QrNotifier::beginAction(const char* what) {
    // A refused caller has to return without endAction, which would otherwise end the action that
    // is running. Once true is returned, some path must reach endAction, as isActionLoading blocks
    // every later action until then.
    if (state().isActionLoading) {
        _log.warning(QStringLiteral("%1 refused: another QR action is running").arg(QString::fromLatin1(what)));
        return false;
    }
    // Makes a load that is already running count as outdated, since it may have read the orders
    // before the action changed them.
    ++_generation;
    QrState next = state();
    next.isActionLoading = true;
    next.error.reset();
    publish(std::move(next));
    return true;
}

void QrNotifier::endAction(std::optional<QString> error, std::optional<PendingItemsAddition> drop) {
    // Raised a second time for loads begun during the action, which may have read a state halfway
    // through it.
    ++_generation;
    // The addition, the running flag and the error change in one publish, so listeners don't see a
    // finished action with its addition still there.
    QrState next = drop ? without(state(), *drop) : state();
    next.isActionLoading = false;
    // Without a new error the present one stays. beginAction cleared it, so what is left can only
    // have come up during the action, such as a failed load.
    if (error) next.error = std::move(error);
    publish(std::move(next));
}

QrState QrNotifier::without(QrState next, const PendingItemsAddition& addition) {
    // Removing the pending addition brings up the first waiting one. The returned state still has
    // to be published by the caller, while the marks and the disk change immediately.
    if (next.pendingItemsAddition == addition) {
        next.pendingItemsAddition.reset();
        if (!next.waitingAdditions.isEmpty()) next.pendingItemsAddition = next.waitingAdditions.takeFirst();
    } else {
        next.waitingAdditions.removeOne(addition);
    }
    next.deferredAdditions.removeOne(addition);
    // Answered: the same items coming again are a repeat, and it leaves the disk.
    markAnswered(addition.uuid, addition.itemIds());
    // Removed after the ids were marked. If the till stops between the two, the next start finds
    // the entry fully answered and drops it; the other way round, a repeated event would bring the
    // items back as new.
    forgetAddition(addition);
    return next;
}

QrState QrNotifier::replaced(QrState next, const PendingItemsAddition& addition, const PendingItemsAddition& by) {
    // The new record takes the very place of the old one, so the queue keeps its order and a
    // deferred addition stays deferred.
    bool deferred = false;
    if (next.pendingItemsAddition == addition) {
        next.pendingItemsAddition = by;
    } else if (const qsizetype at = next.waitingAdditions.indexOf(addition); at >= 0) {
        next.waitingAdditions[at] = by;
    } else if (const qsizetype put = next.deferredAdditions.indexOf(addition); put >= 0) {
        next.deferredAdditions[put] = by;
        deferred = true;
    } else {
        // An addition that left every list in the meantime isn't brought back, and the disk isn't
        // touched.
        return next;
    }
    // What the new record no longer holds counts as answered: replacing items 12, 13 and 14 by 13
    // alone marks 12 and 14.
    QList<qint64> gone = addition.itemIds();
    gone.removeIf([&](qint64 id) { return by.itemIds().contains(id); });
    markAnswered(addition.uuid, gone);
    // The old entry goes before the new one is written. When both have the same ids they share a
    // key, and the other order would delete what was just stored.
    forgetAddition(addition);
    storeAddition(by, deferred);
    return next;
}

QCoro::Task<bool> QrNotifier::rejectOrder(QString uuid, std::optional<QString> reason) {
    if (!beginAction("Reject")) co_return false;
    std::shared_ptr<bool> alive = _alive;
    auto call = _parts.repository->rejectOrder(uuid, reason);
    const Result<void> rejected = co_await std::move(call);
    if (!*alive) co_return false;
    // Without a certain answer nothing is changed locally; the load shows how the order stands.
    // The action stays open until that load is done, so no second reject can start on a guess.
    if (!rejected && is<OutcomeUnknownFailure>(rejected.error())) {
        // Rejected there now by this reject or at another till, or not known: the list as it is.
        co_await loadOrders();
        if (!*alive) co_return false;
        endAction(translate(QStringLiteral("errors.outcomeUnknown")));
        co_return false;
    }
    if (!rejected) {
        endAction(QStringLiteral("Failed to reject order"));
        co_return false;
    }
    // The order leaves the waiting list before the load confirms it, together with its additions
    // on disk.
    updateOrderInState(uuid, QrOrderStatus::rejected);
    endAction(std::nullopt);
    // Called after endAction, because raising the generation during this load would force a second
    // round. The result is true even if the load fails, as the order was rejected by then.
    co_await loadOrders();
    co_return true;
}

QCoro::Task<bool> QrNotifier::rejectAddedItems(PendingItemsAddition addition) {
    _log.info(QStringLiteral("rejectAddedItems called for order %1, %2 items").arg(addition.uuid).arg(addition.addedItems.size()));
    if (!beginAction("Rejecting added items")) co_return false;
    std::shared_ptr<bool> alive = _alive;
    const QList<qint64> ids = qrAddedItemIds(addition);
    _log.info(QStringLiteral("Rejecting item IDs: ") + qrIdList(ids));
    if (ids.isEmpty()) {
        // Nothing could be named to the back office: the addition is dropped, and that is no success.
        _log.warning(QStringLiteral("No added item of order %1 carries an id, nothing sent").arg(addition.uuid));
        // Dropping it here also counts as an answer and removes it from the box, so it doesn't
        // come back at the next start.
        endAction(std::nullopt, addition);
        co_return false;
    }
    auto call = _parts.repository->rejectAddedItems(addition.uuid, ids);
    const Result<void> removed = co_await std::move(call);
    if (!*alive) co_return false;
    if (!removed) {
        // The items are still on the order, or may be: the addition stays for another try.
        const QString words = removed.error().message();
        endAction(QStringLiteral("Failed to reject items: ") + (words.isEmpty() ? QStringLiteral("refused") : words));
        co_return false;
    }
    // The addition goes only now that the back office has confirmed. Its ids are marked as
    // answered, so a late repeat of the event is ignored.
    endAction(std::nullopt, addition);
    co_await loadOrders();
    if (*alive) _log.info(QStringLiteral("Completed rejectAddedItems for order ") + addition.uuid);
    co_return true;
}

void QrNotifier::clearPendingItemsAddition() {
    const std::optional<PendingItemsAddition>& current = state().pendingItemsAddition;
    _log.info(QStringLiteral("clearPendingItemsAddition called, current: ") +
              (current ? current->uuid : QStringLiteral("null")));
    // Counts as answered, unlike deferring: the items are marked and leave the disk. `current`
    // refers into the state and stays valid, because `without` changes its own copy and the state
    // is replaced only by the publish that follows.
    if (current) publish(without(state(), *current));
}

void QrNotifier::deferPendingItemsAddition() {
    if (!state().pendingItemsAddition) return;
    // A copy, as the record is about to be taken out of its place and is needed for the list and
    // the disk.
    const PendingItemsAddition addition = *state().pendingItemsAddition;
    QrState next = state();
    next.pendingItemsAddition.reset();
    if (!next.waitingAdditions.isEmpty()) next.pendingItemsAddition = next.waitingAdditions.takeFirst();
    next.deferredAdditions.append(addition);
    // Written under the same key, so the entry from the queue is overwritten with its deferred
    // flag set. The items are not marked as answered and can still be accepted later.
    storeAddition(addition, true);
    _log.info(QStringLiteral("Items added to order %1 deferred").arg(addition.uuid));
    publish(std::move(next));
}

// ---- push channel ----

void QrNotifier::connectWebSocket(const QString& accessToken, const QString& institutionToken) {
    // Kept for joining again when the login is renewed, as that event brings only the access
    // token.
    _institutionToken = institutionToken;
    if (_parts.channel) _parts.channel->connect(accessToken, institutionToken);
    QrState next = state();
    // Says that the channel is wanted, not that it has been joined; a completed join is reported
    // through channelJoined. It is set even when there is no channel.
    next.isWebSocketConnected = true;
    publish(std::move(next));
}

void QrNotifier::disconnectWebSocket() {
    if (_parts.channel) {
        // Handlers go first, so that nothing the channel reports while closing reaches this
        // holder.
        _parts.channel->removeAllListeners();
        _parts.channel->disconnect();
    }
    QrState next = state();
    next.isWebSocketConnected = false;
    publish(std::move(next));
}

void QrNotifier::reloadDetached(const char* why) {
    _log.debug(QStringLiteral("Reload asked after ") + QString::fromLatin1(why));
    _reloads.ask();
}

void QrNotifier::setupWebSocketListeners() {
    if (!_parts.channel) return;
    QrWebSocketService& channel = *_parts.channel;
    // Makes the method repeatable: it runs again after each renewed login, and without clearing,
    // every event would be handled once more for each earlier call.
    channel.removeAllListeners();
    channel.onNewOrder([this](const QJsonValue&) {
        guardEntry("QrNotifier.newOrder", [&] {
            _log.info(QStringLiteral("QR WS: new order event"));
            if (_parts.alert) _parts.alert->notifyNewOrder();
            reloadDetached("qr:order:new");
        });
    });
    channel.onOrderUpdated([this](const QJsonValue& payload) {
        guardEntry("QrNotifier.orderUpdated", [&] {
            _log.info(QStringLiteral("QR WS: order updated event"));
            // toObject gives an empty object for any other kind of value, so a malformed event
            // shows no change of its own but still leads to a reload.
            const QJsonObject object = payload.toObject();
            const std::optional<QString> uuid = qrTextOf(object, "uuid");
            const std::optional<QString> status = qrTextOf(object, "status");
            // The status is shown at once and the reload then brings the full order. An event for
            // an order not waiting here changes nothing in the list.
            if (uuid && status) updateOrderInState(*uuid, qrOrderStatusFromString(*status));
            reloadDetached("qr:order:updated");
        });
    });
    channel.onOrderCancelled([this](const QJsonValue& payload) {
        guardEntry("QrNotifier.orderCancelled", [&] {
            _log.info(QStringLiteral("QR WS: order cancelled event"));
            // A cancelled order also loses its additions right away, before the reload, so the
            // cashier isn't asked about items nobody wants.
            if (const std::optional<QString> uuid = qrTextOf(payload.toObject(), "uuid"))
                updateOrderInState(*uuid, QrOrderStatus::cancelled);
            reloadDetached("qr:order:cancelled");
        });
    });
    channel.onItemsAdded([this](const QJsonValue& payload) {
        guardEntry("QrNotifier.itemsAdded", [&] { handleItemsAdded(payload); });
    });
    channel.onItemsRejected([this](const QJsonValue& payload) {
        guardEntry("QrNotifier.itemsRejected", [&] { handleItemsRejected(payload); });
    });
}

void QrNotifier::handleItemsAdded(const QJsonValue& payload) {
    // Sounds before the payload is examined, so a guest's request is heard even if the event turns
    // out to be incomplete or a repeat.
    if (_parts.alert) _parts.alert->notifyNewOrder();
    _log.info(QStringLiteral("QR WS: Received items-added event, data type: ") + jsonTypeName(payload));
    if (!payload.isObject()) {
        _log.warning(QStringLiteral("Items added event data is not a Map: ") + jsonTypeName(payload));
        reloadDetached("qr:order:items-added");
        return;
    }
    const QJsonObject object = payload.toObject();
    const std::optional<QString> uuid = qrTextOf(object, "uuid");
    const QJsonValue addedValue = object.value(QStringLiteral("addedItems"));
    const QJsonArray added = addedValue.toArray();
    const double newTotal = qrLooseNumber(object.value(QStringLiteral("newTotalPrice")));
    _log.info(QStringLiteral("Items added to order %1: %2 items, new total: %3").arg(qrNullable(uuid)).arg(added.size()).arg(newTotal));
    _log.info(QStringLiteral("Current pendingItemsAddition: ") +
              (state().pendingItemsAddition ? state().pendingItemsAddition->uuid : QStringLiteral("null")));
    // Without an order or items there is nothing to put before the cashier. The reload may still
    // bring the changed order into the list.
    if (!uuid || added.isEmpty()) {
        _log.warning(QStringLiteral("Items added event missing data: uuid=%1, addedItems=%2")
                         .arg(qrNullable(uuid), addedValue.isArray() ? QString::number(added.size()) : QStringLiteral("null")));
        reloadDetached("qr:order:items-added");
        return;
    }
    const std::optional<QrOrder> order = findOrder(*uuid);
    _log.info(QStringLiteral("Found existing order: %1, ticketId: %2, status: %3")
                  .arg(order ? QStringLiteral("true") : QStringLiteral("false"),
                       order && order->ticketId ? QString::number(*order->ticketId) : QStringLiteral("null"),
                       order ? toWire(order->status) : QStringLiteral("unknown")));
    PendingItemsAddition addition;
    addition.uuid = *uuid;
    addition.addedItems = added;
    addition.newTotalPrice = newTotal;
    addition.orderCreatedAt = appClock().now().toLocalTime();
    // Tested before an arrival number is drawn, so a repeated event neither uses one up nor sounds
    // a second request to the cashier through the queue.
    if (knownAddition(addition)) {
        _log.info(QStringLiteral("Items added to order %1 are known already, event ignored").arg(*uuid));
        reloadDetached("qr:order:items-added");
        return;
    }
    // Its place in the queue is that of the event, also when the order is read first.
    addition.arrival = _additions->nextArrival();
    if (order) {
        qrTakeOrderBefore(addition, *order);
        queueAddition(std::move(addition));
        return;
    }
    // Not loaded (older than the shift, or not read yet): read, so the addition tells what the
    // order held before it.
    startDetached(queueWithItsOrder(std::move(addition)), QStringLiteral("QrNotifier: the order of an addition"));
}

void QrNotifier::queueAddition(PendingItemsAddition addition) {
    // Asked again, because reading the order takes time and the same event may have come in and
    // been queued during it.
    if (knownAddition(addition)) {
        _log.info(QStringLiteral("Items added to order %1 are known already, event ignored").arg(addition.uuid));
        reloadDetached("qr:order:items-added");
        return;
    }
    // On disk before it is shown, so an addition the cashier has seen comes back after a restart.
    storeAddition(addition, false);
    QrState next = state();
    if (next.pendingItemsAddition) {
        // Keeps the waiting list in order of arrival although reads finish out of turn: arrival 6
        // goes between 5 and 8. The addition being shown is left in place even if its number is
        // higher, so it doesn't change under the cashier's hand.
        const auto later = std::ranges::find_if(next.waitingAdditions,
                                                [&](const PendingItemsAddition& w) { return w.arrival > addition.arrival; });
        next.waitingAdditions.insert(later - next.waitingAdditions.begin(), addition);
    } else {
        next.pendingItemsAddition = addition;
    }
    publish(std::move(next));
    _log.info(QStringLiteral("Set pendingItemsAddition for order %1 with %2 items, ticketId: %3, table: %4")
                  .arg(addition.uuid)
                  .arg(addition.addedItems.size())
                  .arg(addition.ticketId ? QString::number(*addition.ticketId) : QStringLiteral("null"),
                       qrNullable(addition.tableLabel)));
    reloadDetached("qr:order:items-added");
}

QCoro::Task<void> QrNotifier::queueWithItsOrder(PendingItemsAddition addition) {
    std::shared_ptr<bool> alive = _alive;
    std::optional<QrOrder> order;
    try {
        auto read = orderWithLink(addition.uuid);
        order = co_await std::move(read);
    } catch (...) {
        if (!*alive) co_return;
        _log.warning(QStringLiteral("Order %1 of an addition not read: %2").arg(addition.uuid, describeError(std::current_exception())));
    }
    if (!*alive) co_return;
    if (order)
        qrTakeOrderBefore(addition, *order);
    else
        _log.warning(QStringLiteral("Order %1 of an addition is not listed").arg(addition.uuid));
    queueAddition(std::move(addition));
}

void QrNotifier::handleItemsRejected(const QJsonValue& payload) {
    const QJsonObject object = payload.toObject();
    const std::optional<QString> uuid = qrTextOf(object, "uuid");
    _log.info(QStringLiteral("Items rejected from order %1: %2 items removed")
                  .arg(qrNullable(uuid), json::textForm(object.value(QStringLiteral("removedCount")))));
    if (uuid) {
        // The event names no items: the next load tells which of the order's additions lost
        // theirs. A load already running may predate the removal, so it is read again.
        QSet<qint64> known;
        for (const PendingItemsAddition& addition : qrAdditionsOf(state(), *uuid))
            for (const qint64 id : qrAddedItemIds(addition)) known.insert(id);
        if (!known.isEmpty()) {
            // Several events can arrive before a load ends, so the ids are gathered per order.
            // Those known now are recorded, which keeps additions arriving later out of the check.
            _rejectionChecks[*uuid].unite(known);
            // Raised only when there is something to check. It makes a running load repeat,
            // because its answer could still list the removed items and the check would be spent
            // on it.
            ++_generation;
        }
    }
    reloadDetached("qr:order:items-rejected");
}

// ---- into tickets ----

QCoro::Task<std::optional<TicketModel>> QrNotifier::openTicketAtTable(QString uuid, TicketNotifier& tickets) {
    std::shared_ptr<bool> alive = _alive;
    const std::optional<QrOrder> order = findOrder(uuid);
    // Asked only for an order that could still go into any ticket: one with a link at the back
    // office or here already has its ticket. Table ids below 1 mean no table.
    if (!order || order->ticketId || state().unlinkedTickets.contains(uuid) || !order->tableId || *order->tableId < 1)
        co_return std::nullopt;
    const qint64 tableId = *order->tableId;
    // The list is loaded anew, as a ticket at the table may have been opened or closed at another
    // till. The first one there that is not final is returned.
    co_await tickets.loadTickets();
    if (!*alive) co_return std::nullopt;
    for (const TicketModel& ticket : tickets.state().tickets)
        if (ticket.tableId == tableId && !isFinal(ticket.status)) co_return ticket;
    co_return std::nullopt;
}

bool QrNotifier::takeInHere(const QString& uuid) {
    // A refusal by the repository leaves the state as it is; otherwise the changed mark is
    // published so that acceptAndCreate finds it.
    if (!_parts.repository->takeInHere(uuid)) return false;
    publish(withAcceptances(state()));
    return true;
}

QCoro::Task<std::optional<TicketModel>> QrNotifier::acceptAndCreateTicket(QString uuid, TicketNotifier& tickets,
                                                                          std::optional<QString> intoTicket) {
    // The outer frame of an acceptance: it opens the action and catches what the inner coroutine
    // throws, while the inner one ends the action on its own returns. `tickets` is held by
    // reference across every wait, so that holder must live until the action is over.
    if (!beginAction("Accepting an order")) co_return std::nullopt;
    handedOver = false;
    std::shared_ptr<bool> alive = _alive;
    std::optional<TicketModel> ticket;
    std::exception_ptr failed;
    try {
        auto run = acceptAndCreate(uuid, tickets, std::move(intoTicket));
        ticket = co_await std::move(run);
    } catch (...) {
        failed = std::current_exception();
    }
    if (!*alive) co_return std::nullopt;
    // Handled outside the catch block, after the test that the holder still exists, since the log
    // and endAction use members.
    if (failed) {
        _log.error(QStringLiteral("Failed to accept and create ticket for QR order: ") + describeError(failed));
        endAction(QStringLiteral("Failed to process order: ") + describeError(failed));
        co_return std::nullopt;
    }
    co_return ticket;
}

QCoro::Task<std::optional<TicketModel>> QrNotifier::acceptAndCreate(QString uuid, TicketNotifier& tickets,
                                                                    std::optional<QString> intoTicket) {
    std::shared_ptr<bool> alive = _alive;
    // The copy the cashier saw. It is needed later to compare the status and as a fallback when
    // the fresh read doesn't list the order.
    const std::optional<QrOrder> found = findOrder(uuid);
    if (!found) {
        _log.error(QStringLiteral("QR order not found in state: ") + uuid);
        endAction(QStringLiteral("QR order not found"));
        co_return std::nullopt;
    }
    // The order as the back office holds it now: items a guest added since the last load go in
    // with it, whatever copy this till had.
    auto reading = orderWithLink(uuid);
    const std::optional<QrOrder> fresh = co_await std::move(reading);
    if (!*alive) co_return std::nullopt;
    if (!fresh) _log.warning(QStringLiteral("QR order %1 is not listed now, accepting the copy loaded before").arg(uuid));
    QrOrder order = fresh ? *fresh : *found;
    // The way in follows the copy the cashier acted on (a waiting order is accepted, and the
    // back office settles a race with another till), unless the order was linked or ended since.
    if (fresh && fresh->status != found->status) {
        const bool linkedThere = fresh->status == QrOrderStatus::accepted && fresh->ticketId;
        const bool endedThere = fresh->status != QrOrderStatus::pending && fresh->status != QrOrderStatus::accepted;
        // If the cashier saw a waiting order and the fresh copy says accepted without a ticket,
        // the status goes back to pending: the accept is sent and its answer tells who has the
        // order. A fresh rejected or completed status is kept and ends in the default case below.
        if (!linkedThere && !endedThere) order = order.copyWith(found->status);
    }
    // The open ticket chosen is made current first (as for a guest's added items): when it
    // cannot be, the order stays as it is at the back office.
    // False (the action ended) when the chosen ticket cannot be made current.
    const auto intoCurrent = [&](const QString& outcome) -> QCoro::Task<bool> {
        // This lambda is a coroutine that reads its captures by reference and dereferences
        // `intoTicket`. It must be awaited while this frame lives and only when a ticket was
        // chosen, as both calls do.
        if (!qrIsCurrent(tickets, *intoTicket)) co_await tickets.loadTicketById(*intoTicket);
        if (!*alive) co_return false;
        // Asked again after the load, because the load may fail or another ticket may have become
        // current during it.
        if (qrIsCurrent(tickets, *intoTicket)) co_return true;
        _log.error(QStringLiteral("Ticket %1 did not become current - QR order %2 %3").arg(*intoTicket, uuid, outcome));
        endAction(QStringLiteral("Ticket to add the order to could not be loaded"));
        co_return false;
    };
    // Taken into a ticket of this till that the back office does not link yet: that ticket, never another.
    if (!order.ticketId && state().unlinkedTickets.contains(uuid) &&
        (order.status == QrOrderStatus::pending || order.status == QrOrderStatus::accepted)) {
        // Taking this way before the switch keeps a second press from making a second ticket while
        // the link is still on its way.
        auto open = openUnlinkedTicket(uuid, tickets);
        std::optional<TicketModel> ticket = co_await std::move(open);
        if (!*alive) co_return std::nullopt;
        missedItemCount = 0;
        endAction(ticket ? std::nullopt : std::optional<QString>(QStringLiteral("Ticket of the order could not be loaded")));
        co_return ticket;
    }
    // Done before the accept is sent. An order with a link skips it, because its own ticket is
    // tried first; if that one can't be found, the chosen ticket is made current further down.
    if (intoTicket && !order.ticketId) {
        const bool ready = co_await intoCurrent(QStringLiteral("not accepted"));
        if (!*alive || !ready) co_return std::nullopt;
    }

    // Two cases go on to the making of a ticket: a waiting order once its accept succeeded, and an
    // accepted one whose ticket is missing or was left to this till. All other paths end the
    // action inside the switch.
    switch (order.status) {
    case QrOrderStatus::pending: {
        // This till's mark goes on disk before the accept, and follows its outcome (the repository).
        auto call = _parts.repository->acceptOrder(uuid);
        const Result<void> accepted = co_await std::move(call);
        if (!*alive) co_return std::nullopt;
        publish(withAcceptances(state()));
        // No ticket is made on an uncertain answer, since another till may be making one for the
        // same order. The message leaves it to the cashier, whose word comes in through
        // takeInHere.
        if (!accepted && is<OutcomeUnknownFailure>(accepted.error())) {
            // Accepted there, by this accept or another till's: the cashier decides.
            co_await loadOrders();
            if (!*alive) co_return std::nullopt;
            endAction(translate(QStringLiteral("qr.messages.maybeAcceptedHere")));
            co_return std::nullopt;
        }
        if (!accepted && is<NetworkFailure>(accepted.error())) {
            endAction(QStringLiteral("Failed to process order: ") + accepted.error().message());
            co_return std::nullopt;
        }
        if (!accepted) {
            _log.error(QStringLiteral("Failed to accept QR order via API: ") + uuid);
            // Refused: taken in at another till, or ended there; the list shows how it stands.
            co_await loadOrders();
            if (!*alive) co_return std::nullopt;
            // The refusal alone doesn't say why. If the order is now accepted, another till was
            // faster and the cashier is told so; otherwise the general message is shown.
            const std::optional<QrOrder> now = findOrder(uuid);
            endAction(now && now->status == QrOrderStatus::accepted ? translate(QStringLiteral("qr.messages.takenElsewhere"))
                                                                    : QStringLiteral("Failed to accept order"));
            co_return std::nullopt;
        }
        _log.info(QStringLiteral("QR order accepted: %1, creating ticket...").arg(uuid));
        break;
    }
    case QrOrderStatus::accepted:
        if (order.ticketId) {
            _log.info(QStringLiteral("QR order already accepted with ticket %1, skipping accept").arg(*order.ticketId));
            // The list may be older than the link: a fresh one is read before making another ticket.
            auto find = listedTicket(*order.ticketId, tickets);
            const std::optional<TicketModel> linked = co_await std::move(find);
            if (!*alive) co_return std::nullopt;
            if (linked) {
                co_await tickets.loadTicketById(linked->uuid);
                if (!*alive) co_return std::nullopt;
                // If the linked ticket exists but can't be opened, the action fails rather than
                // making a new ticket, because the order would then be in two.
                if (qrIsCurrent(tickets, linked->uuid)) {
                    missedItemCount = 0;
                    endAction(std::nullopt);
                    co_return linked;
                }
                endAction(QStringLiteral("Linked ticket could not be loaded"));
                co_return std::nullopt;
            }
            _log.info(QStringLiteral("No ticket with id %1 in the fresh list, making a new one for order %2")
                          .arg(*order.ticketId)
                          .arg(uuid));
        } else {
            // Accepted and not linked: only this till's accept lets it make the ticket; one that may
            // have been this till's only on the cashier's word (takeInHere).
            const std::optional<QrAcceptance> mark =
                state().acceptances.contains(uuid) ? std::optional<QrAcceptance>(state().acceptances.value(uuid)) : std::nullopt;
            // An empty mark differs from `here` as well. No mark means that another till took the
            // order; a mark other than `here` means it may have been this till, and the cashier
            // gets the message that says so.
            if (mark != QrAcceptance::here) {
                _log.warning(QStringLiteral("QR order %1 is being taken in at another till, or may have been: no ticket made").arg(uuid));
                endAction(translate(mark ? QStringLiteral("qr.messages.maybeAcceptedHere") : QStringLiteral("qr.messages.takenElsewhere")));
                co_return std::nullopt;
            }
            _log.info(QStringLiteral("QR order %1 accepted here earlier without a ticket, making it now").arg(uuid));
        }
        break;
    default:
        _log.warning(QStringLiteral("QR order has status %1, cannot accept").arg(toWire(order.status)));
        endAction(QStringLiteral("Order cannot be accepted (status: %1)").arg(displayName(order.status)));
        co_return std::nullopt;
    }

    // The ticket: the open one chosen, made current as for added items, else a new one.
    std::optional<TicketModel> created;
    if (intoTicket) {
        // Made current once more, because the accept and its waits lie between the first time and
        // now and the cashier may have opened another ticket.
        const bool ready = co_await intoCurrent(QStringLiteral("not added"));
        if (!*alive || !ready) co_return std::nullopt;
        created = tickets.state().currentTicket;
        _log.info(QStringLiteral("Adding QR order %1 to open ticket #%2").arg(uuid, created->number));
    } else {
        const QString number = TicketUtils::generateUniqueTicketNumber();
        // A table id below 1 is treated as none, so the ticket isn't tied to a table that doesn't
        // exist.
        const std::optional<qint64> tableId =
            order.tableId && *order.tableId >= 1 ? order.tableId : std::nullopt;
        std::optional<QString> tableLabel = order.tableLabel;
        // Only an order with a table but without a label gets the translated "table number" text;
        // an order without a table keeps an empty label.
        if (!tableLabel && tableId)
            tableLabel = translate(QStringLiteral("tables.tableNumber"), {{QStringLiteral("number"), QString::number(*tableId)}});
        auto create = tickets.createSimpleTicket(number, ticketTypeFor(order.orderType), tableId, tableLabel);
        created = co_await std::move(create);
        if (!*alive) co_return std::nullopt;
        if (!created) {
            _log.error(QStringLiteral("Failed to create ticket for QR order: ") + uuid);
            endAction(QStringLiteral("Failed to create ticket from QR order"));
            co_return std::nullopt;
        }
        _log.info(QStringLiteral("Ticket created: #%1 (%2), adding products...").arg(created->number, created->uuid));
    }

    // On disk until the back office links the two: whatever happens next, the order keeps this ticket.
    if (!order.ticketId) keepLink(uuid, created->uuid);
    _parts.repository->ticketMade(uuid);
    publish(withAcceptances(state()));

    // The link goes first, while the ticket holds nothing of the order: another till may take the
    // order in at the same moment, and then the order is the ticket it names.
    std::optional<TicketModel> handed;
    auto linking = linkMadeTicket(uuid, *created, order.ticketId, order.paidOnline, !intoTicket, tickets, handed);
    const bool ours = co_await std::move(linking);
    if (!*alive) co_return std::nullopt;
    // The order belongs to another ticket: nothing of it was added here yet, so its items don't
    // end up in both. The action isn't ended on this line, so linkMadeTicket has to have done
    // that.
    if (!ours) co_return handed;
    if (order.paidOnline) {
        QrState marked = state();
        keepPaidOnline(marked, uuid, created->ticketId, created->uuid);
        publish(std::move(marked));
    }

    // The lines, one after the other, each on the ticket just made. Those past the bound the
    // reader keeps were not read: they are told as not added.
    int missed = int(std::min<qint64>(order.linesNotRead, std::numeric_limits<int>::max()));
    if (missed > 0) _log.warning(QStringLiteral("QR order %1 holds %2 more lines than the till reads; they are not added").arg(uuid).arg(missed));
    QList<qint64> inTicket;  // the order's items that reached it
    for (qsizetype i = 0; i < order.items.size(); ++i) {
        const QrOrderItem& item = order.items.at(i);
        // Tested for each item, since the cashier can switch tickets during an add. All that is
        // left counts as missed: stopping at index 3 of 5 items adds 2.
        if (!qrIsCurrent(tickets, created->uuid)) {
            missed += int(order.items.size() - i);
            _log.error(QStringLiteral("Ticket #%1 is no longer the current one, %2 QR items not added")
                           .arg(created->number)
                           .arg(order.items.size() - i));
            break;
        }
        // Without a catalogue check any product goes in. A product that is unknown is passed over
        // and counted, and the other items still go in.
        if (_parts.inCatalogue && !_parts.inCatalogue(item.productId)) {
            ++missed;
            _log.error(QStringLiteral("Product %1 (%2) is not in the catalogue, not added").arg(item.productId).arg(item.title));
            continue;
        }
        // Each item a line of its own under the uuid any till gives it, so a guest's item the
        // acceptance put in is found there by a till that adds it later.
        TicketLineOptions options;
        options.amountType = item.amountType.value_or(QStringLiteral("piece"));
        options.hasModifiers = !item.modifiers.isEmpty();
        // The index stands in for items without an id, so two of them in one order still get
        // different lines.
        options.uuid = qrItemLineUuid(uuid, item.id, QStringLiteral("line:%1").arg(i));
        auto add = tickets.addProductToCurrentTicket(item.productId, item.quantity, item.title, item.price, options);
        const std::optional<QString> line = co_await std::move(add);
        if (!*alive) co_return std::nullopt;
        // Counted as in the ticket even if its modifiers fail below: the line is there, and adding
        // the item again would double it. Ids that are not positive are left out later by
        // markAnswered.
        if (line) inTicket.append(item.id);
        if (!line) {
            ++missed;
        } else if (!item.modifiers.isEmpty()) {
            QList<ModifierPayload> payloads;
            for (const ModifierCount& group : item.modifiersByCount()) {
                ModifierPayload payload;
                payload.modifierId = group.modifier.modifierId;
                payload.title = group.modifier.name;
                payload.price = group.modifier.price;
                payload.quantity = group.count;
                payload.uuid = qrItemModifierUuid(*line, payload.modifierId);
                payloads.append(payload);
            }
            // Leaves out groups the line holds already, so a line that was there before doesn't
            // get its modifiers twice. The empty second argument means that only the copy here is
            // consulted.
            payloads = qrMissingModifiers(qrCurrent(tickets), std::nullopt, *line, std::move(payloads));
            if (!payloads.isEmpty()) {
                auto modifiers = tickets.addModifiersToProduct(payloads, *line);
                const bool ok = co_await std::move(modifiers);
                if (!*alive) co_return std::nullopt;
                _log.info(QStringLiteral("Added %1 modifiers to product %2").arg(payloads.size()).arg(*line));
                // A line without its modifiers counts as one missed item, so the cashier is told
                // to look at the ticket.
                if (!ok) ++missed;
            }
        }
        _log.info(QStringLiteral("Added product: %1 (x%2) → %3").arg(item.title).arg(item.quantity).arg(qrNullable(line)));
    }
    // The items the order held went in with it: the guests' additions among them are answered.
    publish(answeredByAcceptance(state(), uuid, inTicket));

    // The guest's note; on an open ticket, after the comment it has.
    if (order.customerNote && !order.customerNote->isEmpty()) {
        QString text = *order.customerNote;
        // An open ticket keeps its own comment: "window seat" and the note "no onions" become two
        // lines. A new ticket gets the note alone.
        if (intoTicket && created->comment && !created->comment->trimmed().isEmpty())
            text = *created->comment + u'\n' + text;
        try {
            auto comment = tickets.changeComment(created->uuid, text);
            co_await std::move(comment);
            if (!*alive) co_return std::nullopt;
            _log.info(QStringLiteral("Customer note set as the comment of ticket #") + created->number);
        } catch (...) {
            // A lost note doesn't undo the acceptance, as the order's items are in the ticket by
            // now.
            _log.warning(QStringLiteral("Failed to add customer note to ticket: ") + describeError(std::current_exception()));
        }
    }

    // Takes the order out of the waiting list without depending on the load that follows, which
    // may fail.
    updateOrderInState(uuid, QrOrderStatus::accepted);
    co_await loadOrders();
    if (!*alive) co_return std::nullopt;
    // Set before endAction, whose publish tells listeners that the action is over, so whoever
    // reads the count then sees that of this order.
    missedItemCount = missed;
    endAction(std::nullopt);
    if (missed == 0)
        _log.info(QStringLiteral("QR order %1 fully mapped to ticket #%2").arg(uuid, created->number));
    else
        _log.error(QStringLiteral("%1 of %2 QR items did not fully reach ticket #%3")
                       .arg(missed)
                       .arg(order.items.size() + order.linesNotRead)
                       .arg(created->number));
    co_return created;
}

QCoro::Task<AdditionOutcome> QrNotifier::acceptAddedItems(PendingItemsAddition addition, TicketNotifier& tickets) {
    if (!beginAction("Accepting added items")) co_return AdditionOutcome::failed;
    std::shared_ptr<bool> alive = _alive;
    AdditionOutcome outcome = AdditionOutcome::failed;
    std::exception_ptr failed;
    try {
        // Runs inside the same kind of frame as an accepted order: addAddedItems ends the action
        // on its own returns, and only an exception is ended here.
        auto run = addAddedItems(addition, tickets);
        outcome = co_await std::move(run);
    } catch (...) {
        failed = std::current_exception();
    }
    if (!*alive) co_return AdditionOutcome::failed;
    if (failed) {
        _log.error(QStringLiteral("Failed to accept added items: ") + describeError(failed));
        // Kept: the items are on the order but in no ticket.
        endAction(QStringLiteral("Failed to add items to ticket: ") + describeError(failed));
        co_return AdditionOutcome::failed;
    }
    co_return outcome;
}

QrState QrNotifier::answeredByAcceptance(QrState next, const QString& orderUuid, const QList<qint64>& inTicket) {
    // Each item that got in is marked by itself, even if its addition stays because others did
    // not. A later try then leaves the marked ones out.
    markAnswered(orderUuid, inTicket);
    for (const PendingItemsAddition& addition : qrAdditionsOf(next, orderUuid)) {
        const QList<qint64> ids = addition.itemIds();
        // With 12 and 13 added and only 12 in the ticket, the addition stays for 13. One without
        // ids stays as well: all_of would call it complete although nothing shows that its items
        // went in.
        if (ids.isEmpty() || !std::ranges::all_of(ids, [&](qint64 id) { return inTicket.contains(id); })) continue;
        _log.info(QStringLiteral("Items added to order %1 %2 went into its ticket with the order").arg(orderUuid, qrIdList(ids)));
        next = without(std::move(next), addition);
    }
    return next;
}

QCoro::Task<std::optional<QrOrder>> QrNotifier::orderWithLink(QString uuid) {
    std::shared_ptr<bool> alive = _alive;
    // The link and items may be newer than the loaded list: the orders are read again.
    const auto inList = [&](const QList<QrOrder>& list) -> std::optional<QrOrder> {
        for (const QrOrder& o : list)
            if (o.uuid == uuid) return o;
        return std::nullopt;
    };
    // Limited to the shift first, and read without a limit only if the order isn't there. A failed
    // read throws to the caller. nullopt can mean that the order isn't listed or that the holder
    // is gone, so callers test `_alive` before they act on it.
    auto call = _parts.repository->getOrders(shiftStartTime);
    std::optional<QrOrder> listed = inList(co_await std::move(call));
    if (!*alive) co_return std::nullopt;
    if (!listed && shiftStartTime) {
        auto everything = _parts.repository->getOrders(std::nullopt);
        listed = inList(co_await std::move(everything));
        if (!*alive) co_return std::nullopt;
    }
    co_return listed;
}

QCoro::Task<std::optional<TicketModel>> QrNotifier::listedTicket(qint64 ticketId, TicketNotifier& tickets) {
    std::shared_ptr<bool> alive = _alive;
    // A ticket already in the list is returned without a request. A miss leads to one load and a
    // second look, so a ticket made at another till is found too.
    if (std::optional<TicketModel> listed = qrListedWithServerId(tickets, ticketId)) co_return listed;
    co_await tickets.loadTickets();
    if (!*alive) co_return std::nullopt;
    co_return qrListedWithServerId(tickets, ticketId);
}

QrState QrNotifier::keptWithOrder(QrState next, const PendingItemsAddition& addition) {
    // An addition put off earlier needs no move and no second write; otherwise it would be listed
    // twice.
    if (next.deferredAdditions.contains(addition)) return next;
    if (next.pendingItemsAddition == addition) {
        next.pendingItemsAddition.reset();
        if (!next.waitingAdditions.isEmpty()) next.pendingItemsAddition = next.waitingAdditions.takeFirst();
    } else {
        next.waitingAdditions.removeOne(addition);
    }
    // Deferred rather than dropped: if the acceptance fails or misses some items, the addition is
    // still there. answeredByAcceptance removes it once all its items are in the ticket.
    next.deferredAdditions.append(addition);
    storeAddition(addition, true);
    return next;
}

QCoro::Task<std::optional<TicketModel>> QrNotifier::ticketThere(QString ticketUuid) {
    // nullopt stands for "not known", not for "no such ticket": a missing data source and a failed
    // read both end in it, and callers must not conclude that a line is absent.
    if (!_parts.tickets) co_return std::nullopt;
    try {
        auto read = _parts.tickets->getTicketById(ticketUuid);
        const TicketModel there = co_await std::move(read);
        co_return there;
    } catch (...) {
        _log.warning(QStringLiteral("Ticket %1 not read back: %2").arg(ticketUuid, describeError(std::current_exception())));
    }
    co_return std::nullopt;
}

QCoro::Task<bool> QrNotifier::dropRepeatedItems(QString ticketUuid, QStringList itemLines, TicketNotifier& tickets) {
    // False is returned only when the holder is gone. A ticket that can't be read or a removal
    // that is refused still gives true, since the items are in the ticket and a repeat is no
    // reason to fail the answer.
    std::shared_ptr<bool> alive = _alive;
    auto reading = ticketThere(ticketUuid);
    const std::optional<TicketModel> there = co_await std::move(reading);
    if (!*alive) co_return false;
    if (!there) co_return true;  // not read: nothing is taken out on a guess
    // Each repeat as its line and, for a modifier group on it, the group.
    QList<std::pair<QString, QString>> repeats;
    for (const QString& item : std::as_const(itemLines)) {
        const QList<TicketProductModel> lines = qrItemLines(*there, item);
        // The first line stays and the rest are repeats. Tills that read the same ticket see the
        // same order and so choose the same line to keep, instead of each removing the other's.
        // The test for duplicates covers two entries naming one item.
        for (qsizetype k = 1; k < lines.size(); ++k)
            if (!repeats.contains(std::pair{lines.at(k).uuid, QString()})) repeats.append({lines.at(k).uuid, QString()});
        if (lines.isEmpty()) continue;
        // The line that stays: a modifier put on it by an add, twice (a cashier's own are left).
        const TicketProductModel& kept = lines.first();
        QSet<qint64> seen;
        for (const TicketModifierModel& modifier : kept.modifiers) {
            // Groups put on by an add carry the key derived from line and modifier. One the
            // cashier put on has another uuid and is passed over, so a deliberate second helping
            // isn't taken away.
            if (!qrSameItem(modifier.uuid, qrItemModifierUuid(kept.uuid, modifier.modifierId))) continue;
            // With groups for modifiers 4, 4 and 9, the second 4 is noted and the first stays.
            if (seen.contains(modifier.modifierId)) repeats.append({kept.uuid, modifier.uuid});
            seen.insert(modifier.modifierId);
        }
    }
    if (repeats.isEmpty()) co_return true;
    // The holder takes them out of the ticket as listed now, with the other till's lines in it.
    co_await tickets.loadTickets();
    if (!*alive) co_return false;
    co_await tickets.refreshCurrentTicket();
    if (!*alive) co_return false;
    for (const auto& [line, modifier] : std::as_const(repeats)) {
        const QString what = modifier.isEmpty() ? QStringLiteral("line %1").arg(line)
                                                : QStringLiteral("modifier %1 of line %2").arg(modifier, line);
        // Asked before each removal, because the removals go to the current ticket and would
        // otherwise touch one the cashier opened meanwhile.
        if (!qrIsCurrent(tickets, ticketUuid)) {
            _log.error(QStringLiteral("Ticket %1 is no longer the current one, %2 added twice stays").arg(ticketUuid, what));
            break;
        }
        auto removing = modifier.isEmpty() ? tickets.removeProduct(line) : tickets.removeModifierFromProduct(modifier, line);
        const bool removed = co_await std::move(removing);
        if (!*alive) co_return false;
        if (removed)
            _log.info(QStringLiteral("Took %1 out of ticket %2: it was put in at another till too").arg(what, ticketUuid));
        else
            _log.warning(QStringLiteral("The %1 of ticket %2 was added twice and not taken out").arg(what, ticketUuid));
    }
    co_return true;
}

QCoro::Task<AdditionOutcome> QrNotifier::addAddedItems(PendingItemsAddition addition, TicketNotifier& tickets) {
    std::shared_ptr<bool> alive = _alive;
    // The order is read anew, as the link to its ticket and the items still on it may be newer
    // than the addition, which can have waited for long.
    auto read = orderWithLink(addition.uuid);
    const std::optional<QrOrder> order = co_await std::move(read);
    if (!*alive) co_return AdditionOutcome::failed;
    if (!order) {
        _log.warning(QStringLiteral("Order %1 is not listed - added items kept").arg(addition.uuid));
        endAction(QStringLiteral("QR order not found"));
        co_return AdditionOutcome::failed;
    }
    if (!order->ticketId) {
        // A waiting order has no ticket to add to, but its acceptance reads the order afresh and
        // takes these items in as well. Moving the addition out of the queue lets the next one be
        // shown.
        if (order->status == QrOrderStatus::pending) {
            // Kept with the order until an acceptance has put its items in.
            _log.info(QStringLiteral("Order %1 waits for acceptance - its added items go in with it").arg(addition.uuid));
            publish(keptWithOrder(state(), addition));
            endAction(std::nullopt);
            co_return AdditionOutcome::withOrder;
        }
        // An accepted order without a link may get one soon, so the addition keeps its place and
        // can be accepted again.
        _log.warning(QStringLiteral("Order %1 has no linked ticket yet - added items kept").arg(addition.uuid));
        endAction(QStringLiteral("Order has no linked ticket yet"));
        co_return AdditionOutcome::notLinked;
    }
    // Items no longer on the order (rejected meanwhile) do not go in; an order listed without
    // item ids tells nothing.
    QSet<qint64> onOrder;
    for (const QrOrderItem& item : order->items)
        if (item.id > 0) onOrder.insert(item.id);
    const QList<qint64> ids = addition.itemIds();
    // Only an addition with none of its items left ends here. If 12 is gone and 13 is still on the
    // order, the loop below leaves out 12 and adds 13.
    if (!onOrder.isEmpty() && !ids.isEmpty() && std::ranges::none_of(ids, [&](qint64 id) { return onOrder.contains(id); })) {
        _log.info(QStringLiteral("Items added to order %1 are no longer on it").arg(addition.uuid));
        endAction(std::nullopt, addition);
        co_return AdditionOutcome::removed;
    }
    const qint64 ticketId = *order->ticketId;
    auto find = listedTicket(ticketId, tickets);
    const std::optional<TicketModel> linked = co_await std::move(find);
    if (!*alive) co_return AdditionOutcome::failed;
    if (!linked) {
        _log.error(QStringLiteral("Linked ticket not found for ticketId: %1").arg(ticketId));
        endAction(QStringLiteral("Linked ticket not found"));
        co_return AdditionOutcome::failed;
    }
    co_await tickets.loadTicketById(linked->uuid);
    if (!*alive) co_return AdditionOutcome::failed;
    // Loading may fail or be overtaken by another ticket, and the items would then go to the wrong
    // guest's bill.
    if (!qrIsCurrent(tickets, linked->uuid)) {
        _log.error(QStringLiteral("Linked ticket %1 did not become current - items not added").arg(linked->uuid));
        endAction(QStringLiteral("Linked ticket could not be loaded"));
        co_return AdditionOutcome::failed;
    }

    // The item each entry is, by the uuid its lines share: what the ticket holds already is left
    // out; what this till adds goes in under a uuid of its own for the item.
    QStringList lineUuids;
    QStringList addedUuids;
    // Two uuids per entry: the derived one finds the item whoever put it in, the other is what
    // this till sends. Both are fixed before the rounds, so a second try sends the same uuid as
    // the first and can be matched with it.
    for (qsizetype i = 0; i < addition.addedItems.size(); ++i) {
        const QJsonObject item = addition.addedItems.at(i).toObject();
        // Entries without an id are told apart by their index; the box key ties them to this
        // addition, so two additions of one order don't share lines.
        const QString fallback = addition.boxKey() + QStringLiteral(":%1").arg(i);
        lineUuids << qrItemLineUuid(addition.uuid, qrLooseInteger(item.value(QStringLiteral("id")), 0), fallback);
        addedUuids << qrTillLineUuid(lineUuids.last());
    }
    _log.info(QStringLiteral("Adding %1 items to ticket #%2").arg(addition.addedItems.size()).arg(linked->number));
    int missed = 0;
    int addedNow = 0;     // lines or modifiers put in by this answer
    int foundThere = 0;   // in the ticket already, put there by no answer of this till
    QJsonArray notAdded;  // entries whose line did not get in: kept for another try
    QStringList addedHere;  // lines this till put in
    QList<QStringList> modifiersHere;  // modifier groups this till put on a line found there, by entry
    // Modifiers refused: their line may have left as another till's repeat at the same time,
    // the item in under that till's line. Told once the ticket is read again, by entry.
    QList<std::pair<QString, QList<ModifierPayload>>> modifiersRefused;
    std::optional<TicketModel> there;
    // Indexes of entries still to be handled. Entries can lack ids, so the position is what names
    // them in all the lists above.
    QList<qsizetype> pending;
    for (qsizetype i = 0; i < addition.addedItems.size(); ++i) pending << i;
    // The second round takes the adds whose answer did not come: the ticket read back tells by the
    // line's uuid whether it got in, and one that did not goes in now (its uuid keeps it once).
    for (int round = 0; round < 2 && !pending.isEmpty(); ++round) {
        // Read back just before adding: another till may have put them in since this one loaded it.
        auto reading = ticketThere(linked->uuid);
        // Read again in each round; in the second it shows whether an add without an answer
        // reached the ticket after all. It may be empty, and then only the local copy is
        // consulted.
        there = co_await std::move(reading);
        if (!*alive) co_return AdditionOutcome::failed;
        // True when the back office lists a line for an entry and the local ticket doesn't.
        // Modifiers can only be put on a line that the local ticket has.
        if (there && std::ranges::any_of(pending, [&](qsizetype i) {
                return qrLineOf(*there, lineUuids.at(i)) && !qrLineOf(qrCurrent(tickets), lineUuids.at(i));
            })) {
            // The copy here lags behind: the list brings the back office's lines to it.
            co_await tickets.loadTickets();
            if (!*alive) co_return AdditionOutcome::failed;
            co_await tickets.refreshCurrentTicket();
            if (!*alive) co_return AdditionOutcome::failed;
        }
        QList<qsizetype> unanswered;
        for (const qsizetype i : pending) {
            const QJsonValue entry = addition.addedItems.at(i);
            if (!qrIsCurrent(tickets, linked->uuid)) {
                ++missed;
                // Kept for another try if it can be read. An entry that is no object could not go
                // in later either, so it counts as missed without being kept.
                if (entry.isObject()) notAdded.append(entry);
                _log.error(QStringLiteral("Ticket #%1 is no longer the current one, added item %2 not added").arg(linked->number).arg(i));
                continue;
            }
            if (!entry.isObject()) {
                ++missed;
                _log.warning(QStringLiteral("Added item %1 of order %2 is no object, skipped").arg(i).arg(addition.uuid));
                continue;
            }
            const QJsonObject item = entry.toObject();
            const qint64 itemId = qrLooseInteger(item.value(QStringLiteral("id")), 0);
            const QString lineUuid = lineUuids.at(i);
            const std::optional<TicketProductModel> heldHere = qrLineOf(qrCurrent(tickets), lineUuid);
            // Either copy is enough: the local one may lag behind, and the other may have failed
            // to load.
            const bool held = heldHere || (there && qrLineOf(*there, lineUuid));
            const bool answeredHere = itemId > 0 && answered(addition.uuid, itemId);
            // Answered earlier but no longer in the ticket, as when the cashier took the line out.
            // It isn't put back, and it counts neither as missed nor as added.
            if (!held && answeredHere) {
                _log.info(QStringLiteral("Added item %1 of order %2 was answered here, left out").arg(itemId).arg(addition.uuid));
                continue;
            }
            // Skipped when the order lists no ids at all, since an empty set would make each item
            // look removed.
            if (!held && itemId > 0 && !onOrder.isEmpty() && !onOrder.contains(itemId)) {
                _log.info(QStringLiteral("Added item %1 of order %2 is no longer on it, left out").arg(itemId).arg(addition.uuid));
                continue;
            }
            const qint64 productId = qrLooseInteger(item.value(QStringLiteral("product_id")), 0);
            const QString title = qrTextOf(item, "title").value_or(QString());
            const double price = qrLooseNumber(item.value(QStringLiteral("price")));
            const qint64 quantity = qrLooseInteger(item.value(QStringLiteral("quantity")), 1);
            const QJsonArray modifiers = item.value(QStringLiteral("modifiers")).toArray();
            bool putNow = false;
            QString target;  // the item's line its modifiers go on
            if (held) {
                // Empty when only the back office's copy holds the line. Its missing modifiers
                // then can't be added from here and are counted below.
                target = heldHere ? heldHere->uuid : QString();
                _log.info(QStringLiteral("Added item %1 of order %2 is in the ticket already (%3)").arg(itemId).arg(addition.uuid, lineUuid));
            } else {
                if (_parts.inCatalogue && !_parts.inCatalogue(productId)) {
                    ++missed;
                    notAdded.append(item);
                    _log.error(QStringLiteral("Product %1 (%2) is not in the catalogue, not added").arg(productId).arg(title));
                    continue;
                }
                TicketLineOptions options;
                options.hasModifiers = !modifiers.isEmpty();
                options.uuid = addedUuids.at(i);
                auto add = tickets.addProductToCurrentTicket(productId, quantity, title, price, options);
                const std::optional<QString> line = co_await std::move(add);
                if (!*alive) co_return AdditionOutcome::failed;
                if (!line) {
                    // Refused, or no answer: the next round reads the ticket back.
                    if (round == 0) {
                        unanswered << i;
                    } else {
                        ++missed;
                        notAdded.append(item);
                    }
                    continue;
                }
                putNow = true;
                target = *line;
                addedHere << *line;
                _log.info(QStringLiteral("Added product: %1 (x%2) to ticket").arg(title).arg(quantity));
            }
            // In the ticket: a later try or a repeat of the event leaves this item out.
            if (itemId > 0) markAnswered(addition.uuid, {itemId});
            // Its modifiers, those the line lacks (a till that stopped between the two adds them
            // later; so may another till at once: each under a group of its own, one stays).
            QList<ModifierPayload> payloads = modifiersFromEntries(modifiers);
            // The key is derived from the line and the modifier, the last group is random. Groups
            // that two tills add at once are thus recognized as the same, and dropRepeatedItems
            // can leave one.
            for (ModifierPayload& payload : payloads) payload.uuid = qrTillLineUuid(qrItemModifierUuid(target, payload.modifierId));
            // Compared with both copies, so a retry after an interrupted add sends just the
            // modifiers that are not there yet.
            payloads = qrMissingModifiers(qrCurrent(tickets), there, target, std::move(payloads));
            // The target has to be on the local ticket, as the add works on that one; otherwise
            // the entry counts as missed in the branch below.
            if (!payloads.isEmpty() && !target.isEmpty() && qrLineNamed(qrCurrent(tickets), target)) {
                auto call = tickets.addModifiersToProduct(payloads, target);
                const bool ok = co_await std::move(call);
                if (!*alive) co_return AdditionOutcome::failed;
                _log.info(QStringLiteral("Added %1 modifiers to product %2").arg(payloads.size()).arg(target));
                // Not counted as missed yet: the line may have been removed as a repeat, with the
                // modifiers present on the line that stayed. The check after the last reload
                // decides.
                if (!ok) modifiersRefused.append({lineUuid, payloads});
                // Noted only for lines that were there before. A line put in by this answer is
                // followed through addedHere, and counting its modifiers too would take it off
                // addedNow twice.
                if (ok && !putNow) {
                    QStringList groups;
                    for (const ModifierPayload& payload : std::as_const(payloads)) groups << *payload.uuid;
                    modifiersHere << groups;
                }
                putNow = putNow || ok;
            } else if (!payloads.isEmpty()) {
                ++missed;
                _log.error(QStringLiteral("Line %1 is not on the ticket here, its modifiers not added").arg(lineUuid));
            }
            // Each entry counts at most once, for its line or its modifiers. A line found in the
            // second round isn't counted as found there, because it is most likely this till's own
            // add whose answer was lost; with both counters at 0 the outcome is then `added`.
            if (putNow) ++addedNow;
            else if (held && round == 0 && !answeredHere) ++foundThere;
        }
        pending = unanswered;
    }
    // Another till may have put an item or its modifiers in at the same time: one of each stays.
    if (addedNow > 0) {
        auto dropping = dropRepeatedItems(linked->uuid, lineUuids, tickets);
        // The right side of the test matters even after a true result, as members are used next.
        if (!co_await std::move(dropping) || !*alive) co_return AdditionOutcome::failed;
        // A line of this till's that left: the item is in under another till's.
        for (const QString& line : std::as_const(addedHere)) {
            // Both conditions are needed: the line of this till is gone while the item is still
            // there under another. With one item, addedNow goes from 1 to 0 and foundThere from 0
            // to 1, which gives the outcome addedElsewhere.
            if (qrLineNamed(qrCurrent(tickets), line) || !qrLineOf(qrCurrent(tickets), line)) continue;
            --addedNow;
            ++foundThere;
        }
        // Modifiers of this till's that all left: they are in under another till's.
        const TicketModel now = qrCurrent(tickets);
        for (const QStringList& groups : std::as_const(modifiersHere)) {
            // One group left is enough to count the modifiers as added here. If none is left, the
            // count moves over as it does for lines.
            if (std::ranges::any_of(groups, [&](const QString& group) { return qrHoldsModifier(now, group); })) continue;
            --addedNow;
            ++foundThere;
        }
    }
    // Brings in what other tills did during the adds, so that the refused modifiers are judged by
    // the latest ticket and the cashier sees it too.
    co_await tickets.loadTickets();
    if (!*alive) co_return AdditionOutcome::failed;
    co_await tickets.refreshCurrentTicket();
    if (!*alive) co_return AdditionOutcome::failed;
    {
        const TicketModel now = qrCurrent(tickets);
        for (const auto& [item, payloads] : std::as_const(modifiersRefused)) {
            const std::optional<TicketProductModel> kept = qrLineOf(now, item);
            // Looks up the item's line as it is now, which may be another till's. If that line
            // holds all the refused modifiers, nothing is missing.
            if (kept && qrMissingModifiers(now, std::nullopt, kept->uuid, payloads).isEmpty()) {
                _log.info(QStringLiteral("The modifiers of added item %1 are in the ticket under another till's line").arg(item));
                continue;
            }
            ++missed;
        }
    }

    if (missed == 0) {
        endAction(std::nullopt, addition);
        // Told apart for the cashier: nothing was put in by this answer and at least one item was
        // there already. A mixture of both counts as added.
        if (addedNow == 0 && foundThere > 0) {
            _log.info(QStringLiteral("Items added to order %1 were in ticket #%2 already, added at another till")
                          .arg(addition.uuid, linked->number));
            co_return AdditionOutcome::addedElsewhere;
        }
        _log.info(QStringLiteral("Successfully added %1 items to ticket #%2").arg(addition.addedItems.size()).arg(linked->number));
        co_return AdditionOutcome::added;
    }
    _log.error(QStringLiteral("%1 of %2 added items did not reach ticket #%3")
                   .arg(missed)
                   .arg(addition.addedItems.size())
                   .arg(linked->number));
    // Something was missed, but no entry can be tried again: the lines are in and lack modifiers,
    // or the entry was unreadable. The addition is dropped so that a retry can't double its lines,
    // and the error sends the cashier to the ticket.
    if (notAdded.isEmpty()) {
        endAction(QStringLiteral("Not all items were added to the ticket"), addition);
    } else {
        // Only the refused entries remain: of three items with the third refused, the new record
        // holds that one, and `replaced` marks the ids of the other two as answered.
        PendingItemsAddition rest = addition;
        rest.addedItems = notAdded;
        // Published before endAction, because that starts from the current state and would
        // otherwise not contain the shortened addition.
        publish(replaced(state(), addition, rest));
        endAction(QStringLiteral("Not all items were added to the ticket"));
    }
    co_return AdditionOutcome::failed;
}

// ---- providers ----

bool qrOrdersAvailable() {
    // The provider below fetches the repository without testing for it, unlike the optional
    // services, so this is to be asked before that provider is read.
    const locator::Locator& locator = serviceLocator();
    return locator.isRegistered<QrRepository>();
}

const state::Provider<QrNotifier> qrNotifierProvider{
    QStringLiteral("qrNotifierProvider"), [](state::ProviderContainer& container) {
        locator::Locator& locator = serviceLocator();
        QrNotifier::Parts parts;
        parts.repository = &locator.get<QrRepository>();
        parts.channel = &container.read(qrWebSocketProvider);
        parts.alert = &OrderNotificationService::instance();
        // Each box is opened by itself, so one that fails leaves the other three on disk.
        if (locator.isRegistered<BoxStoreService>()) {
            // A box that does not open leaves its part in memory only.
            const auto box = [&locator](const QString& name, const char* what) -> std::shared_ptr<boxstore::Box> {
                try {
                    return locator.get<BoxStoreService>().getBox(name);
                } catch (...) {
                    Logger(QStringLiteral("QrNotifier")).error(QStringLiteral("No box of %1: %2").arg(QLatin1String(what),
                                                                                               describeError(std::current_exception())));
                    return nullptr;
                }
            };
            parts.deferredBox = box(kQrDeferredBox, "deferred additions");
            parts.linksBox = box(kQrLinksBox, "unlinked tickets");
            parts.answeredBox = box(kQrAnsweredBox, "answered additions");
            parts.paidBox = box(kQrPaidBox, "tickets paid online");
        }
        // Optional: without it ticketThere gives no copy, and added items are compared with the
        // local ticket alone.
        if (locator.isRegistered<TicketRemoteDataSource>()) parts.tickets = &locator.get<TicketRemoteDataSource>();
        if (locator.isRegistered<TicketRepository>()) {
            TicketRepository* replay = &locator.get<TicketRepository>();
            // The service is captured as a plain pointer, so it must outlive the holder that keeps
            // the subscription.
            parts.onTicketDelivered = [replay](QrNotifier::DeliveredListener listener) {
                return replay->onTicketDelivered(std::move(listener));
            };
        }
        if (locator.isRegistered<AuthService>()) {
            AuthService* auth = &locator.get<AuthService>();
            parts.onTokenRenewed = [auth](QrNotifier::TokenListener listener) { return auth->onTokenRenewed(std::move(listener)); };
            parts.onLoggedOut = [auth](std::function<void()> listener) { return auth->onLoggedOut(std::move(listener)); };
        }
        // The catalogue is read at each question, not when the holder is made, so products loaded
        // later are taken into account.
        parts.inCatalogue = [&container](qint64 productId) {
            try {
                const QList<ProductModel>& products = container.read(productProvider).state().allProducts;
                if (products.isEmpty()) return true;  // not loaded: nothing to judge by
                const QString id = QString::number(productId);
                return std::any_of(products.begin(), products.end(), [&](const ProductModel& p) { return p.id == id; });
            } catch (...) {
                // A failure to read the catalogue lets the product through, as leaving a guest's
                // item out would be worse than adding one that wasn't checked.
                return true;
            }
        };
        return std::make_shared<QrNotifier>(std::move(parts));
    }};

const state::Provider<state::StateNotifier<PaidOnlineTickets>> paidOnlineTicketsProvider{
    QStringLiteral("paidOnlineTicketsProvider"), [](state::ProviderContainer& container) {
        QrNotifier& qr = container.read(qrNotifierProvider);
        // Joins what the state keeps with what the listed orders say, so a ticket stays marked
        // after its order drops out of the list. The results are sets, so one found both ways
        // counts once.
        const auto compute = [&qr] {
            const QrState& state = qr.state();
            PaidOnlineTickets paid = state.paidOnline;
            for (const QrOrder& order : state.allOrders) {
                if (!order.paidOnline) continue;
                // A ticket linked at the back office is known by its id, one still waiting for its
                // link by the local uuid. An order can contribute both while the link is being
                // settled.
                if (order.ticketId) paid.ticketIds.insert(*order.ticketId);
                if (state.unlinkedTickets.contains(order.uuid)) paid.ticketUuids.insert(state.unlinkedTickets.value(order.uuid));
            }
            return paid;
        };
        return std::static_pointer_cast<state::StateNotifier<PaidOnlineTickets>>(
            std::make_shared<state::DerivedNotifier<PaidOnlineTickets>>(compute, qr));
    }};

}  // namespace quenla
