// The payment step's arithmetic and its model over the real state holders, without peers:
// cash and change, discounts and the role limit, fiscal and print flags, the split and the
// bonus points. Every amount is compared in kopecks.
#include "payment/step/step_rig.h"

#include "core/localization/localization.h"
#include "domain/payment/payment_step_rules.h"

#include "domain/usecases/tickets/ticket_use_cases.h"
#include "services/currency/currency_service.h"
#include "services/terminals/one_shot_signal.h"
#include "support/notice_log.h"
#include "boxstore/failing_box.h"
#include "data/datasources/local/box_store_service.h"
#include "presentation/providers/payment/payment_memo.h"
#include "presentation/widgets/ticket_panel/taken_twice_controller.h"
#include "services/terminals/pos_terminal_service.h"

#include <QCoroSignal>
#include <QJsonDocument>
#include <QMap>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quenla {
namespace {

using money::Kopecks;
using test::method;
using test::StepRig;
using test::ticketOf;

// Writes an expected amount in whole kopecks, so no expectation passes through a double and its
// rounding.
constexpr Kopecks kop(qint64 v) { return Kopecks{v}; }

// ---- rules ----

TEST(PaymentStepRules, TheDiscountIsTheLargerNeverTheSum) {
    // The client's percent counts while its box is ticked, the manual one while it is switched on.
    // The role limit holds back the manual percent alone: with a limit of 0 a client's 7 still
    // applies. Each is kept between 0 and 100 and the larger one wins.
    struct Case {
        const char* name;
        double client;
        bool applyClient;
        bool manualOn;
        double manual;
        double limit;
        double expected;
    };
    // Client 10 and manual 5 give 10, not 15. Manual 30 under a limit of 20 becomes 20, and manual
    // 150 under a limit of 300 becomes 100, because the limit itself cannot go past 100.
    const Case cases[] = {
        {"client 10 and manual 5 give 10", 10, true, true, 5, 100, 10},
        {"client unticked and manual 15 give 15", 10, false, true, 15, 100, 15},
        {"manual 30 within a limit of 20 gives 20", 0, true, true, 30, 20, 20},
        {"manual off counts nothing", 0, true, false, 30, 100, 0},
        {"no manual right gives the client's only", 7, true, true, 30, 0, 7},
        {"a limit above 100 stays 100", 0, true, true, 150, 300, 100},
        {"a negative manual percent is none", 0, true, true, -5, 100, 0},
        // A client record above 100 % gives 100, the most any sale may take off.
        {"a client of 150 gives 100", 150, true, false, 0, 0, 100},
        {"a client of 150 against a manual 20 gives 100", 150, true, true, 20, 100, 100},
        {"a client of 1e9 gives 100", 1e9, true, false, 0, 0, 100},
        {"a negative client percent is none", -10, true, false, 0, 0, 0},
        {"a client of 150 unticked counts nothing", 150, false, true, 15, 100, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(stepDiscount(c.client, c.applyClient, c.manualOn, c.manual, c.limit), c.expected);
    }
}

// The result pairs the percent with a replacement text, which is present only when the typed
// number had to be cut. "30" under a limit of 20 gives 20 and rewrites the field; exactly "20"
// leaves it alone. Letters or an empty field read as 0 and are not rewritten, so the cashier still
// sees what was typed.
TEST(PaymentStepRules, ThePercentFieldIsClampedToTheRoleLimit) {
    struct Case {
        const char* text;
        double limit;
        PercentField expected;
    };
    const Case cases[] = {
        {"30", 20, {20, QStringLiteral("20")}},
        {"20", 20, {20, std::nullopt}},
        {"abc", 20, {0, std::nullopt}},
        {"", 100, {0, std::nullopt}},
        {"15", 100, {15, std::nullopt}},
        {"250", 100, {100, QStringLiteral("100")}},
        {"5", 0, {0, QStringLiteral("0")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(percentFromField(QString::fromLatin1(c.text), c.limit), c.expected);
    }
}

// The most points is the allowed share of the base, less a bonus already paid, turned into points
// by the rate and rounded down, but no more than the balance. A rate says how many points make one
// currency unit.
TEST(PaymentStepRules, MostPointsByShareAndBalance) {
    struct Case {
        const char* name;
        qint64 base;  // kopecks
        double maxPercent;
        double rate;
        qint64 balance;
        qint64 paid;  // kopecks
        qint64 expected;
    };
    // Worked through: 50 % of 200.00 is 100.00, times 10 points is 1000; with 60.00 already paid,
    // 40.00 is left and gives 400. For 33.333 % of 100.00 the share is 33.33, or 333.3 points, and
    // rounding down gives 333, so the points can never be worth more than the share.
    const Case cases[] = {
        {"base 200, 50 %, rate 10, 5000 points: 1000", 20000, 50, 10, 5000, 0, 1000},
        {"the balance is the smaller", 20000, 50, 10, 300, 0, 300},
        {"a share of 33.33 rounds down to 333 points", 10000, 33.333, 10, 5000, 0, 333},
        {"a rate of 2.5 points per unit", 10000, 100, 2.5, 5000, 0, 250},
        {"rate 0: no points", 20000, 50, 0, 5000, 0, 0},
        {"rate not a number: no points", 20000, 50, std::nan(""), 5000, 0, 0},
        {"a paid bonus counts against the share", 20000, 50, 10, 5000, 6000, 400},
        {"a paid bonus past the share leaves none", 20000, 50, 10, 5000, 12000, 0},
        {"no balance", 20000, 50, 10, 0, 0, 0},
        // A share above 100 % is the whole base: points never pay more than the ticket.
        {"a share of 150 %: the base and no more", 20000, 150, 10, 5000, 0, 2000},
        {"a share of 1e6 %: the base and no more", 20000, 1e6, 10, 50000, 0, 2000},
        {"a share of 150 % less a paid bonus", 20000, 150, 10, 5000, 5000, 1500},
        {"a paid bonus of the whole base leaves none", 20000, 150, 10, 5000, 20000, 0},
        {"a negative share: no points", 20000, -50, 10, 5000, 0, 0},
        {"a share of 100 % is the base", 20000, 100, 10, 5000, 0, 2000},
        // One point worth 100000.00 on a base of 99999.95: taking it would pay more than the base.
        {"a point worth more than the base is not offered", 9999995, 100, 1e-5, 10, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A zero or NaN rate must end in 0 points here, not in a division or a conversion with no
        // defined result.
        const qint64 most = maxPointsFor(kop(c.base), c.maxPercent, c.rate, c.balance, kop(c.paid));
        EXPECT_EQ(most, c.expected);
        // Whatever the settings, the points' worth stays within what is left of the base.
        EXPECT_LE(pointsValue(most, c.rate), kop(std::max<qint64>(c.base - c.paid, 0)));
    }
}

// Points are worth their number divided by the rate: 1000 at 10 is 100.00, and 1 at 3 is 0.333,
// which comes to 33 kopecks. A rate of 0 gives nothing instead of dividing by it.
TEST(PaymentStepRules, PointsToMoneyAndTheCashAutoFill) {
    EXPECT_EQ(pointsValue(1000, 10), kop(10000));
    EXPECT_EQ(pointsValue(1, 3), kop(33));
    EXPECT_EQ(pointsValue(5, 0), kop(0));
    // The auto-fill compares the amount to pay with the last one it saw. A last-seen amount of 0
    // means none has been seen, and then even a focused field is filled; later a new amount fills
    // only while the cashier is not in the field.
    struct Fill {
        const char* name;
        qint64 toPay;
        qint64 lastSeen;
        bool focused;
        bool fills;
    };
    const Fill fills[] = {
        {"the first amount fills even with focus", 12345, 0, true, true},
        {"a new amount fills without focus", 10000, 12345, false, true},
        {"a new amount waits while the cashier types", 10000, 12345, true, false},
        {"the same amount leaves the field", 12345, 12345, false, false},
        {"nothing to pay fills nothing", 0, 12345, false, false},
        {"a negative amount fills nothing", -500, 0, false, false},
    };
    for (const Fill& f : fills) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(cashFieldFollows(kop(f.toPay), kop(f.lastSeen), f.focused), f.fills);
    }
    // A comma is read as the decimal point. Text that is no number counts as 0 and raises no
    // error, so the step can compare it with the amount to pay as usual.
    EXPECT_EQ(kopecksFromField(QStringLiteral("123,45")), kop(12345));
    EXPECT_EQ(kopecksFromField(QStringLiteral("abc")), kop(0));
    EXPECT_EQ(kopecksFromField(QString()), kop(0));
    // Minus five kopecks has a whole part of 0, so the sign has to be written separately or it
    // would be lost. The second value checks that the trailing zero stays.
    EXPECT_EQ(twoDecimals(kop(-5)), QStringLiteral("-0.05"));
    EXPECT_EQ(twoDecimals(kop(12340)), QStringLiteral("123.40"));
}

// ---- the model ----

struct Step {
    // The model works on the rig's container, so the rig must outlive the step; the tests declare
    // the rig first for that reason.
    explicit Step(StepRig& rig) : model(rig.container) {}
    PaymentStepModel model;
    QList<PaymentCompletion> completions;
    // What the completion callback reports back. False stands for a ticket that was not completed,
    // after which the step has to keep a certificate hold for the next attempt.
    bool completes = true;

    // The callback captures this object, so a wired step must stay where it is and must not be
    // copied or moved.
    void wire() {
        model.setOnComplete([this](PaymentCompletion c) -> QCoro::Task<bool> {
            // Recorded before the answer is given, so completions that report failure are in the
            // list too.
            completions << c;
            co_return completes;
        });
    }
    void payNow() {
        QSignalSpy ended(&model, &PaymentStepModel::paymentEnded);
        // Paying only starts the work, which runs as coroutines; settling afterwards gives them
        // their turn, so a test can look at the outcome on the next line.
        model.pay();
        StepRig::settle();
    }
};

// A till's boxes on a disk of their own; a box read again by a new holder is as after a restart.
struct TillDisk {
    // The directory comes before the boxes that take their paths from it, and so it is removed
    // only after they are gone.
    QTemporaryDir dir;
    BoxStoreService boxes{{dir.filePath("support"), dir.filePath("documents")}};
    TillDisk() {
        // Boxes can be handed out by name only once the store has been initialised and its boxes
        // opened, in this order.
        boxes.init();
        boxes.openBoxes();
    }
    std::shared_ptr<boxstore::Box> box(const QString& name) { return boxes.getBox(name); }
};

// Two tickets of one number (after a restart, another day): a card charge is its own ticket's,
// by uuid, whatever the other asks, over a restart too; an entry an older version kept under the
// number is taken by the first ticket that reads it, moved under its uuid, and is no other's.
TEST(PaymentMemoKeys, ACardChargeBelongsToItsTicketNotToAnotherOfTheSameNumber) {
    // Four histories of one charge of 40.00. They differ in how the charge got into the box and in
    // what happened before it is looked up; the checks after that are the same for all four.
    enum class Road { chargedHere, afterARestart, olderEntry, theOtherCompleted };
    const struct {
        const char* name;
        Road road;
    } rows[] = {{"charged here", Road::chargedHere},
                {"after a restart", Road::afterARestart},
                {"an entry of an older version under the number", Road::olderEntry},
                {"the other ticket of that number completed", Road::theOtherCompleted}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TillDisk till;
        ASSERT_TRUE(till.dir.isValid());
        const std::shared_ptr<boxstore::Box> box = till.box(QStringLiteral("payments_taken"));
        const QString mine = QStringLiteral("ticket-today"), other = QStringLiteral("ticket-yesterday"), number = QStringLiteral("7");
        auto memo = std::make_unique<PaymentMemo>(box);
        // The old form is written straight into the box under the ticket number. The memo is then
        // made anew, so that it finds the entry while loading, as it would at start.
        if (row.road == Road::olderEntry) {
            box->put(QStringLiteral("card:") + number, QJsonObject{{"kopecks", 4000}});
            memo = std::make_unique<PaymentMemo>(box);
        } else {
            memo->cardCharged(mine, {Kopecks{4000}, std::nullopt, {}});
        }
        // The other ticket is forgotten with the same number "7". Clearing by number would take
        // this ticket's charge along with it.
        if (row.road == Road::theOtherCompleted) memo->forget(other, number);
        if (row.road == Road::afterARestart) memo = std::make_unique<PaymentMemo>(box);
        // The older entry is the first reader's: here this ticket's.
        const auto charge = memo->cardChargeOf(mine, number);
        ASSERT_TRUE(charge) << "the charge of this ticket is gone";
        // The ticket that owns the charge asks before the other one does. For the entry kept under
        // the number this order matters: the first reader takes it, so asking for the other ticket
        // first would give the charge away.
        EXPECT_EQ(charge->amount, Kopecks{4000});
        EXPECT_FALSE(memo->cardChargeOf(other, number)) << "another ticket of the same number took the charge";
        // A fresh memo knows only what the box holds, so the answers below show that ownership was
        // written down and not just remembered.
        memo = std::make_unique<PaymentMemo>(box);
        EXPECT_FALSE(memo->cardChargeOf(other, number)) << "after a restart";
        EXPECT_TRUE(memo->cardChargeOf(mine, number)) << "after a restart";
        // The entry has been moved, not copied. If it stayed under the number, another ticket with
        // number 7 could claim it after a later start.
        EXPECT_FALSE(box->get(QStringLiteral("card:") + number)) << "still kept under the number";
        memo->forget(mine, number);
        // Read through yet another memo, which shows that forgetting removed the charge from the
        // box as well as from memory.
        EXPECT_FALSE(PaymentMemo(box).cardChargeOf(mine, number));
    }
}

// A card purchase left without a verdict and "It was not charged": the PIN is asked first, and
// what happens meanwhile (the terminal's late approval, "It was charged" on the other screen)
// stands once it is given; only that purchase is settled, not a certificate hold of the ticket.
TEST(PaymentMemoCardOnItsWay, ItWasNotChargedSettlesOnlyThePurchaseStillWithoutAVerdict) {
    // What happens between the tap and the PIN. In the two rows with a verdict the card was
    // charged after all, and the settling that resumes later must respect that.
    enum class Meanwhile { nothing, lateApproval, chargedOnTheOtherScreen };
    const struct {
        const char* name;
        Meanwhile meanwhile;
        bool certificateHeld;
    } rows[] = {{"the terminal approves late while the PIN is asked", Meanwhile::lateApproval, false},
                {"\"It was charged\" on the other screen while the PIN is asked", Meanwhile::chargedOnTheOtherScreen, false},
                {"a certificate hold of the same ticket", Meanwhile::nothing, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TillDisk till;
        ASSERT_TRUE(till.dir.isValid());
        const std::shared_ptr<boxstore::Box> box = till.box(QStringLiteral("payments_taken"));
        PosTerminalService service;
        auto memo = std::make_shared<PaymentMemo>(box);
        // The memo has to follow the service before the late result is emitted; a signal sent
        // earlier would reach nobody.
        memo->followTerminals(service);
        PosTerminalDevice device;
        device.id = QStringLiteral("bank1");
        const QString uuid = QStringLiteral("ticket-1"), number = QStringLiteral("7");
        if (row.certificateHeld) memo->certificateHeld(uuid, kop(1500));
        // Records a purchase of 40.00 as sent and still without a verdict. The late result further
        // down names the same device, number and amount, which is what ties it to this entry.
        memo->cardSending(uuid, {kop(4000), number, device, {}});
        state::ProviderContainer container;
        container.overrideWith(paymentMemoProvider, memo);
        // Two controllers over one container stand for two screens: they share the memo, so a
        // verdict given on one is visible to a settling already under way on the other.
        TakenTwiceController home(container);
        TakenTwiceController panel(container);
        OneShotSignal pinGiven;
        // Stays open until the signal fires, which leaves room to deliver events while the PIN is
        // being asked. The check for an already completed signal prevents waiting for one that has
        // been and gone.
        home.setPinCheck([&pinGiven](QQuickItem*, QString) -> QCoro::Task<bool> {
            if (!pinGiven.isDone()) co_await qCoro(&pinGiven, &OneShotSignal::done);
            co_return true;
        });
        // Started and not awaited: it runs up to the PIN and stops there, and everything until the
        // signal completes happens during that pause.
        QCoro::Task<bool> settling = home.settleTaken(uuid, QStringLiteral("The slip shows it declined"));
        StepRig::settle();
        PosTerminalPurchaseResponse approval;
        approval.success = true;
        approval.amount = QStringLiteral("40.00");
        approval.rrn = QStringLiteral("RRN-1");
        if (row.meanwhile == Meanwhile::lateApproval)
            emit service.lateResult(device.id, PosTerminalUnresolvedSale{QStringLiteral("40.00"), number}, approval);
        if (row.meanwhile == Meanwhile::chargedOnTheOtherScreen) panel.wasCharged(uuid);
        StepRig::settle();
        // By now the purchase must already have become a charge, before the PIN is given. Without
        // this check a late verdict that was ignored could go unnoticed.
        if (row.meanwhile != Meanwhile::nothing) {
            ASSERT_TRUE(memo->cardChargeOf(uuid, number)) << "the verdict came";
        }
        pinGiven.complete();
        StepRig::settle();
        // True in each row, though for different reasons: with a verdict the purchase turned into
        // a charge, and without one the PIN settled it as not charged.
        EXPECT_FALSE(memo->cardOnItsWayOf(uuid));
        if (row.meanwhile != Meanwhile::nothing) {
            EXPECT_TRUE(memo->cardChargeOf(uuid, number)) << "the card charge was forgotten";
            EXPECT_TRUE(PaymentMemo(box).cardChargeOf(uuid, number)) << "the card charge gone from the disk";
        }
        // The hold was on the ticket before the purchase was sent. Settling must remove the
        // purchase entry alone and not clear the ticket's whole record, in memory or in the box.
        if (row.certificateHeld) {
            EXPECT_EQ(memo->certificateHoldOf(uuid), kop(1500)) << "the certificate hold was forgotten";
            EXPECT_EQ(PaymentMemo(box).certificateHoldOf(uuid), kop(1500)) << "the certificate hold gone from the disk";
        }
    }
}

// "It was not charged" tapped twice, or the PIN dialog failing: one PIN is asked at a time, and a
// dialog that fails leaves the way out open for the next tap.
TEST(PaymentMemoCardOnItsWay, ItWasNotChargedAsksOnePinAtATime) {
    TillDisk till;
    ASSERT_TRUE(till.dir.isValid());
    auto memo = std::make_shared<PaymentMemo>(till.box(QStringLiteral("payments_taken")));
    PosTerminalDevice device;
    device.id = QStringLiteral("bank1");
    const QString uuid = QStringLiteral("ticket-1");
    memo->cardSending(uuid, {kop(4000), QStringLiteral("7"), device, {}});
    state::ProviderContainer container;
    container.overrideWith(paymentMemoProvider, memo);
    TakenTwiceController home(container);
    int asked = 0;
    // Read by the callback through its reference, so the same PIN check first throws and later,
    // once this is switched off, waits for the signal.
    bool fails = true;
    OneShotSignal pinGiven;
    home.setPinCheck([&](QQuickItem*, QString) -> QCoro::Task<bool> {
        ++asked;
        if (fails) throw std::runtime_error("no dialog");
        if (!pinGiven.isDone()) co_await qCoro(&pinGiven, &OneShotSignal::done);
        co_return true;
    });
    // The controller's own tap, with no task for the caller to await; the exception from the
    // dialog has to be dealt with inside it.
    home.settle(uuid, QStringLiteral("The slip shows it declined"));
    StepRig::settle();
    EXPECT_EQ(asked, 1);
    // The busy flag must be cleared on the failure path as well. If it stayed set, the taps below
    // would be ignored and the purchase could not be settled at all.
    EXPECT_FALSE(home.busy()) << "a failed PIN dialog left the way out closed";
    // A dialog that failed is not a PIN that was given, so the purchase is still waiting for its
    // verdict.
    ASSERT_TRUE(memo->cardOnItsWayOf(uuid));
    fails = false;
    home.settle(uuid, QStringLiteral("The slip shows it declined"));
    // The second of two taps in a row, made while the first waits for its PIN. The count goes from
    // 1 to 2 and not to 3.
    home.settle(uuid, QStringLiteral("The slip shows it declined"));
    StepRig::settle();
    EXPECT_EQ(asked, 2) << "a second tap asked a second PIN";
    EXPECT_TRUE(home.busy());
    pinGiven.complete();
    StepRig::settle();
    // The single PIN answered, the controller is free again and the purchase is settled, although
    // one of the two taps did nothing.
    EXPECT_FALSE(home.busy());
    EXPECT_FALSE(memo->cardOnItsWayOf(uuid));
}

// The disk refuses the card charge's write: the purchase's entry, the only record that the card
// may have been charged, stays until the charge is on disk, whichever verdict came.
TEST(PaymentMemoCardOnItsWay, APurchaseStaysOnDiskUntilItsChargeIsWritten) {
    // Three ways a purchase can turn out charged. Each ends in writing the charge under a "card:"
    // key, the very write that is refused here.
    enum class Verdict { approval, itWasCharged, lateApproval };
    const struct {
        const char* name;
        Verdict verdict;
    } rows[] = {{"the terminal's approval", Verdict::approval},
                {"\"It was charged\"", Verdict::itWasCharged},
                {"the terminal's late approval", Verdict::lateApproval}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TillDisk till;
        ASSERT_TRUE(till.dir.isValid());
        const std::shared_ptr<boxstore::Box> disk = till.box(QStringLiteral("payments_taken"));
        // Refuses only puts whose first key starts with "card:". The purchase's own entry and
        // removals still go through, so a memo that cleared the purchase without checking the
        // charge's write would leave nothing behind.
        auto failing = std::make_shared<boxstore::FailingBox>(disk, [](const boxstore::BoxWrite& w) {
            return w.kind == boxstore::BoxWrite::Kind::Put && !w.keys.isEmpty() && w.keys.first().startsWith(QStringLiteral("card:"));
        });
        PosTerminalService service;
        PaymentMemo memo(failing);
        memo.followTerminals(service);
        PosTerminalDevice device;
        device.id = QStringLiteral("bank1");
        const QString uuid = QStringLiteral("ticket-1"), number = QStringLiteral("7");
        memo.cardSending(uuid, {kop(4000), number, device, {}});
        // Looks through the real box, past the failing one, to prove the purchase was written down
        // before a verdict arrives.
        ASSERT_TRUE(PaymentMemo(disk).cardOnItsWayOf(uuid));
        PosTerminalPurchaseResponse approval;
        approval.success = true;
        approval.amount = QStringLiteral("40.00");
        approval.rrn = QStringLiteral("RRN-1");
        switch (row.verdict) {
        case Verdict::approval: memo.cardCharged(uuid, {kop(4000), approval, {}}); break;
        case Verdict::itWasCharged: memo.cardWasCharged(uuid); break;
        case Verdict::lateApproval:
            emit service.lateResult(device.id, PosTerminalUnresolvedSale{QStringLiteral("40.00"), number}, approval);
            break;
        }
        StepRig::settle();
        // Shows that a charge write was really attempted and refused; otherwise the check that
        // follows could pass without having tested anything.
        EXPECT_GT(failing->failedWrites(), 0);
        // After a restart over the same disk: the card was charged, or may have been.
        const PaymentMemo restarted(disk);
        // Either record is enough after a restart: a charge says the card was charged, and the
        // open purchase says it may have been. Only the absence of both would lose the payment.
        EXPECT_TRUE(restarted.cardChargeOf(uuid, number) || restarted.cardOnItsWayOf(uuid)) << "the money taken is gone from the disk";
    }
}

// The till stopped between the approval's two writes (the charge is on disk, the purchase not yet
// cleared): the approval on disk is the purchase's verdict, so after a restart the ticket is
// charged, not "may have been charged", and "It was charged" would not drop the approval's
// reference.
TEST(PaymentMemoCardOnItsWay, AnApprovalOnDiskIsThePurchasesVerdictAfterARestart) {
    TillDisk till;
    ASSERT_TRUE(till.dir.isValid());
    const std::shared_ptr<boxstore::Box> box = till.box(QStringLiteral("payments_taken"));
    const QString uuid = QStringLiteral("ticket-1"), number = QStringLiteral("7");
    PosTerminalDevice device;
    device.id = QStringLiteral("bank1");
    PosTerminalPurchaseResponse approval;
    approval.success = true;
    approval.rrn = QStringLiteral("RRN-1");
    approval.approvalCode = QStringLiteral("A1");
    {
        PaymentMemo memo(box);
        // The purchase is recorded by the memo itself, while the charge is put into the box by
        // hand, so both entries are on disk when the scope ends. That is the state between the two
        // writes.
        memo.cardSending(uuid, {kop(4000), number, device, {}});
        // The charge's own write, as `cardCharged` makes it before it clears the purchase.
        QJsonObject charge{{"kopecks", 4000}, {"response", approval.fieldsJson()}};
        box->put(QStringLiteral("card:") + uuid, charge);
    }
    PaymentMemo restarted(box);
    ASSERT_TRUE(restarted.cardChargeOf(uuid, number));
    // Loading has to reconcile the pair: a charge for the ticket closes its open purchase.
    // Otherwise the cashier would be asked about a payment whose outcome is known.
    EXPECT_FALSE(restarted.cardOnItsWayOf(uuid)) << "the approval on disk is left as \"may have been charged\"";
    // With no open purchase left this must change nothing. Writing a new charge here would have no
    // terminal response, and the reference RRN-1 would be lost.
    restarted.cardWasCharged(uuid);
    const std::optional<PaymentMemo::CardCharge> kept = restarted.cardChargeOf(uuid, number);
    ASSERT_TRUE(kept);
    ASSERT_TRUE(kept->response) << "the approval's reference was dropped";
    EXPECT_EQ(kept->response->rrn, QStringLiteral("RRN-1"));
}

// Two purchases on one terminal whose answers name no sale, each left without a verdict (the
// cashier disconnected it after the first, then the second went): after a restart the terminal's
// next answer is the last purchase's, so it never settles the older ticket.
TEST(PaymentMemoCardOnItsWay, AfterARestartATerminalsLateAnswerIsNotAnOlderTickets) {
    TillDisk till;
    ASSERT_TRUE(till.dir.isValid());
    const std::shared_ptr<boxstore::Box> box = till.box(QStringLiteral("payments_taken"));
    // Kept outside the scope because the same devices are asked about after the restart, when the
    // first memo is gone.
    QList<PosTerminalDevice> devices;
    {
        PaymentMemo memo(box);
        // Eight terminals, so that no order of reading passes by chance.
        for (int i = 0; i < 8; ++i) {
            PosTerminalDevice device;
            device.id = QStringLiteral("bank%1").arg(i);
            // The provider matters: this is the kind of terminal whose answers do not say which
            // sale they belong to, so the service must already hold the right sale.
            device.provider = PosTerminalProvider::privatbank;
            devices << device;
            // The older purchase is sent before the last one on each terminal, and both have the
            // same amount. Only the order in which they were sent tells which one the next answer
            // is for.
            memo.cardSending(QStringLiteral("older-%1").arg(i), {kop(4000), QStringLiteral("A%1").arg(i), device, {}});
            memo.cardSending(QStringLiteral("last-%1").arg(i), {kop(4000), QStringLiteral("B%1").arg(i), device, {}});
        }
    }
    PosTerminalService service;
    PaymentMemo restarted(box);
    // On following the service, the new memo passes on the purchases it read from the box. The
    // service holds a single unresolved sale for a terminal, so which one it is given decides who
    // gets the next answer.
    restarted.followTerminals(service);
    for (int i = 0; i < devices.size(); ++i) {
        SCOPED_TRACE(devices[i].id.toStdString());
        const std::optional<PosTerminalUnresolvedSale> held = service.unresolvedSale(devices[i]);
        // Holding no sale is accepted, and so is holding the last one. Only the older ticket's
        // number, such as A0 on bank0, fails the check.
        EXPECT_FALSE(held && held->ticketNumber == QStringLiteral("A%1").arg(i))
            << "the terminal's next answer would settle the older ticket";
    }
}

// Two tickets of one number (another day's) each with a purchase of the same amount on the same
// terminal left without a verdict: the terminal's late approval of the last one never takes the
// other day's ticket as charged.
TEST(PaymentMemoCardOnItsWay, ALateAnswerNeverSettlesAnotherTicketOfTheSameNumber) {
    TillDisk till;
    ASSERT_TRUE(till.dir.isValid());
    const std::shared_ptr<boxstore::Box> box = till.box(QStringLiteral("payments_taken"));
    PosTerminalService service;
    PaymentMemo memo(box);
    memo.followTerminals(service);
    QList<PosTerminalDevice> devices;
    // Eight terminals, so that no order of reading passes by chance.
    for (int i = 0; i < 8; ++i) {
        PosTerminalDevice device;
        device.id = QStringLiteral("bank%1").arg(i);
        devices << device;
        // Number, amount and device agree in both purchases; just the ticket uuid and the order of
        // sending differ. A match on the fields of the late result alone would fit either of them.
        memo.cardSending(QStringLiteral("yesterday-%1").arg(i), {kop(4000), QStringLiteral("7"), device, {}});
        memo.cardSending(QStringLiteral("today-%1").arg(i), {kop(4000), QStringLiteral("7"), device, {}});
    }
    PosTerminalPurchaseResponse approval;
    approval.success = true;
    approval.amount = QStringLiteral("40.00");
    approval.rrn = QStringLiteral("RRN-1");
    for (int i = 0; i < devices.size(); ++i) {
        SCOPED_TRACE(devices[i].id.toStdString());
        // The result carries the number 7 and 40.00 but no uuid, so the memo has to choose between
        // the two tickets itself.
        emit service.lateResult(devices[i].id, PosTerminalUnresolvedSale{QStringLiteral("40.00"), QStringLiteral("7")}, approval);
        StepRig::settle();
        // Only the older ticket is checked, since taking its payment as made would be the costly
        // mistake; what today's ticket ends up with is left open.
        EXPECT_FALSE(memo.cardChargeOf(QStringLiteral("yesterday-%1").arg(i), QStringLiteral("7")))
            << "another day's ticket of the same number taken as charged";
    }
}

// The card of a card sale is kept by ticket uuid, on disk: read again as after a restart, found
// by the uuid the replay gave a ticket made offline, with the number masked and nothing of the
// holder, the expiry, the track or the terminal's slip text; an entry that cannot be read is
// skipped; only the newest slips stay.
TEST(CardSlips, KeptByTicketOnDiskMaskedAndBounded) {
    TillDisk till;
    ASSERT_TRUE(till.dir.isValid());
    const std::shared_ptr<boxstore::Box> box = till.box(CardSlips::kBox);
    // Filled with more than may be kept: a full card number, the holder, the expiry, the track and
    // the slip text. The later checks look for exactly these in the stored entry.
    PosTerminalPurchaseResponse approval;
    approval.success = true;
    approval.pan = QStringLiteral("0000111122223333");  // a reader that forgot to mask
    approval.cardHolderName = QStringLiteral("TEST/CARDHOLDER");
    approval.cardExpiryDate = QStringLiteral("12/30");
    approval.track1 = QStringLiteral("%B0000111122223333^TEST^30121010?");
    approval.receipt = QStringLiteral("SLIP");
    approval.paymentSystem = QStringLiteral("VISA");
    approval.approvalCode = QStringLiteral("A1");
    approval.rrn = QStringLiteral("R1");
    approval.terminalId = QStringLiteral("T1");
    approval.bankAcquirer = QStringLiteral("Demo Bank");
    approval.merchantId = QStringLiteral("M1");
    {
        CardSlips slips(box);
        slips.keep(QStringLiteral("ticket-1"), approval);
        // A ticket made without a connection is kept under its "offline-" name and looked up
        // further down as "pos-sync-42", so the lookup has to treat the two names as one ticket.
        slips.keep(QStringLiteral("offline-42"), approval);
    }
    // The card is a text where an object is expected. Loading must pass over the entry and still
    // read the others.
    box->put(QStringLiteral("ticket-broken"), QJsonObject{{"card", "not a map"}});
    const CardSlips reread(box);
    const std::optional<PosTerminalPurchaseResponse> kept = reread.of(QStringLiteral("ticket-1"));
    ASSERT_TRUE(kept);
    // Only the fields set here are expected back. The holder, the expiry, the track and the
    // receipt are left at their defaults on purpose.
    PosTerminalPurchaseResponse expected;
    expected.success = true;
    expected.issuerName = QStringLiteral("VISA");  // the card's payment system where no issuer is named
    // Of the sixteen digits the first six and the last four stay, and the six between them become
    // asterisks.
    expected.pan = QStringLiteral("000011******3333");
    expected.approvalCode = QStringLiteral("A1");
    expected.rrn = QStringLiteral("R1");
    expected.terminalId = QStringLiteral("T1");
    expected.bankAcquirer = QStringLiteral("Demo Bank");
    expected.merchantId = QStringLiteral("M1");
    EXPECT_EQ(*kept, expected);
    EXPECT_EQ(reread.of(QStringLiteral("pos-sync-42")), expected) << "the ticket made offline, delivered since";
    EXPECT_FALSE(reread.of(QStringLiteral("ticket-2")));
    EXPECT_FALSE(reread.of(QStringLiteral("ticket-broken")));
    // Searches the stored JSON as raw text, so a secret would be found under any key and not only
    // where the reader looks for it.
    const QByteArray stored = QJsonDocument(box->get(QStringLiteral("ticket-1")).value_or(QJsonObject{})).toJson();
    for (const char* secret : {"0000111122223333", "TEST/CARDHOLDER", "12/30", "SLIP"})
        EXPECT_FALSE(stored.contains(secret)) << secret;

    // Past the bound the oldest go, from memory and from disk: on reading, and on keeping.
    QMap<QString, QJsonObject> older;
    // The same reduced form that a kept slip has, so the entries written by hand below are read
    // like real ones.
    const QJsonObject card = CardSlips::slipOf(approval).fieldsJson();
    // Fills the box up to the bound with slips one second apart from the start of 2020. The lower
    // the index, the older the slip, and all are older than the two kept above; padding to five
    // digits makes the names sort in the same order.
    for (qsizetype i = 0; i < CardSlips::kMaxSlips; ++i)
        older.insert(QStringLiteral("t-%1").arg(i, 5, 10, QLatin1Char('0')),
                     QJsonObject{{"at", QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC).addSecs(i).toString(Qt::ISODate)},
                                 {"card", card}});
    box->putAll(older);
    // There are now two readable slips over the bound, so loading drops the two oldest, t-00000
    // and t-00001, and t-00002 becomes the oldest one left.
    CardSlips many(box);
    EXPECT_TRUE(many.of(QStringLiteral("ticket-1"))) << "the newest stay";
    EXPECT_FALSE(many.of(QStringLiteral("t-00000")));
    EXPECT_FALSE(many.of(QStringLiteral("t-00001")));
    EXPECT_TRUE(many.of(QStringLiteral("t-00002")));
    // One more slip at a full bound pushes out exactly one, t-00002.
    many.keep(QStringLiteral("ticket-3"), approval);
    EXPECT_FALSE(many.of(QStringLiteral("t-00002")));
    EXPECT_TRUE(many.of(QStringLiteral("ticket-3")));
    EXPECT_EQ(box->size(), CardSlips::kMaxSlips + 1);  // the unreadable entry stays as it is
    // Read anew from the box, which shows that the slip dropped on keeping is gone from disk and
    // will not return at the next start.
    EXPECT_FALSE(CardSlips(box).of(QStringLiteral("t-00002")));
}

// With 123.45 to pay, 123.40 is five kopecks short, so the step neither completes nor shows
// change. An exact amount shows a change of 0, and 200 gives 76.55. Text that reads as 0 is
// treated like any amount that is too small.
TEST(PaymentStepModel, CashAndChange) {
    struct Case {
        const char* typed;
        bool canComplete;
        bool changeShown;
        qint64 change;
    };
    const Case cases[] = {
        {"123,45", true, true, 0},
        {"123.40", false, false, 0},
        {"200", true, true, 7655},
        {"abc", false, false, 0},
        {"", false, false, 0},
    };
    StepRig rig;
    rig.open(ticketOf(12345));
    Step s(rig);
    // The field starts with the amount to pay.
    EXPECT_EQ(s.model.cashText(), QStringLiteral("123.45"));
    EXPECT_TRUE(s.model.cashShown());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Focus is set as it would be while typing, so the auto-fill does not overwrite the text
        // under test.
        s.model.setCashFocused(true);
        s.model.setCashText(PaymentStepModel::filterMoney(QString::fromLatin1(c.typed)));
        EXPECT_EQ(s.model.canComplete(), c.canComplete);
        EXPECT_EQ(s.model.changeShown(), c.changeShown);
        if (c.changeShown) {
            // Compared through the two amounts instead of the displayed text, which keeps the
            // check in whole kopecks.
            EXPECT_EQ(s.model.cashEntered() - s.model.amountToPay(), kop(c.change));
        }
    }
    // A third decimal is filtered out.
    EXPECT_EQ(PaymentStepModel::filterMoney(QStringLiteral("12,345")), QStringLiteral("12.34"));
}

// An empty cash field reads as 0 and normally blocks the payment. At 100 % off the amount to pay
// is 0 as well, so 0 covers it and the ticket can still be closed.
TEST(PaymentStepModel, NothingToPayCompletesWithAnEmptyCashField) {
    StepRig rig;
    // An owner's role with no limit of its own, needed because the whole 100 % has to be allowed.
    rig.signIn(test::roleWithLimit(std::nullopt, true));
    rig.open(ticketOf(10000));
    Step s(rig);
    s.wire();
    s.model.setManualDiscountOn(true);
    s.model.quickPercent(50);
    s.model.setPercentText(QStringLiteral("100"));
    EXPECT_EQ(s.model.amountToPay(), kop(0));
    s.model.setCashText(QString());
    EXPECT_TRUE(s.model.canComplete());
    s.payNow();
    ASSERT_EQ(s.completions.size(), 1);
    // With nothing to pay, the completion still names a method, since a ticket cannot be closed
    // without a pay type.
    EXPECT_EQ(s.completions.first().payType, QStringLiteral("cash"));
    EXPECT_DOUBLE_EQ(s.completions.first().discountPercent, 100);
}

TEST(PaymentStepModel, TheCashFieldFollowsTheAmountUntilTheCashierTypes) {
    StepRig rig;
    rig.signIn(test::roleWithLimit(std::nullopt, true));
    rig.open(ticketOf(10000));
    Step s(rig);
    EXPECT_EQ(s.model.cashText(), QStringLiteral("100.00"));
    // The ticket grows while the field is free: it follows.
    rig.open(ticketOf(15000));
    // The earlier 100.00 was filled in by the step and the field has no focus, so the new total
    // replaces it.
    EXPECT_EQ(s.model.cashText(), QStringLiteral("150.00"));
    // Typing: kept while the field has focus.
    s.model.setCashFocused(true);
    s.model.setCashText(QStringLiteral("500"));
    rig.open(ticketOf(16000));
    // The total went up to 160.00, but the cashier's own 500 must survive while the field has
    // focus.
    EXPECT_EQ(s.model.cashText(), QStringLiteral("500"));
    // The percent field sets it at once; above the total it reads 0.00 when below zero.
    s.model.setManualDiscountOn(true);
    // A quick percent overrides even the focused field: 160.00 less 10 % is 144.00.
    s.model.quickPercent(10);
    EXPECT_EQ(s.model.cashText(), QStringLiteral("144.00"));
}

TEST(PaymentStepModel, TheRoleLimitShapesTheManualDiscount) {
    struct Case {
        const char* name;
        // Empty means that nobody is signed in, which must be treated like a role without the
        // right to give a discount.
        std::optional<StaffRole> role;
        double limit;
        QVariantList quick;
        const char* typed;
        double applied;
        const char* shown;
    };
    // No limit is set on this role, yet the missing right brings it to 0. The two must not be
    // confused: an absent limit alone does not forbid a discount.
    StaffRole noRight = test::roleWithLimit(std::nullopt);
    noRight.manualDiscount = false;
    const Case cases[] = {
        {"limit 20: 30 shows 20, no 50 % button", test::roleWithLimit(20), 20, {5, 10, 20}, "30", 20, "20"},
        {"an owner may give 100", test::roleWithLimit(20, true), 100, {5, 10, 20, 50}, "30", 30, "30"},
        {"no right: nothing applies", noRight, 0, {}, "30", 0, "0"},
        {"no session: nothing applies", std::nullopt, 0, {}, "15", 0, "0"},
        {"letters read 0", test::roleWithLimit(20), 20, {5, 10, 20}, "ab", 0, "ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StepRig rig;
        if (c.role) rig.signIn(*c.role);
        rig.open(ticketOf(10000));
        Step s(rig);
        EXPECT_DOUBLE_EQ(s.model.roleLimit(), c.limit);
        EXPECT_EQ(s.model.quickPercents(), c.quick);
        s.model.setManualDiscountOn(true);
        // Without the right the box does not stay ticked, so no later input can bring a manual
        // discount in.
        EXPECT_EQ(s.model.manualDiscountOn(), c.limit > 0);
        s.model.setPercentText(QString::fromLatin1(c.typed));
        EXPECT_DOUBLE_EQ(s.model.discountPercent(), c.applied);
        EXPECT_EQ(s.model.percentText(), QString::fromLatin1(c.shown));
        // On a ticket of 100.00 each percent is 100 kopecks, so a typed 30 cut to 20 leaves 80.00
        // to pay.
        EXPECT_EQ(s.model.amountToPay(), kop(10000 - qint64(c.applied * 100)));
        // The 50 % button is not offered under a limit of 20, but the call itself must also hold
        // to the limit and not rely on the button being hidden.
        s.model.quickPercent(50);
        EXPECT_LE(s.model.discountPercent(), c.limit);
        // Turning the box off forgets the percent.
        s.model.setManualDiscountOn(false);
        EXPECT_DOUBLE_EQ(s.model.discountPercent(), 0);
        EXPECT_EQ(s.model.percentText(), QStringLiteral("0"));
    }
}

// The fiscal box is shown only with a fiscal register and a legal entity that is active and has a
// cashier key. When the entity is what is lacking, a reason is given; a register that is not
// fiscal has none. A shown box still gives no fiscal sale for a method whose form is none, unless
// the payment is split.
TEST(PaymentStepModel, FiscalFlagAndItsReason) {
    struct Case {
        const char* name;
        bool fiscalRegister;
        std::optional<QList<LegalEntity>> entities;
        const char* code;
        bool split;
        bool fiscalShown;
        QString reason;
        bool fiscal;
    };
    const QList<LegalEntity> ready = {test::fiscalEntity()};
    const Case cases[] = {
        {"fiscal shift, cash", true, ready, "cash", false, true, {}, true},
        {"fiscal form none is never fiscal", true, ready, "bonus", false, true, {}, false},
        {"split: the box alone decides", true, ready, "bonus", true, true, {}, true},
        {"no active fiscal entity", true, QList<LegalEntity>{test::fiscalEntity(false)}, "cash", false, false,
         QStringLiteral("ticketPanel.fiscalNoLegalEntity"), false},
        {"no cashier key", true, QList<LegalEntity>{test::fiscalEntity(true, true, false)}, "cash", false, false,
         QStringLiteral("ticketPanel.fiscalNoCashierKey"), false},
        {"a register that is not fiscal", false, ready, "cash", false, false, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StepRig rig({method("cash", FiscalForm::cash), method("card", FiscalForm::card, true), method("bonus", FiscalForm::none)});
        rig.signIn(test::roleWithLimit(std::nullopt), c.fiscalRegister, c.entities);
        rig.open(ticketOf(10000));
        Step s(rig);
        s.model.selectMethod(QString::fromLatin1(c.code));
        // Split mode is turned on after the method is chosen, so the row shows that the chosen
        // method's form none no longer decides.
        if (c.split) s.model.setSplitMode(true);
        EXPECT_EQ(s.model.fiscalShown(), c.fiscalShown);
        EXPECT_EQ(s.model.nonFiscalReason(), c.reason);
        EXPECT_EQ(s.model.completion(false).fiscal, c.fiscal);
        // Unticked, nothing is fiscal.
        s.model.toggleFiscal();
        EXPECT_FALSE(s.model.completion(false).fiscal);
    }
}

// Without a tap the method "cash" is taken if it is offered, otherwise the first in the list. Cash
// is found by its code and not by its form: "cash2" has the cash form, yet "terminal" is taken
// because it stands first.
TEST(PaymentStepModel, ThePayTypeIsTheMethodShown) {
    struct Case {
        const char* name;
        QList<PaymentMethod> offered;
        const char* tapped;
        const char* payType;
    };
    const Case cases[] = {
        {"cash by default", {method("cash", FiscalForm::cash), method("card", FiscalForm::card, true)}, nullptr, "cash"},
        {"a tapped method", {method("cash", FiscalForm::cash), method("card", FiscalForm::card, true)}, "card", "card"},
        {"no cash offered: the first one", {method("terminal", FiscalForm::card, true), method("cash2", FiscalForm::cash)},
         nullptr, "terminal"},
        {"a code no method has: the first one", {method("cash", FiscalForm::cash)}, "gone", "cash"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StepRig rig(c.offered);
        rig.open(ticketOf(10000));
        Step s(rig);
        if (c.tapped) s.model.selectMethod(QString::fromLatin1(c.tapped));
        EXPECT_EQ(s.model.completion(false).payType, QString::fromLatin1(c.payType));
        // The method shown and the one handed on must be the same, or the cashier would close the
        // ticket with a method other than the one highlighted.
        EXPECT_EQ(s.model.effectiveCode(), QString::fromLatin1(c.payType));
        const QVariantList shown = s.model.methods();
        // Exactly one entry is marked, also when the tapped code belongs to no method and the step
        // falls back to the first.
        const auto selected = std::count_if(shown.begin(), shown.end(), [](const QVariant& m) { return m.toMap()["selected"].toBool(); });
        EXPECT_EQ(selected, 1);
    }
}

TEST(PaymentStepModel, PrintFollowsThePrintersUntilTheCashierChooses) {
    StepRig rig;
    rig.open(ticketOf(10000));
    Step s(rig);
    // No printer holder here: nothing connected, nothing saved.
    EXPECT_FALSE(s.model.printReceipt());
    // From here on the cashier's choice counts and no longer the state of the printers. The second
    // tap takes it back to no printing, so the toggle works both ways.
    s.model.togglePrint();
    EXPECT_TRUE(s.model.printReceipt());
    EXPECT_TRUE(s.model.completion(false).print);
    s.model.togglePrint();
    EXPECT_FALSE(s.model.completion(false).print);
}

// ---- split ----

struct SplitRow {
    // Both values are texts as they stand in the row, so unreadable and empty amounts can be tried
    // as well.
    const char* code;
    const char* amount;
};

// A split completes when at least two lines have an amount and together they cover the ticket,
// with any excess small enough to be given back from the cash. Change is taken out before the
// lines are handed on, so what is recorded adds up to the ticket.
TEST(PaymentStepModel, SplitTable) {
    struct Case {
        const char* name;
        QList<SplitRow> rows;
        bool canComplete;
        SplitStatus status;
        qint64 statusAmount;  // change, remaining or excess
        QList<PaymentLine> handed;
        qint64 terminal;
    };
    // On 100.00, cash 100 and card 40 make 40 too much; the cash can give that back and is handed
    // on as 60. Card 120 and cash 10 make 30 too much, which 10 in cash cannot return, so it is an
    // excess and completion is blocked. Two rows of the same method are a valid split.
    const Case cases[] = {
        {"60 and 40", {{"cash", "60"}, {"card", "40"}}, true, SplitStatus::remaining, 0,
         {{"cash", 60}, {"card", 40}}, 4000},
        {"100 and 40: change 40 out of the cash", {{"cash", "100"}, {"card", "40"}}, true, SplitStatus::change, 4000,
         {{"cash", 60}, {"card", 40}}, 4000},
        {"card 120 and cash 10: an excess of 30", {{"card", "120"}, {"cash", "10"}}, false, SplitStatus::excess, 3000,
         {{"card", 120}, {"cash", 10}}, 12000},
        {"cash 50 and cash 50", {{"cash", "50"}, {"cash", "50"}}, true, SplitStatus::remaining, 0,
         {{"cash", 50}, {"cash", 50}}, 0},
        {"one line only", {{"cash", "100.00"}, {"card", ""}}, false, SplitStatus::remaining, 0, {{"cash", 100}}, 0},
        {"short by 30", {{"cash", "50"}, {"card", "20"}}, false, SplitStatus::remaining, 3000, {{"cash", 50}, {"card", 20}}, 2000},
        {"an amount that does not read counts 0", {{"cash", "abc"}, {"card", "100"}}, false, SplitStatus::remaining, 0,
         {{"card", 100}}, 10000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StepRig rig;
        rig.open(ticketOf(10000));
        Step s(rig);
        s.wire();
        s.model.setSplitMode(true);
        // Turning the split on creates two rows, so the loop below fills rows that exist and adds
        // none.
        ASSERT_EQ(s.model.splitRows()->rowCount(), 2);
        for (int i = 0; i < c.rows.size(); ++i) {
            s.model.setSplitRowCode(i, QString::fromLatin1(c.rows.at(i).code));
            s.model.setSplitRowText(i, QString::fromLatin1(c.rows.at(i).amount));
        }
        EXPECT_EQ(s.model.canComplete(), c.canComplete);
        EXPECT_EQ(s.model.splitStatusNow(), c.status);
        EXPECT_EQ(s.model.splitStatusAmount(), toCurrency(double(c.statusAmount) / 100.0));
        // The sum of the card lines alone, counted whether or not the split can complete: with
        // card 120 it is 120.00.
        EXPECT_EQ(s.model.terminalPart(), kop(c.terminal));
        const PaymentCompletion done = s.model.completion(false);
        if (c.canComplete) {
            EXPECT_EQ(done.payments, c.handed);
            // A split names the method of its first line as its pay type; the other parts are
            // found only in the payments.
            EXPECT_EQ(done.payType, c.handed.first().payType);
        }
        // Pay is called in the blocked rows too. The step itself has to refuse there and not
        // depend on a disabled button.
        s.payNow();
        EXPECT_EQ(s.completions.size(), c.canComplete ? 1 : 0);
    }
}

TEST(PaymentStepModel, SplitRowsStartWithTheWholeAmountAndOnlyAThirdCanGo) {
    struct Case {
        const char* name;
        QList<PaymentMethod> offered;
        QStringList codes;
    };
    // Methods with the form none and the certificate are not offered for a split. The certificate
    // is left out by its code, even when its form is cash as in the last row. If nothing is left,
    // the fallback pair is used; otherwise the order of the list decides the rows.
    const Case cases[] = {
        {"the fallback pair", {method("cash", FiscalForm::cash), method("card", FiscalForm::card, true)}, {"cash", "card"}},
        {"certificate and none only: the fallback pair",
         {method("certificate", FiscalForm::card), method("bonus", FiscalForm::none)}, {"cash", "card"}},
        {"certificate left out", {method("certificate", FiscalForm::cash), method("visa", FiscalForm::card, true),
                                  method("cash", FiscalForm::cash)}, {"visa", "cash"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StepRig rig(c.offered);
        rig.open(ticketOf(10000));
        Step s(rig);
        s.model.setSplitMode(true);
        const auto& rows = s.model.splitRows()->rows();
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows.at(0).code, c.codes.at(0));
        EXPECT_EQ(rows.at(0).amountText, QStringLiteral("100.00"));
        EXPECT_EQ(rows.at(1).code, c.codes.at(1));
        EXPECT_EQ(rows.at(1).amountText, QString());
        // The first row already covers the whole ticket, yet one filled row is not a split, so a
        // second amount is still needed.
        EXPECT_FALSE(s.model.canComplete());
        EXPECT_FALSE(s.model.rowsRemovable());
        // A split cannot go below two rows; the call has no effect while only two are there.
        s.model.removeSplitRow(0);
        EXPECT_EQ(s.model.splitRows()->rowCount(), 2);
        s.model.addSplitRow();
        EXPECT_TRUE(s.model.rowsRemovable());
        // Index 2 is the row just added. Once it is gone there are two rows again and removing is
        // closed once more.
        s.model.removeSplitRow(2);
        EXPECT_EQ(s.model.splitRows()->rowCount(), 2);
        // Off clears the rows; on again starts afresh.
        s.model.setSplitRowText(0, QStringLiteral("10"));
        s.model.setSplitMode(false);
        EXPECT_EQ(s.model.splitRows()->rowCount(), 0);
        // The completion must carry no payments after the split is turned off, or an ordinary sale
        // would be handed on with lines left over from it.
        EXPECT_TRUE(s.model.completion(false).payments.isEmpty());
        s.model.setSplitMode(true);
        EXPECT_EQ(s.model.splitRows()->rows().at(0).amountText, QStringLiteral("100.00"));
    }
}

// ---- completion ----

TEST(PaymentStepModel, ADoubleTapCompletesOnce) {
    StepRig rig;
    rig.open(ticketOf(10000));
    Step s(rig);
    // Holds the completion open, which makes a moment between the first tap and its end in which a
    // second tap can be made.
    auto gate = std::make_shared<OneShotSignal>();
    int calls = 0;
    s.model.setOnComplete([&](PaymentCompletion) -> QCoro::Task<bool> {
        ++calls;
        // The copy lives in the coroutine's frame and keeps the signal alive for as long as the
        // callback waits on it.
        auto keep = gate;
        if (!keep->isDone()) co_await qCoro(keep.get(), &OneShotSignal::done);
        co_return true;
    });
    s.model.pay();
    // Checked before any event has been handled: pay sets the flag at once, and that is what makes
    // the second call return without effect.
    EXPECT_TRUE(s.model.processing());
    EXPECT_FALSE(s.model.canComplete());
    s.model.pay();
    StepRig::settle();
    gate->complete();
    StepRig::settle();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(s.model.processing());
    // The step is usable again after completion, so the flag is lowered and not left standing.
    EXPECT_TRUE(s.model.canComplete());
}

TEST(PaymentStepModel, ACompletionThatThrowsEndsProcessing) {
    StepRig rig;
    rig.open(ticketOf(10000));
    Step s(rig);
    s.model.setOnComplete([](PaymentCompletion) -> QCoro::Task<bool> {
        throw std::runtime_error("panel failed");
        // Never reached, but it makes the lambda a coroutine. Without it the exception would leave
        // the call itself instead of arriving through the awaited task.
        co_return true;
    });
    s.model.pay();
    StepRig::settle();
    // If the flag stayed up after an exception, the cashier could no longer pay this ticket.
    EXPECT_FALSE(s.model.processing());
}

// The full amount counts as the terminal's part, but with no terminal connected there is nothing
// to send it to. The sale still completes, and its flag says that the till did not charge the
// card, so nobody takes it for a confirmed charge.
TEST(PaymentStepModel, NoTerminalConnectedCompletesACardSaleUncharged) {
    StepRig rig;
    rig.open(ticketOf(10000));
    Step s(rig);
    s.wire();
    s.model.selectMethod(QStringLiteral("card"));
    EXPECT_EQ(s.model.terminalPart(), kop(10000));
    s.payNow();
    ASSERT_EQ(s.completions.size(), 1);
    EXPECT_FALSE(s.completions.first().cardChargedByTerminal);
    EXPECT_EQ(s.completions.first().payType, QStringLiteral("card"));
}

TEST(PaymentStepModel, ACertificateNotHeldCompletesNothingAndAHeldOneOnlyOnce) {
    StepRig rig({method("cash", FiscalForm::cash), method("certificate", FiscalForm::none)});
    rig.open(ticketOf(10000));
    Step s(rig);
    s.wire();
    // The completion reports failure at first, so the hold made below outlives it and the
    // following attempts can be compared.
    s.completes = false;
    QList<Kopecks> asked;
    bool grant = false;
    s.model.setCertificateHold([&](QQuickItem*, QString, Kopecks amount) -> QCoro::Task<CertificateHoldOutcome> {
        asked << amount;
        co_return grant ? CertificateHoldOutcome::held : CertificateHoldOutcome::notHeld;
    });
    s.model.selectMethod(QStringLiteral("certificate"));
    s.payNow();
    // The hold was asked for the whole 100.00 and refused, so the ticket must not reach the
    // completion.
    EXPECT_EQ(asked, QList<Kopecks>{kop(10000)});
    EXPECT_TRUE(s.completions.isEmpty());
    grant = true;
    s.payNow();
    EXPECT_EQ(s.completions.size(), 1);
    EXPECT_FALSE(s.completions.first().fiscal);
    // The completion failed: the retry does not hold the amount again.
    s.payNow();
    // Three payments have been tried by now: the first hold was refused, the second was granted,
    // and the third used the granted one. That makes two holds asked and two completions.
    EXPECT_EQ(asked.size(), 2);
    EXPECT_EQ(s.completions.size(), 2);
    // Completed: the hold is forgotten with the ticket.
    s.completes = true;
    s.payNow();
    // The rig's ticket numbered T-1 has the uuid "ticket-T-1", under which the memo keeps the
    // hold. After a successful completion nothing may remain there.
    EXPECT_FALSE(rig.container.read(paymentMemoProvider).certificateHoldOf(QStringLiteral("ticket-T-1")));
}

// The cashier's choice for a hold of unknown outcome in the certificate dialog is the step's own
// way out for it: "Pay" completes the ticket with the hold kept as taken, no second hold;
// "Mark as settled" asks the step's PIN and, given, forgets the hold (refused, it stays taken);
// closed, the hold stays taken with its notice.
TEST(PaymentStepModel, TheCertificateDialogsChoiceForAHoldThatMayHaveBeenTakenIsTheSteps) {
    // Each row gives the dialog's outcome and the PIN's answer, then the number of completions and
    // PINs expected and whether the hold remains. A PIN is asked only for marking as settled, not
    // for paying.
    const struct Row {
        const char* name;
        CertificateHoldOutcome outcome;
        bool pinGiven;
        qsizetype completions;
        bool keptTaken;
        qsizetype pins;
    } rows[] = {
        {"pay with it", CertificateHoldOutcome::payWithIt, false, 1, false, 0},
        {"mark as settled, PIN given", CertificateHoldOutcome::settle, true, 0, false, 1},
        {"mark as settled, PIN refused", CertificateHoldOutcome::settle, false, 0, true, 1},
        {"closed", CertificateHoldOutcome::unknown, false, 0, true, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        StepRig rig({method("cash", FiscalForm::cash), method("certificate", FiscalForm::none)});
        rig.signIn(test::roleWithLimit(std::nullopt, true));
        rig.open(ticketOf(10000));
        Step s(rig);
        s.wire();
        int holds = 0;
        s.model.setCertificateHold([&](QQuickItem*, QString, Kopecks) -> QCoro::Task<CertificateHoldOutcome> {
            ++holds;
            co_return row.outcome;
        });
        QStringList pinsAsked;
        s.model.setPinCheck([&](QQuickItem*, QString purpose) -> QCoro::Task<bool> {
            pinsAsked << purpose;
            co_return row.pinGiven;
        });
        s.model.selectMethod(QStringLiteral("certificate"));
        s.payNow();
        // A second round of waiting, because marking as settled goes on to ask for the PIN after
        // the dialog has returned.
        StepRig::settle();
        EXPECT_FALSE(s.model.processing());
        // Whatever the choice was, the certificate must not be asked for a second hold within the
        // same payment.
        EXPECT_EQ(holds, 1);
        EXPECT_EQ(pinsAsked.size(), row.pins);
        ASSERT_EQ(s.completions.size(), row.completions);
        if (row.completions > 0) {
            EXPECT_EQ(s.completions.first().payType, QStringLiteral("certificate"));
            EXPECT_TRUE(s.completions.first().certificateHeld) << "completed with the hold taken";
            // The remaining checks are about a ticket still open; once completed, the hold has
            // gone with its ticket.
            continue;
        }
        EXPECT_EQ(rig.container.read(paymentMemoProvider).certificateHoldOf(QStringLiteral("ticket-T-1")).has_value(), row.keptTaken);
        // The notice is the only thing that tells the cashier about money taken, so it has to be
        // there exactly as long as the hold is kept.
        EXPECT_EQ(s.model.takenNotice().isEmpty(), !row.keptTaken);
    }
}

// A certificate held for the ticket stays its payment: another amount, another method or a
// split is refused and nothing is held twice, until the hold is marked settled after a PIN.
TEST(PaymentStepModel, ACertificateHeldForTheTicketIsNeverHeldTwice) {
    StepRig rig({method("cash", FiscalForm::cash), method("certificate", FiscalForm::none)});
    rig.signIn(test::roleWithLimit(std::nullopt, true));
    rig.open(ticketOf(10000));
    Step s(rig);
    s.wire();
    // Lets the first completion fail, which leaves a certificate hold of 100.00 on a ticket that
    // is still open.
    s.completes = false;
    QList<Kopecks> held;
    s.model.setCertificateHold([&](QQuickItem*, QString, Kopecks amount) -> QCoro::Task<CertificateHoldOutcome> {
        held << amount;
        co_return CertificateHoldOutcome::held;
    });
    QStringList pinsAsked;
    bool pinGiven = false;
    s.model.setPinCheck([&](QQuickItem*, QString purpose) -> QCoro::Task<bool> {
        pinsAsked << purpose;
        co_return pinGiven;
    });
    s.model.selectMethod(QStringLiteral("certificate"));
    s.payNow();
    ASSERT_EQ(held, QList<Kopecks>{kop(10000)});
    ASSERT_EQ(s.completions.size(), 1);
    EXPECT_TRUE(s.model.takenNotice().contains(QStringLiteral("100.00"))) << s.model.takenNotice().toStdString();

    // 10 % off after the failed completion would ask less than the hold: refused.
    s.model.setManualDiscountOn(true);
    s.model.quickPercent(10);
    // The 10 % is not applied: 90.00 would no longer match the 100.00 already held for the ticket.
    EXPECT_EQ(s.model.amountToPay(), kop(10000));
    // The ticket asking more (a line added at another till): 110.00 is not held on top of the 100.00.
    rig.open(ticketOf(11000));
    ASSERT_EQ(s.model.amountToPay(), kop(11000));
    // 110.00 differs from the 100.00 held, so paying is refused outright: there is neither a hold
    // for the difference nor a completion.
    s.payNow();
    EXPECT_EQ(held.size(), 1);
    EXPECT_EQ(s.completions.size(), 1);
    rig.open(ticketOf(10000));
    // Nor is another method or a split offered while the hold stands.
    s.model.selectMethod(QStringLiteral("cash"));
    s.model.setSplitMode(true);
    // Both calls just made are ignored while the hold stands, and the method stays the
    // certificate.
    EXPECT_EQ(s.model.effectiveCode(), QStringLiteral("certificate"));
    EXPECT_FALSE(s.model.splitMode());
    for (const QVariant& m : s.model.methods())
        EXPECT_EQ(m.toMap().value("enabled").toBool(), m.toMap().value("code").toString() == u"certificate");

    // The amount held completes the ticket with no new hold.
    s.model.setManualDiscountOn(false);
    // The ticket is back at 100.00, equal to the hold. The payment therefore goes straight to the
    // completion, and the number of holds stays at 1.
    s.completes = true;
    s.payNow();
    EXPECT_EQ(held.size(), 1);
    ASSERT_EQ(s.completions.size(), 2);
    EXPECT_EQ(s.completions.last().payType, QStringLiteral("certificate"));
    EXPECT_TRUE(s.model.takenNotice().isEmpty());

    // Another ticket's hold released outside the till: marked settled only with a PIN.
    rig.open(ticketOf(5000, QStringLiteral("T-2")));
    s.completes = false;
    // The certificate is still the chosen method for the second ticket, so this makes a new hold,
    // the second in all. The failed completion then leaves it standing.
    s.payNow();
    ASSERT_EQ(held.size(), 2);
    s.model.markTakenSettled();
    StepRig::settle();
    EXPECT_EQ(pinsAsked.size(), 1);
    EXPECT_FALSE(s.model.takenNotice().isEmpty()) << "a refused PIN settles nothing";
    pinGiven = true;
    s.model.markTakenSettled();
    StepRig::settle();
    EXPECT_TRUE(s.model.takenNotice().isEmpty());
    // With the hold settled, the choice of method is open again; the same call was ignored while
    // the first ticket's hold stood.
    s.model.selectMethod(QStringLiteral("cash"));
    EXPECT_EQ(s.model.effectiveCode(), QStringLiteral("cash"));
}

// Money of two kinds taken for one ticket (a split whose card part got no answer, or was charged):
// "Mark as settled" settles the one part its notice names, as it was at the tap; the rest stays,
// in memory and on disk: a purchase that may have charged the card, the other part, a charge
// that came while the PIN was asked. A second tap meanwhile asks no second PIN.
TEST(PaymentStepModel, MarkAsSettledSettlesOnlyThePartItsNoticeNames) {
    // The hold of 40.00 is there in each row. They differ in what is known of the card part of
    // 60.00: no verdict, a charge already known, or a charge that arrives only while the PIN is
    // asked.
    enum class Other { cardWithoutVerdict, cardCharge, cardChargedDuringThePin };
    const struct {
        const char* name;
        Other other;
        bool restarted;
        // What the notice names and is settled; the other part stays.
        bool settlesTheCard;
    } rows[] = {{"a hold and a purchase without a verdict", Other::cardWithoutVerdict, false, false},
                {"the same after a restart", Other::cardWithoutVerdict, true, false},
                {"a card charge and a hold: the card is named", Other::cardCharge, false, true},
                {"a card charged while the PIN was asked over a hold", Other::cardChargedDuringThePin, false, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TillDisk till;
        ASSERT_TRUE(till.dir.isValid());
        const std::shared_ptr<boxstore::Box> box = till.box(QStringLiteral("payments_taken"));
        const QString uuid = QStringLiteral("ticket-T-1"), number = QStringLiteral("T-1");
        PosTerminalDevice device;
        device.id = QStringLiteral("bank1");
        auto memo = std::make_shared<PaymentMemo>(box);
        memo->certificateHeld(uuid, kop(4000));
        if (row.other == Other::cardWithoutVerdict) memo->cardSending(uuid, {kop(6000), number, device, {}});
        if (row.other == Other::cardCharge) memo->cardCharged(uuid, {kop(6000), std::nullopt, {}});
        // Replaces the memo before the rig's container gets it, so the step works with what was
        // read back from the box.
        if (row.restarted) memo = std::make_shared<PaymentMemo>(box);
        StepRig rig({method("cash", FiscalForm::cash), method("card", FiscalForm::card, true), method("certificate", FiscalForm::none)});
        // Must come before the step is built, because the notice is made from this memo.
        rig.container.overrideWith(paymentMemoProvider, memo);
        rig.signIn(test::roleWithLimit(std::nullopt, true));
        rig.open(ticketOf(10000));
        Step s(rig);
        s.wire();
        QStringList pinsAsked;
        OneShotSignal pinGiven;
        s.model.setPinCheck([&](QQuickItem*, QString purpose) -> QCoro::Task<bool> {
            pinsAsked << purpose;
            if (!pinGiven.isDone()) co_await qCoro(&pinGiven, &OneShotSignal::done);
            co_return true;
        });
        StepRig::settle();
        ASSERT_FALSE(s.model.takenNotice().isEmpty()) << "no way to mark the money settled";
        // Together the two parts make the ticket's 100.00. A known card charge is named before the
        // hold; otherwise the hold is named, even with a purchase still open.
        EXPECT_EQ(s.model.takenNotice().contains(QStringLiteral("60.00")), row.settlesTheCard) << s.model.takenNotice().toStdString();
        s.model.markTakenSettled();
        // The second tap comes while the first waits for its PIN and must be ignored. If it were
        // queued, it could settle the other part as well.
        s.model.markTakenSettled();
        StepRig::settle();
        EXPECT_EQ(pinsAsked.size(), 1) << "a second tap asked a second PIN";
        // The charge arrives after the tap but before the PIN is given. What was named at the tap
        // is the hold, so this charge must not be settled in its place.
        if (row.other == Other::cardChargedDuringThePin) memo->cardCharged(uuid, {kop(6000), std::nullopt, {}});
        pinGiven.complete();
        StepRig::settle();
        // Two passes over the same checks: the pointer gives the live memo, and null stands for
        // one read anew from the box. The casts give both entries one pointer type, without which
        // the list could not be formed.
        for (const PaymentMemo* read : {static_cast<const PaymentMemo*>(memo.get()), static_cast<const PaymentMemo*>(nullptr)}) {
            const PaymentMemo reread(box);
            const PaymentMemo& m = read ? *read : reread;
            SCOPED_TRACE(read ? "in memory" : "on disk, read again");
            // The hold stays only in the row where the card was named and settled; in the others
            // the hold itself was the part settled.
            EXPECT_EQ(m.certificateHoldOf(uuid).has_value(), row.settlesTheCard) << "the hold";
            // A purchase without a verdict is kept apart from a charge and has to be looked up as
            // such. Settling the hold says nothing about what happened to the card.
            if (row.other == Other::cardWithoutVerdict)
                EXPECT_TRUE(m.cardOnItsWayOf(uuid)) << "the purchase that may have charged the card was forgotten";
            else
                EXPECT_EQ(m.cardChargeOf(uuid, number).has_value(), !row.settlesTheCard) << "the card charge";
        }
    }
}

// ---- bonus points ----

ClientModel clientWith(double discount, qint64 points) {
    // One fixed client in which only the discount percent and the points vary, so a test changes
    // exactly the part it is about.
    ClientModel c;
    c.id = 7;
    c.name = QStringLiteral("Olena");
    c.surname = QStringLiteral("Koval");
    c.personalDiscount = discount;
    c.bonusPoints = points;
    return c;
}

TEST(PaymentStepModel, TheClientsDiscountAgainstTheManualOne) {
    struct Case {
        const char* name;
        double clientPercent;
        bool applyClient;
        // An empty text leaves the manual discount switched off, which is not the same as
        // switching it on with 0.
        const char* manual;
        double applied;
        bool boxShown;
        const char* percentText;
    };
    const Case cases[] = {
        {"client 10 and manual 5 give 10", 10, true, "5", 10, true, "10.0"},
        {"client unticked and manual 15 give 15", 10, false, "15", 15, true, "10.0"},
        {"manual 15 above client 10 gives 15", 10, true, "15", 15, true, "10.0"},
        {"a client of 12.5 and no manual", 12.5, true, "", 12.5, true, "12.5"},
        {"a client without a discount has no box", 0, true, "5", 5, false, "0.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StepRig rig;
        rig.signIn(test::roleWithLimit(std::nullopt, true));
        rig.open(ticketOf(20000));
        // The client is tied to the ticket by its uuid and is selected before the step is built,
        // so the step starts with the client's discount applied.
        rig.clients->selectClient(clientWith(c.clientPercent, 0), QStringLiteral("ticket-T-1"));
        Step s(rig);
        EXPECT_TRUE(s.model.hasClient());
        EXPECT_EQ(s.model.clientName(), QStringLiteral("Olena Koval"));
        EXPECT_EQ(s.model.clientDiscountShown(), c.boxShown);
        // The text shows the client's own percent with one decimal, also when its box is unticked
        // or a larger manual percent applies.
        EXPECT_EQ(s.model.clientPercentText(), QString::fromLatin1(c.percentText));
        if (!c.applyClient) s.model.setApplyClientDiscount(false);
        if (*c.manual) {
            s.model.setManualDiscountOn(true);
            s.model.setPercentText(QString::fromLatin1(c.manual));
        }
        EXPECT_DOUBLE_EQ(s.model.discountPercent(), c.applied);
        EXPECT_DOUBLE_EQ(s.model.completion(false).discountPercent, c.applied);
        // On 200.00 each percent takes off 2.00, so 12.5 % leaves 175.00 to pay.
        EXPECT_EQ(s.model.amountToPay(), Kopecks::fromAmount(200.0 - 2.0 * c.applied).value());
    }
    // Nobody selected: no section, no client discount.
    StepRig rig;
    rig.open(ticketOf(20000));
    Step s(rig);
    EXPECT_FALSE(s.model.hasClient());
    EXPECT_DOUBLE_EQ(s.model.discountPercent(), 0);
}

// Whatever percent the client record holds, the step takes off at most 100 % and hands on exactly
// the percent its discount row shows.
TEST(PaymentStepModel, AClientPercentOutsideZeroToAHundredIsHeldToItsLimit) {
    struct Case {
        const char* name;
        double clientPercent;
        double applied;
        const char* clientText;
        bool rowShown;
        qint64 toPay;
    };
    // The percent is cut before anything is computed from it: 150 on a ticket of 200.00 counts as
    // 100 and leaves 0, not minus 100.00. A percent of -10 counts as 0, so it cannot raise the
    // price, and the discount row stays hidden.
    const Case cases[] = {
        {"150 % takes the whole ticket", 150, 100, "100.0", true, 0},
        {"1e9 % takes the whole ticket", 1e9, 100, "100.0", true, 0},
        {"100 % takes the whole ticket", 100, 100, "100.0", true, 0},
        {"-10 % takes nothing", -10, 0, "0.0", false, 20000},
        {"10 % as it is", 10, 10, "10.0", true, 18000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StepRig rig;
        rig.open(ticketOf(20000));
        rig.clients->selectClient(clientWith(c.clientPercent, 0), QStringLiteral("ticket-T-1"));
        Step s(rig);
        s.wire();
        EXPECT_DOUBLE_EQ(s.model.discountPercent(), c.applied);
        EXPECT_EQ(s.model.clientPercentText(), QString::fromLatin1(c.clientText));
        EXPECT_EQ(s.model.discountShown(), c.rowShown);
        EXPECT_EQ(s.model.amountToPay(), kop(c.toPay));
        // Discount and amount to pay must add up to the ticket's 200.00 in each row, so nothing is
        // lost between the two figures.
        EXPECT_EQ(s.model.discountAmount(), kop(20000 - c.toPay));
        // What is handed on is the percent the row shows.
        const PaymentCompletion handed = s.model.completion(false);
        EXPECT_DOUBLE_EQ(handed.discountPercent, c.applied);
        if (c.rowShown) {
            EXPECT_EQ(QString::number(handed.discountPercent, 'f', 0), s.model.discountPercentText());
        }
        // Cash of 200 covers the largest amount in the table, so each row can complete whatever
        // its discount is.
        s.model.setCashText(QStringLiteral("200"));
        s.payNow();
        ASSERT_EQ(s.completions.size(), 1);
        EXPECT_DOUBLE_EQ(s.completions.first().discountPercent, c.applied);
        // Runs the refusal check on the step's completion and the current ticket. An uncut 150 %
        // would be refused here, after the money had been taken.
        EXPECT_FALSE(completionRefusal(s.completions.first(), rig.tickets->state().currentTicket.value()))
            << "the ticket store takes what the step hands on";
    }
}

// A completion the ticket store would refuse is refused before anything is held or charged, with
// the store's own message.
TEST(PaymentStepModel, ACompletionTheStoreWouldRefuseHoldsNothing) {
    struct Case {
        const char* name;
        QList<PaymentMethod> offered;
        const char* tapped;
        bool split;
        const char* uuid;
        const char* message;  // "" when it completes
    };
    // The messages repeat the code as it was given, so a code of two blanks appears as two blanks
    // after the colon. A certificate needs the ticket's uuid, and an empty one has to be noticed
    // before the hold is made.
    const Case cases[] = {
        {"a method without a code", {method("", FiscalForm::none)}, "", false, "ticket-T-1", "Invalid payment type: "},
        {"a cash method whose code is blanks", {method("  ", FiscalForm::cash)}, "  ", false, "ticket-T-1",
         "Invalid payment type:   "},
        {"a split whose first line has no code", {method("", FiscalForm::cash), method("card", FiscalForm::card, true)},
         nullptr, true, "ticket-T-1", "Invalid payment type: "},
        {"a certificate for a ticket without an id", {method("certificate", FiscalForm::none)}, "certificate", false, "",
         "Ticket ID cannot be empty"},
        {"a certificate completes", {method("certificate", FiscalForm::none)}, "certificate", false, "ticket-T-1", ""},
        {"cash completes", {method("cash", FiscalForm::cash)}, "cash", false, "ticket-T-1", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StepRig rig(c.offered);
        TicketModel ticket = ticketOf(10000);
        ticket.uuid = QString::fromLatin1(c.uuid);
        rig.open(ticket);
        // A ticket with an empty uuid must still be open here, or the row would fail for want of a
        // ticket and not for want of an id.
        ASSERT_TRUE(rig.tickets->state().currentTicket);
        Step s(rig);
        s.wire();
        int holds = 0;
        s.model.setCertificateHold([&](QQuickItem*, QString, Kopecks) -> QCoro::Task<CertificateHoldOutcome> {
            ++holds;
            co_return CertificateHoldOutcome::held;
        });
        if (c.tapped) s.model.selectMethod(QString::fromLatin1(c.tapped));
        if (c.split) {
            s.model.setSplitMode(true);
            // Gives the first row an empty code. With 60 and 40 the amounts cover the 100.00, so
            // the missing code is the only thing wrong with the split.
            s.model.setSplitRowCode(0, QString());
            s.model.setSplitRowText(0, QStringLiteral("60"));
            s.model.setSplitRowCode(1, QStringLiteral("card"));
            s.model.setSplitRowText(1, QStringLiteral("40"));
        }
        // The step looks ready to pay also in the rows that are refused; the refusal comes only
        // from the check made on paying.
        ASSERT_TRUE(s.model.canComplete());
        // Starts listening just before paying, so notices shown while the step was set up are not
        // counted.
        test::NoticeLog notices;
        s.payNow();
        EXPECT_FALSE(s.model.processing());
        if (*c.message) {
            // The check runs before the certificate is asked. The other way round, a hold would be
            // left on a ticket that cannot be completed.
            EXPECT_EQ(holds, 0);
            EXPECT_TRUE(s.completions.isEmpty());
            EXPECT_EQ(notices.seen, QStringList{QStringLiteral("error: ") + QString::fromLatin1(c.message)});
        } else {
            EXPECT_EQ(s.completions.size(), 1);
            EXPECT_TRUE(notices.seen.isEmpty()) << notices.seen.join(u'|').toStdString();
        }
    }
}

// The check the step runs is the complete-ticket use case's own, in its order.
TEST(PaymentStepRules, TheCompletionIsCheckedAsTheUseCaseChecksIt) {
    struct Case {
        const char* name;
        CompleteTicketParams params;
        const char* message;  // "" when it passes
    };
    // Sets the four fields the check looks at and leaves the rest of the parameters at their
    // defaults.
    const auto params = [](QString id, QString type, QString pay, double percent) {
        CompleteTicketParams p;
        p.ticketId = std::move(id);
        p.ticketType = std::move(type);
        p.payType = std::move(pay);
        p.discountPercent = percent;
        return p;
    };
    // The first failed check decides the message: an empty id with 150 % reports the id. Type and
    // pay type pass in upper case, and blanks alone count as empty. NaN needs its own row because
    // it is neither below 0 nor above 100, so two plain comparisons would let it through.
    const Case cases[] = {
        {"all well", params("u-1", "takeaway", "cash", 10), ""},
        {"upper-case type and pay type", params("u-1", "TAKEAWAY", "CERTIFICATE", 100), ""},
        {"a blank ticket id", params(" ", "takeaway", "cash", 10), "Ticket ID cannot be empty"},
        {"an unknown type", params("u-1", "bar", "cash", 10), "Invalid ticket type: bar"},
        {"a blank pay type", params("u-1", "takeaway", " ", 10), "Invalid payment type:  "},
        {"150 %", params("u-1", "takeaway", "cash", 150), "Discount must be between 0 and 100"},
        {"-1 %", params("u-1", "takeaway", "cash", -1), "Discount must be between 0 and 100"},
        {"not a number", params("u-1", "takeaway", "cash", std::nan("")), "Discount must be between 0 and 100"},
        {"the id before the discount", params("", "takeaway", "cash", 150), "Ticket ID cannot be empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Failure> refused = completionCheck(c.params);
        if (!*c.message) {
            EXPECT_FALSE(refused);
            continue;
        }
        ASSERT_TRUE(refused);
        // The kind of failure is checked as well as its text, since callers can tell failures
        // apart by type.
        EXPECT_TRUE(is<ValidationFailure>(*refused));
        EXPECT_EQ(refused->message(), QString::fromLatin1(c.message));
    }
}

struct BonusStep {
    // By default a ticket of 200.00 with 5000 points at 10 points per unit and a share of 50 %,
    // which allows 1000 points. The paid bonus is an amount of money, not a number of points.
    explicit BonusStep(qint64 points = 5000, double rate = 10, double share = 50, double paid = 0) {
        rig.signIn(test::roleWithLimit(std::nullopt, true));
        rig.bonusProgramme(test::bonusSettings(rate, share));
        TicketModel t = ticketOf(20000);
        t.bonusDiscount = paid;
        rig.open(t);
        rig.clients->selectClient(clientWith(0, points), t.uuid);
        // Built last, when the session, the programme, the ticket and the client are all in place,
        // so the step starts from the finished state. That is why it is held by pointer and not as
        // a plain member.
        step = std::make_unique<Step>(rig);
    }
    PaymentStepModel& m() { return step->model; }
    // Declared before the step, so the step and its model are destroyed first, while the container
    // they use still exists.
    StepRig rig;
    std::unique_ptr<Step> step;
};

TEST(PaymentStepModel, BonusPointsWithinTheShareAndTheBalance) {
    BonusStep b;
    PaymentStepModel& m = b.m();
    EXPECT_TRUE(m.bonusSectionShown());
    EXPECT_TRUE(m.clientPointsShown());
    EXPECT_EQ(m.maxPoints(), 1000);
    // The quick choices are a quarter, a half and the whole of the most that may be used, here
    // 1000.
    EXPECT_EQ(m.quickPoints(), (QVariantList{qint64(250), qint64(500), qint64(1000)}));
    // Ticking chooses nothing yet; points need the box.
    m.setPointsChosen(300);
    EXPECT_EQ(m.pointsChosen(), 0);
    m.setUseBonus(true);
    EXPECT_EQ(m.bonusAmount(), kop(0));
    m.setPointsChosen(1000);
    // 1000 points at 10 per unit are worth 100.00, half of the ticket, just as the share allows.
    EXPECT_EQ(m.bonusAmount(), kop(10000));
    EXPECT_EQ(m.amountToPay(), kop(10000));
    EXPECT_EQ(m.completion(false).bonusPointsToRedeem, 1000);
    // The slider's value is rounded and kept within the most.
    m.setPointsChosen(249.6);
    EXPECT_EQ(m.pointsChosen(), 250);
    m.setPointsChosen(5000);
    EXPECT_EQ(m.pointsChosen(), 1000);
    // A larger discount lowers the most, and the choice with it, before the amount is computed.
    m.setManualDiscountOn(true);
    m.quickPercent(50);
    // Half off leaves 100.00; half of that may be paid with points, so 50.00 or 500 points. The
    // earlier choice of 1000 has to come down with it, or the points would pay more than the
    // share.
    EXPECT_EQ(m.maxPoints(), 500);
    EXPECT_EQ(m.pointsChosen(), 500);
    EXPECT_EQ(m.bonusAmount(), kop(5000));
    EXPECT_EQ(m.amountToPay(), kop(5000));
    EXPECT_EQ(m.completion(false).bonusPointsToRedeem, 500);
    // Unticking gives the amount back at once.
    m.setUseBonus(false);
    EXPECT_EQ(m.pointsChosen(), 0);
    EXPECT_EQ(m.bonusAmount(), kop(0));
    // The 50 % discount still applies, so 100.00 is left to pay and not the ticket's full 200.00.
    EXPECT_EQ(m.amountToPay(), kop(10000));
    EXPECT_EQ(m.completion(false).bonusPointsToRedeem, 0);
}

TEST(PaymentStepModel, WhenNoPointsCanBeChosen) {
    struct Case {
        const char* name;
        qint64 balance;
        std::optional<double> rate;  // none: no settings
        bool active;
        bool section;
        qint64 most;
    };
    // A useless rate keeps the section in view but allows no points. Without settings, with the
    // programme off or with an empty balance, the section itself is not shown.
    const Case cases[] = {
        {"a rate of 0", 5000, 0.0, true, true, 0},
        {"a rate that is not a number", 5000, std::nan(""), true, true, 0},
        {"no settings", 5000, std::nullopt, true, false, 0},
        {"the programme off", 5000, 10.0, false, false, 0},
        {"a client without points", 0, 10.0, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StepRig rig;
        rig.bonusProgramme(c.rate ? std::optional(test::bonusSettings(*c.rate, 50)) : std::nullopt, c.active);
        rig.open(ticketOf(20000));
        rig.clients->selectClient(clientWith(0, c.balance), QStringLiteral("ticket-T-1"));
        Step s(rig);
        EXPECT_EQ(s.model.bonusSectionShown(), c.section);
        EXPECT_EQ(s.model.maxPoints(), c.most);
        // Ticking and choosing are tried even where the section is hidden, so the model must
        // refuse by its own rule and not because the controls are out of sight.
        s.model.setUseBonus(true);
        s.model.setPointsChosen(100);
        EXPECT_EQ(s.model.bonusAmount(), kop(0));
        EXPECT_EQ(s.model.amountToPay(), kop(20000));
        EXPECT_EQ(s.model.completion(false).bonusPointsToRedeem, 0);
    }
}

TEST(PaymentStepModel, ABonusAlreadyPaidLocksTheSection) {
    // The last argument is a bonus of 30.00 already paid on the ticket, on top of the usual 5000
    // points, rate of 10 and share of 50 %.
    BonusStep b(5000, 10, 50, 30);
    PaymentStepModel& m = b.m();
    EXPECT_TRUE(m.bonusLocked());
    // The share of 100 less the 30 paid: 700 points, none of them to choose.
    EXPECT_EQ(m.maxPoints(), 700);
    m.setUseBonus(true);
    m.setPointsChosen(700);
    // The tick is refused as long as the ticket carries a paid bonus, so points cannot be redeemed
    // for it a second time.
    EXPECT_FALSE(m.useBonus());
    EXPECT_EQ(m.pointsChosen(), 0);
    // The paid 30.00 still lowers the amount: 200.00 less 30.00 is 170.00, with no new points in
    // it.
    EXPECT_EQ(m.amountToPay(), kop(17000));
    EXPECT_EQ(m.completion(false).bonusPointsToRedeem, 0);
    // The footer names what points paid.
    EXPECT_TRUE(m.bonusShown());
    EXPECT_EQ(m.bonusText(), toNegativeCurrency(30));
}

// Points never take the amount to pay below zero, whatever share the programme allows.
TEST(PaymentStepModel, PointsNeverPayMoreThanTheTicket) {
    struct Case {
        const char* name;
        double share;
        int manualPercent;
        qint64 most;
        qint64 toPayAtMost;
    };
    // A share above 100 % is treated as 100 %: 200.00 at 10 points per unit is 2000 points and
    // leaves 0 to pay. After a 50 % discount the base is 100.00, so 1000 points already cover it.
    const Case cases[] = {
        {"a share of 150 %", 150, 0, 2000, 0},
        {"a share of 1e6 %", 1e6, 0, 2000, 0},
        {"a share of 100 %", 100, 0, 2000, 0},
        {"a share of 150 % after a 50 % discount", 150, 50, 1000, 0},
        {"a share of 50 %", 50, 0, 1000, 10000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A balance of 50000 points is far more than any row can use, so here the share and the
        // ticket set the bound and not the balance.
        BonusStep b(50000, 10, c.share);
        PaymentStepModel& m = b.m();
        if (c.manualPercent) {
            m.setManualDiscountOn(true);
            m.quickPercent(c.manualPercent);
        }
        EXPECT_EQ(m.maxPoints(), c.most);
        m.setUseBonus(true);
        // The "100%" button.
        m.setPointsChosen(m.quickPoints().last().toDouble());
        EXPECT_EQ(m.pointsChosen(), c.most);
        EXPECT_EQ(m.amountToPay(), kop(c.toPayAtMost));
        EXPECT_GE(m.amountToPay(), kop(0));
        EXPECT_EQ(m.toPayText(), toCurrency(double(c.toPayAtMost) / 100.0));
        EXPECT_EQ(m.completion(false).bonusPointsToRedeem, c.most);
        // A larger number asked for is held to the most.
        m.setPointsChosen(1e9);
        EXPECT_EQ(m.pointsChosen(), c.most);
        EXPECT_GE(m.amountToPay(), kop(0));
    }
}

}  // namespace
}  // namespace quenla
