// The cards of the tickets tab: which tickets each filter keeps, how a card reads a ticket, and
// the on-screen paging with its load-more row.
#include "core/localization/localization.h"
#include "domain/tickets/ticket_counts.h"
#include "presentation/screens/tickets/ticket_cards_model.h"
#include "services/currency/currency_service.h"

#include <QAbstractItemModelTester>

#include <gtest/gtest.h>

using namespace quenla;

namespace {

// Builds one ticket line. The quantity counts pieces, or grams when `weighed` is true, as the "250
// g and 3 pieces" case below uses it. The product id is the same for every line, so lines differ
// by uuid.
TicketProductModel line(const QString& uuid, double price, qint64 quantity, bool weighed = false) {
    TicketProductModel l;
    l.uuid = uuid;
    l.productId = 1;
    l.title = QStringLiteral("Item");
    l.price = price;
    l.quantity = quantity;
    l.isWeightGoods = weighed;
    return l;
}

// Gives a ticket without guests, price, pay type or completed type. Tests add just the fields
// their case is about, so a new default here would reach every case in the file.
TicketModel ticket(const QString& uuid, TicketStatus status) {
    TicketModel t;
    t.uuid = uuid;
    t.number = QStringLiteral("20261215-") + uuid;
    t.status = status;
    t.type = TicketType::TAKEAWAY;
    t.createdAt = QStringLiteral("2026-12-15T08:30:00Z");
    return t;
}

// Takes the ticket by value, so the caller's copy stays without a refund. The status is left
// alone, which lets an OPEN ticket carry a refund too.
TicketModel withRefund(TicketModel t) {
    TicketRefundModel refund;
    refund.uuid = QStringLiteral("r-") + t.uuid;
    t.refunds << refund;
    return t;
}

// Sets how the ticket closed without touching its status; the two are separate inputs to the
// cancellation rule.
TicketModel closedAs(TicketModel t, TicketCompletedType type) {
    t.completedType = type;
    return t;
}

// Runs `keeps` on each ticket in list order, so the expected lists must follow the order of the
// input and not just hold the same uuids.
QStringList keptUuids(const QList<TicketModel>& tickets, TicketFilter filter) {
    QStringList uuids;
    for (const TicketModel& t : tickets)
        if (keeps(filter, t)) uuids << t.uuid;
    return uuids;
}

// Holds two pay methods and one named table, so a lookup can both hit and miss: "bonus" is found
// and "voucher" is not, table 4 has a name and table 99 has none.
TicketCardsModel::Inputs noInputs() {
    TicketCardsModel::Inputs in;
    in.methods = {{QStringLiteral("cash"), QStringLiteral("Cash"), FiscalForm::cash, false},
                  {QStringLiteral("bonus"), QStringLiteral("Bonus card"), FiscalForm::none, false}};
    in.tableLabel = [](qint64 id) -> std::optional<QString> {
        if (id == 4) return QStringLiteral("Terrace 4");
        return std::nullopt;
    };
    return in;
}

}  // namespace

// The filters overlap: "openRefund" is both active and refunded, "paidRefund" both completed and
// refunded. The canceled ticket appears under `all` alone.
TEST(TicketsTabFilters, EachFilterKeepsItsTickets) {
    const QList<TicketModel> tickets = {
        ticket("draft", TicketStatus::DRAFT),
        ticket("open", TicketStatus::OPEN),
        withRefund(ticket("openRefund", TicketStatus::OPEN)),
        ticket("kitchen", TicketStatus::SENT_TO_KITCHEN),
        ticket("paid", TicketStatus::PAID),
        withRefund(ticket("paidRefund", TicketStatus::PAID)),
        closedAs(ticket("noShow", TicketStatus::COMPLETED), TicketCompletedType::NO_SHOW),
        ticket("canceled", TicketStatus::CANCELED),
    };
    struct Case {
        TicketFilter filter;
        const char* text;
        QStringList kept;
    };
    const Case cases[] = {
        {TicketFilter::all, "TicketFilter.all",
         {"draft", "open", "openRefund", "kitchen", "paid", "paidRefund", "noShow", "canceled"}},
        {TicketFilter::active, "TicketFilter.active", {"draft", "open", "openRefund", "kitchen"}},
        // Closed without payment still counts by its status; a CANCELED one never does.
        {TicketFilter::completed, "TicketFilter.completed", {"paid", "paidRefund", "noShow"}},
        {TicketFilter::refunded, "TicketFilter.refunded", {"openRefund", "paidRefund"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Pins the text form of the filter as well, so renaming an enum value breaks this test
        // even when the filtering stays the same.
        EXPECT_EQ(toString(c.filter), QLatin1String(c.text));
        EXPECT_EQ(keptUuids(tickets, c.filter), c.kept);
    }
}

TEST(TicketsTabCards, ACardReadsItsTicket) {
    // Must come before the cases are built: "Table 7" is expected in English, and the expected
    // amounts are made by `toCurrency` while the array is filled, under the same locale as the
    // cards.
    switchLocale(QStringLiteral("en_US"));
    struct Case {
        const char* name;
        TicketModel ticket;
        // Lists just the keys a case is about; other keys of the card are not compared.
        QVariantMap expected;
    };
    TicketModel openDiscounted = ticket("a", TicketStatus::OPEN);
    // Subtotal 100 * 2 + 50 * 1 = 250, less 10 % gives 225; the item count is 2 + 1 = 3.
    openDiscounted.guests = {{QStringLiteral("g"), {line("l1", 100, 2), line("l2", 50, 1)}}};
    openDiscounted.discountPercent = 10;
    openDiscounted.tableId = 4;

    TicketModel overDiscount = openDiscounted;
    // Taken literally, 120 % off 250 would give -50. The card is expected to ignore such a
    // discount, showing 250 and no struck subtotal.
    overDiscount.discountPercent = 120;
    overDiscount.tableId = 99;

    TicketModel weighed = ticket("w", TicketStatus::OPEN);
    // The weighed line counts as one item whatever its grams, so 250 g and 3 pieces give 1 + 3 =
    // 4, summed over both guests.
    weighed.guests = {{QStringLiteral("g1"), {line("l1", 80, 250, true)}}, {QStringLiteral("g2"), {line("l2", 40, 3)}}};

    // It has no lines to add up, so the expected 12.5 can come from the stored price alone.
    TicketModel noShow = closedAs(ticket("n", TicketStatus::COMPLETED), TicketCompletedType::NO_SHOW);
    noShow.payType = TicketPayType::CASH;
    noShow.price = 12.5;

    TicketModel paidByCode = ticket("p", TicketStatus::PAID);
    paidByCode.payTypeCode = QStringLiteral("bonus");
    paidByCode.price = 30;

    TicketModel unknownCode = ticket("u", TicketStatus::PAID);
    unknownCode.payTypeCode = QStringLiteral("voucher");

    TicketModel openWithPay = ticket("o", TicketStatus::OPEN);
    openWithPay.payType = TicketPayType::CARD;

    TicketModel qr = ticket("q", TicketStatus::OPEN);
    qr.type = TicketType::QR_SERVICE;
    qr.createdAt = QStringLiteral("not a time");

    TicketModel untyped = ticket("x", TicketStatus::CANCELED);
    // Both a label and a table id are set. The lookup has no name for 7, so falling back to the id
    // would read "#7"; "Table 7" shows that the label wins.
    untyped.type = std::nullopt;
    untyped.tableLabel = QStringLiteral("7");
    untyped.tableId = 7;

    const Case cases[] = {
        {"open: discounted total under the struck subtotal, table from the floor plan", openDiscounted,
         {{"statusKey", "tickets.statusOpen"}, {"statusTone", "info"}, {"canceled", false}, {"amountText", toCurrency(225)},
          {"subtotalText", toCurrency(250)}, {"tableText", "Terrace 4"}, {"items", 3}, {"payText", ""}, {"reasonKey", ""}}},
        {"a discount over 100 counts as none; a table nobody names", overDiscount,
         {{"amountText", toCurrency(250)}, {"subtotalText", ""}, {"tableText", "#99"}}},
        {"250 g and 3 pieces are 4 items", weighed, {{"items", 4}}},
        {"NO_SHOW on COMPLETED: cancelled, stored price, green cash chip, the reason", noShow,
         {{"statusKey", "tickets.statusCanceled"}, {"statusTone", "error"}, {"canceled", true},
          {"amountText", toCurrency(12.5)}, {"payIcon", "payments"}, {"payPositive", true},
          {"reasonKey", "tickets.completedTypeNoShow"}, {"typeIcon", "takeout_dining"}}},
        {"a pay-type code names its method and its fiscal form the icon", paidByCode,
         {{"statusKey", "tickets.statusPaid"}, {"payText", "Bonus card"}, {"payIcon", "business"}, {"payPositive", true}}},
        {"a code no method has shows the code", unknownCode, {{"payText", "voucher"}, {"payIcon", "payment"}}},
        {"an open ticket shows no payment", openWithPay, {{"payText", ""}}},
        {"QR service and a time that does not parse", qr,
         {{"typeKey", "QR"}, {"typeIcon", "qr_code"}, {"timeText", "not a time"}}},
        {"no type; the ticket's own label; cancelled without completed type has no reason", untyped,
         {{"typeKey", "tickets.typeUnknown"}, {"typeIcon", "receipt"}, {"tableText", "Table 7"}, {"reasonKey", ""},
          {"canceled", true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QVariantMap card = TicketCardsModel::card(c.ticket, noInputs());
        // Both sides are compared as strings, so an int and a 64-bit count of 3 match. A key
        // missing from the card reads as an empty string and therefore equals an expected "".
        for (auto it = c.expected.begin(); it != c.expected.end(); ++it)
            EXPECT_EQ(card.value(it.key()).toString(), it.value().toString()) << it.key().toStdString();
    }
}

// When a completed type is set it decides, and the status counts only without one. PAID,
// INSTITUTION_PAID and GUEST_PAID mean not cancelled even on a CANCELED ticket, while
// STAFF_MISTAKE cancels a PAID one.
TEST(TicketsTabCards, CancelledByStatusOrByHowItClosed) {
    struct Case {
        TicketStatus status;
        std::optional<TicketCompletedType> type;
        bool canceled;
    };
    const Case cases[] = {
        {TicketStatus::CANCELED, std::nullopt, true},
        {TicketStatus::COMPLETED, TicketCompletedType::GUEST_LEFT, true},
        {TicketStatus::PAID, TicketCompletedType::STAFF_MISTAKE, true},
        {TicketStatus::COMPLETED, TicketCompletedType::CANCELED, true},
        {TicketStatus::COMPLETED, TicketCompletedType::PAID, false},
        {TicketStatus::COMPLETED, TicketCompletedType::INSTITUTION_PAID, false},
        {TicketStatus::PAID, TicketCompletedType::GUEST_PAID, false},
        {TicketStatus::COMPLETED, std::nullopt, false},
        // Closed without money as paid elsewhere is no cancellation; another reason is one.
        {TicketStatus::CANCELED, TicketCompletedType::PAID, false},
        {TicketStatus::CANCELED, TicketCompletedType::INSTITUTION_PAID, false},
        {TicketStatus::CANCELED, TicketCompletedType::GUEST_PAID, false},
        {TicketStatus::CANCELED, TicketCompletedType::GUEST_LEFT, true},
    };
    for (const Case& c : cases) {
        TicketModel t = ticket("t", c.status);
        t.completedType = c.type;
        EXPECT_EQ(countsAsCancelled(t), c.canceled)
            << toWire(c.status).toStdString() << " " << (c.type ? toWire(*c.type).toStdString() : "none");
    }
}

TEST(TicketsTabCards, PagingByTenWithTheLoadMoreRow) {
    QList<TicketModel> tickets;
    for (int i = 0; i < 25; ++i) tickets << ticket(QString::number(i), TicketStatus::OPEN);
    // Paid ones in between are left out by the active filter.
    for (int i = 0; i < 5; ++i) tickets.insert(i * 3, ticket(QStringLiteral("paid%1").arg(i), TicketStatus::PAID));
    // One model serves all the cases, so each update starts from the rows of the case before,
    // including emptying the list for `refunded` and filling it again.
    TicketCardsModel model;
    // Attached before the first update so that it sees every change signal; in Fatal mode a broken
    // model rule aborts the run.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    struct Case {
        TicketFilter filter;
        int shown;
        int cards;
        qint64 more;  // 0: no load-more row
        // Counts all tickets the filter keeps, on screen or not: with 10 shown of 25 kept, 15
        // remain for the load-more row.
        qsizetype kept;
    };
    const Case cases[] = {
        {TicketFilter::active, 10, 10, 15, 25}, {TicketFilter::active, 20, 20, 5, 25},
        {TicketFilter::active, 30, 25, 0, 25},  {TicketFilter::all, 10, 10, 20, 30},
        {TicketFilter::completed, 10, 5, 0, 5}, {TicketFilter::refunded, 10, 0, 0, 0},
        {TicketFilter::active, 10, 10, 15, 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(toString(c.filter).toStdString() + " " + std::to_string(c.shown));
        // Starts at -1 so that the expected 0 for `refunded` proves that `build` wrote the value.
        qsizetype kept = -1;
        model.update(TicketCardsModel::build(tickets, c.filter, c.shown, {}, &kept));
        EXPECT_EQ(kept, c.kept);
        int cards = 0;
        qint64 more = 0;
        for (const auto& row : model.rows()) {
            if (row.kind == TicketCardsModel::CardRow) {
                ++cards;
            } else {
                more = row.data.value("count").toLongLong();
            }
        }
        EXPECT_EQ(cards, c.cards);
        EXPECT_EQ(more, c.more);
        // The guard matters because `refunded` leaves no rows, and `last()` must not be called on
        // an empty list.
        if (more > 0) {
            EXPECT_EQ(model.rows().last().kind, TicketCardsModel::MoreRow);
        }
    }
}

// Moves the selection from ticket 1 to ticket 3 and expects the model to update those rows in
// place. Five tickets fit in a page of 10, so row numbers equal ticket indexes.
TEST(TicketsTabCards, SelectingChangesOnlyTheTwoCards) {
    QList<TicketModel> tickets;
    for (int i = 0; i < 5; ++i) tickets << ticket(QString::number(i), TicketStatus::OPEN);
    TicketCardsModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    TicketCardsModel::Inputs in;
    in.currentUuid = QStringLiteral("1");
    model.update(TicketCardsModel::build(tickets, TicketFilter::all, 10, in));
    QList<int> changed;
    // Connected after the first update, so filling the model is not recorded. Just the first row
    // of each signal is kept: one signal spanning rows 1 to 3 would record {1} and fail the check
    // for {1, 3}.
    QObject::connect(&model, &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& from, const QModelIndex&) { changed << from.row(); });
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [&] { ADD_FAILURE() << "rows removed"; });
    in.currentUuid = QStringLiteral("3");
    model.update(TicketCardsModel::build(tickets, TicketFilter::all, 10, in));
    EXPECT_EQ(changed, (QList<int>{1, 3}));
    EXPECT_TRUE(model.rows().at(3).data.value("selected").toBool());
    EXPECT_FALSE(model.rows().at(1).data.value("selected").toBool());
}
