/*
 * Turns the ticket store's current ticket into one map that a read-only screen can show as it
 * stands, with its texts, translation keys, icons and tones already chosen. rebuild() is the
 * centre: the watched providers call it, it packs what they hold into Inputs, and the static
 * describe() works out the map from its arguments alone. The new map replaces the old one only
 * when they differ; the guest rows are then refilled and changed() goes out. The payment lines
 * have a subscription of their own, moved by watchPayments() as the current ticket changes.
 * Provider pointers and the lookups in Inputs may be empty, so they are tested before use.
 */
#include "presentation/widgets/ticket_panel/ticket_completed_state_controller.h"

#include "core/errors/entry_guard.h"
#include "core/localization/localization.h"
#include "core/utils/date_time_utils.h"
#include "core/utils/logger.h"
#include "core/utils/ticket_utils.h"
#include "domain/payment/payment_lines.h"
#include "domain/tickets/pay_type_name.h"
#include "domain/tickets/ticket_counts.h"
#include "domain/tickets/ticket_type_name.h"
#include "presentation/providers/app_container.h"
#include "presentation/providers/paid_online_tickets.h"
#include "presentation/providers/payment/payment_memo.h"
#include "presentation/providers/pos_terminal_provider.h"
#include "presentation/providers/payment/payment_methods_provider.h"
#include "presentation/providers/session_provider.h"
#include "presentation/providers/table_provider.h"
#include "presentation/providers/ticket/ticket_provider.h"
#include "services/currency/currency_service.h"

#include <QDateTime>
#include <QVariantList>

namespace quenla {

namespace {
const Logger kTicketCompletedStateLog(QStringLiteral("TicketCompletedState"));

// Both pointers are to string literals, so a Look owns nothing and can be copied freely.
struct Look {
    const char* key;
    const char* tone;
};

// Statuses not listed take the default, whose "-" stands in the place of a translation key;
// describe() still marks that row's value as a key.
Look statusLook(TicketStatus s) {
    switch (s) {
    case TicketStatus::DRAFT: return {"ticketPanel.statusDraft", "muted"};
    case TicketStatus::OPEN: return {"ticketPanel.statusOpen", "info"};
    case TicketStatus::COMPLETED:
    case TicketStatus::PAID: return {"ticketPanel.statusCompleted", "positive"};
    case TicketStatus::CANCELED: return {"ticketPanel.statusCanceled", "error"};
    case TicketStatus::PUSH_TICKET:
    case TicketStatus::SENT_TO_KITCHEN: return {"ticketPanel.statusInProgress", "warning"};
    default: return {"-", "muted"};
    }
}

// The switch has no default, so a compiler that checks enum switches can point out a newly added
// type; the return after it covers a value outside the enum.
QString completedTypeKey(TicketCompletedType type) {
    switch (type) {
    case TicketCompletedType::PAID:
    case TicketCompletedType::GUEST_PAID: return QStringLiteral("ticketPanel.completedTypePaid");
    case TicketCompletedType::INSTITUTION_PAID: return QStringLiteral("ticketPanel.completedTypeInstitutionPaid");
    case TicketCompletedType::GUEST_LEFT: return QStringLiteral("ticketPanel.completedTypeGuestLeft");
    case TicketCompletedType::STAFF_MISTAKE: return QStringLiteral("ticketPanel.completedTypeStaffMistake");
    case TicketCompletedType::NO_SHOW: return QStringLiteral("ticketPanel.completedTypeNoShow");
    case TicketCompletedType::CANCELED: return QStringLiteral("ticketPanel.completedTypeCanceled");
    }
    return QStringLiteral("-");
}

// Works on its own copy of the row and turns on the flag that row() leaves false, so the value is
// read as a translation key and not as finished text.
QVariantMap keyed(QVariantMap r) {
    r[QStringLiteral("valueIsKey")] = true;
    return r;
}

// Gives each info row the same set of fields, so a reader never meets a missing one. The label
// starts empty: a row whose caption is plain text passes an empty key and fills the label
// afterwards, as the payment lines do. The name, icon and tone are read as Latin-1, so keep them
// to plain literals.
QVariantMap row(const char* name, const char* icon, const QString& key, const QString& value, const char* tone = "") {
    return {{QStringLiteral("name"), QString::fromLatin1(name)},
            {QStringLiteral("icon"), QString::fromLatin1(icon)},
            {QStringLiteral("key"), key},
            {QStringLiteral("label"), QString()},
            {QStringLiteral("value"), value},
            {QStringLiteral("valueIsKey"), false},
            {QStringLiteral("tone"), QString::fromLatin1(tone)}};
}

// Tries the name on the ticket first, then the till's own lookup, then the bare id, so staff 7
// without a known name reads "ID: 7". Trimming matters when only one of name and surname is
// filled: no stray space is left, and two blanks count as no name. The id of the staff object,
// when there is one, goes before staffId.
QString staffText(const TicketModel& t, const TicketCompletedStateController::Inputs& in) {
    const qint64 id = t.staff ? t.staff->id : t.staffId;
    const QString name = t.staff ? (t.staff->name + QLatin1Char(' ') + t.staff->surname).trimmed() : QString();
    if (!name.isEmpty()) return name;
    // A ticket made without the back office carries the id alone.
    const QString known = in.staffName ? in.staffName(id) : QString();
    return known.isEmpty() ? QStringLiteral("ID: ") + QString::number(id) : known;
}

// Builds the lines of one guest in the order the ticket holds them; a guest without products gives
// an empty list.
QVariantList productLines(const TicketGuestModel& guest) {
    QVariantList lines;
    for (const TicketProductModel& p : guest.products) {
        QVariantList modifiers;
        for (const TicketModifierModel& m : p.modifiers) {
            QString text = QStringLiteral("+ ") + m.title;
            // A single modifier shows no count; from two on the count follows the title, as in "+
            // Cheese ×2".
            if (m.quantity >= 2) text += QStringLiteral(" ×") + QString::number(m.quantity);
            // The price covers all units of this modifier but is not multiplied by the product's
            // quantity: a modifier at 15 taken twice shows 30, even under a product ordered three
            // times. A modifier without a price above zero gets an empty text.
            modifiers << QVariantMap{{QStringLiteral("text"), text},
                                     {QStringLiteral("priceText"),
                                      m.price > 0 ? QStringLiteral("+") + toCurrency(m.price * double(m.quantity)) : QString()}};
        }
        // Goods sold by weight show their weight where others show a count; the unit price after
        // the "x" is formatted alike for both.
        const QString quantity = p.isWeightGoods ? p.weightString() : QString::number(p.quantity);
        lines << QVariantMap{{QStringLiteral("title"), p.title},
                             {QStringLiteral("quantityText"), quantity + QStringLiteral(" x ") + toCurrency(p.price)},
                             {QStringLiteral("modifiers"), modifiers},
                             {QStringLiteral("totalText"), toCurrency(p.lineTotal())}};
    }
    return lines;
}

}  // namespace

// Formats the figures it is given and recalculates none of them. The percentage is rounded to a
// whole number for display only: 7.6 reads "8", while the discount amount stays as passed in.
QVariantMap completedTotals(double subtotal, double discountPercent, double discount, double total,
                            double bonusDiscount, bool canceled) {
    return {{QStringLiteral("subtotalText"), toCurrency(subtotal)},
            {QStringLiteral("discountShown"), discountPercent > 0},
            {QStringLiteral("percentText"), QString::number(discountPercent, 'f', 0)},
            {QStringLiteral("discountText"), toNegativeCurrency(discount)},
            {QStringLiteral("totalKey"), canceled ? QStringLiteral("ticketPanel.canceled") : QStringLiteral("ticketPanel.paid")},
            {QStringLiteral("totalTone"), canceled ? QStringLiteral("error") : QStringLiteral("positive")},
            {QStringLiteral("totalText"), toCurrency(total)},
            {QStringLiteral("bonusShown"), !canceled && bonusDiscount > 0},
            {QStringLiteral("bonusText"), toCurrency(bonusDiscount)}};
}

// A text with a zone is moved to the till's zone: 10:00Z reads as 13:00 on a till at UTC+3. Blanks
// around the text do not stop it from parsing, but a text that fails is returned untrimmed.
QString closedTimeText(const QString& text) {
    QDateTime at = QDateTime::fromString(text.trimmed(), Qt::ISODateWithMs);
    if (!at.isValid()) return text;
    return DateTimeUtils::shownDateTime(at.toLocalTime());
}

// The facts about how the ticket was closed are settled first, and the banner, rows, totals and
// tips below all choose from them. otherSale can be true only when the ticket is neither cancelled
// nor closed as paid elsewhere, so later branches that test it need not rule those out again.
QVariantMap TicketCompletedStateController::describe(const TicketModel& t, const Inputs& in) {
    const bool canceled = countsAsCancelled(t);
    // One refund record is enough, whatever part of the ticket it covers.
    const bool refunded = !t.refunds.isEmpty();
    // Closed without money as paid elsewhere: it reads as paid, in its own words.
    const QString paidElsewhere = closedAsPaid(t) ? closedAsPaidKey(t, in.paidOnline && in.paidOnline(t)) : QString();
    // Paid by another till's sale while this till went to pay it: nothing here reads as paid. A
    // ticket closed without money reads in its own words wherever it was closed.
    const bool otherSale = !canceled && paidElsewhere.isEmpty() && in.closedElsewhere && in.closedElsewhere(t);
    const bool justNow = in.paidJustNow && in.paidJustNow(t);
    QVariantMap v;
    v[QStringLiteral("uuid")] = t.uuid;
    v[QStringLiteral("canceled")] = canceled;
    v[QStringLiteral("refunded")] = refunded;
    v[QStringLiteral("closedElsewhere")] = otherSale;
    // The first match wins, so the order is the rule: a cancelled ticket with refunds reads as
    // cancelled, and a ticket just paid that already has a refund reads as paid with a refund.
    v[QStringLiteral("bannerKey")] = canceled                  ? QStringLiteral("ticketPanel.ticketCanceled")
                                     : otherSale                ? QStringLiteral("ticketPanel.paidAtAnotherTill")
                                     : !paidElsewhere.isEmpty() ? paidElsewhere
                                     : refunded                 ? QStringLiteral("ticketPanel.paidWithRefund")
                                     : justNow                  ? QStringLiteral("ticketPanel.paymentSuccessful")
                                                                : QStringLiteral("ticketPanel.paidEarlier");
    // Being closed as paid elsewhere has no icon of its own: such a ticket falls through to the
    // refund, just-paid or plain receipt icon.
    v[QStringLiteral("bannerIcon")] = canceled    ? QStringLiteral("cancel")
                                      : otherSale ? QStringLiteral("info")
                                      : refunded  ? QStringLiteral("undo")
                                      : justNow   ? QStringLiteral("check_circle")
                                                  : QStringLiteral("receipt_long");
    // A refund is tested before otherSale here, unlike in the text and icon: a refunded ticket
    // paid at another till keeps that till's wording and the info icon, but in the error tone.
    v[QStringLiteral("bannerTone")] = canceled || refunded ? QStringLiteral("error")
                                      : otherSale          ? QStringLiteral("warning")
                                      : justNow || !paidElsewhere.isEmpty() ? QStringLiteral("positive")
                                                                            : QStringLiteral("accent");

    QVariantList info;
    info << row("infoNumber", "tag", QStringLiteral("ticketPanel.ticketNumberLabel"), TicketUtils::shownNumber(t.number));
    if (t.staff || t.staffId > 0) info << row("infoStaff", "person", QStringLiteral("ticketPanel.employeeLabel"), staffText(t, in));
    const Look status = statusLook(t.status);
    // A ticket closed without money shows those words in place of its status. One paid by another
    // till keeps the status text and changes only the tone to a warning.
    if (paidElsewhere.isEmpty())
        info << keyed(row("infoStatus", "info", QStringLiteral("ticketPanel.statusLabel"), QString::fromLatin1(status.key),
                          otherSale ? "warning" : status.tone));
    else
        info << keyed(row("infoStatus", "info", QStringLiteral("ticketPanel.statusLabel"), paidElsewhere, "positive"));
    // The unknown type stands unless a branch matches. A ticket without a type matches none, so
    // the type is dereferenced only where it is known to be set.
    QString typeKey = QStringLiteral("ticketPanel.typeUnknown");
    const char* typeIcon = "receipt";
    if (t.type == TicketType::IN_THE_INSTITUTION) {
        typeKey = ticketTypeKey(*t.type);
        typeIcon = "restaurant";
    } else if (t.type == TicketType::TAKEAWAY) {
        typeKey = ticketTypeKey(*t.type);
        typeIcon = "takeout_dining";
    } else if (t.type == TicketType::DELIVERY) {
        typeKey = ticketTypeKey(*t.type);
        typeIcon = "delivery_dining";
    }
    info << keyed(row("infoType", typeIcon, QStringLiteral("ticketPanel.orderTypeLabel"), typeKey));
    if (t.tableId && *t.tableId > 0) {
        std::optional<QString> label = t.tableLabel;
        // The label stored on the ticket goes first; the floor plan is asked only when that is
        // missing or empty. If neither has one, table 12 reads "#12".
        if ((!label || label->isEmpty()) && in.tableLabel) label = in.tableLabel(*t.tableId);
        const QString shown = label && !label->isEmpty() ? tableDisplayName(*label) : QString();
        info << row("infoTable", "table_restaurant", QStringLiteral("ticketPanel.tableLabel"),
                    shown.isEmpty() ? QStringLiteral("#") + QString::number(*t.tableId) : shown);
    }
    // The words for a ticket closed without money replace the payment method too. A cancelled
    // ticket without such words gets no payment row.
    if (!paidElsewhere.isEmpty()) {
        info << keyed(row("infoPayment", "payments", QStringLiteral("ticketPanel.paymentMethod"), paidElsewhere, "accent"));
    } else if (!canceled) {
        info << row("infoPayment", "payments", QStringLiteral("ticketPanel.paymentMethod"),
                    payTypeName(t.payType, t.payTypeCode, in.methods), "accent");
        // Until the payment lines have loaded, a mixed payment shows the method row alone; their
        // arrival runs rebuild() and adds one row per line.
        if (t.payType == TicketPayType::MIXED && in.paymentLines) {
            for (const PaymentLine& line : *in.paymentLines) {
                const std::optional<PaymentMethod> method = methodByCode(line.payType, in.methods);
                QVariantMap r = row("infoPaymentLine", "subdirectory_arrow_right", QString(), toCurrency(line.sum));
                // A code that matches no known method is shown as stored, so the sum is never left
                // without a caption.
                r[QStringLiteral("label")] = method ? method->name : line.payType;
                info << r;
            }
        }
    }
    // The card charged here: what a refund on the terminal asks for, and what the slip shows.
    if (const std::optional<PosTerminalPurchaseResponse> card = in.cardSlip ? in.cardSlip(t) : std::nullopt) {
        // The issuer or the number may be missing: trimming removes the joining blank, and with
        // neither the row is left out. These card rows do not depend on the ticket being paid, so
        // a cancelled ticket with a kept card charge shows them as well.
        const QString number =
            (card->issuerName.value_or(QString()) + QLatin1Char(' ') + card->pan.value_or(QString())).trimmed();
        if (!number.isEmpty()) info << row("infoCard", "credit_card", QStringLiteral("fiscalReceipt.pan"), number);
        if (card->approvalCode && !card->approvalCode->isEmpty())
            info << row("infoAuthCode", "verified", QStringLiteral("posTerminal.authCode"), *card->approvalCode);
        if (card->rrn && !card->rrn->isEmpty())
            info << row("infoRrn", "confirmation_number", QStringLiteral("posTerminal.rrn"), *card->rrn);
        if (card->terminalId && !card->terminalId->isEmpty())
            info << row("infoTerminal", "point_of_sale", QStringLiteral("posTerminal.terminalId"), *card->terminalId);
    }
    if (canceled && t.completedType)
        info << keyed(row("infoReason", "report", QStringLiteral("ticketPanel.cancelReasonLabel"),
                          completedTypeKey(*t.completedType), "error"));
    if (!t.createdAt.isEmpty())
        info << row("infoOpened", "schedule", QStringLiteral("ticketPanel.openedAt"), closedTimeText(t.createdAt));
    if (t.closeAt && !t.closeAt->isEmpty())
        info << row("infoClosed", "event_available",
                    canceled ? QStringLiteral("ticketPanel.canceledAt") : QStringLiteral("ticketPanel.closedAt"),
                    closedTimeText(*t.closeAt));
    v[QStringLiteral("info")] = info;

    QVariantList guests;
    // A lone guest gets number 0, which rebuild() takes as no header; two guests are numbered 1
    // and 2.
    for (qsizetype i = 0; i < t.guests.size(); ++i)
        guests << QVariantMap{{QStringLiteral("number"), t.guests.size() >= 2 ? int(i + 1) : 0},
                              {QStringLiteral("lines"), productLines(t.guests[i])}};
    v[QStringLiteral("guests")] = guests;
    v[QStringLiteral("comment")] = t.comment.value_or(QString());

    // The figures the payment step asked and the receipt printed, to the kopeck.
    const TicketModel::SaleFigures figures = t.saleFigures(t.discountPercent);
    QVariantMap summary = completedTotals(figures.subtotal.amount(), t.discountPercent, figures.discount.amount(),
                                          figures.total.amount(), t.bonusDiscount, canceled);
    // completedTotals() knows only paid and cancelled, so the tone is replaced afterwards. The
    // total's caption stays the one for a paid ticket, since otherSale excludes a cancelled one.
    if (otherSale) summary[QStringLiteral("totalTone")] = QStringLiteral("warning");
    v[QStringLiteral("summary")] = summary;

    QVariantList refunds;
    for (const TicketRefundModel& refund : t.refunds) {
        qint64 count = 0;
        // Counts units, not lines: a refund of two of one product and one of another gives 3.
        for (const TicketRefundProductModel& line : refund.products) count += line.quantity;
        refunds << QVariantMap{{QStringLiteral("count"), count}};
    }
    v[QStringLiteral("refunds")] = refunds;
    // A refund here moves no card money: what was paid through the terminal is returned there.
    v[QStringLiteral("refundOnTerminal")] =
        refunded && !canceled && paidElsewhere.isEmpty() && paidThroughTerminal(t.payType, t.payTypeCode, in.methods, in.paymentLines);

    // A missing or negative server id becomes 0, which also hides the tips. It is passed as a
    // double, the number type of QML's JavaScript, exact for whole numbers up to 2^53.
    const qint64 serverId = t.ticketId.value_or(0);
    v[QStringLiteral("ticketId")] = double(serverId > 0 ? serverId : 0);
    // A ticket closed without money at the till, or paid at another, takes no tip here either.
    v[QStringLiteral("tipsShown")] = !canceled && !otherSale && paidElsewhere.isEmpty() && serverId > 0;
    return v;
}

TicketCompletedStateController::TicketCompletedStateController(QObject* parent)
    : TicketCompletedStateController(appContainer(), parent) {}

// Collects the providers, subscribes, then builds the first view, so the map is ready as soon as
// the object exists. The payments provider is not listened to here because it is watched per
// ticket in watchPayments(). The memo and the card slips are read during a rebuild but do not
// start one.
TicketCompletedStateController::TicketCompletedStateController(state::ProviderContainer& container, QObject* parent)
    : QObject(parent) {
    _store = readOrNone(container, ticketProvider, kTicketCompletedStateLog);
    _tables = readOrNone(container, tableProvider, kTicketCompletedStateLog);
    _methods = readOrNone(container, paymentMethodsProvider, kTicketCompletedStateLog);
    _payments = readOrNone(container, ticketPaymentsProvider, kTicketCompletedStateLog);
    _session = readOrNone(container, currentSessionProvider, kTicketCompletedStateLog);
    _paidOnline = readOrNone(container, paidOnlineTicketsProvider, kTicketCompletedStateLog);
    _memo = readOrNone(container, paymentMemoProvider, kTicketCompletedStateLog);
    _slips = readOrNone(container, cardSlipsProvider, kTicketCompletedStateLog);
    // The old and new values are ignored: rebuild() reads every provider afresh, so one callback
    // serves them all.
    const auto again = [this](const auto&, const auto&) { rebuild(); };
    if (_session) _sessionWatch = std::make_unique<state::Subscription>(_session->listen(again));
    if (_store) _storeWatch = std::make_unique<state::Subscription>(_store->listen(again));
    if (_methods) _methodsWatch = std::make_unique<state::Subscription>(_methods->listen(again));
    if (_paidOnline) _paidOnlineWatch = std::make_unique<state::Subscription>(_paidOnline->listen(again));
    if (_tables) _tablesWatch = _tables->onChanged([this] { rebuild(); });
    rebuild();
}

// The callbacks hold a bare this, so they are released before any member goes. Members are
// destroyed in reverse order of declaration, and _paymentsSubscription is declared before _view
// and _lines: left to itself, it would outlive the data that rebuild() writes.
TicketCompletedStateController::~TicketCompletedStateController() {
    _storeWatch.reset();
    _methodsWatch.reset();
    _sessionWatch.reset();
    _paidOnlineWatch.reset();
    _tablesWatch = {};
    _paymentsSubscription = {};
}

// The locale is not handed to describe(); setting it serves to run the work again. changed()
// follows only if some finished text came out different, because rows that carry translation keys
// stay the same.
void TicketCompletedStateController::setLocale(const QString& locale) {
    guardEntry("TicketCompletedStateController.setLocale", [&] {
        if (locale == _locale) return;
        _locale = locale;
        emit localeChanged();
        rebuild();
    });
}

// Keeps at most one subscription, for the current ticket when its payment is mixed; any other
// ticket, or none, gives an empty uuid and drops the old one. The early return lets rebuild() call
// this each time: when the payment lines themselves start the rebuild and the ticket is unchanged,
// the subscription is not replaced from inside its own callback.
void TicketCompletedStateController::watchPayments(const std::optional<TicketModel>& ticket) {
    const QString uuid = ticket && ticket->payType == TicketPayType::MIXED ? ticket->uuid : QString();
    if (uuid == _paymentsUuid) return;
    // The subscription listens to the watch's entry, so it is released before the watch.
    _paymentsSubscription = {};
    _paymentsWatch = {};
    _paymentsUuid = uuid;
    if (uuid.isEmpty() || !_payments) return;
    _paymentsWatch = _payments->watch(uuid);
    _paymentsSubscription = _paymentsWatch.entry().listen([this](const auto&, const auto&) { rebuild(); });
}

void TicketCompletedStateController::rebuild() {
    guardEntry("TicketCompletedStateController.rebuild", [&] {
        const std::optional<TicketModel> ticket = _store ? _store->state().currentTicket : std::nullopt;
        // Must come before the payment lines are read below; otherwise lines still watched for the
        // previous ticket could be shown under this one.
        watchPayments(ticket);
        // Without a current ticket this stays empty, which makes hasTicket() false and clears the
        // rows.
        QVariantMap next;
        if (ticket) {
            Inputs in;
            in.methods = _methods ? _methods->methodsOrFallback() : PaymentMethod::fallbacks();
            if (_tables) in.tableLabel = [tables = _tables](qint64 id) { return tables->getTableLabelById(id); };
            if (_paidOnline) in.paidOnline = [marks = _paidOnline](const TicketModel& t) { return marks->state().has(t); };
            // Either source is enough: the store's mark or the memo's.
            in.closedElsewhere = [store = _store, memo = _memo](const TicketModel& t) {
                return (store && store->closedElsewhere(t.uuid)) || (memo && memo->isClosedElsewhere(t.uuid));
            };
            // With nobody logged in the id is 0, and the store is still asked with it.
            const qint64 userId = _session && _session->state() ? _session->state()->user.id : 0;
            in.paidJustNow = [store = _store, userId](const TicketModel& t) { return store && store->paidJustNow(t.uuid, userId); };
            // Stays unset both while the lines are loading and for a payment that is not mixed,
            // since the watch is then empty.
            if (_paymentsWatch && _paymentsWatch.state().value) in.paymentLines = _paymentsWatch.state().value;
            if (_slips) in.cardSlip = [slips = _slips](const TicketModel& t) { return slips->of(t.uuid); };
            if (_session && _session->state()) {
                const SessionUser user = _session->state()->user;
                // Only the person logged in can be named this way; for another id the answer is
                // empty and staffText() falls back to the id. The test for an id above 0 keeps an
                // unset staff id from matching an unset user id.
                in.staffName = [user](qint64 id) {
                    return id == user.id && id > 0 ? (user.name + QLatin1Char(' ') + user.surname).trimmed() : QString();
                };
            }
            next = describe(*ticket, in);
        }
        // Providers also report changes that do not touch this ticket; stopping here spares the
        // screen a refill of the list and a needless signal.
        if (next == _view) return;
        _view = std::move(next);
        QList<RowListModel::Row> lines;
        // Flattens the guests into one list, each header directly before its lines.
        for (const QVariant& guest : _view.value(QStringLiteral("guests")).toList()) {
            const QVariantMap g = guest.toMap();
            const int number = g.value(QStringLiteral("number")).toInt();
            if (number > 0)
                lines.append({QStringLiteral("g%1").arg(number), {{QStringLiteral("kind"), QStringLiteral("guest")}, {QStringLiteral("number"), number}}});
            for (const QVariant& line : g.value(QStringLiteral("lines")).toList()) {
                QVariantMap row = line.toMap();
                row.insert(QStringLiteral("kind"), QStringLiteral("line"));
                // The number is the row's place in the whole list, headers included, so the same
                // product ordered twice still gets two names. Two guests with one line each give
                // g1, l1, g2, l3.
                lines.append({QStringLiteral("l%1").arg(lines.size()), row});
            }
        }
        // The rows are set before the signal, so a handler of changed() finds the view and the
        // list in step.
        _lines.setRows(std::move(lines));
        emit changed();
    });
}

}  // namespace quenla
