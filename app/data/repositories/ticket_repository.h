#pragma once

#include "core/errors/exceptions.h"
#include "core/errors/failed_request.h"
#include "core/errors/failures.h"
#include "core/network/change_road.h"
#include "core/utils/clock.h"
#include "core/utils/logger.h"
#include "data/datasources/local/ticket_local_data_source.h"
#include "data/datasources/local/unsettled_entries.h"
#include "data/datasources/remote/ticket_remote_data_source.h"
#include "data/models/completion_evidence.h"
#include "data/models/payment_line.h"
#include "data/models/ticket_model.h"
#include "data/repositories/ticket_there_reader.h"
#include "state/state_notifier.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

namespace quenla {

class NetworkInfoService;

// The owner record of the till, read afresh on every call: {"institution": token or null,
// "cashRegisterId": integer or null, "staffId": integer or null}.
using OwnerRecordProvider = std::function<QCoro::Task<QJsonObject>()>;

// The offline-first store of tickets the rest of the till edits tickets through. Every
// operation returns a failure or the value; none throws.
class TicketRepository {
public:
    virtual ~TicketRepository() = default;

    // Reading and creating.
    [[nodiscard]] virtual QCoro::Task<Result<QList<TicketModel>>> getTickets(
        std::optional<QString> status = std::nullopt, std::optional<QDateTime> startDate = std::nullopt,
        std::optional<QDateTime> endDate = std::nullopt) = 0;
    // The back office's list as it came, never the cache.
    [[nodiscard]] virtual QCoro::Task<Result<QList<TicketModel>>> getTicketsStrict() = 0;
    [[nodiscard]] virtual QCoro::Task<Result<TicketModel>> getTicketById(QString ticketUuid) = 0;
    [[nodiscard]] virtual QCoro::Task<Result<int>> getPendingSyncCount() = 0;
    // The back office's own copy of a ticket it holds, never the cache; none for a ticket whose
    // changes are kept here (offline, waiting for the replay), for a copy read while a change of
    // this till to the ticket was on its way, or when the read fails.
    [[nodiscard]] virtual QCoro::Task<std::optional<TicketModel>> readBackOffice(QString ticketUuid) {
        (void)ticketUuid;
        co_return std::nullopt;
    }
    // The back office's own copy read whatever waits here for the replay or is on its way from
    // this till (`editsWait` says so: its lines may differ from this till's for now). `unreachable` when the till is offline, the
    // ticket is one made here the back office does not hold yet, or the read did not reach it;
    // `failed` when a reachable back office answered the read with an error or none.
    struct BackOfficeCopy {
        enum class Outcome { read, unreachable, failed };
        Outcome outcome = Outcome::unreachable;
        std::optional<TicketModel> ticket;
        bool editsWait = false;
    };
    [[nodiscard]] virtual QCoro::Task<BackOfficeCopy> readBackOfficeCopy(QString ticketUuid) {
        (void)ticketUuid;
        co_return BackOfficeCopy{};
    }
    // True while changes to the ticket are kept here for the replay (the back office has not
    // got them yet).
    virtual bool waitsForReplay(const QString& ticketUuid) const = 0;
    // True while a field edit of the ticket is kept here for the replay: `field` is its deferred
    // key ("comment", "clientId", "staffId", "type", "tableId", "productComment_<guest>_<line>").
    virtual bool fieldEditWaits(const QString& ticketUuid, const QString& field) const {
        (void)ticketUuid;
        (void)field;
        return false;
    }
    // True while the replay keeps a kitchen send of the ticket that may have reached the back
    // office: it reads that back before it sends anything of it again.
    virtual bool kitchenSendUnconfirmed(const QString& ticketUuid) const {
        (void)ticketUuid;
        return false;
    }
    [[nodiscard]] virtual QCoro::Task<Result<TicketModel>> createTicket(QString type, QString number,
                                                                        std::optional<qint64> tableId) = 0;

    // Guests and lines.
    [[nodiscard]] virtual QCoro::Task<Result<TicketGuestModel>> addGuest(QString ticketUuid) = 0;
    [[nodiscard]] virtual QCoro::Task<Result<void>> deleteGuest(QString guestUuid, QString ticketUuid) = 0;
    // `uuid`: the line's own, given by the caller (a repeat under it is the same line); none makes one.
    [[nodiscard]] virtual QCoro::Task<Result<TicketProductModel>> addProductToGuest(
        QString ticketUuid, QString guestUuid, qint64 productId, QString title, double price, qint64 quantity,
        std::optional<QString> comment, std::optional<qint64> workShop, bool isWeightGoods, QString amountType,
        std::optional<QString> uuid = std::nullopt) = 0;
    [[nodiscard]] virtual QCoro::Task<Result<TicketProductModel>> changeProductQuantity(QString guestUuid,
                                                                                      QString productUuid,
                                                                                      qint64 quantity,
                                                                                      QString ticketUuid) = 0;
    [[nodiscard]] virtual QCoro::Task<Result<void>> deleteProduct(QString guestUuid, QString productUuid,
                                                                  QString ticketUuid) = 0;
    // Online only.
    [[nodiscard]] virtual QCoro::Task<Result<TicketProductModel>> moveProductToGuest(QString productUuid,
                                                                                   QString sourceGuestUuid,
                                                                                   QString targetGuestUuid,
                                                                                   QString ticketUuid) = 0;

    // Modifiers of one line.
    [[nodiscard]] virtual QCoro::Task<Result<QList<TicketModifierModel>>> addModifiers(
        QString ticketUuid, QString guestUuid, QString productUuid, QList<ModifierPayload> modifiers) = 0;
    [[nodiscard]] virtual QCoro::Task<Result<void>> removeModifier(QString ticketUuid, QString guestUuid,
                                                                   QString productUuid, QString modifierUuid) = 0;
    [[nodiscard]] virtual QCoro::Task<Result<void>> changeModifierQuantity(QString ticketUuid, QString guestUuid,
                                                                           QString productUuid, QString modifierUuid,
                                                                           qint64 quantity) = 0;

    // Fields. In local mode these record a deferred field edit instead of a queued operation.
    [[nodiscard]] virtual QCoro::Task<Result<TicketProductModel>> changeProductComment(QString ticketUuid,
                                                                                     QString guestUuid,
                                                                                     QString productUuid,
                                                                                     qint64 quantity,
                                                                                     QString comment) = 0;
    [[nodiscard]] virtual QCoro::Task<Result<TicketModel>> changeComment(QString ticketUuid, QString comment) = 0;
    [[nodiscard]] virtual QCoro::Task<Result<TicketModel>> changeClient(QString ticketUuid,
                                                                        std::optional<qint64> clientId) = 0;
    [[nodiscard]] virtual QCoro::Task<Result<TicketModel>> changeStaff(QString ticketUuid, qint64 staffId) = 0;
    [[nodiscard]] virtual QCoro::Task<Result<TicketModel>> changeType(QString ticketUuid, QString type) = 0;
    // Online only.
    [[nodiscard]] virtual QCoro::Task<Result<TicketModel>> changeTable(QString ticketUuid, qint64 tableId) = 0;

    // Closing, cancelling and kitchen sends work offline too (recorded for the replay). A
    // completion of money taken here (`moneyTaken`: a card charged, a certificate hold) is owed
    // from the start: answered busy or not at all and not made, it is kept owed, closed here, and
    // goes again soon.
    [[nodiscard]] virtual QCoro::Task<Result<TicketModel>> completeTicket(
        QString ticketUuid, QString ticketType, QString payType, bool isFiscal,
        std::optional<QList<PaymentLine>> payments, double discountPercent, std::optional<qint64> clientId,
        bool printTicket, bool shouldBeFiscalByQueue, bool moneyTaken = false) = 0;
    [[nodiscard]] virtual QCoro::Task<Result<void>> deleteTicket(QString ticketUuid, std::optional<QString> comment,
                                                                 QString reason) = 0;
    [[nodiscard]] virtual QCoro::Task<Result<void>> sendToRunners(
        QString ticketUuid, std::optional<QString> comment,
        std::optional<QList<RunnerProductPayload>> products) = 0;
    // These need the back office.
    [[nodiscard]] virtual QCoro::Task<Result<TicketRefundModel>> refundTicket(
        QString ticketUuid, QString reasonType, std::optional<QString> comment, QList<RefundProductPayload> products,
        std::optional<QString> refundUuid) = 0;
    [[nodiscard]] virtual QCoro::Task<Result<SplitTicketResponse>> splitTicket(SplitTicketPayload payload,
                                                                             QString ticketUuid) = 0;
    [[nodiscard]] virtual QCoro::Task<Result<void>> openBottle(QString exciseStamp, QString productUuid,
                                                               QString ticketUuid) = 0;
    [[nodiscard]] virtual QCoro::Task<Result<bool>> checkExciseStamp(QString exciseStamp, QString ticketUuid) = 0;
    [[nodiscard]] virtual QCoro::Task<Result<QList<TicketStaffModel>>> getStaffList() = 0;

    // Sends what was done to pending tickets while they were local-only; the value is the
    // number of tickets and field-edit sets synced. One run at a time in the process: a call
    // while one goes on waits for it and gets its outcome.
    [[nodiscard]] virtual QCoro::Task<Result<int>> syncPendingTickets() = 0;
    // Pending tickets the last replay held back because no owner record was stored for them.
    [[nodiscard]] virtual QStringList heldTickets() const = 0;
    // What the back office refused in replays of this process, one text per ticket: "<number>: <message>".
    virtual QStringList refusals() const { return {}; }
    // A sale whose completion the back office refuses for good: it stays owed until a person
    // chooses what becomes of it.
    struct SaleThatCannotGo {
        QString ticketUuid;
        QString number;
        QString reason;            // the back office's words
        bool linesRefused = false; // lines of it were refused: it may go without them
        QStringList lines;         // what was sold: "<quantity> × <title>" each
        // Not refused but not taken either since this moment (ISO-8601, UTC), past the bound a
        // passing fault is over by; empty for a refusal.
        QString unsentSince;
        bool operator==(const SaleThatCannotGo&) const = default;
    };
    // The sales the last replay found held so.
    virtual QList<SaleThatCannotGo> salesThatCannotGo() const { return {}; }
    // The sale goes without its refused lines in the next replay; the refusals stay on record.
    // False for a sale not held for its lines. Never throws.
    virtual bool sendWithoutRefusedLines(const QString& ticketUuid) {
        Q_UNUSED(ticketUuid);
        return false;
    }
    // The sale leaves the replay for a person: its ticket, completion and why, with `reason`,
    // stay on the till ("aside_<uuid>"). False when it was not held or not stored. Never throws.
    virtual bool setAsideForAPerson(const QString& ticketUuid, const QString& reason) {
        Q_UNUSED(ticketUuid);
        Q_UNUSED(reason);
        return false;
    }
    // The sales set aside for a person, as stored.
    virtual QList<QJsonObject> salesSetAside() const { return {}; }
    // A ticket the replay brought to the back office: the uuid it had here and the back
    // office's copy. Told once the ticket has left the queue.
    using DeliveredListener = std::function<void(const QString& localUuid, const TicketModel& delivered)>;
    [[nodiscard]] virtual state::Subscription onTicketDelivered(DeliveredListener listener) {
        (void)listener;
        return {};
    }
    // A completion this till owed the back office settled, online or in the replay: the back
    // office holds it now, or it had the ticket closed by another sale or a cancel meanwhile
    // (`closedElsewhere`; `there` is its copy, cached here now). `number` is the ticket's here.
    struct ClosingSettled {
        QString ticketUuid;
        QString number;
        bool closedElsewhere = false;
        TicketModel there;
    };
    using ClosingListener = std::function<void(const ClosingSettled&)>;
    [[nodiscard]] virtual state::Subscription onClosingSettled(ClosingListener listener) {
        (void)listener;
        return {};
    }
    // A completion of the ticket is kept for the replay: closed here, not yet held there.
    virtual bool completionOwed(const QString& ticketUuid) const {
        (void)ticketUuid;
        return false;
    }
    // Sends now every completion kept owed for money taken here (a card charged, a certificate
    // held), each through the gate of kept sales: at start-up, with the stored login, before the
    // lock screen is passed. Never throws.
    virtual void sendOwedCompletions() {}
};

// Asked before kept sales go to the back office: true when they may go now (a shift it holds).
using KeptSalesGate = std::function<QCoro::Task<bool>()>;

// An edit goes to the back office first and then into the cache, or, when the ticket is in
// local mode (`_localOnly`), into the cache only, recorded for the replay. The class is
// split over ticket_repository*.cpp by group of operations.
class TicketRepositoryImpl : public TicketRepository {
public:
    TicketRepositoryImpl(OwnerRecordProvider currentOwnerRecord, TicketLocalDataSource& local,
                         NetworkInfoService& network, OperationQueueBox& queue, TicketRemoteDataSource& remote);

    // Who sells now and in which shift ("staff:<id>|shift:<id>"); a new ticket whose creation was
    // kept unsettled is taken up only by a sale of the same scope. None: one scope for all.
    void setSaleScope(std::function<QString()> scope) { _saleScope = std::move(scope); }

    QCoro::Task<Result<QList<TicketModel>>> getTickets(std::optional<QString> status = std::nullopt,
                                                       std::optional<QDateTime> startDate = std::nullopt,
                                                       std::optional<QDateTime> endDate = std::nullopt) override;
    QCoro::Task<Result<QList<TicketModel>>> getTicketsStrict() override;
    QCoro::Task<Result<TicketModel>> getTicketById(QString ticketUuid) override;
    QCoro::Task<Result<int>> getPendingSyncCount() override;
    QCoro::Task<std::optional<TicketModel>> readBackOffice(QString ticketUuid) override;
    QCoro::Task<BackOfficeCopy> readBackOfficeCopy(QString ticketUuid) override;
    bool waitsForReplay(const QString& ticketUuid) const override;
    bool kitchenSendUnconfirmed(const QString& ticketUuid) const override;
    bool fieldEditWaits(const QString& ticketUuid, const QString& field) const override;
    QCoro::Task<Result<TicketModel>> createTicket(QString type, QString number, std::optional<qint64> tableId) override;

    QCoro::Task<Result<TicketGuestModel>> addGuest(QString ticketUuid) override;
    QCoro::Task<Result<void>> deleteGuest(QString guestUuid, QString ticketUuid) override;
    QCoro::Task<Result<TicketProductModel>> addProductToGuest(QString ticketUuid, QString guestUuid, qint64 productId,
                                                              QString title, double price, qint64 quantity,
                                                              std::optional<QString> comment,
                                                              std::optional<qint64> workShop, bool isWeightGoods,
                                                              QString amountType,
                                                              std::optional<QString> uuid = std::nullopt) override;
    QCoro::Task<Result<TicketProductModel>> changeProductQuantity(QString guestUuid, QString productUuid,
                                                                  qint64 quantity, QString ticketUuid) override;
    QCoro::Task<Result<void>> deleteProduct(QString guestUuid, QString productUuid, QString ticketUuid) override;
    QCoro::Task<Result<TicketProductModel>> moveProductToGuest(QString productUuid, QString sourceGuestUuid,
                                                               QString targetGuestUuid, QString ticketUuid) override;

    QCoro::Task<Result<QList<TicketModifierModel>>> addModifiers(QString ticketUuid, QString guestUuid,
                                                                 QString productUuid,
                                                                 QList<ModifierPayload> modifiers) override;
    QCoro::Task<Result<void>> removeModifier(QString ticketUuid, QString guestUuid, QString productUuid,
                                             QString modifierUuid) override;
    QCoro::Task<Result<void>> changeModifierQuantity(QString ticketUuid, QString guestUuid, QString productUuid,
                                                     QString modifierUuid, qint64 quantity) override;

    QCoro::Task<Result<TicketProductModel>> changeProductComment(QString ticketUuid, QString guestUuid,
                                                                 QString productUuid, qint64 quantity,
                                                                 QString comment) override;
    QCoro::Task<Result<TicketModel>> changeComment(QString ticketUuid, QString comment) override;
    QCoro::Task<Result<TicketModel>> changeClient(QString ticketUuid, std::optional<qint64> clientId) override;
    QCoro::Task<Result<TicketModel>> changeStaff(QString ticketUuid, qint64 staffId) override;
    QCoro::Task<Result<TicketModel>> changeType(QString ticketUuid, QString type) override;
    QCoro::Task<Result<TicketModel>> changeTable(QString ticketUuid, qint64 tableId) override;

    // ticket_repository_closing.cpp
    QCoro::Task<Result<TicketModel>> completeTicket(QString ticketUuid, QString ticketType, QString payType,
                                                    bool isFiscal, std::optional<QList<PaymentLine>> payments,
                                                    double discountPercent, std::optional<qint64> clientId,
                                                    bool printTicket, bool shouldBeFiscalByQueue,
                                                    bool moneyTaken = false) override;
    QCoro::Task<Result<void>> deleteTicket(QString ticketUuid, std::optional<QString> comment,
                                           QString reason) override;
    QCoro::Task<Result<void>> sendToRunners(QString ticketUuid, std::optional<QString> comment,
                                            std::optional<QList<RunnerProductPayload>> products) override;
    QCoro::Task<Result<TicketRefundModel>> refundTicket(QString ticketUuid, QString reasonType,
                                                        std::optional<QString> comment,
                                                        QList<RefundProductPayload> products,
                                                        std::optional<QString> refundUuid) override;
    QCoro::Task<Result<SplitTicketResponse>> splitTicket(SplitTicketPayload payload, QString ticketUuid) override;
    QCoro::Task<Result<void>> openBottle(QString exciseStamp, QString productUuid, QString ticketUuid) override;
    QCoro::Task<Result<bool>> checkExciseStamp(QString exciseStamp, QString ticketUuid) override;
    QCoro::Task<Result<QList<TicketStaffModel>>> getStaffList() override;

    // ticket_repository_replay.cpp
    QCoro::Task<Result<int>> syncPendingTickets() override;
    QStringList heldTickets() const override { return _held; }
    QStringList refusals() const override { return _refusals; }
    // ticket_replay_cannot_go.cpp
    QList<SaleThatCannotGo> salesThatCannotGo() const override { return _cannotGo.values(); }
    bool sendWithoutRefusedLines(const QString& ticketUuid) override;
    bool setAsideForAPerson(const QString& ticketUuid, const QString& reason) override;
    QList<QJsonObject> salesSetAside() const override;
    state::Subscription onTicketDelivered(DeliveredListener listener) override;
    state::Subscription onClosingSettled(ClosingListener listener) override;
    bool completionOwed(const QString& ticketUuid) const override;
    void sendOwedCompletions() override;
    // The gate every resend of an owed completion asks first, as the replay's round does; none:
    // nothing to ask.
    void setSalesGate(KeptSalesGate gate) { _gate = std::move(gate); }

    // The replay's naming of a ticket created here: "pos-sync-" and the local id less "offline-".
    static QString _serverUuidForOfflineTicket(const QString& ticketUuid);
    // True when both records exist and name another institution or cash register.
    static bool _foreign(const std::optional<QJsonObject>& stored, const std::optional<QJsonObject>& current);
    // The local ticket with a completion answer that carries only the completion data; a
    // full ticket answer as it is.
    static TicketModel _mergeCompletionResponse(const TicketModel& local, const TicketModel& answer);

    // "in_the_institution"/"in", "takeaway", "delivery" in any case; anything else gives none.
    static std::optional<TicketType> _parseTicketType(const QString& code);
    // The owner record as stored for a ticket: the institution token as its SHA-256 hex.
    static QJsonObject digestOwner(const QJsonObject& owner);
    static CacheFailure ticketNotCached() { return CacheFailure(QStringLiteral("Ticket not found in local cache")); }
    static bool isOfflineTicket(const QString& ticketUuid) { return ticketUuid.startsWith(QLatin1String("offline-")); }

protected:
    // The failure a call of this repository ends with, logged once: a change that may have been
    // made as such, the back office's refusal in its words (a change read back as not made too),
    // a request that never went as no connection, a store's own fault as such; anything else
    // as `failMessage`.
    Failure _failure(std::exception_ptr failed, const QString& failMessage) const;
    // The ticket as the back office holds it now, by the one reader (`TicketThereReader`): held
    // with its copy, absent, or unknown. Its place: the cached copy of `localUuid` (else of
    // `ticketUuid`) tells when it was made, `sentAt` when its creation went.
    QCoro::Task<TicketThere> _readHeld(QString ticketUuid, QString localUuid = {}, std::optional<QDateTime> sentAt = std::nullopt);
    TicketPlace _placeOf(const QString& ticketUuid, const QString& localUuid, std::optional<QDateTime> sentAt) const;
    // A change of one ticket by the one road (sendChange): not sent while the back office asked to
    // wait before anything more of the ticket (`here`: its uuid on this till), and a wait it asks
    // for now is kept for the ticket, on disk.
    template <class T>
    QCoro::Task<T> _sendTicketChange(QString here, Change<T> change);
    // Refused before it goes while the ticket waits: nothing was sent, the work stays owed.
    void _refuseWhileWaiting(const QString& here) const;
    // The failure of a change the back office must take at once (a refund, a split, a move), tried
    // while the ticket waits; none when it may go.
    std::optional<Failure> _waitFailure(const QString& ticketUuid) const;
    static inline const QString kWaitAsked = QStringLiteral("The back office asked to wait before this ticket goes again");
    // A split read back: the tickets it made and the one it was made from; none when it was not
    // made (a new ticket absent there, or the ticket it was made from still holding what it moves
    // off); `unknown` when nothing tells. A new ticket is looked for around `sentAt`, when the
    // split went (none: now).
    struct SplitFound {
        std::optional<SplitTicketResponse> answer;
        bool unknown = false;
    };
    QCoro::Task<SplitFound> _findSplit(QString ticketUuid, QStringList newTicketUuids, QJsonObject moved,
                                       std::optional<QDateTime> sentAt);
    void _keepSplit(const QString& ticketUuid, const SplitTicketResponse& answer);
    void _keepRefund(const QString& ticketUuid, const TicketRefundModel& refund);
    TicketModel _keepMoved(const QString& ticketUuid, qint64 tableId, const TicketModel& answer);
    // Whether a copy of the ticket shows a guest or line of that uuid.
    static bool holdsPart(const TicketModel& copy, const QString& uuid);

    // True when an edit of the ticket must go only into the cache. May throw when the queue
    // cannot be read.
    bool _localOnly(const QString& ticketUuid) const;

    // Holds a ticket in a set for as long as it lives; takes it out only when it put it there.
    class Claim {
    public:
        Claim(QSet<QString>& set, const QString& uuid) : _set(set), _uuid(uuid), _mine(!set.contains(uuid)) {
            if (_mine) _set.insert(_uuid);
        }
        ~Claim() {
            if (_mine) _set.remove(_uuid);
        }
        Claim(const Claim&) = delete;
        Claim& operator=(const Claim&) = delete;
        // False when the ticket was in the set already.
        bool mine() const { return _mine; }

    private:
        QSet<QString>& _set;
        QString _uuid;
        bool _mine;
    };

    // Repeats an edit on its local branch after the request did not reach the back office.
    // `offline` is the same operation with the same arguments; pass it as a named local.
    template <class T>
    QCoro::Task<Result<T>> _queueOnBrokenLink(QString ticketUuid, QString transportMessage,
                                              std::function<QCoro::Task<Result<T>>()> offline);

    // How a guest, line or modifier edit shows on the ticket the back office holds, by its own
    // uuids (`madeIn`), and its outcome once found there (`taken`: caches it, gives the value).
    template <class T>
    struct MadeThere {
        QString what;
        std::function<bool(const TicketModel&)> madeIn;
        std::function<Result<T>(const TicketModel&)> taken;
        // The guest or line the edit goes into (none: the ticket itself): gone from the copy
        // read back, the edit cannot be made there and is refused.
        QString within;
    };
    // A guest, line or modifier edit sent to the back office by the one road of a change
    // (`sendChange`): `online` sends it and caches the answer. An answer that may hide it made is
    // read back by `made` on the ticket there: found, it is done; not found, sent once more; the
    // ticket unread or not there now (a 404 for what it held a moment ago), it may have been made.
    // Not sent, not made, or may have been made: kept on the local branch as made (`offline`:
    // shown, queued for the replay, which reads the ticket before it sends anything), never
    // sent blind nor said failed. Refused, or into a guest or line no longer there: the failure.
    template <class T>
    QCoro::Task<Result<T>> _sendEdit(QString ticketUuid, MadeThere<T> made, std::function<QCoro::Task<Result<T>>()> online,
                                     std::function<QCoro::Task<Result<T>>()> offline, QString failMessage);
    // A guest under the uuid given: online, or kept here.
    QCoro::Task<Result<TicketGuestModel>> _addGuestAs(QString ticketUuid, QString guestUuid);

    // Marks the ticket pending and stores its owner record. The owner provider's errors reach
    // the caller; the stores' own are logged.
    QCoro::Task<void> _markQueued(QString ticketUuid);
    // Queues an operation for the replay; a ticket created offline queues nothing.
    void _queueOperation(const QString& ticketUuid, const QJsonObject& operation);
    // `offlineId` on a ticket created offline, else a new UUID v4.
    static QString _newIdentifier(const QString& ticketUuid, const QString& offlineId);

    // A local edit in one write: the changed ticket, its queued operation (none on a ticket
    // created offline, or when `operation` is empty), its owner record and its pending mark.
    // Throws CacheException (nothing written) or the owner provider's error.
    QCoro::Task<void> _writeLocally(TicketModel ticket, std::optional<QJsonObject> operation);
    // A local field edit: the cached ticket, read after the owner record came, changed by
    // `apply`, stored with its deferred field edit, owner record and pending mark (the record
    // first). CacheFailure when the ticket is not cached; throws when the stores fail.
    QCoro::Task<Result<TicketModel>> _fieldLocally(QString ticketUuid, QString field, QJsonValue value,
                                                   std::function<void(TicketModel&)> apply);

    // The server list with the pending local copies that must win over it, then the pending
    // tickets created offline that the server does not have yet and that pass `filter`.
    QList<TicketModel> _localCopiesForPending(const QList<TicketModel>& server,
                                              const std::function<bool(const TicketModel&)>& filter);
    // Makes, stores and marks pending a ticket with an "offline-" uuid and one empty guest.
    QCoro::Task<TicketModel> _createTicketOffline(QString type, QString number, std::optional<qint64> tableId);

    // What tells the four ticket-field edits apart: their log lines, deferred field and
    // failure text.
    struct FieldDescription {
        QString firstLog;  // none when empty
        QString localLog;
        QString field;
        QString failMessage;
        // Whether a ticket read back shows the edit made: an edit whose answer may hide it is read
        // back by it.
        std::function<bool(const TicketModel&)> tookEffect;
    };
    // The ticket to keep after the back office accepted a field edit, and whether to store it.
    using FieldKeep = std::function<std::pair<TicketModel, bool>(const std::optional<TicketModel>& cached,
                                                                 const TicketModel& answer)>;
    // One ticket-field edit: the local branch changes the cached copy by `applyLocal` and
    // records `deferredValue`; the online branch sends `remoteCall` and stores what `keep` says.
    QCoro::Task<Result<TicketModel>> _changeField(QString ticketUuid, FieldDescription description, QJsonValue deferredValue,
                                                  std::function<void(TicketModel&)> applyLocal,
                                                  std::function<QCoro::Task<TicketModel>()> remoteCall,
                                                  FieldKeep keep);
    // Drops a deferred field of a ticket, older than the value the back office just took, and
    // keeps its others; logs errors.
    void _dropDeferredField(const QString& ticketUuid, const QString& field);
    // Field edits of the ticket are kept here: its closing goes the replay's road, after them.
    bool _fieldEditsOwed(const QString& ticketUuid) const;
    // The turn of an online field edit, taken as it starts.
    quint64 _takeFieldEditTurn() { return ++_fieldEditTurns; }
    // Whether a later edit of this field of the ticket has settled (made there or kept here)
    // before this one: then this one's outcome leaves the field alone. Else this one is marked
    // settled.
    bool _fieldEditOvertaken(const QString& ticketUuid, const QString& field, quint64 turn);
    // The same, without marking anything.
    bool _laterFieldEditSettled(const QString& ticketUuid, const QString& field, quint64 turn) const;
    // The type, then `_leaveTableUnlessDineIn`: the back office keeps a ticket at its table
    // whatever its type, until it is moved to table 0. A type that got no answer is read back by
    // its caller: made only with the table left.
    QCoro::Task<TicketModel> _sendType(QString ticketUuid, QString type);
    // Table 0 (no table) for a ticket whose type is not dine-in, by the one road of a change. A
    // refusal for good (see FailedRequest) is logged and the type stands; not made or not read
    // back, it throws NetworkException, so the change stays owed like one that got no answer.
    QCoro::Task<void> _leaveTableUnlessDineIn(QString ticketUuid, QString type);
    // A line's comment and quantity into the cached ticket plus its deferred field edit.
    // Throws when the stores fail.
    QCoro::Task<Result<TicketProductModel>> _commentLocally(QString ticketUuid, QString guestUuid,
                                                            QString productUuid, qint64 quantity, QString comment);
    // The same, with errors reported as a failure.
    QCoro::Task<Result<TicketProductModel>> _saveProductCommentOffline(QString ticketUuid, QString guestUuid,
                                                                       QString productUuid, qint64 quantity,
                                                                       QString comment);

    // Records written by the offline closing operations and read back by the replay; they
    // live among the store's completion data under these names.
    static QString _pendingCancelKey(const QString& ticketUuid) {
        return QStringLiteral("pending-cancel::") + ticketUuid;
    }
    static QString _pendingRunnerCommentKey(const QString& ticketUuid) {
        return QStringLiteral("runner-comment::") + ticketUuid;
    }
    static QString _syncProgressKey(const QString& ticketUuid) {
        return QStringLiteral("sync-progress::") + ticketUuid;
    }
    // A kitchen send made online whose outcome is not known, its lines handed back as unsent:
    // a retry goes under its name, also after a restart. {"uuid", "lines", "before"?}
    static QString _unsettledSendKey(const QString& ticketUuid) {
        return QStringLiteral("runner-unsettled::") + ticketUuid;
    }
    // The runner-comment record's "comment" when it is a non-empty text, else none.
    std::optional<QString> _loadPendingRunnerComment(const QString& ticketUuid);

    // ticket_repository_closing.cpp: the offline branches of closing and kitchen sends.
    // Closes the cached ticket (read again when `cached` is none) and records the completion
    // for the replay, in one write; closed at `closedAt` (now when empty), and marked as paid
    // by money taken here (a card charged, a certificate hold) when `moneyTaken`.
    QCoro::Task<Result<TicketModel>> _completeTicketOffline(QString ticketUuid, QString ticketType, QString payType,
                                                            bool isFiscal, std::optional<QList<PaymentLine>> payments,
                                                            double discountPercent, std::optional<qint64> clientId,
                                                            bool printTicket, bool shouldBeFiscalByQueue,
                                                            std::optional<TicketModel> cached, QString closedAt = {},
                                                            bool moneyTaken = false);
    // A completion's closing as the back office holds it: this completion's, or another sale's or
    // a cancel (`elsewhere`).
    struct Closing {
        TicketModel ticket;
        bool elsewhere = false;
    };
    // Read back: the closing it holds; none while it holds the ticket open, or no such ticket.
    // Throws OutcomeUnknownException when it cannot be read.
    QCoro::Task<std::optional<Closing>> _closingThere(QString ticketUuid, CompletionSent sent);
    // A completion of money taken here kept owed after an answer that may change soon (429, 5xx,
    // none), by the cashier's road or the replay (after a restart too): sent again at once, by
    // the replay of that ticket alone, after a short wait that doubles each round (the back
    // office's Retry-After when it asks for longer), a few rounds in this process; the replay's
    // cycle takes it on after that.
    void _sendOwedSoon(const QString& ticketUuid, std::optional<qint64> retryAfterMs);
    QCoro::Task<void> _resendOwed(QString ticketUuid);
    // The tickets whose completion is being sent now, by the cashier's road or the replay: one
    // sender at a time; the other sends nothing of it meanwhile.
    QSet<QString> _completionsSending;
    // The waits before the soon resends, by ticket; gone with the repository.
    QHash<QString, std::shared_ptr<AppTimer>> _resendTimers;
    // The soon resends a ticket's owed completion had in this process.
    QHash<QString, int> _resendRounds;
    KeptSalesGate _gate;
    // Ends with the repository: a resend that outlives it goes no further.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);

    // The completion recorded for the replay went (or gave way to the back office's closing):
    // its record leaves, with the pending mark when nothing else of the ticket waits.
    // True when there was one.
    bool _settleOwedCompletion(const QString& ticketUuid);
    // The back office closed the ticket by another sale or a cancel: its copy is cached over
    // this till's closing, whose record leaves. The copy shown (with the cached lines when the
    // back office's has none).
    QCoro::Task<TicketModel> _takeClosedElsewhere(QString ticketUuid, TicketModel theirs);
    // A kitchen send whose outcome is not known yet: its name, its lines and the list of sent
    // lines read just before it (none: unread).
    struct UnsettledSend {
        QString runnerUuid;
        QList<RunnerProductPayload> lines;
        std::optional<QList<QJsonObject>> before;
    };
    // Under this key of the sync-progress record: the kitchen sends of the ticket made without a
    // known outcome, {"uuid", "lines", "before"?} each.
    static inline const QString kRunnerTried = QStringLiteral("runnerTried");
    static QJsonObject _triedToJson(const UnsettledSend& send);
    // The same read back; `lines` when the record names none. Throws FormatException.
    static UnsettledSend _triedFromJson(const QJsonObject& stored, const QList<RunnerProductPayload>& lines = {});
    // The online kitchen send of the ticket whose outcome is not known; none when there is none or
    // its record cannot be read (logged).
    std::optional<UnsettledSend> _unsettledSend(const QString& ticketUuid);
    // Keeps or drops it; logs a failure.
    void _keepUnsettledSend(const QString& ticketUuid, const UnsettledSend& send);
    void _dropUnsettledSend(const QString& ticketUuid);
    // The back office's list of lines sent to the kitchen; none when it cannot be read.
    QCoro::Task<std::optional<QList<QJsonObject>>> _readSentLines(QString ticketUuid);
    // Appends the lines to the ticket's pending runner send, joins the comment to the stored
    // one and shows the ticket as sent to the kitchen; `tried`, a send without a known outcome,
    // goes with them for the replay to read back, and leaves the online record in the same write.
    QCoro::Task<Result<void>> _sendToRunnersOffline(QString ticketUuid,
                                                    std::optional<QList<RunnerProductPayload>> products,
                                                    std::optional<QString> comment,
                                                    std::optional<UnsettledSend> tried = std::nullopt);

    // Replay (ticket_repository_replay.cpp). What one ticket's replay got through, kept between runs.
    struct Progress;
    // The queue of one ticket that the back office holds, first in first out, as one batch: the
    // operations its copy already shows are not sent again. True when all went through or were
    // refused for good (given up, shown, and noted in `progress`): they are then written off with
    // the ticket's last write (`_notWrittenOff`); false when an operation got no answer or an
    // error answer (it stays first, those before it are written off at once); other errors pass
    // on. `copy` is the read of the back office's copy of the ticket, started by the caller, who
    // keeps it (none: read here).
    QCoro::Task<bool> _sendQueuedOperations(QString ticketUuid, QCoro::Task<TicketThere>* copy = nullptr,
                                            Progress* progress = nullptr);
    // Shown among the refusals, once: "<number>: <message>".
    void _sayRefused(const QString& number, const QString& message);
    // The pending kitchen send of one ticket: sends made before without an answer are read back,
    // then what is owed goes under one name. True when nothing of it is owed any more.
    // `there`: the ticket's copy there when the turn read it; a ticket closed there takes no
    // kitchen send (it is dropped).
    QCoro::Task<bool> _replayKitchenSend(QString ticketUuid, QString backUuid, QString number, Progress* progress,
                                         std::optional<TicketModel> there = std::nullopt);
    // A ticket the back office holds with queued edits: its replay starts from its copy there.
    bool _readsBackofficeCopy(const QString& ticketUuid) const;
    // Per ticket: how many first operations of its queue the back office accepted in this run
    // and the queue still holds.
    QHash<QString, int> _notWrittenOff;
    QCoro::Task<void> _applyOperation(QString ticketUuid, QJsonObject operation);
    // Sends the deferred field edits of the tickets that the back office holds, except those
    // in `skip` and those with queued operations; the number of tickets sent. Never throws.
    QCoro::Task<int> _syncPendingFieldUpdates(QSet<QString> skip = {});
    // With `progress`, edits answered 404 on a ticket the back office no longer holds all stay
    // owed, and `progress` notes the ticket as forgotten there.
    QCoro::Task<std::optional<bool>> _sendDeferredFields(QString ticketUuid, Progress* progress = nullptr);
    // Field edits refused on a ticket the back office has closed: true when it has (they all
    // leave; a refusal is shown for those its copy does not hold), false when it has not or
    // its copy could not be read.
    QCoro::Task<bool> _settleFieldsOfClosedTicket(QString ticketUuid, QString refusal);
    // Tickets whose field edits went in their own turn of the current run, before their closing.
    int _fieldsInTicketTurn = 0;
    // A ticket created offline whose lines the back office holds: its copy there is brought in
    // line with `ticket` (quantities, removed lines and guests, modifiers, type, customer).
    // `guests` and `products` map local uuids to the back office's. True when nothing is owed;
    // a change refused for good is given up, shown and noted in `progress`.
    // Takes off the progress what the back office's copy `there` of the ticket made here does
    // not show, so that it goes again (its kitchen send put back among the owed); true when
    // something was taken off. The progress is stored.
    bool _takeBack(const TicketModel& mine, Progress& progress, const TicketModel& there);
    // Lines that went to the kitchen of a back office that lost the ticket are owed again.
    void _owedToKitchenAgain(const QString& ticketUuid, const QJsonArray& sent);
    QCoro::Task<bool> _reconcileCreated(TicketModel ticket, QString backUuid, QMap<QString, QString> guests,
                                        QMap<QString, QString> products, Progress* progress, QString localUuid);
    // One pending ticket: true when all of it reached the back office and it left the set.
    // `copy` as for `_sendQueuedOperations`.
    // A ticket the back office no longer holds (it answers 404 to its read) while this till has
    // work for it goes as a ticket made here, under its sync name.
    QCoro::Task<bool> _replayTicket(TicketModel ticket, QCoro::Task<TicketThere>* copy = nullptr);
    // One ticket's turn in a run (ticket_replay_turn.h); its steps, in the order they go.
    struct Turn;
    // Written after each step the back office accepted, so that a run cut off anywhere repeats
    // none of them.
    void _storeProgress(const Turn& turn);
    // The same for any ticket's progress; nothing is written when only its count of attempts
    // changed.
    void _keepProgress(const QString& ticketUuid, const Progress& progress);
    // Refused for good: given up and shown; a guest, line or modifier refused (`uuids`) leaves
    // the ticket's lines other than sold, which keeps the completion back.
    void _givenUp(Turn& turn, const QString& what, const QString& message, const QStringList& uuids);
    // A ticket made here (or forgotten there): created on the back office with its guests,
    // lines, modifiers, comments and staff (ticket_replay_created.cpp).
    QCoro::Task<void> _replayCreated(Turn& turn);
    // A ticket the back office holds: its queued edits, then its deferred field edits.
    QCoro::Task<void> _replayHeld(Turn& turn, QCoro::Task<TicketThere>* copy);
    // The kitchen send, once the lines it names are on the back office; none behind a cancel.
    QCoro::Task<void> _replayKitchenTurn(Turn& turn, bool cancelled);
    // The cancel or the completion, each by its own rule (ticket_replay_closing.cpp).
    QCoro::Task<void> _replayClosing(Turn& turn, std::optional<QJsonObject> cancel);
    QCoro::Task<void> _replayCancel(Turn& turn, QJsonObject cancelRecord);
    QCoro::Task<void> _replayCompletion(Turn& turn, QJsonObject completionRecord);
    // The ticket's closing is on the back office: its records leave.
    void _dropClosing(const QString& ticketUuid);
    // A ticket found forgotten there in this run starts again as one made here
    // (ticket_replay_forgotten.cpp).
    QCoro::Task<bool> _goAsMadeHere(Turn& turn);
    // One change the replay sends, by the one road of a change (`sendChange`): what it is, how it
    // is sent, whether a copy of the ticket shows it made, and what it goes into (`within`: a
    // guest or line uuid; empty, the ticket itself).
    struct Step {
        QString what;
        std::function<QCoro::Task<void>()> send;
        std::function<bool(const TicketModel&)> madeIn;
        QString within;
    };
    // What became of it: made (or read back made); owed (not sent, read back not made twice, or
    // not read back: it is read or sent again next run, never sent blind); refused for good; or
    // it cannot be made (what it goes into is not on the ticket there). `error` tells why.
    struct Sent {
        enum class Outcome { made, owed, refused, cannot };
        Outcome outcome = Outcome::owed;
        std::exception_ptr error;
        bool made() const { return outcome == Outcome::made; }
        bool owed() const { return outcome == Outcome::owed; }
        // The back office's words, or the error's.
        QString words() const;
    };
    // Sends a step for the ticket `ticketUuid` on the back office; an answer that may hide it
    // made is read back on the ticket's copy there (a ticket it held found absent, `localUuid`
    // here: noted forgotten in `progress`). Throws only a store's fault.
    QCoro::Task<Sent> _sendStep(QString ticketUuid, Step step, Progress* progress = nullptr, QString localUuid = {});
    // The ticket as the back office holds it, read for a step's evidence: its copy; absent (a
    // ticket it held, noted forgotten in `progress`) or unknown, OutcomeUnknownException with any
    // wait the back office asked for.
    QCoro::Task<TicketModel> _readThere(QString ticketUuid, Progress* progress, QString localUuid);
    // The same, none when it cannot be read (logged as what then waits, `waits`); a store's fault
    // passes on.
    QCoro::Task<std::optional<TicketModel>> _copyThere(QString ticketUuid, Progress* progress, QString localUuid, QString waits);
    // A creation the replay sent (at `sentAt`): its copy; none when it is absent there. Throws
    // OutcomeUnknownException when nothing tells.
    QCoro::Task<std::optional<TicketModel>> _creationThere(QString uuid, QString localUuid, std::optional<QDateTime> sentAt);
    // The replay found the back office no longer holds the ticket (kept in its progress).
    bool _forgottenThere(const QString& ticketUuid) const;
    // A run over the pending tickets, or over `only` that one (its field edits and its kitchen
    // send and closing, nothing of the others).
    QCoro::Task<Result<int>> _replayRun(std::optional<QString> only = std::nullopt);
    // One run at a time in the process: `syncPendingTickets` joins one that goes on; a run of one
    // ticket waits for it to end and goes then, while the ticket's completion is still owed.
    QCoro::Task<Result<int>> _oneRunAtATime(std::optional<QString> only);

    // "<ms>-<n>": the clock's milliseconds and a per-process counter, so that objects made in
    // one millisecond differ.
    static QString _stamp();
    static qint64 _ms();

    OwnerRecordProvider _currentOwnerRecord;
    std::function<QString()> _saleScope;
    TicketLocalDataSource& _local;
    NetworkInfoService& _network;
    OperationQueueBox& _queue;
    TicketRemoteDataSource& _remote;
    // What the back office holds of a ticket, and the waits it asked for, per ticket on disk.
    TicketThereReader _reader;
    // Tickets whose offline path runs now after a transport failure; memory only.
    QSet<QString> _switching;
    // This till's changes of a ticket on their way now, and how many were ever sent, by ticket:
    // a copy read while one went may not hold it yet. Memory only.
    QHash<QString, int> _onTheirWay;
    QHash<QString, quint64> _changesSent;
    // Whether a copy of the ticket read since `sentBefore` (its _changesSent then) may lack a
    // change of this till: one is on its way now, or one went during the read.
    bool _mayLackOwnChange(const QString& ticketUuid, quint64 sentBefore) const;
    // The last turn given to a field edit, and the turn of the latest settled edit of each ticket
    // field ("uuid\nfield"); memory only.
    quint64 _fieldEditTurns = 0;
    QHash<QString, quint64> _fieldEditsSettled;
    // Refund uuids made here, by ticket and selected lines, kept until that refund is accepted
    // so that a retry after a lost answer cannot refund twice.
    QHash<QString, QString> _refundUuids;
    // A refund ({"uuid"}) and a split ({"newTickets": uuids}) whose answers were lost and could
    // not be read back, by ticket, kept on disk: the next refund or split of that ticket looks for
    // them before it sends anything, after a restart too.
    UnsettledEntries _unsettledRefunds;
    UnsettledEntries _unsettledSplits;
    // The names of a new ticket of a kind at a table ({"key": uuid, guest, number, scope, sent at})
    // from before its creation goes until it is settled: a retry, or a start after a kill, reads
    // that ticket back first and never opens a second one. The till's own boxes, as kept before.
    UnsettledEntries _unsettledCreations;

    // Held by the last replay: pending without an owner record.
    QStringList _held;
    // Refused by the back office in this process's replays: "<number>: <message>".
    QStringList _refusals;
    // Sales whose completion cannot go, by ticket uuid; remade by each run.
    QMap<QString, SaleThatCannotGo> _cannotGo;
    // The completion of the turn's ticket is refused for good (`reason`): kept owed and named.
    void _cannotGoNow(const TicketModel& ticket, const QString& reason, bool linesRefused);
    // A ticket kept owed run after run long past any passing fault is named the same way.
    void _nameIfUnsentLong(const TicketModel& ticket, const Progress& progress);
    static QStringList _linesOf(const TicketModel& ticket);
    // Foreign or held in the current replay: their field edits wait too.
    QSet<QString> _notOurs;
    // Listeners of delivered tickets, by subscription.
    struct DeliveredListeners {
        int nextId = 0;
        std::map<int, DeliveredListener> entries;
    };
    std::shared_ptr<DeliveredListeners> _delivered = std::make_shared<DeliveredListeners>();
    void _tellDelivered(const QString& localUuid, const TicketModel& delivered);
    struct ClosingListeners {
        int nextId = 0;
        std::map<int, ClosingListener> entries;
    };
    std::shared_ptr<ClosingListeners> _closings = std::make_shared<ClosingListeners>();
    void _tellClosingSettled(const ClosingSettled& settled);
    Logger _log{QStringLiteral("TicketRepository")};
};

template <class T>
QCoro::Task<Result<T>> TicketRepositoryImpl::_queueOnBrokenLink(QString ticketUuid, QString transportMessage,
                                                                 std::function<QCoro::Task<Result<T>>()> offline) {
    if (_switching.contains(ticketUuid)) co_return std::unexpected(NetworkFailure(transportMessage));
    _log.warning(QStringLiteral("transport failure on edit of %1 — saving offline (%2)").arg(ticketUuid, transportMessage));
    _switching.insert(ticketUuid);
    std::optional<Result<T>> result;
    try {
        auto task = offline();
        result = co_await std::move(task);
    } catch (const std::exception& error) {
        _log.error(QStringLiteral("Unexpected error - ") + errorText(error));
    }
    _switching.remove(ticketUuid);
    if (!result) co_return std::unexpected(NetworkFailure(transportMessage));
    if (!result->has_value() && is<CacheFailure>(result->error())) co_return std::unexpected(NetworkFailure(transportMessage));
    Result<T> out = std::move(*result);
    co_return out;
}

template <class T>
QCoro::Task<T> TicketRepositoryImpl::_sendTicketChange(QString here, Change<T> change) {
    _refuseWhileWaiting(here);
    ++_onTheirWay[here];
    ++_changesSent[here];
    const auto arrived = [this, here] {
        if (--_onTheirWay[here] <= 0) _onTheirWay.remove(here);
    };
    std::exception_ptr failed;
    try {
        auto sending = sendChange(std::move(change), _log);
        T made = co_await std::move(sending);
        arrived();
        co_return made;
    } catch (...) {
        failed = std::current_exception();
    }
    arrived();
    _reader.noteWaitOf(here, failed);
    std::rethrow_exception(failed);
}

template <class T>
QCoro::Task<Result<T>> TicketRepositoryImpl::_sendEdit(QString ticketUuid, MadeThere<T> made,
                                                        std::function<QCoro::Task<Result<T>>()> online,
                                                        std::function<QCoro::Task<Result<T>>()> offline, QString failMessage) {
    const auto answered = std::make_shared<std::optional<Result<T>>>();
    const auto found = std::make_shared<std::optional<TicketModel>>();
    const auto cannot = std::make_shared<bool>(false);
    const std::function<QCoro::Task<Made>()> send = [online, answered]() -> QCoro::Task<Made> {
        auto sending = online();
        *answered = co_await std::move(sending);
        co_return Made{};
    };
    const std::function<QCoro::Task<std::optional<Made>>()> readBack =
        [this, ticketUuid, made, found, cannot]() -> QCoro::Task<std::optional<Made>> {
        auto reading = _readHeld(ticketUuid);
        const TicketThere theirs = co_await std::move(reading);
        // Unknown, or not there now though it was a moment ago: it may have been made.
        if (!theirs.isHeld()) std::rethrow_exception(theirs.unknownError(QStringLiteral("The %1 of %2").arg(made.what, ticketUuid)));
        if (made.madeIn(*theirs.copy)) {
            *found = *theirs.copy;
            co_return Made{};
        }
        if (!made.within.isEmpty() && !holdsPart(*theirs.copy, made.within)) {
            *cannot = true;
            throw NotMadeException(QStringLiteral("What the %1 goes into is no longer on the ticket").arg(made.what));
        }
        co_return std::nullopt;
    };
    std::exception_ptr failed;
    try {
        auto sending = _sendTicketChange(ticketUuid, Change<Made>{QStringLiteral("The ") + made.what, send, readBack, HeldThere::aMomentAgo});
        co_await std::move(sending);
        if (*found) {
            _log.info(QStringLiteral("the %1 of %2 had no answer; the back office has it").arg(made.what, ticketUuid));
            Result<T> taken = made.taken(**found);
            co_return taken;
        }
        Result<T> result = std::move(**answered);
        co_return result;
    } catch (...) {
        failed = std::current_exception();
    }
    const bool unknown = failedRequestOf(failed) == FailedRequest::mayHaveBeenMade;
    if (!*cannot && (unknown || reachedNothing(failed))) {
        _log.info(QStringLiteral("the %1 of %2 is kept for the replay - %3").arg(made.what, ticketUuid, describeError(failed)));
        auto task = _queueOnBrokenLink<T>(ticketUuid, failureFromException(failed, {}).message(), offline);
        Result<T> result = co_await std::move(task);
        co_return result;
    }
    co_return std::unexpected(_failure(failed, failMessage));
}

}  // namespace quenla
