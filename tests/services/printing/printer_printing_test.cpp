/*
 * Checks printing from the printer holder down to the bytes that reach fake printers: receipts,
 * raw reports, test pages and kitchen runners. The receipt mapping is tested apart from that, by
 * turning tickets into receipt data with no printer involved. The other tests build a holder over
 * an in-memory store on a fake clock, start its coroutines and drive the clock until they answer.
 * They then judge the result by the answer, the holder's state, the log and the jobs each printer
 * recorded. Printers that are to be restored must be in the store before the holder is built, and
 * the holder has to be disposed before it is released.
 */
#include "core/di/service_locator.h"
#include "core/network/session_cut_off.h"
#include "escpos_dump.h"
#include "presentation/providers/printer_provider.h"
#include "presentation/providers/shift_dialog_providers.h"
#include "services/printing/network_printer_transport.h"
#include "services/printing/print_wait.h"
#include "session/shifts/shift_test_support.h"
#include "support/backoffice_process.h"
#include "support/fake_clock.h"
#include "support/fake_printer.h"
#include "support/log_capture.h"
#include "support/memory_printer_store.h"
#include "pool_rig.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace quenla {
namespace {

using test::driveUntil;
using test::FakePrinter;
using test::letRun;
using test::started;
using test::startedVoid;
using test::BackofficeProcess;
using test::LoggedIn;
using test::settingsFor;

using MemoryStore = test::MemoryPrinterStore;

// Text lines of a job, without commands and empty lines.
QStringList textOf(const QByteArray& job) {
    // Command lines in the dump begin with '[', which is how they are dropped. A printed text line
    // starting with '[' would be dropped as well, so test texts must not begin with one.
    QStringList lines;
    for (const QString& line : tools::dumpJob(job).split(u'\n'))
        if (!line.isEmpty() && !line.startsWith(u'[')) lines << line;
    return lines;
}

// The holder over raw-TCP fake printers on loopback, on the fake clock.
class PrintingTest : public ::testing::Test {
protected:
    // A separate step and not SetUp, because some tests fill the store first so that the holder
    // loads it. It returns once the store is loaded; restored printers may still be connecting
    // then, and a test that needs them has to wait for the pool.
    void start() {
        // One network transport fills all three transport slots, since the printers made by
        // printerOn() are network printers.
        auto network = std::make_shared<NetworkPrinterTransport>();
        holder = std::make_unique<PrinterNotifier>(service, store, PrinterConnectionPool::Transports{network, network, network});
        letRun();
        ASSERT_TRUE(driveUntil(clock, [&] { return holder->isLoaded(); }, 5000));
    }
    void TearDown() override {
        // The holder may be missing: some tests never start one, and others release it themselves.
        // The turn given after the release lets coroutines that were still pending run out before
        // the members they use are destroyed.
        if (holder) holder->dispose();
        holder.reset();
        letRun();
    }

    // The list stores pointers, so references handed out earlier stay valid when it grows. The
    // listen check is an EXPECT because a fatal assertion cannot be used in a function that
    // returns a value.
    FakePrinter& peer() {
        peers.push_back(std::make_unique<FakePrinter>());
        EXPECT_TRUE(peers.back()->listen());
        return *peers.back();
    }
    // The default of 80 mm gives 48 characters per line, and 58 mm gives 32. Flags such as
    // printTicket keep their defaults, so a test switches on what it needs.
    PosPrinterDevice printerOn(const FakePrinter& on, const QString& id, qint64 widthMm = 80) {
        PosPrinterDevice d;
        d.id = id;
        d.name = QStringLiteral("Printer ") + id;
        d.connectionType = PrinterConnectionType::network;
        d.address = on.address();
        d.printerWidthMM = widthMm;
        return d;
    }
    // Drives the task to its end and unwraps the answer. If the limit passes first, the test is
    // marked as failed and a default value comes back, such as false or an empty map, so the
    // caller can carry on.
    template <class T>
    T run(QCoro::Task<T> task, qint64 limitMs = 60000) {
        auto answer = started(std::move(task));
        EXPECT_TRUE(driveUntil(clock, [&] { return answer->has_value(); }, limitMs));
        return answer->value_or(T{});
    }
    void runVoid(QCoro::Task<void> task) {
        auto ended = startedVoid(std::move(task));
        EXPECT_TRUE(driveUntil(clock, [&] { return *ended; }, 10000));
    }
    bool connect(const PosPrinterDevice& p) { return run(holder->connect(p)); }
    const PrinterState& state() const { return holder->state(); }

    // 2026-03-14 10:30 UTC.
    test::FakeClock clock{QDateTime(QDate(2026, 3, 14), QTime(10, 30), Qt::UTC)};
    MemoryStore store;
    PosPrinterService service{PosPrinterService::Platform{}};
    std::vector<std::unique_ptr<FakePrinter>> peers;
    // Declared last, so it would be destroyed before the service, the store and the fake printers
    // it works with.
    std::unique_ptr<PrinterNotifier> holder;
};

// ---- receipts ----

TicketModel sale() {
    TicketModel ticket;
    ticket.uuid = QStringLiteral("t-1");
    ticket.number = QStringLiteral("1042");
    ticket.createdAt = QStringLiteral("2026-03-14T09:00:00");
    ticket.payType = TicketPayType::CASH;
    TicketProductModel tea;
    tea.uuid = QStringLiteral("l-1");
    tea.productId = 10;
    tea.title = QStringLiteral("Tea");
    tea.price = 20;
    tea.quantity = 3;
    tea.modifiers = {{QStringLiteral("m-1"), 5, QStringLiteral("Lemon"), 4, 1},
                     {QStringLiteral("m-2"), 6, QStringLiteral("Sugar"), 1, 0}};
    TicketProductModel cheese;
    cheese.uuid = QStringLiteral("l-2");
    cheese.productId = 11;
    cheese.title = QStringLiteral("Cheese");
    cheese.isWeightGoods = true;
    cheese.amountType = QStringLiteral("weight");
    cheese.price = 120;
    // On this weight line the quantity is in grams and the price is for 100 g, so it costs 120 *
    // 250 / 100 = 300.
    cheese.quantity = 250;
    cheese.modifiers = {{QStringLiteral("m-3"), 7, QStringLiteral("Honey"), 5, 2}};
    ticket.guests = {{QStringLiteral("g-1"), {tea, cheese}}};
    return ticket;
}

// The rows sit on both sides of the two steps: 51 mm still gives 24 characters and 52 mm gives 32;
// 71 mm still gives 32 and 72 mm gives 48.
TEST(ReceiptSettings, PaperWidthGivesCharactersPerLine) {
    struct Row {
        qint64 mm;
        qint64 chars;
    };
    for (const Row& row : {Row{50, 24}, Row{51, 24}, Row{52, 32}, Row{58, 32}, Row{71, 32}, Row{72, 48}, Row{80, 48}}) {
        SCOPED_TRACE(row.mm);
        PosPrinterDevice printer;
        printer.printerWidthMM = row.mm;
        printer.useCyrillicImages = true;
        const ReceiptConfig config = receiptConfigFor(printer, QStringLiteral("Cafe"));
        EXPECT_EQ(config.paperWidth, row.chars);
        EXPECT_TRUE(config.useCyrillicImages);
        EXPECT_FALSE(config.compactMode);
        EXPECT_EQ(config.headerText, QStringLiteral("Cafe"));
        EXPECT_EQ(config.footerText, QStringLiteral("Thank you for visiting!"));
    }
}

// A weighed line becomes one item with the weight in its name, because its quantity is an amount
// and not a count. Three teas with one Lemon each give three Lemons, while the Honey on the cheese
// stays at its own 2.
TEST(ReceiptFromTicket, LinesWeightGoodsAndAddOns) {
    TicketReceiptInputs inputs;
    inputs.ticket = sale();
    const ReceiptData data = ticketToReceiptData(inputs);
    ASSERT_EQ(data.items.size(), 2);
    const ReceiptItem& tea = data.items[0];
    EXPECT_EQ(tea.name, QStringLiteral("Tea"));
    EXPECT_EQ(tea.quantity, 3);
    EXPECT_EQ(tea.price, 20);
    // The add-on counts once per piece; one of quantity 0 is left out.
    EXPECT_EQ(tea.addOns, (QList<ReceiptAddOn>{{QStringLiteral("Lemon"), 3, 4}}));
    const ReceiptItem& cheese = data.items[1];
    // 250 g at 120.00 per 100 g: one item of the weighed amount.
    EXPECT_EQ(cheese.name, QStringLiteral("Cheese (") + inputs.ticket.guests[0].products[1].weightString() + u')');
    EXPECT_TRUE(cheese.name.contains(QStringLiteral("250")));
    EXPECT_EQ(cheese.quantity, 1);
    EXPECT_DOUBLE_EQ(cheese.price, 300.0);
    // On a weight line an add-on counts with its own quantity.
    EXPECT_EQ(cheese.addOns, (QList<ReceiptAddOn>{{QStringLiteral("Honey"), 2, 5}}));
    // Taken from the ticket itself, so the receipt and the ticket cannot drift apart without this
    // failing.
    EXPECT_DOUBLE_EQ(data.subtotal, inputs.ticket.subtotal());
    EXPECT_EQ(data.receiptNumber, QStringLiteral("1042"));
    EXPECT_EQ(data.cashierName, QStringLiteral("Unknown"));
    EXPECT_FALSE(data.cardPan.has_value());
}

// The expected discount and total come from the ticket's own methods, which ties the receipt to
// them; fixed figures follow in the next test. The bonus is reported in a field of its own, and
// the amount paid equals the total, so there is no change.
TEST(ReceiptFromTicket, DiscountTotalsAndBonus) {
    TicketReceiptInputs inputs;
    inputs.ticket = sale();
    inputs.ticket.discountPercent = 10;
    inputs.ticket.bonusDiscount = 15;
    const ReceiptData data = ticketToReceiptData(inputs);
    EXPECT_DOUBLE_EQ(data.discountPercent, 10);
    EXPECT_DOUBLE_EQ(data.discount, inputs.ticket.printedDiscount(10));
    EXPECT_DOUBLE_EQ(data.total, inputs.ticket.printedTotal(10));
    EXPECT_DOUBLE_EQ(data.amountPaid, data.total);
    EXPECT_DOUBLE_EQ(data.bonusPaid, 15);
    EXPECT_DOUBLE_EQ(data.tax, 0);
    EXPECT_DOUBLE_EQ(data.change, 0);
}

// Figures whose exact value ends in half a cent, which a binary double holds just below it.
TEST(ReceiptFromTicket, HalfCentFiguresRoundUp) {
    struct Row {
        const char* name;
        double price;
        qint64 quantity;
        bool weight;
        double percent;
        double itemPrice, subtotal, discount, total;
    };
    // 15 % of 41.30 is 6.195 and must print as 6.20; the total is then taken from the rounded
    // discount, 41.30 - 6.20 = 35.10. In the same way 0.945 becomes 0.95 and 4.225 becomes 4.23.
    // For the weighed row, 0.99 * 250 / 100 = 2.475 becomes 2.48.
    const Row rows[] = {
        {"41.30 at 15 %", 41.30, 1, false, 15, 41.30, 41.30, 6.20, 35.10},
        {"18.90 at 5 %", 18.90, 1, false, 5, 18.90, 18.90, 0.95, 17.95},
        {"84.50 at 5 %", 84.50, 1, false, 5, 84.50, 84.50, 4.23, 80.27},
        {"250 g at 0.99 per 100 g", 0.99, 250, true, 0, 2.48, 2.48, 0, 2.48},
    };
    for (const Row& row : rows) {
        TicketReceiptInputs inputs;
        inputs.ticket = sale();
        TicketProductModel& line = inputs.ticket.guests[0].products[0];
        line.price = row.price;
        line.quantity = row.quantity;
        line.isWeightGoods = row.weight;
        line.modifiers.clear();
        // Drops the cheese so the figures concern one line. It comes after the edits because
        // resizing may move the elements, after which the reference must not be used.
        inputs.ticket.guests[0].products.resize(1);
        inputs.ticket.discountPercent = row.percent;
        const ReceiptData data = ticketToReceiptData(inputs);
        ASSERT_EQ(data.items.size(), 1) << row.name;
        // Price times quantity gives the line's sum for both kinds: a weighed line has quantity 1
        // and already carries the whole sum as its price.
        EXPECT_DOUBLE_EQ(data.items[0].price * double(data.items[0].quantity), row.itemPrice) << row.name;
        EXPECT_DOUBLE_EQ(data.subtotal, row.subtotal) << row.name;
        EXPECT_DOUBLE_EQ(data.discount, row.discount) << row.name;
        EXPECT_DOUBLE_EQ(data.total, row.total) << row.name;
        EXPECT_DOUBLE_EQ(data.amountPaid, row.total) << row.name;
    }
}

// A label that is present wins over the pay type, and its case is normalised to one capital
// followed by small letters: "CASH, CARD" becomes "Cash, card". An empty label counts as none, so
// the pay type names the payment; with neither, the text stays empty.
TEST(ReceiptFromTicket, PaymentLabels) {
    struct Row {
        const char* name;
        std::optional<QString> label;
        std::optional<TicketPayType> payType;
        QString expected;
    };
    const Row rows[] = {
        {"empty label, mixed", QString(), TicketPayType::MIXED, "Mixed"},
        {"no label, cash", std::nullopt, TicketPayType::CASH, "Cash"},
        {"no label, card", std::nullopt, TicketPayType::CARD, "Card"},
        {"no label, institution", std::nullopt, TicketPayType::INSTITUTION_PAY, "Institution Pay"},
        {"no label, no pay type", std::nullopt, std::nullopt, ""},
        {"capitals", QStringLiteral("CASH, CARD"), TicketPayType::MIXED, "Cash, card"},
        {"label wins", QStringLiteral("cARD"), TicketPayType::CASH, "Card"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TicketReceiptInputs inputs;
        inputs.ticket = sale();
        inputs.ticket.payType = row.payType;
        inputs.paymentLabel = row.label;
        EXPECT_EQ(ticketToReceiptData(inputs).paymentMethod, row.expected);
    }
}

// The registered name heads the receipt if it contains a blank and is not too long. Otherwise the
// caller's own name is used, unless it is one of the placeholders, which give way to the legal
// entity's name. In that last case the entity's name is not given a second time in its own field.
// Without an entity the input stands as it is, even when it is a placeholder or empty.
TEST(ReceiptFromTicket, BusinessNameRule) {
    struct Row {
        const char* name;
        QString input;
        std::optional<QString> institution;
        bool withEntity;
        QString business;
        std::optional<QString> entityName;
    };
    // 26 + 30 = 56 characters. It contains blanks, so its length is the one thing that rules it
    // out.
    const QString longName = QStringLiteral("Limited liability company ") + QString(30, u'x');
    const Row rows[] = {
        {"registered name with a blank", "Cafe Roma", QStringLiteral("Demo Cafe LLC"), true, "Demo Cafe LLC", "FOP Koval"},
        {"one-word registered name, own input", "Cafe Roma", QStringLiteral("Demo"), true, "Cafe Roma", "FOP Koval"},
        {"one-word registered name, placeholder input", "Institution", QStringLiteral("Demo"), true, "FOP Koval", std::nullopt},
        {"registered name too long", "QUENLA POS", longName, true, "FOP Koval", std::nullopt},
        {"no legal entity", "QUENLA POS", std::nullopt, false, "QUENLA POS", std::nullopt},
        {"no legal entity, empty input", "", std::nullopt, false, "", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TicketReceiptInputs inputs;
        inputs.ticket = sale();
        inputs.businessName = row.input;
        if (row.withEntity) {
            LegalEntity entity;
            entity.name = QStringLiteral("FOP Koval");
            entity.institution = row.institution;
            entity.address = QStringLiteral("1 Main St");
            entity.drfo = QStringLiteral("1234567890");
            inputs.legalEntity = entity;
        }
        const ReceiptData data = ticketToReceiptData(inputs);
        EXPECT_EQ(data.businessName, row.business);
        EXPECT_EQ(data.legalEntityName, row.entityName);
        EXPECT_EQ(data.businessAddress, row.withEntity ? std::optional<QString>("1 Main St") : std::nullopt);
        // The tax number falls back to the personal one.
        EXPECT_EQ(data.tin, row.withEntity ? std::optional<QString>("1234567890") : std::nullopt);
    }
}

// Each value is distinct, so two fields swapped in the mapping would be noticed. The card number
// is already masked in the input and has to pass through unchanged.
TEST(ReceiptFromTicket, CardFieldsAndFiscalInputs) {
    TicketReceiptInputs inputs;
    inputs.ticket = sale();
    PosTerminalPurchaseResponse card;
    card.success = true;
    card.issuerName = QStringLiteral("VISA");
    card.pan = QStringLiteral("****1234");
    card.approvalCode = QStringLiteral("A1B2");
    card.rrn = QStringLiteral("4123");
    card.terminalId = QStringLiteral("T1");
    card.bankAcquirer = QStringLiteral("Demo Bank");
    card.merchantId = QStringLiteral("M1");
    inputs.cardPurchase = card;
    inputs.isFiscal = true;
    inputs.fiscalNumber = QStringLiteral("400");
    inputs.fiscalReceiptNumber = QStringLiteral("987");
    inputs.fiscalUrl = QStringLiteral("https://tax.example/987");
    inputs.pointsEarned = 5;
    inputs.clientTotalPoints = 120;
    const ReceiptData data = ticketToReceiptData(inputs);
    EXPECT_EQ(data.cardIssuerName, "VISA");
    EXPECT_EQ(data.cardPan, "****1234");
    EXPECT_EQ(data.cardApprovalCode, "A1B2");
    EXPECT_EQ(data.cardRrn, "4123");
    EXPECT_EQ(data.cardTerminalId, "T1");
    EXPECT_EQ(data.cardBankName, "Demo Bank");
    EXPECT_EQ(data.cardMerchantId, "M1");
    EXPECT_TRUE(data.isFiscal);
    EXPECT_EQ(data.fiscalNumber, "400");
    EXPECT_EQ(data.fiscalCheckNumber, "987");
    EXPECT_EQ(data.fiscalUrl, "https://tax.example/987");
    EXPECT_EQ(data.bonusPointsEarned, 5);
    EXPECT_EQ(data.clientTotalPoints, 120);
}

// The first six and last four digits stay and the rest become stars, so 16 digits keep 10 and hide
// 6, and 19 digits hide 9. Blanks keep their place and are not counted as digits. With 8 digits
// the usual rule would hide nothing, because 6 + 4 is more than 8, so just the last four are left
// readable.
TEST(ReceiptFromTicket, TheCardNumberIsMaskedWhateverTheTerminalSent) {
    struct Row {
        const char* name;
        std::optional<QString> sent;
        std::optional<QString> printed;
    };
    const Row rows[] = {
        {"whole number", QStringLiteral("4111111111111111"), QStringLiteral("411111******1111")},
        {"nineteen digits", QStringLiteral("6011000990139424123"), QStringLiteral("601100*********4123")},
        {"grouped by blanks", QStringLiteral("4111 1111 1111 1111"), QStringLiteral("4111 11** **** 1111")},
        {"already masked", QStringLiteral("000011******3333"), QStringLiteral("000011******3333")},
        {"last four only", QStringLiteral("****1234"), QStringLiteral("****1234")},
        {"short number keeps only its last four", QStringLiteral("12345678"), QStringLiteral("****5678")},
        {"no number", std::nullopt, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TicketReceiptInputs inputs;
        inputs.ticket = sale();
        PosTerminalPurchaseResponse card;
        card.success = true;
        card.pan = row.sent;
        inputs.cardPurchase = card;
        EXPECT_EQ(ticketToReceiptData(inputs).cardPan, row.printed);
    }
}

// The time is the ticket's close time, else its creation time, else now. A text without a zone is
// read as UTC. A close time that cannot be read goes straight to now and does not fall back to the
// creation time.
TEST(ReceiptFromTicket, TimeFromTheTicketReadAsUtc) {
    test::FakeClock clock{QDateTime(QDate(2026, 3, 14), QTime(10, 30), Qt::UTC)};
    struct Row {
        const char* name;
        std::optional<QString> closeAt;
        QString createdAt;
        QDateTime expected;
    };
    // Kyiv is two hours ahead of UTC on this date, so 08:15 without a zone is expected as 10:15
    // there, and the clock's 10:30 as 12:30.
    const QTimeZone kyiv(QByteArrayLiteral("Europe/Kyiv"));
    const Row rows[] = {
        {"zone-less close time is UTC", QStringLiteral("2026-03-14T08:15:00"), "2026-03-14T07:00:00",
         QDateTime(QDate(2026, 3, 14), QTime(10, 15), kyiv)},
        {"close time with an offset", QStringLiteral("2026-03-14T08:15:00+02:00"), "", QDateTime(QDate(2026, 3, 14), QTime(8, 15), kyiv)},
        {"empty close time: created", QString(), "2026-03-14T07:00:00Z", QDateTime(QDate(2026, 3, 14), QTime(9, 0), kyiv)},
        {"both empty: now", std::nullopt, "", QDateTime(QDate(2026, 3, 14), QTime(12, 30), kyiv)},
        {"unreadable: now", QStringLiteral("yesterday"), "2026-03-14T07:00:00", QDateTime(QDate(2026, 3, 14), QTime(12, 30), kyiv)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TicketReceiptInputs inputs;
        inputs.ticket = sale();
        inputs.ticket.closeAt = row.closeAt;
        inputs.ticket.createdAt = row.createdAt;
        const QDateTime at = ticketToReceiptData(inputs).timestamp;
        // Compares instants and not wall-clock readings, so the result does not depend on the time
        // zone of the machine running the test.
        EXPECT_EQ(at.toMSecsSinceEpoch(), row.expected.toMSecsSinceEpoch()) << at.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(at.timeSpec(), Qt::LocalTime);
    }
}

// One printed copy is enough for the answer to be true, but the printers that failed are still
// reported in the state's error. The answer turns false when no printer got the receipt.
TEST_F(PrintingTest, TwoReceiptPrintersOneOffPrintsOnTheOtherAndSaysSo) {
    start();
    FakePrinter& narrow = peer();
    FakePrinter& off = peer();
    PosPrinterDevice a = printerOn(narrow, "a", 58);
    a.printTicket = true;
    PosPrinterDevice b = printerOn(off, "b");
    b.printTicket = true;
    ASSERT_TRUE(connect(a));
    ASSERT_TRUE(connect(b));
    // Refused after the connect, so the holder still counts this printer as connected and learns
    // of the failure while printing.
    off.refuse();

    TicketReceiptInputs inputs;
    inputs.ticket = sale();
    inputs.languageCode = QStringLiteral("en");
    EXPECT_TRUE(run(holder->printTicketReceipt(inputs)));
    EXPECT_EQ(state().error, QStringLiteral("Printed to 1 printers, 1 failed"));
    EXPECT_FALSE(state().isPrinting);
    ASSERT_EQ(narrow.jobs().size(), 1);
    const QStringList lines = textOf(narrow.jobs().first().bytes);
    // 58 mm paper: 32 characters per line.
    EXPECT_TRUE(lines.contains(QString(32, u'-')));
    EXPECT_TRUE(lines.filter(QStringLiteral("1042")).size() > 0);
    EXPECT_TRUE(off.jobs().isEmpty());

    // Nobody prints: a failure.
    narrow.refuse();
    EXPECT_FALSE(run(holder->printTicketReceipt(inputs)));
    EXPECT_EQ(state().error, QStringLiteral("printer.printError"));
}

// The holder's view and the pool's can differ: a printer may count as connected in the state while
// the pool has lost it. A receipt has to reconnect such a printer before printing and must not
// fail at once.
TEST_F(PrintingTest, AReceiptPrinterThePoolLostIsConnectedAgainThenPrinted) {
    start();
    FakePrinter& bar = peer();
    PosPrinterDevice c = printerOn(bar, "c");
    c.printTicket = true;
    ASSERT_TRUE(connect(c));
    runVoid(holder->pool().disconnect(QStringLiteral("c")));
    // The pool reported it lost; as the current printer it still counts.
    ASSERT_FALSE(holder->pool().isConnected(QStringLiteral("c")));
    ASSERT_TRUE(state().isConnected());
    ASSERT_EQ(state().receiptPrinters().size(), 1);

    test::LogCapture log;
    TicketReceiptInputs inputs;
    inputs.ticket = sale();
    EXPECT_TRUE(run(holder->printTicketReceipt(inputs)));
    EXPECT_TRUE(log.contains(QStringLiteral("Printer c not in pool, attempting to connect...")));
    EXPECT_EQ(bar.jobs().size(), 1);
    EXPECT_FALSE(state().error.has_value());

    // Lost again and switched off: connecting fails and so does the receipt.
    runVoid(holder->pool().disconnect(QStringLiteral("c")));
    bar.refuse();
    // The failed attempt leaves the job count at 1, so nothing of the second receipt reached the
    // printer.
    EXPECT_FALSE(run(holder->printTicketReceipt(inputs)));
    EXPECT_EQ(state().error, QStringLiteral("printer.printError"));
    EXPECT_EQ(bar.jobs().size(), 1);
}

// Two different reasons with two different messages: no printer is connected at all, or printers
// are connected but none is marked for receipts. The second case must not fall back to a kitchen
// printer.
TEST_F(PrintingTest, NothingToPrintOn) {
    start();
    TicketReceiptInputs inputs;
    inputs.ticket = sale();
    EXPECT_FALSE(run(holder->printTicketReceipt(inputs)));
    EXPECT_EQ(state().error, QStringLiteral("printer.noPrinterConnected"));
    EXPECT_FALSE(run(holder->printRawBytes("x")));
    EXPECT_FALSE(run(holder->printTestPageToAll()));
    EXPECT_EQ(state().error, QStringLiteral("printer.noPrinterConnected"));

    // Connected, but no printer prints receipts.
    FakePrinter& kitchen = peer();
    ASSERT_TRUE(connect(printerOn(kitchen, "k")));
    EXPECT_FALSE(run(holder->printTicketReceipt(inputs)));
    EXPECT_EQ(state().error, QStringLiteral("printer.noReceiptPrinter"));
    EXPECT_TRUE(kitchen.jobs().isEmpty());
}

// ---- raw bytes ----

TEST_F(PrintingTest, RawBytesWithoutACurrentPrinterGoToTheFirstConnected) {
    start();
    FakePrinter& first = peer();
    FakePrinter& second = peer();
    FakePrinter& third = peer();
    ASSERT_TRUE(connect(printerOn(first, "a")));
    ASSERT_TRUE(connect(printerOn(second, "b")));
    ASSERT_TRUE(connect(printerOn(third, "c")));
    runVoid(holder->disconnect());
    ASSERT_FALSE(state().connectedPrinter.has_value());
    ASSERT_EQ(state().connectedPrinterIds, (QList<QString>{"a", "b"}));

    // The literal is split after the escape because 'a' is a hex digit and would otherwise be read
    // as part of it. The length of 10 is ESC, 'a', 0x01, six letters and the line feed.
    const QByteArray report("\x1b" "a\x01REPORT\n", 10);
    EXPECT_TRUE(run(holder->printRawBytes(report)));
    ASSERT_EQ(first.jobs().size(), 1);
    EXPECT_EQ(first.jobs().first().bytes, QByteArray("\x1b@", 2) + report);
    EXPECT_TRUE(second.jobs().isEmpty());

    // The close-shift dialog's printer answers through the holder.
    state::ProviderContainer container;
    // The deleter does nothing: the fixture goes on owning the holder, and the container merely
    // borrows it. An ordinary shared pointer here would delete it a second time.
    container.overrideWith(printerProvider, std::shared_ptr<PrinterNotifier>(holder.get(), [](PrinterNotifier*) {}));
    ReceiptPrinter& shiftPrinter = container.read(receiptPrinterProvider);
    EXPECT_TRUE(shiftPrinter.isConnected());
    EXPECT_TRUE(run(shiftPrinter.printRawBytes(QByteArray("Z\n"))));
    ASSERT_EQ(first.jobs().size(), 2);
    EXPECT_EQ(first.jobs().last().bytes, QByteArray("\x1b@Z\n", 4));
}

// Right after a start the printer connected at the last run is still reconnecting: the report
// printer of the close waits for that to end (a while at most) rather than find no printer.
TEST_F(PrintingTest, TheReportPrinterWaitsForThePrinterOfTheLastRun) {
    struct Row {
        const char* name;
        bool reachable;
        int limitMs;
        // Whether restoring was already over when the wait answered. It is false where the time
        // limit ended the wait.
        bool restoredAtTheAnswer;
        bool ready;
    };
    // In the third row the answer is still true although restoring goes on: the printer has
    // connected by then, and it is the pause after it that outlasts the limit.
    const Row rows[] = {
        {"it reconnects", true, 20000, true, true},
        {"it cannot be reached", false, 20000, true, false},
        // The gap after a start's reconnect outlasts this limit: the wait ends first.
        {"the limit passes first", true, PrinterNotifier::kReconnectGapMs / 3, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakePrinter& saved = peer();
        if (!row.reachable) saved.refuse();
        store.printers = {printerOn(saved, "saved")};
        store.connectedIds = {QStringLiteral("saved")};
        auto network = std::make_shared<NetworkPrinterTransport>();
        // Built here and not through start(), which would drive the clock until the store is
        // loaded. The test needs the moment before that, when no printer is known yet.
        holder = std::make_unique<PrinterNotifier>(service, store, PrinterConnectionPool::Transports{network, network, network});
        state::ProviderContainer container;
        container.overrideWith(printerProvider, std::shared_ptr<PrinterNotifier>(holder.get(), [](PrinterNotifier*) {}));
        ReceiptPrinter& printer = container.read(receiptPrinterProvider);
        // What a close asking at once would find: no printer yet.
        EXPECT_FALSE(printer.isConnected());
        EXPECT_TRUE(holder->isRestoring());
        auto answer = started(printer.waitUntilReady(row.limitMs));
        ASSERT_TRUE(driveUntil(clock, [&] { return answer->has_value(); }, 60000));
        EXPECT_EQ(**answer, row.ready);
        EXPECT_EQ(!holder->isRestoring(), row.restoredAtTheAnswer);
        // The pool is checked only when restoring is over, since before that its state for this
        // printer is not what the row describes.
        if (row.restoredAtTheAnswer) {
            EXPECT_EQ(holder->pool().isConnected("saved"), row.reachable);
        }
        if (row.ready) {
            EXPECT_TRUE(run(printer.printRawBytes(QByteArray("Z\n"))));
        }
        EXPECT_EQ(saved.jobs().size(), row.ready ? 1 : 0);
        // The third row answers in the middle of restoring, so the restore is driven to its end
        // before the holder is disposed and the next row builds a new one.
        ASSERT_TRUE(driveUntil(clock, [&] { return !holder->isRestoring(); }, 60000));
        holder->dispose();
        holder.reset();
        letRun();
    }
}

// No printer holder is put into the container here. The report printer must then behave as a
// printer that is not there: not connected, and answering a print with false without any time
// passing.
TEST(ShiftReportPrinter, WithoutAPrinterServiceInTheProcessItIsNoPrinter) {
    state::ProviderContainer container;
    ReceiptPrinter& printer = container.read(receiptPrinterProvider);
    EXPECT_FALSE(printer.isConnected());
    bool printed = true;
    auto answer = started(printer.printRawBytes(QByteArray("Z\n")));
    letRun();
    ASSERT_TRUE(answer->has_value());
    printed = answer->value();
    EXPECT_FALSE(printed);
}

// The stored connected id has no printer record behind it. The holder still counts as connected
// because of that id, so the print fails as not reachable; it does not move on to the known
// printer that was never connected.
TEST_F(PrintingTest, RawBytesToAConnectedIdWithoutAPrinterAreNotReachable) {
    FakePrinter& spare = peer();
    store.printers = {printerOn(spare, "spare")};
    store.connectedIds = {QStringLiteral("ghost")};
    start();
    ASSERT_TRUE(state().isConnected());
    EXPECT_FALSE(run(holder->printRawBytes("x")));
    EXPECT_EQ(state().error, QStringLiteral("printer.notReachable"));
    EXPECT_TRUE(spare.jobs().isEmpty());
}

// ---- test pages ----

TEST_F(PrintingTest, TestPagesToThreePrintersOneNotInThePool) {
    FakePrinter& x = peer();
    FakePrinter& y = peer();
    store.printers = {printerOn(x, "x"), printerOn(y, "y", 58)};
    store.connectedIds = {QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("ghost")};
    start();
    // Loading the store does not wait for the restored connections, so the test waits for both
    // printers to be in the pool.
    ASSERT_TRUE(driveUntil(clock, [&] { return holder->pool().isConnected("x") && holder->pool().isConnected("y"); }, 5000));
    ASSERT_EQ(state().connectedPrinterIds, (QList<QString>{"x", "y", "ghost"}));

    test::LogCapture log;
    auto answer = started(holder->printTestPageToAll());
    QDateTime answeredAt;
    ASSERT_TRUE(driveUntil(clock, [&] {
        // Notes the fake time at which the answer was first seen, which is needed below to measure
        // the pauses after the last page.
        if (answer->has_value() && !answeredAt.isValid()) answeredAt = clock.now();
        return answer->has_value();
    }, 60000));
    EXPECT_TRUE(answer->value());
    EXPECT_FALSE(state().error.has_value());
    ASSERT_EQ(x.jobs().size(), 1);
    ASSERT_EQ(y.jobs().size(), 1);
    const QStringList xPage = textOf(x.jobs().first().bytes);
    EXPECT_TRUE(xPage.contains(QStringLiteral("Printer: Printer x")));
    EXPECT_TRUE(xPage.contains(QStringLiteral("Address: ") + x.address()));
    EXPECT_TRUE(xPage.contains(QStringLiteral("Type: network")));
    EXPECT_TRUE(textOf(y.jobs().first().bytes).contains(QString(32, u'-')));
    // 500 ms after each printer, the skipped one too.
    const QDateTime xEnd = x.jobs().first().pieces.last().at;
    const QDateTime yStart = y.jobs().first().pieces.first().at;
    const QDateTime yEnd = y.jobs().first().pieces.last().at;
    // After the last piece of x come the delay before its connection closes and one pause between
    // pages, and then y starts.
    EXPECT_GE(xEnd.msecsTo(yStart), NetworkPrinterTransport::kCloseDelayMs + PrinterNotifier::kTestPageGapMs);
    // Two pauses here, one after y and one after the skipped ghost, which comes last in the order.
    EXPECT_GE(yEnd.msecsTo(answeredAt), NetworkPrinterTransport::kCloseDelayMs + 2 * PrinterNotifier::kTestPageGapMs);
    EXPECT_TRUE(log.contains(QStringLiteral("Printer ghost not in connection pool, skipping")));
    EXPECT_TRUE(log.contains(QStringLiteral("2 succeeded, 1 failed")));
}

// The page goes to the printer named by the id, even if another one is current, and that printer
// is connected on the way if need be. One that cannot be connected fails with the connection
// error, and nothing is sent to it.
TEST_F(PrintingTest, ATestPageConnectsItsPrinterFirst) {
    start();
    FakePrinter& current = peer();
    FakePrinter& spare = peer();
    FakePrinter& dead = peer();
    ASSERT_TRUE(connect(printerOn(current, "current")));
    holder->addPrinterToList(printerOn(spare, "spare"));
    holder->addPrinterToList(printerOn(dead, "dead"));
    dead.refuse();

    EXPECT_TRUE(run(holder->printTestPage(QStringLiteral("spare"))));
    ASSERT_EQ(spare.jobs().size(), 1);
    EXPECT_TRUE(textOf(spare.jobs().first().bytes).contains(QStringLiteral("Printer: Printer spare")));
    EXPECT_TRUE(current.jobs().isEmpty());

    EXPECT_FALSE(run(holder->printTestPage(QStringLiteral("dead"))));
    EXPECT_EQ(state().error, QStringLiteral("printer.connectionFailed"));
    EXPECT_TRUE(dead.jobs().isEmpty());
}

// ---- kitchen runners ----

PosPrinterDevice linked(PosPrinterDevice printer, QList<PrinterWorkshop> links) {
    printer.workShops = std::move(links);
    return printer;
}

// The ticket that runner lines are matched against for names, comments and units. Just the cake
// has a comment and just the soup has a modifier, so a text on the wrong line is easy to spot.
// Cheese is sold in grams and juice in millilitres.
TicketModel kitchenTicket() {
    TicketModel ticket;
    ticket.uuid = QStringLiteral("t-9");
    ticket.number = QStringLiteral("77");
    auto line = [](const char* uuid, qint64 productId, const char* title, std::optional<QString> comment = std::nullopt) {
        TicketProductModel p;
        p.uuid = QString::fromLatin1(uuid);
        p.productId = productId;
        p.title = QString::fromLatin1(title);
        p.comment = std::move(comment);
        return p;
    };
    TicketProductModel soup = line("l-soup", 10, "Soup");
    soup.modifiers = {{QStringLiteral("m-bread"), 5, QStringLiteral("Bread"), 3, 1}};
    auto weighed = [&](const char* uuid, qint64 productId, const char* title, const char* amountType) {
        TicketProductModel p = line(uuid, productId, title);
        p.isWeightGoods = true;
        p.amountType = QString::fromLatin1(amountType);
        return p;
    };
    ticket.guests = {{QStringLiteral("g-1"),
                      {soup, line("l-tea", 20, "Tea"), line("l-cake", 30, "Cake", QStringLiteral("warm it")),
                       line("l-fries", 40, "Fries"), weighed("l-cheese", 50, "Cheese", "weight"),
                       weighed("l-juice", 60, "Juice", "ml")}}};
    return ticket;
}

// One line as sent to the kitchen. The quantity is signed: a negative one takes back what was
// ordered before.
RunnerProductPayload sent(const char* uuid, qint64 productId, qint64 quantity, qint64 workshop,
                          QList<RunnerModifierPayload> modifiers = {}) {
    return {QString::fromLatin1(uuid), productId, quantity, workshop, std::move(modifiers)};
}

// Adds a source of workshop names with a counter, so tests can tell a remembered name from one
// that was asked for again.
class RunnerTest : public PrintingTest {
protected:
    // Hides the base version, which is not virtual. The source is set after the base call because
    // that call creates the holder.
    void start() {
        PrintingTest::start();
        holder->setWorkshopSource([this]() -> QCoro::Task<QList<WorkshopModel>> {
            ++fetches;
            co_return QList<WorkshopModel>{{3, QStringLiteral("Kitchen"), {}, QStringLiteral("active")},
                                           {5, QStringLiteral("Bar"), {}, QStringLiteral("active")}};
        });
    }
    // Returns one entry per workshop that had a printer to go to, telling whether its runner got
    // printed.
    QMap<qint64, bool> send(const QList<RunnerProductPayload>& lines, std::optional<QString> comment = std::nullopt) {
        return run(holder->printKitchenRunners(comment, QStringLiteral("en"), lines, kitchenTicket(), QStringLiteral("77")));
    }
    int fetches = 0;
};

// The lines are grouped by workshop, keeping their order within each runner. Two of the five lines
// go nowhere: workshop 0 means none is assigned, and workshop 7 has no printer. Neither gets an
// entry in the result, so a missing entry is different from a failed print.
TEST_F(RunnerTest, OneRunnerPerWorkshopInTheOrderOfTheLines) {
    start();
    FakePrinter& kitchen = peer();
    FakePrinter& bar = peer();
    FakePrinter& idle = peer();
    ASSERT_TRUE(connect(linked(printerOn(kitchen, "kitchen"), {{3, true}})));
    ASSERT_TRUE(connect(linked(printerOn(bar, "bar"), {{5, true}})));
    // Its link to the bar is switched off.
    ASSERT_TRUE(connect(linked(printerOn(idle, "idle"), {{5, false}})));
    EXPECT_TRUE(state().hasKitchenPrinters());

    test::LogCapture log;
    const QMap<qint64, bool> results = send({sent("l-soup", 10, 2, 3, {{QStringLiteral("m-bread"), 5, 2}}),
                                             sent("l-tea", 20, 1, 5), sent("l-cake", 30, -1, 3),
                                             sent("l-fries", 40, 1, 0), sent("l-fries", 40, 1, 7)});
    // Workshop 0 is skipped; workshop 7 has no printer and no entry.
    EXPECT_EQ(results, (QMap<qint64, bool>{{3, true}, {5, true}}));
    EXPECT_TRUE(log.contains(QStringLiteral("Product 40 has no workshop assignment (workshopId=0), skipping")));
    EXPECT_TRUE(log.contains(QStringLiteral("workshop 7 has no printer")));

    ASSERT_EQ(kitchen.jobs().size(), 1);
    const QStringList hot = textOf(kitchen.jobs().first().bytes);
    // The workshop's name arrives as "Kitchen" and is printed in capitals as the heading.
    EXPECT_EQ(hot.first(), QStringLiteral("KITCHEN"));
    const qsizetype soup = hot.indexOf(QStringLiteral("Soup  +2"));
    const qsizetype cake = hot.indexOf(QStringLiteral("Cake  -1"));
    // indexOf gives -1 for a missing line, so the test stops here before the index is used to read
    // the line after it.
    ASSERT_GE(soup, 0);
    EXPECT_GT(cake, soup);
    EXPECT_EQ(hot[soup + 1], QStringLiteral("  + Bread x2"));
    EXPECT_EQ(hot[cake + 1], QStringLiteral("  ** warm it **"));
    // Units: two soups and the cake taken back.
    EXPECT_TRUE(hot.contains(QStringLiteral("3 items")));
    EXPECT_TRUE(hot.contains(QStringLiteral("Ticket: #77")));
    EXPECT_FALSE(hot.contains(QStringLiteral("Tea  +1")));

    ASSERT_EQ(bar.jobs().size(), 1);
    const QStringList drinks = textOf(bar.jobs().first().bytes);
    EXPECT_EQ(drinks.first(), QStringLiteral("BAR"));
    EXPECT_TRUE(drinks.contains(QStringLiteral("Tea  +1")));
    EXPECT_FALSE(drinks.contains(QStringLiteral("Soup  +2")));
    EXPECT_TRUE(idle.jobs().isEmpty());
    EXPECT_FALSE(state().isPrinting);
}

// Two printers serve the same workshop, so both get the runner while the result has a single
// entry. For the printer that does not want the comment, its label must vanish along with the
// text.
TEST_F(RunnerTest, TheCashiersCommentOnlyWherePrintersWantIt) {
    start();
    FakePrinter& with = peer();
    FakePrinter& without = peer();
    ASSERT_TRUE(connect(linked(printerOn(with, "with"), {{3, true}})));
    PosPrinterDevice quiet = linked(printerOn(without, "without"), {{3, true}});
    quiet.printRunnerComment = false;
    ASSERT_TRUE(connect(quiet));

    EXPECT_EQ(send({sent("l-soup", 10, 1, 3)}, QStringLiteral("Table 4")), (QMap<qint64, bool>{{3, true}}));
    ASSERT_EQ(with.jobs().size(), 1);
    ASSERT_EQ(without.jobs().size(), 1);
    EXPECT_TRUE(textOf(with.jobs().first().bytes).contains(QStringLiteral("Table 4")));
    EXPECT_FALSE(textOf(without.jobs().first().bytes).contains(QStringLiteral("Table 4")));
    EXPECT_FALSE(textOf(without.jobs().first().bytes).contains(QStringLiteral("Comment:")));
}

TEST_F(RunnerTest, NamesFoundByLineElseByProductElseMadeUp) {
    start();
    FakePrinter& kitchen = peer();
    ASSERT_TRUE(connect(linked(printerOn(kitchen, "kitchen"), {{3, true}})));
    // A line no longer on the ticket: its product's name and comment; an unknown product and
    // modifier: made-up names.
    send({sent("gone", 30, 1, 3, {{QStringLiteral("gone-mod"), 5, 1}, {QStringLiteral("x"), 99, 3}}), sent("gone-2", 99, 2, 3)});
    ASSERT_EQ(kitchen.jobs().size(), 1);
    const QStringList lines = textOf(kitchen.jobs().first().bytes);
    const qsizetype cake = lines.indexOf(QStringLiteral("Cake  +1"));
    ASSERT_GE(cake, 0);
    // The modifiers come before the comment. A modifier's count is printed when it is above one,
    // so Bread stands alone while the unknown modifier shows x3.
    EXPECT_EQ(lines.mid(cake + 1, 3),
              (QStringList{QStringLiteral("  + Bread"), QStringLiteral("  + Modifier #99 x3"), QStringLiteral("  ** warm it **")}));
    EXPECT_TRUE(lines.contains(QStringLiteral("Product #99  +2")));
}

// Weight lines carry their unit, as the order list writes them; a bare "+250" read as 250 pieces.
TEST_F(RunnerTest, WeightLinesPrintTheirUnit) {
    start();
    FakePrinter& kitchen = peer();
    ASSERT_TRUE(connect(linked(printerOn(kitchen, "kitchen"), {{3, true}})));
    // "gone" is no longer on the ticket: its product's line tells the unit.
    send({sent("l-cheese", 50, 250, 3), sent("gone", 50, 1500, 3), sent("l-juice", 60, 330, 3),
          sent("l-cheese", 50, -250, 3), sent("l-soup", 10, 2, 3)});
    ASSERT_EQ(kitchen.jobs().size(), 1);
    const QStringList lines = textOf(kitchen.jobs().first().bytes);
    for (const char* line : {"Cheese  250 g", "Cheese  1.50 kg", "Juice  330 ml", "Cheese  -250 g", "Soup  +2"})
        EXPECT_TRUE(lines.contains(QString::fromLatin1(line))) << line << "\n" << lines.join(u'\n').toStdString();
}

TEST_F(RunnerTest, AFailingPrintIsTriedThreeTimesThenTheWorkshopFails) {
    start();
    // Names come slowly: time to hang up on the prints once the connection check got through.
    holder->setWorkshopSource([]() -> QCoro::Task<QList<WorkshopModel>> {
        // The names are fetched between the connection check and the first print, so this pause is
        // the window in which the printer is told to start hanging up.
        co_await pauseFor(200);
        co_return QList<WorkshopModel>{};
    });
    FakePrinter& kitchen = peer();
    ASSERT_TRUE(connect(linked(printerOn(kitchen, "kitchen"), {{3, true}})));
    test::LogCapture log;
    const int before = kitchen.connections();
    auto results = started(holder->printKitchenRunners(std::nullopt, QStringLiteral("en"), {sent("l-soup", 10, 1, 3)},
                                                       kitchenTicket(), QStringLiteral("77")));
    // The connection check gets through; every print after it is hung up on.
    ASSERT_TRUE(driveUntil(clock, [&] { return kitchen.connections() > before; }, 5000));
    // Far more than the nine connections expected below, so no try can get through by using up the
    // count.
    kitchen.hangUpOnNext(1000);
    ASSERT_TRUE(driveUntil(clock, [&] { return results->has_value(); }, 60000));
    EXPECT_EQ(results->value(), (QMap<qint64, bool>{{3, false}}));
    for (const char* attempt : {"Print attempt 1 failed", "Print attempt 2 failed", "Print attempt 3 failed"})
        EXPECT_TRUE(log.contains(QString::fromLatin1(attempt))) << attempt;
    EXPECT_FALSE(log.contains(QStringLiteral("Print attempt 4 failed")));
    // Three tries, each of three starts in the pool.
    EXPECT_EQ(kitchen.connections() - before, 1 + 3 * 3);
    EXPECT_TRUE(kitchen.jobs().isEmpty());
}

// A kitchen printer out of paper stops taking bytes: the runner's first try ends as possibly
// printed and the later tries send no copy, so the kitchen gets one runner when paper is back.
TEST_F(RunnerTest, APrinterThatStopsTakingBytesGetsOneRunnerNotThree) {
    start();
    FakePrinter& kitchen = peer();
    ASSERT_TRUE(kitchen.limitReceiveBuffer(4096));
    ASSERT_TRUE(connect(linked(printerOn(kitchen, "kitchen"), {{3, true}})));
    kitchen.stall();
    // A long runner: more than the system buffers between till and printer hold.
    QList<RunnerProductPayload> lines;
    // The product ids from 1001 to 11000 are not on the ticket, so these lines print under made-up
    // names.
    for (int i = 1; i <= 10000; ++i) lines << RunnerProductPayload{QStringLiteral("l-%1").arg(i), 1000 + i, 1, 3, {}};
    test::LogCapture log;
    // The workshop is reported as failed even though its runner may come out later. False here
    // means not confirmed, not that nothing was printed.
    EXPECT_EQ(send(lines), (QMap<qint64, bool>{{3, false}}));
    EXPECT_TRUE(log.contains(QStringLiteral("may have printed; not sent again")));

    kitchen.resume();
    driveUntil(clock, [&] { return false; }, 5000, 50);
    // The one job is what the printer took on its single connection. A second entry would be
    // another copy of the runner.
    EXPECT_EQ(kitchen.jobs().size(), 1);
}

// An enabled workshop link makes a printer count as a kitchen printer even if it was never
// connected, so sending a runner is what connects it. If that fails, the workshop gets false in
// the result.
TEST_F(RunnerTest, APrinterDownIsConnectedFirstAndOneThatStaysDownFailsItsWorkshop) {
    start();
    FakePrinter& known = peer();
    FakePrinter& off = peer();
    // Known and linked, never connected: it still counts as a kitchen printer.
    holder->addPrinterToList(linked(printerOn(known, "known"), {{3, true}}));
    ASSERT_FALSE(state().isConnected());
    EXPECT_TRUE(state().hasKitchenPrinters());
    EXPECT_EQ(send({sent("l-soup", 10, 1, 3)}), (QMap<qint64, bool>{{3, true}}));
    EXPECT_EQ(known.jobs().size(), 1);
    EXPECT_TRUE(state().connectedPrinterIds.contains(QStringLiteral("known")));

    // Switched off: the connection check fails and nothing is tried; the workshop says so.
    holder->addPrinterToList(linked(printerOn(off, "off"), {{5, true}}));
    off.refuse();
    test::LogCapture log;
    EXPECT_EQ(send({sent("l-tea", 20, 1, 5)}), (QMap<qint64, bool>{{5, false}}));
    EXPECT_TRUE(log.contains(QStringLiteral("Printer Printer off not reachable")));
    // The failed check ends the work for this printer, so its three print attempts are not spent
    // on a printer that is known to be off.
    EXPECT_FALSE(log.contains(QStringLiteral("Print attempt")));
    EXPECT_TRUE(off.jobs().isEmpty());
}

TEST_F(RunnerTest, WorkshopNamesAreFetchedOnceAndUnknownOnesAskAgain) {
    start();
    FakePrinter& kitchen = peer();
    ASSERT_TRUE(connect(linked(printerOn(kitchen, "kitchen"), {{3, true}, {9, true}})));
    send({sent("l-soup", 10, 1, 3)});
    send({sent("l-soup", 10, 1, 3)});
    EXPECT_EQ(fetches, 1);
    send({sent("l-tea", 20, 1, 9)});
    send({sent("l-tea", 20, 1, 9)});
    // The first send fetched the names and the second reused them. Workshop 9 is not among them,
    // and an unknown id asks again on every send, which makes 1 + 2 = 3.
    EXPECT_EQ(fetches, 3);
    ASSERT_EQ(kitchen.jobs().size(), 4);
    EXPECT_EQ(textOf(kitchen.jobs()[1].bytes).first(), QStringLiteral("KITCHEN"));
    EXPECT_EQ(textOf(kitchen.jobs()[3].bytes).first(), QStringLiteral("WORKSHOP 9"));
}

// A name is a nicety and the runner is not: when the source throws, the failure is logged and the
// runner still prints under a heading made from the workshop's id.
TEST_F(RunnerTest, NamesThatCannotBeFetchedFallBack) {
    start();
    holder->setWorkshopSource([]() -> QCoro::Task<QList<WorkshopModel>> {
        throw std::runtime_error("offline");
        // Never reached, but its presence makes the lambda a coroutine. The exception is therefore
        // kept in the task and surfaces where the task is awaited, not at the call.
        co_return {};
    });
    FakePrinter& kitchen = peer();
    ASSERT_TRUE(connect(linked(printerOn(kitchen, "kitchen"), {{3, true}})));
    test::LogCapture log;
    EXPECT_EQ(send({sent("l-soup", 10, 1, 3)}), (QMap<qint64, bool>{{3, true}}));
    EXPECT_TRUE(log.contains(QStringLiteral("workshop names not loaded - ")));
    ASSERT_EQ(kitchen.jobs().size(), 1);
    EXPECT_EQ(textOf(kitchen.jobs()[0].bytes).first(), QStringLiteral("WORKSHOP 3"));
}

// The ticket client of the service locator against the demo back office: "Kitchen" is
// workshop 1 there; workshop 9 is unknown.
TEST_F(PrintingTest, WorkshopNamesFromTheBackOffice) {
    const QString token = QStringLiteral("printer-printing-test-token");
    BackofficeProcess backoffice;
    backoffice.setArguments({QStringLiteral("--test-hooks"), QStringLiteral("--test-token"), token});
    ASSERT_TRUE(backoffice.start()) << backoffice.output().toStdString();
    // The same token is given to the server process and to the client's session, so the client's
    // requests are accepted.
    LoggedIn tokens(token, 1);
    SessionCutOff cutOff;
    ApiClient client(settingsFor(backoffice.baseUrl()));
    client.setupAuthInterceptor(tokens, cutOff);
    // Registered before the holder is started. This test sets no workshop source, so the names
    // have to come through this client.
    serviceLocator().registerSingleton<TicketRemoteDataSource>(std::make_shared<TicketRemoteDataSourceImpl>(client));
    // Counts the requests as the server saw them. A name served from memory leaves no trace there,
    // so the count tells a reused name from a fetched one.
    const auto workshopFetches = [&] {
        int count = 0;
        for (const QJsonValue& r : backoffice.hook("GET", "requests")["requests"].toArray())
            if (r.toObject()["path"].toString().endsWith(QStringLiteral("/workShops"))) ++count;
        return count;
    };

    start();
    FakePrinter& kitchen = peer();
    ASSERT_TRUE(connect(linked(printerOn(kitchen, "kitchen"), {{1, true}, {9, true}})));
    const auto send = [&](const RunnerProductPayload& line) {
        return run(holder->printKitchenRunners(std::nullopt, QStringLiteral("en"), {line}, kitchenTicket(), QStringLiteral("77")));
    };
    EXPECT_EQ(send(sent("l-soup", 10, 1, 1)), (QMap<qint64, bool>{{1, true}}));
    EXPECT_EQ(send(sent("l-soup", 10, 1, 1)), (QMap<qint64, bool>{{1, true}}));
    EXPECT_EQ(workshopFetches(), 1);
    EXPECT_EQ(send(sent("l-tea", 20, 1, 9)), (QMap<qint64, bool>{{9, true}}));
    // The known workshop was fetched once for two sends. The unknown one causes a second request
    // and then prints under its number.
    EXPECT_EQ(workshopFetches(), 2);
    ASSERT_EQ(kitchen.jobs().size(), 3);
    EXPECT_EQ(textOf(kitchen.jobs()[0].bytes).first(), QStringLiteral("KITCHEN"));
    EXPECT_EQ(textOf(kitchen.jobs()[2].bytes).first(), QStringLiteral("WORKSHOP 9"));
    // The holder goes first, while the client and the registered source still exist, and the
    // locator is then emptied. The client is a local of this test, so nothing registered over it
    // may stay behind for later tests.
    holder->dispose();
    holder.reset();
    serviceLocator().reset();
}

}  // namespace
}  // namespace quenla
