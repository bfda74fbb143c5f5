// What a scanned code does, against the demo back office: products through the add flow,
// guest cards and customer QR codes through the customer lookups, and unknown codes.
#include "order/ticket_store/ticket_store_rig.h"

#include "core/utils/detached_task.h"
#include "presentation/screens/products/scan_handler.h"

#include <QDeadlineTimer>
#include <QUrlQuery>

namespace quenla {
namespace {

const QString kCard = QStringLiteral("1234567897");
const QString kQrValid = QStringLiteral("QNC1.6f1c2e3d-4b5a-4c6d-8e9f-0a1b2c3d4e5f.1700000000.AbCdEfGhIjKlMnOpQrStUv");
const QString kQrExpired = QStringLiteral("QNC1.0b2e4c6d-8a9b-4c0d-9e1f-2a3b4c5d6e7f.1600000000.ZyXwVuTsRqPoNmLkJiHgFe");
const QString kQrUnknown = QStringLiteral("QNC1.11111111-2222-4333-8444-555555555555.1700000000.aaaaaaaaaaaaaaaaaaaaaa");

// Adds at once: the flow's dialogs are not what these tests are about.
class NoDialogs final : public ProductAddUi {
public:
    QCoro::Task<void> weightDialog(ProductModel, OnWeight) override { co_return; }
    QCoro::Task<void> modifiersDialog(ProductModel, OnModifiers) override { co_return; }
    QCoro::Task<std::optional<TicketType>> ticketTypeDialog(QList<TicketType>) override {
        co_return TicketType::TAKEAWAY;
    }
    void zReportBlocked() override {}
    void notice(ToastType, const QString& key) override { notices << key; }
    QStringList notices;
};

// The holder's own per-ticket memory, open to the test.
class Clients final : public ClientHolder {
public:
    void forgetTickets() {
        ClientState next = state();
        next.clientPerTicket.clear();
        setState(std::move(next));
    }
    bool remembers(const QString& ticket) const { return state().clientPerTicket.contains(ticket); }
};

// The catalogue with its state open to the test, to make a product unavailable.
class OpenCatalogue final : public ProductNotifier {
public:
    using ProductNotifier::ProductNotifier;
    using ProductNotifier::setState;
};

class ScanHandlingTest : public test::StoreRig {
protected:
    void SetUp() override {
        StoreRig::SetUp();
        if (HasFatalFailure()) return;
        ProductAddFlow::Sources f;
        f.tickets = store.get();
        f.clients = &selected;
        f.step = &step;
        f.promotions = promotions.get();
        f.ui = ui;
        addFlow = std::make_shared<ProductAddFlow>(std::move(f));
        lookups = std::make_unique<CustomerLookups>(*client);

        scanCatalogue = std::make_unique<OpenCatalogue>(menu->sources());
        ASSERT_FALSE(test::runVoid(scanCatalogue->loadProducts(nullptr)));

        ScanHandler::Sources s;
        s.catalogue = scanCatalogue.get();
        s.tickets = store.get();
        s.clients = &selected;
        s.lookups = lookups.get();
        s.addFlow = addFlow;
        s.changeClient = [this](QString uuid, qint64 clientId) -> QCoro::Task<bool> {
            ++attachCalls;
            if (refuseAttach) co_return false;
            auto changing = repo->changeClient(uuid, clientId);
            const Result<TicketModel> changed = co_await std::move(changing);
            co_return changed.has_value();
        };
        s.tell = [this](const QString& key, const ScanHandler::Substitutions& params) {
            QString line = key;
            for (auto it = params.cbegin(); it != params.cend(); ++it) line += QStringLiteral("|%1=%2").arg(it.key(), it.value());
            said << line;
        };
        scans = std::make_shared<ScanHandler>(std::move(s));
    }

    QStringList scan(const QString& code) {
        said.clear();
        EXPECT_FALSE(test::runVoid(scans->handleScan(code)));
        return said;
    }
    QString barcodeOf(const QString& productId) const {
        for (const ProductModel& p : catalogue->state().allProducts)
            if (p.id == productId) return p.sku.value_or(QString());
        return {};
    }

    std::unique_ptr<OpenCatalogue> scanCatalogue;
    std::shared_ptr<NoDialogs> ui = std::make_shared<NoDialogs>();
    Clients selected;
    state::ValueNotifier<TicketPanelStep> step{TicketPanelStep::stepOne};
    std::shared_ptr<ProductAddFlow> addFlow;
    std::unique_ptr<CustomerLookups> lookups;
    std::shared_ptr<ScanHandler> scans;
    QStringList said;
    int attachCalls = 0;
    bool refuseAttach = false;
};

TEST_F(ScanHandlingTest, ProductCodes) {
    const QString tea = barcodeOf(QStringLiteral("111"));
    ASSERT_FALSE(tea.isEmpty());

    // No ticket yet: the product is added as a tap adds it, creating the ticket.
    EXPECT_EQ(scan(tea), QStringList{});
    ASSERT_TRUE(st().currentTicket);
    ASSERT_EQ(linesOf(0).size(), 1);
    EXPECT_EQ(linesOf(0).at(0).productId, 111);

    // Unavailable: told, not added.
    ProductState s = scanCatalogue->state();
    for (ProductModel& p : s.allProducts)
        if (p.id == QLatin1String("121")) p.isAvailable = false;
    scanCatalogue->setState(s);
    EXPECT_EQ(scan(barcodeOf(QStringLiteral("121"))), QStringList{"skaner.tovarNedostupnyj|nazva=Croissant"});
    EXPECT_EQ(linesOf(0).size(), 1);

    // The payment step refuses a scan as it refuses a tap.
    step.set(TicketPanelStep::stepTwo);
    scan(tea);
    EXPECT_EQ(ui->notices, QStringList{"ticketPanel.cannotAddProductsInPayment"});
    EXPECT_EQ(linesOf(0).size(), 1);

    // Nothing known: told with the cleaned code; an empty code is silent.
    EXPECT_EQ(scan(QStringLiteral("  ZZZ-404\t")), QStringList{"skaner.kodNeZnajdeno|kod=ZZZ-404"});
    EXPECT_EQ(scan(QStringLiteral("\x01 ")), QStringList{});
}

TEST_F(ScanHandlingTest, CustomersFoundByCardOrQr) {
    // Without an open ticket nothing is looked up.
    clearRequests();
    EXPECT_EQ(scan(kCard), QStringList{"skaner.spershuChek"});
    EXPECT_TRUE(requests(false).filter(QStringLiteral("/clients")).isEmpty());

    const TicketModel ticket = created();
    struct Row {
        const char* name;
        QString code;
        QStringList said;
        std::optional<qint64> attached;
    };
    const Row rows[] = {
        {"guest card", kCard, {"skaner.gistDodano|imya=Iryna Melnyk"}, 501},
        {"guest card nobody carries", QStringLiteral("4000000101"), {"skaner.kartuNeZnajdeno|kod=4000000101"}, {}},
        {"QR code", kQrValid, {"skaner.pokupcyaDodano|imya=Iryna Melnyk"}, 501},
        {"QR code unknown: 404", kQrUnknown, {"skaner.qrNeZnajdeno"}, {}},
        {"QR code expired: 410", kQrExpired, {"skaner.qrZastariv"}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        selected.forgetTickets();
        EXPECT_EQ(scan(row.code), row.said);
        EXPECT_EQ(there(ticket.uuid).clientId, row.attached);
        EXPECT_EQ(selected.remembers(ticket.uuid), row.attached.has_value());
        if (row.attached) test::run(repo->changeClient(ticket.uuid, std::nullopt));
    }
}

TEST_F(ScanHandlingTest, NoAnswerAndRefusedAttachment) {
    const TicketModel ticket = created();
    backoffice.hook("POST", QStringLiteral("clients"), QJsonObject{{QStringLiteral("dropQr"), true}});
    EXPECT_EQ(scan(kQrValid), QStringList{"skaner.nemaZvyazku"});
    EXPECT_EQ(attachCalls, 0) << "a failed lookup changes nothing";
    backoffice.hook("POST", QStringLiteral("clients"), QJsonObject{{QStringLiteral("dropQr"), false}});

    // The attachment fails: the customer is no longer that ticket's.
    refuseAttach = true;
    const QStringList told = scan(kCard);
    EXPECT_EQ(attachCalls, 1);
    EXPECT_FALSE(selected.remembers(ticket.uuid));
    EXPECT_EQ(selected.state().selectedClient, std::nullopt);
    EXPECT_EQ(told, QStringList{"skaner.nemaZvyazku"});
}

TEST_F(ScanHandlingTest, TheCodeReachesTheBackOfficeWhole) {
    // A card "number" full of characters that mean something in a query: found only when the
    // back office reads the code whole.
    const QString code = QStringLiteral("A+B&c=1#%");
    backoffice.hook("POST", QStringLiteral("clients"),
                    QJsonObject{{QStringLiteral("add"), QJsonObject{{QStringLiteral("id"), 503},
                                                                    {QStringLiteral("name"), QStringLiteral("Odd")},
                                                                    {QStringLiteral("karta"), code}}}});
    auto found = test::run(lookups->customerByCard(code));
    ASSERT_FALSE(found.error);
    ASSERT_TRUE(*found.value);
    EXPECT_EQ((*found.value)->id, 503);
    // The back office also finds "Iryna" by name; only a card that equals the code counts.
    auto prefix = test::run(lookups->customerByCard(QStringLiteral("Iryna")));
    ASSERT_FALSE(prefix.error);
    EXPECT_EQ(*prefix.value, std::nullopt) << "the answer is checked against the code";
    // A carrier of the card whose record cannot be read is not a customer found.
    backoffice.hook("POST", QStringLiteral("clients"),
                    QJsonObject{{QStringLiteral("add"), QJsonObject{{QStringLiteral("id"), QStringLiteral("x504")},
                                                                    {QStringLiteral("name"), QStringLiteral("Broken")},
                                                                    {QStringLiteral("karta"), QStringLiteral("9990001112")}}}});
    auto broken = test::run(lookups->customerByCard(QStringLiteral("9990001112")));
    ASSERT_FALSE(broken.error);
    EXPECT_EQ(*broken.value, std::nullopt);
}

TEST(CustomerSearchAnswers, OnlyListsCount) {
    struct Row {
        const char* name;
        QByteArray body;
        int size;
    };
    const Row rows[] = {
        {"a list", "[{}, {}]", 2},
        {"data", R"({"data":[{}]})", 1},
        {"clients", R"({"clients":[{},{},{}]})", 3},
        {"data wins over clients", R"({"data":[{}],"clients":[{},{}]})", 1},
        {"a map without a list", R"({"data":{"a":1}})", 0},
        {"a number", "42", 0},
        {"null", "null", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QJsonValue body = QJsonDocument::fromJson("[" + row.body + "]").array().at(0);
        EXPECT_EQ(CustomerLookups::listOf(body).size(), row.size);
    }
    ClientModel taras;
    taras.id = 1;
    taras.name = QStringLiteral(" Taras ");
    EXPECT_EQ(ScanHandler::_fullName(taras), QStringLiteral("Taras"));
    // Found customers go through the one customer reader: its spellings, and an id only as a number.
    const ClientModel read = ClientModel::fromJson(QJsonObject{{"id", 77}, {"firstName", "A"}, {"surname", "B"}});
    EXPECT_EQ(read.id, 77);
    EXPECT_EQ(read.name, QStringLiteral("A"));
    EXPECT_EQ(read.surname, QStringLiteral("B"));
    EXPECT_THROW(ClientModel::fromJson(QJsonObject{{"id", "77"}, {"name", "A"}}), FormatException);
}

}  // namespace
}  // namespace quenla
