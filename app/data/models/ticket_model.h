#pragma once

#include "core/utils/kopecks.h"
#include "data/models/ticket_enums.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// The ticket as every screen, printout and the sync engine see it. One JSON form serves the back
// office and the local cache; what the writer emits reads back to an equal record, tableLabel
// aside. Money rules on these records are defined in ticket_sums.cpp.
namespace quenla {

struct TicketModifierModel {
    QString uuid;
    qint64 modifierId = 0;
    QString title;
    double price = 0;
    qint64 quantity = 1;

    bool operator==(const TicketModifierModel&) const = default;
    // Also takes "id"/"modifier_id", "qty" and "name"; a missing uuid becomes "mod_<modifierId>".
    static TicketModifierModel fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
    QString toString() const;
};

struct TicketProductModel {
    QString uuid;
    qint64 productId = 0;
    QString title;
    // Per piece; per 100 g or 100 ml for weight goods.
    double price = 0;
    // Pieces; grams or millilitres for weight goods.
    qint64 quantity = 0;
    std::optional<QString> comment;
    std::optional<qint64> workShop;
    bool isWeightGoods = false;
    QString amountType = QStringLiteral("piece");
    QList<TicketModifierModel> modifiers;

    bool operator==(const TicketProductModel&) const = default;
    // "productModifiers" stands in for a missing "modifiers".
    static TicketProductModel fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
    QString toString() const;

    // Money. The base and the modifiers unrounded; the line's value taken to the cent once.
    double totalPrice() const;
    // Modifiers repeat per piece; on a weight line they count once.
    double modifiersSubtotal() const;
    double lineTotal() const;
    // The value of `units` of the line, to the cent; 0 below one unit.
    double partOfLine(qint64 units, bool withModifiers) const;
    // lineTotal in kopecks; nothing when a price spells no amount the till keeps.
    std::optional<money::Kopecks> lineKopecks() const;
    // "2" for pieces; "750 g", "1 kg", "1.50 kg" (or ml and L) for weight goods.
    QString weightString() const;
};

struct TicketGuestModel {
    QString uuid;
    QList<TicketProductModel> products;

    bool operator==(const TicketGuestModel&) const = default;
    static TicketGuestModel fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
    QString toString() const;

    double subtotal() const;
};

struct TicketStaffModel {
    qint64 id = 0;
    QString name;
    QString surname;

    bool operator==(const TicketStaffModel&) const = default;
    static TicketStaffModel fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
    QString toString() const;
};

struct TicketRunnerModel {
    QString uuid;
    QString status;
    QString createdAt;

    bool operator==(const TicketRunnerModel&) const = default;
    static TicketRunnerModel fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
    QString toString() const;
};

struct TicketRefundProductModel {
    QString uuid;
    // The refunded ticket line.
    QString productUuid;
    qint64 quantity = 0;
    bool returnToStock = false;

    bool operator==(const TicketRefundProductModel&) const = default;
    static TicketRefundProductModel fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
    QString toString() const;
};

struct TicketRefundModel {
    QString uuid;
    QString reasonType;
    QString comment;
    QString actionAt;
    QList<TicketRefundProductModel> products;
    std::optional<bool> fiscalized;

    bool operator==(const TicketRefundModel&) const = default;
    static TicketRefundModel fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
    QString toString() const;
};

struct TicketModel {
    QString uuid;
    QString number;
    TicketStatus status = TicketStatus::DRAFT;
    std::optional<TicketType> type;
    std::optional<qint64> tableId;
    // In memory only: never read from or written to JSON.
    std::optional<QString> tableLabel;
    std::optional<qint64> cashRegisterId;
    std::optional<qint64> ticketId;
    // 0: no waiter.
    qint64 staffId = 0;
    std::optional<qint64> clientId;
    std::optional<TicketCompletedType> completedType;
    std::optional<TicketPayType> payType;
    // As the back office sent it, also when it names no TicketPayType.
    std::optional<QString> payTypeCode;
    std::optional<QString> comment;
    double discountPercent = 0;
    // Carried as the back office reports it; totals come from the lines.
    double price = 0;
    double bonusDiscount = 0;
    QString createdAt;
    std::optional<QString> closeAt;
    std::optional<QString> fsAt;
    QList<TicketGuestModel> guests;
    QList<TicketRefundModel> refunds;
    QList<TicketRunnerModel> runners;
    std::optional<TicketStaffModel> staff;

    bool operator==(const TicketModel&) const = default;
    static TicketModel fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
    QString toString() const;

    // All or nothing: one unreadable ticket fails the list (FormatException).
    static QList<TicketModel> parseListStrict(const QJsonArray& list);

    std::optional<TicketGuestModel> guestByUuid(const QString& uuid) const;

    // A takeaway or delivery ticket sits at no table: it leaves the one it had.
    void leaveTableUnlessDineIn();

    // Money. The percent is always the caller's; invalid percents (not finite, <= 0, > 100) give
    // no discount. Line values and so the subtotals are whole cents; discountAmount and
    // totalAfterDiscount are unrounded; the printed discount is rounded once from the subtotal, the
    // printed total is the subtotal less it, and amountDue is that total less what was paid.
    double subtotal() const;
    double discountAmount(double percent) const;
    double totalAfterDiscount(double percent) const;
    // Still to pay; negative when more was paid (the change).
    double amountDue(double alreadyPaid, double percent) const;
    double printedDiscount(double percent) const;
    double printedTotal(double percent) const;
    // The same three figures in kopecks; nothing when a price or the percent spells no amount
    // the till keeps (the doubles above then fall back to binary arithmetic).
    std::optional<money::Kopecks> subtotalKopecks() const;
    std::optional<money::Kopecks> discountKopecks(double percent) const;
    std::optional<money::Kopecks> totalKopecks(double percent) const;
    // The sale's figures at `percent` as the payment step asks them, the receipt prints them and
    // the completed view shows them, from this one function: the subtotal, the discount rounded
    // once from it (halves away from zero) and the total, the subtotal less that discount; all in
    // exact kopecks. Only a price beyond what the till keeps falls back to binary arithmetic, each
    // figure then rounded to the cent.
    struct SaleFigures {
        money::Kopecks subtotal;
        money::Kopecks discount;
        money::Kopecks total;
        bool operator==(const SaleFigures&) const = default;
    };
    SaleFigures saleFigures(double percent) const;
    // Whether every line value, guest subtotal and the subtotal is kept to the cent
    // (money::fitsInCents). The ticket store refuses a line edit that would break it.
    bool totalsInRange() const;
};

size_t qHash(const TicketModifierModel& value, size_t seed = 0);
size_t qHash(const TicketProductModel& value, size_t seed = 0);
size_t qHash(const TicketGuestModel& value, size_t seed = 0);
size_t qHash(const TicketStaffModel& value, size_t seed = 0);
size_t qHash(const TicketRunnerModel& value, size_t seed = 0);
size_t qHash(const TicketRefundProductModel& value, size_t seed = 0);
size_t qHash(const TicketRefundModel& value, size_t seed = 0);
size_t qHash(const TicketModel& value, size_t seed = 0);

// The loyalty part of a completion answer.
struct TicketCompletionLoyalty {
    std::optional<qint64> pointsEarned;
    std::optional<qint64> newBalance;

    bool operator==(const TicketCompletionLoyalty&) const = default;
    // Also checks the kinds of "tier_updated", "new_discount" and "tier_name" without keeping them.
    static TicketCompletionLoyalty fromJson(const QJsonObject& json);
};

// A local copy outranks the back office's when it is final and the server's is not.
bool localOutranksServer(TicketStatus local, TicketStatus server);

// Grams (or millilitres) for a weight in kilograms (or litres), halves away from zero.
qint64 gramsFromKilograms(double kilograms);

// Grams (or millilitres for volume kinds) as lists and paper write them: "750 g", "1 kg",
// "1.50 kg"; a negative amount (taken back) keeps its minus: "-250 g".
QString weightText(qint64 quantity, const QString& amountType);

}  // namespace quenla
