#pragma once

#include "core/utils/kopecks.h"
#include "data/datasources/local/card_slips.h"
#include "data/models/pos_terminal_device.h"
#include "presentation/providers/ticket/ticket_provider.h"
#include "state/provider.h"
#include "state/state_notifier.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quenla {

namespace boxstore {
class Box;
}
class PosTerminalService;

// The discount and the points money was taken with: the ticket's amount to pay is its total at
// that percent less that bonus (or the bonus already paid on it, when larger).
struct PaymentTerms {
    double discountPercent = 0;
    money::Kopecks bonus;
    bool operator==(const PaymentTerms&) const = default;
};

// What was already taken for a ticket that is not completed yet: an approved card charge and a
// certificate hold, each by ticket uuid and amount (two tickets may carry one number: after a
// restart, another day). A payment tried
// again after a failed completion uses them instead of charging the card or the certificate a
// second time, and no other method is taken while they stand. Kept on disk from the moment the
// money is taken until the completion that carries it went through, so a restart knows it too.
//
// It also owns the payment runs: one per ticket at a time, whichever payment step asks.
class PaymentMemo {
public:
    using Terms = PaymentTerms;
    struct CardCharge {
        money::Kopecks amount;
        // Of the terminal's answer, when its last purchase was this ticket's, what finishing the
        // sale names: the verdict, the RRN and the approval code; no card data.
        std::optional<PosTerminalPurchaseResponse> response;
        Terms terms{};
    };

    // A card purchase gone to a terminal with no verdict yet: written just before it goes, so a
    // run after a kill finds it, and cleared by the terminal's verdict. Left without one (no
    // answer, the link lost, the till stopped), the card may have been charged: a person reads
    // the terminal's last operation and its slip and says which (`cardWasCharged`, or
    // `settleByHand` with a reason), or the terminal's late answer says it.
    struct CardOnItsWay {
        money::Kopecks amount;
        QString ticketNumber;
        PosTerminalDevice terminal;
        Terms terms{};
        // The order this till's purchases went in: a terminal's answer that names no sale is its
        // last purchase's. Set by `cardSending`; 0 for an entry of an older version.
        qint64 order = 0;
        bool operator==(const CardOnItsWay&) const = default;
    };

    // Without a box the memo lives in memory only.
    explicit PaymentMemo(std::shared_ptr<boxstore::Box> box = nullptr);
    ~PaymentMemo();

    void cardCharged(const QString& ticketUuid, CardCharge charge);
    // An entry an older version kept under the ticket's number is taken for this ticket's and
    // moved under its uuid on the way.
    std::optional<CardCharge> cardChargeOf(const QString& ticketUuid, const QString& ticketNumber = {}) const;
    // Throws when the purchase cannot be written: it must not go, as a till stopped under it
    // would know nothing of it.
    void cardSending(const QString& ticketUuid, CardOnItsWay sale);
    // The terminal answered that the purchase charged nothing (declined, cancelled): it goes.
    void cardNotCharged(const QString& ticketUuid);
    std::optional<CardOnItsWay> cardOnItsWayOf(const QString& ticketUuid) const;
    // By ticket uuid, each until its verdict or a person's word.
    QHash<QString, CardOnItsWay> cardsOnTheirWay() const { return _cardsOnTheirWay.state(); }
    [[nodiscard]] state::Subscription onCardsOnTheirWayChanged(std::function<void()> listener);
    // A person read the terminal's slip: the purchase left without a verdict charged the card.
    // It is kept as the ticket's card charge, so its payment completes without another. False
    // when there is none.
    bool cardWasCharged(const QString& ticketUuid);
    // The terminals' late answers settle the purchases they belong to, and a terminal whose
    // answers name no sale holds each of its purchases without a verdict again (as after a
    // restart), refusing other sales until it is settled.
    void followTerminals(PosTerminalService& service);
    void certificateHeld(const QString& ticketUuid, money::Kopecks amount, Terms terms = {});
    std::optional<money::Kopecks> certificateHoldOf(const QString& ticketUuid) const;
    std::optional<Terms> certificateHoldTermsOf(const QString& ticketUuid) const;
    // The ticket is completed: nothing of it is remembered any more.
    void forget(const QString& ticketUuid, const QString& ticketNumber);
    // The back office had the ticket closed by another sale or a cancel: what was taken here
    // for it stands as taken too, until it is refunded or marked settled (kept on disk, with the
    // ticket's number, across restarts and shifts).
    void closedElsewhere(const QString& ticketUuid, const QString& ticketNumber = {});
    bool isClosedElsewhere(const QString& ticketUuid) const { return _closedElsewhere.state().contains(ticketUuid); }
    // The tickets closed elsewhere whose money taken here stands: uuid to number, as kept.
    QHash<QString, QString> takenTwice() const { return _closedElsewhere.state(); }
    [[nodiscard]] state::Subscription onTakenTwiceChanged(std::function<void()> listener);
    // A person dealt with the money taken for the ticket (refunded it some other way, or found
    // nothing to give back) and says why: it is forgotten, the reason logged. An empty reason
    // (blanks only) settles nothing: false.
    bool settleByHand(const QString& ticketUuid, const QString& ticketNumber, const QString& reason);
    // The one part a notice named, settled by hand as it was shown: the card charge or the
    // certificate hold of `amount`. The rest stays (a purchase without a verdict, the other
    // part). False when that part is no longer as shown.
    enum class TakenPart { cardCharge, certificateHold };
    bool settlePartByHand(const QString& ticketUuid, const QString& ticketNumber, TakenPart part, money::Kopecks amount);
    // A completion this till owed settled: held there now (what it took is forgotten), or the
    // ticket was closed there by another sale (what it took stands, marked so).
    void followClosing(const QString& ticketUuid, const QString& ticketNumber, bool closedElsewhere);

    // A payment run of the ticket; it ends when the last copy of the handle goes.
    using Run = std::shared_ptr<void>;
    // None while another run of the ticket is under way.
    [[nodiscard]] Run beginRun(const QString& ticketUuid);
    bool isRunning(const QString& ticketUuid) const { return _runs.state().contains(ticketUuid); }
    bool anyRunning() const { return !_runs.state().isEmpty(); }
    [[nodiscard]] state::Subscription onRunsChanged(std::function<void()> listener);

private:
    // False when the disk refused it (logged).
    bool write(const QString& key, const std::optional<QJsonObject>& value);
    // The purchase has its verdict. Its entry on disk stays while the charge it became is not
    // written there (`clearOnDisk` false): it is then the only record that the card may be charged.
    void dropCardOnItsWay(const QString& ticketUuid, bool clearOnDisk = true);
    // The purchase the terminal's answers belong to: its last one still without a verdict; none
    // when two of an older version cannot be told apart.
    std::optional<QString> lastOnItsWayOn(const QString& deviceId) const;
    void onLateAnswer(const QString& deviceId, const QString& amount, const std::optional<QString>& ticketNumber,
                      const PosTerminalPurchaseResponse& response);
    // The key of the ticket's hold: its own uuid, or the one it was made with offline.
    QString holdKey(const QString& ticketUuid) const;
    // The key of the ticket's card charge, the same way; an older entry under its number is
    // moved under its uuid first.
    QString cardKey(const QString& ticketUuid, const QString& ticketNumber) const;

    std::shared_ptr<boxstore::Box> _box;
    struct Hold {
        money::Kopecks amount;
        Terms terms;
    };
    // By ticket uuid; entries of older versions by ticket number until they are read.
    mutable QHash<QString, CardCharge> _cards;
    QHash<QString, Hold> _holds;
    // By ticket uuid: its number.
    state::ValueNotifier<QHash<QString, QString>> _closedElsewhere{{}};
    state::ValueNotifier<QHash<QString, CardOnItsWay>> _cardsOnTheirWay{{}};
    qint64 _lastOrder = 0;
    state::ValueNotifier<QSet<QString>> _runs{{}};
    QPointer<PosTerminalService> _terminals;
    std::unique_ptr<QObject> _context;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

extern const state::Provider<PaymentMemo> paymentMemoProvider;
// The card data of this till's card sales, on disk (the box "card_slips").
extern const state::Provider<CardSlips> cardSlipsProvider;

// True while a payment of any ticket runs: a logout then waits until it has ended.
bool paymentRunning(state::ProviderContainer& container);

// What the memo holds as taken for the ticket (its card charge and certificate hold together),
// with the notice that names it (amount, RRN and AUTH of the card) and the way out; none when
// nothing is taken.
std::optional<TicketNotifier::MoneyTaken> moneyTakenFor(const PaymentMemo& memo, const TicketModel& ticket);
// What the memo holds as taken for the ticket, named ("card 38.00 (RRN …, AUTH …), certificate
// hold 2.00"); none when nothing is taken.
std::optional<QString> moneyTakenParts(const PaymentMemo& memo, const TicketModel& ticket);
// The notice of a ticket the back office had closed by another sale or a cancel: what this till
// took for it stands too (with `moneyTakenParts`), or nothing was taken here.
QString closedElsewhereNotice(const PaymentMemo* memo, const TicketModel& ticket);

}  // namespace quenla
