// The completed-ticket view's rules: banner, information rows, lines, totals, refunds and the
// tips button of a closed ticket; and its controller over the ticket store, the floor plan and
// the payment lines of a mixed payment.
#include "payment/step/step_rig.h"

#include "core/localization/localization.h"
#include "domain/tickets/completed_ticket_merge.h"
#include "presentation/providers/payment/ticket_payments_provider.h"
#include "presentation/providers/printer_provider.h"
#include "presentation/providers/table_provider.h"
#include "presentation/widgets/ticket_panel/ticket_completed_state_controller.h"
#include "services/currency/currency_service.h"

#include <QHash>
#include <QVariantList>

#include <gtest/gtest.h>

using namespace quenla;

namespace {

using Controller = TicketCompletedStateController;

// The uuid is made from the title, which is how the refund lines below can point at "l-Tea" and
// "l-Cake"; two lines with one title would share a uuid. For weighed goods the quantity is in
// grams and the price is for 100 g: 250 at 80 comes to 200.
TicketProductModel completedLine(const QString& title, double price, qint64 quantity, bool weighed = false) {
    TicketProductModel l;
    l.uuid = QStringLiteral("l-") + title;
    l.productId = 1;
    l.title = title;
    l.price = price;
    l.quantity = quantity;
    l.isWeightGoods = weighed;
    return l;
}

// The base ticket that the tests copy and change. Its lines add up to 2 × 40 + 1 × 60 = 140, the
// figure behind the totals expected below. A server id of 0 leaves `ticketId` unset, as for a
// ticket the server has not numbered.
TicketModel paid(qint64 serverId = 42) {
    TicketModel t;
    t.uuid = QStringLiteral("u-1");
    t.number = QStringLiteral("20261215-0042");
    t.status = TicketStatus::PAID;
    t.completedType = TicketCompletedType::PAID;
    t.type = TicketType::TAKEAWAY;
    t.payType = TicketPayType::CASH;
    if (serverId > 0) t.ticketId = serverId;
    t.createdAt = QStringLiteral("2026-12-15T08:30:00Z");
    t.closeAt = QStringLiteral("2026-12-15T09:05:00Z");
    t.guests = {{QStringLiteral("g1"), {completedLine(QStringLiteral("Tea"), 40, 2), completedLine(QStringLiteral("Cake"), 60, 1)}}};
    return t;
}

// The smallest set of inputs: two methods and a floor plan that knows table 4 alone. Payment
// lines, the card slip and the paid-just-now check are not set here; a test that needs them adds
// them to its own copy.
Controller::Inputs inputs() {
    Controller::Inputs in;
    in.methods = {{QStringLiteral("cash"), QStringLiteral("Cash"), FiscalForm::cash, false},
                  {QStringLiteral("card"), QStringLiteral("Card"), FiscalForm::card, true}};
    in.tableLabel = [](qint64 id) -> std::optional<QString> {
        if (id == 4) return QStringLiteral("Terrace 4");
        return std::nullopt;
    };
    return in;
}

// Returns the first row of that name, or an empty map when there is none. Reading "value" from the
// empty map gives an empty string, so the tests below expect an empty string where they mean that
// the row is absent.
QVariantMap infoRow(const QVariantMap& view, const QString& name) {
    for (const QVariant& r : view.value("info").toList())
        if (r.toMap().value("name") == name) return r.toMap();
    return {};
}

// Keeps the order in which the rows are shown, so comparing the result checks the sequence as well
// as the set.
QStringList infoNames(const QVariantMap& view) {
    QStringList names;
    for (const QVariant& r : view.value("info").toList()) names << r.toMap().value("name").toString();
    return names;
}

}  // namespace

TEST(CompletedTicketView, BannerRowsTotalsAndTips) {
    switchLocale(QStringLiteral("en_US"));
    struct Case {
        const char* name;
        TicketModel ticket;
        // Top-level values and summary values ("summary.x").
        QVariantMap expected;
        // Left empty when a case does not check the rows; it does not mean that no rows are
        // expected.
        QStringList rows;
    };
    TicketModel guestLeft = paid();
    guestLeft.status = TicketStatus::COMPLETED;
    guestLeft.completedType = TicketCompletedType::GUEST_LEFT;
    // A bonus is set on purpose: the summary has to hide it because the ticket counts as
    // cancelled, not because there is nothing to show.
    guestLeft.bonusDiscount = 5;

    TicketModel refunded = paid();
    TicketRefundModel refund;
    refund.uuid = QStringLiteral("r-1");
    // The refunded quantities are 1 and 2, which the view adds up to the count of 3 checked at the
    // end of this test.
    refund.products = {{QStringLiteral("rl-1"), QStringLiteral("l-Tea"), 1, false},
                       {QStringLiteral("rl-2"), QStringLiteral("l-Cake"), 2, false}};
    refunded.refunds = {refund};
    // The bonus is shown on its own row but not taken from the total, and neither is the refund:
    // the expected total stays 140.
    refunded.bonusDiscount = 5;

    TicketModel canceled = paid();
    canceled.status = TicketStatus::CANCELED;
    // With the completed type gone there is nothing to name as the reason, so the infoReason row
    // has to disappear while the ticket still reads as cancelled.
    canceled.completedType = std::nullopt;

    TicketModel offline = paid(0);
    // 10 % of 140 is 14, which leaves 126. The missing server id shows in the view as a `ticketId`
    // of 0 and hides the tips button.
    offline.discountPercent = 10;

    // Closed without money as paid elsewhere: by the guest online, or by the house.
    TicketModel closedPaid = paid();
    // The status says cancelled but the completed type says paid, and the completed type wins:
    // `canceled` is false and the total reads as paid. The guest-left ticket above is the opposite
    // pair, a completed status that counts as cancelled.
    closedPaid.status = TicketStatus::CANCELED;
    closedPaid.completedType = TicketCompletedType::PAID;
    TicketModel closedByHouse = closedPaid;
    closedByHouse.completedType = TicketCompletedType::INSTITUTION_PAID;

    TicketModel overDiscount = paid();
    // A percent above 100 takes nothing off instead of making the total negative. The row still
    // shows the percent as recorded, 120, with a discount of 0 and a total of 140.
    overDiscount.discountPercent = 120;

    const Case cases[] = {
        {"GUEST_LEFT on COMPLETED counts as cancelled", guestLeft,
         {{"canceled", true}, {"bannerKey", "ticketPanel.ticketCanceled"}, {"bannerIcon", "cancel"}, {"bannerTone", "error"},
          {"summary.totalKey", "ticketPanel.canceled"}, {"summary.bonusShown", false}, {"tipsShown", false}},
         {"infoNumber", "infoStatus", "infoType", "infoReason", "infoOpened", "infoClosed"}},
        {"paid with one refund: red banner, total still paid, tips", refunded,
         {{"canceled", false}, {"refunded", true}, {"bannerKey", "ticketPanel.paidWithRefund"}, {"bannerIcon", "undo"},
          {"bannerTone", "error"}, {"summary.totalKey", "ticketPanel.paid"}, {"summary.bonusShown", true},
          {"summary.bonusText", toCurrency(5)}, {"summary.totalText", toCurrency(140)}, {"tipsShown", true},
          {"ticketId", 42}},
         {"infoNumber", "infoStatus", "infoType", "infoPayment", "infoOpened", "infoClosed"}},
        {"cancelled without a completed type: no reason row", canceled,
         {{"bannerKey", "ticketPanel.ticketCanceled"}, {"tipsShown", false}},
         {"infoNumber", "infoStatus", "infoType", "infoOpened", "infoClosed"}},
        {"closed as paid: it reads as paid, no tips here", closedPaid,
         {{"canceled", false}, {"bannerKey", "tickets.statusClosedAsPaid"}, {"bannerTone", "positive"},
          {"summary.totalKey", "ticketPanel.paid"}, {"tipsShown", false}},
         {"infoNumber", "infoStatus", "infoType", "infoPayment", "infoOpened", "infoClosed"}},
        {"closed as paid by the house", closedByHouse,
         {{"canceled", false}, {"bannerKey", "tickets.completedTypeInstitutionPaid"}, {"bannerTone", "positive"}},
         {"infoNumber", "infoStatus", "infoType", "infoPayment", "infoOpened", "infoClosed"}},
        {"plain paid earlier: it reads as paid, no discount row", paid(),
         {{"bannerKey", "ticketPanel.paidEarlier"}, {"bannerTone", "accent"}, {"summary.discountShown", false}},
         {}},
        {"no server id: no tips; 10 %", offline,
         {{"tipsShown", false}, {"ticketId", 0}, {"summary.discountShown", true}, {"summary.percentText", "10"},
          {"summary.discountText", toNegativeCurrency(14)}, {"summary.totalText", toCurrency(126)}},
         {}},
        {"over 100 %: the row with nothing off", overDiscount,
         {{"summary.discountShown", true}, {"summary.percentText", "120"}, {"summary.discountText", toNegativeCurrency(0)},
          {"summary.totalText", toCurrency(140)}, {"summary.subtotalText", toCurrency(140)}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QVariantMap view = Controller::describe(c.ticket, inputs());
        const QVariantMap summary = view.value("summary").toMap();
        for (auto it = c.expected.begin(); it != c.expected.end(); ++it) {
            // A key such as "summary.totalText" is looked up in the nested summary map after its
            // first 8 characters, the length of "summary.", are cut off; other keys are read from
            // the top level.
            const QVariant got = it.key().startsWith("summary.") ? summary.value(it.key().mid(8)) : view.value(it.key());
            // Compared as strings, so that 42 matches whatever integer type the view uses. A key
            // the view lacks gives an empty string, which does not equal "false", so expecting
            // false also requires the key to be there.
            EXPECT_EQ(got.toString(), it.value().toString()) << it.key().toStdString();
        }
        if (!c.rows.isEmpty()) {
            EXPECT_EQ(infoNames(view), c.rows);
        }
    }

    // Only the sale this till has just made reads "Payment successful", for the one who made it;
    // a refund or a closing elsewhere says so whatever.
    {
        Controller::Inputs justNow = inputs();
        // Says yes to whatever ticket it is given, so the refunded and the closed-as-paid rows
        // prove that their own banners take precedence over the one for a fresh sale.
        justNow.paidJustNow = [](const TicketModel&) { return true; };
        const struct Row {
            const char* name;
            TicketModel ticket;
            const char* key;
            const char* tone;
        } rows[] = {
            {"paid just now", paid(), "ticketPanel.paymentSuccessful", "positive"},
            {"refunded", refunded, "ticketPanel.paidWithRefund", "error"},
            {"closed as paid", closedPaid, "tickets.statusClosedAsPaid", "positive"},
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            const QVariantMap view = Controller::describe(row.ticket, justNow);
            EXPECT_EQ(view.value("bannerKey").toString(), row.key);
            EXPECT_EQ(view.value("bannerTone").toString(), row.tone);
        }
    }

    // The till moves no card money back: a refunded ticket paid through the terminal says where
    // its refund is made; nothing says so before a refund, or for cash.
    {
        // Both variants start from the refunded ticket and differ from it in the pay type alone,
        // so a change in `refundOnTerminal` comes from the way of paying.
        TicketModel byCard = refunded;
        byCard.payType = TicketPayType::CARD;
        TicketModel mixed = refunded;
        mixed.payType = TicketPayType::MIXED;
        TicketModel paidByCard = paid();
        paidByCard.payType = TicketPayType::CARD;
        Controller::Inputs cashAndCard = inputs();
        cashAndCard.paymentLines = QList<PaymentLine>{{QStringLiteral("cash"), 100}, {QStringLiteral("card"), 40}};
        Controller::Inputs cashOnly = inputs();
        cashOnly.paymentLines = QList<PaymentLine>{{QStringLiteral("cash"), 140}};
        // A card pay type settles the matter without payment lines. A mixed payment is decided by
        // its lines: one for the card is enough, cash alone is not. Until the lines are loaded a
        // mixed ticket counts as paid through the terminal.
        const struct Row {
            const char* name;
            TicketModel ticket;
            Controller::Inputs in;
            bool onTerminal;
        } rows[] = {
            {"refunded, paid in cash", refunded, inputs(), false},
            {"refunded, paid by card", byCard, inputs(), true},
            {"refunded, mixed with a card line", mixed, cashAndCard, true},
            {"refunded, mixed in cash only", mixed, cashOnly, false},
            {"refunded, mixed, lines not loaded yet", mixed, inputs(), true},
            {"paid by card, no refund", paidByCard, inputs(), false},
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            EXPECT_EQ(Controller::describe(row.ticket, row.in).value("refundOnTerminal").toBool(), row.onTerminal);
        }
    }

    // Cancelling also changes the wording of the closing time: the row keeps its name infoClosed,
    // but its label key becomes canceledAt in place of closedAt.
    const QVariantMap left = Controller::describe(guestLeft, inputs());
    EXPECT_EQ(infoRow(left, "infoReason").value("value"), "ticketPanel.completedTypeGuestLeft");
    EXPECT_EQ(infoRow(left, "infoReason").value("tone"), "error");
    EXPECT_EQ(infoRow(left, "infoClosed").value("key"), "ticketPanel.canceledAt");
    // The status row reads the status itself.
    EXPECT_EQ(infoRow(left, "infoStatus").value("value"), "ticketPanel.statusCompleted");
    const QVariantMap paidView = Controller::describe(refunded, inputs());
    EXPECT_EQ(infoRow(paidView, "infoClosed").value("key"), "ticketPanel.closedAt");
    // The row shows the name of the method whose code fits the ticket's pay type, taken from the
    // inputs.
    EXPECT_EQ(infoRow(paidView, "infoPayment").value("value"), "Cash");
    EXPECT_EQ(infoRow(paidView, "infoNumber").value("value"), "#20261215-0042");
    const QVariantList refunds = paidView.value("refunds").toList();
    ASSERT_EQ(refunds.size(), 1);
    // The sum of the refunded quantities, 1 + 2, and not the number of refunded lines, which is 2.
    EXPECT_EQ(refunds.first().toMap().value("count").toLongLong(), 3);
}

TEST(CompletedTicketView, StaffTableTimesAndStatuses) {
    switchLocale(QStringLiteral("en_US"));
    struct Case {
        const char* name;
        // Applied to a fresh paid ticket in each round, so the cases do not build on one another.
        std::function<void(TicketModel&)> change;
        const char* row;
        QString value;
    };
    // The staff name is joined from its trimmed parts and falls back to the id when both are
    // blank. The time cases depend on the zone the process runs in: 08:30Z is expected as 10:30,
    // so that zone has to be two hours ahead of UTC on the date used.
    const Case cases[] = {
        {"a staff record with a name", [](TicketModel& t) { t.staff = TicketStaffModel{7, " Olena", "Koval "}; },
         "infoStaff", "Olena Koval"},
        {"a staff record with no name", [](TicketModel& t) { t.staff = TicketStaffModel{7, "", " "}; }, "infoStaff", "ID: 7"},
        {"a staff id alone", [](TicketModel& t) { t.staffId = 7; }, "infoStaff", "ID: 7"},
        {"no staff at all", [](TicketModel&) {}, "infoStaff", QString()},
        {"a table nobody names", [](TicketModel& t) { t.tableId = 99; }, "infoTable", "#99"},
        {"the floor plan's label", [](TicketModel& t) { t.tableId = 4; }, "infoTable", "Terrace 4"},
        {"the ticket's own label first", [](TicketModel& t) {
             t.tableId = 4;
             // The ticket's own label "7" is shown as "Table 7" although the floor plan has
             // "Terrace 4" for the same id. The floor plan is asked only when the ticket has no
             // label, and "#" with the id is the last resort.
             t.tableLabel = QStringLiteral("7");
         }, "infoTable", "Table 7"},
        {"table 0 has no row", [](TicketModel& t) { t.tableId = 0; }, "infoTable", QString()},
        {"a time with a zone, shown locally", [](TicketModel&) {}, "infoOpened", "Dec 15, 2026 10:30"},
        {"a time without a zone is local already", [](TicketModel& t) { t.createdAt = "2026-12-15T08:30:00"; },
         "infoOpened", "Dec 15, 2026 08:30"},
        {"a time that does not parse", [](TicketModel& t) { t.createdAt = "yesterday"; }, "infoOpened", "yesterday"},
        {"no creation time, no row", [](TicketModel& t) { t.createdAt.clear(); }, "infoOpened", QString()},
        {"an empty closing time, no row", [](TicketModel& t) { t.closeAt = QString(); }, "infoClosed", QString()},
        {"kitchen status", [](TicketModel& t) { t.status = TicketStatus::SENT_TO_KITCHEN; }, "infoStatus",
         "ticketPanel.statusInProgress"},
        {"a status this view does not name", [](TicketModel& t) { t.status = TicketStatus::IN_PROGRESS; }, "infoStatus", "-"},
        {"QR service reads as unknown", [](TicketModel& t) { t.type = TicketType::QR_SERVICE; }, "infoType",
         "ticketPanel.typeUnknown"},
        {"a pay-type code no method has", [](TicketModel& t) {
             // The pay type has to be cleared as well, so that the raw code is all the row has to
             // go by; paid() sets it to cash.
             t.payType = std::nullopt;
             t.payTypeCode = QStringLiteral("voucher");
         }, "infoPayment", "voucher"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TicketModel t = paid();
        c.change(t);
        const QVariantMap row = infoRow(Controller::describe(t, inputs()), QString::fromLatin1(c.row));
        // An expected empty string stands for a row that is not there, since infoRow then gives an
        // empty map.
        EXPECT_EQ(row.value("value").toString(), c.value);
    }
}

TEST(CompletedTicketView, GuestsLinesAndModifiers) {
    switchLocale(QStringLiteral("en_US"));
    TicketModel one = paid();
    TicketProductModel tea = completedLine(QStringLiteral("Tea"), 40, 2);
    // The last two numbers of a modifier are its price and its quantity: two portions of syrup at
    // 5 each, one of milk at 3, and lemon that costs nothing.
    tea.modifiers = {{QStringLiteral("m1"), 1, QStringLiteral("Lemon"), 0, 1},
                     {QStringLiteral("m2"), 2, QStringLiteral("Syrup"), 5, 2},
                     {QStringLiteral("m3"), 3, QStringLiteral("Milk"), 3, 1}};
    TicketProductModel cheese = completedLine(QStringLiteral("Cheese"), 80, 250, true);
    one.guests = {{QStringLiteral("g1"), {tea, cheese}}};
    const QVariantList guests = Controller::describe(one, inputs()).value("guests").toList();
    ASSERT_EQ(guests.size(), 1);
    EXPECT_EQ(guests[0].toMap().value("number").toInt(), 0) << "one guest has no header";
    const QVariantList lines = guests[0].toMap().value("lines").toList();
    ASSERT_EQ(lines.size(), 2);
    const QVariantMap teaRow = lines[0].toMap();
    // The quantity text shows the bare price of the product, 40; the modifiers are counted only in
    // the line's total and in their own rows.
    EXPECT_EQ(teaRow.value("quantityText").toString(), "2 x " + toCurrency(40));
    // Per piece: (40 + 0 + 2 × 5 + 3) × 2.
    EXPECT_EQ(teaRow.value("totalText").toString(), toCurrency(106));
    const QVariantList mods = teaRow.value("modifiers").toList();
    ASSERT_EQ(mods.size(), 3);
    EXPECT_EQ(mods[0].toMap().value("text").toString(), "+ Lemon");
    EXPECT_EQ(mods[0].toMap().value("priceText").toString(), "") << "a modifier of price 0 shows no amount";
    EXPECT_EQ(mods[1].toMap().value("text").toString(), "+ Syrup ×2");
    // Two portions at 5 make 10 for one cup of tea. The amount is not multiplied by the line's
    // quantity of 2, so the modifier rows do not add up to the line's total. The "×2" appears only
    // where a modifier is taken more than once.
    EXPECT_EQ(mods[1].toMap().value("priceText").toString(), "+" + toCurrency(10));
    EXPECT_EQ(mods[2].toMap().value("text").toString(), "+ Milk");
    const QVariantMap cheeseRow = lines[1].toMap();
    // A weighed line shows grams beside the price for 100 g, so 250 g at 80 makes 2.5 × 80 = 200.
    // Read as a count of pieces, the same line would come to 20000.
    EXPECT_EQ(cheeseRow.value("quantityText").toString(), "250 g x " + toCurrency(80));
    EXPECT_EQ(cheeseRow.value("totalText").toString(), toCurrency(200));

    TicketModel two = paid();
    two.guests << TicketGuestModel{QStringLiteral("g2"), {completedLine(QStringLiteral("Soup"), 90, 1)}};
    const QVariantList both = Controller::describe(two, inputs()).value("guests").toList();
    ASSERT_EQ(both.size(), 2);
    // With more than one guest the headers count from 1 by position. The number 0 used for a
    // single guest means that no header is shown.
    EXPECT_EQ(both[0].toMap().value("number").toInt(), 1);
    EXPECT_EQ(both[1].toMap().value("number").toInt(), 2);
}

TEST(CompletedTicketView, MixedPaymentLinesByMethodName) {
    switchLocale(QStringLiteral("en_US"));
    TicketModel mixed = paid();
    mixed.payType = TicketPayType::MIXED;
    Controller::Inputs in = inputs();
    // Captures the ticket and the inputs by reference, so a later call describes them as changed
    // in between.
    const auto lineRows = [&] {
        QStringList shown;
        for (const QVariant& r : Controller::describe(mixed, in).value("info").toList())
            if (r.toMap().value("name") == "infoPaymentLine")
                shown << r.toMap().value("label").toString() + "=" + r.toMap().value("value").toString();
        return shown;
    };
    EXPECT_TRUE(lineRows().isEmpty()) << "lines not loaded yet";
    // The three lines cover a code with a method, which shows the method's name, a code without
    // one, which shows itself, and an empty code with amount 0, which still gets a row with an
    // empty label.
    in.paymentLines = QList<PaymentLine>{{QStringLiteral("cash"), 100}, {QStringLiteral("voucher"), 40}, {QString(), 0}};
    EXPECT_EQ(lineRows(), (QStringList{"Cash=" + toCurrency(100), "voucher=" + toCurrency(40), "=" + toCurrency(0)}));
    // Only the status changes; the completed type stays PAID from paid(). This is the same pair as
    // the closed-as-paid ticket of the first test, which does keep its infoPayment row, so what
    // has to vanish here is the list of single lines.
    mixed.status = TicketStatus::CANCELED;
    EXPECT_TRUE(lineRows().isEmpty()) << "a cancelled ticket shows no payment";
}

namespace {

// Payment lines per ticket uuid, answered at once; counts the loads.
struct ScriptedPayments {
    QHash<QString, QList<PaymentLine>> lines;
    QStringList loads;
    // The loader captures `this`, so the struct must stay where it was built and outlive the use
    // of `family`: a copy's family would still read the maps of the original.
    std::shared_ptr<TicketPayments> family = std::make_shared<TicketPayments>([this](const QString& uuid, TicketPayments::Completer done) {
        // Noted before the answer is chosen, so a load that fails is counted too. A uuid that is
        // not in `lines` fails.
        loads << uuid;
        if (lines.contains(uuid)) done.resolve(lines.value(uuid));
        else done.fail(QStringLiteral("Not found"));
    });
};

// A floor plan reduced to labels that the test can change. Loading the tables and updating their
// tickets do nothing, so the only changes a listener hears of come from rename.
class NamedFloor final : public TableHolder {
public:
    QCoro::Task<void> loadTableHierarchy(bool) override { co_return; }
    void updateTableTicketInfo(qint64, std::optional<QString>, std::optional<QString>) override {}
    void clearTableTicket(qint64) override {}
    std::optional<QString> getTableLabelById(qint64 id) const override {
        return labels.contains(id) ? std::optional<QString>(labels.value(id)) : std::nullopt;
    }
    state::Subscription onChanged(std::function<void()> listener) override {
        listeners << std::move(listener);
        // The empty subscription does not take the listener out again, so rename must not be
        // called once the owner of a listener is gone.
        return {};
    }
    void rename(qint64 id, const QString& label) {
        // The label is stored before the listeners are told, because they may ask for it from
        // within the call.
        labels[id] = label;
        for (const auto& l : listeners) l();
    }
    QHash<qint64, QString> labels;
    QList<std::function<void()>> listeners;
};

}  // namespace

TEST(CompletedTicketView, FollowsTheStoreTheFloorPlanAndThePaymentLines) {
    switchLocale(QStringLiteral("en_US"));
    test::StepRig rig;
    ScriptedPayments payments;
    payments.lines[QStringLiteral("u-1")] = {{QStringLiteral("cash"), 100}, {QStringLiteral("card"), 40}};
    // Both replacements are put in the container before the controller is built from it, so that
    // it watches these objects from the start.
    rig.container.overrideWith(ticketPaymentsProvider, payments.family);
    auto floor = std::make_shared<NamedFloor>();
    rig.container.overrideWith<TableHolder>(tableProvider, floor);

    Controller view(rig.container);
    EXPECT_FALSE(view.hasTicket()) << "no current ticket, nothing shown";

    TicketModel mixed = paid();
    mixed.payType = TicketPayType::MIXED;
    mixed.tableId = 5;
    // From here on the controller is not called to refresh anything: opening a ticket in the store
    // has to reach it through what it watches.
    rig.open(mixed);
    ASSERT_TRUE(view.hasTicket());
    // The mixed ticket asks for its lines as soon as it is opened, and only once.
    EXPECT_EQ(payments.loads, QStringList{"u-1"});
    QStringList labels;
    for (const QVariant& r : view.view().value("info").toList())
        if (r.toMap().value("name") == "infoPaymentLine") labels << r.toMap().value("label").toString();
    // The rig's methods name themselves by their upper-case code.
    EXPECT_EQ(labels, (QStringList{"CASH", "CARD"}));
    EXPECT_EQ(infoRow(view.view(), "infoTable").value("value"), "#5");
    // The floor plan knows no table 5 until now, hence the "#5" above. The new label has to appear
    // without the ticket being opened again.
    floor->rename(5, QStringLiteral("Bar 5"));
    EXPECT_EQ(infoRow(view.view(), "infoTable").value("value"), "Bar 5");

    // Another ticket paid in one way lets the lines go.
    rig.open(paid());
    // paid() has the same uuid "u-1" as the mixed ticket, so it is the pay type that ends the
    // watch, not a change of uuid. The unchanged list of loads shows that a cash ticket asks for
    // no lines.
    EXPECT_FALSE(payments.family->isWatched(QStringLiteral("u-1")));
    EXPECT_EQ(payments.loads, QStringList{"u-1"});

    // Lines that fail to load leave the payment row alone.
    TicketModel unknown = mixed;
    // No lines are scripted for "u-2", so its load fails. The row for the payment as a whole has
    // to stay, with no infoPaymentLine rows under it.
    unknown.uuid = QStringLiteral("u-2");
    rig.open(unknown);
    EXPECT_EQ(payments.loads, (QStringList{"u-1", "u-2"}));
    EXPECT_FALSE(infoRow(view.view(), "infoPayment").isEmpty());
    EXPECT_TRUE(infoRow(view.view(), "infoPaymentLine").isEmpty());
}

// The completed view takes the discount and the total from the figures the payment step asked
// and the receipt printed: each rounded once, to the kopeck, from the ticket's exact amounts.
TEST(CompletedTicketView, TheDiscountAndTotalAreTheStepsAndTheReceipts) {
    switchLocale(QStringLiteral("en_US"));
    struct Case {
        // Most prices are picked so that the percent falls on half a kopeck, which goes up: 215 at
        // 10 % is 21.5 and becomes 22. The others cover a fraction that is no half (1543.125
        // becomes 1543), a discount of the whole price and a percent of 0.
        qint64 price;  // kopecks
        double percent;
        qint64 discount;  // kopecks, as the step takes it off
    };
    const Case cases[] = {
        {215, 10, 22},      {435, 10, 44},     {4130, 15, 620},  {1890, 5, 95},    {8450, 5, 423},
        {335, 50, 168},     {10000, 10, 1000}, {9999, 15, 1500}, {105, 50, 53},    {1, 50, 1},
        {12345, 12.5, 1543}, {20000, 100, 20000}, {4135, 0, 0},
    };
    for (const Case& c : cases) {
        const QString name = QStringLiteral("%1 at %2 %").arg(double(c.price) / 100.0, 0, 'f', 2).arg(c.percent);
        SCOPED_TRACE(name.toStdString());
        test::StepRig rig;
        // The role is given no limit, since the cases go up to 100 %.
        rig.signIn(test::roleWithLimit(std::nullopt, true));
        rig.open(test::ticketOf(c.price));
        PaymentStepModel step(rig.container);
        step.setManualDiscountOn(true);
        step.setPercentText(QString::number(c.percent));
        // The step has to have taken the typed percent before its amounts mean anything; if it
        // holds another figure, the test stops here.
        ASSERT_DOUBLE_EQ(step.discountPercent(), c.percent);
        EXPECT_EQ(step.discountAmount(), money::Kopecks{c.discount});
        // The amount to pay is the price less the rounded discount: 215 − 22 = 193. Rounding the
        // remaining 193.5 up on its own would give 194, and the two figures would no longer add up
        // to the price.
        EXPECT_EQ(step.amountToPay(), money::Kopecks{c.price - c.discount});

        // The same ticket once closed at that percent.
        TicketModel closed = *rig.tickets->state().currentTicket;
        closed.status = TicketStatus::PAID;
        closed.completedType = TicketCompletedType::PAID;
        // The percent comes from what the step hands over on completion, not from the table, so a
        // loss on the way from the step to the closed ticket shows up below.
        closed.discountPercent = step.completion(false).discountPercent;
        const QVariantMap summary = Controller::describe(closed, inputs()).value("summary").toMap();
        EXPECT_EQ(summary.value("subtotalText").toString(), step.subtotalText());
        EXPECT_EQ(summary.value("discountText").toString(), step.discountText());
        EXPECT_EQ(summary.value("totalText").toString(), step.toPayText());
        EXPECT_EQ(summary.value("discountShown").toBool(), step.discountShown());
        // At 0 % no discount row is shown, so its percent text is left out of the comparison.
        if (step.discountShown()) {
            EXPECT_EQ(summary.value("percentText").toString(), step.discountPercentText());
        }

        // And as the receipt prints it.
        TicketReceiptInputs receipt;
        receipt.ticket = closed;
        const ReceiptData data = ticketToReceiptData(receipt);
        // The receipt holds plain amounts; they are turned into kopecks first so that the
        // comparison is exact and not one of floating-point numbers.
        EXPECT_EQ(money::Kopecks::fromAmount(data.discount), step.discountAmount());
        EXPECT_EQ(money::Kopecks::fromAmount(data.total), step.amountToPay());
        EXPECT_EQ(toCurrency(data.total), summary.value("totalText").toString());
    }
}

// A ticket paid by a method that is none of the four pay types is named as the back office
// names that method; a code no method has shows the code itself.
TEST(CompletedTicketView, ThePaymentRowNamesTheMethodRecorded) {
    switchLocale(QStringLiteral("en_US"));
    struct Case {
        const char* name;
        std::optional<TicketPayType> payType;
        std::optional<QString> code;
        QString shown;
    };
    // The second case differs from the first in the capital letter alone: codes are matched to
    // methods regardless of case. When neither a pay type nor a code is recorded, the translated
    // text for an unknown type is shown.
    const Case cases[] = {
        {"a gift certificate", std::nullopt, QStringLiteral("certificate"), QStringLiteral("Gift certificate")},
        {"a code in another case", std::nullopt, QStringLiteral("Certificate"), QStringLiteral("Gift certificate")},
        {"a code no method has", std::nullopt, QStringLiteral("voucher"), QStringLiteral("voucher")},
        {"cash", TicketPayType::CASH, QStringLiteral("cash"), QStringLiteral("Cash")},
        {"card", TicketPayType::CARD, QStringLiteral("card"), QStringLiteral("Card")},
        {"nothing recorded", std::nullopt, std::nullopt, translate(QStringLiteral("tickets.payTypeUnknown"))},
    };
    Controller::Inputs in = inputs();
    // A method outside the four pay types, so a ticket can refer to it by code only, with no pay
    // type set.
    in.methods << PaymentMethod{QStringLiteral("certificate"), QStringLiteral("Gift certificate"), FiscalForm::none, false};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The open ticket as the panel holds it, closed by the store's answer.
        TicketModel open = paid();
        open.status = TicketStatus::OPEN;
        // The payment data that paid() filled in is cleared, so whatever the row shows after the
        // merge has come from the answer.
        open.payType = std::nullopt;
        open.payTypeCode = std::nullopt;
        open.completedType = std::nullopt;
        TicketModel answer = open;
        answer.status = TicketStatus::COMPLETED;
        answer.completedType = TicketCompletedType::PAID;
        answer.payType = c.payType;
        answer.payTypeCode = c.code;
        // The ticket goes through the merge before it is described, which checks that the recorded
        // code survives the merge and not just that the view can read it.
        const TicketModel closed = assembleClosedTicket(open, answer);
        EXPECT_EQ(infoRow(Controller::describe(closed, in), "infoPayment").value("value").toString(), c.shown);
    }
}

// The card this till charged for the ticket, as kept from the terminal's approval, sits under
// the payment rows: its type and masked number, the approval code, the RRN and the terminal, each
// only when named; a ticket without a card charge shows none of them.
TEST(CompletedTicketView, TheCardChargedShowsWhatARefundOnTheTerminalAsks) {
    switchLocale(QStringLiteral("en_US"));
    TicketModel t = paid();
    t.payType = TicketPayType::CARD;
    t.payTypeCode = QStringLiteral("card");
    PosTerminalPurchaseResponse whole;
    whole.success = true;
    whole.issuerName = QStringLiteral("VISA");
    whole.pan = QStringLiteral("000011******3333");
    whole.approvalCode = QStringLiteral("A12345");
    whole.rrn = QStringLiteral("412345678901");
    whole.terminalId = QStringLiteral("DEMO0001");
    PosTerminalPurchaseResponse bare;
    bare.success = true;
    // Only the RRN is set beside the success flag, so the fields left empty have to produce no
    // rows at all, rather than rows without a value.
    bare.rrn = QStringLiteral("R1");
    const struct Case {
        const char* name;
        std::optional<PosTerminalPurchaseResponse> card;
        QStringList rows;   // after the payment row, in order
        QStringList values;
    } cases[] = {
        {"every detail", whole, {"infoCard", "infoAuthCode", "infoRrn", "infoTerminal"},
         {"VISA 000011******3333", "A12345", "412345678901", "DEMO0001"}},
        {"only the RRN", bare, {"infoRrn"}, {"R1"}},
        {"no card charged here", std::nullopt, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Controller::Inputs in = inputs();
        in.cardSlip = [&c](const TicketModel& ticket) {
            // The slip is handed out for this ticket's uuid alone. The lambda refers to the
            // current case, so it must not be used after this round of the loop.
            return ticket.uuid == QStringLiteral("u-1") ? c.card : std::nullopt;
        };
        const QVariantMap view = Controller::describe(t, in);
        const QStringList names = infoNames(view);
        const qsizetype at = names.indexOf(QStringLiteral("infoPayment"));
        // Stops here if the row is missing, because the rows after it are counted from its
        // position; an index of −1 would make the check start at the top of the list.
        ASSERT_GE(at, 0);
        // The card rows have to follow the payment row directly and in this order. With no rows
        // expected both sides are empty, so that case is decided by the search for the other names
        // below.
        EXPECT_EQ(names.mid(at + 1, c.rows.size()), c.rows);
        for (qsizetype i = 0; i < c.rows.size(); ++i) EXPECT_EQ(infoRow(view, c.rows[i]).value("value").toString(), c.values[i]);
        for (const char* other : {"infoCard", "infoAuthCode", "infoRrn", "infoTerminal"}) {
            if (!c.rows.contains(QString::fromLatin1(other))) {
                EXPECT_FALSE(names.contains(QString::fromLatin1(other))) << other;
            }
        }
    }
}

// Through the ticket store: after a certificate payment the view names the certificate.
TEST(CompletedTicketView, AfterACertificatePaymentTheViewNamesIt) {
    switchLocale(QStringLiteral("en_US"));
    test::StepRig rig({test::method("cash", FiscalForm::cash), test::method("certificate", FiscalForm::none)});
    // Created before a ticket is opened, so the view learns of the payment from the store, as it
    // would in a running panel.
    Controller view(rig.container);
    TicketModel open = paid();
    open.status = TicketStatus::OPEN;
    open.payType = std::nullopt;
    open.payTypeCode = std::nullopt;
    rig.open(open);
    TicketModel answer = open;
    // The completed type stays PAID from paid(), and the pay type stays empty, so the code set
    // next is the only thing that names the payment.
    answer.status = TicketStatus::COMPLETED;
    answer.payTypeCode = QStringLiteral("certificate");
    // Merges the answer into the ticket the store holds now and opens the result under the same
    // uuid; the view has to notice the change although it is still the same ticket.
    rig.open(assembleClosedTicket(rig.tickets->state().currentTicket, answer));
    // The rig's methods name themselves by their upper-case code.
    EXPECT_EQ(infoRow(view.view(), "infoPayment").value("value").toString(), QStringLiteral("CERTIFICATE"));
}
