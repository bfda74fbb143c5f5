// The sale from a confirmed payment to its one closing notice, against real peers: the ticket
// store, the loyalty and fiscal holders against the demo back office, the printer holder over a
// raw-TCP fake printer (its bytes read back as text), the terminal holder over a fake SSI
// terminal, and the fake clock for the fiscal waits.
#include "tickets/repository/ticket_repository_test_support.h"

#include "escpos_dump.h"
#include "core/utils/detached_task.h"
#include "core/di/service_locator.h"
#include "core/localization/localization.h"
#include "core/utils/ticket_utils.h"
#include "core/config/config.h"
#include "core/routing/app_router.h"
#include "presentation/providers/fiscal_resend_provider.h"
#include "presentation/providers/payment/ticket_payments_provider.h"
#include "presentation/providers/payment/tips_provider.h"
#include "presentation/providers/suggestions_provider.h"
#include "services/images/image_cache.h"
#include "data/datasources/remote/client_remote_data_source.h"
#include "data/datasources/remote/loyalty_remote_data_source.h"
#include "data/datasources/remote/payment_method_remote_data_source.h"
#include "presentation/providers/client_provider.h"
#include "presentation/providers/fiscal_receipt_provider.h"
#include "presentation/providers/loyalty_provider.h"
#include "presentation/providers/paid_online_tickets.h"
#include "presentation/providers/payment/payment_memo.h"
#include "presentation/providers/payment/certificate_provider.h"
#include "presentation/providers/payment/payment_methods_provider.h"
#include "presentation/providers/pos_terminal_provider.h"
#include "presentation/providers/printer_provider.h"
#include "presentation/providers/product_provider.h"
#include "presentation/providers/promotions_provider.h"
#include "presentation/providers/qr_provider.h"
#include "presentation/providers/session_provider.h"
#include "presentation/providers/session_source_provider.h"
#include "presentation/providers/table_provider.h"
#include "presentation/providers/ticket/ticket_provider.h"
#include "presentation/providers/ticket_panel_openers.h"
#include "presentation/providers/ticket_panel_step_provider.h"
#include "presentation/providers/app_container.h"
#include "presentation/screens/products/scan_handler.h"
#include "presentation/screens/tickets/tickets_tab_controller.h"
#include "presentation/screens/terminals/pos_terminal_payment_controller.h"
#include "presentation/widgets/common/toast_notification.h"
#include "presentation/widgets/ticket_panel/add_client_modal_controller.h"
#include "presentation/widgets/ticket_panel/certificate_dialog_controller.h"
#include "presentation/widgets/ticket_panel/payment_step_model.h"
#include "presentation/widgets/ticket_panel/taken_twice_controller.h"
#include "presentation/widgets/ticket_panel/ticket_completed_state_controller.h"
#include "presentation/widgets/ticket_panel/ticket_panel_actions.h"
#include "presentation/widgets/ticket_panel/ticket_panel_controller.h"
#include "presentation/widgets/ticket_panel/ticket_panel_menu.h"
#include "presentation/widgets/ticket_panel/ticket_step_one_controller.h"
#include "services/printing/network_printer_transport.h"
#include "services/printing/pool_rig.h"
#include "support/log_capture.h"
#include "support/backoffice_catalogue.h"
#include "support/backoffice_process.h"
#include "support/fake_clock.h"
#include "support/fake_printer.h"
#include "support/memory_printer_store.h"
#include "support/notice_log.h"
#include "support/open_shift.h"
#include "support/screen_checks.h"
#include "support/waits.h"
#include "terminals/fake_bank_terminal.h"
#include "terminals/fake_ssi_terminal.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace quenla {
namespace {

using namespace test;

const QString kToken = QStringLiteral("sale-road-test-token");
constexpr qint64 kClient = 501;  // the demo's client with 5000 points
// A client of the demo back office with a personal discount of 10 %, her guest card and QR code.
constexpr qint64 kDiscounted = 530;
const QString kDiscountedCard = QStringLiteral("4000000309");
const QString kDiscountedQr = QStringLiteral("QNC1.3c4d5e6f-7a8b-4c9d-8e0f-1a2b3c4d5e6f.1700000000.NaDiAhRyTsEnKo10PeRcEn");

template <class T>
std::shared_ptr<T> borrowed(T& object) {
    return std::shared_ptr<T>(std::shared_ptr<void>(), &object);
}

// Records the table marks.
class RecordingFloor final : public TableHolder {
public:
    QCoro::Task<void> loadTableHierarchy(bool) override { co_return; }
    void updateTableTicketInfo(qint64 id, std::optional<QString>, std::optional<QString>) override {
        marks << QStringLiteral("occupied %1").arg(id);
    }
    void clearTableTicket(qint64 id) override { marks << QStringLiteral("free %1").arg(id); }
    std::optional<QString> getTableLabelById(qint64) const override { return std::nullopt; }
    state::Subscription onChanged(std::function<void()>) override { return {}; }
    QStringList marks;
};

// Counts the reloads.
class RecordingQr final : public QrHolder {
public:
    QCoro::Task<void> loadOrders() override {
        ++loads;
        co_return;
    }
    int loads = 0;
};

class CashCardCertificate final : public PaymentMethodRemoteDataSource {
public:
    QCoro::Task<QList<PaymentMethod>> getPaymentMethods() override {
        co_return QList<PaymentMethod>{{QStringLiteral("cash"), QStringLiteral("Cash"), FiscalForm::cash, false},
                                       {QStringLiteral("card"), QStringLiteral("Card"), FiscalForm::card, true},
                                       {QStringLiteral("certificate"), QStringLiteral("Certificate"), FiscalForm::none, false}};
    }
};

// Counts the printers dialogs the panel opens; each goes away without an answer.
class CountedPrinterDialog final : public PrinterConnectOpener {
public:
    explicit CountedPrinterDialog(int& count) : _count(count) {}
    QCoro::Task<std::optional<bool>> show(QQuickItem*) override {
        ++_count;
        co_return std::nullopt;
    }

private:
    int& _count;
};

// Every notice shown, and the closing ones among them.
class Notices : public NoticeLog {
public:
    QStringList closing() const {
        QStringList out;
        for (const QString& n : seen)
            for (const char* key : {"ticketPanel.paymentComplete", "ticketPanel.paymentCompleteNotPrinted",
                                    "ticketPanel.paymentCompleteNotFiscalized", "ticketPanel.paymentFailed"})
                if (n.endsWith(u' ' + translate(QString::fromLatin1(key)))) out << QString::fromLatin1(key);
        return out;
    }
};

qsizetype lineCountOf(const TicketModel& ticket) {
    qsizetype n = 0;
    for (const TicketGuestModel& guest : ticket.guests) n += guest.products.size();
    return n;
}

QString receiptText(const QByteArray& bytes) {
    QStringList lines;
    for (const QString& line : tools::dumpJob(bytes).split(u'\n'))
        if (!line.isEmpty() && !line.startsWith(u'[')) lines << line;
    return lines.join(u'\n');
}

class SaleRoad : public RepoFixture {
public:
    static inline BackofficeProcess* backoffice = nullptr;
    static void SetUpTestSuite() {
        backoffice = new BackofficeProcess;
        backoffice->setArguments({QStringLiteral("--test-hooks"), QStringLiteral("--test-token"), kToken});
        ASSERT_TRUE(backoffice->start()) << backoffice->output().toStdString();
    }
    static void TearDownTestSuite() {
        delete backoffice;
        backoffice = nullptr;
    }

protected:
    void SetUp() override {
        _runningAtStart = runningDetachedTasks();
        RepoFixture::SetUp();
        switchLocale(kFallbackLocale);
        link = std::make_unique<Link>(settingsFor(backoffice->baseUrl()), local, *network, queue, &tokens);
        clientSource = std::make_unique<ClientRemoteDataSourceImpl>(link->client);
        createTicket = std::make_unique<CreateTicketUseCase>(link->repo);
        getTicketById = std::make_unique<GetTicketByIdUseCase>(link->repo);
        getTickets = std::make_unique<GetTicketsUseCase>(link->repo);
        pendingCount = std::make_unique<GetPendingSyncCountUseCase>(link->repo);
        completeTicket = std::make_unique<CompleteTicketUseCase>(link->repo);
        deleteTicket = std::make_unique<DeleteTicketUseCase>(link->repo);
        TicketNotifier::Sources sources;
        sources.createTicket = createTicket.get();
        sources.getTicketById = getTicketById.get();
        sources.getTickets = getTickets.get();
        sources.pendingSyncCount = pendingCount.get();
        sources.completeTicket = completeTicket.get();
        sources.deleteTicket = deleteTicket.get();
        sources.repository = [this]() -> TicketRepository& { return link->repo; };
        sources.session = session.get();
        sources.clients = clients.get();
        sources.remote = &link->remote;
        sources.local = &local;
        sources.catalogue = &catalogue;
        sources.promotions = &promotions;
        sources.onLoggedOut = [this](std::function<void()> listener) {
            return logouts.listen([listener = std::move(listener)](const int&, const int&) { listener(); });
        };
        // The money taken on disk, as the till keeps it across restarts.
        memo = std::make_shared<PaymentMemo>(boxes.getBox(QStringLiteral("payments_taken")));
        sources.moneyTaken = [this](const TicketModel& ticket) { return moneyTakenFor(*memo, ticket); };
        sources.closingSettled = [this](const TicketRepository::ClosingSettled& settled) {
            memo->followClosing(settled.ticketUuid, settled.number, settled.closedElsewhere);
        };
        store = std::make_shared<TicketNotifier>(std::move(sources));
        loyaltySource = std::make_unique<LoyaltyRemoteDataSourceImpl>(link->client);
        loyalty = std::make_shared<LoyaltyNotifier>(*loyaltySource);
        fiscal = std::make_shared<FiscalReceiptNotifier>(link->remote, webSocket);
        auto transport = std::make_shared<NetworkPrinterTransport>();
        printers = std::make_shared<PrinterNotifier>(printerService, printerStore,
                                                     PrinterConnectionPool::Transports{transport, transport, transport});
        ASSERT_TRUE(driveUntil(clock, [&] { return printers->isLoaded(); }, 5000));
        terminalBoxes.init();
        terminalBoxes.openBoxes();
        terminals = std::make_shared<PosTerminalNotifier>(terminalService, savedTerminals);
        serviceLocator().registerSingleton<PosTerminalService>(borrowed(terminalService));

        // The card slips on disk, as the till keeps them across restarts.
        slips = std::make_shared<CardSlips>(boxes.getBox(CardSlips::kBox));
        provide(container);
        panel = std::make_unique<TicketPanelController>(container);
        backoffice->hook("POST", QStringLiteral("fiscal"), QJsonObject{{"deferred", false}});
    }
    void TearDown() override {
        // What the sale left running on this test's fake clock (a wait with its time-out) ends
        // here: in the next test, on another clock, it would never end and count as running.
        EXPECT_TRUE(driveUntil(clock, [&] { return runningDetachedTasks() <= _runningAtStart; }, 600000));
        panel.reset();
        backoffice->hook("POST", QStringLiteral("loyalty"), QJsonObject{{"redeem", QJsonValue::Null}});
        backoffice->hook("POST", QStringLiteral("fiscal"), QJsonObject{{"deferred", false}});
        printers->dispose();
        letRun();
        serviceLocator().reset();
        RepoFixture::TearDown();
    }

    // The fixture's holders and sources, as the till's start provides them.
    void provide(state::ProviderContainer& into) {
        into.overrideWith(ticketProvider, store);
        into.overrideWith(paymentMemoProvider, memo);
        into.overrideWith(cardSlipsProvider, slips);
        into.overrideWith(clientProvider, std::static_pointer_cast<ClientHolder>(clients));
        into.overrideWith<SessionSource>(sessionSourceProvider, session);
        into.overrideWith<SessionPart<SessionContext>>(currentSessionProvider, session);
        into.overrideWith(loyaltyProvider, loyalty);
        into.overrideWith(fiscalReceiptProvider, fiscal);
        into.overrideWith(printerProvider, printers);
        into.overrideWith(posTerminalProvider, terminals);
        into.overrideWith(tableProvider, std::static_pointer_cast<TableHolder>(floor));
        into.overrideWith(qrProvider, std::static_pointer_cast<QrHolder>(qr));
        into.overrideWith<PaymentMethodRemoteDataSource>(paymentMethodDataSourceProvider, std::make_shared<CashCardCertificate>());
        into.overrideWith(isShiftOpenProvider, std::static_pointer_cast<state::StateNotifier<bool>>(shiftOpen));
        into.overrideWith(certificateApiProvider, std::make_shared<CertificateApi>(link->client));
        // The scan handling's lookups and an empty catalogue: a scanned code is a customer's.
        into.overrideWith(promotionsApiClientProvider, borrowed(link->client));
        into.overrideWith(productProvider, catalogueShown());
        into.overrideWith(printerConnectProvider,
                          std::static_pointer_cast<PrinterConnectOpener>(std::make_shared<CountedPrinterDialog>(printerDialogs)));
    }

    // The catalogue of the products tab.
    virtual std::shared_ptr<ProductNotifier> catalogueShown() {
        return std::make_shared<ProductNotifier>(ProductNotifier::Sources{});
    }

    // A new ticket at the back office with one line, made current.
    TicketModel opened(std::optional<qint64> tableId = std::nullopt) {
        if (!session->state()) signIn();
        auto made = run(store->createSimpleTicket(TicketUtils::generateUniqueTicketNumber(), QStringLiteral("takeaway"),
                                                  tableId, tableId ? std::optional<QString>(QStringLiteral("Window")) : std::nullopt));
        EXPECT_TRUE(made.value && *made.value) << store->state().error.value_or(QString()).toStdString();
        auto adding = run(store->addProductToCurrentTicket(111, 1, QStringLiteral("Espresso"), 40, {}));
        EXPECT_TRUE(adding.value && *adding.value);
        return *store->state().currentTicket;
    }
    FakePrinter& connectPrinter() {
        printer = std::make_unique<FakePrinter>();
        EXPECT_TRUE(printer->listen());
        PosPrinterDevice d;
        d.id = QStringLiteral("receipts");
        d.name = QStringLiteral("Receipts");
        d.connectionType = PrinterConnectionType::network;
        d.address = printer->address();
        d.printTicket = true;
        auto connected = started(printers->connect(d));
        EXPECT_TRUE(driveUntil(clock, [&] { return connected->has_value(); }, 10000));
        EXPECT_TRUE(connected->value_or(false));
        return *printer;
    }
    void connectTerminal() {
        ssi.alwaysOnMethod("GetMerchantList",
                           FakeSsiTerminal::answer(FakeSsiTerminal::reply(
                               "GetMerchantList", QJsonObject{{"merchantList", QJsonArray{QJsonObject{{"merchantId", "M1"}}}}})));
        ssi.alwaysOnMethod("GetStatus", FakeSsiTerminal::status("S00"));
        // It approves each purchase for the amount it was asked (40.00 when it was asked none).
        const auto asked = std::make_shared<QHash<QString, QJsonValue>>();
        ssi.setDefault([asked](const QJsonObject& request) {
            const QString m = request.value("method").toString();
            const QJsonObject params = request.value("params").toObject();
            const QString uid = params.value("transactionUid").toString();
            if (m == "Purchase") asked->insert(uid, params.value("transAmount"));
            if (m == "GetResultByUid" || m == "GetLastResult") {
                return FakeSsiTerminal::answer(FakeSsiTerminal::reply(
                    m, QJsonObject{{"transactionResult", "APPROVED"}, {"responseCode", "00"}, {"originalTrnName", "Purchase"},
                                   {"transactionUid", uid}, {"authCode", "A77"}, {"rrn", "R4242"},
                                   {"transAmount", asked->value(uid, QStringLiteral("4000"))}, {"pan", "0000111122223333"},
                                   {"binName", "VISA"}, {"bankName", "Demo Bank"}, {"terminalId", "T77"},
                                   {"cardholderName", "TEST/CARDHOLDER"}, {"expiryDate", "12/30"}}));
            }
            return FakeSsiTerminal::answer(FakeSsiTerminal::reply(m));
        });
        PosTerminalDevice d;
        d.id = QStringLiteral("ssi1");
        d.name = QStringLiteral("Till ssi1");
        d.provider = PosTerminalProvider::ssi;
        d.connectionType = PosTerminalConnectionType::network;
        d.host = QStringLiteral("127.0.0.1");
        d.port = ssi.port();
        auto connected = started(terminals->connect(d));
        ASSERT_TRUE(driveUntil(clock, [&] { return connected->has_value(); }, 10000));
        ASSERT_TRUE(terminals->state().connectedTerminal.has_value());
    }
    // Charges the terminal for a ticket number, as the card sheet does.
    void charge(const QString& ticketNumber) {
        auto paid = started(terminals->purchase(40, ticketNumber));
        ASSERT_TRUE(driveUntil(clock, [&] { return paid->has_value(); }, 20000));
    }
    // The sale run to its end; its answer. A completion naming no ticket pays the open one with
    // its client, as the payment step takes the ticket and the client it shows.
    bool sell(PaymentCompletion completion) {
        if (completion.ticketUuid.isEmpty() && store->state().currentTicket) completion = withClient(completion, store->state().currentTicket->uuid);
        auto done = started(panel->completeTicket(std::move(completion)));
        EXPECT_TRUE(driveUntil(clock, [&] { return done->has_value(); }, 60000)) << "the sale never ended";
        letRun();
        return done->value_or(false);
    }
    static PaymentCompletion cash(bool fiscal = false, bool print = true) {
        PaymentCompletion c;
        c.payType = QStringLiteral("cash");
        c.fiscal = fiscal;
        c.print = print;
        return c;
    }
    // Paying the ticket with the client selected now.
    PaymentCompletion cashFor(const QString& ticketUuid, bool fiscal = false, bool print = true) {
        return withClient(cash(fiscal, print), ticketUuid);
    }
    PaymentCompletion withClient(PaymentCompletion c, const QString& ticketUuid) const {
        c.ticketUuid = ticketUuid;
        if (const std::optional<ClientModel>& client = clients->state().selectedClient) {
            c.clientId = client->id;
            c.clientName = client->fullName();
        }
        return c;
    }
    QJsonArray redemptions() { return backoffice->hook("POST", QStringLiteral("loyalty"), QJsonObject{}).value("redemptions").toArray(); }
    TicketModel there(const QString& uuid) { return *run(link->remote.getTicketById(uuid)).value; }
    QString lastReceipt() const {
        const QList<FakePrinter::Job> jobs = printer ? printer->jobs() : QList<FakePrinter::Job>{};
        return jobs.isEmpty() ? QString() : receiptText(jobs.last().bytes);
    }
    bool printed(int jobs) {
        return driveUntil(clock, [&] { return printer && printer->jobs().size() >= jobs && printer->jobs().last().finished; }, 10000);
    }
    void signIn() {
        SessionContext s;
        s.user.name = QStringLiteral("Olena");
        s.user.surname = QStringLiteral("Koval");
        s.cashRegister.name = QStringLiteral("Bar till");
        s.institution.title = QStringLiteral("Kavarnia");
        s.user.role.manageTicket = true;
        session->set(selling(s));
    }
    void selectClient(qint64 id = kClient) {
        ClientModel c;
        c.id = id;
        c.name = QStringLiteral("Iryna");
        c.surname = QStringLiteral("Melnyk");
        c.bonusPoints = 5000;
        clients->selectClient(c, store->state().currentTicket->uuid);
    }

    FakeClock clock;
    // Counts the logouts, as the auth service tells them.
    state::ValueNotifier<int> logouts{0};
    LoggedIn tokens{kToken, 1};
    std::unique_ptr<Link> link;
    std::unique_ptr<CreateTicketUseCase> createTicket;
    std::unique_ptr<GetTicketByIdUseCase> getTicketById;
    std::unique_ptr<GetTicketsUseCase> getTickets;
    std::unique_ptr<GetPendingSyncCountUseCase> pendingCount;
    std::unique_ptr<DeleteTicketUseCase> deleteTicket;
    std::unique_ptr<CompleteTicketUseCase> completeTicket;
    std::shared_ptr<state::ValueNotifier<std::optional<SessionContext>>> session =
        std::make_shared<state::ValueNotifier<std::optional<SessionContext>>>(std::nullopt);
    std::unique_ptr<ClientRemoteDataSourceImpl> clientSource;
    // The demo back office's customers.
    std::shared_ptr<ClientNotifier> clients =
        std::make_shared<ClientNotifier>([this]() -> ClientRemoteDataSource& { return *clientSource; });
    // The lines are priced by the test; no catalogue or promotion applies.
    TicketNotifier::Catalogue catalogue{ProductState{}};
    TicketNotifier::Promotions promotions{QList<Promotion>{}};
    std::shared_ptr<PaymentMemo> memo = std::make_shared<PaymentMemo>();
    std::shared_ptr<CardSlips> slips;
    std::shared_ptr<TicketNotifier> store;
    std::unique_ptr<LoyaltyRemoteDataSourceImpl> loyaltySource;
    std::shared_ptr<LoyaltyNotifier> loyalty;
    WebSocketService webSocket;
    std::shared_ptr<FiscalReceiptNotifier> fiscal;
    MemoryPrinterStore printerStore;
    PosPrinterService printerService{PosPrinterService::Platform{}};
    std::shared_ptr<PrinterNotifier> printers;
    std::unique_ptr<FakePrinter> printer;
    QTemporaryDir terminalDir;
    BoxStoreService terminalBoxes{{terminalDir.filePath("support"), terminalDir.filePath("documents")}};
    PosTerminalLocalDataSourceImpl savedTerminals{terminalBoxes};
    FakeSsiTerminal ssi;
    PosTerminalService terminalService;
    std::shared_ptr<PosTerminalNotifier> terminals;
    std::shared_ptr<RecordingFloor> floor = std::make_shared<RecordingFloor>();
    std::shared_ptr<RecordingQr> qr = std::make_shared<RecordingQr>();
    std::shared_ptr<state::ValueNotifier<bool>> shiftOpen = std::make_shared<state::ValueNotifier<bool>>(true);
    state::ProviderContainer container;
    std::unique_ptr<TicketPanelController> panel;
    int printerDialogs = 0;
    Notices notices;

private:
    int _runningAtStart = 0;
};

TEST_F(SaleRoad, EachOutcomeEndsInOneClosingNotice) {
    struct Row {
        const char* name;
        bool fiscal;
        bool print;
        bool printer;
        bool deferFiscal;
        QString closing;
        int receipts;
    };
    const Row rows[] = {
        {"non-fiscal, printed", false, true, true, false, "ticketPanel.paymentComplete", 1},
        {"non-fiscal, no print asked", false, false, true, false, "ticketPanel.paymentComplete", 0},
        {"fiscal number in time", true, true, true, false, "ticketPanel.paymentComplete", 1},
        {"no fiscal number in 8 s", true, false, true, true, "ticketPanel.paymentCompleteNotFiscalized", 0},
        {"no printer: the dialog closed without one", false, true, false, false, "ticketPanel.paymentCompleteNotPrinted", 0},
        {"fiscal late and no printer", true, true, false, true, "ticketPanel.paymentCompleteNotPrinted", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.printer && !printer) connectPrinter();
        if (!row.printer && printer) {
            auto dropping = startedVoid(printers->disconnect());
            ASSERT_TRUE(driveUntil(clock, [&] { return !printers->state().isConnected(); }, 5000));
            printer.reset();
        }
        backoffice->hook("POST", QStringLiteral("fiscal"), QJsonObject{{"deferred", row.deferFiscal}});
        const int jobsBefore = printer ? int(printer->jobs().size()) : 0;
        const int dialogsBefore = printerDialogs;
        const int loadsBefore = qr->loads;
        const TicketModel ticket = opened(7);
        floor->marks.clear();
        selectClient();
        notices.clear();

        ASSERT_TRUE(sell(cash(row.fiscal, row.print)));

        EXPECT_EQ(notices.closing(), QStringList{row.closing}) << notices.seen.join(u'|').toStdString();
        EXPECT_EQ(there(ticket.uuid).status, TicketStatus::COMPLETED);
        EXPECT_EQ(panel->view(), TicketPanelController::View::Completed);
        EXPECT_EQ(container.read(manualStepOverrideProvider).state(), StepOverrideState{});
        EXPECT_FALSE(clients->state().selectedClient);
        EXPECT_EQ(floor->marks, QStringList{QStringLiteral("free 7")});
        EXPECT_EQ(qr->loads, loadsBefore + 1);
        EXPECT_EQ(printerDialogs - dialogsBefore, row.print && !row.printer ? 1 : 0);
        if (row.printer) {
            ASSERT_TRUE(row.receipts == 0 || printed(jobsBefore + row.receipts));
            EXPECT_EQ(printer->jobs().size(), jobsBefore + row.receipts);
        }
        if (row.fiscal && !row.deferFiscal) {
            EXPECT_TRUE(fiscal->state().belongsTo(ticket.uuid) && fiscal->state().isSuccess);
        }
    }
}

// "Payment successful" is the sale this till has just made, for the one who made it, while its
// ticket stays open: the same ticket opened again later, or left open for another cashier after a
// lock, reads as paid.
TEST_F(SaleRoad, OnlyTheSaleJustMadeReadsPaymentSuccessful) {
    enum class After { nothing, sameCashierAfterALock, anotherTicketThenThisOne, anotherCashierAfterALock };
    const struct Row {
        const char* name;
        After after;
        const char* key;
    } rows[] = {
        {"right after the sale", After::nothing, "ticketPanel.paymentSuccessful"},
        {"the same cashier after a lock", After::sameCashierAfterALock, "ticketPanel.paymentSuccessful"},
        {"opened again after another ticket", After::anotherTicketThenThisOne, "ticketPanel.paidEarlier"},
        {"another cashier after a lock", After::anotherCashierAfterALock, "ticketPanel.paidEarlier"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        signIn();
        const TicketModel ticket = opened();
        ASSERT_TRUE(sell(cash(false, false)));
        TicketCompletedStateController view(container);
        ASSERT_EQ(view.view().value("bannerKey").toString(), QStringLiteral("ticketPanel.paymentSuccessful"));
        switch (row.after) {
        case After::nothing: break;
        case After::sameCashierAfterALock: {
            SessionContext again = *session->state();
            session->set(std::nullopt);
            session->set(again);
            break;
        }
        case After::anotherTicketThenThisOne: {
            const TicketModel other = opened();
            ASSERT_NE(other.uuid, ticket.uuid);
            ASSERT_FALSE(runVoid(store->selectTicket(there(ticket.uuid))));
            break;
        }
        case After::anotherCashierAfterALock: {
            SessionContext other = *session->state();
            other.user.id += 1;
            other.user.name = QStringLiteral("Maria");
            session->set(other);
            break;
        }
        }
        ASSERT_TRUE(store->state().currentTicket && store->state().currentTicket->uuid == ticket.uuid);
        EXPECT_EQ(view.view().value("bannerKey").toString(), QString::fromLatin1(row.key));
        store->clearCurrentTicket();
    }
}

// The shift's close, by any road, takes its ticket off the panel, paid banner and all: the next
// shift (or none, the open-shift dialog put off) starts on an empty panel. The session read
// again with the same shift (a lock, a refresh) keeps it.
TEST_F(SaleRoad, AShiftsCloseTakesItsTicketOffThePanel) {
    enum class End { closedHere, closedElsewhere, nextShiftTheSameDay, closedWhileTheSessionLoads, readAgain };
    const struct Row {
        const char* name;
        End end;
        bool kept;
    } rows[] = {
        {"closed here", End::closedHere, false},
        {"closed at another till", End::closedElsewhere, false},
        {"the next shift opened the same day", End::nextShiftTheSameDay, false},
        {"closed while the session loads", End::closedWhileTheSessionLoads, false},
        {"the same shift read again", End::readAgain, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        signIn();
        const TicketModel ticket = opened();
        ASSERT_TRUE(sell(cash(false, false)));
        TicketCompletedStateController view(container);
        ASSERT_EQ(view.view().value("bannerKey").toString(), QStringLiteral("ticketPanel.paymentSuccessful"));
        SessionContext after = *session->state();
        switch (row.end) {
        case End::closedHere: after.shift->status = QStringLiteral("CLOSED"); break;
        case End::closedElsewhere: after.shift.reset(); break;
        case End::nextShiftTheSameDay: after.shift = test::openShift(902); break;
        case End::closedWhileTheSessionLoads:
            session->set(std::nullopt);
            after.shift.reset();
            break;
        case End::readAgain:
            session->set(std::nullopt);
            break;
        }
        session->set(after);
        if (row.kept) {
            ASSERT_TRUE(store->state().currentTicket);
            EXPECT_EQ(store->state().currentTicket->uuid, ticket.uuid);
            EXPECT_EQ(view.view().value("bannerKey").toString(), QStringLiteral("ticketPanel.paymentSuccessful"));
        } else {
            EXPECT_FALSE(store->state().currentTicket);
            EXPECT_FALSE(view.hasTicket());
            EXPECT_FALSE(store->paidJustNow(ticket.uuid, after.user.id));
        }
        store->clearCurrentTicket();
        session->set(std::nullopt);
    }
}

// The sale completes the ticket the step paid, even when another ticket was opened meanwhile
// (the card sheet or the certificate dialog was up); a paid ticket no longer loaded is not closed.
TEST_F(SaleRoad, TheSaleCompletesTheTicketPaidWhateverIsOpenedMeanwhile) {
    const TicketModel paid = opened();
    PaymentCompletion c = cash(false, false);
    c.ticketUuid = paid.uuid;
    const TicketModel other = opened();
    ASSERT_EQ(store->state().currentTicket->uuid, other.uuid);
    ASSERT_TRUE(sell(c));
    EXPECT_EQ(there(paid.uuid).status, TicketStatus::COMPLETED);
    EXPECT_NE(there(other.uuid).status, TicketStatus::COMPLETED);
    ASSERT_TRUE(store->state().currentTicket);
    EXPECT_EQ(store->state().currentTicket->uuid, other.uuid);

    c.ticketUuid = QStringLiteral("no-longer-loaded");
    c.cardChargedByTerminal = true;
    notices.clear();
    EXPECT_FALSE(sell(c));
    EXPECT_EQ(notices.seen.last(), QStringLiteral("error: ") + translate(QStringLiteral("ticketPanel.paidTicketGone")) + u' ' +
                                       translate(QStringLiteral("ticketPanel.cardChargedTicketNotClosed")));
    EXPECT_NE(there(other.uuid).status, TicketStatus::COMPLETED);
}

// A ticket made offline that the replay delivers while its sale waits (the card sheet or the
// certificate dialog was up) is the same ticket under the back office's uuid: the sale completes it.
TEST_F(SaleRoad, TheSaleCompletesATicketMadeOfflineThatTheReplayDeliveredDuringTheWait) {
    signIn();
    const struct Row {
        const char* name;
        bool card;
    } rows[] = {
        {"cash", false},
        {"the card charged", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        connectivity->set(false);
        auto made = run(store->createSimpleTicket(TicketUtils::generateUniqueTicketNumber(), QStringLiteral("takeaway")));
        ASSERT_TRUE(made.value && *made.value);
        ASSERT_TRUE(*run(store->addProductToCurrentTicket(111, 1, QStringLiteral("Espresso"), 40, {})).value);
        const TicketModel offline = *store->state().currentTicket;
        ASSERT_TRUE(TicketRepositoryImpl::isOfflineTicket(offline.uuid));
        connectivity->set(true);
        // Taken at the tap.
        PaymentCompletion c = cashFor(offline.uuid, false, false);
        if (row.card) {
            c.payType = QStringLiteral("card");
            c.cardChargedByTerminal = true;
        }

        ASSERT_TRUE(run(link->repo.syncPendingTickets()).value);
        ASSERT_FALSE(runVoid(store->loadTickets()));
        const QString delivered = TicketRepositoryImpl::_serverUuidForOfflineTicket(offline.uuid);
        ASSERT_EQ(store->state().currentTicket->uuid, delivered);

        notices.clear();
        EXPECT_TRUE(sell(c)) << notices.seen.join(u'|').toStdString();
        EXPECT_EQ(there(delivered).status, TicketStatus::COMPLETED);
        EXPECT_EQ(notices.closing(), QStringList{QStringLiteral("ticketPanel.paymentComplete")});
    }
}

// A completion answered after a logout is done at the back office, but puts no ticket of the
// ended session back on the till.
TEST_F(SaleRoad, ACompletionAnsweredAfterALogoutOpensNothing) {
    const TicketModel ticket = opened();
    backoffice->hook("POST", QStringLiteral("slow"),
                     QJsonObject{{"routes", QJsonArray{QJsonObject{{"method", "PATCH"}, {"path", "/complete$"}, {"ms", 600}}}}});
    auto done = started(panel->completeTicket(cashFor(ticket.uuid, false, false)));
    ASSERT_TRUE(driveUntil(clock, [&] { return store->state().isLoading; }, 5000));
    logouts.set(logouts.state() + 1);
    EXPECT_FALSE(store->state().currentTicket);
    ASSERT_TRUE(driveUntil(clock, [&] { return done->has_value(); }, 20000));
    backoffice->hook("POST", QStringLiteral("slow"), QJsonObject{{"routes", QJsonArray{}}});
    letRun();
    EXPECT_FALSE(store->state().currentTicket);
    EXPECT_TRUE(store->state().tickets.isEmpty());
    EXPECT_EQ(there(ticket.uuid).status, TicketStatus::COMPLETED);
}

// While money taken for a ticket stands (a card charge, a certificate hold), no edit takes the
// ticket below it: it is neither cancelled nor split, no line, quantity or modifier goes below
// the amount taken, no discount or points on the payment step take the amount to pay below it,
// and no client whose discount would is given to the ticket, by the add-client sheet (a client
// picked or added), a scanned guest card or customer QR code, with the back office away or after
// a restart. Each is refused with the one notice naming the money and the way out; once settled,
// the same change goes.
TEST_F(SaleRoad, MoneyTakenForATicketHoldsAgainstEveryEditThatLowersIt) {
    connectTerminal();
    auto loading = startedVoid(loyalty->initialize());
    ASSERT_TRUE(driveUntil(clock, [&] { return *loading; }, 10000));
    SessionContext owner;
    owner.user.role.manageTicket = true;
    owner.user.role.isOwner = true;
    session->set(selling(owner));
    backoffice->hook("POST", QStringLiteral("clients"),
                     QJsonObject{{"add", QJsonObject{{"id", kDiscounted}, {"name", "Nadia"}, {"surname", "Hrytsenko"},
                                                     {"karta", kDiscountedCard}, {"phone", "+380631234530"},
                                                     {"personal_discount", 10}, {"bonus_points", 0}}},
                                 {"addQr", QJsonObject{{kDiscountedQr, QJsonObject{{"client", kDiscounted}}}}}});
    QQuickItem scanHost;
    enum class Taken { card, hold };
    enum class Change {
        cancel, split, deleteLine, lowerQuantity, removeModifier, lowerModifier,
        manualPercent, quickPercent, clientDiscount, bonusPoints,
        sheetPick, sheetNew, guestCard, customerQr, sheetPickOffline, sheetPickAfterRestart,
    };
    struct Row {
        const char* name;
        Change change;
        qint64 toPayAfter;  // kopecks, once settled, for the payment step's edits
    };
    const Row changes[] = {
        {"cancel", Change::cancel, 0},
        {"split", Change::split, 0},
        {"delete the line", Change::deleteLine, 0},
        {"lower the line's quantity", Change::lowerQuantity, 0},
        {"remove the modifier", Change::removeModifier, 0},
        {"lower the modifier's quantity", Change::lowerModifier, 0},
        {"type a manual percent", Change::manualPercent, 3800},
        {"a quick percent", Change::quickPercent, 3600},
        {"apply the client's discount", Change::clientDiscount, 3600},
        {"choose bonus points", Change::bonusPoints, 3000},
        {"pick a client with 10 % in the add-client sheet", Change::sheetPick, 3600},
        {"add a client with 10 % in the add-client sheet", Change::sheetNew, 3600},
        {"scan the guest card of a client with 10 %", Change::guestCard, 3600},
        {"scan the customer QR code of a client with 10 %", Change::customerQr, 3600},
        {"pick a client with 10 % while the back office is away", Change::sheetPickOffline, 3600},
        {"pick a client with 10 % after a restart", Change::sheetPickAfterRestart, 3600},
    };
    // The roads that give the ticket a client.
    const auto byClient = [](Change c) {
        return c == Change::sheetPick || c == Change::sheetNew || c == Change::guestCard || c == Change::customerQr ||
               c == Change::sheetPickOffline || c == Change::sheetPickAfterRestart;
    };
    // The add-client sheet on the ticket: a client of the list picked, or a new one added.
    const auto inSheet = [&](const QString& ticketUuid, bool added, bool offline) {
        auto result = std::make_shared<std::optional<ClientModel>>();
        AddClientModalController sheet;
        sheet.setup(clients.get(), AddClientModal::ticketClientChange(container), ticketUuid, result);
        if (added) {
            QSignalSpy ended(&sheet, &AddClientModalController::addEnded);
            sheet.setForm(QStringLiteral("Nadia"), QStringLiteral("Hrytsenko"), QStringLiteral("10"), QString(), 0, false);
            sheet.addClient();
            EXPECT_TRUE(driveUntil(clock, [&] { return !ended.isEmpty(); }, 10000));
        } else {
            auto loading = startedVoid(clients->loadClients());
            EXPECT_TRUE(driveUntil(clock, [&] { return *loading; }, 10000));
            const QList<ClientModel> shown = sheet.shownClients();
            const auto at = std::find_if(shown.begin(), shown.end(), [](const ClientModel& c) { return c.id == kDiscounted; });
            EXPECT_NE(at, shown.end());
            if (offline) connectivity->set(false);
            sheet.selectAt(int(at - shown.begin()));
        }
        letRun();
        connectivity->set(true);
    };
    const auto scanned = [&](const QString& code) {
        const std::shared_ptr<ScanHandler> handler = makeScanHandler(container, &scanHost, nullptr);
        auto scanning = startedVoid(handler->handleScan(code));
        EXPECT_TRUE(driveUntil(clock, [&] { return *scanning; }, 10000));
        letRun();
    };
    for (const Taken taken : {Taken::card, Taken::hold}) {
        for (const Row& row : changes) {
            SCOPED_TRACE((taken == Taken::card ? "card, " : "hold, ") + std::string(row.name));
            // Two espressos of 15.00, each with two syrups of 2.50: 40.00.
            auto made = run(store->createSimpleTicket(TicketUtils::generateUniqueTicketNumber(), QStringLiteral("takeaway")));
            ASSERT_TRUE(made.value && *made.value);
            const auto line = run(store->addProductToCurrentTicket(111, 2, QStringLiteral("Espresso"), 15, {}));
            ASSERT_TRUE(line.value && *line.value);
            ASSERT_TRUE(*run(store->addModifiersToProduct({ModifierPayload{7, QStringLiteral("Syrup"), 2.5, 2, std::nullopt}}, **line.value)).value);
            const TicketModel ticket = *store->state().currentTicket;
            ASSERT_EQ(ticket.saleFigures(0).total, money::Kopecks{4000});
            const QString modifier = ticket.guests.at(0).products.at(0).modifiers.at(0).uuid;
            if (row.change == Change::clientDiscount || row.change == Change::bonusPoints) {
                ClientModel c;
                c.id = kClient;
                c.name = QStringLiteral("Iryna");
                c.personalDiscount = row.change == Change::clientDiscount ? 10 : 0;
                c.bonusPoints = 5000;
                clients->selectClient(c, ticket.uuid);
            }
            // A restart: the money is taken on disk and read back by the memo of the till started anew.
            const std::shared_ptr<PaymentMemo> running = memo;
            const bool restart = row.change == Change::sheetPickAfterRestart;
            if (restart) memo = std::make_shared<PaymentMemo>(boxes.getBox(QStringLiteral("payments_taken")));
            PaymentStepModel step(container);
            if (row.change == Change::clientDiscount) step.setApplyClientDiscount(false);
            if (row.change == Change::manualPercent || row.change == Change::quickPercent) step.setManualDiscountOn(true);
            if (row.change == Change::bonusPoints) step.setUseBonus(true);
            ASSERT_EQ(step.amountToPay(), money::Kopecks{4000});

            QString named;
            if (taken == Taken::card) {
                charge(ticket.number);
                memo->cardCharged(ticket.uuid, {money::Kopecks{4000}, terminals->state().lastPurchaseResponse, {}});
                named = QStringLiteral("(RRN R4242, AUTH A77)");
            } else {
                memo->certificateHeld(ticket.uuid, money::Kopecks{4000});
                named = translate(QStringLiteral("ticketPanel.moneyTaken.hold"), {{QStringLiteral("amount"), toCurrency(40)}});
            }
            if (restart) memo = std::make_shared<PaymentMemo>(boxes.getBox(QStringLiteral("payments_taken")));
            const std::optional<QString> notice = store->moneyTakenNotice(ticket);
            ASSERT_TRUE(notice);
            EXPECT_TRUE(notice->contains(named)) << notice->toStdString();
            EXPECT_TRUE(notice->endsWith(translate(QStringLiteral("ticketPanel.moneyTaken.wayOut"))));

            const bool onStep = row.toPayAfter > 0;
            const auto tryChange = [&] {
                switch (row.change) {
                case Change::cancel: return *run(store->deleteTicket(ticket.uuid, std::nullopt, QStringLiteral("staff_mistake"))).value;
                case Change::split: return run(store->splitTicket(SplitTicketPayload{}, ticket.uuid)).value->has_value();
                case Change::deleteLine: return *run(store->removeProduct(**line.value)).value;
                case Change::lowerQuantity: return *run(store->changeProductQuantity(1, **line.value)).value;
                case Change::removeModifier: return *run(store->removeModifierFromProduct(modifier, **line.value)).value;
                case Change::lowerModifier: return *run(store->changeModifierQuantity(modifier, **line.value, 1)).value;
                case Change::manualPercent: step.setPercentText(QStringLiteral("5")); break;
                case Change::quickPercent: step.quickPercent(10); break;
                case Change::clientDiscount: step.setApplyClientDiscount(true); break;
                case Change::bonusPoints: step.setPointsChosen(100); break;
                case Change::sheetPick:
                case Change::sheetPickAfterRestart: inSheet(ticket.uuid, false, false); break;
                case Change::sheetNew: inSheet(ticket.uuid, true, false); break;
                case Change::sheetPickOffline: inSheet(ticket.uuid, false, true); break;
                case Change::guestCard: scanned(kDiscountedCard); break;
                case Change::customerQr: scanned(kDiscountedQr); break;
                }
                return step.amountToPay() == money::Kopecks{row.toPayAfter};
            };
            if (row.change == Change::cancel || row.change == Change::split) {
                notices.clear();
                panel->menuActions().act(row.change == Change::cancel ? QStringLiteral("cancel") : QStringLiteral("splitTicket"), ticket);
                EXPECT_EQ(notices.seen, QStringList{QStringLiteral("error: ") + *notice});
            }
            notices.clear();
            EXPECT_FALSE(tryChange());
            if (onStep) {
                // The scan handling tells every outcome as information.
                const bool scan = row.change == Change::guestCard || row.change == Change::customerQr;
                EXPECT_EQ(notices.seen, QStringList{(scan ? QStringLiteral("info: ") : QStringLiteral("error: ")) + *notice});
                EXPECT_EQ(step.amountToPay(), money::Kopecks{4000});
                EXPECT_EQ(step.percentText(), QStringLiteral("0"));
                EXPECT_EQ(step.pointsChosen(), 0);
                EXPECT_FALSE(step.applyClientDiscount() && row.change == Change::clientDiscount);
            } else {
                EXPECT_EQ(store->state().error.value_or(QString()), *notice);
            }
            const TicketModel kept = there(ticket.uuid);
            EXPECT_NE(kept.status, TicketStatus::CANCELED);
            EXPECT_EQ(kept.saleFigures(0).total, money::Kopecks{4000}) << "nothing changed at the back office";
            EXPECT_EQ(store->state().currentTicket->saleFigures(0).total, money::Kopecks{4000}) << "nor on the till";
            if (byClient(row.change)) {
                EXPECT_EQ(kept.clientId, std::nullopt) << "no client at the back office";
                EXPECT_EQ(store->state().currentTicket->clientId, std::nullopt) << "nor on the till";
                EXPECT_FALSE(local.getTicketById(ticket.uuid).value_or(TicketModel{}).clientId) << "nor kept for later";
                EXPECT_FALSE(clients->state().selectedClient) << "nor selected";
                EXPECT_FALSE(clients->state().clientPerTicket.contains(ticket.uuid));
            }

            // Settled: the same change goes.
            memo->forget(ticket.uuid, ticket.number);
            EXPECT_FALSE(store->moneyTakenNotice(ticket));
            if (row.change != Change::split) {
                EXPECT_TRUE(tryChange());
            }
            if (row.change == Change::sheetPickOffline) {
                EXPECT_TRUE(local.getTicketById(ticket.uuid).value_or(TicketModel{}).clientId) << "kept for the back office";
            } else if (byClient(row.change)) {
                EXPECT_TRUE(driveUntil(clock, [&] { return there(ticket.uuid).clientId.has_value(); }, 10000))
                    << "the client goes to the ticket";
            }
            clients->clearSelectedClient(ticket.uuid);
            memo = running;
        }
    }
}

// Taking the client away only raises the amount to pay (her discount and points go with her), so
// money taken for the ticket does not hold against it: the order step's remove control goes.
TEST_F(SaleRoad, TakingTheClientAwayRaisesTheAmountAndGoesOverMoneyTaken) {
    const TicketModel ticket = opened();
    ClientModel nadia;
    nadia.id = kDiscounted;
    nadia.name = QStringLiteral("Nadia");
    nadia.personalDiscount = 10;
    clients->selectClient(nadia, ticket.uuid);
    ASSERT_TRUE(*run(store->changeClient(ticket.uuid, kDiscounted)).value);
    PaymentStepModel step(container);
    ASSERT_EQ(step.amountToPay(), money::Kopecks{3600});
    memo->cardCharged(ticket.uuid, {money::Kopecks{3600}, std::nullopt, {10, {}}});

    TicketStepOneController order(container);
    notices.clear();
    order.removeClient();
    EXPECT_TRUE(driveUntil(clock, [&] { return !there(ticket.uuid).clientId; }, 10000));
    EXPECT_TRUE(notices.seen.isEmpty()) << notices.seen.join(u'|').toStdString();
    EXPECT_FALSE(clients->state().selectedClient);
    EXPECT_EQ(step.amountToPay(), money::Kopecks{4000});
    memo->forget(ticket.uuid, ticket.number);
}

// The money taken counts the discount and the points it was taken with: a change that keeps the
// ticket's total above the amount taken but its amount to pay on those terms below it is refused
// too, and a restart reads the terms back with the money.
TEST_F(SaleRoad, TheMoneyTakenHoldsOnTheTermsItWasTakenWith) {
    signIn();
    const struct Row {
        const char* name;
        PaymentMemo::Terms terms;
        qint64 taken;  // the amount to pay of 42.00 on those terms
    } rows[] = {
        {"with the client's 10 %", {10, {}}, 3780},
        {"with 10.00 of points", {0, money::Kopecks{1000}}, 3200},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Two espressos of 15.00, each with two syrups of 2.50 and a sugar of 1.00: 42.00.
        auto made = run(store->createSimpleTicket(TicketUtils::generateUniqueTicketNumber(), QStringLiteral("takeaway")));
        ASSERT_TRUE(made.value && *made.value);
        const auto line = run(store->addProductToCurrentTicket(111, 2, QStringLiteral("Espresso"), 15, {}));
        ASSERT_TRUE(line.value && *line.value);
        ASSERT_TRUE(*run(store->addModifiersToProduct({ModifierPayload{7, QStringLiteral("Syrup"), 2.5, 2, std::nullopt},
                                                       ModifierPayload{8, QStringLiteral("Sugar"), 1, 1, std::nullopt}},
                                                      **line.value))
                         .value);
        const TicketModel ticket = *store->state().currentTicket;
        ASSERT_EQ(ticket.saleFigures(0).total, money::Kopecks{4200});
        QString sugar;
        for (const TicketModifierModel& m : ticket.guests.at(0).products.at(0).modifiers)
            if (m.title == u"Sugar") sugar = m.uuid;
        memo->certificateHeld(ticket.uuid, money::Kopecks{row.taken}, row.terms);

        // 40.00 stays above the amount taken; on its terms it asks less.
        const std::optional<QString> notice = store->moneyTakenNotice(ticket);
        ASSERT_TRUE(notice);
        EXPECT_FALSE(*run(store->removeModifierFromProduct(sugar, **line.value)).value);
        EXPECT_EQ(store->state().error.value_or(QString()), *notice);
        EXPECT_EQ(there(ticket.uuid).saleFigures(0).total, money::Kopecks{4200});

        // A restart knows the terms with the money.
        {
            PaymentMemo written(boxes.getBox(QStringLiteral("payments_taken")));
            written.certificateHeld(ticket.uuid, money::Kopecks{row.taken}, row.terms);
        }
        const PaymentMemo restarted(boxes.getBox(QStringLiteral("payments_taken")));
        const std::optional<TicketNotifier::MoneyTaken> read = moneyTakenFor(restarted, ticket);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->amount, money::Kopecks{row.taken});
        EXPECT_DOUBLE_EQ(read->discountPercent, row.terms.discountPercent);
        EXPECT_EQ(read->bonus, row.terms.bonus);
        memo->forget(ticket.uuid, ticket.number);
    }
}

// "Close as paid" tapped again while the first close waits for the back office closes the
// ticket once: one request, one notice that says it closed, no failure after it.
TEST_F(SaleRoad, CloseAsPaidTappedTwiceClosesTheTicketOnce) {
    const struct Row {
        const char* name;
        int slowMs;
    } rows[] = {
        {"two taps", 0},
        {"the second tap while the back office is slow", 800},
    };
    auto marks = std::make_shared<state::ValueNotifier<PaidOnlineTickets>>(PaidOnlineTickets{});
    container.overrideWith(paidOnlineTicketsProvider, std::static_pointer_cast<state::StateNotifier<PaidOnlineTickets>>(marks));
    QQuickItem onScreen;
    panel->menuActions().setHost(&onScreen);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const TicketModel ticket = opened();
        marks->set(PaidOnlineTickets{{}, {ticket.uuid}});
        PaymentStepModel step(container);
        panel->attachPaymentStep(&step);
        ASSERT_TRUE(step.paidOnline());
        const QString path = "^/tickets/" + ticket.uuid + "/complete-without-pay$";
        if (row.slowMs)
            backoffice->hook("POST", QStringLiteral("slow"),
                             {{"routes", QJsonArray{QJsonObject{{"method", "PATCH"}, {"path", path}, {"ms", row.slowMs}}}}});
        backoffice->hook("POST", QStringLiteral("requests/clear"));
        notices.clear();

        step.closePaidOnline();
        step.closePaidOnline();
        EXPECT_TRUE(driveUntil(clock, [&] { return there(ticket.uuid).status == TicketStatus::CANCELED; }, 20000));
        EXPECT_TRUE(driveUntil(clock, [&] { return !notices.seen.isEmpty(); }, 20000));
        // Time for a second close, had one gone.
        driveUntil(clock, [&] { return false; }, 1000 + row.slowMs);
        backoffice->hook("POST", QStringLiteral("slow"), {{"routes", QJsonArray{}}});

        int sent = 0;
        for (const QJsonValue& r : backoffice->hook("GET", QStringLiteral("requests")).value("requests").toArray())
            if (r.toObject().value("path").toString().endsWith(QStringLiteral("/complete-without-pay"))) ++sent;
        EXPECT_EQ(sent, 1);
        QStringList said;
        for (const QString& n : std::as_const(notices.seen))
            if (!n.startsWith(QStringLiteral("info: "))) said << n;
        ASSERT_EQ(said.size(), 1) << said.join(u'|').toStdString();
        EXPECT_TRUE(said.first().startsWith(QStringLiteral("success: "))) << said.first().toStdString();
    }
}

// A ticket made offline takes the back office's uuid once the replay delivers it; the money taken
// for it before (a hold, or one that may have been taken) goes with it, on a restart as well.
TEST_F(SaleRoad, MoneyTakenForATicketMadeOfflineFollowsItWhenTheReplayDeliversIt) {
    signIn();
    enum class Taken { hold, card };
    const struct Row {
        const char* name;
        Taken taken;
        bool restart;
    } rows[] = {
        {"a certificate hold", Taken::hold, false},
        {"a certificate hold, read back after a restart", Taken::hold, true},
        {"a card charge", Taken::card, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        connectivity->set(false);
        auto made = run(store->createSimpleTicket(TicketUtils::generateUniqueTicketNumber(), QStringLiteral("takeaway")));
        ASSERT_TRUE(made.value && *made.value);
        const auto line = run(store->addProductToCurrentTicket(111, 2, QStringLiteral("Espresso"), 20, {}));
        ASSERT_TRUE(line.value && *line.value);
        const TicketModel offline = *store->state().currentTicket;
        ASSERT_TRUE(TicketRepositoryImpl::isOfflineTicket(offline.uuid));
        connectivity->set(true);

        const std::shared_ptr<PaymentMemo> running = memo;
        if (row.restart) memo = std::make_shared<PaymentMemo>(boxes.getBox(QStringLiteral("payments_taken")));
        if (row.taken == Taken::hold) memo->certificateHeld(offline.uuid, money::Kopecks{4000});
        else memo->cardCharged(offline.uuid, {money::Kopecks{4000}, std::nullopt, {}});
        ASSERT_TRUE(store->moneyTakenNotice(offline));

        ASSERT_TRUE(run(link->repo.syncPendingTickets()).value);
        ASSERT_FALSE(runVoid(store->loadTickets()));
        if (row.restart) memo = std::make_shared<PaymentMemo>(boxes.getBox(QStringLiteral("payments_taken")));
        const TicketModel delivered = *store->state().currentTicket;
        ASSERT_EQ(delivered.uuid, TicketRepositoryImpl::_serverUuidForOfflineTicket(offline.uuid));

        const std::optional<QString> notice = store->moneyTakenNotice(delivered);
        EXPECT_TRUE(notice) << "the money taken is known on the delivered ticket";
        if (!row.restart) {
            PaymentStepModel step(container);
            EXPECT_FALSE(step.takenNotice().isEmpty()) << "the payment step names it";
        }
        const QString lineUuid = delivered.guests.at(0).products.at(0).uuid;
        EXPECT_FALSE(*run(store->changeProductQuantity(1, lineUuid)).value);
        EXPECT_EQ(there(delivered.uuid).saleFigures(0).total, money::Kopecks{4000});

        // Settled: nothing of it stays, under either uuid.
        memo->forget(delivered.uuid, delivered.number);
        EXPECT_FALSE(store->moneyTakenNotice(delivered));
        EXPECT_FALSE(store->moneyTakenNotice(offline));
        EXPECT_EQ(PaymentMemo(boxes.getBox(QStringLiteral("payments_taken"))).certificateHoldOf(offline.uuid), std::nullopt);
        memo = running;
    }
}

TEST_F(SaleRoad, PointsAreRedeemedOnceWithTheirKeyAndOnlyForAClient) {
    const qsizetype before = redemptions().size();
    // Without a client: nothing redeemed, the sale goes ahead.
    {
        const TicketModel ticket = opened();
        PaymentCompletion c = cash();
        c.print = false;
        c.bonusPointsToRedeem = 300;
        ASSERT_TRUE(sell(c));
        EXPECT_EQ(redemptions().size(), before);
        EXPECT_EQ(there(ticket.uuid).status, TicketStatus::COMPLETED);
    }
    // With a client: the key names the ticket, the client and the points.
    {
        const TicketModel ticket = opened();
        selectClient();
        PaymentCompletion c = cash();
        c.print = false;
        c.bonusPointsToRedeem = 300;
        ASSERT_TRUE(sell(c));
        const QJsonArray taken = redemptions();
        ASSERT_EQ(taken.size(), before + 1);
        EXPECT_EQ(taken.last()["idempotencyKey"].toString(), QStringLiteral("redeem:%1:501:300").arg(ticket.uuid));
        EXPECT_EQ(taken.last()["ticketUuid"].toString(), ticket.uuid);
        // The ticket carries the bonus paid (300 points at 10 per unit: 30.00).
        EXPECT_DOUBLE_EQ(store->state().currentTicket->bonusDiscount, 30);
    }
    // A ticket already paid with points is not redeemed again.
    {
        const TicketModel ticket = opened();
        selectClient();
        auto first = started(loyalty->redeemPoints(kClient, QStringLiteral("earlier-") + ticket.uuid, 100, ticket.uuid));
        ASSERT_TRUE(driveUntil(clock, [&] { return first->has_value(); }, 10000));
        store->rememberPointsPayment(ticket.uuid, 10);
        const qsizetype now = redemptions().size();
        PaymentCompletion c = cash();
        c.print = false;
        c.bonusPointsToRedeem = 300;
        ASSERT_TRUE(sell(c));
        EXPECT_EQ(redemptions().size(), now);
        EXPECT_EQ(there(ticket.uuid).status, TicketStatus::COMPLETED);
    }
}

TEST_F(SaleRoad, AFailedRedemptionAfterACardChargeKeepsTheTicketOpenAndNamesTheCharge) {
    connectTerminal();
    const TicketModel ticket = opened();
    selectClient();
    charge(ticket.number);
    backoffice->hook("POST", QStringLiteral("loyalty"),
                     QJsonObject{{"redeem", QJsonObject{{"status", 500}, {"body", QJsonObject{{"message", "Down"}}}}}});
    PaymentCompletion c;
    c.payType = QStringLiteral("card");
    c.print = true;
    c.bonusPointsToRedeem = 300;
    c.cardChargedByTerminal = true;
    notices.clear();
    EXPECT_FALSE(sell(c));
    const QString charged = translate(QStringLiteral("ticketPanel.cardChargedTicketNotClosed")) + QStringLiteral(" (RRN R4242, AUTH A77)");
    // Answered 500 every time, under its key: the points may have been spent.
    EXPECT_EQ(notices.seen, QStringList{QStringLiteral("error: ") + translate(QStringLiteral("loyalty.redeemOutcomeUnknown")) + u' ' + charged});
    EXPECT_NE(there(ticket.uuid).status, TicketStatus::COMPLETED);
    EXPECT_TRUE(clients->state().selectedClient) << "the client stays for the retry";
    // The notice names only this ticket's purchase.
    TicketModel other = ticket;
    other.number = QStringLiteral("another");
    EXPECT_EQ(panel->cardChargedNotice(other), translate(QStringLiteral("ticketPanel.cardChargedTicketNotClosed")));
    // With the points taken, a completion after the charge that the back office did not make
    // (500) is owed, not failed: closed here, and the replay sends it once; the points are not
    // taken again.
    backoffice->hook("POST", QStringLiteral("loyalty"), QJsonObject{{"redeem", QJsonValue::Null}});
    backoffice->hook("POST", QStringLiteral("refuse"),
                     QJsonObject{{"routes", QJsonArray{QJsonObject{{"method", "PATCH"}, {"path", "/complete$"}, {"status", 500}}}}});
    notices.clear();
    EXPECT_TRUE(sell(c));
    backoffice->hook("POST", QStringLiteral("refuse"), QJsonObject{{"routes", QJsonArray{}}});
    EXPECT_FALSE(notices.closing().contains(QStringLiteral("ticketPanel.paymentFailed"))) << notices.seen.join(u'|').toStdString();
    EXPECT_NE(there(ticket.uuid).status, TicketStatus::COMPLETED);
    EXPECT_TRUE(local.getOfflineCompletionData(ticket.uuid)) << "owed";
    const qsizetype taken = redemptions().size();
    ASSERT_TRUE(run(link->repo.syncPendingTickets()).value);
    EXPECT_EQ(redemptions().size(), taken);
    EXPECT_EQ(there(ticket.uuid).status, TicketStatus::COMPLETED);
    EXPECT_FALSE(local.getOfflineCompletionData(ticket.uuid));
}

// A completion answered with an error that is no refusal (5xx, 408, 429) may have been made: the
// ticket is read back by this completion's own evidence. Completed there, it is paid here: the
// closing notice, the panel completed, the card's charge settled; nothing is sent again. Not
// made, it goes once more; answered so again, a cash sale fails and is paid again once, never
// "closed at another till"; a card charged for it keeps its completion owed, closed here, and the
// replay sends it once.
TEST_F(SaleRoad, ACompletionAnsweredWithAnErrorIsReadBackAndPaidHereWhenTheBackOfficeMadeIt) {
    const int statuses[] = {500, 502, 503, 504, 408, 429};
    const auto completions = [&](const QString& uuid) {
        qsizetype n = 0;
        for (const QJsonValue& r : backoffice->hook("GET", QStringLiteral("requests")).value("requests").toArray())
            if (r["method"].toString() == QLatin1String("PATCH") && r["path"].toString() == QStringLiteral("/tickets/%1/complete").arg(uuid))
                ++n;
        return n;
    };
    for (const int status : statuses)
        for (const bool handled : {true, false})
            for (const bool card : {false, true}) {
                SCOPED_TRACE(QStringLiteral("%1, %2, %3").arg(status).arg(handled ? "made" : "not made", card ? "card" : "cash").toStdString());
                const TicketModel ticket = opened();
                backoffice->hook("POST", QStringLiteral("requests/clear"), QJsonObject{});
                PaymentCompletion c = cash(false, false);
                if (card) {
                    memo->cardCharged(ticket.uuid, {money::Kopecks{4000}, std::nullopt, {}});
                    c.payType = QStringLiteral("card");
                    c.cardChargedByTerminal = true;
                }
                if (handled)
                    backoffice->hook("POST", QStringLiteral("lose"),
                                     {{"method", "PATCH"}, {"path", "/complete$"}, {"count", 1}, {"when", "error"}, {"status", status}});
                else
                    backoffice->hook("POST", QStringLiteral("refuse"),
                                     {{"routes", QJsonArray{QJsonObject{{"method", "PATCH"}, {"path", "/complete$"}, {"status", status}, {"count", 2}}}}});
                notices.clear();
                const bool sold = sell(c);
                backoffice->hook("POST", QStringLiteral("lose"), {{"clear", true}});
                backoffice->hook("POST", QStringLiteral("refuse"), QJsonObject{{"routes", QJsonArray{}}});
                // Sent again only once the read showed it not made.
                EXPECT_EQ(completions(ticket.uuid), handled ? 1 : 2);

                if (handled) {
                    EXPECT_TRUE(sold) << notices.seen.join(u'|').toStdString();
                    EXPECT_EQ(notices.closing(), QStringList{QStringLiteral("ticketPanel.paymentComplete")}) << notices.seen.join(u'|').toStdString();
                    EXPECT_EQ(there(ticket.uuid).status, TicketStatus::COMPLETED);
                    EXPECT_EQ(panel->view(), TicketPanelController::View::Completed);
                    EXPECT_FALSE(store->closedElsewhere(ticket.uuid));
                    EXPECT_FALSE(local.getOfflineCompletionData(ticket.uuid)) << "nothing owed";
                    EXPECT_FALSE(memo->cardChargeOf(ticket.uuid)) << "the charge went with the completion";
                    continue;
                }
                EXPECT_NE(there(ticket.uuid).status, TicketStatus::COMPLETED);
                if (!card) {
                    EXPECT_FALSE(sold);
                    EXPECT_EQ(notices.closing(), QStringList{QStringLiteral("ticketPanel.paymentFailed")}) << notices.seen.join(u'|').toStdString();
                    // Paid again: one more completion, and the ticket is paid.
                    notices.clear();
                    EXPECT_TRUE(sell(c)) << notices.seen.join(u'|').toStdString();
                    EXPECT_EQ(completions(ticket.uuid), 3);
                    EXPECT_EQ(there(ticket.uuid).status, TicketStatus::COMPLETED);
                    continue;
                }
                // The card's completion is owed: closed here, on disk, and the replay sends it once.
                EXPECT_TRUE(sold) << notices.seen.join(u'|').toStdString();
                EXPECT_TRUE(local.getOfflineCompletionData(ticket.uuid));
                EXPECT_TRUE(memo->cardChargeOf(ticket.uuid)) << "the charge stands until the back office holds it";
                ASSERT_TRUE(run(link->repo.syncPendingTickets()).value);
                EXPECT_EQ(completions(ticket.uuid), 3);
                EXPECT_EQ(there(ticket.uuid).status, TicketStatus::COMPLETED);
                EXPECT_EQ(there(ticket.uuid).payTypeCode.value_or(QString()).toLower(), QStringLiteral("card"));
                EXPECT_FALSE(local.getOfflineCompletionData(ticket.uuid));
                EXPECT_FALSE(memo->cardChargeOf(ticket.uuid)) << "forgotten once it landed";
            }
}

// A completion whose answer or read-back shows another sale's closing (the other till paid by
// card or in cash, or cancelled it) is not this till's success: nothing is counted as taken here,
// the cashier is told, and the panel shows the ticket as the back office holds it, nothing green.
// A card charged here stands as taken too, with its way out, until it is marked settled.
TEST_F(SaleRoad, ACompletionAnsweredWithAnotherSalesClosingIsNotThisTillsSuccess) {
    enum class Other { card, cash, cancel };
    const struct Row {
        const char* name;
        bool card;  // this till charged the card for it
        Other other;
    } rows[] = {
        {"cash here, paid by card there", false, Other::card},
        {"cash here, paid in cash there", false, Other::cash},
        {"cash here, cancelled there", false, Other::cancel},
        {"card here, paid in cash there", true, Other::cash},
        {"card here, paid by card there", true, Other::card},
        {"card here, cancelled there", true, Other::cancel},
    };
    TicketRemoteDataSourceImpl otherTill(link->client);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const TicketModel ticket = opened();
        if (row.other == Other::cancel) {
            ASSERT_FALSE(runVoid(otherTill.deleteTicket(ticket.uuid, std::nullopt, QStringLiteral("guest_left"))));
        } else {
            ASSERT_TRUE(run(otherTill.completeTicket(std::nullopt, false, row.other == Other::card ? QStringLiteral("card") : QStringLiteral("cash"),
                                                     std::nullopt, false, 0, false, QStringLiteral("takeaway"), ticket.uuid))
                            .value);
        }
        // This till pays a moment later.
        clock.advance(1000);
        const TicketModel closedThere = there(ticket.uuid);
        PaymentCompletion c = cash(false, false);
        if (row.card) {
            memo->cardCharged(ticket.uuid, {money::Kopecks{4000}, std::nullopt, {}});
            c.payType = QStringLiteral("card");
            c.cardChargedByTerminal = true;
        }
        notices.clear();
        EXPECT_FALSE(sell(c));

        EXPECT_EQ(there(ticket.uuid).status, closedThere.status);
        EXPECT_EQ(there(ticket.uuid).closeAt, closedThere.closeAt) << "left as the other till closed it";
        EXPECT_TRUE(notices.closing().isEmpty()) << notices.seen.join(u'|').toStdString();
        const QString said = row.card ? translate(QStringLiteral("ticketPanel.closedElsewhereTaken"),
                                                  {{QStringLiteral("what"), translate(QStringLiteral("ticketPanel.moneyTaken.card"),
                                                                                      {{QStringLiteral("amount"), toCurrency(40)}})}})
                                      : translate(QStringLiteral("ticketPanel.ticketClosedElsewhere"));
        EXPECT_EQ(notices.seen.value(notices.seen.size() - 1), QStringLiteral("error: ") + said) << notices.seen.join(u'|').toStdString();
        EXPECT_FALSE(local.getOfflineCompletionData(ticket.uuid)) << "nothing owed";
        EXPECT_TRUE(store->closedElsewhere(ticket.uuid));
        ASSERT_TRUE(store->state().currentTicket);
        EXPECT_EQ(store->state().currentTicket->status, closedThere.status) << "shown as the back office holds it";
        EXPECT_EQ(local.getTicketById(ticket.uuid).value_or(TicketModel{}).closeAt, closedThere.closeAt);
        EXPECT_EQ(panel->view(), TicketPanelController::View::Completed);
        TicketCompletedStateController completed(container);
        const QVariantMap view = completed.view();
        EXPECT_EQ(view.value("bannerKey").toString(), row.other == Other::cancel ? QStringLiteral("ticketPanel.ticketCanceled")
                                                                                  : QStringLiteral("ticketPanel.paidAtAnotherTill"));
        EXPECT_NE(view.value("bannerTone").toString(), QStringLiteral("positive")) << "nothing green";
        EXPECT_NE(view.value("summary").toMap().value("totalTone").toString(), QStringLiteral("positive"));
        TakenTwiceController taken(container);
        taken.setTicketUuid(ticket.uuid);
        if (!row.card) {
            EXPECT_TRUE(taken.tickets().isEmpty());
            continue;
        }
        // The card charged here stands as taken too, with its way out.
        EXPECT_TRUE(memo->cardChargeOf(ticket.uuid)) << "never forgotten";
        EXPECT_TRUE(memo->isClosedElsewhere(ticket.uuid));
        ASSERT_EQ(taken.tickets().size(), 1);
        EXPECT_EQ(taken.tickets().first().toMap().value("text").toString(), said);
        int asked = 0;
        taken.setPinCheck([&](QQuickItem*, QString) -> QCoro::Task<bool> {
            ++asked;
            co_return true;
        });
        EXPECT_FALSE(*run(taken.settleTaken(ticket.uuid, QStringLiteral("  "))).value) << "not without a reason";
        EXPECT_EQ(asked, 0);
        EXPECT_TRUE(*run(taken.settleTaken(ticket.uuid, QStringLiteral("Refunded by the manager"))).value);
        EXPECT_EQ(asked, 1);
        EXPECT_FALSE(memo->cardChargeOf(ticket.uuid));
        EXPECT_TRUE(taken.tickets().isEmpty());
    }
}

// A card charge this till made is a completion owed from its approval: on disk, so that a till
// killed before the back office recorded it sends it when the back office answers after the
// restart (down or up meanwhile), once; the ticket then reads paid at both tills. Paid or
// cancelled at the other till meanwhile, the restarted till sends nothing, keeps the back
// office's ticket, and says its own charge was taken too, with its way out: never "no money was
// taken here".
TEST_F(SaleRoad, ACardChargeIsACompletionOwedFromItsApprovalAcrossAKill) {
    enum class Meanwhile { nothing, paidThere, cancelledThere };
    const struct Row {
        const char* name;
        bool down;  // the back office was off the line when the till was killed; else the answer was lost
        Meanwhile meanwhile;
    } rows[] = {
        {"killed after approval, back office up", false, Meanwhile::nothing},
        {"killed after approval, back office down", true, Meanwhile::nothing},
        {"killed after approval, back office up, paid by card at the other till", false, Meanwhile::paidThere},
        {"killed after approval, back office down, paid by card at the other till", true, Meanwhile::paidThere},
        {"killed after approval, back office up, cancelled at the other till", false, Meanwhile::cancelledThere},
    };
    const std::shared_ptr<boxstore::Box> taken = boxes.getBox(QStringLiteral("payments_taken"));
    TicketRemoteDataSourceImpl otherTill(link->client);
    const auto completions = [&](const QString& uuid) {
        qsizetype n = 0;
        for (const QJsonValue& r : backoffice->hook("GET", QStringLiteral("requests")).value("requests").toArray())
            if (r["method"].toString() == QLatin1String("PATCH") && r["path"].toString() == QStringLiteral("/tickets/%1/complete").arg(uuid) &&
                r["status"].toInt() == 200)
                ++n;
        return n;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const TicketModel ticket = opened();
        backoffice->hook("POST", QStringLiteral("requests/clear"), QJsonObject{});
        // Approved: the charge is on disk, and the completion goes out.
        PosTerminalPurchaseResponse approval;
        approval.success = true;
        approval.rrn = QStringLiteral("R9");
        approval.approvalCode = QStringLiteral("A9");
        PaymentMemo(taken).cardCharged(ticket.uuid, {money::Kopecks{4000}, approval, {}});
        if (row.down) {
            ASSERT_TRUE(backoffice->setOnLine(false));
        } else {
            // Lost, and lost again when it goes once more after the read showed it open.
            backoffice->hook("POST", QStringLiteral("lose"),
                             {{"method", "PATCH"}, {"path", "/complete$"}, {"count", 2}, {"when", "before"}});
        }
        // The till that is killed: its own repository, gone with it.
        auto killed = std::make_unique<Link>(settingsFor(backoffice->baseUrl()), local, *network, queue, &tokens);
        auto completing = started(killed->repo.completeTicket(ticket.uuid, QStringLiteral("takeaway"), QStringLiteral("card"), false,
                                                              std::nullopt, 0, std::nullopt, true, true, true));
        ASSERT_TRUE(driveUntil(clock, [&] { return completing->has_value(); }, 30000));
        backoffice->hook("POST", QStringLiteral("lose"), {{"clear", true}});
        killed.reset();
        // Killed here: what this till knew in memory is gone; its disk stays.
        if (row.down) {
            ASSERT_TRUE(backoffice->setOnLine(true));
        }
        EXPECT_NE(there(ticket.uuid).status, TicketStatus::COMPLETED) << "not recorded before the kill";
        QString otherCloseAt;
        if (row.meanwhile == Meanwhile::paidThere) {
            ASSERT_TRUE(run(otherTill.completeTicket(std::nullopt, false, QStringLiteral("card"), std::nullopt, false, 0, false,
                                                     QStringLiteral("takeaway"), ticket.uuid))
                            .value);
            otherCloseAt = there(ticket.uuid).closeAt.value_or(QString());
        }
        if (row.meanwhile == Meanwhile::cancelledThere) {
            ASSERT_FALSE(runVoid(otherTill.deleteTicket(ticket.uuid, std::nullopt, QStringLiteral("guest_left"))));
        }
        clock.advance(1000);
        const qsizetype before = completions(ticket.uuid);

        // Restarted: a new repository and memo over the same disk; the replay goes first.
        Link again(settingsFor(backoffice->baseUrl()), local, *network, queue, &tokens);
        const auto memoAgain = std::make_shared<PaymentMemo>(taken);
        const state::Subscription following = again.repo.onClosingSettled([&](const TicketRepository::ClosingSettled& s) {
            memoAgain->followClosing(s.ticketUuid, s.number, s.closedElsewhere);
        });
        ASSERT_TRUE(run(again.repo.syncPendingTickets()).value);

        const TicketModel now = there(ticket.uuid);
        const std::optional<TicketModel> here = local.getTicketById(ticket.uuid);
        ASSERT_TRUE(here);
        EXPECT_FALSE(local.getOfflineCompletionData(ticket.uuid)) << "nothing left owed";
        if (row.meanwhile == Meanwhile::nothing) {
            // Sent once after the restart, and paid at both tills.
            EXPECT_EQ(completions(ticket.uuid) - before, 1);
            EXPECT_EQ(completions(ticket.uuid), 1);
            EXPECT_EQ(now.status, TicketStatus::COMPLETED);
            EXPECT_EQ(here->status, TicketStatus::COMPLETED);
            EXPECT_FALSE(memoAgain->cardChargeOf(ticket.uuid)) << "the charge went with the completion";
            EXPECT_FALSE(PaymentMemo(taken).cardChargeOf(ticket.uuid));
            continue;
        }
        // Closed there by the other till: nothing sent, its closing kept here, the charge stands.
        EXPECT_EQ(completions(ticket.uuid), before) << "not completed again";
        EXPECT_EQ(now.status, row.meanwhile == Meanwhile::paidThere ? TicketStatus::COMPLETED : TicketStatus::CANCELED);
        if (row.meanwhile == Meanwhile::paidThere) {
            EXPECT_EQ(now.closeAt.value_or(QString()), otherCloseAt);
        }
        EXPECT_EQ(here->status, now.status);
        EXPECT_EQ(here->closeAt, now.closeAt);
        ASSERT_TRUE(memoAgain->cardChargeOf(ticket.uuid)) << "never forgotten";
        EXPECT_TRUE(memoAgain->isClosedElsewhere(ticket.uuid));
        EXPECT_TRUE(PaymentMemo(taken).isClosedElsewhere(ticket.uuid)) << "on disk";
        const QString what = translate(QStringLiteral("ticketPanel.moneyTaken.card"), {{QStringLiteral("amount"), toCurrency(40)}}) +
                             QStringLiteral(" (RRN R9, AUTH A9)");
        EXPECT_EQ(closedElsewhereNotice(memoAgain.get(), *here),
                  translate(QStringLiteral("ticketPanel.closedElsewhereTaken"), {{QStringLiteral("what"), what}}));
        memoAgain->forget(ticket.uuid, ticket.number);
    }
}

TEST_F(SaleRoad, TheReceiptCarriesThisTicketsCardAndTheLoyaltyOnce) {
    connectPrinter();
    connectTerminal();
    // No session: the cashier and register are unknown, the business is the till's name.
    const TicketModel paidByCard = opened();
    selectClient();
    charge(paidByCard.number);
    // Kept with the sale at the approval, as the payment step keeps it.
    slips->keep(paidByCard.uuid, *terminals->state().lastPurchaseResponse);
    session->set(std::nullopt);
    PaymentCompletion card;
    card.payType = QStringLiteral("card");
    card.print = true;
    card.cardChargedByTerminal = true;
    card.fiscal = true;  // the card block is printed on a fiscal receipt
    ASSERT_TRUE(sell(card));
    ASSERT_TRUE(printed(1));
    const QString first = lastReceipt();
    EXPECT_TRUE(first.contains(QStringLiteral("R4242"))) << first.toStdString();
    EXPECT_TRUE(first.contains(QRegularExpression(QStringLiteral("Cashier: +UNKNOWN")))) << first.toStdString();
    EXPECT_TRUE(first.contains(QStringLiteral("QUENLA POS"))) << first.toStdString();
    EXPECT_TRUE(first.contains(QStringLiteral("Iryna Melnyk"))) << first.toStdString();
    // One point per unit paid: 40 on the first print after the completion.
    EXPECT_TRUE(first.contains(QStringLiteral("+40 Bonus earned"))) << first.toStdString();
    // A reprint from the menu shows no loyalty figures any more.
    auto again = started(panel->printReceiptWithLoyalty());
    ASSERT_TRUE(driveUntil(clock, [&] { return again->has_value(); }, 10000));
    ASSERT_TRUE(printed(2));
    const QString reprint = lastReceipt();
    EXPECT_FALSE(reprint.contains(QStringLiteral("Bonus earned"))) << reprint.toStdString();
    EXPECT_TRUE(reprint.contains(QStringLiteral("R4242"))) << reprint.toStdString();
    // A cash sale after it carries no card data, though the terminal's last purchase is its own.
    signIn();
    const TicketModel paidInCash = opened();
    charge(paidInCash.number);
    ASSERT_TRUE(sell(cash(true)));
    ASSERT_TRUE(printed(3));
    const QString cashReceipt = lastReceipt();
    EXPECT_FALSE(cashReceipt.contains(QStringLiteral("R4242"))) << cashReceipt.toStdString();
    EXPECT_TRUE(cashReceipt.contains(QStringLiteral("Kavarnia"))) << cashReceipt.toStdString();
    EXPECT_TRUE(cashReceipt.contains(QRegularExpression(QStringLiteral("Cashier: +OLENA")))) << cashReceipt.toStdString();
}

// The menu's print on an open ticket is the guest's bill: nothing on it says it was paid, and the
// till reports a bill, not a receipt. The sale after it prints the paid receipt as ever.
TEST_F(SaleRoad, TheMenuPrintsAnOpenTicketAsAnUnpaidBill) {
    connectPrinter();
    opened();
    selectClient();
    const QList<TicketPanelMenuEntry>& menu = ticketPanelMenu();
    const auto entry = std::find_if(menu.cbegin(), menu.cend(), [](const TicketPanelMenuEntry& e) { return e.value == u"print"; });
    ASSERT_NE(entry, menu.cend());
    ASSERT_TRUE(entry->shown(TicketPanelStep::stepOne, *store->state().currentTicket));
    notices.clear();
    QSignalSpy ended(panel.get(), &TicketPanelController::printEnded);
    entry->run(*panel, *store->state().currentTicket);
    ASSERT_TRUE(driveUntil(clock, [&] { return !ended.isEmpty(); }, 10000));
    EXPECT_TRUE(ended.first().first().toBool());
    ASSERT_TRUE(printed(1));
    const QString bill = lastReceipt();
    const QString billDump = tools::dumpJob(printer->jobs().last().bytes);
    for (const char* shown : {"BILL", "Not paid", "TO PAY:  40.00", "Espresso", "Iryna Melnyk"})
        EXPECT_TRUE(bill.contains(QString::fromUtf8(shown))) << shown << "\n" << bill.toStdString();
    for (const char* absent : {"Payment:", "Amount paid", "Receipt:", "TOTAL:", "Thank you"})
        EXPECT_FALSE(bill.contains(QString::fromUtf8(absent))) << absent << "\n" << bill.toStdString();
    EXPECT_FALSE(billDump.contains(QStringLiteral("[QR"))) << billDump.toStdString();
    // The guest's bill names the ticket as the screens do.
    const QString number = store->state().currentTicket->number;
    EXPECT_TRUE(bill.contains(QStringLiteral("Ticket: ") + TicketUtils::shownNumber(number))) << bill.toStdString();
    EXPECT_FALSE(bill.contains(number)) << bill.toStdString();
    EXPECT_EQ(notices.seen.filter(translate(QStringLiteral("ticketPanel.billPrinted"))).size(), 1)
        << notices.seen.join(u'|').toStdString();
    EXPECT_TRUE(notices.seen.filter(translate(QStringLiteral("ticketPanel.receiptPrinted"))).isEmpty())
        << notices.seen.join(u'|').toStdString();
    EXPECT_NE(store->state().currentTicket->status, TicketStatus::COMPLETED);

    ASSERT_TRUE(sell(cash()));
    ASSERT_TRUE(printed(2));
    const QString receipt = lastReceipt();
    for (const char* shown : {"Receipt:", "TOTAL:  40.00", "Payment: Cash", "Amount paid", "Bonus earned: +40"})
        EXPECT_TRUE(receipt.contains(QString::fromUtf8(shown))) << shown << "\n" << receipt.toStdString();
    EXPECT_FALSE(receipt.contains(QStringLiteral("Not paid"))) << receipt.toStdString();
    EXPECT_TRUE(tools::dumpJob(printer->jobs().last().bytes).contains(QStringLiteral("[QR"))) << receipt.toStdString();
}

TEST_F(SaleRoad, APanelClosedDuringTheWaitStillFreesTheTableClientAndQrOrders) {
    backoffice->hook("POST", QStringLiteral("fiscal"), QJsonObject{{"deferred", true}});
    opened(7);
    selectClient();
    floor->marks.clear();
    auto done = started(panel->completeTicket(cashFor(store->state().currentTicket->uuid, true, true)));
    // The fiscal wait runs; the panel leaves the screen.
    ASSERT_TRUE(driveUntil(clock, [&] { return store->state().currentTicket->status == TicketStatus::COMPLETED; }, 20000));
    panel->dispose();
    panel.reset();
    notices.clear();
    ASSERT_TRUE(driveUntil(clock, [&] { return done->has_value(); }, 60000));
    EXPECT_TRUE(done->value_or(false));
    EXPECT_EQ(floor->marks, QStringList{QStringLiteral("free 7")});
    EXPECT_FALSE(clients->state().selectedClient);
    EXPECT_EQ(qr->loads, 1);
    EXPECT_EQ(printerDialogs, 0) << "no print is started once the panel is gone";
    EXPECT_TRUE(notices.seen.isEmpty()) << notices.seen.join(u'|').toStdString();
}

// The sale prints, frees and clears its own ticket, though the cashier opens another one with its
// own client while the sale waits for the fiscal number.
TEST_F(SaleRoad, TheSaleKeepsItsTicketWhateverTicketOpensDuringTheWait) {
    connectPrinter();
    backoffice->hook("POST", QStringLiteral("fiscal"), QJsonObject{{"deferred", true}});
    const TicketModel sold = opened(7);
    selectClient();
    floor->marks.clear();
    auto done = started(panel->completeTicket(cashFor(store->state().currentTicket->uuid, true, true)));
    ASSERT_TRUE(driveUntil(clock, [&] { return store->state().currentTicket->status == TicketStatus::COMPLETED; }, 20000));

    // Another ticket, with another line and client, is opened during the fiscal wait.
    const TicketModel other = opened();
    auto adding = run(store->addProductToCurrentTicket(112, 1, QStringLiteral("Croissant"), 55, {}));
    ASSERT_TRUE(adding.value && *adding.value);
    selectClient(502);
    ClientModel petro = *clients->state().selectedClient;
    petro.name = QStringLiteral("Petro");
    petro.surname = QStringLiteral("Bondar");
    clients->selectClient(petro, other.uuid);

    ASSERT_TRUE(driveUntil(clock, [&] { return done->has_value(); }, 60000));
    EXPECT_TRUE(done->value_or(false));
    ASSERT_TRUE(printed(1));
    const QString receipt = lastReceipt();
    EXPECT_TRUE(receipt.contains(QStringLiteral("Espresso"))) << receipt.toStdString();
    EXPECT_FALSE(receipt.contains(QStringLiteral("Croissant"))) << receipt.toStdString();
    EXPECT_TRUE(receipt.contains(QStringLiteral("Iryna Melnyk"))) << receipt.toStdString();
    EXPECT_FALSE(receipt.contains(QStringLiteral("Petro"))) << receipt.toStdString();
    EXPECT_EQ(floor->marks, QStringList{QStringLiteral("free 7")});
    // The ticket opened meanwhile keeps its client and its step.
    EXPECT_EQ(store->state().currentTicket->uuid, other.uuid);
    ASSERT_TRUE(clients->state().selectedClient);
    EXPECT_EQ(clients->state().selectedClient->name, QStringLiteral("Petro"));
    EXPECT_TRUE(clients->state().clientPerTicket.contains(other.uuid));
    EXPECT_FALSE(clients->state().clientPerTicket.contains(sold.uuid));
}

// While a payment of a ticket runs, a step of the same ticket built anew (the cashier went back
// and forth) neither goes back nor completes it a second time.
TEST_F(SaleRoad, OnePaymentOfATicketAtATimeWhicheverStepAsks) {
    const TicketModel ticket = opened();
    backoffice->hook("POST", QStringLiteral("requests/clear"), QJsonObject{});
    backoffice->hook("POST", QStringLiteral("slow"),
                     QJsonObject{{"routes", QJsonArray{QJsonObject{{"method", "PATCH"}, {"path", "/complete$"}, {"ms", 1500}}}}});
    PaymentStepModel first(container);
    panel->attachPaymentStep(&first);
    first.setCashText(QStringLiteral("40"));
    ASSERT_TRUE(first.canComplete());
    QSignalSpy firstBack(&first, &PaymentStepModel::backRequested);
    first.pay();
    ASSERT_TRUE(driveUntil(clock, [&] { return store->state().isLoading; }, 5000)) << "the completion is under way";
    first.back();
    EXPECT_TRUE(firstBack.isEmpty());

    PaymentStepModel second(container);
    panel->attachPaymentStep(&second);
    second.setCashText(QStringLiteral("40"));
    QSignalSpy secondBack(&second, &PaymentStepModel::backRequested);
    EXPECT_TRUE(second.processing());
    EXPECT_FALSE(second.canComplete());
    second.pay();
    second.back();
    EXPECT_TRUE(secondBack.isEmpty());
    // The store itself refuses a second completion of a ticket whose completion runs.
    auto again = started(store->completeTicket(ticket.uuid, QStringLiteral("takeaway"), QStringLiteral("cash"), false));

    QSignalSpy ended(&first, &PaymentStepModel::paymentEnded);
    ASSERT_TRUE(driveUntil(clock, [&] { return !ended.isEmpty() && again->has_value(); }, 60000));
    backoffice->hook("POST", QStringLiteral("slow"), QJsonObject{{"routes", QJsonArray{}}});
    EXPECT_FALSE(again->value_or(true));
    EXPECT_EQ(there(ticket.uuid).status, TicketStatus::COMPLETED);
    EXPECT_FALSE(second.processing());
    int completions = 0;
    for (const QJsonValue& r : backoffice->hook("GET", QStringLiteral("requests"), QJsonObject{}).value("requests").toArray())
        if (r["method"].toString() == u"PATCH" && r["path"].toString().endsWith(QStringLiteral("/complete"))) ++completions;
    EXPECT_EQ(completions, 1);
}

// ---- the sale on screen ----

QStringList gSaleScreenWarnings;
void collectSaleScreenWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    const bool fromQml = message.contains(QStringLiteral("qrc:")) || message.contains(QStringLiteral(".qml")) ||
                         QString::fromLatin1(context.file).contains(QStringLiteral(".qml"));
    if (fromQml && (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg)) gSaleScreenWarnings << message;
}

// The real ticket panel in a window over the same holders: its payment step, the certificate
// dialog and the card sheet as the cashier meets them.
class SaleOnScreen : public SaleRoad {
protected:
    void SetUp() override {
        SaleRoad::SetUp();
        if (HasFatalFailure()) return;
        auto loading = startedVoid(loyalty->initialize());
        ASSERT_TRUE(driveUntil(clock, [&] { return *loading; }, 10000));
        gSaleScreenWarnings.clear();
        _previous = qInstallMessageHandler(collectSaleScreenWarnings);
        setAppContainer(&container);
        pictures = std::make_unique<NetworkImageCache>(pictureFolder.path(), config::kMaxAnswerBytes,
                                                       QList<QUrl>{backoffice->baseUrl()});
        showScreen();
    }
    void TearDown() override {
        hide();
        setAppContainer(nullptr);
        qInstallMessageHandler(_previous);
        EXPECT_TRUE(gSaleScreenWarnings.isEmpty()) << gSaleScreenWarnings.join(u'\n').toStdString();
        SaleRoad::TearDown();
    }
    // The screen of the fixture's tests: the ticket panel.
    virtual void showScreen() {
        show({1280, 720}, "TicketPanel { objectName: \"panel\"; anchors.fill: parent; isOverlay: false }\n"
                          "Text { objectName: \"positiveProbe\"; visible: false; color: Theme.positive }");
        ASSERT_FALSE(HasFatalFailure());
        QQuickItem* shown = test::findShown(root.get(), QStringLiteral("panel"));
        ASSERT_TRUE(shown);
        onScreen = qvariant_cast<TicketPanelController*>(shown->property("controller"));
        ASSERT_TRUE(onScreen);
    }
    // A window of `size` showing `body` on the theme's background.
    void show(QSize size, const QByteArray& body, const QString& name = QStringLiteral("sale_on_screen_host")) {
        view = std::make_unique<QQuickView>();
        view->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        view->engine()->addImageProvider(QStringLiteral("cached"), new CachedImageProvider(*pictures));
        installQmlTranslations(*view->engine());
        view->resize(size);
        QQmlComponent component(view->engine());
        component.setData("import QtQuick\nimport Quenla\nRectangle { color: Theme.background\n" + body + " }\n",
                          QUrl(QStringLiteral("qrc:/") + name + QStringLiteral(".qml")));
        root.reset(qobject_cast<QQuickItem*>(component.create()));
        ASSERT_TRUE(root) << component.errorString().toStdString();
        root->setParentItem(view->contentItem());
        root->setSize(size);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }
    // The window gone, once the pictures on their way have come.
    void hide() {
        if (!view) return;
        EXPECT_TRUE(driveUntil(clock, [&] { return !picturesLoading(); }, 20000)) << "pictures still loading";
        root.reset();
        letRun();
        view.reset();
        letRun();
    }
    bool picturesLoading() const {
        bool loading = false;
        const std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
            loading = loading || (at->inherits("QQuickImage") && at->property("status").toInt() == 2);  // Image.Loading
            for (QQuickItem* child : at->childItems()) walk(child);
        };
        walk(view->contentItem());
        return loading;
    }

    // A new ticket at the back office with one line of `price`, made current, with its client.
    TicketModel openedWith(double price, const ClientModel& client) {
        if (!session->state()) signIn();
        auto made = run(store->createSimpleTicket(TicketUtils::generateUniqueTicketNumber(), QStringLiteral("takeaway")));
        EXPECT_TRUE(made.value && *made.value) << store->state().error.value_or(QString()).toStdString();
        auto adding = run(store->addProductToCurrentTicket(111, 1, QStringLiteral("Espresso"), price, {}));
        EXPECT_TRUE(adding.value && *adding.value);
        clients->selectClient(client, store->state().currentTicket->uuid);
        return *store->state().currentTicket;
    }
    static ClientModel client(qint64 id, const char* name, double percent, qint64 points) {
        ClientModel c;
        c.id = id;
        c.name = QString::fromLatin1(name);
        c.personalDiscount = percent;
        c.bonusPoints = points;
        return c;
    }
    // Opens a ticket as the tickets tab does.
    void open(const TicketModel& ticket) {
        auto selecting = startedVoid(store->selectTicket(ticket));
        ASSERT_TRUE(driveUntil(clock, [&] { return *selecting; }, 10000));
    }
    PaymentStepModel* step() const {
        QQuickItem* item = test::findShown(root.get(), QStringLiteral("ticketStepTwo"));
        return item ? qvariant_cast<PaymentStepModel*>(item->property("model")) : nullptr;
    }
    // The text and the colour an item of the panel is drawn with; none when it is not shown.
    QString drawn(const char* name) const {
        QQuickItem* item = test::findShown(root.get(), QString::fromLatin1(name));
        return item ? item->property("text").toString() : QString();
    }
    QColor colourOf(const char* name) const {
        QQuickItem* item = test::findShown(root.get(), QString::fromLatin1(name));
        return item ? item->property("color").value<QColor>() : QColor();
    }
    // The theme's positive colour, as the window draws it.
    QColor positiveColour() const {
        QQuickItem* probe = root->findChild<QQuickItem*>(QStringLiteral("positiveProbe"));
        return probe ? probe->property("color").value<QColor>() : QColor();
    }
    CertificateDialogController* certificateDialog() const { return view->contentItem()->findChild<CertificateDialogController*>(); }
    PosTerminalPaymentController* cardSheet() const { return view->contentItem()->findChild<PosTerminalPaymentController*>(); }
    // What the back office received for `method` on paths ending with `path`, in order.
    QList<QJsonObject> received(const char* method, const QString& path) {
        QList<QJsonObject> out;
        for (const QJsonValue& r : backoffice->hook("GET", QStringLiteral("requests")).value("requests").toArray())
            if (r["method"].toString() == QLatin1String(method) && r["path"].toString().endsWith(path)) out << r["body"].toObject();
        return out;
    }

    test::QuickAnimations quickAnimations;  // transitions and Behaviors run at ten times the speed
    QTemporaryDir pictureFolder;
    std::unique_ptr<NetworkImageCache> pictures;
    std::unique_ptr<QQuickView> view;
    std::unique_ptr<QQuickItem> root;
    TicketPanelController* onScreen = nullptr;

private:
    QtMessageHandler _previous = nullptr;
};

// The completion is the paid ticket's as it stood at "Pay": its client, the client's discount,
// the points, the split and the amount. The certificate dialog and the card sheet only add the
// hold or the charge, though another ticket with another client, discount and points is opened
// while they are up.
TEST_F(SaleOnScreen, TheSaleTakesItsWholeSubjectAtPay) {
    enum class Road { certificate, card, split };
    const struct Row {
        const char* name;
        Road road;
        qint64 points;      // chosen on the step
        qint64 toPay;       // kopecks at the tap: 50.00 less 10 %, less the points
        qint64 charged;     // kopecks on the card; 0: no card
        const char* payType;
        QJsonArray payments;
    } rows[] = {
        {"certificate dialog", Road::certificate, 0, 4500, 0, "certificate", {}},
        {"certificate dialog, with points", Road::certificate, 100, 3500, 0, "certificate", {}},
        {"card sheet", Road::card, 0, 4500, 4500, "card", {}},
        {"card sheet, with points", Road::card, 100, 3500, 3500, "card", {}},
        {"card sheet of a split", Road::split, 0, 4500, 2000, "cash",
         QJsonArray{QJsonObject{{"payType", "cash"}, {"sum", 25}}, QJsonObject{{"payType", "card"}, {"sum", 20}}}},
    };
    connectTerminal();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const TicketModel other = openedWith(55, client(510, "Anna", 5, 120));
        const TicketModel paid = openedWith(50, client(kClient, "Iryna", 10, 5000));
        backoffice->hook("POST", QStringLiteral("requests/clear"), QJsonObject{});
        const qsizetype redeemedBefore = redemptions().size();
        const qsizetype purchasesBefore = ssi.methods().count(QStringLiteral("Purchase"));
        onScreen->moveToPayment();
        ASSERT_TRUE(driveUntil(clock, [&] { return step() && step()->hasTicket(); }, 5000));
        PaymentStepModel* pay = step();
        switch (row.road) {
        case Road::certificate: pay->selectMethod(QStringLiteral("certificate")); break;
        case Road::card: pay->selectMethod(QStringLiteral("card")); break;
        case Road::split:
            pay->setSplitMode(true);
            pay->setSplitRowCode(0, QStringLiteral("cash"));
            pay->setSplitRowText(0, QStringLiteral("25"));
            pay->setSplitRowCode(1, QStringLiteral("card"));
            pay->setSplitRowText(1, QStringLiteral("20"));
            break;
        }
        if (row.points > 0) {
            pay->setUseBonus(true);
            pay->setPointsChosen(double(row.points));
        }
        ASSERT_EQ(pay->amountToPay(), money::Kopecks{row.toPay});
        ASSERT_TRUE(pay->canComplete());
        pay->pay();

        // Another ticket, with its own client, discount and points, is opened while the dialog
        // or the sheet is up.
        if (row.road == Road::certificate) {
            ASSERT_TRUE(driveUntil(clock, [&] { return certificateDialog() != nullptr; }, 5000));
            certificateDialog()->codeEdited(QStringLiteral("DEMO-100"));
            certificateDialog()->check();
            ASSERT_TRUE(driveUntil(clock, [&] { return !certificateDialog()->busy() && certificateDialog()->canRedeem(); }, 10000));
            open(other);
            ASSERT_EQ(onScreen->view(), TicketPanelController::View::StepOne);
            certificateDialog()->main();
        } else {
            ASSERT_TRUE(driveUntil(clock, [&] { return cardSheet() != nullptr; }, 5000));
            open(other);
            ASSERT_EQ(onScreen->view(), TicketPanelController::View::StepOne);
        }
        ASSERT_TRUE(driveUntil(clock, [&] { return !memo->anyRunning() && !certificateDialog() && !cardSheet(); }, 60000));
        letRun();

        // What the back office received for the paid ticket.
        const QList<QJsonObject> completions = received("PATCH", QStringLiteral("/tickets/") + paid.uuid + QStringLiteral("/complete"));
        EXPECT_EQ(completions.size(), 1) << "the paid ticket was not completed";
        const QJsonObject sent = completions.value(0);
        EXPECT_EQ(sent["discountPercent"].toDouble(), 10);
        EXPECT_EQ(sent["clientId"].toInteger(), kClient);
        EXPECT_EQ(sent["payType"].toString(), QString::fromLatin1(row.payType));
        EXPECT_EQ(sent["payments"].toArray(), row.payments);
        const QList<QJsonObject> holds = received("POST", QStringLiteral("/certificates/hold"));
        if (row.road == Road::certificate) {
            ASSERT_EQ(holds.size(), 1);
            EXPECT_EQ(holds.first()["ticketUuid"].toString(), paid.uuid);
            EXPECT_EQ(holds.first()["summa"].toDouble(), double(row.toPay) / 100);
        } else {
            EXPECT_TRUE(holds.isEmpty());
        }
        EXPECT_EQ(ssi.methods().count(QStringLiteral("Purchase")) - purchasesBefore, row.charged > 0 ? 1 : 0);
        if (row.charged > 0) {
            EXPECT_TRUE(ssi.payloads().join().contains(QStringLiteral(R"("transAmount":"%1")").arg(row.charged).toUtf8()));
        }
        const QJsonArray redeemed = redemptions();
        EXPECT_EQ(redeemed.size() - redeemedBefore, row.points > 0 ? 1 : 0);
        if (row.points > 0 && redeemed.size() > redeemedBefore) {
            EXPECT_EQ(redeemed.last()["clientId"].toInteger(), kClient);
            EXPECT_EQ(redeemed.last()["points"].toInteger(), row.points);
            EXPECT_EQ(redeemed.last()["ticketUuid"].toString(), paid.uuid);
        }
        EXPECT_EQ(there(paid.uuid).status, TicketStatus::COMPLETED);
        EXPECT_NE(there(other.uuid).status, TicketStatus::COMPLETED);
        // The ticket opened meanwhile keeps its own client and stays open on its step.
        ASSERT_TRUE(store->state().currentTicket);
        EXPECT_EQ(store->state().currentTicket->uuid, other.uuid);
        ASSERT_TRUE(clients->state().selectedClient);
        EXPECT_EQ(clients->state().selectedClient->id, 510);
        EXPECT_FALSE(memo->certificateHoldOf(paid.uuid)) << "the hold went with the completion";
        EXPECT_FALSE(memo->cardChargeOf(paid.uuid));
    }
}

// A card sale keeps the card with the sale from its approval on: its receipt (the customer
// layout too) names the card type, the masked number, the approval code, the RRN, the bank and
// the terminal; the completed view shows them, so "Refund to card" can be filled from it; a
// reprint after the terminal's last purchase has moved on to another ticket, and the slips read
// again from disk as a restart reads them, still carry them. No whole card number, holder or
// expiry anywhere.
TEST_F(SaleOnScreen, ACardSaleKeepsItsCardForTheReceiptTheViewAndAReprint) {
    connectPrinter();
    connectTerminal();
    const TicketModel paid = openedWith(40, client(kClient, "Iryna", 0, 5000));
    onScreen->moveToPayment();
    ASSERT_TRUE(driveUntil(clock, [&] { return step() && step()->hasTicket(); }, 5000));
    step()->selectMethod(QStringLiteral("card"));
    ASSERT_TRUE(step()->printReceipt()) << "a printer is connected";
    step()->pay();
    ASSERT_TRUE(driveUntil(clock, [&] { return cardSheet() != nullptr; }, 5000));
    ASSERT_TRUE(driveUntil(clock, [&] { return !memo->anyRunning() && !cardSheet(); }, 60000));
    ASSERT_TRUE(printed(1));
    letRun();
    const QString receipt = lastReceipt();
    for (const QString& line : {translate("fiscalReceipt.bank") + QStringLiteral(" +Demo Bank"),
                                translate("fiscalReceipt.cardType") + QStringLiteral(" +VISA"),
                                translate("fiscalReceipt.pan") + QStringLiteral(" +000011\\*{6}3333"),
                                translate("fiscalReceipt.approvalCode") + QStringLiteral(" +A77"),
                                translate("fiscalReceipt.rrn") + QStringLiteral(" +R4242"),
                                translate("posTerminal.terminalId") + QStringLiteral(" +T77")})
        EXPECT_TRUE(receipt.contains(QRegularExpression(QStringLiteral("(^|\\n)") + line + QStringLiteral("(\\n|$)"))))
            << line.toStdString() << "\n" << receipt.toStdString();
    for (const char* secret : {"0000111122223333", "TEST/CARDHOLDER", "12/30"})
        EXPECT_FALSE(receipt.contains(QString::fromLatin1(secret))) << secret;

    // The completed view of the ticket shows what a refund on the terminal asks for.
    ASSERT_EQ(onScreen->view(), TicketPanelController::View::Completed);
    ASSERT_TRUE(driveUntil(clock, [&] { return !drawn("completed_infoRrnValue").isEmpty(); }, 5000));
    EXPECT_EQ(drawn("completed_infoRrnValue"), QStringLiteral("R4242"));
    EXPECT_EQ(drawn("completed_infoAuthCodeValue"), QStringLiteral("A77"));
    EXPECT_EQ(drawn("completed_infoCardValue"), QStringLiteral("VISA 000011******3333"));
    EXPECT_EQ(drawn("completed_infoTerminalValue"), QStringLiteral("T77"));
    for (const QSize size : {QSize(1280, 720), QSize(360, 640)}) {
        view->resize(size);
        root->setSize(QSizeF(size));
        letRun();
        ASSERT_TRUE(test::waitFrame(*view));
        test::saveScreenshot(*view, QStringLiteral("completed_card_sale_%1").arg(size.width()));
    }

    // The terminal's last purchase is another ticket's now; the reprint is still this sale's.
    charge(QStringLiteral("T-other"));
    auto again = started(onScreen->printReceiptWithLoyalty());
    ASSERT_TRUE(driveUntil(clock, [&] { return again->has_value(); }, 10000));
    ASSERT_TRUE(printed(2));
    EXPECT_TRUE(lastReceipt().contains(QStringLiteral("R4242"))) << lastReceipt().toStdString();
    // Read from disk as after a restart.
    const CardSlips reread(boxes.getBox(CardSlips::kBox));
    const std::optional<PosTerminalPurchaseResponse> kept = reread.of(paid.uuid);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->rrn, QStringLiteral("R4242"));
    EXPECT_EQ(kept->approvalCode, QStringLiteral("A77"));
    EXPECT_EQ(kept->pan, QStringLiteral("000011******3333"));
    EXPECT_EQ(kept->cardHolderName, std::nullopt);
    EXPECT_EQ(kept->cardExpiryDate, std::nullopt);
    EXPECT_FALSE(QJsonDocument(boxes.getBox(CardSlips::kBox)->get(paid.uuid).value_or(QJsonObject{})).toJson().contains("0000111122223333"));
}

// At "Pay" the back office's copy of the ticket is read, whatever waits here for the replay (an
// edit queued, a kitchen send kept), before anything is held, charged or completed. Its lines or
// total changed there: nothing is taken, the step shows the fresh ticket and asks to check it and
// pay again (not compared while edits wait here). Paid or cancelled there: nothing is taken, the
// panel shows the ticket as the back office holds it, with the refusal, nothing green. A back
// office that is there but answers the read with an error stops the sale with nothing taken; only
// one that cannot be reached lets the sale go on this till's copy (the offline road): a read whose
// connection dropped after it went is a back office that is there. One test for each road to the
// money: cash, the card sheet, the certificate dialog.
enum class PayRoad { cash, card, certificate };

class SaleOnScreenByRoad : public SaleOnScreen, public ::testing::WithParamInterface<PayRoad> {};

TEST_P(SaleOnScreenByRoad, ATicketChangedAtAnotherTillIsNotPaidFromTheCopyShown) {
    using Road = PayRoad;
    enum class Change { lineAdded, quantityRaised, lineRemoved, paidThere, cancelledThere, none };
    enum class Waiting { nothing, queuedEdit, kitchenSend };
    constexpr int kUnreachable = -1;
    constexpr int kDropped = -2;
    const struct Row {
        const char* name;
        Road road;
        Change change;
        qint64 fresh;  // kopecks the back office holds at "Pay"
        Waiting waiting = Waiting::nothing;
        int read = 0;  // the read of the back office's copy: answered (0), an error status, or unreachable
    } rows[] = {
        {"cash, a line added", Road::cash, Change::lineAdded, 17500},
        {"cash, a quantity raised", Road::cash, Change::quantityRaised, 17500},
        {"cash, a line removed", Road::cash, Change::lineRemoved, 5000},
        {"card sheet, a line added", Road::card, Change::lineAdded, 17500},
        {"card sheet, a quantity raised", Road::card, Change::quantityRaised, 17500},
        {"card sheet, a line removed", Road::card, Change::lineRemoved, 5000},
        {"certificate dialog, a line added", Road::certificate, Change::lineAdded, 17500},
        {"certificate dialog, a quantity raised", Road::certificate, Change::quantityRaised, 17500},
        {"certificate dialog, a line removed", Road::certificate, Change::lineRemoved, 5000},
        {"cash, paid at the other till", Road::cash, Change::paidThere, 12500},
        {"card sheet, paid at the other till", Road::card, Change::paidThere, 12500},
        {"certificate dialog, paid at the other till", Road::certificate, Change::paidThere, 12500},
        {"cash, cancelled at the other till", Road::cash, Change::cancelledThere, 12500},
        {"card sheet, cancelled at the other till", Road::card, Change::cancelledThere, 12500},
        {"cash, an edit queued here, paid at the other till", Road::cash, Change::paidThere, 12500, Waiting::queuedEdit},
        {"card sheet, an edit queued here, paid at the other till", Road::card, Change::paidThere, 12500, Waiting::queuedEdit},
        {"card sheet, an edit queued here, cancelled at the other till", Road::card, Change::cancelledThere, 12500,
         Waiting::queuedEdit},
        {"cash, a kitchen send kept here, paid at the other till", Road::cash, Change::paidThere, 12500, Waiting::kitchenSend},
        {"certificate dialog, a kitchen send kept here, cancelled at the other till", Road::certificate,
         Change::cancelledThere, 12500, Waiting::kitchenSend},
        {"cash, the read answered 500", Road::cash, Change::none, 12500, Waiting::nothing, 500},
        {"card sheet, the read answered 500", Road::card, Change::none, 12500, Waiting::nothing, 500},
        {"certificate dialog, the read answered 500", Road::certificate, Change::none, 12500, Waiting::nothing, 500},
        {"cash, the read answered 502", Road::cash, Change::none, 12500, Waiting::nothing, 502},
        {"card sheet, the read answered 502", Road::card, Change::none, 12500, Waiting::nothing, 502},
        {"certificate dialog, the read answered 502", Road::certificate, Change::none, 12500, Waiting::nothing, 502},
        {"cash, the read answered 503", Road::cash, Change::none, 12500, Waiting::nothing, 503},
        {"card sheet, the read answered 503", Road::card, Change::none, 12500, Waiting::nothing, 503},
        {"certificate dialog, the read answered 503", Road::certificate, Change::none, 12500, Waiting::nothing, 503},
        {"cash, the read answered 429", Road::cash, Change::none, 12500, Waiting::nothing, 429},
        {"card sheet, the read answered 429", Road::card, Change::none, 12500, Waiting::nothing, 429},
        {"certificate dialog, the read answered 429", Road::certificate, Change::none, 12500, Waiting::nothing, 429},
        {"cash, the read answered 408", Road::cash, Change::none, 12500, Waiting::nothing, 408},
        {"card sheet, the read answered 408", Road::card, Change::none, 12500, Waiting::nothing, 408},
        {"certificate dialog, the read answered 408", Road::certificate, Change::none, 12500, Waiting::nothing, 408},
        {"cash, the read's connection dropped", Road::cash, Change::none, 12500, Waiting::nothing, kDropped},
        {"card sheet, the read's connection dropped", Road::card, Change::none, 12500, Waiting::nothing, kDropped},
        {"certificate dialog, the read's connection dropped", Road::certificate, Change::none, 12500, Waiting::nothing, kDropped},
        {"cash, the back office unreachable", Road::cash, Change::none, 12500, Waiting::nothing, kUnreachable},
        {"card sheet, the back office unreachable", Road::card, Change::none, 12500, Waiting::nothing, kUnreachable},
    };
    connectTerminal();
    // The other till: its own requests to the same back office, past this till's store.
    TicketRemoteDataSourceImpl otherTill(link->client);
    const QColor positive = positiveColour();
    ASSERT_TRUE(positive.isValid());
    for (const Row& row : rows) {
        if (row.road != GetParam()) continue;
        SCOPED_TRACE(row.name);
        // An espresso of 50.00 and a cinnamon roll of 75.00.
        if (!session->state()) signIn();
        ASSERT_TRUE(*run(store->createSimpleTicket(TicketUtils::generateUniqueTicketNumber(), QStringLiteral("takeaway"))).value);
        const auto espresso = run(store->addProductToCurrentTicket(111, 1, QStringLiteral("Espresso"), 50, {}));
        const auto roll = run(store->addProductToCurrentTicket(113, 1, QStringLiteral("Cinnamon roll"), 75, {}));
        ASSERT_TRUE(espresso.value && *espresso.value && roll.value && *roll.value);
        const TicketModel ticket = *store->state().currentTicket;
        const QString guest = ticket.guests.first().uuid;
        // Work kept here for the replay, made while the back office was away.
        if (row.waiting != Waiting::nothing) {
            connectivity->set(false);
            if (row.waiting == Waiting::queuedEdit) {
                ASSERT_TRUE(*run(store->changeProductQuantity(2, **roll.value)).value);
            } else {
                const Result<void> kept =
                    *run(link->repo.sendToRunners(ticket.uuid, std::nullopt, QList<RunnerProductPayload>{{**espresso.value, 111, 1, 1, {}}})).value;
                ASSERT_TRUE(kept);
            }
            connectivity->set(true);
            ASSERT_TRUE(link->repo.waitsForReplay(ticket.uuid));
        }
        onScreen->moveToPayment();
        // The step is shown and its read of the back office's copy has ended: the other till's
        // change below comes after it, as in the till the cashier looks at.
        ASSERT_TRUE(driveUntil(clock, [&] { return step() && step()->hasTicket() && runningDetachedTasks() == 0; }, 5000));
        letRun();
        PaymentStepModel* pay = step();
        if (row.road == Road::card) pay->selectMethod(QStringLiteral("card"));
        if (row.road == Road::certificate) pay->selectMethod(QStringLiteral("certificate"));
        const money::Kopecks shown = pay->amountToPay();

        switch (row.change) {
        case Change::lineAdded:
            run(otherTill.addProductToGuest(QStringLiteral("piece"), std::nullopt, guest, false, 50, 112,
                                            1, ticket.uuid, QStringLiteral("Croissant"), std::nullopt));
            break;
        case Change::quantityRaised: run(otherTill.changeProductQuantity(guest, **espresso.value, 2, ticket.uuid)); break;
        case Change::lineRemoved: runVoid(otherTill.deleteProduct(guest, **roll.value, ticket.uuid)); break;
        case Change::paidThere:
            run(otherTill.completeTicket(std::nullopt, false, QStringLiteral("cash"), std::nullopt, false, 0, false,
                                         QStringLiteral("takeaway"), ticket.uuid));
            break;
        case Change::cancelledThere:
            runVoid(otherTill.deleteTicket(ticket.uuid, std::nullopt, QStringLiteral("guest_left")));
            break;
        case Change::none: break;
        }
        const bool closedThere = row.change == Change::paidThere || row.change == Change::cancelledThere;
        const TicketStatus statusThere = there(ticket.uuid).status;
        if (!closedThere) {
            ASSERT_EQ(there(ticket.uuid).saleFigures(0).total, money::Kopecks{row.fresh});
        }
        if (row.read > 0)
            backoffice->hook("POST", QStringLiteral("refuse"),
                             QJsonObject{{"routes", QJsonArray{QJsonObject{{"method", "GET"},
                                                                           {"path", QStringLiteral("/tickets/%1$").arg(ticket.uuid)},
                                                                           {"status", row.read}}}}});
        // Qt asks a read again once on a dropped connection: both go unanswered.
        if (row.read == kDropped)
            backoffice->hook("POST", QStringLiteral("lose"),
                             {{"method", "GET"}, {"path", QStringLiteral("/tickets/%1$").arg(ticket.uuid)}, {"count", 2}, {"when", "after"}});
        if (row.read == kUnreachable) {
            ASSERT_TRUE(backoffice->setOnLine(false));
        }
        backoffice->hook("POST", QStringLiteral("requests/clear"), QJsonObject{});
        const qsizetype purchasesBefore = ssi.methods().count(QStringLiteral("Purchase"));
        notices.clear();

        ASSERT_TRUE(pay->canComplete());
        pay->pay();
        ASSERT_TRUE(driveUntil(clock, [&] { return !memo->anyRunning() || certificateDialog() || cardSheet(); }, 20000));
        const bool dialogShown = certificateDialog() != nullptr;
        const bool sheetShown = cardSheet() != nullptr;
        if (certificateDialog()) certificateDialog()->cancel();
        ASSERT_TRUE(driveUntil(clock, [&] { return !memo->anyRunning() && !certificateDialog() && !cardSheet(); }, 60000));
        letRun();
        backoffice->hook("POST", QStringLiteral("refuse"), QJsonObject{{"routes", QJsonArray{}}});
        backoffice->hook("POST", QStringLiteral("lose"), {{"clear", true}});
        if (row.read == kUnreachable) {
            ASSERT_TRUE(backoffice->setOnLine(true));
        }

        const QList<QJsonObject> completions = received("PATCH", QStringLiteral("/tickets/") + ticket.uuid + QStringLiteral("/complete"));
        const qsizetype purchases = ssi.methods().count(QStringLiteral("Purchase")) - purchasesBefore;
        if (row.read == kUnreachable) {
            // Offline: the till's own copy is the sale's, completed here for the replay.
            EXPECT_EQ(sheetShown, row.road == Road::card);
            EXPECT_EQ(purchases, row.road == Road::card ? 1 : 0);
            EXPECT_EQ(local.getTicketById(ticket.uuid).value_or(TicketModel{}).status, TicketStatus::COMPLETED);
            EXPECT_TRUE(local.getOfflineCompletionData(ticket.uuid)) << "owed to the back office";
            EXPECT_FALSE(notices.seen.contains(QStringLiteral("error: ") + translate(QStringLiteral("ticketPanel.ticketCheckFailed"))));
            continue;
        }
        EXPECT_FALSE(received("GET", QStringLiteral("/tickets/") + ticket.uuid).isEmpty()) << "the back office's copy was read";
        EXPECT_FALSE(dialogShown) << "no certificate dialog";
        EXPECT_FALSE(sheetShown) << "no card sheet";
        EXPECT_EQ(purchases, 0) << "no card charge";
        EXPECT_TRUE(received("POST", QStringLiteral("/certificates/hold")).isEmpty()) << "no hold";
        EXPECT_TRUE(completions.isEmpty()) << "no completion";
        EXPECT_FALSE(local.getOfflineCompletionData(ticket.uuid)) << "none kept for the replay";
        if (row.read > 0 || row.read == kDropped) {
            EXPECT_EQ(notices.seen, QStringList{QStringLiteral("error: ") + translate(QStringLiteral("ticketPanel.ticketCheckFailed"))})
                << notices.seen.join(u'|').toStdString();
            EXPECT_NE(there(ticket.uuid).status, TicketStatus::COMPLETED);
            ASSERT_TRUE(step()) << "the step stays for another try";
            EXPECT_EQ(step()->amountToPay(), shown);
            // Tried again once the back office answers, it is paid.
            if (row.road == Road::cash) {
                ASSERT_TRUE(step()->canComplete());
                step()->pay();
                ASSERT_TRUE(driveUntil(clock, [&] { return there(ticket.uuid).status == TicketStatus::COMPLETED; }, 20000));
                ASSERT_TRUE(driveUntil(clock, [&] { return !memo->anyRunning(); }, 20000));
                letRun();
            }
            continue;
        }
        if (closedThere) {
            EXPECT_EQ(there(ticket.uuid).status, statusThere) << "left as the other till closed it";
            EXPECT_EQ(notices.seen, QStringList{QStringLiteral("error: ") + translate(QStringLiteral("ticketPanel.ticketClosedElsewhere"))})
                << notices.seen.join(u'|').toStdString();
            // The panel shows the ticket as the back office holds it, with nothing green.
            ASSERT_TRUE(driveUntil(clock, [&] { return onScreen->view() == TicketPanelController::View::Completed; }, 5000));
            ASSERT_TRUE(driveUntil(clock, [&] { return !drawn("completedBannerText").isEmpty(); }, 5000));
            EXPECT_EQ(drawn("completedBannerText"), translate(row.change == Change::paidThere ? QStringLiteral("ticketPanel.paidAtAnotherTill")
                                                                                          : QStringLiteral("ticketPanel.ticketCanceled")));
            EXPECT_NE(drawn("completedBannerText"), translate(QStringLiteral("ticketPanel.paymentSuccessful")));
            EXPECT_NE(colourOf("completedBannerText"), positive) << "nothing green";
            EXPECT_NE(colourOf("completed_infoStatusValue"), positive);
            EXPECT_NE(colourOf("completedTotalValue"), positive);
            EXPECT_FALSE(test::findShown(root.get(), QStringLiteral("completedTips"))) << "no tip for a sale made elsewhere";
            continue;
        }
        EXPECT_NE(there(ticket.uuid).status, TicketStatus::COMPLETED);
        EXPECT_EQ(notices.seen, QStringList{QStringLiteral("error: ") + translate(QStringLiteral("ticketPanel.ticketChangedElsewhere"))})
            << notices.seen.join(u'|').toStdString();
        // The panel shows the back office's ticket: its lines and its amount.
        QQuickItem* toPay = test::findShown(root.get(), QStringLiteral("paymentToPayValue"));
        if (!step() || !toPay) {
            ADD_FAILURE() << "the payment step is gone";
            continue;
        }
        EXPECT_EQ(toPay->property("text").toString().toStdString(), toCurrency(double(row.fresh) / 100).toStdString());
        ASSERT_TRUE(store->state().currentTicket);
        const qsizetype lines = lineCountOf(there(ticket.uuid));
        EXPECT_EQ(lineCountOf(*store->state().currentTicket), lines);
        EXPECT_EQ(store->state().currentTicket->saleFigures(0).total, money::Kopecks{row.fresh});
        EXPECT_EQ(lineCountOf(local.getTicketById(ticket.uuid).value_or(TicketModel{})), lines) << "and keeps it";

        // Paid again, the fresh ticket is what is paid.
        if (row.road == Road::cash) {
            backoffice->hook("POST", QStringLiteral("requests/clear"), QJsonObject{});
            ASSERT_TRUE(step()->canComplete());
            step()->pay();
            ASSERT_TRUE(driveUntil(clock, [&] { return there(ticket.uuid).status == TicketStatus::COMPLETED; }, 20000));
            ASSERT_TRUE(driveUntil(clock, [&] { return !memo->anyRunning(); }, 20000));
            letRun();
            EXPECT_EQ(received("PATCH", QStringLiteral("/tickets/") + ticket.uuid + QStringLiteral("/complete")).size(), 1);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EachRoad, SaleOnScreenByRoad, ::testing::Values(PayRoad::cash, PayRoad::card, PayRoad::certificate),
                         [](const ::testing::TestParamInfo<PayRoad>& info) {
                             return std::string(info.param == PayRoad::cash   ? "cash"
                                                : info.param == PayRoad::card ? "card_sheet"
                                                                              : "certificate_dialog");
                         });

// A ticket open here and paid or cancelled at the other till reads so wherever this till learns
// it: "Go to payment" and the tickets' reload, which read the back office. Paid there, it is
// "Paid at another till", never "Payment successful", nothing green and no tip, as this till took
// nothing for it.
TEST_F(SaleOnScreen, ATicketClosedAtTheOtherTillReadsSoWhereverThisTillLearnsIt) {
    enum class Road { goToPayment, ticketsReloaded };
    enum class There { cash, card, cancel };
    const struct Row {
        const char* name;
        Road road;
        There there;
    } rows[] = {
        {"go to payment, paid in cash there", Road::goToPayment, There::cash},
        {"go to payment, paid by card there", Road::goToPayment, There::card},
        {"go to payment, cancelled there", Road::goToPayment, There::cancel},
        {"the tickets reloaded, paid in cash there", Road::ticketsReloaded, There::cash},
        {"the tickets reloaded, paid by card there", Road::ticketsReloaded, There::card},
        {"the tickets reloaded, cancelled there", Road::ticketsReloaded, There::cancel},
    };
    TicketRemoteDataSourceImpl otherTill(link->client);
    const QColor positive = positiveColour();
    ASSERT_TRUE(positive.isValid());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const TicketModel ticket = opened();
        ASSERT_EQ(onScreen->view(), TicketPanelController::View::StepOne);
        if (row.there == There::cancel) {
            ASSERT_FALSE(runVoid(otherTill.deleteTicket(ticket.uuid, std::nullopt, QStringLiteral("guest_left"))));
        } else {
            ASSERT_TRUE(run(otherTill.completeTicket(std::nullopt, false, row.there == There::card ? QStringLiteral("card") : QStringLiteral("cash"),
                                                     std::nullopt, false, 0, false, QStringLiteral("takeaway"), ticket.uuid))
                            .value);
        }
        switch (row.road) {
        case Road::goToPayment: onScreen->moveToPayment(); break;
        case Road::ticketsReloaded: ASSERT_FALSE(runVoid(store->loadTickets())); break;
        }
        ASSERT_TRUE(driveUntil(clock, [&] { return onScreen->view() == TicketPanelController::View::Completed; }, 10000));
        ASSERT_TRUE(driveUntil(clock, [&] { return !drawn("completedBannerText").isEmpty(); }, 5000));
        letRun();
        EXPECT_EQ(drawn("completedBannerText"), translate(row.there == There::cancel ? QStringLiteral("ticketPanel.ticketCanceled")
                                                                                      : QStringLiteral("ticketPanel.paidAtAnotherTill")));
        EXPECT_NE(colourOf("completedBannerText"), positive) << "nothing green";
        EXPECT_NE(colourOf("completedTotalValue"), positive);
        EXPECT_FALSE(test::findShown(root.get(), QStringLiteral("completedTips"))) << "no tip for a sale made elsewhere";
        store->clearCurrentTicket();
        letRun();
    }
}

// Money this till took for a ticket the other till paid stays said on home, after a restart and
// in the next shift, until a person settles it: a notice per ticket with what was taken and its
// way out (the terminal's refund when the terminal can, or marked settled with a reason and a
// PIN); the tickets tab marks that ticket. Drawn at both widths.
TEST_F(SaleOnScreen, MoneyTakenTwiceIsANoticeOnHomeUntilAPersonSettlesIt) {
    enum class Way { refundOnTerminal, refundRefusedThenMarkedSettled, markedSettled };
    const struct Row {
        const char* name;
        Way way;
    } rows[] = {{"refunded on the terminal", Way::refundOnTerminal},
                {"the terminal refuses the refund, then marked settled", Way::refundRefusedThenMarkedSettled},
                {"marked settled with a reason", Way::markedSettled}};
    connectTerminal();
    // The terminal answers the refund it is asked for with `verdict`.
    const auto refunds = [&](const QString& verdict) {
        ssi.setDefault([verdict](const QJsonObject& request) {
            const QString m = request.value("method").toString();
            if (m == "Refund" || m == "GetResultByUid" || m == "GetLastResult") {
                const QString uid = request.value("params").toObject().value("transactionUid").toString();
                return FakeSsiTerminal::answer(FakeSsiTerminal::reply(
                    m, QJsonObject{{"transactionResult", verdict}, {"responseCode", verdict == "APPROVED" ? "00" : "05"},
                                   {"originalTrnName", "Refund"}, {"transactionUid", uid}, {"authCode", "A78"},
                                   {"rrn", "R4243"}, {"transAmount", "4000"}}));
            }
            return FakeSsiTerminal::answer(FakeSsiTerminal::reply(m));
        });
    };
    refunds(QStringLiteral("APPROVED"));
    TicketRemoteDataSourceImpl otherTill(link->client);
    const std::shared_ptr<boxstore::Box> taken = boxes.getBox(QStringLiteral("payments_taken"));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Charged here by card; the other till paid the ticket meanwhile; this till's completion
        // finds it closed there.
        const TicketModel ticket = opened();
        PosTerminalPurchaseResponse approval;
        approval.success = true;
        approval.rrn = QStringLiteral("R4242");
        approval.approvalCode = QStringLiteral("A77");
        memo->cardCharged(ticket.uuid, {money::Kopecks{4000}, approval, {}});
        ASSERT_TRUE(run(otherTill.completeTicket(std::nullopt, false, QStringLiteral("cash"), std::nullopt, false, 0, false,
                                                 QStringLiteral("takeaway"), ticket.uuid))
                        .value);
        PaymentCompletion c = cash(false, false);
        c.payType = QStringLiteral("card");
        c.cardChargedByTerminal = true;
        EXPECT_FALSE(sell(c));
        ASSERT_TRUE(memo->isClosedElsewhere(ticket.uuid));
        const QString said = translate(QStringLiteral("ticketPanel.closedElsewhereTaken"),
                                       {{QStringLiteral("what"), translate(QStringLiteral("ticketPanel.moneyTaken.card"),
                                                                           {{QStringLiteral("amount"), toCurrency(40)}}) +
                                                                     QStringLiteral(" (RRN R4242, AUTH A77)")}});

        // The till restarted and the next shift's login: a new memo over the same disk, the
        // store's tickets gone with the logout.
        logouts.set(logouts.state() + 1);
        auto again = std::make_shared<PaymentMemo>(taken);
        state::ProviderContainer restarted;
        restarted.overrideWith(paymentMemoProvider, again);
        restarted.overrideWith(posTerminalProvider, terminals);
        restarted.overrideWith(ticketProvider, store);
        restarted.overrideWith(isShiftOpenProvider, std::static_pointer_cast<state::StateNotifier<bool>>(shiftOpen));
        ASSERT_TRUE(again->isClosedElsewhere(ticket.uuid)) << "on disk";

        // The tickets tab marks the ticket, and no other.
        const TicketModel other = opened();
        ASSERT_FALSE(runVoid(store->loadTickets()));
        TicketsTabController tab(restarted);
        while (tab.shownCount() < tab.total()) tab.loadMore();
        bool marked = false;
        for (const auto& r : tab.cards()->rows()) {
            if (r.kind != TicketCardsModel::CardRow) continue;
            const QString uuid = r.data.value("uuid").toString();
            EXPECT_EQ(r.data.value("takenTwice").toBool(), uuid == ticket.uuid) << uuid.toStdString();
            marked = marked || (uuid == ticket.uuid && r.data.value("takenTwice").toBool());
        }
        EXPECT_TRUE(marked) << "the ticket is listed and marked";
        store->clearCurrentTicket();
        (void)other;

        // The notice on home, at both widths: the ticket, what was taken and its way out.
        setAppContainer(&restarted);
        for (const QSize size : {QSize(360, 640), QSize(1280, 720)}) {
            QQuickView home;
            home.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
            installQmlTranslations(*home.engine());
            home.setResizeMode(QQuickView::SizeRootObjectToView);
            home.resize(size);
            QQmlComponent component(home.engine());
            component.setData("import QtQuick\nimport Quenla\nRectangle { color: Theme.background\n"
                              "TakenTwiceNotice { x: 8; y: 8; width: parent.width - 16 } }\n",
                              QUrl(QStringLiteral("qrc:/taken_twice_host.qml")));
            std::unique_ptr<QQuickItem> shown(qobject_cast<QQuickItem*>(component.create()));
            ASSERT_TRUE(shown) << component.errorString().toStdString();
            shown->setParentItem(home.contentItem());
            shown->setSize(size);
            home.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&home));
            ASSERT_TRUE(driveUntil(clock, [&] { return test::findShown(shown.get(), QStringLiteral("takenTwiceTitle")) != nullptr; }, 5000));
            if (size.width() < 600) {
                // A phone's home keeps its room: the ticket folds to its title line until tapped.
                EXPECT_TRUE(test::waitStill(home));
                QQuickItem* folded = test::findShown(shown.get(), QStringLiteral("takenTwiceNotice"));
                ASSERT_TRUE(folded);
                EXPECT_LE(folded->height(), size.height() / 8.0) << "folded, it takes a line";
                EXPECT_FALSE(test::findShown(shown.get(), QStringLiteral("takenTwiceText")));
                test::saveScreenshot(home, QStringLiteral("taken_twice_notice_folded_%1").arg(size.width()));
                QQuickItem* unfold = test::findShown(shown.get(), QStringLiteral("takenTwiceFold"));
                ASSERT_TRUE(unfold);
                QMetaObject::invokeMethod(unfold, "clicked");
            }
            ASSERT_TRUE(driveUntil(clock, [&] { return test::findShown(shown.get(), QStringLiteral("takenTwiceText")) != nullptr; }, 5000));
            EXPECT_EQ(test::findShown(shown.get(), QStringLiteral("takenTwiceText"))->property("text").toString(), said);
            EXPECT_EQ(test::findShown(shown.get(), QStringLiteral("takenTwiceTitle"))->property("text").toString(),
                      translate(QStringLiteral("takenTwice.ticket"), {{QStringLiteral("number"), TicketUtils::shownNumber(ticket.number)}}));
            EXPECT_TRUE(test::findShown(shown.get(), QStringLiteral("takenTwiceRefund"))) << "the terminal can refund it";
            EXPECT_FALSE(test::findShown(shown.get(), QStringLiteral("takenTwiceSettle"))->isEnabled()) << "not without a reason";
            EXPECT_TRUE(test::waitStill(home));
            const QStringList faults = test::screenFaults(home) + test::overlapFaults(*shown) + test::cutFaults(*shown);
            EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
            test::saveScreenshot(home, QStringLiteral("taken_twice_notice_%1").arg(size.width()));
        }

        // Settled, it is gone from home, the tab and the disk.
        TakenTwiceController notice(restarted);
        ASSERT_EQ(notice.tickets().size(), 1);
        ToastNotification::dismiss();
        if (row.way == Way::refundOnTerminal) {
            auto refunding = started(notice.refundTaken(ticket.uuid));
            ASSERT_TRUE(driveUntil(clock, [&] { return refunding->has_value(); }, 20000));
            EXPECT_TRUE(refunding->value_or(false));
            EXPECT_TRUE(ssi.methods().contains(QStringLiteral("Refund"))) << ssi.methods().join(u',').toStdString();
            EXPECT_EQ(ToastNotification::instance().message(), translate(QStringLiteral("ticketPanel.takenRefunded")));
        } else {
            if (row.way == Way::refundRefusedThenMarkedSettled) {
                // Refused: said in the cashier's words, never the terminal's; the money stays.
                refunds(QStringLiteral("DECLINED"));
                auto refunding = started(notice.refundTaken(ticket.uuid));
                ASSERT_TRUE(driveUntil(clock, [&] { return refunding->has_value(); }, 20000));
                EXPECT_FALSE(refunding->value_or(true));
                EXPECT_EQ(ToastNotification::instance().message(), translate(QStringLiteral("ticketPanel.refundOnTerminalRefused")));
                EXPECT_FALSE(ToastNotification::instance().message().contains(QStringLiteral("DECLINED")));
                EXPECT_EQ(notice.tickets().size(), 1);
                EXPECT_TRUE(PaymentMemo(taken).isClosedElsewhere(ticket.uuid));
                refunds(QStringLiteral("APPROVED"));
                ToastNotification::dismiss();
            }
            notice.setPinCheck([](QQuickItem*, QString) -> QCoro::Task<bool> { co_return true; });
            EXPECT_TRUE(*run(notice.settleTaken(ticket.uuid, QStringLiteral("Given back in cash by the manager"))).value);
            // Said on home, where no payment is open: the ticket, not the payment methods.
            if (row.way == Way::markedSettled) {
                EXPECT_EQ(ToastNotification::instance().message(),
                          translate(QStringLiteral("ticketPanel.takenTwiceSettled"),
                                    {{QStringLiteral("number"), TicketUtils::shownNumber(ticket.number)}}));
            }
        }
        EXPECT_TRUE(notice.tickets().isEmpty());
        EXPECT_FALSE(PaymentMemo(taken).isClosedElsewhere(ticket.uuid)) << "gone from the disk";
        for (const auto& r : tab.cards()->rows()) EXPECT_FALSE(r.data.value("takenTwice").toBool());
        setAppContainer(&container);
        memo->forget(ticket.uuid, ticket.number);
    }
}

// A card purchase that went to the terminal and got no verdict is on disk from just before it
// went: whichever road left it so (no answer in time and a restart, the till stopped while the
// purchase was under way, the link lost mid-purchase), the till started anew over the same disk
// says on home and on the ticket that the card may have been charged, refuses a second purchase
// for the ticket and, as the terminal's answers name no sale, any purchase on that terminal. Each
// way out settles it once: "It was charged" (the payment then completes without a charge), "It
// was not charged" with a reason and a PIN (the ticket may be paid again), or the terminal's late
// approval (the payment completes without a second charge). The notices are drawn at both widths.
enum class WithoutVerdict { noAnswerThenRestart, killedUnderWay, linkLost };
enum class WayOut { wasCharged, notCharged, lateApproval };

class SaleWithoutVerdict : public SaleOnScreen, public ::testing::WithParamInterface<std::tuple<WithoutVerdict, WayOut>> {};

TEST_P(SaleWithoutVerdict, StandsAcrossARestartUntilSettledOnce) {
    using Road = WithoutVerdict;
    using Way = WayOut;
    const auto [road, way] = GetParam();
    const std::shared_ptr<boxstore::Box> taken = boxes.getBox(QStringLiteral("payments_taken"));
    const std::shared_ptr<PaymentMemo> before = memo;
    const std::shared_ptr<PosTerminalNotifier> beforeTerminals = terminals;
    const int runningBefore = runningDetachedTasks();
    // Drawn once: the first road with the first way out.
    const bool draw = road == Road::noAnswerThenRestart && way == Way::wasCharged;
    // A PrivatBank terminal: its answers name no sale.
    test::FakeBankTerminal bank(test::FakeBankTerminal::Dialect::nul);
    PosTerminalDevice device;
    device.id = QStringLiteral("bank1");
    device.name = QStringLiteral("Bar terminal");
    device.provider = PosTerminalProvider::privatbank;
    device.host = QStringLiteral("127.0.0.1");
    device.port = bank.port();
    const auto connectTo = [&](PosTerminalNotifier& holder) {
        auto connected = started(holder.connect(device));
        ASSERT_TRUE(driveUntil(clock, [&] { return connected->has_value(); }, 10000));
        ASSERT_TRUE(connected->value_or(false));
    };
    connectTo(*terminals);
    ASSERT_FALSE(HasFatalFailure());
    bank.onMethod(QStringLiteral("Purchase"), road == Road::linkLost ? test::FakeBankTerminal::closeConnection()
                                                                           : test::FakeBankTerminal::silence());

    const TicketModel ticket = opened();
    onScreen->moveToPayment();
    ASSERT_TRUE(driveUntil(clock, [&] { return step() && step()->hasTicket(); }, 5000));
    step()->selectMethod(QStringLiteral("card"));
    step()->pay();
    ASSERT_TRUE(driveUntil(clock, [&] { return bank.methods().count(QStringLiteral("Purchase")) == 1; }, 10000));
    // Written before it went: a till stopped now finds it.
    const std::optional<PaymentMemo::CardOnItsWay> onDisk = PaymentMemo(taken).cardOnItsWayOf(ticket.uuid);
    ASSERT_TRUE(onDisk) << "on disk before the purchase went";
    EXPECT_EQ(onDisk->amount, money::Kopecks{4000});
    EXPECT_EQ(onDisk->ticketNumber, ticket.number);
    EXPECT_EQ(onDisk->terminal.id, device.id);
    if (road == Road::killedUnderWay) {
        // The process dies with its connection; nothing of it answers any more.
        auto gone = startedVoid(terminals->disconnect());
        ASSERT_TRUE(driveUntil(clock, [&] { return *gone; }, 10000));
    } else {
        ASSERT_TRUE(driveUntil(clock, [&] { return cardSheet() && cardSheet()->step() == PaymentStep::outcomeUnknown; }, 200000));
        cardSheet()->cancel();
        ASSERT_TRUE(driveUntil(clock, [&] { return !cardSheet() && !memo->anyRunning(); }, 10000));
    }
    store->clearCurrentTicket();
    letRun();

    // Started anew over the same disk: a new memo, terminal service and holder.
    auto restartedService = std::make_unique<PosTerminalService>();
    auto restartedTerminals = std::make_shared<PosTerminalNotifier>(*restartedService, savedTerminals);
    // The fixture's own holders again once the test ends, before the restarted ones go.
    const auto restore = qScopeGuard([&] {
        memo = before;
        terminals = beforeTerminals;
    });
    memo = std::make_shared<PaymentMemo>(taken);
    memo->followTerminals(*restartedService);
    terminals = restartedTerminals;
    state::ProviderContainer restarted;
    provide(restarted);
    connectTo(*restartedTerminals);
    ASSERT_FALSE(HasFatalFailure());
    const std::shared_ptr<PaymentMemo> again = memo;
    ASSERT_TRUE(again->cardOnItsWayOf(ticket.uuid)) << "read back";
    open(ticket);
    const QString mayBe = translate(QStringLiteral("ticketPanel.cardMayBeCharged"), {{QStringLiteral("amount"), toCurrency(40)}});

    // Home says so, with its ways out.
    TakenTwiceController home(restarted);
    home.setPinCheck([](QQuickItem*, QString) -> QCoro::Task<bool> { co_return true; });
    ASSERT_EQ(home.tickets().size(), 1);
    const QVariantMap row = home.tickets().first().toMap();
    EXPECT_EQ(row.value("ticketUuid").toString(), ticket.uuid);
    EXPECT_TRUE(row.value("withoutVerdict").toBool());
    EXPECT_EQ(row.value("text").toString(), mayBe);
    EXPECT_EQ(row.value("title").toString(),
              translate(QStringLiteral("takenTwice.mayBeCharged"), {{QStringLiteral("number"), TicketUtils::shownNumber(ticket.number)}}));

    if (draw) {
        // The ticket's panel and home, drawn at both widths.
        hide();
        setAppContainer(&restarted);
        for (const QSize size : {QSize(360, 640), QSize(1280, 720)}) {
            for (const bool onHome : {false, true}) {
                // Home's notice, and the ticket's panel (on a phone a drawer of its own over home).
                show(size, onHome ? "TakenTwiceNotice { objectName: \"notice\"; x: 8; y: 8; width: parent.width - 16 }"
                                  : "TicketPanel { objectName: \"panel\"; anchors.fill: parent; isOverlay: false }",
                     QStringLiteral("card_without_verdict_host"));
                ASSERT_FALSE(HasFatalFailure());
                QQuickItem* notice = nullptr;
                ASSERT_TRUE(driveUntil(clock, [&] {
                    notice = test::findShown(root.get(), onHome ? QStringLiteral("notice") : QStringLiteral("ticketWithoutVerdict"));
                    return notice && test::findShown(notice, QStringLiteral("takenTwiceTitle"));
                }, 5000)) << "it says the card may have been charged";
                if (QQuickItem* fold = test::findShown(notice, QStringLiteral("takenTwiceFold"))) {
                    EXPECT_LT(size.width(), 600) << "folded on a phone only";
                    QMetaObject::invokeMethod(fold, "clicked");
                }
                ASSERT_TRUE(driveUntil(clock, [&] { return test::findShown(notice, QStringLiteral("takenTwiceText")) != nullptr; }, 5000));
                EXPECT_EQ(test::findShown(notice, QStringLiteral("takenTwiceText"))->property("text").toString(), mayBe);
                EXPECT_TRUE(test::findShown(notice, QStringLiteral("takenTwiceCharged")));
                EXPECT_FALSE(test::findShown(notice, QStringLiteral("takenTwiceSettle"))->isEnabled()) << "not without a reason";
                EXPECT_FALSE(test::findShown(notice, QStringLiteral("takenTwiceRefund")));
                EXPECT_TRUE(test::waitStill(*view));
                // The panel's own step is not this test's: on it, what the notice could do to it.
                const QStringList faults = (onHome ? test::screenFaults(*view) : test::boundsFaults(*view) + test::touchFaults(*view)) +
                                           test::overlapFaults(*notice) + test::cutFaults(*notice);
                EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
                test::saveScreenshot(*view, QStringLiteral("card_without_verdict_%1_%2")
                                                .arg(onHome ? QStringLiteral("home") : QStringLiteral("panel"))
                                                .arg(size.width()));
                hide();
            }
        }
        setAppContainer(&container);
        showScreen();
        ASSERT_FALSE(HasFatalFailure());
        open(ticket);
    }

    // No second purchase for the ticket, nor any on that terminal.
    TicketPanelController restartedPanel(restarted);
    {
        PaymentStepModel pay(restarted);
        restartedPanel.attachPaymentStep(&pay);
        ASSERT_TRUE(pay.hasTicket());
        pay.selectMethod(QStringLiteral("card"));
        ASSERT_TRUE(pay.canComplete());
        ToastNotification::dismiss();
        QSignalSpy ended(&pay, &PaymentStepModel::paymentEnded);
        pay.pay();
        ASSERT_TRUE(driveUntil(clock, [&] { return !ended.isEmpty(); }, 10000));
        EXPECT_EQ(ToastNotification::instance().message(), mayBe);
        auto other = started(restartedTerminals->purchase(10, QStringLiteral("T-other")));
        ASSERT_TRUE(driveUntil(clock, [&] { return other->has_value(); }, 10000));
        EXPECT_EQ((*other)->errorMessage, QString::fromLatin1(PosTerminalPurchaseResponse::kEarlierSaleUnresolved));
        EXPECT_EQ(bank.methods().count(QStringLiteral("Purchase")), 1) << "nothing more went to the terminal";
        EXPECT_NE(there(ticket.uuid).status, TicketStatus::COMPLETED);
    }

    // The way out, once.
    switch (way) {
    case Way::wasCharged:
        home.wasCharged(ticket.uuid);
        break;
    case Way::notCharged:
        EXPECT_FALSE(*run(home.settleTaken(ticket.uuid, QStringLiteral("  "))).value) << "not without a reason";
        EXPECT_TRUE(*run(home.settleTaken(ticket.uuid, QStringLiteral("The slip shows it declined"))).value);
        break;
    case Way::lateApproval:
        bank.send({test::FakeBankTerminal::purchaseApproval(QStringLiteral("40.00"))});
        break;
    }
    ASSERT_TRUE(driveUntil(clock, [&] { return !again->cardOnItsWayOf(ticket.uuid); }, 10000)) << "settled";
    EXPECT_FALSE(PaymentMemo(taken).cardOnItsWayOf(ticket.uuid)) << "gone from the disk";
    EXPECT_TRUE(home.tickets().isEmpty());
    EXPECT_FALSE(restartedService->unresolvedSale(device)) << "the terminal takes sales again";
    EXPECT_FALSE(again->cardWasCharged(ticket.uuid)) << "settled once";
    const std::optional<PaymentMemo::CardCharge> charge = again->cardChargeOf(ticket.uuid);
    if (way == Way::notCharged) {
        EXPECT_FALSE(charge);
    } else {
        ASSERT_TRUE(charge);
        EXPECT_EQ(charge->amount, money::Kopecks{4000});
        EXPECT_TRUE(PaymentMemo(taken).cardChargeOf(ticket.uuid)) << "the charge on disk";
    }

    // The payment completes: by card without another charge, or again from the start.
    {
        PaymentStepModel pay(restarted);
        restartedPanel.attachPaymentStep(&pay);
        if (way == Way::notCharged) {
            pay.selectMethod(QStringLiteral("cash"));
            pay.setCashText(QStringLiteral("40"));
        } else {
            pay.selectMethod(QStringLiteral("card"));
        }
        ASSERT_TRUE(pay.canComplete());
        QSignalSpy ended(&pay, &PaymentStepModel::paymentEnded);
        pay.pay();
        ASSERT_TRUE(driveUntil(clock, [&] { return !ended.isEmpty(); }, 60000));
        letRun();
    }
    EXPECT_EQ(there(ticket.uuid).status, TicketStatus::COMPLETED);
    EXPECT_EQ(bank.methods().count(QStringLiteral("Purchase")), 1) << "the card was charged once at most";
    EXPECT_FALSE(again->cardChargeOf(ticket.uuid)) << "gone with the completion";

    // The till that was stopped ends its wait, so nothing of it runs on.
    if (road == Road::killedUnderWay) {
        ASSERT_TRUE(driveUntil(clock, [&] { return cardSheet() && cardSheet()->step() == PaymentStep::outcomeUnknown; }, 200000));
        cardSheet()->cancel();
        ASSERT_TRUE(driveUntil(clock, [&] { return !cardSheet() && !before->anyRunning(); }, 10000));
    }
    auto leaving = startedVoid(restartedTerminals->disconnect());
    ASSERT_TRUE(driveUntil(clock, [&] { return *leaving; }, 10000));
    store->clearCurrentTicket();
    // What the sale left running reads the restarted till's holders: it ends before they go.
    EXPECT_TRUE(driveUntil(clock, [&] { return runningDetachedTasks() <= runningBefore; }, 600000));
    letRun();
}


INSTANTIATE_TEST_SUITE_P(
    EachRoadAndWayOut, SaleWithoutVerdict,
    ::testing::Combine(::testing::Values(WithoutVerdict::noAnswerThenRestart, WithoutVerdict::killedUnderWay, WithoutVerdict::linkLost),
                       ::testing::Values(WayOut::wasCharged, WayOut::notCharged, WayOut::lateApproval)),
    [](const ::testing::TestParamInfo<std::tuple<WithoutVerdict, WayOut>>& info) {
        const WithoutVerdict road = std::get<0>(info.param);
        const WayOut way = std::get<1>(info.param);
        return std::string(road == WithoutVerdict::noAnswerThenRestart ? "no_answer_then_restart"
                           : road == WithoutVerdict::killedUnderWay    ? "killed_under_way"
                                                                       : "link_lost") +
               (way == WayOut::wasCharged ? "_it_was_charged" : way == WayOut::notCharged ? "_it_was_not_charged" : "_late_approval");
    });

// "Go to payment" reads the open ticket from the back office: the step offers what it holds.
TEST_F(SaleOnScreen, GoingToPaymentShowsTheTicketTheBackOfficeHolds) {
    if (!session->state()) signIn();
    ASSERT_TRUE(*run(store->createSimpleTicket(TicketUtils::generateUniqueTicketNumber(), QStringLiteral("takeaway"))).value);
    ASSERT_TRUE(*run(store->addProductToCurrentTicket(111, 1, QStringLiteral("Espresso"), 50, {})).value);
    const TicketModel ticket = *store->state().currentTicket;
    TicketRemoteDataSourceImpl otherTill(link->client);
    run(otherTill.addProductToGuest(QStringLiteral("piece"), std::nullopt, ticket.guests.first().uuid, false, 75, 113, 1,
                                    ticket.uuid, QStringLiteral("Cinnamon roll"), std::nullopt));
    ASSERT_EQ(store->state().currentTicket->saleFigures(0).total, money::Kopecks{5000});

    onScreen->moveToPayment();
    ASSERT_TRUE(driveUntil(clock, [&] { return step() && step()->hasTicket(); }, 5000));
    const auto drawn = [&] {
        QQuickItem* toPay = test::findShown(root.get(), QStringLiteral("paymentToPayValue"));
        return toPay ? toPay->property("text").toString() : QString();
    };
    EXPECT_TRUE(driveUntil(clock, [&] { return drawn() == toCurrency(125); }, 5000)) << drawn().toStdString();
    EXPECT_EQ(store->state().currentTicket->guests, there(ticket.uuid).guests);
}

// The home screen over the same holders and the demo menu, tapped as the cashier taps it.
class SaleOnHome : public SaleOnScreen {
protected:
    std::shared_ptr<ProductNotifier> catalogueShown() override {
        menu = std::make_unique<BackOfficeCatalogue>(link->client, boxes, *network);
        auto shown = std::make_shared<ProductNotifier>(menu->sources());
        EXPECT_FALSE(runVoid(shown->loadProducts(nullptr)));
        EXPECT_FALSE(shown->state().allProducts.isEmpty());
        return shown;
    }
    // What the home screen, the products tab and the panel ask the back office besides; each
    // test shows the home screen itself.
    void showScreen() override {
        container.overrideWith(fiscalResendApiProvider, std::make_shared<FiscalResendApi>(link->client));
        container.overrideWith(suggestionsApiProvider, std::make_shared<SuggestionsApi>(link->client));
        container.overrideWith(tipsApiProvider, std::make_shared<TipsApi>(link->client));
        container.overrideWith(ticketPaymentsClientProvider, borrowed(link->client));
        signIn();
    }
    // The home screen on its products tab in a window of `size`.
    void showHome(QSize size) {
        container.read(currentTabProvider).set(1);
        show(size, "HomeScreen { anchors.fill: parent }");
    }
    QQuickItem* item(const QString& name) const { return test::findShown(view->contentItem(), name); }
    // One tap of a finger on the control named `name`, once it is shown, enabled and at rest,
    // where it lies inside the window; the window as the finger meets it is saved as `picture`.
    // `linesAnswered`: tapped once this till's line edits have their answers too.
    void tap(const QString& name, const QString& picture, bool linesAnswered = true) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(driveUntil(clock, [&] { return item(name) && item(name)->isEnabled() && !(linesAnswered && lineOnItsWay()); }, 20000))
            << "not offered";
        ASSERT_TRUE(test::waitStill(*view));
        QQuickItem* target = item(name);
        ASSERT_TRUE(target && target->isEnabled());
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        ASSERT_TRUE(QRectF(QPointF(0, 0), QSizeF(view->size())).contains(centre)) << "outside the window";
        test::saveScreenshot(*view, picture);
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, centre.toPoint());
        letRun();
    }

    bool lineOnItsWay() const {
        if (!store->state().currentTicket) return false;
        for (const TicketGuestModel& guest : store->state().currentTicket->guests)
            for (const TicketProductModel& line : guest.products)
                if (line.uuid.startsWith(QLatin1String("temp-"))) return true;
        return false;
    }

    std::unique_ptr<BackOfficeCatalogue> menu;
};

// The common sale, from no ticket to a paid one, tap by tap: Hot drinks, Coffee, "Add" on
// Espresso, the ticket's type (takeaway), "Pay", "Complete". Six on a desk, where the ticket
// stands beside the products; a phone keeps it behind the summary strip, whose tap opens it.
TEST_F(SaleOnHome, TheCommonSaleIsSixTapsOnADeskAndSevenOnAPhone) {
    const struct Row {
        const char* name;
        QSize size;
        QStringList taps;
    } rows[] = {
        {"desk", {1280, 720}, {"category_1", "category_2", "add_101", "ticketType_1", "orderFooterPay", "paymentComplete"}},
        {"phone",
         {360, 640},
         {"category_1", "category_2", "add_101", "ticketType_1", "homeSummary", "orderFooterPay", "paymentComplete"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        store->clearCurrentTicket();
        showHome(row.size);
        ASSERT_FALSE(HasFatalFailure());
        for (qsizetype i = 0; i < row.taps.size(); ++i) {
            tap(row.taps[i], QStringLiteral("common_sale_%1_tap%2").arg(row.size.width()).arg(i + 1));
            ASSERT_FALSE(HasFatalFailure());
        }
        EXPECT_TRUE(driveUntil(clock, [&] { return item(QStringLiteral("ticketCompletedState")) != nullptr; }, 60000)) << "not paid";
        ASSERT_TRUE(store->state().currentTicket);
        EXPECT_EQ(lineCountOf(*store->state().currentTicket), 1);
        EXPECT_EQ(there(store->state().currentTicket->uuid).status, TicketStatus::COMPLETED);
        ASSERT_TRUE(test::waitStill(*view));
        test::saveScreenshot(*view, QStringLiteral("common_sale_%1_paid").arg(row.size.width()));
        hide();
    }
}

// "Pay" tapped while the line just added is still on its way, not yet made at the back office:
// the copy read for the payment step does not hold it and must not take it off the ticket; the
// sale then completes with it.
TEST_F(SaleOnHome, PayTappedWhileTheLineIsOnItsWayKeepsTheLine) {
    test::LogCapture logs;
    store->clearCurrentTicket();
    showHome({1280, 720});
    ASSERT_FALSE(HasFatalFailure());
    backoffice->hook("POST", QStringLiteral("slow"),
                     QJsonObject{{"routes", QJsonArray{QJsonObject{{"method", "POST"}, {"path", "/guests/[^/]+/products$"}, {"hold", true}, {"before", true}}}}});
    for (const char* name : {"category_1", "category_2", "add_101", "ticketType_1"}) {
        tap(QString::fromLatin1(name), QStringLiteral("pay_while_line_goes_%1").arg(QString::fromLatin1(name)));
        ASSERT_FALSE(HasFatalFailure());
    }
    ASSERT_TRUE(driveUntil(clock, [&] { return lineOnItsWay(); }, 20000));
    tap(QStringLiteral("orderFooterPay"), QStringLiteral("pay_while_line_goes_pay"), false);
    ASSERT_FALSE(HasFatalFailure());
    // The step's read of the back office has its answer, whatever it made of it.
    ASSERT_TRUE(driveUntil(clock, [&] {
        return logs.contains(QStringLiteral("read while a change of this till was on its way")) ||
               logs.contains(QStringLiteral("read again from the back office"));
    }, 20000));
    letRun();
    ASSERT_TRUE(store->state().currentTicket);
    EXPECT_EQ(lineCountOf(*store->state().currentTicket), 1) << "the line went off the ticket";
    backoffice->hook("POST", QStringLiteral("slow"), QJsonObject{{"routes", QJsonArray{}}});
    tap(QStringLiteral("paymentComplete"), QStringLiteral("pay_while_line_goes_complete"));
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(driveUntil(clock, [&] { return item(QStringLiteral("ticketCompletedState")) != nullptr; }, 60000)) << "not paid";
    ASSERT_TRUE(store->state().currentTicket);
    EXPECT_EQ(lineCountOf(*store->state().currentTicket), 1);
    EXPECT_EQ(there(store->state().currentTicket->uuid).status, TicketStatus::COMPLETED);
    hide();
}

}  // namespace
}  // namespace quenla
