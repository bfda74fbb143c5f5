// The add flow of a product: guards, dialogs, ticket type and table, creation and the line,
// over the real ticket store and the demo back office.
#include "order/ticket_store/ticket_store_rig.h"

#include "core/utils/detached_task.h"
#include "presentation/screens/products/product_add_flow.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QTimer>

namespace quenla {
namespace {

using test::Latch;

// Scripted dialogs; every dialog and notice is recorded.
class ScriptedUi final : public ProductAddUi {
public:
    QCoro::Task<void> weightDialog(ProductModel, OnWeight onConfirm) override {
        dialogs << QStringLiteral("weight");
        co_await held();
        // As the real sheets do: the confirmation runs after the close, in a later turn.
        if (kilograms) QTimer::singleShot(0, qApp, [onConfirm, kg = *kilograms] { onConfirm(kg); });
    }
    QCoro::Task<void> modifiersDialog(ProductModel, OnModifiers onConfirm) override {
        dialogs << QStringLiteral("modifiers");
        co_await held();
        if (modifiers) QTimer::singleShot(0, qApp, [onConfirm, m = *modifiers, q = quantity] { onConfirm(q, m); });
    }
    QCoro::Task<std::optional<TicketType>> ticketTypeDialog(QList<TicketType> offered) override {
        dialogs << QStringLiteral("type");
        offers << offered;
        co_await held();
        co_return type;
    }
    void zReportBlocked() override { dialogs << QStringLiteral("zReport"); }
    void notice(ToastType t, const QString& key) override {
        notices << QStringLiteral("%1:%2").arg(toastRank(t)).arg(key);
    }

    QCoro::Task<void> held() {
        if (gate && !gate->isOpen) co_await qCoro(gate, &Latch::opened);
    }

    Latch* gate = nullptr;
    std::optional<double> kilograms;
    std::optional<QList<SelectedModifier>> modifiers;
    int quantity = 1;
    std::optional<TicketType> type = TicketType::TAKEAWAY;
    QStringList dialogs;
    QList<QList<TicketType>> offers;
    QStringList notices;
};

// Records the tables asked for; answers as told.
class ScriptedTables final : public TableSelection {
public:
    QCoro::Task<std::optional<qint64>> show(QQuickItem*, bool skippingAllowed) override {
        ++shown;
        EXPECT_TRUE(skippingAllowed);
        co_return answer;
    }
    std::optional<qint64> answer = 0;
    int shown = 0;
};

using SelectedClients = InMemoryClientHolder;

const QString kInfo = QString::number(toastRank(ToastType::info));
const QString kError = QString::number(toastRank(ToastType::error));
const QString kWarning = QString::number(toastRank(ToastType::warning));

// The store with its state open to the test, to put a ticket in any status.
class OpenStore final : public TicketNotifier {
public:
    using TicketNotifier::TicketNotifier;
    using TicketNotifier::setState;
};

class AddFlowTest : public test::StoreRig {
protected:
    void SetUp() override {
        StoreRig::SetUp();
        if (HasFatalFailure()) return;
        TicketNotifier::Sources sources;
        sources.createTicket = createTicket.get();
        sources.getTickets = getTickets.get();
        sources.getTicketById = getTicketById.get();
        sources.pendingSyncCount = pendingCount.get();
        sources.repository = [this]() -> TicketRepository& { return *repo; };
        sources.session = &session;
        sources.clients = &clients;
        sources.catalogue = catalogue.get();
        sources.promotions = promotions.get();
        auto open = std::make_unique<OpenStore>(std::move(sources));
        openStore = open.get();
        store = std::move(open);

        ProductAddFlow::Sources s;
        s.tickets = store.get();
        s.clients = &selected;
        s.step = &step;
        s.shift = &shift;
        s.institution = &institution;
        s.promotions = promotions.get();
        s.tables = &tables;
        s.ui = ui;
        flow = std::make_shared<ProductAddFlow>(std::move(s));
    }

    ProductModel product(const QString& id) const {
        for (const ProductModel& p : catalogue->state().allProducts)
            if (p.id == id) return p;
        ADD_FAILURE() << "no product " << id.toStdString();
        return {};
    }
    // Runs one flow to its end, then whatever its dialogs started.
    void tap(const ProductModel& p) {
        EXPECT_FALSE(test::runVoid(flow->dobavytyTovarYakPlytka(p)));
        settle();
    }
    static void settle() {
        QDeadlineTimer watchdog(10000);
        // A confirmation runs one turn after its dialog closed; then its add runs to its end.
        for (int turn = 0; turn < 3; ++turn) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        while (runningDetachedTasks() > 0 && !watchdog.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_EQ(runningDetachedTasks(), 0) << "an add never ended";
    }
    QList<TicketProductModel> lines() const { return linesOf(0); }

    std::shared_ptr<ScriptedUi> ui = std::make_shared<ScriptedUi>();
    ScriptedTables tables;
    SelectedClients selected;
    state::ValueNotifier<TicketPanelStep> step{TicketPanelStep::stepOne};
    state::ValueNotifier<std::optional<Shift>> shift{Shift{}};
    state::ValueNotifier<std::optional<SessionInstitution>> institution{SessionInstitution{}};
    std::shared_ptr<ProductAddFlow> flow;
    OpenStore* openStore = nullptr;
};

TEST_F(AddFlowTest, NoTicketYet) {
    struct Row {
        const char* name;
        bool inHouse, takeaway, delivery;
        std::optional<TicketType> chosen;
        std::optional<qint64> table;  // what the table sheet answers
        QStringList dialogs;
        std::optional<QString> createdType;  // none: nothing created
        std::optional<qint64> createdTable;
    };
    const Row rows[] = {
        {"one offered type: no dialog", false, true, false, std::nullopt, 0, {}, "takeaway", {}},
        {"dine-in, table skipped", true, true, true, TicketType::IN_THE_INSTITUTION, 0, {"type"}, "in_the_institution", {}},
        {"dine-in at table 3", true, true, false, TicketType::IN_THE_INSTITUTION, 3, {"type"}, "in_the_institution", 3},
        {"dine-in, table sheet dismissed", true, false, true, TicketType::IN_THE_INSTITUTION, std::nullopt, {"type"}, {}, {}},
        {"type dialog cancelled", true, true, true, std::nullopt, 0, {"type"}, {}, {}},
        {"delivery", true, true, true, TicketType::DELIVERY, 0, {"type"}, "delivery", {}},
        {"no type offered", false, false, false, std::nullopt, 0, {}, {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        openStore->setState(TicketState{});
        ui->dialogs.clear();
        ui->notices.clear();
        ui->type = row.chosen;
        tables.answer = row.table;
        tables.shown = 0;
        SessionInstitution inst;
        inst.isInTheInstitution = row.inHouse;
        inst.isTakeaway = row.takeaway;
        inst.isDelivery = row.delivery;
        institution.set(inst);
        const int before = repo->creations;

        tap(product(QStringLiteral("111")));

        EXPECT_EQ(ui->dialogs, row.dialogs);
        EXPECT_EQ(tables.shown, row.chosen == TicketType::IN_THE_INSTITUTION ? 1 : 0);
        EXPECT_TRUE(ui->notices.isEmpty()) << ui->notices.join(',').toStdString();
        if (!row.createdType) {
            EXPECT_EQ(repo->creations, before);
            EXPECT_FALSE(st().currentTicket);
            continue;
        }
        ASSERT_TRUE(st().currentTicket);
        const TicketModel made = there(st().currentTicket->uuid);
        EXPECT_EQ(made.type ? toWire(*made.type) : QString(), *row.createdType);
        EXPECT_EQ(made.tableId, row.createdTable);
        ASSERT_EQ(lines().size(), 1);
        EXPECT_EQ(lines().at(0).productId, 111);
        EXPECT_EQ(lines().at(0).quantity, 1);
    }
}

TEST_F(AddFlowTest, AllFlagsMissingOfferAllThreeTypesInOrder) {
    institution.set(std::nullopt);
    ui->type = std::nullopt;
    tap(product(QStringLiteral("111")));
    ASSERT_EQ(ui->offers.size(), 1);
    EXPECT_EQ(ui->offers.at(0),
              (QList<TicketType>{TicketType::IN_THE_INSTITUTION, TicketType::TAKEAWAY, TicketType::DELIVERY}));
}

TEST_F(AddFlowTest, GuardsRefuseBeforeAnything) {
    created();
    clearRequests();
    struct Row {
        const char* name;
        TicketPanelStep step;
        bool zReport;
        QStringList dialogs;
        QStringList notices;
    };
    const Row rows[] = {
        {"payment step", TicketPanelStep::stepTwo, false, {}, {kInfo + ":ticketPanel.cannotAddProductsInPayment"}},
        {"Z report filed", TicketPanelStep::stepOne, true, {"zReport"}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ui->dialogs.clear();
        ui->notices.clear();
        step.set(row.step);
        Shift s;
        s.zReportFiled = row.zReport;
        shift.set(s);
        tap(product(QStringLiteral("131")));  // a weighed one would open a dialog
        tap(product(QStringLiteral("111")));
        EXPECT_EQ(ui->dialogs, row.dialogs + (row.dialogs.isEmpty() ? QStringList{} : row.dialogs));
        QStringList twice = row.notices + row.notices;
        EXPECT_EQ(ui->notices, twice);
        EXPECT_TRUE(lines().isEmpty());
        EXPECT_TRUE(requests().isEmpty());
        EXPECT_FALSE(ProductAddFlow::addInProgress());
    }
}

TEST_F(AddFlowTest, ADoubleTapAddsOnce) {
    created();
    Latch gate;
    ui->gate = &gate;
    ui->modifiers = QList<SelectedModifier>{{QStringLiteral("221"), QStringLiteral("Regular"), QStringLiteral("13"),
                                              QStringLiteral("Size"), 0, std::nullopt, std::nullopt, 1}};
    // The first tap waits in its dialog; the second finds the flow running.
    auto first = flow->dobavytyTovarYakPlytka(product(QStringLiteral("102")));
    QCoreApplication::processEvents();
    EXPECT_TRUE(ProductAddFlow::addInProgress());
    EXPECT_FALSE(test::runVoid(flow->dobavytyTovarYakPlytka(product(QStringLiteral("102")))));
    gate.open();
    EXPECT_FALSE(test::runVoid(std::move(first)));
    EXPECT_FALSE(ProductAddFlow::addInProgress()) << "cleared when the dialog closed";
    settle();
    EXPECT_EQ(ui->dialogs, QStringList{"modifiers"});
    ASSERT_EQ(lines().size(), 1);
    EXPECT_EQ(lines().at(0).productId, 102);
    ASSERT_EQ(lines().at(0).modifiers.size(), 1);
    EXPECT_EQ(lines().at(0).modifiers.at(0).modifierId, 221);
}

TEST_F(AddFlowTest, WhichDialogOpens) {
    ProductModel weighedWithRequiredGroups = product(QStringLiteral("131"));
    weighedWithRequiredGroups.modifierGroups = product(QStringLiteral("102")).modifierGroups;
    ASSERT_TRUE(nuzhnoOknoDobavok(weighedWithRequiredGroups));
    ProductModel weightTypeOnly = product(QStringLiteral("132"));  // amount "weight", flag false
    ASSERT_FALSE(weightTypeOnly.isWeightGoods);
    struct Row {
        const char* name;
        ProductModel product;
        QStringList dialogs;
        qint64 quantity;  // of the line added, closed without a choice: no line
        QString amountType;
    };
    const Row rows[] = {
        {"weighed goods", product(QStringLiteral("131")), {"weight"}, 250, "gr"},
        {"weighed goods with required groups: the weight dialog only", weighedWithRequiredGroups, {"weight"}, 250, "gr"},
        {"a required group", product(QStringLiteral("102")), {"modifiers"}, 2, "piece"},
        {"only optional groups: added at once", product(QStringLiteral("101")), {}, 1, "piece"},
        {"weight amount without the flag: as a piece", weightTypeOnly, {}, 1, "piece"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        created();
        ui->dialogs.clear();
        ui->kilograms = 0.25;
        ui->modifiers = QList<SelectedModifier>{};
        ui->quantity = 2;
        tap(row.product);
        EXPECT_EQ(ui->dialogs, row.dialogs);
        ASSERT_EQ(lines().size(), 1);
        EXPECT_EQ(lines().at(0).quantity, row.quantity);
        EXPECT_EQ(lines().at(0).amountType, row.amountType);
        EXPECT_DOUBLE_EQ(lines().at(0).price, flow->_cenaDlyaCheka(row.product));
        EXPECT_TRUE(lines().at(0).modifiers.isEmpty());
    }

    // A dialog closed without a choice adds nothing.
    created();
    ui->kilograms.reset();
    ui->modifiers.reset();
    tap(product(QStringLiteral("131")));
    tap(product(QStringLiteral("102")));
    EXPECT_TRUE(lines().isEmpty());
}

TEST_F(AddFlowTest, AClosedTicketCountsAsNone) {
    for (TicketStatus status : {TicketStatus::COMPLETED, TicketStatus::PAID, TicketStatus::CANCELED}) {
        SCOPED_TRACE(static_cast<int>(status));
        const TicketModel old = created();
        TicketState s = st();
        s.currentTicket->status = status;
        openStore->setState(s);
        tap(product(QStringLiteral("111")));
        ASSERT_TRUE(st().currentTicket);
        EXPECT_NE(st().currentTicket->uuid, old.uuid);
        EXPECT_EQ(lines().size(), 1);
    }
}

TEST_F(AddFlowTest, TheClientIsClearedForPieceGoodsOnly) {
    ClientModel guest;
    guest.id = 7;
    guest.name = QStringLiteral("Iryna");
    ui->kilograms = 0.1;
    selected.selectClient(guest, std::nullopt);
    tap(product(QStringLiteral("131")));
    EXPECT_EQ(selected.state().selectedClient, guest) << "a weighed product keeps the client";
    ASSERT_TRUE(st().currentTicket);

    openStore->setState(TicketState{});
    tap(product(QStringLiteral("111")));
    EXPECT_EQ(selected.state().selectedClient, std::nullopt) << "a piece product clears it";
}

TEST_F(AddFlowTest, FailuresAreTold) {
    // Creation refused: no line, an error notice.
    repo->failCreation = true;
    tap(product(QStringLiteral("111")));
    EXPECT_EQ(ui->notices, QStringList{kError + ":ticket.errorCreating"});
    EXPECT_FALSE(st().currentTicket);
    repo->failCreation = false;

    // Modifiers that the back office refuses: the line stays, a warning.
    created();
    ui->notices.clear();
    backoffice.hook("POST", QStringLiteral("refuse"),
                    QJsonObject{{"routes", QJsonArray{QJsonObject{
                                               {"method", "POST"}, {"path", "/modifiers/bulk$"}, {"status", 500}}}}});
    ui->modifiers = QList<SelectedModifier>{{QStringLiteral("13"), QStringLiteral("Large"), QStringLiteral("13"),
                                              QStringLiteral("Size"), 20, std::nullopt, std::nullopt, 1}};
    tap(product(QStringLiteral("102")));
    ASSERT_EQ(lines().size(), 1);
    EXPECT_TRUE(lines().at(0).modifiers.isEmpty());
    EXPECT_EQ(ui->notices, QStringList{kWarning + ":modifiers.errorAdding"});
    EXPECT_FALSE(ProductAddFlow::addInProgress());
}

}  // namespace
}  // namespace quenla
