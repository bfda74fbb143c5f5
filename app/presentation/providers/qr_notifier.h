#pragma once

// The state holder of QR-menu and web-site orders: loads, the push channel, the order alert,
// the items guests add to accepted orders, and turning orders into tickets.

#include "core/utils/logger.h"
#include "core/utils/merged_reads.h"
#include "data/datasources/local/qr_acceptances.h"
#include "data/models/qr_order.h"
#include "data/models/ticket_model.h"
#include "presentation/providers/paid_online_tickets.h"
#include "presentation/providers/qr_provider.h"
#include "state/provider.h"
#include "state/state_notifier.h"

#include <QCoroTask>
#include <QHash>
#include <QJsonArray>
#include <QList>
#include <QMap>
#include <QMetaObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace quenla::boxstore {
class Box;
}

namespace quenla {

class OrderNotificationService;
class QrAdditionsMemory;
class QrRepository;
class QrWebSocketService;
class TicketNotifier;
class TicketRemoteDataSource;
struct ModifierPayload;

// Items a guest added to an accepted order, waiting for the cashier.
struct PendingItemsAddition {
    QString uuid;                    // the order's
    std::optional<qint64> ticketId;  // the linked ticket's server id, as the state knew it
    QJsonArray addedItems;           // as the event gave them
    QList<QrOrderItem> previousItems;
    double newTotalPrice = 0;
    double previousTotalPrice = 0;
    QDateTime orderCreatedAt;
    std::optional<QString> tableLabel;
    QString orderType = QStringLiteral("dine_in");
    // Its place in the queue: later arrivals have larger numbers, also after a restart.
    qint64 arrival = 0;

    bool operator==(const PendingItemsAddition&) const = default;
    // The addition's key, also in its box: the order uuid and the added items' ids; a digest of
    // the items when none carries an id.
    QString boxKey() const;
    // The back-office ids of the added items, in order; entries without one are left out.
    QList<qint64> itemIds() const;
    QJsonObject toJson() const;
    // Throws FormatException for an entry it cannot read.
    static PendingItemsAddition fromJson(const QJsonObject& json);
};

// How "Add to ticket" ended for an addition.
enum class AdditionOutcome {
    added,           // the items are in the order's ticket now
    withOrder,       // they are part of the waiting order: kept with it until its acceptance puts them in
    notLinked,       // the order is accepted but has no ticket yet: kept
    addedElsewhere,  // the ticket held them already: another till put them in
    removed,         // they are no longer on the order
    failed,          // kept, with what did not get in
};

// The uuid a guest's item goes into a ticket under: made from the order and the item (its id,
// else `fallback`, its place and content), the same on every till and every try.
QString qrItemLineUuid(const QString& orderUuid, qint64 itemId, const QString& fallback = {});
// How much of such a uuid names the item: its first four groups.
inline constexpr qsizetype kQrItemKeyLength = 23;
// Whether a line's uuid is one of that item's: the first four groups of `itemLineUuid`.
bool qrSameItem(const QString& lineUuid, const QString& itemLineUuid);
// A line of that item as one add of one till makes it: the item's four groups and a last one
// drawn for the add, so that lines two tills added at once can be told apart and one removed.
QString qrTillLineUuid(const QString& itemLineUuid);
// The uuid of a modifier group on such a line; an add of one till puts the group in under its
// first four groups and a last one drawn for the add (`qrTillLineUuid` of it).
QString qrItemModifierUuid(const QString& lineUuid, qint64 modifierId);

struct QrState {
    QList<QrOrder> pendingOrders;
    QList<QrOrder> allOrders;
    QrOrderStats stats;
    bool isLoading = false;
    bool isActionLoading = false;
    std::optional<QString> error;
    QString selectedFilter = QStringLiteral("pending");
    std::optional<QrOrder> selectedOrder;
    bool isWebSocketConnected = false;
    // The first addition of the queue; the rest wait behind it in arrival order.
    std::optional<PendingItemsAddition> pendingItemsAddition;
    QList<PendingItemsAddition> waitingAdditions;
    // Put off by the cashier ("Later"); each stays with its order until accepted or rejected.
    // All three are on disk from their arrival until answered.
    QList<PendingItemsAddition> deferredAdditions;
    // Orders this till took into a ticket that the back office has not linked them to yet (the
    // ticket was made offline, or the link did not go through), by order uuid: the ticket's uuid
    // here. Such an order is never accepted into another ticket.
    QMap<QString, QString> unlinkedTickets;
    // Orders this till accepts or accepted and has not made the ticket of yet, by uuid, as the
    // repository keeps them (on disk). An order accepted at the back office with no ticket and no
    // mark here is being taken in at another till: this till makes no ticket of it.
    QMap<QString, QrAcceptance> acceptances;
    // Tickets made from orders paid online, as this till learnt them (on disk): the list may
    // no longer tell in a later shift or after a restart.
    PaidOnlineTickets paidOnline;

    bool operator==(const QrState&) const = default;

    QList<QrOrder> filteredOrders() const;
    QList<QrOrder> completedOrders() const;
    QList<QrOrder> rejectedOrders() const;
    int pendingCount() const { return int(pendingOrders.size()); }
    // The state as one source's tab sees it.
    QrState forSource(QrSource source) const;
    QList<PendingItemsAddition> deferredFor(const QString& orderUuid) const;
};

// One payload per modifier id, in order of first occurrence: the first entry's name and price
// ("price" as a number or a numeric text), the count as quantity. The id is "modifier_id", else
// "id", else 0. Entries that are no object are left out.
QList<ModifierPayload> modifiersFromEntries(const QJsonArray& modifiers);

class QrNotifier final : public state::StateNotifier<QrState>, public QrHolder {
public:
    using TokenListener = std::function<void(const QString& accessToken)>;
    // A ticket brought to the back office: the uuid it had here and the back office's copy.
    using DeliveredListener = std::function<void(const QString& localUuid, const TicketModel& delivered)>;
    struct Parts {
        QrRepository* repository = nullptr;
        QrWebSocketService* channel = nullptr;
        OrderNotificationService* alert = nullptr;
        // The box of the additions waiting for the cashier, those put off included; none keeps
        // them in memory only.
        std::shared_ptr<boxstore::Box> deferredBox;
        // The server id of a ticket the till made; none skips the lookup.
        TicketRemoteDataSource* tickets = nullptr;
        // The session's token renewals and logouts; either may be left empty.
        std::function<state::Subscription(TokenListener)> onTokenRenewed;
        std::function<state::Subscription(std::function<void()>)> onLoggedOut;
        // Whether the catalogue has the product; empty takes every product.
        std::function<bool(qint64 productId)> inCatalogue;
        // The box of orders taken into a ticket the back office has not linked them to yet;
        // none keeps them in memory only.
        std::shared_ptr<boxstore::Box> linksBox;
        // The ticket replay's deliveries; may be left empty.
        std::function<state::Subscription(DeliveredListener)> onTicketDelivered;
        // The box of the guests' added items already answered here (put into a ticket, with
        // their order or on their own, or rejected), by order; none keeps them in memory only.
        std::shared_ptr<boxstore::Box> answeredBox;
        // The box of tickets made from orders paid online; none keeps them in memory only.
        std::shared_ptr<boxstore::Box> paidBox;
    };

    explicit QrNotifier(Parts parts);
    ~QrNotifier() override;

    // The shift's start as the session holds it; bounds the loaded history ("since"). Waiting
    // orders older than it are read with the whole history once per start, shift and join of the
    // channel, and kept between those reads while they wait.
    std::optional<QString> shiftStartTime;
    // Order lines that did not fully reach the ticket in the last acceptance.
    int missedItemCount = 0;
    // The last acceptance found the order linked to another till's ticket at the same moment:
    // that ticket is the one it gave (made current), and the one made here was cancelled.
    bool handedOver = false;

    QCoro::Task<void> loadOrders() override;
    void selectOrder(std::optional<QrOrder> order);
    void setFilter(const QString& filter);
    // True once rejected; a reject that may have been made (rejected there now, here or at another
    // till) reloads the orders and ends with the error of an unknown outcome.
    [[nodiscard]] QCoro::Task<bool> rejectOrder(QString uuid, std::optional<QString> reason);
    // Makes the ticket this till took the order into the current one while the back office has
    // not linked them; none when there is no such ticket or it cannot be loaded.
    [[nodiscard]] QCoro::Task<std::optional<TicketModel>> openUnlinkedTicket(QString uuid, TicketNotifier& tickets);
    // Has the back office remove the added items; false without an item id. A refusal keeps
    // the addition.
    [[nodiscard]] QCoro::Task<bool> rejectAddedItems(PendingItemsAddition addition);
    // Drops the pending addition; the next one waiting becomes pending.
    void clearPendingItemsAddition();
    // "Later": the pending addition leaves the queue and stays with its order, also after a restart.
    void deferPendingItemsAddition();

    void connectWebSocket(const QString& accessToken, const QString& institutionToken);
    void setupWebSocketListeners();
    void disconnectWebSocket();

    // The open ticket at the table of an order that has no ticket of its own, from a fresh
    // list; none for an order without a table or at a table without one.
    [[nodiscard]] QCoro::Task<std::optional<TicketModel>> openTicketAtTable(QString uuid, TicketNotifier& tickets);
    // The order's lines, modifiers and note in a ticket linked to it at the back office: a new one,
    // or the open ticket `intoTicket` (the note then follows its comment). A waiting order is
    // accepted first; an accepted one is taken in only by the till whose accept was answered. The
    // link goes before the lines; when the order then names another till's ticket (both took it in
    // at once), nothing goes into this till's ticket, a new one made here is cancelled, and the
    // order's own ticket is made current and returned (`handedOver`).
    [[nodiscard]] QCoro::Task<std::optional<TicketModel>> acceptAndCreateTicket(
        QString uuid, TicketNotifier& tickets, std::optional<QString> intoTicket = std::nullopt);
    // The cashier's word that this till's accept of the order, which may have been made, was:
    // its ticket may be made here now. False when no accept of this till is known.
    bool takeInHere(const QString& uuid);
    // The added items into the ticket the order is linked to, each item once whichever till adds
    // it: the ticket is read back just before, so only the items it lacks are added (a line of the
    // item, `qrSameItem`), each under a uuid of the item drawn for this add (`qrTillLineUuid`), and
    // so are the modifiers its line lacks; read back after, every line of an item but the first
    // listed is removed, and every group of a modifier on that line but the first, so two tills
    // that added one at once leave it once. Items of a waiting order stay with it until its
    // acceptance puts them in. A failure keeps the lines that did not get in.
    [[nodiscard]] QCoro::Task<AdditionOutcome> acceptAddedItems(PendingItemsAddition addition, TicketNotifier& tickets);
    // The listed ticket with this server id, from a fresh list when the loaded one lacks it.
    [[nodiscard]] QCoro::Task<std::optional<TicketModel>> listedTicket(qint64 ticketId, TicketNotifier& tickets);

private:
    QCoro::Task<void> loadOnce();
    void publish(QrState next) { setState(std::move(next)); }
    void updateOrderInState(const QString& uuid, QrOrderStatus status);
    std::optional<QrOrder> findOrder(const QString& uuid) const;
    void handleItemsAdded(const QJsonValue& payload);
    void handleItemsRejected(const QJsonValue& payload);
    // Into the queue by its arrival, on disk; a known one is left out.
    void queueAddition(PendingItemsAddition addition);
    // Reads the order the addition is about first, for what it held.
    QCoro::Task<void> queueWithItsOrder(PendingItemsAddition addition);
    // One more load for this reason, merged with any asked while one runs.
    void reloadDetached(const char* why);
    // Without the addition (queue and deferred list, and its box entry); the next waiting one
    // becomes pending.
    QrState without(QrState state, const PendingItemsAddition& addition);
    QrState replaced(QrState state, const PendingItemsAddition& addition, const PendingItemsAddition& by);
    // Without the additions an items-rejected event was about whose items the loaded orders no
    // longer hold.
    QrState withoutRejectedAdditions(QrState state, const QList<QrOrder>& orders);
    // The additions of the box: the queue in arrival order, the deferred ones by order time.
    void readAdditions();
    // Writes the addition to the box, or takes it out; a failure is logged.
    void storeAddition(const PendingItemsAddition& addition, bool deferred);
    void forgetAddition(const PendingItemsAddition& addition);
    // An addition of the same order naming an item one in the queue, put off or answered names.
    bool knownAddition(const PendingItemsAddition& addition) const;
    // The order's items answered here, on disk when there is a box.
    void readAnswered();
    void markAnswered(const QString& orderUuid, const QList<qint64>& itemIds);
    bool answered(const QString& orderUuid, qint64 itemId) const;
    // The order's items that went into its ticket with it are answered, and so are the additions
    // whose items all did.
    QrState answeredByAcceptance(QrState state, const QString& orderUuid, const QList<qint64>& inTicket);
    // The order with its link and items as listed now (since the shift start, else in the whole
    // history); none when it is not listed.
    QCoro::Task<std::optional<QrOrder>> orderWithLink(QString uuid);
    // The addition stays with its order (put off, on disk) until an acceptance puts its items in.
    QrState keptWithOrder(QrState state, const PendingItemsAddition& addition);
    // The ticket as the back office holds it, for what a guest's items find there; none when it
    // cannot be read.
    QCoro::Task<std::optional<TicketModel>> ticketThere(QString ticketUuid);
    // Every line of an item named in `itemLines` but the first the ticket lists leaves it, and so
    // does every group of a modifier on that first line but the first: two tills that added the
    // item or its modifiers at once both put them in. False when the tickets holder went.
    QCoro::Task<bool> dropRepeatedItems(QString ticketUuid, QStringList itemLines, TicketNotifier& tickets);

    // Tickets of orders paid online, on disk (qr_notifier_links.cpp).
    void readPaidOnline();
    // Notes the tickets of the orders paid online among `orders` in `state`, and on disk.
    void notePaidOnline(QrState& state, const QList<QrOrder>& orders);
    void keepPaidOnline(QrState& state, const QString& orderUuid, std::optional<qint64> ticketId,
                        std::optional<QString> ticketUuid);
    // Starts an action: false (and a log line) when one runs.
    bool beginAction(const char* what);
    void endAction(std::optional<QString> error, std::optional<PendingItemsAddition> drop = std::nullopt);
    QCoro::Task<std::optional<TicketModel>> acceptAndCreate(QString uuid, TicketNotifier& tickets,
                                                            std::optional<QString> intoTicket);
    // The state with this till's acceptances as the repository keeps them.
    QrState withAcceptances(QrState state) const;
    // The order's ticket is made here (its acceptance settled) and linked, or waits to be: the
    // link goes while the ticket holds nothing of the order. False (the action ended, `handedOver`
    // set) when the order names another till's ticket: the ticket made here (`madeHere`) is
    // cancelled and the order's own becomes current, returned in `handed`.
    QCoro::Task<bool> linkMadeTicket(QString uuid, TicketModel made, std::optional<qint64> replaces, bool paidOnline,
                                     bool madeHere, TicketNotifier& tickets, std::optional<TicketModel>& handed);
    QCoro::Task<AdditionOutcome> addAddedItems(PendingItemsAddition addition, TicketNotifier& tickets);

    // The channel (re)joined: one load, which alerts what it finds new.
    void channelJoined();

    // Orders whose ticket the back office does not link yet (qr_notifier_links.cpp).
    void readLinks();
    void keepLink(const QString& orderUuid, const QString& ticketUuid);
    void dropLink(const QString& orderUuid);
    // Links the orders whose ticket has reached the back office since.
    QCoro::Task<void> linkWaitingTickets();
    void ticketDelivered(const QString& localUuid, const TicketModel& delivered);
    // Links the order to the back office's ticket `backUuid` (server id read there when not
    // given); a refusal drops the pairing, a failure keeps it for the next load.
    QCoro::Task<void> linkToTicket(QString orderUuid, QString backUuid, std::optional<qint64> serverId);

    Parts _parts;
    // The additions and the answered items on disk.
    std::unique_ptr<QrAdditionsMemory> _additions;
    // The ticket uuid of each order paid online whose ticket this till knows by uuid.
    QHash<QString, QString> _paidTicketOfOrder;
    Logger _log{QStringLiteral("QrNotifier")};
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    // Moves on when an action starts and ends; a load that saw it move publishes nothing.
    quint64 _generation = 0;
    // Orders named by an items-rejected event, with the item ids of their additions then; the
    // next load checks them.
    QHash<QString, QSet<qint64>> _rejectionChecks;
    // The shift start of the last read of the whole history (empty before any), whether a join
    // asks for another, and the waiting orders older than the shift it found.
    std::optional<std::optional<QString>> _historyReadFor;
    bool _historyDue = true;
    QSet<QString> _olderWaiting;
    // A list was published once; before that a load alerts nothing, unless a join asked it to.
    bool _loadedOnce = false;
    bool _alertOnLoad = false;
    // A load was asked for while one ran: one more load follows it.
    bool _loadAgain = false;
    // Orders whose link is on its way, and the ticket to try next for those told of meanwhile.
    QSet<QString> _linking;
    QHash<QString, std::pair<QString, std::optional<qint64>>> _linkAfter;
    QString _institutionToken;
    QMetaObject::Connection _joined;
    state::Subscription _renewal;
    state::Subscription _logout;
    state::Subscription _delivered;
    // The loads the channel's events and joins ask for: one at a time, those asked meanwhile make
    // one more. Last: it goes first, before what its loads use.
    MergedReads _reloads{QStringLiteral("QrNotifier: a reload"), [this] { return loadOrders(); }};
};

// The one QrNotifier of the run, for the QR screens and the home screen.
extern const state::Provider<QrNotifier> qrNotifierProvider;
// True when start-up registered what the QR holder needs.
bool qrOrdersAvailable();

}  // namespace quenla
