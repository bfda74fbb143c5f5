// The add flow of a product: guards, dialogs, ticket type and table, creation and the line,
// over the real ticket store and the demo back office.
#include "order/ticket_store/ticket_store_rig.h"

#include "core/localization/localization.h"
#include "core/utils/detached_task.h"
#include "data/datasources/local/table_local_data_source.h"
#include "data/datasources/remote/table_remote_data_source.h"
#include "data/repositories/table_repository.h"
#include "domain/usecases/tables/table_use_cases.h"
#include "presentation/providers/app_container.h"
#include "presentation/providers/suggestions_provider.h"
#include "presentation/providers/session_provider.h"
#include "presentation/providers/table_notifier.h"
#include "presentation/widgets/products/product_add_flow.h"
#include "presentation/widgets/products/suggestions_bar_controller.h"
#include "presentation/widgets/tables/table_selection_sheet.h"
#include "services/currency/currency_service.h"
#include "support/screen_checks.h"
#include "support/screenshot.h"
#include "support/waits.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <QTimer>

namespace quenla {
namespace {

using test::Latch;
using test::sessionOf;

// Scripted dialogs; every dialog and notice is recorded.
class ScriptedUi final : public ProductAddUi {
public:
    // The dialog is recorded before the wait, so a test can see it as open while the gate still
    // holds it. With kilograms unset the dialog ends without calling onConfirm, which plays a
    // sheet closed without a choice.
    QCoro::Task<void> weightDialog(ProductModel, OnWeight onConfirm) override {
        dialogs << QStringLiteral("weight");
        co_await held();
        // As the real sheets do: the confirmation runs after the close, in a later turn.
        if (kilograms) QTimer::singleShot(0, qApp, [onConfirm, kg = *kilograms] { onConfirm(kg); });
    }
    // Works like the weight dialog, but hands over the quantity along with the modifiers. Both are
    // copied into the timer's lambda, so a test that changes the fields afterwards doesn't alter a
    // confirmation already queued.
    QCoro::Task<void> modifiersDialog(ProductModel, OnModifiers onConfirm) override {
        dialogs << QStringLiteral("modifiers");
        co_await held();
        if (modifiers) QTimer::singleShot(0, qApp, [onConfirm, m = *modifiers, q = quantity] { onConfirm(q, m); });
    }
    // Unlike the other two dialogs, the choice comes back as the coroutine's result, not through a
    // callback. An unset type means cancelled. The offered types are kept apart from the dialog
    // names so that their order can be checked.
    QCoro::Task<std::optional<TicketType>> ticketTypeDialog(QList<TicketType> offered) override {
        dialogs << QStringLiteral("type");
        offers << offered;
        co_await held();
        co_return type;
    }
    void zReportBlocked() override { dialogs << QStringLiteral("zReport"); }
    // A notice is stored as rank and key joined by a colon, the form the tests build from kInfo,
    // kError or kWarning, such as kError + ":sale.noShift".
    void notice(ToastType t, const QString& key) override {
        notices << QStringLiteral("%1:%2").arg(toastRank(t)).arg(key);
    }

    // Holds a dialog open until the test opens the gate. With no gate, or one already open, it
    // returns at once; the isOpen check matters because waiting for a signal that was emitted
    // earlier would not end.
    QCoro::Task<void> held() {
        if (gate && !gate->isOpen) co_await qCoro(gate, &Latch::opened);
    }

    // Not owned: the test that sets it keeps the latch alive until the waiting dialog has gone on.
    Latch* gate = nullptr;
    // Unset stands for a weight dialog closed without a choice.
    std::optional<double> kilograms;
    // Unset and an empty list differ: unset means closed without a choice, while an empty list is
    // a confirmation without modifiers and still adds the line.
    std::optional<QList<SelectedModifier>> modifiers;
    int quantity = 1;
    std::optional<TicketType> type = TicketType::TAKEAWAY;
    QStringList dialogs;
    // One entry per type dialog shown, holding the types in the order they were offered.
    QList<QList<TicketType>> offers;
    QStringList notices;
};

// Records the tables asked for; answers as told.
class ScriptedTables final : public TableSelection {
public:
    // The flow has to allow skipping on each call, so the check sits here and applies to whichever
    // test opens the table sheet.
    QCoro::Task<std::optional<qint64>> show(QQuickItem*, bool skippingAllowed) override {
        ++shown;
        EXPECT_TRUE(skippingAllowed);
        co_return answer;
    }
    // Three kinds of answer: a table id such as 3, 0 for "no table" where the ticket is still
    // created, and unset for a dismissed sheet, after which nothing is created.
    std::optional<qint64> answer = 0;
    int shown = 0;
};

using SelectedClients = InMemoryClientHolder;

// The ranks are turned into text once, so the expected notices follow toastRank instead of
// repeating its numbers.
const QString kInfo = QString::number(toastRank(ToastType::info));
const QString kError = QString::number(toastRank(ToastType::error));
const QString kWarning = QString::number(toastRank(ToastType::warning));

// The store with its state open to the test, to put a ticket in any status.
class OpenStore final : public TicketNotifier {
public:
    using TicketNotifier::TicketNotifier;
    using TicketNotifier::setState;
};

// Joins a real ticket store and a ProductAddFlow, with the dialogs, the table sheet and the panel
// state replaced by members that a test can script. A test sets those members, calls tap, and then
// reads the recorded dialogs, the notices, the lines and the rig's requests. The store and the
// flow hold plain pointers to many of these members, so they rely on the fixture outliving them.
class AddFlowTest : public test::StoreRig {
protected:
    // Builds the store first, because the flow's sources point at it.
    void SetUp() override {
        StoreRig::SetUp();
        // A fatal failure inside the base SetUp returns only from that function, so it has to be
        // checked here before the rig's objects are dereferenced.
        if (HasFatalFailure()) return;
        TicketNotifier::Sources sources;
        sources.createTicket = createTicket.get();
        sources.getTickets = getTickets.get();
        sources.getTicketById = getTicketById.get();
        sources.pendingSyncCount = pendingCount.get();
        // Passed as a function, so the repository is looked up through repo at the time of the
        // call, not bound once here.
        sources.repository = [this]() -> TicketRepository& { return *repo; };
        sources.session = &session;
        sources.clients = &clients;
        sources.catalogue = catalogue.get();
        sources.promotions = promotions.get();
        auto open = std::make_unique<OpenStore>(std::move(sources));
        // The raw pointer is taken before the move, as open is empty afterwards. The store member
        // owns the object, and openStore is the same object seen through the type that exposes
        // setState.
        openStore = open.get();
        store = std::move(open);

        // The host item is left unset here, since the scripted table sheet ignores it. The test
        // with the real sheet builds its own flow with a host.
        ProductAddFlow::Sources s;
        s.tickets = store.get();
        s.clients = &selected;
        s.step = &step;
        s.shift = &shift;
        s.institution = &institution;
        s.promotions = promotions.get();
        s.tables = &tables;
        s.ui = ui;
        // The flow is held by a shared pointer because the suggestions bar is given the same one.
        flow = std::make_shared<ProductAddFlow>(std::move(s));
    }

    // Looks the product up in the loaded catalogue, so the tests work with its real price, groups
    // and weight flag.
    ProductModel product(const QString& id) const {
        for (const ProductModel& p : catalogue->state().allProducts)
            if (p.id == id) return p;
        // The failure isn't fatal: the test goes on with an empty product, and this message names
        // the id that was missing.
        ADD_FAILURE() << "no product " << id.toStdString();
        return {};
    }
    // Runs one flow to its end, then whatever its dialogs started.
    void tap(const ProductModel& p) {
        EXPECT_FALSE(test::runVoid(flow->addProductAsTile(p)));
        settle();
    }
    // Runs the event loop until the work started by dialogs and by the suggestions loader is over.
    // Tests call it before reading lines or requests, because both can still change while a
    // detached task is running.
    static void settle() {
        // Ten seconds bound the second loop, so a task that hangs ends in the failed check below
        // and not in a test that stands still.
        QDeadlineTimer watchdog(10000);
        // A confirmation runs one turn after its dialog closed; then its add runs to its end.
        for (int turn = 0; turn < 3; ++turn) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // The first loop alone would not do, as an add waits for answers over several turns. The
        // counter of detached tasks tells when the last one has ended.
        while (runningDetachedTasks() > 0 && !watchdog.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_EQ(runningDetachedTasks(), 0) << "an add never ended";
    }
    QList<TicketProductModel> lines() const { return linesOf(0); }

    std::shared_ptr<ScriptedUi> ui = std::make_shared<ScriptedUi>();
    ScriptedTables tables;
    SelectedClients selected;
    // Starts on the step that accepts products; stepTwo is the payment step, where the flow
    // refuses them.
    state::ValueNotifier<TicketPanelStep> step{TicketPanelStep::stepOne};
    // Only the flow is given this holder. The ticket store reads the rig's session instead, so the
    // Z report test sets the shift here while the test without a shift changes the session.
    state::ValueNotifier<std::optional<Shift>> shift{Shift{}};
    // Its three flags decide which ticket types are offered. An unset institution is a case of its
    // own and offers all three.
    state::ValueNotifier<std::optional<SessionInstitution>> institution{SessionInstitution{}};
    std::shared_ptr<ProductAddFlow> flow;
    // Not owned; valid as long as store keeps the object that SetUp made.
    OpenStore* openStore = nullptr;
};

// Each row starts without a ticket and goes through type choice, table choice and creation. The
// rows differ in where the road ends: a created ticket with one line, or a quiet stop with neither
// ticket nor notice.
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
    // In the row for table 3, two flags are set, so the type dialog opens; dine-in leads to the
    // table sheet, which answers 3, and the ticket gets table id 3. With a single flag the type is
    // taken without asking, and with none the flow stops without a dialog.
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
        // Drops the ticket made by the previous row; otherwise the flow would add to it and skip
        // the choices under test.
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
        // The counter runs on through all the rows, so a row compares it with its value just
        // before the tap.
        const int before = repo->creations;

        tap(product(QStringLiteral("111")));

        EXPECT_EQ(ui->dialogs, row.dialogs);
        // The table sheet opens once after dine-in was chosen and not at all for the other types
        // or for a cancelled choice.
        EXPECT_EQ(tables.shown, row.chosen == TicketType::IN_THE_INSTITUTION ? 1 : 0);
        EXPECT_TRUE(ui->notices.isEmpty()) << ui->notices.join(',').toStdString();
        if (!row.createdType) {
            EXPECT_EQ(repo->creations, before);
            EXPECT_FALSE(st().currentTicket);
            // Nothing was created, so there is no ticket whose type, table and line could be
            // checked.
            continue;
        }
        ASSERT_TRUE(st().currentTicket);
        const TicketModel made = there(st().currentTicket->uuid);
        EXPECT_EQ(made.type ? toWire(*made.type) : QString(), *row.createdType);
        // A skipped table, answered as 0, has to end as no table id at all, not as table 0.
        EXPECT_EQ(made.tableId, row.createdTable);
        ASSERT_EQ(lines().size(), 1);
        EXPECT_EQ(lines().at(0).productId, 111);
        EXPECT_EQ(lines().at(0).quantity, 1);
    }
}

// The dine-in road with the real table sheet over a window and the plan of the back office:
// the ticket is created there on the chosen table's table id.
TEST_F(AddFlowTest, DineInAsksForTheTableOnTheSheet) {
    TableRemoteDataSourceImpl tableRemote(*client, [] { return std::optional<qint64>(); });
    TableLocalDataSourceImpl tableLocal(boxes);
    TableRepositoryImpl tableRepo(tableRemote, tableLocal, *network);
    GetTableHierarchyUseCase hierarchy(tableRepo);
    TableNotifier::Sources tableSources;
    // The real table use case over the demo back office, so the card that is clicked later comes
    // from its plan and not from scripted data.
    tableSources.getTableHierarchy = &hierarchy;
    // The sheet below is constructed without arguments; the table notifier is offered to it
    // through the app container.
    state::ProviderContainer container;
    container.overrideWith(tableNotifierProvider, std::make_shared<TableNotifier>(tableSources));
    setAppContainer(&container);
    // Clears the global pointer on each way out, including a failed ASSERT that returns early.
    // Being declared after container, it is destroyed first, so the pointer is gone before the
    // container is.
    struct Back {
        ~Back() { setAppContainer(nullptr); }
    } back;

    test::QuickAnimations quickAnimations;  // transitions and Behaviors run at ten times the speed
    // Declared after the container and its guard, so the window and its items are destroyed while
    // the app container is still set.
    QQuickView view;
    view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    view.resize(360, 640);
    QQmlComponent component(view.engine());
    // An empty item is enough: it only gives the sheet a place in the window to open over.
    component.setData("import QtQuick\nItem {}\n", QUrl(QStringLiteral("qrc:/dine_in_host.qml")));
    std::unique_ptr<QQuickItem> host(qobject_cast<QQuickItem*>(component.create()));
    ASSERT_TRUE(host);
    // This sets the visual parent only. The unique pointer keeps ownership and, declared after the
    // view, deletes the item before the window goes.
    host->setParentItem(view.contentItem());
    host->setSize(QSizeF(360, 640));
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    // Only dine-in is offered, so the type dialog is skipped and the table sheet is the first
    // thing to appear.
    SessionInstitution inst;
    inst.isInTheInstitution = true;
    inst.isTakeaway = false;
    inst.isDelivery = false;
    institution.set(inst);
    TableSelectionSheet sheet;
    // Same sources as the fixture's flow, except for the real sheet and the host item it opens
    // over.
    ProductAddFlow::Sources s;
    s.tickets = store.get();
    s.clients = &selected;
    s.step = &step;
    s.shift = &shift;
    s.institution = &institution;
    s.promotions = promotions.get();
    s.tables = &sheet;
    s.ui = ui;
    s.host = host.get();
    auto dineIn = std::make_shared<ProductAddFlow>(std::move(s));

    // The add can't end before a table is clicked, so it runs detached while the test goes on to
    // play the cashier. The settle call below waits for its end.
    startDetached(dineIn->addProductAsTile(product(QStringLiteral("111"))), QStringLiteral("dine-in add"));
    QQuickItem* card = nullptr;
    // The plan is loaded through the back office after the sheet was asked for, so the card is
    // polled for up to 20 seconds. The lambda also stores the pointer it finds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (card = test::findShown(view.contentItem(), "tableSelectionTable_3")) != nullptr; }, 20000))
        << "the sheet offers the free table 3 of the plan";
    ASSERT_TRUE(test::waitStill(view));  // the sheet's entry
    // Looked up afresh, because the item found during the entry need not be the one shown once the
    // view is still.
    card = test::findShown(view.contentItem(), "tableSelectionTable_3");
    ASSERT_TRUE(card);
    // The centre of the card is mapped to scene coordinates, which are the window's own here, so
    // the click goes through normal event delivery.
    QTest::mouseClick(&view, Qt::LeftButton, {}, card->mapToScene(QPointF(card->width() / 2, card->height() / 2)).toPoint());
    settle();

    EXPECT_TRUE(ui->dialogs.isEmpty()) << "one type offered: no type dialog";
    ASSERT_TRUE(st().currentTicket);
    const TicketModel made = there(st().currentTicket->uuid);
    EXPECT_EQ(made.type ? toWire(*made.type) : QString(), QStringLiteral("in_the_institution"));
    EXPECT_EQ(made.tableId, 3);
    ASSERT_EQ(lines().size(), 1);
    EXPECT_EQ(lines().at(0).productId, 111);
}

// Without an institution no flag is known, and the flow offers every type instead of none. The
// choice is left unset, so the dialog is cancelled and only its offer is checked.
TEST_F(AddFlowTest, AllFlagsMissingOfferAllThreeTypesInOrder) {
    institution.set(std::nullopt);
    ui->type = std::nullopt;
    tap(product(QStringLiteral("111")));
    ASSERT_EQ(ui->offers.size(), 1);
    EXPECT_EQ(ui->offers.at(0),
              (QList<TicketType>{TicketType::IN_THE_INSTITUTION, TicketType::TAKEAWAY, TicketType::DELIVERY}));
}

// Both guards have to act before a dialog, a line or a request, for weighed and plain goods alike.
// The payment step gives a notice, while the filed Z report opens its own dialog.
TEST_F(AddFlowTest, GuardsRefuseBeforeAnything) {
    // With an open ticket in place, a refusal can only come from the guards and not from the lack
    // of a ticket.
    created();
    // Forgets the requests that made the ticket, so any request seen later was caused by a tap.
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
        // Each row sets both the step and the shift, so the guard tried by the first row is lifted
        // again for the second.
        step.set(row.step);
        Shift s;
        s.zReportFiled = row.zReport;
        shift.set(s);
        tap(product(QStringLiteral("131")));  // a weighed one would open a dialog
        tap(product(QStringLiteral("111")));
        // Two products are tapped, so what one tap records is expected twice: {"zReport"} becomes
        // {"zReport", "zReport"}, and an empty list stays empty.
        EXPECT_EQ(ui->dialogs, row.dialogs + (row.dialogs.isEmpty() ? QStringList{} : row.dialogs));
        QStringList twice = row.notices + row.notices;
        EXPECT_EQ(ui->notices, twice);
        EXPECT_TRUE(lines().isEmpty());
        EXPECT_TRUE(requests().isEmpty());
        // The flag is static and so shared by all flows. If a refusal left it set, the next tap
        // would be taken for a double tap and ignored.
        EXPECT_FALSE(ProductAddFlow::addInProgress());
    }
}

// With no ticket to add to and none that may be opened, the refusal comes at the tap, before a
// weight or choice sheet opens; with an open ticket the sheets open as before.
TEST_F(AddFlowTest, NoShiftRefusesBeforeAnySheetOpens) {
    struct Row {
        const char* name;
        const char* product;
        QStringList dialogsWithATicket;
    };
    const Row rows[] = {
        {"weighed goods", "131", {"weight"}},
        {"a required group", "102", {"modifiers"}},
        {"a plain product", "111", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The role may open tickets, as in the other tests; only the shift is taken away, so the
        // notice must name the shift and not the permission.
        SessionContext noShift = sessionOf(true);
        noShift.shift.reset();
        session.set(noShift);
        // The previous row ended with an open ticket, which would let this tap go on to its sheet.
        store->clearCurrentTicket();
        clearRequests();
        ui->dialogs.clear();
        ui->notices.clear();
        tap(product(QString::fromLatin1(row.product)));
        EXPECT_TRUE(ui->dialogs.isEmpty()) << ui->dialogs.join(u',').toStdString();
        EXPECT_EQ(ui->notices, QStringList{kError + QStringLiteral(":sale.noShift")});
        EXPECT_TRUE(requests().isEmpty());

        // Second half of the row: the same product with a shift and an open ticket, to show that
        // the refusal above did not come from the product.
        session.set(sessionOf(true));
        created();
        ui->dialogs.clear();
        // No weight and no modifiers are scripted, so the sheets open and close without a choice
        // and only their opening is compared.
        ui->kilograms.reset();
        ui->modifiers.reset();
        tap(product(QString::fromLatin1(row.product)));
        EXPECT_EQ(ui->dialogs, row.dialogsWithATicket);
    }
}

// The second call must end by itself while the first still waits, and it must leave no dialog,
// line or notice of its own behind that would change the result.
TEST_F(AddFlowTest, ADoubleTapAddsOnce) {
    created();
    Latch gate;
    // Closed for now, so the first dialog stays open until the test says otherwise.
    ui->gate = &gate;
    ui->modifiers = QList<SelectedModifier>{{QStringLiteral("221"), QStringLiteral("Regular"), QStringLiteral("13"),
                                              QStringLiteral("Size"), 0, std::nullopt, std::nullopt, 1}};
    // The first tap waits in its dialog; the second finds the flow running.
    auto first = flow->addProductAsTile(product(QStringLiteral("102")));
    QCoreApplication::processEvents();
    EXPECT_TRUE(ProductAddFlow::addInProgress());
    // Returns although the gate is still closed, which shows that the second call does not queue
    // behind the first.
    EXPECT_FALSE(test::runVoid(flow->addProductAsTile(product(QStringLiteral("102")))));
    gate.open();
    EXPECT_FALSE(test::runVoid(std::move(first)));
    // Checked before settle, so the flag is already clear while the confirmed add may still be
    // waiting for its turn. It guards the time of the dialog, not the whole add.
    EXPECT_FALSE(ProductAddFlow::addInProgress()) << "cleared when the dialog closed";
    settle();
    EXPECT_EQ(ui->dialogs, QStringList{"modifiers"});
    ASSERT_EQ(lines().size(), 1);
    EXPECT_EQ(lines().at(0).productId, 102);
    ASSERT_EQ(lines().at(0).modifiers.size(), 1);
    // The dialog hands over the modifier id as the text "221"; on the line it is the number 221.
    EXPECT_EQ(lines().at(0).modifiers.at(0).modifierId, 221);
}

// Tells which property of a product picks the dialog, and what quantity and unit the line gets
// from it.
TEST_F(AddFlowTest, WhichDialogOpens) {
    ProductModel weighedWithRequiredGroups = product(QStringLiteral("131"));
    // No such product is looked up ready-made, so the required groups of 102 are put on the
    // weighed product 131 to see which dialog wins.
    weighedWithRequiredGroups.modifierGroups = product(QStringLiteral("102")).modifierGroups;
    ASSERT_TRUE(needsModifiersDialog(weighedWithRequiredGroups));
    ProductModel weightTypeOnly = product(QStringLiteral("132"));  // amount "weight", flag false
    ASSERT_FALSE(weightTypeOnly.isWeightGoods);
    struct Row {
        const char* name;
        ProductModel product;
        QStringList dialogs;
        qint64 quantity;  // of the line added, closed without a choice: no line
        QString amountType;
    };
    // A weight of 0.25 kg becomes a line of 250 "gr". For the modifiers dialog the quantity is the
    // 2 it confirms, and a product added without a dialog gets 1 and ignores both scripted values.
    const Row rows[] = {
        {"weighed goods", product(QStringLiteral("131")), {"weight"}, 250, "gr"},
        {"weighed goods with required groups: the weight dialog only", weighedWithRequiredGroups, {"weight"}, 250, "gr"},
        {"a required group", product(QStringLiteral("102")), {"modifiers"}, 2, "piece"},
        {"only optional groups: added at once", product(QStringLiteral("101")), {}, 1, "piece"},
        {"weight amount without the flag: as a piece", weightTypeOnly, {}, 1, "piece"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh ticket per row, so the size check below can expect exactly one line.
        created();
        ui->dialogs.clear();
        ui->kilograms = 0.25;
        // Set but empty: the dialog is confirmed without modifiers, so a line is still expected.
        ui->modifiers = QList<SelectedModifier>{};
        ui->quantity = 2;
        tap(row.product);
        EXPECT_EQ(ui->dialogs, row.dialogs);
        ASSERT_EQ(lines().size(), 1);
        EXPECT_EQ(lines().at(0).quantity, row.quantity);
        EXPECT_EQ(lines().at(0).amountType, row.amountType);
        // The expected price comes from the flow's own method, so the row checks that the line
        // carries that price and doesn't depend on a figure from the catalogue.
        EXPECT_DOUBLE_EQ(lines().at(0).price, flow->_ticketLinePrice(row.product));
        EXPECT_TRUE(lines().at(0).modifiers.isEmpty());
    }

    // A dialog closed without a choice adds nothing.
    created();
    // From here both dialogs close without a choice, unlike the empty list used in the rows above.
    ui->kilograms.reset();
    ui->modifiers.reset();
    tap(product(QStringLiteral("131")));
    tap(product(QStringLiteral("102")));
    EXPECT_TRUE(lines().isEmpty());
}

// For each of the three statuses the next product must open a new ticket instead of going onto the
// old one.
TEST_F(AddFlowTest, AClosedTicketCountsAsNone) {
    for (TicketStatus status : {TicketStatus::COMPLETED, TicketStatus::PAID, TicketStatus::CANCELED}) {
        SCOPED_TRACE(static_cast<int>(status));
        const TicketModel old = created();
        // The status is changed in a copy of the state that is then set on the store, which puts
        // the ticket in any status without going through a payment or a cancellation.
        TicketState s = st();
        s.currentTicket->status = status;
        openStore->setState(s);
        tap(product(QStringLiteral("111")));
        ASSERT_TRUE(st().currentTicket);
        // A different uuid shows that a new ticket was made; the single line below belongs to that
        // ticket.
        EXPECT_NE(st().currentTicket->uuid, old.uuid);
        EXPECT_EQ(lines().size(), 1);
    }
}

// Both halves start without a ticket and with the same client selected, so the kind of product is
// the only difference.
TEST_F(AddFlowTest, TheClientIsClearedForPieceGoodsOnly) {
    ClientModel guest;
    guest.id = 7;
    guest.name = QStringLiteral("Iryna");
    ui->kilograms = 0.1;
    // No ticket uuid is passed, because the client is chosen before any ticket exists.
    selected.selectClient(guest, std::nullopt);
    tap(product(QStringLiteral("131")));
    EXPECT_EQ(selected.state().selectedClient, guest) << "a weighed product keeps the client";
    ASSERT_TRUE(st().currentTicket);

    // Removes the ticket made for the weighed product. The client stays selected, so the piece
    // product meets the same starting point.
    openStore->setState(TicketState{});
    tap(product(QStringLiteral("111")));
    EXPECT_EQ(selected.state().selectedClient, std::nullopt) << "a piece product clears it";
}

// Three failures at different depths: creation fails, the role forbids it, or the line is added
// but its modifiers are not. The first two leave no ticket; the last keeps the line.
TEST_F(AddFlowTest, FailuresAreTold) {
    // Creation refused: no line, an error notice.
    repo->failCreation = true;
    tap(product(QStringLiteral("111")));
    EXPECT_EQ(ui->notices, QStringList{kError + ":ticket.errorCreating"});
    EXPECT_FALSE(st().currentTicket);
    // Lifted again so that the next case can only fail because of the role.
    repo->failCreation = false;

    // A role that may not open tickets: said before any choice, nothing made.
    session.set(sessionOf(false));
    ui->notices.clear();
    // The count must stay the same, which shows that the refusal comes before creation is tried.
    const int creations = repo->creations;
    tap(product(QStringLiteral("111")));
    EXPECT_EQ(ui->notices, QStringList{kError + ":permissions.noManageTicket"});
    EXPECT_EQ(repo->creations, creations);
    EXPECT_FALSE(st().currentTicket);
    session.set(sessionOf(true));
    ui->notices.clear();

    // Modifiers that the back office refuses: the line stays, a warning.
    created();
    ui->notices.clear();
    // Answers 422 only to POST requests whose path ends in /modifiers/bulk, so the request that
    // adds the line itself still goes through.
    backoffice.hook("POST", QStringLiteral("refuse"),
                    QJsonObject{{"routes", QJsonArray{QJsonObject{
                                               {"method", "POST"}, {"path", "/modifiers/bulk$"}, {"status", 422}}}}});
    ui->modifiers = QList<SelectedModifier>{{QStringLiteral("13"), QStringLiteral("Large"), QStringLiteral("13"),
                                              QStringLiteral("Size"), 20, std::nullopt, std::nullopt, 1}};
    tap(product(QStringLiteral("102")));
    ASSERT_EQ(lines().size(), 1);
    // The refused modifier must not stay on the line either, or the screen would show something
    // the back office does not have.
    EXPECT_TRUE(lines().at(0).modifiers.isEmpty());
    EXPECT_EQ(ui->notices, QStringList{kWarning + ":modifiers.errorAdding"});
    // The add flag must also be clear after a failure, or later taps would be dropped.
    EXPECT_FALSE(ProductAddFlow::addInProgress());
}

// ---- suggestions ----

TEST(Suggestions, TheKeyHoldsTheDistinctProductsInOrderAndTheClient) {
    struct Row {
        const char* name;
        QList<qint64> products;
        std::optional<qint64> client;
        QString productIds;
        bool empty;
    };
    // From {40, 7, 12, 7} the repeat is dropped and the rest sorted as numbers, giving "7,12,40".
    // Tickets with the same products therefore share a key whatever the order of their lines.
    // Sorting as text would put 100 before 9.
    const Row rows[] = {
        {"repeats and order", {40, 7, 12, 7}, std::nullopt, "7,12,40", false},
        {"client only", {}, 501, "", false},
        {"neither", {}, std::nullopt, "", true},
        {"both", {5, 5}, 3, "5", false},
        {"numeric, not text order", {100, 9}, std::nullopt, "9,100", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const SuggestionsKey key = suggestionsKey(row.products, row.client);
        EXPECT_EQ(key.productIds, row.productIds);
        EXPECT_EQ(key.clientId, row.client);
        // A key is empty only when it has neither products nor a client; a client alone is enough
        // for a question.
        EXPECT_EQ(key.isEmpty(), row.empty);
    }
}

// A bad id or a wrong container refuses the whole answer, even if other items are good. A title or
// count of the wrong type only falls back to its default.
TEST(Suggestions, AnAnswerIsReadWholeOrNotAtAll) {
    // The defaults, an empty title and a count of 0, are the values expected when an answer leaves
    // these fields out or gives them in a wrong type.
    const auto item = [](qint64 id, const char* title = "", qint64 times = 0) {
        return SuggestedProduct{id, QString::fromUtf8(title), times};
    };
    struct Row {
        const char* name;
        const char* body;
        std::optional<Suggestions> read;  // none: refused
    };
    // Fractions are cut, not rounded: id 12.9 is read as 12 and a count of 2.7 as 2. A missing
    // "postoyannyj" is read as no value, while one without "tovary" is read as an empty list, and
    // the two compare as different.
    const Row rows[] = {
        {"both lists", R"({"vmeste":[{"id":12,"title":"Tea","raz":3},{"id":40}],"postoyannyj":{"tovary":[{"id":7}]}})",
         Suggestions{{item(12, "Tea", 3), item(40)}, QList<SuggestedProduct>{item(7)}}},
        {"fractions cut", R"({"vmeste":[{"id":12.9,"raz":2.7}]})", Suggestions{{item(12, "", 2)}, std::nullopt}},
        {"an empty map", "{}", Suggestions{}},
        {"regular products without a list", R"({"postoyannyj":{}})", Suggestions{{}, QList<SuggestedProduct>{}}},
        {"odd title and count", R"({"vmeste":[{"id":5,"title":7,"raz":"x"}]})", Suggestions{{item(5)}, std::nullopt}},
        {"a text id", R"({"vmeste":[{"id":"12"},{"id":40}]})", std::nullopt},
        {"no id", R"({"vmeste":[{"title":"Tea"}]})", std::nullopt},
        {"a bad id among the regular products", R"({"postoyannyj":{"tovary":[{"id":null}]}})", std::nullopt},
        {"an item that is no map", R"({"vmeste":[5]})", std::nullopt},
        {"a map instead of a list", R"({"vmeste":{"id":5}})", std::nullopt},
        {"a list instead of a map", R"([{"id":5}])", std::nullopt},
        {"null", "null", std::nullopt},
        {"a text", R"("vmeste")", std::nullopt},
        {"nothing", "", std::nullopt},
        {"not JSON", "{vmeste", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Stays unset if the reader throws, which is how a refused row is written in the table.
        // Only FormatException is caught, so another kind of exception fails the test.
        std::optional<Suggestions> read;
        try {
            read = SuggestionsApi::fromAnswer(QByteArray(row.body));
        } catch (const FormatException&) {
        }
        EXPECT_EQ(read, row.read);
    }
}

TEST(Suggestions, OnlyCatalogueProductsOpenToTheCashierAreOffered) {
    QList<ProductModel> catalogue;
    for (const char* id : {"7", "12", "40"}) {
        ProductModel p;
        p.id = QString::fromLatin1(id);
        catalogue << p;
    }
    // Of these four, 99 is not in the catalogue and 12 is closed, which leaves 40 and 7 with their
    // counts. They keep the order of the suggestions, not that of the catalogue, where 7 comes
    // first.
    const QList<SuggestedProduct> suggestions{{40, "", 2}, {99, "Gone", 0}, {12, "", 0}, {7, "", 5}};
    QStringList shown;
    for (const MenuSuggestion& t : inMenu(suggestions, catalogue, {QStringLiteral("12")})) shown << t.product.id + u':' + QString::number(t.times);
    EXPECT_EQ(shown, (QStringList{"40:2", "7:5"}));
    EXPECT_TRUE(inMenu(suggestions, catalogue, {"7", "12", "40"}).isEmpty());
}

// The bar over the rig's ticket store, catalogue and promotions, asking the demo back office.
class SuggestionsTest : public AddFlowTest {
protected:
    // Adds the suggestions loader and the client used by the tests. The bar itself is left to
    // openBar, so a test can choose what state it opens on.
    void SetUp() override {
        AddFlowTest::SetUp();
        if (HasFatalFailure()) return;
        api = std::make_unique<SuggestionsApi>(*client);
        // The family calls this loader for a key it needs. Running it as a detached task lets
        // settle wait for the answer as it does for an add.
        family = std::make_unique<TicketSuggestions>([this](const SuggestionsKey& k, TicketSuggestions::Completer done) {
            startDetached(loadSuggestions(*api, k, std::move(done)), QStringLiteral("suggestions"));
        });
        regular.id = 501;
        regular.name = QStringLiteral("Iryna");
    }
    // The bar goes first, because it holds plain pointers to the store and the catalogue, which
    // have to be alive while it is destroyed.
    void TearDown() override {
        bar.reset();
        AddFlowTest::TearDown();
    }
    // Opens the bar on the current state of the fixture. The new bar is built before the old one
    // is released by the assignment, so a caller that wants the old answer dropped first has to
    // reset bar itself.
    SuggestionsBarController& openBar() {
        SuggestionsBarController::Sources s;
        s.tickets = store.get();
        s.step = &step;
        s.clients = &selected;
        s.suggestions = family.get();
        s.catalogue = catalogue.get();
        s.promotions = promotions.get();
        s.currency = &currency;
        s.flow = flow;
        bar = std::make_unique<SuggestionsBarController>(std::move(s));
        return *bar;
    }
    // The queries the back office received, "products|client" with "-" for a missing one.
    QStringList queries() {
        QStringList seen;
        // The list grows through the whole test, so checks look at its last entry or at how much
        // its size has changed.
        for (const QJsonValue& q : backoffice.hook("GET", QStringLiteral("suggestions"))["queries"].toArray()) {
            const auto part = [](const QJsonValue& v) { return v.isString() ? v.toString() : QStringLiteral("-"); };
            seen << part(q["products"]) + u'|' + part(q["client"]);
        }
        return seen;
    }
    static QStringList ids(const QList<MenuSuggestion>& row) {
        QStringList found;
        for (const MenuSuggestion& t : row) found << t.product.id;
        return found;
    }
    // The kinds come in the order of the rows, so a comparison with a list checks the order as
    // well.
    QStringList kinds() const {
        QStringList found;
        for (const QVariant& row : bar->rows()) found << row.toMap().value("kind").toString();
        return found;
    }
    // Gives an empty string if the row or the chip is missing, so a comparison with a price then
    // fails instead of passing unnoticed.
    QString chipPrice(const QString& kind, const QString& id) const {
        for (const QVariant& row : bar->rows()) {
            if (row.toMap().value("kind") != kind) continue;
            for (const QVariant& chip : row.toMap().value("chips").toList())
                if (chip.toMap().value("id") == id) return chip.toMap().value("price").toString();
        }
        return {};
    }

    std::unique_ptr<SuggestionsApi> api;
    std::unique_ptr<TicketSuggestions> family;
    std::unique_ptr<SuggestionsBarController> bar;
    state::ValueNotifier<QString> currency{QStringLiteral("$")};
    ClientModel regular;
};

// One bar lives through a chain of changes, and each step builds on the one before. The recorded
// queries show when a change leads to a request and when the bar manages without one.
TEST_F(SuggestionsTest, TheBarFollowsTheTicketTheClientAndThePanel) {
    SuggestionsBarController& b = openBar();
    // No key at all, which differs from the empty key that a ticket without lines and client gives
    // below.
    EXPECT_FALSE(b.key()) << "no ticket: nothing asked";

    const TicketModel ticket = created();
    settle();
    ASSERT_TRUE(b.key());
    EXPECT_TRUE(b.key()->isEmpty());
    EXPECT_TRUE(b.rows().isEmpty());
    EXPECT_TRUE(queries().isEmpty()) << "no lines and no client: no request";

    // A client alone: only "client" is sent; only the regular row shows.
    selected.selectClient(regular, ticket.uuid);
    settle();
    EXPECT_EQ(queries(), QStringList{"-|501"});
    EXPECT_EQ(kinds(), QStringList{"postoyannyj"});
    EXPECT_EQ(ids(b.regular()), (QStringList{"102", "121", "112"}));

    // A line and the client: both rows, the regular one first.
    const std::optional<QString> croissant = add(121, 1, 50);
    ASSERT_TRUE(croissant);
    settle();
    // The key now holds both parts: product 121 of the new line and client 501.
    EXPECT_EQ(queries().last(), "121|501");
    EXPECT_EQ(kinds(), (QStringList{"postoyannyj", "vmeste"}));
    EXPECT_EQ(ids(b.together()), (QStringList{"101", "111"}));
    // The tea is 10 % off today: its chip shows the promotion's price, not the catalogue's.
    EXPECT_EQ(chipPrice("vmeste", "111"), toCurrency(36));
    EXPECT_EQ(chipPrice("vmeste", "101"), toCurrency(45));
    EXPECT_EQ(chipPrice("postoyannyj", "112"), toCurrency(40.5));
    // Another currency redraws the prices.
    const QString dollars = chipPrice("vmeste", "111");
    // The service has to change before the holder does: setting currency is what tells the bar,
    // which then formats the prices with what the service holds at that moment.
    currencyService().updateFromTimezone(QStringLiteral("Europe/Kyiv"));
    currency.set(currencyService().symbol());
    EXPECT_NE(chipPrice("vmeste", "111"), dollars);
    EXPECT_EQ(chipPrice("vmeste", "111"), toCurrency(36));
    // The service is shared beyond this test, so its default is put back, which also shows that
    // the first prices return.
    currencyService().updateFromTimezone(QString());
    currency.set(currencyService().symbol());
    EXPECT_EQ(chipPrice("vmeste", "111"), dollars);

    // Lines alone: only "products" is sent; an answer without regular products has no such row.
    selected.clearSelectedClient(ticket.uuid);
    settle();
    EXPECT_EQ(queries().last(), "121|-");
    EXPECT_EQ(kinds(), QStringList{"vmeste"});

    // Another quantity or the same product again keeps the key: no request.
    const int asked = int(queries().size());
    // With quantity 3 and then a second add of 121, the distinct products are still just 121, so
    // the key does not change.
    EXPECT_TRUE(change(3, *croissant));
    ASSERT_TRUE(add(121, 1, 50));
    settle();
    EXPECT_EQ(queries().size(), asked);

    // A product closed for the cashier is never offered.
    catalogue->rememberClosed({111});
    EXPECT_EQ(ids(b.together()), QStringList{"101"});
    // Reopening the product brings it back without settle in between. The count of asked + 1
    // further down confirms that neither change sent a request.
    catalogue->rememberClosed({});
    EXPECT_EQ(ids(b.together()), (QStringList{"101", "111"}));

    // The payment step hides the bar and lets the answer go; back on the order, it asks again.
    const SuggestionsKey key = *b.key();
    step.set(TicketPanelStep::stepTwo);
    EXPECT_TRUE(b.rows().isEmpty());
    EXPECT_FALSE(b.key());
    // With no watcher the kept answer is let go, which is why the return to stepOne costs one more
    // request although the key is the same.
    EXPECT_FALSE(family->isWatched(key));
    step.set(TicketPanelStep::stepOne);
    settle();
    EXPECT_EQ(queries().size(), asked + 1);
    EXPECT_EQ(kinds(), QStringList{"vmeste"});

    // A closed ticket shows nothing.
    TicketState closed = st();
    // Only the status changes; the lines stay, so it is the closed ticket that empties the bar.
    closed.currentTicket->status = TicketStatus::COMPLETED;
    openStore->setState(closed);
    EXPECT_TRUE(b.rows().isEmpty());
    EXPECT_FALSE(b.key());
}

// A chip goes through the same flow as a product card, so the dialogs, the price and the guards
// are the same for both.
TEST_F(SuggestionsTest, AChipAddsItsProductAsItsCardDoes) {
    SuggestionsBarController& b = openBar();
    created();
    // Product 102 is put on directly through the rig, without its modifiers dialog, so the list of
    // dialogs starts empty.
    ASSERT_TRUE(add(102, 1, 65));
    settle();
    ASSERT_EQ(ids(b.together()), (QStringList{"121", "131"}));

    // Weighed goods: the weight dialog first.
    ui->kilograms = 0.25;
    b.tap(QStringLiteral("131"));
    settle();
    // Exactly one dialog has been recorded, so the chip of weighed goods did not skip the question
    // or ask twice.
    EXPECT_EQ(ui->dialogs, QStringList{"weight"});
    ASSERT_EQ(lines().size(), 2);
    EXPECT_EQ(lines().at(1).productId, 131);
    // The scripted 0.25 kg arrives as 250 grams, as it does from the product card.
    EXPECT_EQ(lines().at(1).quantity, 250);

    // The bar follows the new line; a piece product goes on at once, at its price for the ticket.
    ASSERT_EQ(ids(b.together()), (QStringList{"121", "101", "112"}));
    b.tap(QStringLiteral("112"));
    settle();
    ASSERT_EQ(lines().size(), 3);
    EXPECT_EQ(lines().at(2).productId, 112);
    EXPECT_DOUBLE_EQ(lines().at(2).price, 40.5);

    // An id that no chip shows adds nothing.
    b.tap(QStringLiteral("999"));
    // Product 102 exists and is on the ticket, but the bar does not offer it, so being in the
    // catalogue is not enough for a tap to count.
    b.tap(QStringLiteral("102"));
    settle();
    EXPECT_EQ(lines().size(), 3);
}

// Suggestions are an extra, so a failed or useless answer leaves the bar empty without a warning
// or an error in the log.
TEST_F(SuggestionsTest, AnswersThatCannotBeShownShowNoBarAndSayNothing) {
    created();
    ASSERT_TRUE(add(101, 1, 45));
    struct Row {
        const char* name;
        QJsonObject rule;
    };
    // Makes a rule that answers the suggestions request with the given body. The text is parsed
    // because the rule needs a JSON value, and an array and an object are wrapped differently.
    const auto answer = [](const char* body) {
        return QJsonObject{{"method", "GET"}, {"path", "^/suggestions$"}, {"status", 200},
                           {"body", QJsonDocument::fromJson(body).isArray() ? QJsonValue(QJsonDocument::fromJson(body).array())
                                                                             : QJsonValue(QJsonDocument::fromJson(body).object())}};
    };
    const Row rows[] = {
        {"an item with a text id", answer(R"({"vmeste":[{"id":"121"},{"id":111}]})")},
        {"an item without id", answer(R"({"vmeste":[{"title":"Croissant"}]})")},
        {"a list instead of a map", answer(R"([{"id":121}])")},
        {"only products the catalogue lacks", answer(R"({"vmeste":[{"id":999}],"postoyannyj":{"tovary":[{"id":998}]}})")},
        {"an error status", QJsonObject{{"method", "GET"}, {"path", "^/suggestions$"}, {"status", 500}}},
        {"an empty answer", QJsonObject{{"method", "GET"}, {"path", "^/suggestions$"}, {"status", 200}, {"empty", true}}},
        {"no answer at all", QJsonObject{{"method", "GET"}, {"path", "^/suggestions$"}, {"drop", true}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        backoffice.hook("POST", QStringLiteral("refuse"), QJsonObject{{"routes", QJsonArray{row.rule}}});
        // Drops earlier requests, so the list read below holds only what this bar has asked.
        clearRequests();
        // Starts before the bar opens, so that lines written while it loads are caught too.
        test::LogCapture log;
        SuggestionsBarController& b = openBar();
        settle();
        // A connection dropped unanswered is tried once more by the shared client.
        const QStringList asked = requests(false);
        // Without this check a bar that did not ask at all would pass the row.
        EXPECT_FALSE(asked.isEmpty());
        // Compares the count with the size instead of with 1, so a repeated request is accepted
        // but a request to another path is not.
        EXPECT_EQ(asked.count(QStringLiteral("GET /suggestions")), asked.size());
        EXPECT_TRUE(b.rows().isEmpty());
        EXPECT_TRUE(b.together().isEmpty());
        // The shared client writes its own line per request; the bar adds none.
        QStringList said;
        for (const QString& line : log.lines())
            if (!line.startsWith(QLatin1String("AuthInterceptor:"))) said << line;
        EXPECT_TRUE(said.isEmpty()) << said.join(u'\n').toStdString();
        EXPECT_FALSE(log.levels().contains(Logger::Level::Warning));
        EXPECT_FALSE(log.levels().contains(Logger::Level::Error));
        // Releases the answer before the next row. With the ticket unchanged the key is the same,
        // and a bar opened while the old one is still watching could be given the previous answer.
        bar.reset();
        settle();
    }
    // The hooks are ended after the last row, since each row puts its own rule in place.
    endHooks();
}

// The bar as the products tab shows it, over a container holding the rig's holders.
TEST_F(SuggestionsTest, TheBarOnScreen) {
    const TicketModel ticket = created();
    ASSERT_TRUE(add(121, 1, 50));
    // A name that looks like markup is shown as it is.
    backoffice.hook("POST", QStringLiteral("catalogue"),
                    QJsonObject{{"add", QJsonArray{QJsonObject{{"id", 141}, {"title", "<b>Oat</b> cookie with a very long name"},
                                                               {"price", 30}, {"category_id", 4}}}}});
    // Product 141 has just been added in the back office. Without loading the catalogue again it
    // would be unknown here, and the bar would leave its chip out.
    ASSERT_FALSE(test::runVoid(catalogue->loadProducts(nullptr)));
    selected.selectClient(regular, ticket.uuid);
    // A fixed answer, so that both rows and the chip of product 141 are certain to appear whatever
    // the ticket holds.
    backoffice.hook("POST", QStringLiteral("refuse"),
                    QJsonObject{{"routes", QJsonArray{QJsonObject{
                                               {"method", "GET"}, {"path", "^/suggestions$"}, {"status", 200},
                                               {"body", QJsonObject{{"vmeste", QJsonArray{QJsonObject{{"id", 141}},
                                                                                          QJsonObject{{"id", 101}},
                                                                                          QJsonObject{{"id", 111}},
                                                                                          QJsonObject{{"id", 131}}}},
                                                         {"postoyannyj", QJsonObject{{"tovary", QJsonArray{
                                                                                         QJsonObject{{"id", 102}},
                                                                                         QJsonObject{{"id", 112}}}}}}}}}}}});

    state::ProviderContainer container;
    // Wraps an object owned by the fixture in a shared pointer whose deleter does nothing. The
    // container can then hold it without deleting it, but must not be used after the fixture is
    // gone.
    const auto borrowed = [](auto& object) { return std::shared_ptr<std::remove_reference_t<decltype(object)>>(&object, [](auto*) {}); };
    // Written out instead of using borrowed, because the provider takes the base type, not the
    // type of the member.
    container.overrideWith(ticketProvider, std::shared_ptr<TicketNotifier>(store.get(), [](auto*) {}));
    container.overrideWith(suggestionsProvider, borrowed(*family));
    container.overrideWith(ticketPanelStepProvider, borrowed(step));
    container.overrideWith(clientProvider, std::shared_ptr<ClientHolder>(&selected, [](auto*) {}));
    container.overrideWith(productProvider, borrowed(*catalogue));
    container.overrideWith(promotionsProvider, std::shared_ptr<state::StateNotifier<QList<Promotion>>>(promotions.get(), [](auto*) {}));
    // Hides the fixture's member of the same name; here the container gets a holder that it shares
    // in owning.
    auto currency = std::make_shared<state::ValueNotifier<QString>>(QStringLiteral("$"));
    container.overrideWith(currencySymbolProvider, std::shared_ptr<state::StateNotifier<QString>>(currency));
    container.overrideWith(currentShiftProvider, std::shared_ptr<SessionPart<Shift>>(&shift, [](auto*) {}));
    container.overrideWith(currentInstitutionProvider,
                           std::shared_ptr<SessionPart<SessionInstitution>>(&institution, [](auto*) {}));
    container.overrideWith(tableSelectionProvider, std::shared_ptr<TableSelection>(&tables, [](auto*) {}));
    setAppContainer(&container);

    QStringList warnings;
    // A message handler is a plain function pointer, so its lambda can't capture the list. The
    // static pointer gives it a way to reach the local one.
    static QStringList* sink = nullptr;
    sink = &warnings;
    // Debug and info messages are passed over; the rest is collected. The previous handler is not
    // called meanwhile, but it is kept so that it can be put back.
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& m) {
        if (type != QtDebugMsg && type != QtInfoMsg && sink) *sink << m;
    });
    for (const test::Look& look : test::kLooks) {
        switchLocale(QString::fromLatin1(look.locale));
        for (const QSize size : {QSize(360, 640), QSize(1280, 720)}) {
            const QString name = QStringLiteral("suggestions_bar_%1_%2").arg(look.name).arg(size.width());
            SCOPED_TRACE(name.toStdString());
            test::QuickAnimations quickAnimations;  // transitions and Behaviors run at ten times the speed
            // A new view for each look and size, so neither the theme nor the layout is carried
            // over inside the window.
            QQuickView view;
            view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
            installQmlTranslations(*view.engine());
            view.resize(size);
            test::mirrorLikeTheRootView(view);
            QQmlComponent component(view.engine());
            // The theme is set from inside the QML, mode 2 for a dark look and mode 1 for a light
            // one, and the bar gets a margin of 12 on each side.
            component.setData(QByteArray("import QtQuick\nimport Quenla\nRectangle { color: Theme.background\n") +
                                  (look.dark ? "Component.onCompleted: Theme.setMode(2)\n" : "Component.onCompleted: Theme.setMode(1)\n") +
                                  "SuggestionsBar { x: 12; y: 12; width: parent.width - 24 } }\n",
                              QUrl(QStringLiteral("qrc:/suggestions_host.qml")));
            std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem*>(component.create()));
            ASSERT_TRUE(root) << component.errorString().toStdString();
            root->setParentItem(view.contentItem());
            root->setSize(size);
            view.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
            // The rows come only after the suggestions are answered, so the first one is waited
            // for; the other is part of the same answer.
            ASSERT_TRUE(QTest::qWaitFor([&] { return test::findShown(view.contentItem(), "ryadPodskazok_vmeste"); }, 20000));
            EXPECT_TRUE(test::findShown(view.contentItem(), "ryadPodskazok_postoyannyj"));
            ASSERT_TRUE(test::waitStill(view));
            // Both rows are looked up after the view has come to rest, so the positions compared
            // are final ones.
            QQuickItem* regular = test::findShown(view.contentItem(), "ryadPodskazok_postoyannyj");
            QQuickItem* together = test::findShown(view.contentItem(), "ryadPodskazok_vmeste");
            EXPECT_LT(regular->mapToScene({0, 0}).y(), together->mapToScene({0, 0}).y()) << "regular products first";
            QQuickItem* markup = test::findShown(view.contentItem(), "podskazka_vmeste_141");
            ASSERT_TRUE(markup);
            const QQuickItem* text = test::findShown(markup, "podskazkaText");
            ASSERT_TRUE(text);
            // The tags must be in the text as typed. The chip joins the title and the price of 30
            // with a middle dot.
            EXPECT_EQ(text->property("text").toString(), "<b>Oat</b> cookie with a very long name · " + toCurrency(30));
            const QStringList faults = test::screenFaults(view);
            EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
            test::saveScreenshot(view, name);
        }
    }
    // The locale is shared by the whole program, so it is put back before the last window and for
    // the tests that follow.
    switchLocale(kFallbackLocale);

    // A tap on the screen adds the product through the tab's own flow.
    {
        test::QuickAnimations quickAnimations;  // transitions and Behaviors run at ten times the speed
        QQuickView view;
        view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        view.resize(1280, 720);
        QQmlComponent component(view.engine());
        component.setData("import QtQuick\nimport Quenla\nRectangle { SuggestionsBar { width: parent.width } }\n",
                          QUrl(QStringLiteral("qrc:/suggestions_tap.qml")));
        std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem*>(component.create()));
        ASSERT_TRUE(root) << component.errorString().toStdString();
        root->setParentItem(view.contentItem());
        root->setSize(QSize(1280, 720));
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        ASSERT_TRUE(QTest::qWaitFor([&] { return test::findShown(view.contentItem(), "podskazka_vmeste_101"); }, 20000));
        QQuickItem* chip = test::findShown(view.contentItem(), "podskazka_vmeste_101");
        // Clicks the middle of the chip, with its position mapped from the item to the window.
        QTest::mouseClick(&view, Qt::LeftButton, {}, chip->mapToScene({chip->width() / 2, chip->height() / 2}).toPoint());
        settle();
        // The first line is product 121 from the start of the test; the click adds the second.
        ASSERT_EQ(lines().size(), 2);
        EXPECT_EQ(lines().at(1).productId, 101);
    }
    // The old handler is restored before sink is cleared, and both before the local list goes out
    // of scope, so no later message is written to a list that no longer exists.
    qInstallMessageHandler(previous);
    sink = nullptr;
    // The container is a local object, so the global pointer to it has to be cleared before the
    // function ends.
    setAppContainer(nullptr);
    // Checked at the very end, so that it covers all the looks and sizes as well as the window
    // that was clicked.
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
}

}  // namespace
}  // namespace quenla
