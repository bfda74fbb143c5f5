/*
 * Builds one till for the tables tab tests, from the bottom up: remote sources over the demo back
 * office's client, repositories over box files, use cases, then the notifiers that the tab reads
 * through the container. Each layer holds a pointer or reference to the one beneath, so the build
 * order matters. The table and ticket sides share one ticket store, which lets the table
 * repository look up what the ticket side has saved. A test prepares its plan and tickets first,
 * then calls tab(), which makes the controller on first use.
 */
#pragma once

// The real table, ticket and booking holders over the demo back office, behind the app's
// providers in a container of the test's own; register 5 with a box folder per test.
#include "tables/table_backoffice_rig.h"

#include "core/network/network_info_service.h"
#include "data/datasources/local/booking_local_data_source.h"
#include "data/datasources/local/box_store_service.h"
#include "data/datasources/local/table_local_data_source.h"
#include "data/datasources/local/ticket_local_data_source.h"
#include "data/datasources/remote/ticket_remote_data_source.h"
#include "data/repositories/booking_repository.h"
#include "data/repositories/table_repository.h"
#include "data/repositories/ticket_repository.h"
#include "domain/usecases/bookings/booking_use_cases.h"
#include "domain/usecases/tables/table_use_cases.h"
#include "domain/usecases/tickets/ticket_use_cases.h"
#include "presentation/providers/booking_notifier.h"
#include "presentation/providers/client_provider.h"
#include "presentation/providers/session_provider.h"
#include "presentation/providers/table_notifier.h"
#include "presentation/providers/ticket/ticket_provider.h"
#include "presentation/screens/tables/table_details.h"
#include "presentation/screens/tables/tables_tab_controller.h"
#include "presentation/widgets/common/toast_notification.h"

#include <QTemporaryDir>

namespace quenla::test {

// Has no switch, so a till built on it stays online while another one is taken offline through its
// SwitchedConnectivity.
class Wired final : public ConnectivitySource {
public:
    QList<ConnectionKind> currentKinds() override { return {ConnectionKind::Ethernet}; }
};

// Handed to the ticket repository as a callable. It finishes without suspending and answers
// register 5 and staff 2 whatever the session holder contains.
inline QCoro::Task<QJsonObject> registerFive() {
    co_return QJsonObject{{"institution", "demo-kavarnia-2024"}, {"cashRegisterId", 5}, {"staffId", 2}};
}

// A plan of one floor with one room, "Ground floor" / "Hall", holding `elements`.
inline QJsonArray oneRoomPlan(QJsonArray elements) {
    return QJsonArray{QJsonObject{{"id", 1}, {"floor", 1}, {"floorName", "Ground floor"},
                                  {"rooms", QJsonArray{QJsonObject{{"id", 1}, {"title", "Hall"}, {"elements", elements}}}}}};
}

// A square element `id` standing for table `tableId`.
inline QJsonObject squareTable(qint64 id, qint64 tableId, const char* label) {
    // The two ids serve different callers: tickets name the table id inside the properties,
    // bookings the element id outside. With squareTable(103, 3, "T3"), a ticket with tableId 3 and
    // a booking with tableId 103 both land on this square.
    return QJsonObject{{"id", id}, {"type", "square"},
                       {"properties", QJsonObject{{"id", tableId}, {"x", 0}, {"y", 0}, {"angle", 0}, {"width", 100},
                                                  {"height", 100}, {"label", label}, {"radius", 8}, {"numbering", 1},
                                                  {"numberOfGuests", 4}}}};
}

// The real table and ticket holders over the demo back office, behind the tab's providers.
class TablesTab : public TablesBackoffice {
protected:
    void SetUp() override {
        TablesBackoffice::SetUp();
        // The assertion leaves only this function, with the holders below still null, so a derived
        // SetUp has to check HasFatalFailure() before it goes on.
        ASSERT_TRUE(folder.isValid());
        boxes.init();
        boxes.openBoxes();
        network.init();
        // The plan leaves out the bookings whose guests this till has seated.
        source = std::make_unique<TableRemoteDataSourceImpl>(
            *client, [this] { return storage.getCashRegisterId(); },
            [this] { return bookingRepo ? bookingRepo->seatedBookingIds() : QSet<QString>(); });
        // OwnTicketStore points at the very ticketLocal that the ticket repository writes to. The
        // register id comes through a callable, so it is read from storage when asked for and not
        // fixed here.
        tableRepo = std::make_unique<TableRepositoryImpl>(*source, tableLocal, network,
                                                          OwnTicketStore{&ticketLocal, [this] { return storage.getCashRegisterId(); }});
        getTables = std::make_unique<GetTablesUseCase>(*tableRepo);
        getHierarchy = std::make_unique<GetTableHierarchyUseCase>(*tableRepo);
        checkTable = std::make_unique<CheckTableUseCase>(*tableRepo);
        ownSeats = std::make_unique<GetOwnTicketSeatsUseCase>(*tableRepo);
        // Sources is filled by position. A null marks a use case this rig does not provide, and
        // keeps the later ones in their slots.
        tables = std::make_unique<TableNotifier>(TableNotifier::Sources{getTables.get(), nullptr, nullptr, nullptr, getHierarchy.get(),
                                                                        nullptr, ownSeats.get(), checkTable.get()});

        ticketRemote = std::make_unique<TicketRemoteDataSourceImpl>(*client);
        ticketRepo = std::make_unique<TicketRepositoryImpl>(registerFive, ticketLocal, network, queue, *ticketRemote);
        getTickets = std::make_unique<GetTicketsUseCase>(*ticketRepo);
        getTicketById = std::make_unique<GetTicketByIdUseCase>(*ticketRepo);
        createTicket = std::make_unique<CreateTicketUseCase>(*ticketRepo);
        pendingCount = std::make_unique<GetPendingSyncCountUseCase>(*ticketRepo);
        TicketNotifier::Sources sources;
        sources.getTickets = getTickets.get();
        sources.getTicketById = getTicketById.get();
        sources.createTicket = createTicket.get();
        sources.pendingSyncCount = pendingCount.get();
        // Dereferences ticketRepo at the time of the call, so it must not be called once that
        // pointer is empty.
        sources.repository = [this]() -> TicketRepository& { return *ticketRepo; };
        sources.session = &session;
        sources.clients = &clients;
        sources.catalogue = &catalogue;
        sources.promotions = &promotions;
        tickets = std::make_unique<TicketNotifier>(std::move(sources));

        // The fixture's own pointers keep owning the notifiers. The overrides have to be in place
        // before tab() builds a controller from the container.
        container.overrideWith(tableNotifierProvider, detail::borrowed(*tables));
        container.overrideWith(ticketProvider, detail::borrowed(*tickets));

        bookingRemote = std::make_unique<BookingRemoteDataSourceImpl>(*client, prefs, [this] { return storage.getCashRegisterId(); }, &boxes);
        // Until this assignment the plan source's callback, which checks this pointer, returns an
        // empty set of seated bookings; afterwards it asks the repository.
        bookingRepo = std::make_unique<BookingRepositoryImpl>(*bookingRemote, bookingLocal, network);
        byDate = std::make_unique<GetBookingsByDateUseCase>(*bookingRepo);
        create = std::make_unique<CreateBookingUseCase>(*bookingRepo);
        update = std::make_unique<UpdateBookingUseCase>(*bookingRepo);
        confirm = std::make_unique<ConfirmBookingUseCase>(*bookingRepo);
        cancel = std::make_unique<CancelBookingUseCase>(*bookingRepo);
        remove = std::make_unique<DeleteBookingUseCase>(*bookingRepo);
        checkIn = std::make_unique<CheckInBookingUseCase>(*bookingRepo);
        // The booking notifier also takes the table notifier, so that one has to exist by now.
        // Cancel comes before confirm in this list, unlike in the lines above.
        bookings = std::make_unique<BookingNotifier>(BookingNotifier::Sources{nullptr, byDate.get(), create.get(), update.get(),
                                                                              cancel.get(), confirm.get(), remove.get(), tables.get(),
                                                                              checkIn.get()});
        container.overrideWith(bookingProvider, detail::borrowed(*bookings));
        // Toasts are reached through static calls and can outlive a fixture, so one left by an
        // earlier test is taken down here.
        ToastNotification::dismiss();
    }
    // The controller goes first, while the container and the notifiers it was built on still
    // exist. The boxes close last, ahead of the temporary folder, which is removed when the
    // fixture is destroyed.
    void TearDown() override {
        controller.reset();
        TablesBackoffice::TearDown();
        boxes.store().closeAll();
    }

    // The till's open ticket.
    void openTicket(TicketStatus status, qint64 tableId, std::optional<TicketType> type = std::nullopt) {
        // Built in memory and only selected in the notifier. The uuid and number are fixed, so a
        // second call in one test selects the same ticket again, perhaps at another table or in
        // another status.
        TicketModel ticket;
        ticket.uuid = QStringLiteral("open-at-the-till");
        ticket.number = QStringLiteral("T1702000177777");
        ticket.status = status;
        ticket.type = type;
        ticket.tableId = tableId;
        ticket.guests << TicketGuestModel{QStringLiteral("g-1"), {}};
        runVoid(tickets->selectTicket(ticket));
    }
    TablesTabController& tab() {
        // Made on the first call and kept, so that whatever a test sets up before it is already
        // there when the controller starts.
        if (!controller) controller = std::make_unique<TablesTabController>(container);
        return *controller;
    }
    TableElement byTable(qint64 tableId) {
        // Reads the plan the notifier holds and does not load one, so the test must have loaded
        // it. An unknown id records a failure and yields a default element, which lets the test
        // run on.
        const std::optional<TableElement> found = tableWithId(allTableElements(tables->state().floorHierarchy), tableId);
        EXPECT_TRUE(found) << tableId;
        return found.value_or(TableElement());
    }
    QStringList paths() {
        QStringList out;
        // Entries keep the order in which the back office lists them, with the query cut off: a
        // GET of "/tickets?page=1" becomes "GET /tickets".
        for (const QJsonValue& r : backoffice->hook("GET", "requests").value("requests").toArray())
            out << r.toObject().value("method").toString() + u' ' + r.toObject().value("path").toString().section(u'?', 0, 0);
        return out;
    }

    // Declared ahead of boxes, whose initializer already asks it for paths; members are built in
    // declaration order.
    QTemporaryDir folder;
    BoxStoreService boxes{{folder.filePath(QStringLiteral("support")), folder.filePath(QStringLiteral("documents"))}};
    // Online until a test switches it.
    SwitchedConnectivity* connectivity = new SwitchedConnectivity;
    // Takes ownership of the raw pointer above. Tests go on using that pointer to switch the
    // connection, but must not delete it.
    NetworkInfoService network{std::unique_ptr<ConnectivitySource>(connectivity)};
    TableLocalDataSourceImpl tableLocal{boxes};
    // Empty until SetUp. Members are destroyed in reverse order, so the notifier further down goes
    // before the use cases and the repository it points to.
    std::unique_ptr<TableRepositoryImpl> tableRepo;
    std::unique_ptr<GetTablesUseCase> getTables;
    std::unique_ptr<GetTableHierarchyUseCase> getHierarchy;
    std::unique_ptr<CheckTableUseCase> checkTable;
    std::unique_ptr<GetOwnTicketSeatsUseCase> ownSeats;
    std::unique_ptr<TableNotifier> tables;
    TicketLocalDataSource ticketLocal{boxes};
    OperationQueueBox queue{boxes};
    std::unique_ptr<TicketRemoteDataSourceImpl> ticketRemote;
    std::unique_ptr<TicketRepositoryImpl> ticketRepo;
    std::unique_ptr<GetTicketsUseCase> getTickets;
    std::unique_ptr<GetTicketByIdUseCase> getTicketById;
    std::unique_ptr<CreateTicketUseCase> createTicket;
    std::unique_ptr<GetPendingSyncCountUseCase> pendingCount;
    // Nobody is signed in until a test sets a session. The ticket notifier keeps the addresses of
    // this holder and the three below, so they are declared before it.
    state::ValueNotifier<std::optional<SessionContext>> session{std::nullopt};
    InMemoryClientHolder clients;
    state::ValueNotifier<ProductState> catalogue{ProductState{}};
    state::ValueNotifier<QList<Promotion>> promotions{QList<Promotion>{}};
    std::unique_ptr<TicketNotifier> tickets;
    BookingLocalDataSourceImpl bookingLocal{boxes};
    std::unique_ptr<BookingRemoteDataSourceImpl> bookingRemote;
    std::unique_ptr<BookingRepositoryImpl> bookingRepo;
    std::unique_ptr<GetBookingsByDateUseCase> byDate;
    std::unique_ptr<CreateBookingUseCase> create;
    std::unique_ptr<UpdateBookingUseCase> update;
    std::unique_ptr<ConfirmBookingUseCase> confirm;
    std::unique_ptr<CancelBookingUseCase> cancel;
    std::unique_ptr<DeleteBookingUseCase> remove;
    std::unique_ptr<CheckInBookingUseCase> checkIn;
    std::unique_ptr<BookingNotifier> bookings;
    // Declared after the notifiers it refers to, and so destroyed before them.
    state::ProviderContainer container;
    std::unique_ptr<TablesTabController> controller;
};

}  // namespace quenla::test
