// The tables tab's loads against the demo back office: the plan, then the tickets, then the
// open ticket's table; the refresh and its notice.
#include "tables/table_backoffice_rig.h"

#include "core/network/network_info_service.h"
#include "data/datasources/local/box_store_service.h"
#include "data/datasources/local/table_local_data_source.h"
#include "data/datasources/local/ticket_local_data_source.h"
#include "data/datasources/remote/ticket_remote_data_source.h"
#include "data/repositories/table_repository.h"
#include "data/repositories/ticket_repository.h"
#include "domain/usecases/tables/table_use_cases.h"
#include "domain/usecases/tickets/ticket_use_cases.h"
#include "presentation/providers/client_provider.h"
#include "presentation/providers/session_provider.h"
#include "presentation/providers/table_notifier.h"
#include "presentation/providers/ticket/ticket_provider.h"
#include "presentation/screens/tables/tables_tab_controller.h"
#include "presentation/widgets/common/toast_notification.h"
#include "core/utils/detached_task.h"

#include <QSignalSpy>
#include <QTemporaryDir>

using namespace quenla;
using namespace quenla::test;

namespace {

class Wired final : public IstochnikSvyazi {
public:
    QList<VidSvyazi> tekushchie() override { return {VidSvyazi::Ethernet}; }
};

QCoro::Task<QJsonObject> registerFive() {
    co_return QJsonObject{{"institution", "demo-kavarnia-2024"}, {"cashRegisterId", 5}, {"staffId", 2}};
}

// The real table and ticket holders over the demo back office, behind the tab's providers.
class TablesTab : public TablesBackoffice {
protected:
    void SetUp() override {
        TablesBackoffice::SetUp();
        ASSERT_TRUE(folder.isValid());
        boxes.init();
        boxes.openBoxes();
        network.init();
        tableRepo = std::make_unique<TableRepositoryImpl>(*source, tableLocal, network);
        getTables = std::make_unique<GetTablesUseCase>(*tableRepo);
        getHierarchy = std::make_unique<GetTableHierarchyUseCase>(*tableRepo);
        tables = std::make_unique<TableNotifier>(
            TableNotifier::Sources{getTables.get(), nullptr, nullptr, nullptr, getHierarchy.get(), nullptr});

        ticketRemote = std::make_unique<TicketRemoteDataSourceImpl>(*client);
        ticketRepo = std::make_unique<TicketRepositoryImpl>(registerFive, ticketLocal, network, queue, *ticketRemote);
        getTickets = std::make_unique<GetTicketsUseCase>(*ticketRepo);
        getTicketById = std::make_unique<GetTicketByIdUseCase>(*ticketRepo);
        pendingCount = std::make_unique<GetPendingSyncCountUseCase>(*ticketRepo);
        TicketNotifier::Sources sources;
        sources.getTickets = getTickets.get();
        sources.getTicketById = getTicketById.get();
        sources.pendingSyncCount = pendingCount.get();
        sources.repository = [this]() -> TicketRepository& { return *ticketRepo; };
        sources.session = &session;
        sources.clients = &clients;
        sources.catalogue = &catalogue;
        sources.promotions = &promotions;
        tickets = std::make_unique<TicketNotifier>(std::move(sources));

        container.overrideWith(tableNotifierProvider, detail::borrowed(*tables));
        container.overrideWith(ticketProvider, detail::borrowed(*tickets));
        ToastNotification::dismiss();
    }
    void TearDown() override {
        controller.reset();
        TablesBackoffice::TearDown();
        boxes.store().closeAll();
    }

    // The till's open ticket.
    void openTicket(TicketStatus status, qint64 tableId) {
        TicketModel ticket;
        ticket.uuid = QStringLiteral("open-at-the-till");
        ticket.number = QStringLiteral("T1702000177777");
        ticket.status = status;
        ticket.tableId = tableId;
        ticket.guests << TicketGuestModel{QStringLiteral("g-1"), {}};
        runVoid(tickets->selectTicket(ticket));
    }
    TablesTabController& tab() {
        if (!controller) controller = std::make_unique<TablesTabController>(container);
        return *controller;
    }
    TableElement byTable(qint64 tableId) {
        const std::optional<TableElement> found = stolCheka(vseStoly(tables->state().floorHierarchy), tableId);
        EXPECT_TRUE(found) << tableId;
        return found.value_or(TableElement());
    }
    QStringList paths() {
        QStringList out;
        for (const QJsonValue& r : backoffice->hook("GET", "requests").value("requests").toArray())
            out << r.toObject().value("method").toString() + u' ' + r.toObject().value("path").toString().section(u'?', 0, 0);
        return out;
    }

    QTemporaryDir folder;
    BoxStoreService boxes{{folder.filePath(QStringLiteral("support")), folder.filePath(QStringLiteral("documents"))}};
    NetworkInfoService network{std::make_unique<Wired>()};
    TableLocalDataSourceImpl tableLocal{boxes};
    std::unique_ptr<TableRepositoryImpl> tableRepo;
    std::unique_ptr<GetTablesUseCase> getTables;
    std::unique_ptr<GetTableHierarchyUseCase> getHierarchy;
    std::unique_ptr<TableNotifier> tables;
    TicketLocalDataSource ticketLocal{boxes};
    OcheredOperacijBox queue{boxes};
    std::unique_ptr<TicketRemoteDataSourceImpl> ticketRemote;
    std::unique_ptr<TicketRepositoryImpl> ticketRepo;
    std::unique_ptr<GetTicketsUseCase> getTickets;
    std::unique_ptr<GetTicketByIdUseCase> getTicketById;
    std::unique_ptr<GetPendingSyncCountUseCase> pendingCount;
    state::ValueNotifier<std::optional<SessionContext>> session{std::nullopt};
    InMemoryClientHolder clients;
    state::ValueNotifier<ProductState> catalogue{ProductState{}};
    state::ValueNotifier<QList<Akciya>> promotions{QList<Akciya>{}};
    std::unique_ptr<TicketNotifier> tickets;
    state::ProviderContainer container;
    std::unique_ptr<TablesTabController> controller;
};

// Tickets of this register and of register 7, a booking of table 3 (element 103) within the
// hour, and the till's own open ticket on table 7 that the server does not know yet.
TEST_F(TablesTab, TheFirstOpenLoadsThePlanThenTheTicketsAndMarksTheOpenTicketsTable) {
    const struct {
        const char* name;
        TicketStatus status;
        bool marks;
    } cases[] = {
        {"open", TicketStatus::OPEN, true},
        {"draft", TicketStatus::DRAFT, true},
        {"paid", TicketStatus::PAID, false},
        {"completed", TicketStatus::COMPLETED, false},
        {"cancelled", TicketStatus::CANCELED, false},
    };
    addTickets(QJsonArray{
        QJsonObject{{"uuid", "own-1"}, {"number", "T1702000111111"}, {"status", "OPEN"}, {"tableId", 1}, {"cashRegisterId", 5}},
        QJsonObject{{"uuid", "bar-1"}, {"number", "B-1"}, {"status", "OPEN"}, {"tableId", 2}, {"cashRegisterId", 7}}});
    putBookings(QJsonArray{QJsonObject{{"uuid", "booking-1"}, {"bookTime", clock.now().addSecs(1800).toUTC().toString(Qt::ISODateWithMs)},
                                       {"tableId", 103}, {"name", "Oksana"}, {"phone", "+380501112233"}, {"guests", 2},
                                       {"status", "CONFIRMED"}}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        hook("requests/clear");
        controller.reset();
        openTicket(c.status, 7);
        QSignalSpy ended(&tab(), &TablesTabController::loadEnded);
        runVoid(tab().loadTablesFromApi(true));
        ASSERT_EQ(ended.size(), 1);

        EXPECT_EQ(paths(), (QStringList{"POST /tables/table-hierarchy-search", "POST /bookings/search", "GET /cashRegisters",
                                        "GET /tickets"}));
        EXPECT_EQ(tab().view(), TablesTabController::View::Plan);
        const TableElement seven = byTable(7);
        EXPECT_EQ(seven.status, c.marks ? TableStatus::occupied : TableStatus::free);
        EXPECT_EQ(seven.currentTicketId, c.marks ? std::optional<QString>("open-at-the-till") : std::nullopt);
        // The hall: 1 and 7 (when marked) taken here, 2 at register 7, 3 booked, the rest free.
        EXPECT_EQ(tab().occupiedCount(), c.marks ? 3 : 2);
        EXPECT_EQ(tab().reservedCount(), 1);
        EXPECT_EQ(tab().freeCount(), c.marks ? 4 : 5);
        EXPECT_EQ(byTable(2).occupiedByCashRegisterId, 7);
    }
}

TEST_F(TablesTab, ARefreshDuringAFailingLoadReportsThatFailure) {
    refuse("POST", "^/tables/table-hierarchy-search$", 500);
    // The refresh joins the load the opening started, and reports how that one ended.
    tab().start();
    runVoid(tab().refreshNow());
    EXPECT_EQ(paths().filter(QStringLiteral("table-hierarchy-search")).size(), 1);
    EXPECT_EQ(tab().view(), TablesTabController::View::Error);
    EXPECT_FALSE(tab().errorText().isEmpty());
    EXPECT_TRUE(ToastNotification::instance().shown());
    EXPECT_EQ(ToastNotification::instance().message(), translate(QStringLiteral("tables.errorLoading")));
    EXPECT_FALSE(tab().refreshing());

    hook("refuse", QJsonObject{{"routes", QJsonArray()}});
    ToastNotification::dismiss();
    runVoid(tab().refreshNow());
    EXPECT_EQ(tab().view(), TablesTabController::View::Plan);
    EXPECT_EQ(ToastNotification::instance().message(), translate(QStringLiteral("common.done")));
    ToastNotification::dismiss();
}

}  // namespace
