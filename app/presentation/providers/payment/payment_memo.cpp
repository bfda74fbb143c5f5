/*
 * Remembers money taken for tickets that are not yet completed, in memory and in a disk box, so a
 * restart does not lose it. A card purchase is recorded before its verdict is known, then becomes
 * a charge or is dropped; certificate holds, marks of tickets closed elsewhere and running
 * payments are kept beside it. The constructor reloads the box, after which the terminal service
 * can be followed so that late answers settle purchases left open. Lookups also try the uuid a
 * ticket was made with offline. The functions at the end turn what is kept into totals and notices
 * for the ticket panel.
 */
#include "presentation/providers/payment/payment_memo.h"

#include "boxstore/box.h"
#include "core/di/service_locator.h"
#include "core/errors/entry_guard.h"
#include "core/errors/exceptions.h"
#include "core/localization/localization.h"
#include "core/utils/logger.h"
#include "core/utils/ticket_utils.h"
#include "services/currency/currency_service.h"
#include "data/datasources/local/box_store_service.h"
#include "presentation/providers/pos_terminal_provider.h"
#include "services/terminals/pos_terminal_service.h"
#include "services/terminals/terminal_amount.h"

#include <QJsonObject>
#include <QSet>

#include <algorithm>

namespace quenla {

using money::Kopecks;

namespace {
const Logger kPaymentMemoLog(QStringLiteral("PaymentMemo"));
const QString kBox = QStringLiteral("payments_taken");
// Each box key is one of these prefixes followed by the ticket uuid. The colon keeps them apart:
// "card-sent:" does not start with "card:", so the constructor's prefix tests cannot mix the two
// up.
const QString kCard = QStringLiteral("card:");
const QString kCertificate = QStringLiteral("certificate:");
const QString kClosedElsewhere = QStringLiteral("closed-elsewhere:");
const QString kCardOnItsWay = QStringLiteral("card-sent:");

std::optional<Kopecks> kopecksIn(const QJsonObject& entry, const QString& key = QStringLiteral("kopecks")) {
    const QJsonValue v = entry.value(key);
    if (!v.isDouble()) return std::nullopt;
    // Stored as a whole number of kopecks; read back through the one amount rule and its cap.
    const std::optional<Kopecks> k = Kopecks::fromAmount(v.toDouble() / 100.0);
    // Rejects zero, negative and fractional values. A stored 12345 becomes 123.45 and comes back
    // as 12345, so it passes; 100.5 can equal no whole number of kopecks, so it is treated as
    // unreadable instead of being rounded.
    if (!k || k->value <= 0 || double(k->value) != v.toDouble()) return std::nullopt;
    return k;
}
// The terms an entry was taken with; none given (an older entry): no discount, no points.
PaymentMemo::Terms termsIn(const QJsonObject& entry) {
    PaymentMemo::Terms terms;
    const double percent = entry.value(QStringLiteral("discountPercent")).toDouble();
    // A percentage outside the range above 0 up to 100 is ignored, which leaves the entry with the
    // default terms rather than making it unreadable.
    if (percent > 0 && percent <= 100) terms.discountPercent = percent;
    if (entry.contains(QStringLiteral("bonusKopecks"))) terms.bonus = kopecksIn(entry, QStringLiteral("bonusKopecks")).value_or(Kopecks{});
    return terms;
}

// What the memo keeps of a terminal's answer: what the notices of the money taken name.
std::optional<PosTerminalPurchaseResponse> keptOf(const std::optional<PosTerminalPurchaseResponse>& answer) {
    if (!answer) return std::nullopt;
    // Only these three fields are copied, so the other fields of the answer reach neither memory
    // nor disk. The amount is among those left out, which is why a charge carries its own.
    PosTerminalPurchaseResponse kept;
    kept.success = answer->success;
    kept.rrn = answer->rrn;
    kept.approvalCode = answer->approvalCode;
    return kept;
}

// Terms of zero are left out of the entry, and termsIn reads a missing key as no discount or no
// points, so both forms mean the same.
void writeTerms(QJsonObject& entry, const PaymentMemo::Terms& terms) {
    if (terms.discountPercent > 0) entry.insert(QStringLiteral("discountPercent"), terms.discountPercent);
    if (terms.bonus.value > 0) entry.insert(QStringLiteral("bonusKopecks"), double(terms.bonus.value));
}
}  // namespace

// Rebuilds the in-memory maps from the box, one entry at a time, and then reconciles purchases
// with charges. Entries that cannot be read are logged and stay on disk, so evidence of money
// taken is not deleted.
PaymentMemo::PaymentMemo(std::shared_ptr<boxstore::Box> box) : _box(std::move(box)) {
    if (!_box) return;
    for (const QString& key : _box->keys()) {
        // Handled before the amount check because these marks carry no amount and would otherwise
        // be reported as unreadable. The mark counts even when its entry cannot be fetched; only
        // the ticket number is then empty.
        if (key.startsWith(kClosedElsewhere)) {
            const std::optional<QJsonObject> entry = _box->get(key);
            QHash<QString, QString> marks = _closedElsewhere.state();
            marks.insert(key.mid(kClosedElsewhere.size()), entry ? entry->value(QStringLiteral("number")).toString().left(64) : QString());
            _closedElsewhere.set(std::move(marks));
            continue;
        }
        const std::optional<QJsonObject> entry = _box->get(key);
        const std::optional<Kopecks> amount = entry ? kopecksIn(*entry) : std::nullopt;
        if (!amount) {
            kPaymentMemoLog.warning(QStringLiteral("Unreadable entry %1 left as it is").arg(key));
            continue;
        }
        if (key.startsWith(kCardOnItsWay)) {
            try {
                CardOnItsWay sale{*amount, entry->value(QStringLiteral("number")).toString().left(64),
                                  PosTerminalDevice::fromJson(entry->value(QStringLiteral("terminal")).toObject()), termsIn(*entry),
                                  std::max<qint64>(0, entry->value(QStringLiteral("order")).toInteger())};
                // Numbering continues after the highest order found on disk, so a purchase sent
                // after a restart ranks later than those reloaded. An entry without an order, or
                // with a negative one, counts as 0.
                _lastOrder = std::max(_lastOrder, sale.order);
                QHash<QString, CardOnItsWay> sales = _cardsOnTheirWay.state();
                sales.insert(key.mid(kCardOnItsWay.size()), std::move(sale));
                _cardsOnTheirWay.set(std::move(sales));
            } catch (...) {
                kPaymentMemoLog.warning(QStringLiteral("Unreadable entry %1 left as it is").arg(key));
            }
            continue;
        }
        if (key.startsWith(kCard)) {
            CardCharge charge{*amount, std::nullopt, termsIn(*entry)};
            const QJsonValue r = entry->value(QStringLiteral("response"));
            if (r.isObject()) charge.response = keptOf(PosTerminalPurchaseResponse::fromFieldsJson(r.toObject()));
            _cards.insert(key.mid(kCard.size()), charge);
            // An entry an earlier version wrote with card data is written again without it.
            if (r.isObject() && r.toObject() != charge.response->fieldsJson()) {
                QJsonObject cleaned = *entry;
                cleaned.insert(QStringLiteral("response"), charge.response->fieldsJson());
                write(key, cleaned);
            }
        } else if (key.startsWith(kCertificate)) {
            _holds.insert(key.mid(kCertificate.size()), Hold{*amount, termsIn(*entry)});
        }
    }
    // Stopped between an approval's two writes: the charge on disk is the purchase's verdict.
    for (const QString& uuid : _cardsOnTheirWay.state().keys())
        if (_cards.contains(uuid)) {
            kPaymentMemoLog.info(QStringLiteral("Ticket %1: its card purchase has its charge on disk; taken as its verdict").arg(uuid));
            dropCardOnItsWay(uuid);
        }
    for (auto [uuid, sale] : _cardsOnTheirWay.state().asKeyValueRange())
        kPaymentMemoLog.warning(QStringLiteral("Ticket #%1: a card purchase of %2 on %3 was left without a verdict; the card may have been charged")
                                    .arg(sale.ticketNumber, QString::number(sale.amount.amount(), 'f', 2), sale.terminal.name));
    if (!_cards.isEmpty() || !_holds.isEmpty())
        kPaymentMemoLog.info(QStringLiteral("Money taken for tickets not yet completed: %1 card charge(s), %2 certificate hold(s)")
                      .arg(_cards.size())
                      .arg(_holds.size()));
}

PaymentMemo::~PaymentMemo() = default;

// Puts the entry, or removes the key when no value is given. Without a box the memo works in
// memory only and that counts as success; a failing box is logged and reported as false, so each
// caller decides whether it matters.
bool PaymentMemo::write(const QString& key, const std::optional<QJsonObject>& value) {
    if (!_box) return true;
    try {
        if (value) _box->put(key, *value);
        else _box->remove(key);
        return true;
    } catch (...) {
        kPaymentMemoLog.error(QStringLiteral("Not written to disk (%1): %2").arg(key, describeError(std::current_exception())));
        return false;
    }
}

namespace {
QJsonObject cardEntryOf(const PaymentMemo::CardCharge& charge) {
    // JSON numbers are doubles; a whole number of kopecks is held exactly up to 2^53, so kopecksIn
    // gets the same value back.
    QJsonObject entry{{QStringLiteral("kopecks"), double(charge.amount.value)}};
    if (charge.response) entry.insert(QStringLiteral("response"), charge.response->fieldsJson());
    writeTerms(entry, charge.terms);
    return entry;
}
}  // namespace

// Turns a purchase into a charge. The charge enters memory even if the disk refuses it, because
// the money has been taken either way. An earlier charge under the same uuid is replaced.
void PaymentMemo::cardCharged(const QString& ticketUuid, CardCharge charge) {
    charge.response = keptOf(charge.response);
    const QJsonObject entry = cardEntryOf(charge);
    _cards.insert(ticketUuid, std::move(charge));
    // The result decides whether the purchase's own entry may leave the disk. If the charge was
    // not written, that entry stays, and after a restart the ticket still shows a card purchase
    // that may have been charged.
    const bool written = write(kCard + ticketUuid, entry);
    // The charge is the verdict the purchase waited for.
    dropCardOnItsWay(ticketUuid, written);
}

// Records a purchase whose verdict is still open. Unlike the other recording methods it throws
// when the disk write fails, so the caller learns that a restart would not remember this purchase.
void PaymentMemo::cardSending(const QString& ticketUuid, CardOnItsWay sale) {
    sale.order = _lastOrder + 1;
    QJsonObject entry{{QStringLiteral("kopecks"), double(sale.amount.value)},
                      {QStringLiteral("number"), sale.ticketNumber},
                      {QStringLiteral("terminal"), sale.terminal.toJson()},
                      {QStringLiteral("order"), double(sale.order)}};
    writeTerms(entry, sale.terms);
    // Memory and _lastOrder change only after this write succeeds. With _lastOrder at 4 the sale
    // gets order 5; if the write throws, 4 stays and the next attempt gets 5 again.
    if (!write(kCardOnItsWay + ticketUuid, entry))
        throw CacheException(QStringLiteral("The card purchase of ticket #%1 could not be written to disk").arg(sale.ticketNumber));
    _lastOrder = sale.order;
    QHash<QString, CardOnItsWay> sales = _cardsOnTheirWay.state();
    sales.insert(ticketUuid, std::move(sale));
    _cardsOnTheirWay.set(std::move(sales));
}

void PaymentMemo::dropCardOnItsWay(const QString& ticketUuid, bool clearOnDisk) {
    // An entry kept on disk after its charge could not be written goes too, with the ticket.
    if (clearOnDisk && _box && _box->contains(kCardOnItsWay + ticketUuid)) write(kCardOnItsWay + ticketUuid, std::nullopt);
    // The disk entry was dealt with above even when memory has none. From here on only a purchase
    // known in memory matters, and listeners are not told of a change that did not happen.
    if (!_cardsOnTheirWay.state().contains(ticketUuid)) return;
    QHash<QString, CardOnItsWay> sales = _cardsOnTheirWay.state();
    const CardOnItsWay sale = sales.take(ticketUuid);
    _cardsOnTheirWay.set(std::move(sales));
    // The terminal's hold on it goes with it: it was this sale's.
    if (!_terminals) return;
    const std::optional<PosTerminalUnresolvedSale> held = _terminals->unresolvedSale(sale.terminal);
    // The terminal may by now hold a different sale, so the hold is released only when both ticket
    // number and amount match. Amounts are compared in kopecks, and a text that gives no amount
    // matches nothing.
    if (held && held->ticketNumber == sale.ticketNumber && kopecksFromText(held->amount) == sale.amount.value)
        _terminals->forgetUnresolvedSale(sale.terminal);
}

void PaymentMemo::cardNotCharged(const QString& ticketUuid) { dropCardOnItsWay(ticketUuid); }

// Looks under the ticket's present uuid first and then under the one it was made with offline. It
// returns a copy, so the caller's value survives later changes to the map.
std::optional<PaymentMemo::CardOnItsWay> PaymentMemo::cardOnItsWayOf(const QString& ticketUuid) const {
    const QHash<QString, CardOnItsWay>& sales = _cardsOnTheirWay.state();
    const auto found = sales.constFind(ticketUuid);
    if (found != sales.cend()) return *found;
    // A ticket made offline and delivered since: its purchase is under the uuid it was made with.
    if (const std::optional<QString> made = TicketUtils::madeOfflineUuid(ticketUuid); made && sales.contains(*made)) return sales.value(*made);
    return std::nullopt;
}

state::Subscription PaymentMemo::onCardsOnTheirWayChanged(std::function<void()> listener) {
    return _cardsOnTheirWay.listen([listener = std::move(listener)](const auto&, const auto&) { listener(); });
}

// Settles an open purchase as charged on a person's word, so the charge has no terminal response.
// Returns false when no purchase is open under either uuid of the ticket.
bool PaymentMemo::cardWasCharged(const QString& ticketUuid) {
    QString key = ticketUuid;
    if (!_cardsOnTheirWay.state().contains(key)) key = TicketUtils::madeOfflineUuid(ticketUuid).value_or(QString());
    if (key.isEmpty() || !_cardsOnTheirWay.state().contains(key)) return false;
    const CardOnItsWay sale = _cardsOnTheirWay.state().value(key);
    kPaymentMemoLog.warning(QStringLiteral("Ticket #%1: the card purchase of %2 without a verdict is taken as charged, by the person who read the slip")
                                .arg(sale.ticketNumber, QString::number(sale.amount.amount(), 'f', 2)));
    // The charge is stored under the key the purchase had, which may be the offline uuid;
    // cardChargeOf finds it there through cardKey, and cardCharged can drop the matching purchase.
    cardCharged(key, CardCharge{sale.amount, std::nullopt, sale.terms});
    return true;
}

// Subscribes to late answers and hands the terminals back the sales that were open at the last
// stop. The memo keeps a plain pointer to the service, so the service has to outlive its use here.
void PaymentMemo::followTerminals(PosTerminalService& service) {
    _terminals = &service;
    // The connection below is bound to this object. Qt breaks it when the object is destroyed, so
    // the lambda is not called on a destroyed memo, and calling this method again replaces the
    // connection instead of doubling it.
    _context = std::make_unique<QObject>();
    QObject::connect(&service, &PosTerminalService::lateResult, _context.get(),
                     [this](const QString& deviceId, const PosTerminalUnresolvedSale& sale, const PosTerminalPurchaseResponse& r) {
                         guardEntry("PaymentMemo.lateResult", [&] { onLateAnswer(deviceId, sale.amount, sale.ticketNumber, r); });
                     });
    // Each terminal's next answer is its last purchase's: that one is held.
    QSet<QString> terminals;
    // Collected as a set so that a terminal with several open purchases is given one hold, for the
    // latest of them.
    for (const CardOnItsWay& sale : _cardsOnTheirWay.state()) terminals.insert(sale.terminal.id);
    for (const QString& id : terminals)
        if (const std::optional<QString> last = lastOnItsWayOn(id)) {
            const CardOnItsWay sale = _cardsOnTheirWay.state().value(*last);
            // The amount goes over as text with two decimals, 12345 kopecks as "123.45", and
            // kopecksFromText turns such text back into kopecks when the hold or a late answer is
            // compared with the sale.
            service.keepUnresolvedSale(sale.terminal, PosTerminalUnresolvedSale{QString::number(sale.amount.amount(), 'f', 2), sale.ticketNumber});
        }
}

// Finds the open purchase with the highest order on one terminal, or nothing when there is none or
// the highest is shared. Orders 3, 7, 7 give nothing, since either could be the last; orders 7, 7,
// 8 give the 8, because a higher order clears the tie.
std::optional<QString> PaymentMemo::lastOnItsWayOn(const QString& deviceId) const {
    std::optional<QString> last;
    bool tied = false;
    for (auto [key, sale] : _cardsOnTheirWay.state().asKeyValueRange()) {
        if (sale.terminal.id != deviceId) continue;
        // Starting at -1 lets a purchase with order 0 win when it is alone. Two entries with order
        // 0 tie.
        const qint64 lastOrder = last ? _cardsOnTheirWay.state().value(*last).order : -1;
        if (sale.order == lastOrder) tied = true;
        if (sale.order > lastOrder) {
            last = key;
            tied = false;
        }
    }
    if (tied) return std::nullopt;
    return last;
}

// Settles the terminal's last open purchase from an answer that came after the sale was given up
// on. Approval makes it a charge, approval of another amount makes it a charge of that amount, a
// known refusal drops it, and an unknown outcome leaves it open for a person to decide.
void PaymentMemo::onLateAnswer(const QString& deviceId, const QString& amount, const std::optional<QString>& ticketNumber,
                               const PosTerminalPurchaseResponse& response) {
    // The answer is the terminal's last purchase's; it settles that one only when it is the sale
    // the answer names.
    const std::optional<QString> last = lastOnItsWayOn(deviceId);
    if (!last) return;
    const QString uuid = *last;
    const CardOnItsWay sale = _cardsOnTheirWay.state().value(uuid);
    // A missing ticket number is compared as an empty one. On a mismatch nothing is changed, so an
    // answer for one ticket cannot settle the purchase of another.
    if (sale.ticketNumber != ticketNumber.value_or(QString()) || kopecksFromText(amount) != sale.amount.value) {
        kPaymentMemoLog.warning(QStringLiteral("A late answer of %1 names another sale than its last purchase (ticket #%2); left to a person")
                                    .arg(deviceId, sale.ticketNumber));
        return;
    }
    if (response.success) {
        kPaymentMemoLog.warning(QStringLiteral("Ticket #%1: the terminal approved its card purchase late; kept as its card charge").arg(sale.ticketNumber));
        cardCharged(uuid, CardCharge{sale.amount, response, sale.terms});
    } else if (approvedOtherAmount(response)) {
        // Charged all the same, another amount: money taken, no sale.
        const std::optional<qint64> charged = kopecksFromText(response.amount.value_or(QString()));
        kPaymentMemoLog.warning(QStringLiteral("Ticket #%1: the terminal approved its card purchase late for %2; kept as money taken")
                                    .arg(sale.ticketNumber, response.amount.value_or(QStringLiteral("?"))));
        // The amount the terminal reports is what was taken: a sale of 10000 approved for 8000 is
        // kept as 8000. If the reported amount is unreadable or not positive, the sale's own
        // amount is used.
        cardCharged(uuid, CardCharge{charged && *charged > 0 ? Kopecks{*charged} : sale.amount, response, sale.terms});
    } else if (!outcomeUnknown(response)) {
        // Reached only when the outcome is known and is not an approval. An unknown outcome
        // matches no branch, so the purchase stays recorded as possibly charged.
        kPaymentMemoLog.info(QStringLiteral("Ticket #%1: the terminal reported its card purchase as not approved, late").arg(sale.ticketNumber));
        dropCardOnItsWay(uuid);
    }
}

// Tells under which key a ticket's charge is kept. When there is none it returns the ticket's own
// uuid, so a lookup with the result simply finds nothing. Though const, it may move an entry from
// the ticket number to the uuid, in memory and on disk, so references into the map should not be
// held across a call.
QString PaymentMemo::cardKey(const QString& ticketUuid, const QString& ticketNumber) const {
    if (_cards.contains(ticketUuid)) return ticketUuid;
    // A ticket made offline and delivered since: its charge is under the uuid it was made with.
    if (const std::optional<QString> made = TicketUtils::madeOfflineUuid(ticketUuid); made && _cards.contains(*made)) return *made;
    if (ticketNumber.isEmpty() || ticketNumber == ticketUuid || !_cards.contains(ticketNumber)) return ticketUuid;
    // An entry of an older version, under the number: this ticket's from now on.
    const CardCharge charge = _cards.take(ticketNumber);
    kPaymentMemoLog.info(QStringLiteral("The card charge kept under ticket number %1 moves to ticket %2").arg(ticketNumber, ticketUuid));
    _cards.insert(ticketUuid, charge);
    auto* self = const_cast<PaymentMemo*>(this);
    self->write(kCard + ticketUuid, cardEntryOf(charge));
    self->write(kCard + ticketNumber, std::nullopt);
    return ticketUuid;
}

std::optional<PaymentMemo::CardCharge> PaymentMemo::cardChargeOf(const QString& ticketUuid, const QString& ticketNumber) const {
    const auto found = _cards.constFind(cardKey(ticketUuid, ticketNumber));
    if (found == _cards.cend()) return std::nullopt;
    return *found;
}

// Records a certificate hold under the ticket's uuid, replacing an earlier one. Memory is updated
// first, so the hold is known for this run even if the disk write fails.
void PaymentMemo::certificateHeld(const QString& ticketUuid, Kopecks amount, Terms terms) {
    _holds.insert(ticketUuid, Hold{amount, terms});
    QJsonObject entry{{QStringLiteral("kopecks"), double(amount.value)}};
    writeTerms(entry, terms);
    write(kCertificate + ticketUuid, entry);
}

// Mirrors cardKey without moving anything: the present uuid wins, then the offline one, and the
// present uuid is returned when neither has a hold.
QString PaymentMemo::holdKey(const QString& ticketUuid) const {
    if (_holds.contains(ticketUuid)) return ticketUuid;
    // A ticket made offline and delivered since: its hold is under the uuid it was made with.
    const std::optional<QString> made = TicketUtils::madeOfflineUuid(ticketUuid);
    return made && _holds.contains(*made) ? *made : ticketUuid;
}

std::optional<Kopecks> PaymentMemo::certificateHoldOf(const QString& ticketUuid) const {
    const auto found = _holds.constFind(holdKey(ticketUuid));
    if (found == _holds.cend()) return std::nullopt;
    return found->amount;
}

std::optional<PaymentMemo::Terms> PaymentMemo::certificateHoldTermsOf(const QString& ticketUuid) const {
    const auto found = _holds.constFind(holdKey(ticketUuid));
    if (found == _holds.cend()) return std::nullopt;
    return found->terms;
}

// Clears what is kept for a ticket: hold, charge, open purchase and closed-elsewhere mark. Keys
// are resolved through the same lookups that find the money, so entries under an offline uuid go
// as well. Calling it for a ticket with nothing kept has no effect.
void PaymentMemo::forget(const QString& ticketUuid, const QString& ticketNumber) {
    const QString held = holdKey(ticketUuid);
    if (_holds.remove(held)) write(kCertificate + held, std::nullopt);
    const QString charged = cardKey(ticketUuid, ticketNumber);
    if (_cards.remove(charged)) write(kCard + charged, std::nullopt);
    dropCardOnItsWay(ticketUuid);
    // The call above covers only the present uuid; a purchase sent before the offline ticket was
    // delivered is still under its first one.
    if (const std::optional<QString> made = TicketUtils::madeOfflineUuid(ticketUuid)) dropCardOnItsWay(*made);
    if (_closedElsewhere.state().contains(ticketUuid)) {
        write(kClosedElsewhere + ticketUuid, std::nullopt);
        QHash<QString, QString> marks = _closedElsewhere.state();
        marks.remove(ticketUuid);
        _closedElsewhere.set(std::move(marks));
    }
}

void PaymentMemo::closedElsewhere(const QString& ticketUuid, const QString& ticketNumber) {
    // The first mark stays: a repeated report neither rewrites the entry nor wakes the listeners.
    if (_closedElsewhere.state().contains(ticketUuid)) return;
    // Only the number is read back at start; the text under "at" is there for someone looking at
    // the entry.
    write(kClosedElsewhere + ticketUuid, QJsonObject{{QStringLiteral("at"), QStringLiteral("closed at the back office by another sale")},
                                                    {QStringLiteral("number"), ticketNumber}});
    QHash<QString, QString> marks = _closedElsewhere.state();
    marks.insert(ticketUuid, ticketNumber);
    _closedElsewhere.set(std::move(marks));
}

state::Subscription PaymentMemo::onTakenTwiceChanged(std::function<void()> listener) {
    return _closedElsewhere.listen([listener = std::move(listener)](const auto&, const auto&) { listener(); });
}

// Clears everything kept for the ticket, but only with a stated reason. The reason is trimmed, its
// inner whitespace collapsed and its length cut to 300 characters before logging; one made of
// spaces alone becomes empty and is refused.
bool PaymentMemo::settleByHand(const QString& ticketUuid, const QString& ticketNumber, const QString& reason) {
    const QString why = reason.simplified().left(300);
    if (why.isEmpty()) return false;
    kPaymentMemoLog.warning(QStringLiteral("Ticket #%1: the money taken here marked as settled by hand: %2").arg(ticketNumber, why));
    forget(ticketUuid, ticketNumber);
    return true;
}

// Settles just the card charge or just the certificate hold and leaves the other in place. The
// amount must equal the one kept now: if a person confirms 5000 but the charge is 7000, nothing is
// removed and the result is false.
bool PaymentMemo::settlePartByHand(const QString& ticketUuid, const QString& ticketNumber, TakenPart part, Kopecks amount) {
    if (part == TakenPart::cardCharge) {
        const QString key = cardKey(ticketUuid, ticketNumber);
        const auto found = _cards.constFind(key);
        if (found == _cards.cend() || found->amount != amount) return false;
        _cards.remove(key);
        write(kCard + key, std::nullopt);
        return true;
    }
    const QString key = holdKey(ticketUuid);
    const auto found = _holds.constFind(key);
    if (found == _holds.cend() || found->amount != amount) return false;
    _holds.remove(key);
    write(kCertificate + key, std::nullopt);
    return true;
}

// Called with how a ticket came to be closed. If the back office holds this till's completion, the
// money belongs to it and the records are forgotten. If another sale closed the ticket, the
// records stay and the ticket is marked, but only when money was taken here.
void PaymentMemo::followClosing(const QString& ticketUuid, const QString& ticketNumber, bool closedThere) {
    const bool taken = _cards.contains(cardKey(ticketUuid, ticketNumber)) || _holds.contains(holdKey(ticketUuid)) ||
                       cardOnItsWayOf(ticketUuid).has_value();
    if (!closedThere) {
        if (taken) kPaymentMemoLog.info(QStringLiteral("Ticket #%1: the back office holds its completion; the money taken goes with it").arg(ticketNumber));
        forget(ticketUuid, ticketNumber);
        return;
    }
    if (!taken) return;
    kPaymentMemoLog.warning(QStringLiteral("Ticket #%1 was closed at the back office by another sale; the money taken here stands").arg(ticketNumber));
    closedElsewhere(ticketUuid, ticketNumber);
}

// Marks a payment as running for a ticket and returns a handle that ends the run when released. A
// null handle means one is already running, so callers must check it before they start.
PaymentMemo::Run PaymentMemo::beginRun(const QString& ticketUuid) {
    if (isRunning(ticketUuid)) return nullptr;
    QSet<QString> runs = _runs.state();
    runs.insert(ticketUuid);
    _runs.set(std::move(runs));
    const std::weak_ptr<bool> alive = _alive;
    // The pointer serves only to make the handle non-null; the deleter ignores it and does the
    // real work of removing the uuid from the set, which also notifies the listeners.
    return Run(static_cast<void*>(this), [this, alive, ticketUuid](void*) {
        // A handle may be released after the memo is gone. The weak pointer reveals that without
        // touching the memo itself.
        if (alive.expired()) return;
        QSet<QString> left = _runs.state();
        left.remove(ticketUuid);
        _runs.set(std::move(left));
    });
}

state::Subscription PaymentMemo::onRunsChanged(std::function<void()> listener) {
    return _runs.listen([listener = std::move(listener)](const auto&, const auto&) { listener(); });
}

namespace {
// The box of the locator's box store, or none (memory only), said so.
std::shared_ptr<boxstore::Box> paymentBox(const QString& name) {
    locator::Locator& locator = serviceLocator();
    if (!locator.isRegistered<BoxStoreService>()) return nullptr;
    try {
        return locator.get<BoxStoreService>().getBox(name);
    } catch (...) {
        kPaymentMemoLog.error(QStringLiteral("No box \"%1\"; kept in memory only: %2").arg(name, describeError(std::current_exception())));
        return nullptr;
    }
}
}  // namespace

const state::Provider<PaymentMemo> paymentMemoProvider{
    QStringLiteral("paymentMemoProvider"), [](state::ProviderContainer&) {
        auto memo = std::make_shared<PaymentMemo>(paymentBox(kBox));
        // Comes after construction because the purchases reloaded from disk are what
        // followTerminals hands back to the terminals. Where no terminal service is registered,
        // purchases can still be settled by a person.
        if (serviceLocator().isRegistered<PosTerminalService>()) memo->followTerminals(serviceLocator().get<PosTerminalService>());
        return memo;
    }};

const state::Provider<CardSlips> cardSlipsProvider{
    QStringLiteral("cardSlipsProvider"), [](state::ProviderContainer&) { return std::make_shared<CardSlips>(paymentBox(CardSlips::kBox)); }};

// Answers whether any payment is running. If the memo cannot be read, the failure is logged and
// the answer is false, so the caller gets no exception derived from std::exception.
bool paymentRunning(state::ProviderContainer& container) {
    try {
        return container.read(paymentMemoProvider).anyRunning();
    } catch (const std::exception& e) {
        kPaymentMemoLog.warning(QStringLiteral("Payments not known: ") + QString::fromUtf8(e.what()));
        return false;
    }
}

// Lists the money kept for a ticket as one translated line: the purchase without a verdict first,
// then the charge with its reference if there is one, then the hold. Nothing kept gives no value
// rather than an empty text, and the callers below rely on that.
std::optional<QString> moneyTakenParts(const PaymentMemo& memo, const TicketModel& ticket) {
    const std::optional<PaymentMemo::CardCharge> card = memo.cardChargeOf(ticket.uuid, ticket.number);
    const std::optional<money::Kopecks> hold = memo.certificateHoldOf(ticket.uuid);
    const std::optional<PaymentMemo::CardOnItsWay> sent = memo.cardOnItsWayOf(ticket.uuid);
    if (!card && !hold && !sent) return std::nullopt;
    QStringList parts;
    if (sent)
        parts << translate(QStringLiteral("ticketPanel.moneyTaken.cardMayBe"), {{QStringLiteral("amount"), toCurrency(sent->amount.amount())}});
    if (card) {
        QString text = translate(QStringLiteral("ticketPanel.moneyTaken.card"), {{QStringLiteral("amount"), toCurrency(card->amount.amount())}});
        const QString reference = purchaseReference(card->response);
        if (!reference.isEmpty()) text += QStringLiteral(" (") + reference + u')';
        parts << text;
    }
    if (hold) parts << translate(QStringLiteral("ticketPanel.moneyTaken.hold"), {{QStringLiteral("amount"), toCurrency(hold->amount())}});
    return parts.join(QStringLiteral(", "));
}

std::optional<TicketNotifier::MoneyTaken> moneyTakenFor(const PaymentMemo& memo, const TicketModel& ticket) {
    const std::optional<QString> parts = moneyTakenParts(memo, ticket);
    if (!parts) return std::nullopt;
    const std::optional<PaymentMemo::CardCharge> card = memo.cardChargeOf(ticket.uuid, ticket.number);
    const std::optional<money::Kopecks> hold = memo.certificateHoldOf(ticket.uuid);
    const std::optional<PaymentMemo::CardOnItsWay> sent = memo.cardOnItsWayOf(ticket.uuid);
    // Sums in whole kopecks, so no rounding enters: a charge of 30000 and a hold of 20000 make
    // 50000. A purchase still without a verdict is counted in full, as it may have been charged.
    money::Kopecks total;
    if (card) total.value += card->amount.value;
    if (hold) total.value += hold->value;
    if (sent) total.value += sent->amount.value;
    // One set of terms has to be chosen when several records exist: the charge's come first, then
    // the open purchase's, then the hold's.
    const PaymentMemo::Terms terms = card ? card->terms
                                     : sent ? sent->terms
                                            : memo.certificateHoldTermsOf(ticket.uuid).value_or(PaymentMemo::Terms{});
    return TicketNotifier::MoneyTaken{total,
                                      translate(QStringLiteral("ticketPanel.moneyTaken.title"), {{QStringLiteral("what"), *parts}}) +
                                          u' ' +
                                          translate(sent && !card && !hold ? QStringLiteral("ticketPanel.moneyTaken.wayOutMayBe")
                                                                           : QStringLiteral("ticketPanel.moneyTaken.wayOut")),
                                      terms.discountPercent, terms.bonus};
}

// Accepts a null memo and then, as with a ticket for which nothing was taken, gives the plain
// notice without amounts.
QString closedElsewhereNotice(const PaymentMemo* memo, const TicketModel& ticket) {
    const std::optional<QString> parts = memo ? moneyTakenParts(*memo, ticket) : std::nullopt;
    if (!parts) return translate(QStringLiteral("ticketPanel.ticketClosedElsewhere"));
    return translate(QStringLiteral("ticketPanel.closedElsewhereTaken"), {{QStringLiteral("what"), *parts}});
}

}  // namespace quenla
