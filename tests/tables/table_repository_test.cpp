/*
 * Runs the table repository against a demo back office and real box files in a temporary folder.
 * An online load marks the plan and stores it as floor and table rows; with the connection
 * switched off, the next load rebuilds the plan from those rows and lays the till's own stored
 * tickets over it. Most tests therefore load or save something first and then go offline, and
 * their blocks build on one another. Others cover failed loads, a cache that cannot be written,
 * and the offline preparation. The last test leaves the back office out and checks the start-up
 * wiring.
 */
#include "tables/table_backoffice_rig.h"

#include "core/errors/failure_text.h"
#include "core/localization/localization.h"
#include "core/network/network_info_service.h"
#include "data/datasources/local/box_store_service.h"
#include "data/datasources/local/table_local_data_source.h"
#include "data/datasources/local/booking_local_data_source.h"
#include "data/datasources/local/ticket_local_data_source.h"
#include "data/datasources/offline/offline_booking_adapter.h"
#include "data/datasources/offline/offline_table_adapter.h"
#include "data/repositories/table_repository.h"
#include "composition/dependency_injection.h"
#include "core/di/service_locator.h"
#include "presentation/providers/booking_notifier.h"
#include "presentation/providers/offline_sync_provider.h"
#include "presentation/providers/table_notifier.h"
#include "session/shifts/shift_test_support.h"
#include "support/log_capture.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace quenla;
using namespace quenla::test;

namespace {

// The repository over the demo back office's client and a real box folder.
class TableRepositoryRig : public TablesBackoffice {
protected:
    // The base class goes first, since it supplies the remote source used below. The boxes must be
    // open before a load reads or writes them.
    void SetUp() override {
        TablesBackoffice::SetUp();
        ASSERT_TRUE(dir.isValid());
        boxes.init();
        boxes.openBoxes();
        // This local name hides the inherited remote source, which is why the repository is built
        // with this->source further down.
        auto source = std::make_unique<SwitchedConnectivity>();
        // The plain pointer is taken before ownership moves into the network service. It lets a
        // test switch the connection later and is valid only as long as that service lives.
        connectivity = source.get();
        network = std::make_unique<NetworkInfoService>(std::move(source));
        network->init();
        ticketStore = std::make_unique<TicketLocalDataSource>(boxes);
        repo = std::make_unique<TableRepositoryImpl>(*this->source, local, *network, ownStore(*ticketStore));
    }
    void TearDown() override {
        TablesBackoffice::TearDown();
        // The box files are closed before the members are destroyed and the temporary folder is
        // deleted.
        boxes.store().closeAll();
    }

    QStringList keys(const char* box) { return boxes.getBox(QString::fromLatin1(box))->keys(); }
    OwnTicketStore ownStore(TicketLocalDataSource& tickets) {
        // The ticket store is passed as a pointer and must outlive the repository that gets it.
        // The register id is passed as a function, so it is looked up in storage when asked for
        // and not fixed at this point.
        return OwnTicketStore{&tickets, [this] { return storage.getCashRegisterId(); }};
    }

    // The plan as a till started again over the same folder reads it.
    Result<TableHierarchyResponse> hierarchyAfterARestart() {
        // The first store lets go of the files before a second one opens the same folder. Only the
        // files, the remote source and the network service carry over, so whatever the new
        // repository knows of the cache it has read from disk.
        boxes.store().closeAll();
        BoxStoreService again{{dir.filePath("support"), dir.filePath("documents")}};
        again.init();
        again.openBoxes();
        TableLocalDataSourceImpl localAgain(again);
        TicketLocalDataSource ticketsAgain(again);
        TableRepositoryImpl repoAgain(*source, localAgain, *network, ownStore(ticketsAgain));
        Result<TableHierarchyResponse> got = *run(repoAgain.getTableHierarchy()).value;
        again.store().closeAll();
        // Opens the fixture's own boxes again, so that later steps of the same test can go on
        // using them and the repository built on them.
        boxes.openBoxes();
        return got;
    }
    Result<TableHierarchyResponse> hierarchy() {
        // An exception from the repository is itself a test failure, because failures are meant to
        // come back as results. A made-up CacheFailure is returned then, so callers still have a
        // value to look at.
        const Got<Result<TableHierarchyResponse>> got = run(repo->getTableHierarchy());
        EXPECT_TRUE(got.value) << "the repository threw";
        return got.value ? *got.value : Result<TableHierarchyResponse>(std::unexpected(CacheFailure(QStringLiteral("threw"))));
    }

    // The element of a table id, or a default one.
    static TableElement tableOf(const TableHierarchyResponse& plan, qint64 tableId) {
        // Looks up by table id, the one in the properties, whereas find() below goes by element
        // id. After an online load the same table is 3 here and 103 there.
        const std::optional<TableElement> found = tableWithId(allTableElements(plan.floors), tableId);
        EXPECT_TRUE(found) << "no table " << tableId;
        return found.value_or(TableElement());
    }

    // The pointer leads into the plan that was passed in, so that plan must outlive it. The result
    // is null when no element has the id.
    static const TableElement* find(const TableHierarchyResponse& plan, qint64 elementId) {
        for (const FloorHierarchy& floor : plan.floors)
            for (const RoomModel& room : floor.rooms)
                for (const TableElement& element : room.elements)
                    if (element.id == elementId) return &element;
        return nullptr;
    }

    // Declared first and so destroyed last: the boxes below take their paths from it and keep
    // files in it.
    QTemporaryDir dir;
    BoxStoreService boxes{{dir.filePath("support"), dir.filePath("documents")}};
    TableLocalDataSourceImpl local{boxes};
    std::unique_ptr<TicketLocalDataSource> ticketStore;
    SwitchedConnectivity* connectivity = nullptr;
    std::unique_ptr<NetworkInfoService> network;
    std::unique_ptr<TableRepositoryImpl> repo;
};

TEST_F(TableRepositoryRig, OnlineLoadFillsBothBoxesAndOfflineRebuildsThePlan) {
    // Register 5 is this till's own, which is why the ticket's id and number are expected in the
    // cached row.
    addTickets({QJsonObject{{"uuid", "on-3"}, {"number", "T3"}, {"status", "OPEN"}, {"tableId", 3}, {"cashRegisterId", 5}}});
    const Result<TableHierarchyResponse> online = hierarchy();
    ASSERT_TRUE(online.has_value()) << failureText(online.error()).toStdString();
    // Floors are stored under their ids. After an online load the table rows carry the element id
    // as theirs, so table 3 is looked up below as row "103" and keeps 3 as its properties id.
    EXPECT_EQ(keys("floors"), (QStringList{"1", "2"}));
    EXPECT_EQ(keys("tables").size(), 15);
    const QList<TableModel> rows = local.getTables();
    const auto row103 = std::find_if(rows.cbegin(), rows.cend(), [](const TableModel& r) { return r.id == QLatin1String("103"); });
    ASSERT_NE(row103, rows.cend());
    EXPECT_EQ(row103->propertiesId, 3);
    EXPECT_EQ(row103->status, QStringLiteral("occupied"));
    // The till's own ticket is kept with its table, so that the till can tell it from another's.
    EXPECT_EQ(row103->currentTicketId, QStringLiteral("on-3"));
    EXPECT_EQ(row103->currentTicketNumber, QStringLiteral("T3"));
    EXPECT_EQ(row103->roomName, QStringLiteral("Hall"));

    connectivity->set(false);
    // The back office lists the requests it has received. Comparing the size of that list before
    // and after proves that the offline load was answered from disk and did not try the network.
    const int before = int(backoffice->hook("GET", "requests").value("requests").toArray().size());
    const Result<TableHierarchyResponse> offline = hierarchy();
    ASSERT_TRUE(offline.has_value()) << failureText(offline.error()).toStdString();
    EXPECT_EQ(int(backoffice->hook("GET", "requests").value("requests").toArray().size()), before);
    ASSERT_EQ(offline->floors.size(), 2);
    EXPECT_EQ(offline->floors[0].floorName, QStringLiteral("Ground floor"));
    ASSERT_EQ(offline->floors[0].rooms.size(), 2);
    // The rows carry the id and name of their room, and from these the offline plan gets its rooms
    // back, the second one with id 2 included.
    EXPECT_EQ(offline->floors[0].rooms[1].title, QStringLiteral("VIP hall"));
    EXPECT_EQ(offline->floors[0].rooms[1].id, 2);
    EXPECT_EQ(offline->tableCount(), online->tableCount());
    const TableElement* table = find(*offline, 103);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->properties.id, 3);
    EXPECT_EQ(table->status, TableStatus::occupied);
    EXPECT_EQ(table->currentTicketId, QStringLiteral("on-3"));
    // The rebuilt plan has no ticket list. The mark on table 3 comes from its cached row, since
    // this test puts nothing in the ticket store.
    EXPECT_TRUE(offline->tickets.isEmpty());
    // Seats as cached: the same element online and offline.
    EXPECT_EQ(table->capacity(), find(*online, 103)->capacity());
}

// Offline, the cached plan with this till's own tickets on disk laid over it: one opened here,
// one paid here, one retyped to go; another register's copy in the store changes nothing; a
// restart reads the same. Online, only what the back office has not had yet is laid over.
TEST_F(TableRepositoryRig, TheTillsOwnTicketsOnDiskAreLaidOverThePlan) {
    // Tables 4 and 6 are held by this till and table 2 by register 7. The tickets saved on disk
    // further down then disagree with this picture in different ways.
    addTickets({QJsonObject{{"uuid", "own-4"}, {"number", "T4"}, {"status", "OPEN"}, {"tableId", 4}, {"cashRegisterId", 5}},
                QJsonObject{{"uuid", "own-6"}, {"number", "T6"}, {"status", "OPEN"}, {"tableId", 6}, {"cashRegisterId", 5}},
                QJsonObject{{"uuid", "other-2"}, {"number", "B2"}, {"status", "OPEN"}, {"tableId", 2}, {"cashRegisterId", 7}}});
    // Must run before the tickets are stored, so that the cached rows show tables 4 and 6 as taken
    // and the later changes have something to override.
    ASSERT_TRUE(hierarchy().has_value());

    // Tickets from this helper have no register id. The callers set one where the case needs it,
    // so the ticket for table 3 stays without and still has to count as the till's own.
    const auto ticket = [](const char* uuid, const char* number, TicketStatus status, qint64 tableId) {
        TicketModel t;
        t.uuid = QString::fromLatin1(uuid);
        t.number = QString::fromLatin1(number);
        t.status = status;
        t.tableId = tableId;
        t.createdAt = QStringLiteral("2026-03-13T09:00:00.000Z");
        return t;
    };
    // Opened here without a connection: no register yet.
    ticketStore->saveTicket(ticket("offline-3", "T3", TicketStatus::OPEN, 3));
    // The mark says that the back office has not had this ticket yet. That is what makes it count
    // even when the plan is loaded online.
    ticketStore->markTicketForSync(QStringLiteral("offline-3"));
    // The back office still has this ticket as open while it is completed on disk. Because it
    // waits to be sent, the stored state wins in all three cases and table 4 is free.
    TicketModel paid = ticket("own-4", "T4", TicketStatus::COMPLETED, 4);
    paid.cashRegisterId = 5;
    ticketStore->saveTicket(paid);
    ticketStore->markTicketForSync(QStringLiteral("own-4"));
    TicketModel toGo = ticket("own-6", "T6", TicketStatus::OPEN, 6);
    toGo.cashRegisterId = 5;
    // The ticket is still open and still names table 6, but as a takeaway it no longer holds it.
    // It is not marked for sync, so this shows offline only; online, table 6 is taken by own-6
    // again.
    toGo.type = TicketType::TAKEAWAY;
    ticketStore->saveTicket(toGo);
    // Table 7 is free in the back office's plan. If the overlay took in every stored ticket
    // regardless of its register, this one would wrongly occupy it.
    TicketModel elsewhere = ticket("other-7", "B7", TicketStatus::OPEN, 7);
    elsewhere.cashRegisterId = 7;
    ticketStore->saveTicket(elsewhere);

    const auto atTable = [](const TableHierarchyResponse& plan, qint64 tableId) {
        return tableOf(plan, tableId);
    };
    const struct {
        const char* name;
        bool online;
        bool restart;
        std::optional<QString> six;  // the ticket shown at table 6; none: free
    } cases[] = {
        {"offline", false, false, std::nullopt},
        {"offline after a restart", false, true, std::nullopt},
        // The retype was sent: the back office's plan decides.
        {"online", true, false, QStringLiteral("own-6")},
    };
    // The cases share one cache and one ticket store. The online case comes last because its load
    // writes the table rows anew, which would change what the offline cases start from.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        connectivity->set(c.online);
        const Result<TableHierarchyResponse> got = c.restart ? hierarchyAfterARestart() : hierarchy();
        ASSERT_TRUE(got.has_value()) << failureText(got.error()).toStdString();
        EXPECT_EQ(atTable(*got, 3).status, TableStatus::occupied);
        EXPECT_EQ(atTable(*got, 3).currentTicketId, QStringLiteral("offline-3"));
        EXPECT_EQ(atTable(*got, 3).currentTicketNumber, QStringLiteral("T3"));
        EXPECT_EQ(atTable(*got, 4).status, TableStatus::free);
        EXPECT_FALSE(atTable(*got, 4).currentTicketId);
        EXPECT_EQ(atTable(*got, 6).status, c.six ? TableStatus::occupied : TableStatus::free);
        EXPECT_EQ(atTable(*got, 6).currentTicketId, c.six);
        // Another register's table stays taken; the store's copy of another register's ticket
        // is none of the till's own.
        EXPECT_EQ(atTable(*got, 2).status, TableStatus::occupied);
        // The table is shown as taken, but the ticket id of another register is not handed out, so
        // this till cannot mistake that ticket for its own.
        EXPECT_FALSE(atTable(*got, 2).currentTicketId);
        EXPECT_EQ(atTable(*got, 7).status, TableStatus::free);
    }
}

// Offline, a table another register holds is still drawn as that register's (locked, with
// its register and staff member), whichever cache it is rebuilt from; this till's own stays its.
TEST_F(TableRepositoryRig, OfflineAnotherRegistersTableStaysThatRegisters) {
    // Register 2 and staff member 3 are known to the demo back office by name, so the checks below
    // can ask for "Bar" and "Maria" and not only for numbers.
    addTickets({QJsonObject{{"uuid", "own-4"}, {"number", "T4"}, {"status", "OPEN"}, {"tableId", 4}, {"cashRegisterId", 5}},
                QJsonObject{{"uuid", "bar-2"}, {"number", "B2"}, {"status", "OPEN"}, {"tableId", 2}, {"cashRegisterId", 2},
                            {"staffId", 3}}});
    // An assertion that fails in this lambda leaves only the lambda. The test itself goes on and
    // then fails at the checks on the plan.
    const auto fromLoad = [&] { ASSERT_TRUE(hierarchy().has_value()); };
    // The second way to fill the cache: the adapter fetches rows and saves them, as the offline
    // preparation does. The floors are loaded through the repository as well, while the connection
    // is still on.
    const auto fromPreparation = [&] {
        OfflineTableAdapter adapter(*source, local);
        const Got<QList<QJsonObject>> rows = run(adapter.getTables());
        ASSERT_FALSE(rows.error) << thrown(rows.error).message.toStdString();
        adapter.saveTables(*rows.value);
        ASSERT_TRUE(run(repo->getFloors()).value->has_value());
    };
    const struct {
        const char* name;
        std::function<void()> cache;
        bool restart;
    } cases[] = {
        {"cached by the online load", fromLoad, false},
        {"cached by the online load, after a restart", fromLoad, true},
        {"cached by the offline preparation", fromPreparation, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cache is filled again for each case, which needs the connection. It goes off only
        // afterwards, so that the load under test has to use what was stored.
        connectivity->set(true);
        c.cache();
        connectivity->set(false);
        const Result<TableHierarchyResponse> got = c.restart ? hierarchyAfterARestart() : hierarchy();
        ASSERT_TRUE(got.has_value()) << failureText(got.error()).toStdString();
        const TableElement elsewhere = tableOf(*got, 2);
        EXPECT_EQ(elsewhere.status, TableStatus::occupied);
        EXPECT_FALSE(elsewhere.currentTicketId);
        // The other register's ticket number may be shown, though its id above is withheld.
        EXPECT_EQ(elsewhere.currentTicketNumber, QStringLiteral("B2"));
        EXPECT_EQ(elsewhere.occupiedByCashRegisterId, 2);
        EXPECT_EQ(elsewhere.occupiedByCashRegisterName, QStringLiteral("Bar"));
        EXPECT_EQ(elsewhere.occupiedByStaffId, 3);
        EXPECT_EQ(elsewhere.occupiedByStaffName, QStringLiteral("Maria"));
        const TableElement own = tableOf(*got, 4);
        EXPECT_EQ(own.status, TableStatus::occupied);
        // The fields about an occupying register stay empty for the till's own table. They are
        // filled for other registers only, so their presence tells the two apart.
        EXPECT_FALSE(own.occupiedByCashRegisterId);
        EXPECT_FALSE(own.occupiedByCashRegisterName);
    }
}

// Uses the preparation's rows alone, with no hierarchy load before, so nothing cached by an online
// load can help the rebuild along.
TEST_F(TableRepositoryRig, OfflineRebuildFromThePreparationsRows) {
    OfflineTableAdapter adapter(*source, local);
    const Got<QList<QJsonObject>> rows = run(adapter.getTables());
    ASSERT_FALSE(rows.error) << thrown(rows.error).message.toStdString();
    adapter.saveTables(*rows.value);
    EXPECT_EQ(keys("tables").size(), 15);
    ASSERT_TRUE(run(repo->getFloors()).value->has_value());

    connectivity->set(false);
    const Result<TableHierarchyResponse> offline = hierarchy();
    ASSERT_TRUE(offline.has_value()) << failureText(offline.error()).toStdString();
    ASSERT_EQ(offline->floors.size(), 2);
    EXPECT_EQ(offline->floors[1].rooms[0].title, QStringLiteral("Terrace"));
    // Keyed by the table id: element and table id alike.
    const TableElement* table = find(*offline, 11);
    // The element is found under 11, which is its table id. Rows from the online load would have
    // had an element id here, so code that reads the cache must take both forms.
    ASSERT_TRUE(table);
    EXPECT_EQ(table->properties.id, 11);
    EXPECT_EQ(table->properties.label, QStringLiteral("T1"));
    EXPECT_EQ(table->type, QStringLiteral("round"));
}

// Builds a row with as little as possible: no type, size, angle or radius, a number that is not
// numeric and a status in capitals. The rebuild has to supply the rest.
TableModel cachedRow(const char* id, const char* floorId, std::optional<QString> roomId) {
    TableModel row;
    row.id = QString::fromLatin1(id);
    row.name = row.id;
    row.number = QStringLiteral("n/a");
    row.capacity = 2;
    row.status = QStringLiteral("OCCUPIED");
    row.floorId = QString::fromLatin1(floorId);
    row.roomId = std::move(roomId);
    // Reads the id from the row and not from the parameter, whose text has just been moved away.
    if (row.roomId) row.roomName = QStringLiteral("Room ") + *row.roomId;
    return row;
}

// The blocks run in order over one cache: first empty, then floors only, then rows too, then a
// broken row. Moving a block changes what the later ones find.
TEST_F(TableRepositoryRig, OfflineRoomsOrphansAndEmptyCache) {
    connectivity->set(false);
    {
        SCOPED_TRACE("nothing cached");
        const Result<TableHierarchyResponse> got = hierarchy();
        ASSERT_FALSE(got.has_value());
        // With no floors and no rows, the load fails and does not return an empty plan, so the
        // screen can tell "nothing stored" from "no tables".
        EXPECT_EQ(failureText(got.error()), QStringLiteral("CacheFailure: No cached table data available"));
    }
    local.saveFloors({FloorModel{QStringLiteral("1"), QStringLiteral("Ground"), std::nullopt, 1, true, {}},
                      FloorModel{QStringLiteral("2"), QStringLiteral("Roof"), std::nullopt, 2, true, {}}});
    {
        SCOPED_TRACE("floors without rows");
        const Result<TableHierarchyResponse> got = hierarchy();
        ASSERT_TRUE(got.has_value());
        for (const FloorHierarchy& floor : got->floors) {
            ASSERT_EQ(floor.rooms.size(), 1);
            // Every floor gets at least one room. With no rows, that is a single empty room with
            // id 0 and the translated title for all tables.
            EXPECT_EQ(floor.rooms[0].id, 0);
            EXPECT_EQ(floor.rooms[0].title, translate(QStringLiteral("tables.allTables")));
            EXPECT_TRUE(floor.rooms[0].elements.isEmpty());
        }
    }
    // Row 1 goes to room 7 of floor 1, row 2 to the same floor without a room, row 3 to floor 2
    // without a room. Row 4 names floor 9, which is not cached, so it is left out even though its
    // room id 7 occurs on floor 1.
    local.saveTables({cachedRow("1", "1", QStringLiteral("7")), cachedRow("2", "1", std::nullopt), cachedRow("3", "2", std::nullopt),
                      cachedRow("4", "9", QStringLiteral("7"))});
    {
        SCOPED_TRACE("rooms by their ids, orphans left out");
        const Result<TableHierarchyResponse> got = hierarchy();
        ASSERT_TRUE(got.has_value());
        ASSERT_EQ(got->floors[0].rooms.size(), 2);
        // Rooms are told apart by id, and tables without a room collect in room 0, which comes
        // after the named room here.
        EXPECT_EQ(got->floors[0].rooms[0].id, 7);
        EXPECT_EQ(got->floors[0].rooms[0].title, QStringLiteral("Room 7"));
        EXPECT_EQ(got->floors[0].rooms[1].id, 0);
        EXPECT_EQ(got->floors[0].rooms[1].title, translate(QStringLiteral("tables.allTables")));
        ASSERT_EQ(got->floors[1].rooms.size(), 1);
        EXPECT_EQ(got->floors[1].rooms[0].elements.size(), 1);
        EXPECT_FALSE(find(*got, 4));
        // Row 2 has nothing but the basics, so these are the defaults of the rebuild: a square of
        // 100 by 100, angle 0 and radius 5. The number "n/a" becomes numbering 0, and "OCCUPIED"
        // is still read as occupied.
        const TableElement* plain = find(*got, 2);
        ASSERT_TRUE(plain);
        EXPECT_EQ(plain->type, QStringLiteral("square"));
        EXPECT_EQ(plain->properties.width, 100);
        EXPECT_EQ(plain->properties.height, 100);
        EXPECT_EQ(plain->properties.angle, 0);
        EXPECT_EQ(plain->properties.radius, 5);
        EXPECT_EQ(plain->properties.numbering, 0);
        EXPECT_EQ(plain->status, TableStatus::occupied);
    }
    {
        SCOPED_TRACE("an unreadable row is skipped");
        // Written straight into the box, past the typed save, because a TableModel could not hold
        // a numeric id. One broken row must not cost the user the whole cached plan.
        boxes.getBox(QStringLiteral("tables"))->put(QStringLiteral("bad"), QJsonObject{{"id", 5}});
        const Result<TableHierarchyResponse> got = hierarchy();
        ASSERT_TRUE(got.has_value());
        // Rows 1 and 2 of the first floor are still there, one in each room.
        EXPECT_EQ(got->floors[0].rooms[0].elements.size() + got->floors[0].rooms[1].elements.size(), 2);
    }
    {
        SCOPED_TRACE("status filter of the cache is exact");
        // The cached rows say "OCCUPIED", and this filter compares the text as it is, so asking
        // for "occupied" finds nothing although the plan shows these tables as occupied.
        const Got<Result<QList<TableModel>>> exact = run(repo->getTablesByStatus(QStringLiteral("occupied")));
        ASSERT_TRUE(exact.value && exact.value->has_value());
        EXPECT_TRUE((*exact.value)->isEmpty());
    }
}

// An answered failure fails the load; a load that gets no answer (timed out, refused) shows the
// cached plan as offline does, and fails only when nothing is cached.
TEST_F(TableRepositoryRig, FailuresByKind) {
    // Fills the cache first; the blocks that fall back to it compare their plan with this count.
    const Result<TableHierarchyResponse> online = hierarchy();
    ASSERT_TRUE(online.has_value());
    const int cachedTables = online->tableCount();
    {
        SCOPED_TRACE("refused with 500: the cached plan is not shown");
        // The back office does answer here, only with an error. That has to reach the user, so the
        // load fails although a complete plan lies in the cache.
        refuse("POST", "^/tables/table-hierarchy-search$", 500, QJsonObject{{"message", "Database down"}});
        const Result<TableHierarchyResponse> got = hierarchy();
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(failureText(got.error()), QStringLiteral("ServerFailure: Server error: Database down"));
        // An empty route list lifts the refusal, which would otherwise also hit the requests of
        // the next blocks.
        hook("refuse", QJsonObject{{"routes", QJsonArray()}});
    }
    {
        SCOPED_TRACE("time-out: the cached plan");
        // A client of its own with a short limit, 300 ms against an answer held back for 3000 ms,
        // so that the time-out is sure to come first. The fixture's client keeps its settings.
        ApiSettings impatient = settingsFor(backoffice->baseUrl());
        impatient.receiveTimeoutMs = 300;
        ApiClient slowClient(impatient);
        slowClient.setupAuthInterceptor(staff, sessionCutOff);
        TableRemoteDataSourceImpl slowSource(slowClient, [] { return std::optional<qint64>(5); });
        // Shares the cache with the fixture's repository but gets no ticket store, so the plan it
        // falls back to is the cached one alone.
        TableRepositoryImpl slowRepo(slowSource, local, *network);
        hook("slow", QJsonObject{{"routes", QJsonArray{QJsonObject{{"method", "POST"}, {"path", "^/tables/table-hierarchy-search$"}, {"ms", 3000}}}}});
        // The load is started but not awaited yet, because the test has to move the clock while
        // the request is under way.
        QCoro::Task<Result<TableHierarchyResponse>> load = slowRepo.getTableHierarchy();
        // Waits, up to 20 seconds of real time, until the request has set its 300 ms timer on the
        // test clock. Advancing the clock any earlier would leave the timer unfired.
        ASSERT_TRUE(QTest::qWaitFor([&] { return clock.timerDueIn(300); }, 20000));
        clock.advance(300);
        const Got<Result<TableHierarchyResponse>> got = run(std::move(load));
        ASSERT_TRUE(got.value);
        ASSERT_TRUE(got.value->has_value()) << failureText(got.value->error()).toStdString();
        EXPECT_EQ((*got.value)->tableCount(), cachedTables);
        hook("slow", QJsonObject{{"routes", QJsonArray()}});
    }
    {
        SCOPED_TRACE("the back office stopped: the cached plan with this till's own ticket laid over");
        TicketModel own;
        own.uuid = QStringLiteral("offline-1-own");
        own.number = QStringLiteral("T-own");
        own.status = TicketStatus::OPEN;
        // Table 2 with a ticket that waits to be sent. It shows that the overlay also applies when
        // the fallback comes from a failed request and not from being offline.
        own.tableId = 2;
        own.createdAt = QStringLiteral("2026-03-13T09:00:00.000Z");
        ticketStore->saveTicket(own);
        ticketStore->markTicketForSync(own.uuid);
        // The connection switch still says online, so the repository does try the back office and
        // finds nobody there.
        backoffice->stop();
        const Result<TableHierarchyResponse> got = hierarchy();
        ASSERT_TRUE(got.has_value()) << failureText(got.error()).toStdString();
        EXPECT_EQ(got->tableCount(), cachedTables);
        EXPECT_EQ(tableOf(*got, 2).currentTicketId, own.uuid);
        EXPECT_EQ(tableOf(*got, 2).status, TableStatus::occupied);

        SCOPED_TRACE("stopped, nothing cached: the network failure");
        // Saving empty lists clears both boxes. The till's own ticket is still stored, but a
        // ticket alone is not enough to build a plan from.
        local.saveFloors({});
        local.saveTables({});
        const Result<TableHierarchyResponse> none = hierarchy();
        // Started again before the result is checked, since a failing assertion would leave the
        // test with the back office still down.
        ASSERT_TRUE(backoffice->start()) << backoffice->output().toStdString();
        ASSERT_FALSE(none.has_value());
        EXPECT_TRUE(is<NetworkFailure>(none.error())) << failureText(none.error()).toStdString();
        EXPECT_TRUE(none.error().message().startsWith(QStringLiteral("Network error: ")));
        // The failure's own message carries the technical text, while the user gets the translated
        // one.
        EXPECT_EQ(failureMessage(none.error()), translate(QStringLiteral("errors.networkError")));
        // This load also refills the cache that was emptied above; the next block counts its 15
        // rows.
        ASSERT_TRUE(hierarchy().has_value());
    }
    {
        SCOPED_TRACE("tables fall back to the cache on any failure of the back office");
        // A 401 is an answered failure, the kind for which the hierarchy load gives up. The plain
        // table list is more lenient and returns the cached rows.
        refuse("POST", "^/tables/table-hierarchy-search$", 401, QJsonObject{{"message", "expired"}});
        const Got<Result<QList<TableModel>>> got = run(repo->getTables());
        ASSERT_TRUE(got.value && got.value->has_value());
        EXPECT_EQ((*got.value)->size(), 15);
        hook("refuse", QJsonObject{{"routes", QJsonArray()}});
    }
}

// A store whose table rows cannot be written.
class RefusingRows final : public TableLocalDataSourceImpl {
public:
    using TableLocalDataSourceImpl::TableLocalDataSourceImpl;
    // Only the table rows refuse to be written. The other operations are inherited and work on the
    // real boxes, so the failure comes in the middle of refreshing the cache.
    void saveTables(const QList<TableModel>&) override {
        throw CacheException(QStringLiteral("Failed to save tables to local storage"));
    }
};

TEST_F(TableRepositoryRig, AFailedCacheRefreshStillShowsThePlan) {
    ASSERT_TRUE(hierarchy().has_value());
    const QStringList before = keys("tables");
    // Added after the first load, so the fresh plan and the old cache differ at table 1 and the
    // checks can tell which of them is shown.
    addTickets({QJsonObject{{"uuid", "late"}, {"number", "T9"}, {"status", "OPEN"}, {"tableId", 1}, {"cashRegisterId", 5}}});
    RefusingRows refusing(boxes);
    TableRepositoryImpl refusingRepo(*source, refusing, *network);
    LogCapture log;
    const Got<Result<TableHierarchyResponse>> got = run(refusingRepo.getTableHierarchy());
    ASSERT_TRUE(got.value && got.value->has_value());
    // The plan just received is shown with the new ticket; element 101 is table 1. Trouble with
    // storing it costs only the copy for later and is logged.
    EXPECT_EQ(find(**got.value, 101)->status, TableStatus::occupied);
    EXPECT_TRUE(log.contains(QStringLiteral("TableRepository: Failed to cache hierarchy - ")));
    EXPECT_EQ(keys("tables"), before);
    // The earlier rows are still there and unchanged, so going offline now would show the older
    // plan and not an empty one.
    EXPECT_EQ(local.getTables().first().status, QStringLiteral("free"));
}

// The offline preparation's tables and bookings steps over the adapters, as start-up wires them.
TEST_F(TableRepositoryRig, ThePreparationStoresThePlansRowsAndTheWeeksBookings) {
    // Bookings are placed relative to the test clock, so the week that the preparation takes
    // always falls the same way.
    const QDateTime now = clock.now();
    // Each booking lies one hour after the given number of days from now, which puts today's
    // booking in the future as well.
    const auto at = [&now](const char* uuid, qint64 days) {
        return QJsonObject{{"uuid", uuid}, {"name", "Guest"}, {"bookTime", now.addDays(days).addSecs(3600).toString(Qt::ISODateWithMs)},
                           {"status", "PENDING"}, {"tableId", 103}};
    };
    // Two bookings fall within the week and one lies ten days ahead, so a preparation that stores
    // everything it can get would be caught.
    putBookings(QJsonArray{at("today", 0), at("in-three-days", 3), at("in-ten-days", 10)});
    OfflineTableAdapter tablesAdapter(*source, local);
    BookingRemoteDataSourceImpl bookingRemote(*client, prefs, {});
    BookingLocalDataSourceImpl bookingLocal(boxes);
    OfflineBookingAdapter bookingsAdapter(bookingRemote, bookingLocal);
    // The sources are functions that return references to the local adapters, so the adapters have
    // to outlive the preparation object built from them.
    OfflineSyncSources sources;
    sources.network = [this]() -> NetworkInfoService& { return *network; };
    sources.tables = [&tablesAdapter]() -> OfflineTableSource& { return tablesAdapter; };
    sources.bookings = [&bookingsAdapter]() -> OfflineBookingSource& { return bookingsAdapter; };
    OfflineSyncNotifier preparation(sources);
    ASSERT_FALSE(runVoid(preparation.fullOfflineSync(nullptr)));
    EXPECT_EQ(preparation.state().tablesStatus, SyncStatus::success);
    EXPECT_EQ(preparation.state().bookingsStatus, SyncStatus::success);
    // Only the network, tables and bookings are supplied here, so the test asks about its own two
    // steps by name and does not demand that no step failed.
    EXPECT_FALSE(preparation.state().failedSteps().contains(QStringLiteral("tables")));
    EXPECT_FALSE(preparation.state().failedSteps().contains(QStringLiteral("bookings")));
    const QStringList stored = keys("tables");
    EXPECT_EQ(stored.size(), 15);
    // The preparation stores rows by table id, so table 11 is found under "11" and not under an
    // element id.
    EXPECT_TRUE(stored.contains(QStringLiteral("11")));
    QStringList week = keys("bookings");
    // Sorted because the order of keys in the box is not what this test is about.
    week.sort();
    EXPECT_EQ(week, (QStringList{"in-three-days", "today"}));
}

// Needs no rig: it runs the real start-up registration on memory stores and a temporary folder,
// then checks that the preparation and the screens' state holders get the intended objects.
TEST(TablePreparationSeam, StartUpRegistersTheFloorPlan) {
    QTemporaryDir dir;
    BoxStoreService boxes{{dir.filePath("support"), dir.filePath("documents")}};
    boxes.init();
    DependencyInputs inputs;
    inputs.preferences = std::make_shared<prefs::MemoryPreferencesStore>();
    inputs.secureStore = std::make_shared<securestore::MemorySecureStore>();
    inputs.boxes = &boxes;
    // The connection is off from the very first moment, so the loads below end at the empty cache
    // and send nothing.
    inputs.connectivitySource = [] {
        auto source = std::make_unique<SwitchedConnectivity>();
        source->online = false;
        return source;
    };
    setupDependencyInjection(inputs);
    const OfflineSyncSources sources = locatorOfflineSyncSources();
    // The cast gives null if start-up has registered some other implementation behind the
    // interface.
    EXPECT_TRUE(dynamic_cast<OfflineTableAdapter*>(&sources.tables()));
    EXPECT_TRUE(dynamic_cast<OfflineBookingAdapter*>(&sources.bookings()));
    {
        // The container lives in its own block, so the state holders in it are gone before the
        // services are reset below.
        state::ProviderContainer container;
        // Both providers must lead to the same object. With two of them, the plan loaded through
        // one would not be seen by whoever reads the other.
        EXPECT_EQ(dynamic_cast<TableNotifier*>(&container.read(tableProvider)), &container.read(tableNotifierProvider));
        // Offline with nothing cached: the holder says so and keeps an empty plan.
        ASSERT_FALSE(runVoid(container.read(tableNotifierProvider).loadTableHierarchy()));
        // The load does not throw; the failure ends up in the state as text for the user.
        EXPECT_EQ(container.read(tableNotifierProvider).state().error,
                  failureMessage(CacheFailure(QStringLiteral("No cached table data available"))));
        // The booking holder too: offline with no cached bookings.
        ASSERT_FALSE(runVoid(container.read(bookingProvider).loadBookings()));
        EXPECT_EQ(container.read(bookingProvider).state().error, translate(QStringLiteral("errors.offlineNoData")));
    }
    // The locator is shared by the whole test program, so its registrations are cleared for later
    // tests. This comes before the boxes are closed, because the registered services were given a
    // pointer to them.
    serviceLocator().reset();
    boxes.store().closeAll();
}

}  // namespace
