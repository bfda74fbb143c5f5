/*
 * Describes the requests a till makes about tickets: payload structs that turn themselves into
 * JSON, an interface of awaitable calls, and the class that carries them out over a shared
 * ApiClient. A caller fills a payload or passes plain values, awaits one call, and gets a parsed
 * model or an exception. The split payload is a tree, ticket over guests over lines over
 * modifiers, with a toJson at each level. The implementation keeps one piece of state between
 * calls, the loyalty part of a completion answer and the ticket it came from, which is asked for
 * after completeTicket has finished.
 */
#pragma once

#include "core/network/api_client.h"
#include "core/utils/logger.h"
#include "data/models/payment_line.h"
#include "data/models/receipt_tax_group.h"
#include "data/models/ticket_model.h"
#include "data/models/workshop_model.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <exception>
#include <optional>

namespace quenla {

// One modifier to add to a ticket line. The JSON form leaves the uuid out.
struct ModifierPayload {
    qint64 modifierId = 0;
    QString title;
    double price = 0;
    // Starts at 1 where the refund, runner and split records start at 0: a modifier payload with
    // no quantity set adds one, while those records must be given theirs.
    qint64 quantity = 1;
    std::optional<QString> uuid;

    QJsonObject toJson() const;
};

// One line of a refund, handed to refundTicket in a list. Both uuids are plain strings, so a
// swapped pair compiles and would point the refund at a ticket line that does not exist.
struct RefundProductPayload {
    QString uuid;         // the refund line's own
    QString productUuid;  // the ticket line refunded
    qint64 quantity = 0;
    double price = 0;
    // Off unless asked for: a caller that wants the goods back in stock has to say so on each
    // line.
    bool returnToStock = false;

    QJsonObject toJson() const;
};

// A modifier within a RunnerProductPayload. It carries no title or price, unlike ModifierPayload,
// just the identifiers and a count.
struct RunnerModifierPayload {
    QString uuid;
    qint64 modifierId = 0;
    qint64 quantity = 0;

    QJsonObject toJson() const;
};

// One line of a send to the runners. The sign of the quantity gives the direction: 2 sends two
// pieces, -2 takes two back, so code that sums or checks these lines must not reject values below
// zero.
struct RunnerProductPayload {
    QString uuid;  // the ticket line's
    qint64 productId = 0;
    qint64 quantity = 0;  // negative: taken back
    // Has no empty state, while addProductToGuest takes the same number as an optional. A caller
    // holding a line without a workshop must choose a value here, and the default is 0.
    qint64 workShop = 0;
    QList<RunnerModifierPayload> modifiers;

    QJsonObject toJson() const;
};

// Split records: "fromUuid" names the element a new one was taken from; written last, only when set.
struct SplitModifierData {
    QString uuid;
    std::optional<QString> fromUuid;
    qint64 modifierId = 0;
    qint64 quantity = 0;

    QJsonObject toJson() const;
};

// A line on one side of a split. For example, a new line "B" taken from line "A" has uuid "B" and
// fromUuid "A"; a line that was not taken from another leaves fromUuid unset, and its JSON then
// has no such member.
struct SplitProductData {
    QString uuid;
    std::optional<QString> fromUuid;
    qint64 quantity = 0;
    QList<SplitModifierData> modifiers;
    // Kept as raw JSON, so this type does not check the kind of the entries; whoever fills it
    // answers for their form.
    QJsonArray exciseStamps;

    QJsonObject toJson() const;
};

// The middle level of the split tree. Guests, lines and modifiers each have a fromUuid of their
// own, so the origin is recorded level by level and a new guest's origin does not stand in for
// that of its lines.
struct SplitGuestData {
    QString uuid;
    std::optional<QString> fromUuid;
    QList<SplitProductData> products;

    QJsonObject toJson() const;
};

// The ticket being split. It has neither number nor createdAt, which SplitNewTicketData needs
// because its ticket does not exist yet.
struct SplitCurrentTicketData {
    QString uuid;
    QList<SplitGuestData> guests;

    QJsonObject toJson() const;
};

// One ticket the split brings into being. None of its three texts is optional, unlike the uuid and
// createdAt of createTicket, so the caller has to supply them before the payload is sent.
struct SplitNewTicketData {
    QString uuid;
    QString number;
    QString createdAt;
    QList<SplitGuestData> guests;

    QJsonObject toJson() const;
};

// The root of the split: one current ticket and a list of new ones, so a single request describes
// both sides and one ticket can be split into several.
struct SplitTicketPayload {
    SplitCurrentTicketData splitedCurTicket;
    QList<SplitNewTicketData> splitedTickets;

    QJsonObject toJson() const;
};

// What a split leaves behind. The original ticket is returned too because the split changes it: a
// caller that stores just the new tickets would keep an outdated copy of the old one.
struct SplitTicketResponse {
    TicketModel originalTicket;
    QList<TicketModel> newTickets;
};

// The answer to a fiscal receipt request. The optional members keep "not given" apart from an
// empty text, so test for a value before showing one.
struct FiscalReceiptResponse {
    // True by default, so code that builds a response for a failure must set this to false itself.
    bool success = true;
    std::optional<QString> receiptNumber;
    std::optional<QString> fiscalNumber;
    std::optional<QString> fiscalUrl;
    std::optional<QString> message;
    // An unparsed object: a reader has to check the kind of each member it takes from here.
    std::optional<QJsonObject> data;
    QList<ReceiptTaxGroup> taxGroups;

    // Compares member by member, and a member added later is included without further work. It
    // needs each member's type to be comparable, ReceiptTaxGroup among them; otherwise the
    // operator is deleted.
    bool operator==(const FiscalReceiptResponse&) const = default;
    // Throws FormatException on a member of the wrong kind.
    static FiscalReceiptResponse fromJson(const QJsonObject& answer);
};

// The one client of the back office's ticket endpoints: one request per call, no cache, no
// retry. Failures arrive as ServerException, NetworkException, TimeoutException,
// UnauthorizedException or ValidationException; a request that may have taken effect without
// an answer ends in TimeoutException, never in NetworkException. Every uuid in a path is sent as
// one escaped segment; "", "." and ".." throw ValidationException before anything is sent.
class TicketRemoteDataSource {
public:
    // Lets an implementation be destroyed through a pointer to this interface.
    virtual ~TicketRemoteDataSource() = default;

    // Reading.
    virtual QCoro::Task<QList<TicketModel>> getTickets(std::optional<QString> status = std::nullopt,
                                                       std::optional<QDateTime> startDate = std::nullopt,
                                                       std::optional<QDateTime> endDate = std::nullopt) = 0;
    // The calls that return a task take their arguments by value on purpose. A coroutine keeps
    // such parameters in its own frame, so the caller's string may be gone while the request is
    // still under way; a const reference could dangle after the first suspension.
    virtual QCoro::Task<TicketModel> getTicketById(QString ticketUuid) = 0;
    virtual QCoro::Task<QList<TicketStaffModel>> getStaffList() = 0;
    virtual QCoro::Task<QList<WorkshopModel>> getWorkshops() = 0;

    // Creating. Missing uuids are drawn, a missing createdAt is now.
    virtual QCoro::Task<TicketModel> createTicket(std::optional<qint64> tableId, QString number, QString type,
                                                  std::optional<QString> uuid = std::nullopt,
                                                  std::optional<QString> guestUuid = std::nullopt,
                                                  std::optional<QString> createdAt = std::nullopt,
                                                  bool offline = false) = 0;

    // Guests and lines.
    virtual QCoro::Task<TicketGuestModel> addGuest(QString ticketUuid, std::optional<QString> uuid = std::nullopt) = 0;
    // Returns no model, as do the other calls with a void task: finishing without an exception is
    // the sign of success, and the caller has to update its own copy of the ticket.
    virtual QCoro::Task<void> deleteGuest(QString guestUuid, QString ticketUuid) = 0;
    // `comment` and `workShop` have no default, so a caller without them must write std::nullopt;
    // `uuid` alone may be left out.
    virtual QCoro::Task<TicketProductModel> addProductToGuest(QString amountType, std::optional<QString> comment,
                                                              QString guestUuid, bool isWeightGoods, double price,
                                                              qint64 productId, qint64 quantity, QString ticketUuid,
                                                              QString title, std::optional<qint64> workShop,
                                                              std::optional<QString> uuid = std::nullopt) = 0;
    virtual QCoro::Task<TicketProductModel> changeProductQuantity(QString guestUuid, QString productUuid,
                                                                  qint64 quantity, QString ticketUuid) = 0;
    // Takes the line's quantity beside the new comment, so the caller needs the line itself at
    // hand and not just its uuids.
    virtual QCoro::Task<TicketProductModel> changeProductComment(QString comment, QString guestUuid,
                                                                 QString productUuid, qint64 quantity,
                                                                 QString ticketUuid) = 0;
    virtual QCoro::Task<void> deleteProduct(QString guestUuid, QString productUuid, QString ticketUuid) = 0;
    // Source and target are neighbouring strings of the same type: swapping them compiles and
    // reverses the move.
    virtual QCoro::Task<TicketProductModel> moveProductToGuest(QString productUuid, QString sourceGuestUuid,
                                                               QString targetGuestUuid, QString ticketUuid) = 0;

    // Modifiers.
    virtual QCoro::Task<QList<TicketModifierModel>> addModifiers(QString guestUuid, QList<ModifierPayload> modifiers,
                                                                 QString productUuid, QString ticketUuid) = 0;
    virtual QCoro::Task<void> removeModifier(QString guestUuid, QString modifierUuid, QString productUuid,
                                             QString ticketUuid) = 0;
    // Gives nothing back, while changeProductQuantity returns the changed line; here the caller
    // sets the new quantity in its own copy.
    virtual QCoro::Task<void> changeModifierQuantity(QString guestUuid, QString modifierUuid, QString productUuid,
                                                     qint64 quantity, QString ticketUuid) = 0;

    // Ticket fields.
    virtual QCoro::Task<TicketModel> changeComment(QString comment, QString ticketUuid) = 0;
    // changeClient and changeType take the ticket first, changeComment, changeStaff and
    // changeTable take it last. Where both arguments are strings the compiler cannot catch a wrong
    // order. The client may be absent, whereas staff and table need a number.
    virtual QCoro::Task<TicketModel> changeClient(QString ticketUuid, std::optional<qint64> clientId) = 0;
    virtual QCoro::Task<TicketModel> changeStaff(qint64 staffId, QString ticketUuid) = 0;
    virtual QCoro::Task<TicketModel> changeType(QString ticketUuid, QString type) = 0;
    virtual QCoro::Task<TicketModel> changeTable(qint64 tableId, QString ticketUuid) = 0;

    // Closing. The completion gives a partial ticket: number kPreserveExisting and price -1.
    virtual QCoro::Task<TicketModel> completeTicket(std::optional<qint64> clientId, bool isFiscal, QString payType,
                                                    std::optional<QList<PaymentLine>> payments, bool printTicket,
                                                    double discountPercent, bool shouldBeFiscalByQueue,
                                                    QString type, QString ticketUuid,
                                                    std::optional<QString> closeAt = std::nullopt,
                                                    bool offline = false) = 0;
    // The reason must be given, while the free comment may be absent.
    virtual QCoro::Task<void> deleteTicket(QString ticketUuid, std::optional<QString> comment, QString reason,
                                           std::optional<QString> closeAt = std::nullopt) = 0;
    // `refundUuid` is not optional: the caller names the refund before sending it, and so knows
    // its identifier even when no answer comes back.
    virtual QCoro::Task<TicketRefundModel> refundTicket(QString comment, QList<RefundProductPayload> products,
                                                        QString reasonType, QString refundUuid,
                                                        QString ticketUuid) = 0;
    // The ticket is named twice, by `ticketUuid` and by splitedCurTicket.uuid inside the payload.
    // Nothing in the types ties the two together, so fill both from the same ticket.
    virtual QCoro::Task<SplitTicketResponse> splitTicket(SplitTicketPayload payload, QString ticketUuid) = 0;
    // `runnerUuid` names the send (drawn when none): a repeat under the same one is one send.
    virtual QCoro::Task<void> sendToRunners(QString ticketUuid, std::optional<QString> comment,
                                            std::optional<QList<RunnerProductPayload>> products,
                                            std::optional<QString> runnerUuid = std::nullopt) = 0;
    // Passes the HTTP client's own error on unchanged.
    virtual QCoro::Task<QList<QJsonObject>> getSentToRunners(QString ticketUuid) = 0;
    virtual QCoro::Task<void> openBottle(QString exciseStamp, QString productUuid, QString ticketUuid) = 0;
    // True when the stamp was used already.
    virtual QCoro::Task<bool> checkExciseStamp(QString exciseStamp, QString ticketUuid) = 0;
    // Failure has two forms: an exception, or a response whose `success` is false. A caller has to
    // look at both.
    virtual QCoro::Task<FiscalReceiptResponse> createFiscalReceipt(QString fsType, QString ticketUuid) = 0;

    // The loyalty part of the last read completion answer, only for the ticket it belongs to.
    virtual std::optional<TicketCompletionLoyalty> lastCompletionLoyaltyFor(const QString& ticketUuid) const = 0;
    // Reading the loyalty does not use it up, since lastCompletionLoyaltyFor is const; a caller
    // that is done with it drops it here, whichever ticket it belongs to.
    virtual void clearLastCompletionLoyalty() = 0;
};

// The implementation over ApiClient. The default arguments repeat those of the interface and must
// stay equal to them: C++ takes defaults from the static type of the object, so differing lists
// would make a call through the interface send other values than the same call on this class.
class TicketRemoteDataSourceImpl : public TicketRemoteDataSource {
public:
    // The marker of a partial ticket that the repository merges onto its cached copy.
    static inline const QString kPreserveExisting = QStringLiteral("__PRESERVE_EXISTING__");

    // Keeps a reference and does not own the client, which must outlive this object and its
    // running tasks.
    explicit TicketRemoteDataSourceImpl(ApiClient& client) : _client(client) {}

    QCoro::Task<QList<TicketModel>> getTickets(std::optional<QString> status = std::nullopt,
                                               std::optional<QDateTime> startDate = std::nullopt,
                                               std::optional<QDateTime> endDate = std::nullopt) override;
    QCoro::Task<TicketModel> getTicketById(QString ticketUuid) override;
    QCoro::Task<QList<TicketStaffModel>> getStaffList() override;
    QCoro::Task<QList<WorkshopModel>> getWorkshops() override;
    QCoro::Task<TicketModel> createTicket(std::optional<qint64> tableId, QString number, QString type,
                                          std::optional<QString> uuid = std::nullopt,
                                          std::optional<QString> guestUuid = std::nullopt,
                                          std::optional<QString> createdAt = std::nullopt,
                                          bool offline = false) override;
    QCoro::Task<TicketGuestModel> addGuest(QString ticketUuid, std::optional<QString> uuid = std::nullopt) override;
    QCoro::Task<void> deleteGuest(QString guestUuid, QString ticketUuid) override;
    QCoro::Task<TicketProductModel> addProductToGuest(QString amountType, std::optional<QString> comment,
                                                      QString guestUuid, bool isWeightGoods, double price,
                                                      qint64 productId, qint64 quantity, QString ticketUuid,
                                                      QString title, std::optional<qint64> workShop,
                                                      std::optional<QString> uuid = std::nullopt) override;
    QCoro::Task<TicketProductModel> changeProductQuantity(QString guestUuid, QString productUuid, qint64 quantity,
                                                          QString ticketUuid) override;
    QCoro::Task<TicketProductModel> changeProductComment(QString comment, QString guestUuid, QString productUuid,
                                                         qint64 quantity, QString ticketUuid) override;
    QCoro::Task<void> deleteProduct(QString guestUuid, QString productUuid, QString ticketUuid) override;
    QCoro::Task<TicketProductModel> moveProductToGuest(QString productUuid, QString sourceGuestUuid,
                                                       QString targetGuestUuid, QString ticketUuid) override;
    QCoro::Task<QList<TicketModifierModel>> addModifiers(QString guestUuid, QList<ModifierPayload> modifiers,
                                                         QString productUuid, QString ticketUuid) override;
    QCoro::Task<void> removeModifier(QString guestUuid, QString modifierUuid, QString productUuid,
                                     QString ticketUuid) override;
    QCoro::Task<void> changeModifierQuantity(QString guestUuid, QString modifierUuid, QString productUuid,
                                             qint64 quantity, QString ticketUuid) override;
    QCoro::Task<TicketModel> changeComment(QString comment, QString ticketUuid) override;
    QCoro::Task<TicketModel> changeClient(QString ticketUuid, std::optional<qint64> clientId) override;
    QCoro::Task<TicketModel> changeStaff(qint64 staffId, QString ticketUuid) override;
    QCoro::Task<TicketModel> changeType(QString ticketUuid, QString type) override;
    QCoro::Task<TicketModel> changeTable(qint64 tableId, QString ticketUuid) override;
    // Absent payments and an empty list of payments are different values here, so do not turn one
    // into the other on the way. Several neighbouring parameters are bools or strings, where the
    // compiler does not notice a wrong order.
    QCoro::Task<TicketModel> completeTicket(std::optional<qint64> clientId, bool isFiscal, QString payType,
                                            std::optional<QList<PaymentLine>> payments, bool printTicket,
                                            double discountPercent, bool shouldBeFiscalByQueue, QString type,
                                            QString ticketUuid, std::optional<QString> closeAt = std::nullopt,
                                            bool offline = false) override;
    QCoro::Task<void> deleteTicket(QString ticketUuid, std::optional<QString> comment, QString reason,
                                   std::optional<QString> closeAt = std::nullopt) override;
    QCoro::Task<TicketRefundModel> refundTicket(QString comment, QList<RefundProductPayload> products,
                                                QString reasonType, QString refundUuid, QString ticketUuid) override;
    QCoro::Task<SplitTicketResponse> splitTicket(SplitTicketPayload payload, QString ticketUuid) override;
    // A caller that may have to repeat a send should draw `runnerUuid` itself and keep it. When it
    // is left out, a second call draws another one and counts as a second send.
    QCoro::Task<void> sendToRunners(QString ticketUuid, std::optional<QString> comment,
                                    std::optional<QList<RunnerProductPayload>> products,
                                    std::optional<QString> runnerUuid = std::nullopt) override;
    QCoro::Task<QList<QJsonObject>> getSentToRunners(QString ticketUuid) override;
    QCoro::Task<void> openBottle(QString exciseStamp, QString productUuid, QString ticketUuid) override;
    QCoro::Task<bool> checkExciseStamp(QString exciseStamp, QString ticketUuid) override;
    QCoro::Task<FiscalReceiptResponse> createFiscalReceipt(QString fsType, QString ticketUuid) override;
    std::optional<TicketCompletionLoyalty> lastCompletionLoyaltyFor(const QString& ticketUuid) const override;
    void clearLastCompletionLoyalty() override;

    // The texts of a failed request (transportFailure).
    static const FailureTexts& failureTexts();
    // "in_the_institution", "takeaway", "delivery" in any case; anything else gives none.
    static std::optional<TicketType> parseTicketType(const QString& text);
    // The optional result lets a caller handle a text that gives no pay type, instead of going on
    // with some default value.
    static std::optional<TicketPayType> parsePayType(const QString& text);

private:
    Logger _log{QStringLiteral("TicketRemoteDataSource")};
    ApiClient& _client;
    // A single slot, not a map: reading the completion answer of a second ticket replaces the
    // first one's loyalty, so ask for it before completing the next ticket.
    std::optional<TicketCompletionLoyalty> _lastLoyalty;
    // The owner of `_lastLoyalty`. Set and clear the two together, or one customer's loyalty
    // result could be shown for another ticket.
    std::optional<QString> _lastLoyaltyTicket;
};

}  // namespace quenla
