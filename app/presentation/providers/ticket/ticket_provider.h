#pragma once

#include "core/utils/kopecks.h"
#include "core/utils/logger.h"
#include "data/models/promotion.h"
#include "data/repositories/ticket_repository.h"
#include "domain/tickets/runner_delta_calculator.h"
#include "domain/usecases/tickets/ticket_use_cases.h"
#include "presentation/providers/client_provider.h"
#include "presentation/providers/product_provider.h"
#include "presentation/providers/session_source_provider.h"
#include "presentation/providers/ticket/ticket_state.h"
#include "services/session/shift_hold.h"
#include "services/terminals/one_shot_signal.h"
#include "state/provider.h"
#include "state/state_notifier.h"

#include <QCoroTask>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quenla {

// A ticket creation under way, for the callers that wait on it.
struct TicketCreation {
    // What it makes: a ticket of this kind at this table.
    QString type;
    std::optional<qint64> tableId;
    OneShotSignal finished;
    // The created ticket; none when the creation failed.
    std::optional<TicketModel> ticket;
};

// Why no ticket may be opened and no money taken now: the message key, and whether an open
// shift would lift it for a staff member who may open one ("Open shift" is offered then).
struct SaleRefusal {
    QString key;
    bool offersOpenShift = false;
    bool operator==(const SaleRefusal&) const = default;
};

// Why this session may not open a ticket now: a role without the right, or no open shift (then
// "Open shift" is offered to whom may open one). The store's guard; also the rule of a view that
// has no store.
std::optional<SaleRefusal> ticketOpeningRefusalOf(const std::optional<SessionContext>& session);

// ---- ticket-level edits: types ----
// The answer of an excise stamp check: a failure text, or whether the stamp was used.
struct ExciseStampCheck {
    std::optional<QString> error;
    bool isUsed = false;
    bool operator==(const ExciseStampCheck&) const = default;
};
// ---- end ticket-level edits: types ----

// Named arguments of a line added to the open ticket.
struct TicketLineOptions {
    QString amountType = QStringLiteral("piece");
    bool hasModifiers = false;
    bool isWeightGoods = false;
    std::optional<qint64> workShop{};
    // The line's own uuid: it goes in as a line of its own under it, never merged into another,
    // and a ticket that holds it already gets nothing.
    std::optional<QString> uuid{};
};

// The single owner of the open ticket and the loaded list. Every screen changes tickets
// through it. Line edits show at once and put back exactly what they changed when the
// repository refuses; N+M gifts are re-balanced on the line's guest after a plain line edit.
// Failures go into `error` of the state; no operation throws for a failure it is given.
class TicketNotifier : public state::StateNotifier<TicketState> {
public:
    using Catalogue = state::StateNotifier<ProductState>;
    using Promotions = state::StateNotifier<QList<Promotion>>;

    // Money taken for a ticket that is not completed yet (a card charge, a certificate hold), the
    // notice that names it and the way out, and the discount and points it was taken with.
    struct MoneyTaken {
        money::Kopecks amount;
        QString notice;
        double discountPercent = 0;
        money::Kopecks bonus{};
    };
    struct Sources {
        CreateTicketUseCase* createTicket = nullptr;
        GetTicketsUseCase* getTickets = nullptr;
        GetTicketByIdUseCase* getTicketById = nullptr;
        CompleteTicketUseCase* completeTicket = nullptr;
        SendToRunnersUseCase* sendToRunners = nullptr;
        DeleteTicketUseCase* deleteTicket = nullptr;
        RefundTicketUseCase* refundTicket = nullptr;
        GetPendingSyncCountUseCase* pendingSyncCount = nullptr;
        // Asked at each call that needs the repository itself.
        std::function<TicketRepository&()> repository;
        SessionSource* session = nullptr;
        ClientHolder* clients = nullptr;
        Catalogue* catalogue = nullptr;
        Promotions* promotions = nullptr;
        // ---- ticket-level edits: sources ----
        // What the kitchen already has, and the back office's runner history.
        RunnerDeltaCalculator* runners = nullptr;
        TicketRemoteDataSource* remote = nullptr;
        // ---- end ticket-level edits: sources ----
        // ---- closing: sources ----
        // The till's own copies, for what is paid with bonus points.
        TicketLocalDataSource* local = nullptr;
        // ---- end closing: sources ----
        // What was taken for a ticket; none: nothing is ever refused for it.
        std::function<std::optional<MoneyTaken>(const TicketModel&)> moneyTaken;
        // Tells of each completed logout (the auth service's); none: the store never hears of one.
        std::function<state::Subscription(std::function<void()>)> onLoggedOut;
        // Asks the back office afresh whether it still holds the session's open shift; none:
        // never asked, the shift kept here stands.
        std::function<QCoro::Task<ShiftStanding>()> shiftStanding;
        // Told when a completion this till owed settled (see TicketRepository::ClosingSettled),
        // after the store took the ticket as the back office holds it.
        std::function<void(const TicketRepository::ClosingSettled&)> closingSettled;
    };

    using LineOptions = TicketLineOptions;

    explicit TicketNotifier(Sources sources);
    ~TicketNotifier() override;

    // Loading and choosing.
    [[nodiscard]] QCoro::Task<void> loadTickets();
    [[nodiscard]] QCoro::Task<void> loadTicketById(QString uuid);
    [[nodiscard]] QCoro::Task<void> selectTicket(TicketModel ticket);
    [[nodiscard]] QCoro::Task<void> refreshCurrentTicket();
    // How a ticket shown here stands against the back office's own copy.
    enum class BackOfficeCheck { same, changed, closed, unread, failed };
    // Reads the ticket from the back office, whatever waits here for the replay. Paid or
    // cancelled there: `closed`, the fresh copy kept and shown, marked closed elsewhere. Its
    // lines or its total differ from `shown` (not compared while edits wait here): `changed`, the
    // fresh copy kept and shown. Offline, a ticket the back office does not hold yet, or a read
    // that never reached it: `unread`, and nothing changes; a reachable back office that
    // answered with an error or none in time: `failed`.
    [[nodiscard]] QCoro::Task<BackOfficeCheck> checkWithBackOffice(TicketModel shown);
    // The open ticket read again from the back office; taken when it differs and nothing was
    // changed here meanwhile.
    [[nodiscard]] QCoro::Task<void> refreshFromBackOffice();
    // The list from the back office only; false (list kept) when it cannot be had.
    [[nodiscard]] QCoro::Task<bool> refreshTicketsStrict();
    // Why the signed-in staff member may not open a ticket now, or nothing: a role without the
    // right, or no open shift in the session. What a tap asks before it offers a table or a type.
    std::optional<SaleRefusal> openingRefusal() const;
    // The guard of every road that opens a ticket or takes money: an open shift in the session
    // (offline too: the shift kept here), which the back office, when it can be asked, still
    // holds. A shift it holds no more is refused for good (the session learns it is closed).
    [[nodiscard]] QCoro::Task<std::optional<SaleRefusal>> saleRefusal();
    // The guard of every road that opens a ticket, a creation or a split: the role's right
    // (openingRefusal), then the shift (saleRefusal). Nothing when the ticket may be opened.
    [[nodiscard]] QCoro::Task<std::optional<SaleRefusal>> ticketOpeningGuard();
    // The refusal that ended the last creation or split, none when it was made or failed otherwise.
    std::optional<SaleRefusal> lastRefusal() const { return _lastRefusal; }
    // One creation at a time: a call while one of the same kind at the same table runs waits for
    // it and gets its ticket (none when it failed; a refusal of the role or the shift leaves its
    // key as the error and in `lastRefusal`); one of another kind or table waits for it to end,
    // then makes its own.
    [[nodiscard]] QCoro::Task<std::optional<TicketModel>> createSimpleTicket(
        QString ticketNumber, QString type, std::optional<qint64> tableId = std::nullopt,
        std::optional<QString> tableLabel = std::nullopt);

    bool isCurrentTicketEditable() const;
    static bool isTicketEditable(const TicketModel& ticket);

    // Lines of the current ticket. The uuid of the line that now holds the product, or none.
    [[nodiscard]] QCoro::Task<std::optional<QString>> addProductToCurrentTicket(qint64 productId, qint64 quantity,
                                                                               QString title, double price,
                                                                               LineOptions options = {});
    [[nodiscard]] QCoro::Task<bool> changeProductQuantity(qint64 quantity, QString productUuid);
    [[nodiscard]] QCoro::Task<bool> removeProduct(QString productUuid);
    [[nodiscard]] QCoro::Task<bool> addModifiersToProduct(QList<ModifierPayload> modifiers, QString productUuid);

    // "Cannot modify a PAID ticket".
    static QString refusalText(TicketStatus status);

    // ---- ticket-level edits ----
    // Optimistic: shown at once on the current and listed copies, put back on failure.
    [[nodiscard]] QCoro::Task<bool> changeClient(QString ticketUuid, std::optional<qint64> clientId);
    // Why `client` may not become the ticket's: money taken for the ticket stands and the
    // client's personal discount would take the amount to pay below it (the notice that names
    // the money); none when it may. Every road that gives a ticket a client asks before it
    // changes anything. Taking a client away only raises the amount.
    std::optional<QString> clientRefusal(const QString& ticketUuid, const ClientModel& client) const;
    // Confirmed: applied only when the repository succeeds.
    [[nodiscard]] QCoro::Task<bool> changeComment(QString ticketUuid, QString comment);
    // No label: the moved ticket has none.
    [[nodiscard]] QCoro::Task<bool> changeTable(qint64 tableId, QString ticketUuid,
                                                std::optional<QString> newTableLabel = std::nullopt);
    // An empty list on failure.
    [[nodiscard]] QCoro::Task<QList<TicketStaffModel>> getStaffList();
    // Never touches the state.
    [[nodiscard]] QCoro::Task<ExciseStampCheck> checkExciseStamp(QString exciseStamp, QString ticketUuid);
    [[nodiscard]] QCoro::Task<bool> openBottle(QString exciseStamp, QString productUuid, QString ticketUuid);
    // The answer; none on failure. A split opens a ticket: refused, like a creation, by the
    // opening guard (its key in `lastRefusal`). The list is reloaded in the background.
    [[nodiscard]] QCoro::Task<std::optional<SplitTicketResponse>> splitTicket(SplitTicketPayload payload,
                                                                             QString ticketUuid);
    // Optimistic; refused for a closed ticket, the only guest, or a guest with lines.
    [[nodiscard]] QCoro::Task<bool> deleteGuest(QString guestUuid);
    // The lines the kitchen does not have yet (all of them on the first send). The ticket must
    // be the current one. The bookkeeping is put back when the send fails.
    [[nodiscard]] QCoro::Task<bool> sendToRunners(QString ticketUuid, std::optional<QString> comment = std::nullopt);
    // The same, giving the one list that was sent and recorded (empty when nothing was new), or
    // none when the send failed.
    [[nodiscard]] QCoro::Task<std::optional<QList<RunnerProductPayload>>> sendNewLinesToRunners(
        QString ticketUuid, std::optional<QString> comment = std::nullopt);
    // True while the ticket's changes (a kitchen send among them) wait here for the replay.
    bool waitsForReplay(const QString& ticketUuid) const;
    // True when the last split, refund, table move or field edit of the ticket lost its answer
    // and the back office could not be asked whether it was made: it may have been.
    bool outcomeUnknown(const QString& ticketUuid) const { return _outcomeUnknown.contains(ticketUuid); }
    // The error status the back office answered that change with; none when no answer came.
    std::optional<int> unknownOutcomeStatus(const QString& ticketUuid) const { return _outcomeUnknown.value(ticketUuid); }
    // True when the last field edit of the ticket (comment, line comment, type, staff, client,
    // table) succeeded kept on this till for the replay, not yet at the back office; the holder
    // said so ("ticketPanel.changeKept").
    bool editKept(const QString& ticketUuid) const { return _kept.contains(ticketUuid); }
    // True while the replay keeps a kitchen send of the ticket that may have reached the back
    // office already; it reads it back before it sends it again.
    bool kitchenSendUnconfirmed(const QString& ticketUuid) const;
    // ---- end ticket-level edits ----

    // ---- guest and line edits ----
    // Shown at once and taken back when the repository refuses; a refusal before the call
    // (no ticket, a closed ticket, an unknown guest, line or modifier) changes nothing. An
    // answer touches the current ticket only while it is still the ticket the edit was made on.
    // A new guest shows under a temporary id until the repository gives it its own.
    [[nodiscard]] QCoro::Task<bool> addGuest();
    [[nodiscard]] QCoro::Task<bool> moveProductToGuest(QString productUuid, QString sourceGuestUuid,
                                                       QString targetGuestUuid);
    [[nodiscard]] QCoro::Task<bool> removeModifierFromProduct(QString modifierUuid, QString productUuid);
    // A quantity below 1 is refused silently.
    [[nodiscard]] QCoro::Task<bool> changeModifierQuantity(QString modifierUuid, QString productUuid,
                                                           qint64 quantity);
    // An empty comment clears it.
    [[nodiscard]] QCoro::Task<bool> changeProductComment(QString comment, QString productUuid);
    // ---- end guest and line edits ----

    // ---- closing ----
    // Changes of a whole ticket and its end. Each raises `isLoading` while the call runs and
    // leaves the failure's text in `error`; an answer changes only the ticket it names (the
    // current one while its uuid still matches, else the listed copy).
    // A refusal keeps the old type.
    [[nodiscard]] QCoro::Task<bool> changeTicketType(TicketType type);
    [[nodiscard]] QCoro::Task<bool> changeStaff(qint64 staffId, QString ticketUuid);
    // The completed ticket is merged into its current copy (made current when none is); the list
    // reload starts before it returns.
    [[nodiscard]] QCoro::Task<bool> completeTicket(QString ticketId, QString ticketType, QString payType,
                                                   bool isFiscal,
                                                   std::optional<QList<PaymentLine>> payments = std::nullopt,
                                                   double discountPercent = 0,
                                                   std::optional<qint64> clientId = std::nullopt,
                                                   bool moneyTaken = false);
    // The ticket was closed at the back office by another sale or a cancel when this till went
    // to pay it (the check at "Pay", a completion, or a completion it owed): nothing of this
    // till's sale is counted there.
    bool closedElsewhere(const QString& ticketUuid) const { return _closedElsewhere.contains(ticketUuid); }
    // The ticket this till's sale has just paid, still open in the panel, for the one who paid
    // it (`userId`): another ticket opened, or a ticket paid earlier, is not.
    bool paidJustNow(const QString& ticketUuid, qint64 userId) const;
    // A completion of the ticket waits for the replay: closed here, not yet held there.
    bool completionOwed(const QString& ticketUuid) const;
    // The amount paid with points, on the current ticket of that uuid and on the stored copy.
    // Never fails towards the caller.
    void rememberPointsPayment(const QString& ticketUuid, double amount);
    // The ticket as the store holds it (open or listed), else the till's own stored copy; a
    // ticket made offline that the replay delivered since is found under its new uuid; none
    // when neither has it.
    std::optional<TicketModel> known(const QString& ticketUuid) const;
    // The notice of the money taken for the ticket while it stands: no cancel or split then.
    std::optional<QString> moneyTakenNotice(const TicketModel& ticket) const { return _moneyTakenRefusal(ticket, std::nullopt); }
    // The refund made, or none; on success the list (and the ticket when current) is read again.
    [[nodiscard]] QCoro::Task<std::optional<TicketRefundModel>> refundTicket(
        QString ticketUuid, QString reasonType, std::optional<QString> comment, QList<RefundProductPayload> products,
        std::optional<QString> refundUuid);
    // Cancels; the ticket stays current until `clearCurrentTicket`.
    [[nodiscard]] QCoro::Task<bool> deleteTicket(QString ticketUuid, std::optional<QString> comment = std::nullopt,
                                                 QString reason = QStringLiteral("staff_mistake"));
    void clearCurrentTicket();
    // ---- end closing ----

    // ---- order step ----
    // Makes the current ticket's guest of that uuid current; the given guest itself when the
    // ticket has no such guest or there is no ticket.
    void setCurrentGuest(const TicketGuestModel& guest);
    // What the kitchen already has, and the back office's runner history, for the order step;
    // none in a store built without them.
    RunnerDeltaCalculator* runners() const { return _sources.runners; }
    TicketRemoteDataSource* remote() const { return _sources.remote; }
    // ---- end order step ----

protected:
    // The line editors share one step that rewrites each guest's lines of the current ticket.
    using GuestEdit = std::function<QList<TicketProductModel>(const TicketGuestModel&)>;
    void _editLines(const GuestEdit& edit);
    void _addProductToState(const TicketProductModel& line);
    void _updateProductQuantityInState(const QString& uuid, qint64 quantity);
    void _removeProductFromState(const QString& uuid);
    void _replaceProductUuidInState(const QString& tempUuid, const TicketProductModel& stored);
    void _addModifiersToProductInState(const QString& productUuid, const QList<TicketModifierModel>& modifiers);
    void _replaceOptimisticModifiers(const QString& productUuid, const QStringList& optimistic,
                                     const QList<TicketModifierModel>& confirmed);
    void _removeOptimisticModifiersFromProduct(const QString& productUuid, const QStringList& optimistic);
    // Puts the line back at the end of its guest's lines.
    void _restoreLine(const QString& guestUuid, const TicketProductModel& line);

    // Whether the ticket an edit would leave (none: a count past qint64) keeps its totals to the
    // cent; when not, the refusal is published and the caller changes nothing.
    bool _sumsWithinLimits(const std::optional<TicketModel>& next);

    std::optional<TicketProductModel> _line(const QString& productUuid) const;
    std::optional<QString> _lineGuest(const QString& productUuid) const;

    QCoro::Task<std::optional<QString>> _addProduct(qint64 productId, qint64 quantity, QString title, double price,
                                                    LineOptions options);
    QCoro::Task<bool> _changeQuantity(qint64 quantity, QString productUuid);
    QCoro::Task<bool> _removeProduct(QString productUuid);
    // Edits of one line go out one at a time, in the order they were made: the caller's turn
    // comes when the edit before it has its answer. Each turn is given back by
    // `_releaseLine` (it may run the next edit at once).
    QCoro::Task<std::shared_ptr<OneShotSignal>> _lineQueue(QString productUuid);
    void _releaseLine(const QString& productUuid, const std::shared_ptr<OneShotSignal>& turn);
    // After a refused edit that no later edit of the line follows: the line as the repository
    // holds it, or `fallback` when it cannot be read. None when the line is gone there.
    QCoro::Task<std::optional<TicketProductModel>> _rereadLine(QString ticketUuid, QString productUuid,
                                                               std::optional<TicketProductModel> fallback);
    // Keeps the N+M free units of the product right on the guest (the current one by default).
    QCoro::Task<void> _balanceGifts(qint64 productId, std::optional<QString> guestUuid = std::nullopt);

    void _selectLoadedTicket(const TicketModel& ticket);
    // The back office's copy of a ticket replaces the till's: in the list, the cache and, with
    // no line edit under way, the open ticket.
    void _takeFresh(const TicketModel& fresh);
    // The ticket as the back office holds it; nullopt when it cannot be read (logged).
    QCoro::Task<std::optional<TicketModel>> _readBackOffice(QString uuid);
    // A copy of a ticket completed here that reads open (an older or disagreeing copy) keeps the
    // completed state; the disagreement is logged and that ticket is read again once.
    TicketModel _keepCompleted(const TicketModel& read);
    QList<TicketModel> _keepCompleted(QList<TicketModel> list);
    QCoro::Task<void> _rereadCompleted(QString uuid);
    // Moves the kitchen memory of tickets made offline to the uuids they were synced under.
    void _followSyncedTickets(const QList<TicketModel>& list);
    // The replay brought a ticket made here to the back office: the open ticket and the list take
    // its new uuid at once, so the next edit addresses the ticket the back office holds.
    void _adoptDelivered(const QString& localUuid, const TicketModel& delivered);
    QCoro::Task<void> _updatePendingSyncCount();

    // ---- guest and line edits: helpers ----
    // "temp-guest-<ms>", by the same clock rule as `_temporaryId`.
    QString _temporaryGuestId();
    // Sets the quantity of modifier `modifierUuid` on every line `productUuid`.
    void _setModifierQuantity(const QString& productUuid, const QString& modifierUuid, qint64 quantity);
    // ---- end guest and line edits: helpers ----
    // "temp-<ms>-<product id>"; the milliseconds never repeat within the process.
    QString _temporaryId(const QString& prefix, qint64 id);
    void _setError(const QString& error);
    // Ends a creation or split refused by the guard: the refusal is kept for `lastRefusal` and its
    // key is the error.
    void _refuseOpening(const SaleRefusal& refusal);
    // Keeps whether a change of the ticket ended with an unknown outcome (`failure`), or not.
    void _noteOutcome(const QString& ticketUuid, const Failure* failure);
    // After a field edit that succeeded: whether the repository keeps it (its deferred key
    // `field`) for the replay; said when it does.
    void _noteKept(const QString& ticketUuid, const QString& field);
    // While money taken for `ticket` stands: its notice when the change would cancel or split the
    // ticket (`after` none) or leave it below the amount taken; none when the change may go.
    // `discountAfter`: a discount the change brings, counted when larger than the one the money
    // was taken with.
    std::optional<QString> _moneyTakenRefusal(const TicketModel& ticket, const std::optional<TicketModel>& after,
                                               double discountAfter = 0) const;
    // Whether the ticket may be edited; when not, logs `refusedLog` with its status and shows
    // the refusal.
    bool _mayEdit(const TicketModel& ticket, const QString& refusedLog);
    // The current ticket when it may be edited; without one logs `noTicketLog`.
    std::optional<TicketModel> _editableTicket(const QString& noTicketLog, const QString& refusedLog);
    void _setLoading(bool loading, bool clearError);

    Sources _sources;
    std::shared_ptr<TicketCreation> _creationCompleter;
    std::optional<SaleRefusal> _lastRefusal;
    // The tickets whose completion is under way: a second one of the same ticket is refused.
    QSet<QString> _completing;
    // The tickets completed on this till, as completed, by uuid; and those read again once since.
    QHash<QString, TicketModel> _completedHere;
    QSet<QString> _rereadAfterDisagreement;
    bool _balancing = false;
    // The last edit of each line still under way, by line uuid.
    QHash<QString, std::shared_ptr<OneShotSignal>> _lineQueues;
    // The client changes of a ticket while any is under way: each by its turn with the client it
    // shows, and the client of the latest change taken (or the one before them all).
    struct ClientChanges {
        quint64 begun = 0;
        QMap<quint64, std::optional<qint64>> running;
        quint64 takenTurn = 0;
        std::optional<qint64> taken;
    };
    QHash<QString, ClientChanges> _clientChanges;
    qint64 _lastTempMs = 0;
    // Moves on at each logout: an answer of an earlier session changes nothing shown.
    quint64 _session = 0;
    // Tickets this till cancelled or closed as paid, this session.
    QSet<QString> _cancelledHere;
    // By ticket: the error status the change of unknown outcome was answered with, if any.
    QHash<QString, std::optional<int>> _outcomeUnknown;
    QSet<QString> _kept;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    Logger _log{QStringLiteral("TicketProvider")};
    state::Subscription _loggedOut;
    state::Subscription _delivered;
    state::Subscription _closings;
    QSet<QString> _closedElsewhere;
    // The ticket the last sale completed and who sold it, while it stays the open ticket.
    struct PaidJustNow {
        QString uuid;
        qint64 userId = 0;
    };
    std::optional<PaidJustNow> _paidJustNow;
    state::Subscription _paidJustNowWatch;
    // The register's open shift as last seen; its end takes its ticket off the panel.
    std::optional<qint64> _openShift;
    state::Subscription _shiftWatch;
    void _followShift(const std::optional<SessionContext>& session);
    // The back office closed the ticket by another sale or a cancel: its copy is taken and marked.
    void _takeClosedElsewhere(const TicketModel& there);
    // A copy read from the back office closes a ticket this till held open and did not close:
    // it was paid or cancelled at another till, and reads so here.
    // `held`: the status this till holds it in, none when it holds no copy.
    void _noteClosedThere(const TicketModel& read, std::optional<TicketStatus> held);
    void _noteClosedThere(const TicketModel& read);
    // Open tickets that took the uuid of their delivery, until the list's copy completes them.
    QSet<QString> _adopted;
};

// The service locator's use cases and repository, the session, the customer, catalogue and
// promotion holders of the container.
std::shared_ptr<TicketNotifier> makeTicketNotifier(state::ProviderContainer& container);

extern const state::Provider<TicketNotifier> ticketProvider;

}  // namespace quenla
