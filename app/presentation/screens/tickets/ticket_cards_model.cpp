/*
 * Turns the store's tickets into the rows the tickets tab shows. build walks the list once, drops
 * what keeps or ofShift rejects, has card make a map for each ticket within the page, and closes
 * with a load-more row when more were kept. What a ticket alone can't tell, such as payment
 * methods, table labels and the selected uuid, comes in through Inputs, so card and build hold no
 * state of their own. Only update touches the model: it passes the finished rows to the keyed base
 * class, which brings _rows in line with them.
 */
#include "presentation/screens/tickets/ticket_cards_model.h"

#include "core/utils/date_time_utils.h"
#include "core/utils/ticket_utils.h"
#include "domain/tickets/pay_type_name.h"
#include "domain/tickets/ticket_counts.h"
#include "domain/tickets/ticket_type_name.h"
#include "presentation/providers/table_provider.h"
#include "services/currency/currency_service.h"

#include <algorithm>

namespace quenla {

namespace {

// Ticket rows have keys starting with "t:", so this one can't collide with a ticket's.
const QString kMoreKey = QStringLiteral("more");

// Both pointers refer to string literals, so a StatusLook can be returned by value and kept
// freely.
struct StatusLook {
    const char* key;
    const char* tone;
};

StatusLook statusLook(TicketStatus s) {
    switch (s) {
    case TicketStatus::DRAFT: return {"tickets.statusDraft", "muted"};
    case TicketStatus::OPEN: return {"tickets.statusOpen", "info"};
    case TicketStatus::COMPLETED: return {"tickets.statusCompleted", "accent"};
    case TicketStatus::PAID: return {"tickets.statusPaid", "positive"};
    case TicketStatus::CANCELED: return {"tickets.statusCanceled", "error"};
    case TicketStatus::PUSH_TICKET: return {"tickets.statusPushTicket", "warning"};
    case TicketStatus::SENT_TO_KITCHEN: return {"tickets.statusSentToKitchen", "warning"};
    case TicketStatus::IN_PROGRESS: return {"tickets.statusInProgress", "teal"};
    }
    // Reached only for a value that no case names; it then looks like a draft.
    return {"tickets.statusDraft", "muted"};
}

QString completedTypeKey(const std::optional<TicketCompletedType>& type) {
    if (!type) return QStringLiteral("tickets.completedTypeUnknown");
    switch (*type) {
    case TicketCompletedType::PAID:
    case TicketCompletedType::GUEST_PAID: return QStringLiteral("tickets.completedTypePaid");
    case TicketCompletedType::INSTITUTION_PAID: return QStringLiteral("tickets.completedTypeInstitutionPaid");
    case TicketCompletedType::GUEST_LEFT: return QStringLiteral("tickets.completedTypeGuestLeft");
    case TicketCompletedType::STAFF_MISTAKE: return QStringLiteral("tickets.completedTypeStaffMistake");
    case TicketCompletedType::NO_SHOW: return QStringLiteral("tickets.completedTypeNoShow");
    case TicketCompletedType::CANCELED: return QStringLiteral("tickets.completedTypeCanceled");
    }
    return QStringLiteral("tickets.completedTypeUnknown");
}

// The ticket's own pay type decides first. Without one, the pay code is looked up among the
// methods and the method's fiscal form picks the icon, so a custom method of the card form gets
// the same "credit_card" as a plain card payment. A code that matches no method gets the neutral
// "payment".
QString payIcon(const TicketModel& t, const QList<PaymentMethod>& methods) {
    if (t.payType) {
        switch (*t.payType) {
        case TicketPayType::CASH: return QStringLiteral("payments");
        case TicketPayType::CARD: return QStringLiteral("credit_card");
        case TicketPayType::MIXED: return QStringLiteral("account_balance_wallet");
        case TicketPayType::INSTITUTION_PAY: return QStringLiteral("business");
        }
    }
    const std::optional<PaymentMethod> method = methodByCode(t.payTypeCode, methods);
    if (!method) return QStringLiteral("payment");
    switch (method->fiscalForm) {
    case FiscalForm::cash: return QStringLiteral("payments");
    case FiscalForm::card: return QStringLiteral("credit_card");
    case FiscalForm::none: return QStringLiteral("business");
    }
    return QStringLiteral("payment");
}

}  // namespace

QString toString(TicketFilter filter) {
    switch (filter) {
    case TicketFilter::all: return QStringLiteral("TicketFilter.all");
    case TicketFilter::active: return QStringLiteral("TicketFilter.active");
    case TicketFilter::completed: return QStringLiteral("TicketFilter.completed");
    case TicketFilter::refunded: return QStringLiteral("TicketFilter.refunded");
    }
    return {};
}

// The filters overlap: a PAID ticket with a refund is kept under both completed and refunded.
// Completed goes by the raw status, not by countsAsCancelled, which card uses for the look.
bool keeps(TicketFilter filter, const TicketModel& t) {
    switch (filter) {
    case TicketFilter::all: return true;
    case TicketFilter::active: return !isFinal(t.status);
    case TicketFilter::completed: return t.status == TicketStatus::COMPLETED || t.status == TicketStatus::PAID;
    case TicketFilter::refunded: return !t.refunds.isEmpty();
    }
    return false;
}

bool ofShift(const TicketModel& t, const std::optional<QDateTime>& shiftStart) {
    if (!shiftStart || !isFinal(t.status)) return true;
    // A closed ticket whose closing time is missing or can't be parsed stays in the list, since
    // nothing shows that it belongs to an earlier shift.
    const std::optional<QDateTime> closed = DateTimeUtils::parseUtcToLocal(t.closeAt.value_or(QString()));
    return !closed || *closed >= *shiftStart;
}

QVariantMap TicketCardsModel::card(const TicketModel& t, const Inputs& in) {
    const bool canceled = countsAsCancelled(t);
    // A ticket that counts as cancelled takes the canceled look whatever its stored status says.
    const StatusLook look = statusLook(canceled ? TicketStatus::CANCELED : t.status);
    QVariantMap m;
    m[QStringLiteral("uuid")] = t.uuid;
    m[QStringLiteral("number")] = TicketUtils::shownNumber(t.number);
    m[QStringLiteral("canceled")] = canceled;
    // The empty check keeps a ticket with an empty uuid from looking selected while the store has
    // no current ticket.
    m[QStringLiteral("selected")] = !in.currentUuid.isEmpty() && in.currentUuid == t.uuid;
    m[QStringLiteral("statusKey")] = QString::fromLatin1(look.key);
    m[QStringLiteral("statusTone")] = QString::fromLatin1(look.tone);
    // Closed without money as paid elsewhere: paid, in its own words.
    if (closedAsPaid(t)) {
        // Overwrites the key set from the status above, so this has to come after it. The callback
        // is tested first because calling an empty std::function throws.
        m[QStringLiteral("statusKey")] = closedAsPaidKey(t, in.paidOnline && in.paidOnline(t));
        m[QStringLiteral("statusTone")] = QStringLiteral("positive");
    }

    QString typeKey = QStringLiteral("tickets.typeUnknown");
    QString typeIcon = QStringLiteral("receipt");
    if (t.type) {
        switch (*t.type) {
        case TicketType::IN_THE_INSTITUTION:
            typeKey = ticketTypeKey(*t.type);
            typeIcon = QStringLiteral("restaurant");
            break;
        case TicketType::TAKEAWAY:
            typeKey = ticketTypeKey(*t.type);
            typeIcon = QStringLiteral("takeout_dining");
            break;
        case TicketType::DELIVERY:
            typeKey = ticketTypeKey(*t.type);
            typeIcon = QStringLiteral("delivery_dining");
            break;
        case TicketType::QR_SERVICE:
            // Not a message key: shown as it stands.
            typeKey = QStringLiteral("QR");
            typeIcon = QStringLiteral("qr_code");
            break;
        }
    }
    m[QStringLiteral("typeKey")] = typeKey;
    m[QStringLiteral("typeIcon")] = typeIcon;

    QString tableText;
    if (t.tableId && *t.tableId > 0) {
        std::optional<QString> label = t.tableLabel;
        // The label stored on the ticket wins over the floor plan's. With neither, table 7 is
        // shown as "#7"; without a positive table id the text stays empty.
        if (!label && in.tableLabel) label = in.tableLabel(*t.tableId);
        tableText = label ? tableDisplayName(*label) : QStringLiteral("#%1").arg(*t.tableId);
    }
    m[QStringLiteral("tableText")] = tableText;

    const bool paidStatus = t.status == TicketStatus::COMPLETED || t.status == TicketStatus::PAID;
    const bool hasPay = t.payType || (t.payTypeCode && !t.payTypeCode->isEmpty());
    QString payText;
    QString icon;
    // An open ticket shows no payment even when a pay type is already set on it.
    if ((paidStatus || canceled) && hasPay) {
        payText = payTypeName(t.payType, t.payTypeCode, in.methods);
        icon = payIcon(t, in.methods);
    }
    m[QStringLiteral("payText")] = payText;
    m[QStringLiteral("payIcon")] = icon;
    m[QStringLiteral("payPositive")] = paidStatus;

    const double subtotal = t.subtotal();
    // A final ticket shows its stored price; any other is totalled now from its contents and
    // discount.
    const double amount = isFinal(t.status) ? t.price : t.totalAfterDiscount(t.discountPercent);
    m[QStringLiteral("amountText")] = toCurrency(amount);
    // The subtotal is filled only when it is above the amount: 120 against 100 gives both texts,
    // 100 against 100 leaves this one empty.
    m[QStringLiteral("subtotalText")] = subtotal > amount ? toCurrency(subtotal) : QString();
    // The type is tested here, so a cancelled ticket without one gets an empty key, not the
    // "unknown" one.
    m[QStringLiteral("reasonKey")] = canceled && t.completedType ? completedTypeKey(t.completedType) : QString();
    m[QStringLiteral("timeText")] = DateTimeUtils::formatUtcToLocalMoment(t.createdAt, t.createdAt);
    m[QStringLiteral("items")] = itemCount(t);
    m[QStringLiteral("refunded")] = !t.refunds.isEmpty();
    m[QStringLiteral("takenTwice")] = in.takenTwice && in.takenTwice(t);
    return m;
}

QList<TicketCardsModel::Row> TicketCardsModel::build(const QList<TicketModel>& tickets, TicketFilter filter, int shown,
                                                     const Inputs& inputs, qsizetype* keptCount) {
    QList<Row> rows;
    qsizetype kept = 0;
    // A negative page size counts as 0: no cards, and all kept tickets go into the load-more
    // count.
    const qsizetype limit = std::max(0, shown);
    for (const TicketModel& t : tickets) {
        if (!keeps(filter, t) || !ofShift(t, inputs.shiftStart)) continue;
        // Cards are built only up to the limit; later tickets are just counted. With 23 kept and
        // 10 shown, the result is 10 cards, a load-more row with count 13, and a keptCount of 23.
        if (kept < limit) rows.append(Row{CardRow, QStringLiteral("t:") + t.uuid, card(t, inputs)});
        ++kept;
    }
    if (kept > limit) rows.append(Row{MoreRow, kMoreKey, {{QStringLiteral("count"), qint64(kept - limit)}}});
    if (keptCount) *keptCount = kept;
    return rows;
}

TicketCardsModel::TicketCardsModel(QObject* parent) : KeyedListModel(parent) {}

int TicketCardsModel::rowCount(const QModelIndex& parent) const {
    // The list is flat, so a valid parent has no children.
    return parent.isValid() ? 0 : int(_rows.size());
}

QVariant TicketCardsModel::data(const QModelIndex& index, int role) const {
    // Rejects indexes that are invalid, out of range or have a parent, so at() below stays within
    // the rows.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const Row& row = _rows.at(index.row());
    switch (role) {
    case KindRole: return int(row.kind);
    case KeyRole: return row.key;
    case RowRole: return row.data;
    default: return {};
    }
}

QHash<int, QByteArray> TicketCardsModel::roleNames() const {
    return {{KindRole, "kind"}, {KeyRole, "key"}, {RowRole, "row"}};
}

void TicketCardsModel::update(QList<Row> next) {
    replaceRows(_rows, next, RowRole);
}

}  // namespace quenla
