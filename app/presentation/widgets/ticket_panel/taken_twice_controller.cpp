/*
 * Lists tickets closed elsewhere for which money was also taken here, together with card purchases
 * left without a verdict, and lets the cashier refund or settle them. The payment memo holds the
 * truth: its notifications, and those of the terminal state, lead to rebuild(), which derives the
 * list afresh. The actions change the memo and never the list itself. A shared busy flag keeps
 * refund, settling and marking as charged from overlapping. Refunding and settling wait on a
 * terminal or a PIN, so they keep the memo pointer and a weak guard in locals in case the
 * controller goes meanwhile.
 */
#include "presentation/widgets/ticket_panel/taken_twice_controller.h"

#include "core/di/service_locator.h"
#include "core/errors/entry_guard.h"
#include "core/errors/exceptions.h"
#include "core/localization/localization.h"
#include "core/utils/detached_task.h"
#include "core/utils/logger.h"
#include "core/utils/ticket_utils.h"
#include "presentation/providers/app_container.h"
#include "presentation/providers/payment/payment_memo.h"
#include "presentation/providers/pos_terminal_provider.h"
#include "presentation/widgets/auth/pin_confirmation_dialog.h"
#include "presentation/widgets/common/toast_notification.h"
#include "services/currency/currency_service.h"
#include "services/terminals/pos_terminal_service.h"

#include <algorithm>

namespace quenla {

namespace {
const Logger kTakenTwiceLog(QStringLiteral("TakenTwice"));

// Only uuid and number are filled in, enough to ask moneyTakenParts() about a ticket that is not
// loaded here.
TicketModel ticketOf(const QString& uuid, const QString& number) {
    TicketModel t;
    t.uuid = uuid;
    t.number = number;
    return t;
}
}  // namespace

TakenTwiceController::TakenTwiceController(QObject* parent) : TakenTwiceController(appContainer(), parent) {}

TakenTwiceController::TakenTwiceController(state::ProviderContainer& container, QObject* parent) : QObject(parent) {
    // Either one may come back null, so later code tests _memo and _terminals separately: without
    // terminals the list still works, but nothing in it is refundable.
    _memo = readOrNone(container, paymentMemoProvider, kTakenTwiceLog);
    _terminals = readOrNone(container, posTerminalProvider, kTakenTwiceLog);
    if (_memo) {
        // All three matter to rebuild(): the marks, the purchases on their way, and the running
        // payments that hide a purchase from the list.
        _watches.push_back(_memo->onTakenTwiceChanged([this] { rebuild(); }));
        _watches.push_back(_memo->onCardsOnTheirWayChanged([this] { rebuild(); }));
        _watches.push_back(_memo->onRunsChanged([this] { rebuild(); }));
    }
    if (_terminals)
        _terminalWatch = std::make_unique<state::Subscription>(_terminals->listen([this](const auto&, const auto&) { rebuild(); }));
    // The subscriptions report later changes; this call fills the list with what is already there.
    rebuild();
}

TakenTwiceController::~TakenTwiceController() {
    *_alive = false;
    // The callbacks capture this, so they are dropped before the members they would use are
    // destroyed.
    _watches.clear();
    _terminalWatch.reset();
}

// Narrows the list to one ticket; an empty uuid lists all tickets.
void TakenTwiceController::setTicketUuid(const QString& uuid) {
    guardEntry("TakenTwiceController.setTicketUuid", [&] {
        if (uuid == _ticketUuid) return;
        _ticketUuid = uuid;
        rebuild();
    });
}

// When set, the list leaves out the tickets closed elsewhere and keeps just the purchases without
// a verdict.
void TakenTwiceController::setOnlyWithoutVerdict(bool only) {
    guardEntry("TakenTwiceController.setOnlyWithoutVerdict", [&] {
        if (only == _onlyWithoutVerdict) return;
        _onlyWithoutVerdict = only;
        rebuild();
    });
}

void TakenTwiceController::setHost(QQuickItem* host) {
    if (_host == host) return;
    _host = host;
    emit changed();
}

// Builds the list in two parts, purchases without a verdict first and tickets closed elsewhere
// after them, then compares it with the current one. Without a memo the result is empty.
void TakenTwiceController::rebuild() {
    guardEntry("TakenTwiceController.rebuild", [&] {
        QVariantList next;
        if (_memo) {
            const QHash<QString, QString> marks = _memo->takenTwice();
            QStringList uuids = marks.keys();
            // A hash has no fixed order, so sorting keeps the comparison at the end from seeing a
            // change where only the order differs. Numbers are compared as text: "10" comes before
            // "9".
            std::sort(uuids.begin(), uuids.end(), [&](const QString& a, const QString& b) { return marks.value(a) < marks.value(b); });
            const std::optional<PosTerminalDevice> terminal = _terminals ? _terminals->state().connectedTerminal : std::nullopt;
            // A card purchase left without a verdict, once no payment of its ticket waits for it.
            const QHash<QString, PaymentMemo::CardOnItsWay> sent = _memo->cardsOnTheirWay();
            QStringList waiting = sent.keys();
            std::sort(waiting.begin(), waiting.end(),
                      [&](const QString& a, const QString& b) { return sent.value(a).ticketNumber < sent.value(b).ticketNumber; });
            for (const QString& uuid : waiting) {
                // With a ticket set, a purchase passes under that ticket's uuid or under the one
                // madeOfflineUuid() derives from it. A ticket that is also marked as taken twice
                // is left to the loop below, so it isn't listed two times.
                if ((!_ticketUuid.isEmpty() && uuid != _ticketUuid && TicketUtils::madeOfflineUuid(_ticketUuid) != uuid) ||
                    _memo->isRunning(uuid) || marks.contains(uuid))
                    continue;
                const PaymentMemo::CardOnItsWay& sale = sent[uuid];
                next << QVariantMap{
                    {QStringLiteral("ticketUuid"), uuid},
                    {QStringLiteral("title"), translate(QStringLiteral("takenTwice.mayBeCharged"),
                                                        {{QStringLiteral("number"), TicketUtils::shownNumber(sale.ticketNumber)}})},
                    {QStringLiteral("text"), translate(QStringLiteral("ticketPanel.cardMayBeCharged"),
                                                       {{QStringLiteral("amount"), toCurrency(sale.amount.amount())}})},
                    {QStringLiteral("refundable"), false},
                    {QStringLiteral("withoutVerdict"), true}};
            }
            for (const QString& uuid : uuids) {
                // Here the uuid has to match exactly; the offline uuid is not considered.
                if (_onlyWithoutVerdict || (!_ticketUuid.isEmpty() && uuid != _ticketUuid)) continue;
                const TicketModel ticket = ticketOf(uuid, marks.value(uuid));
                // A mark for which no taken money can be named gives no row.
                const std::optional<QString> what = moneyTakenParts(*_memo, ticket);
                if (!what) continue;
                // A refund is offered when the charge is recorded with the terminal's response,
                // whose codes refundTaken() passes on, and the connected terminal's provider is
                // ssi.
                const std::optional<PaymentMemo::CardCharge> card = _memo->cardChargeOf(uuid, ticket.number);
                next << QVariantMap{
                    {QStringLiteral("ticketUuid"), uuid},
                    {QStringLiteral("title"), translate(QStringLiteral("takenTwice.ticket"),
                                                        {{QStringLiteral("number"), TicketUtils::shownNumber(ticket.number)}})},
                    {QStringLiteral("text"), translate(QStringLiteral("ticketPanel.closedElsewhereTaken"), {{QStringLiteral("what"), *what}})},
                    {QStringLiteral("refundable"),
                     card && card->response && terminal && terminal->provider == PosTerminalProvider::ssi},
                    {QStringLiteral("withoutVerdict"), false}};
            }
        }
        // Many notifications change nothing shown here; returning without changed() spares the
        // view a reset.
        if (next == _tickets) return;
        _tickets = std::move(next);
        emit changed();
    });
}

void TakenTwiceController::refund(const QString& ticketUuid) {
    guardEntry("TakenTwiceController.refund", [&] { startDetached(refundTaken(ticketUuid), QStringLiteral("TakenTwice: refund")); });
}

void TakenTwiceController::settle(const QString& ticketUuid, const QString& reason) {
    guardEntry("TakenTwiceController.settle",
               [&] { startDetached(settleTaken(ticketUuid, reason), QStringLiteral("TakenTwice: settle")); });
}

void TakenTwiceController::wasCharged(const QString& ticketUuid) {
    guardEntry("TakenTwiceController.wasCharged", [&] {
        if (_busy || !_memo) return;
        // Read before the memo is changed, because the notice below needs the number and amount of
        // this entry.
        const std::optional<PaymentMemo::CardOnItsWay> sale = _memo->cardOnItsWayOf(ticketUuid);
        // The order counts: cardWasCharged() changes the memo, so it runs last, once the purchase
        // is known and no payment of the ticket is running.
        if (!sale || _memo->isRunning(ticketUuid) || !_memo->cardWasCharged(ticketUuid)) return;
        ToastNotification::show(translate(QStringLiteral("ticketPanel.cardTakenAsCharged"),
                                          {{QStringLiteral("number"), TicketUtils::shownNumber(sale->ticketNumber)},
                                           {QStringLiteral("amount"), toCurrency(sale->amount.amount())}}),
                                ToastType::info);
    });
}

// Gives back the whole card charge on the connected terminal and forgets the record only on
// success. The result is true just when the terminal confirmed the refund.
QCoro::Task<bool> TakenTwiceController::refundTaken(QString ticketUuid) {
    if (_busy || !_memo || !_terminals || !serviceLocator().isRegistered<PosTerminalService>()) co_return false;
    const QString number = _memo->takenTwice().value(ticketUuid);
    const std::optional<PaymentMemo::CardCharge> card = _memo->cardChargeOf(ticketUuid, number);
    const std::optional<PosTerminalDevice> terminal = _terminals->state().connectedTerminal;
    // A ticket not closed elsewhere keeps its charge, as there the card payment may be the
    // rightful one. Without the terminal's response there are no codes to refund by.
    if (!_memo->isClosedElsewhere(ticketUuid) || !card || !card->response || !terminal) co_return false;
    // Used after the wait in place of _memo, since the controller may be gone by then.
    PaymentMemo* memo = _memo;
    const std::weak_ptr<bool> alive = _alive;
    // Set before the wait, so a second tap cannot start another refund of the same charge.
    _busy = true;
    emit changed();
    kTakenTwiceLog.warning(QStringLiteral("Ticket #%1: the card charge of %2 taken here is refunded on the terminal")
                               .arg(number, QString::number(card->amount.amount(), 'f', 2)));
    // Codes the response lacks are passed as empty strings.
    QCoro::Task<PosTerminalPurchaseResponse> refunding = serviceLocator().get<PosTerminalService>().refund(
        *terminal, card->response->approvalCode.value_or(QString()), card->response->rrn.value_or(QString()), card->amount.amount());
    const PosTerminalPurchaseResponse answer = co_await std::move(refunding);
    if (answer.success) {
        memo->forget(ticketUuid, number);
        ToastNotification::show(translate(QStringLiteral("ticketPanel.takenRefunded")), ToastType::success);
    } else {
        // The terminal's own words go to the log; the cashier reads the till's, in the language
        // in use. The money stays recorded either way.
        kTakenTwiceLog.warning(QStringLiteral("Ticket #%1: the refund on the terminal failed: %2").arg(number, answer.errorMessage.value_or(QString())));
        ToastNotification::error(translate(outcomeUnknown(answer) ? QStringLiteral("ticketPanel.refundOnTerminalUnknown")
                                                                  : QStringLiteral("ticketPanel.refundOnTerminalRefused")));
    }
    // The memo and the notice are dealt with above even when the controller has gone; only its own
    // busy flag needs it alive.
    if (alive.expired()) co_return answer.success;
    _busy = false;
    emit changed();
    co_return answer.success;
}

// Closes a record by hand after a PIN, in one of two ways: a ticket closed elsewhere goes through
// settleByHand(), a purchase without a verdict is marked as not charged.
QCoro::Task<bool> TakenTwiceController::settleTaken(QString ticketUuid, QString reason) {
    // A reason of blanks alone counts as empty and is turned down before the PIN is asked.
    if (_busy || !_memo || reason.simplified().isEmpty()) co_return false;
    const std::optional<PaymentMemo::CardOnItsWay> sent = _memo->cardOnItsWayOf(ticketUuid);
    if (!_memo->isClosedElsewhere(ticketUuid) && !sent) co_return false;
    PaymentMemo* memo = _memo;
    // Being closed elsewhere takes precedence when both cases apply. Otherwise the check above has
    // made sure that sent holds a value, so reading its number is valid.
    const bool closedThere = memo->isClosedElsewhere(ticketUuid);
    const QString number = closedThere ? memo->takenTwice().value(ticketUuid) : sent->ticketNumber;
    const std::weak_ptr<bool> alive = _alive;
    // One PIN asked at a time: a second tap meanwhile does nothing.
    _busy = true;
    emit changed();
    QCoro::Task<bool> asking = pinGiven(_pinCheck, _host, translate(QStringLiteral("ticketPanel.settlePinPurpose")));
    const bool confirmed = co_await std::move(asking);
    // Released as soon as the PIN dialog has answered, whatever the answer; the steps that follow
    // do not wait again.
    if (!alive.expired()) {
        _busy = false;
        emit changed();
    }
    if (!confirmed) co_return false;
    if (closedThere) {
        // The memo can still decline, and then no notice is shown.
        if (!memo->settleByHand(ticketUuid, number, reason)) co_return false;
    } else {
        // Only the purchase still standing as asked is settled: a payment begun meanwhile owns it
        // again, and a charge, a late answer or a hold that came meanwhile stays.
        if (memo->isRunning(ticketUuid) || memo->cardOnItsWayOf(ticketUuid) != sent || memo->cardChargeOf(ticketUuid)) co_return false;
        // The log takes at most 300 characters of the reason, with runs of blanks collapsed.
        kTakenTwiceLog.warning(QStringLiteral("Ticket #%1: the card purchase without a verdict marked not charged by hand: %2")
                                   .arg(number, reason.simplified().left(300)));
        memo->cardNotCharged(ticketUuid);
    }
    // Said where no payment is open: it names the ticket, not the payment methods.
    ToastNotification::show(translate(closedThere ? QStringLiteral("ticketPanel.takenTwiceSettled") : QStringLiteral("ticketPanel.cardNotChargedSettled"),
                                      {{QStringLiteral("number"), TicketUtils::shownNumber(number)}}),
                            ToastType::info);
    co_return true;
}

}  // namespace quenla
