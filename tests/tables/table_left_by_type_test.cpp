// A dine-in ticket made takeaway or delivery leaves its table at the back office, so that the
// plan of every till shows the table free: two tills on one demo back office, this one on
// register 5 with its ticket store, the other on register 7 with its own plan.
#include "tables/table_holders_rig.h"
#include "support/open_shift.h"

#include <QJsonArray>

using namespace quenla;
using namespace quenla::test;

namespace {

// The other till: its own floor-plan client, cache and holder over the same back office.
class TwoTills : public TablesTab {
protected:
    void SetUp() override {
        TablesTab::SetUp();
        if (HasFatalFailure()) return;
        SessionContext signedIn;
        signedIn.user.name = QStringLiteral("Olena");
        signedIn.user.role.manageTicket = true;
        session.set(test::selling(signedIn));
        ASSERT_TRUE(otherFolder.isValid());
        otherBoxes.init();
        otherBoxes.openBoxes();
        otherNetwork.init();
        otherSource = std::make_unique<TableRemoteDataSourceImpl>(*client, [] { return std::optional<qint64>(7); });
        otherRepo = std::make_unique<TableRepositoryImpl>(*otherSource, otherLocal, otherNetwork);
        otherHierarchy = std::make_unique<GetTableHierarchyUseCase>(*otherRepo);
        otherTables = std::make_unique<GetTablesUseCase>(*otherRepo);
        other = std::make_unique<TableNotifier>(
            TableNotifier::Sources{otherTables.get(), nullptr, nullptr, nullptr, otherHierarchy.get(), nullptr});
    }
    void TearDown() override {
        other.reset();
        otherBoxes.store().closeAll();
        connectivity->set(true);
        hook("lose", QJsonObject{{"clear", true}});
        TablesTab::TearDown();
    }

    // A dine-in ticket of this till at `tableId`, open here.
    TicketModel seated(qint64 tableId) {
        const auto made = run(tickets->createSimpleTicket(QStringLiteral("T-%1").arg(tableId),
                                                          QStringLiteral("in_the_institution"), tableId));
        if (!made.value || !*made.value) {
            ADD_FAILURE() << "no ticket at table " << tableId;
            return {};
        }
        putUuids << (*made.value)->uuid;  // closed after the test, like the tickets put there
        return **made.value;
    }
    // The status of a table on each till's plan, loaded again from the back office.
    std::pair<TableStatus, TableStatus> bothPlans(qint64 tableId) {
        runVoid(tables->loadTableHierarchy(true));
        runVoid(other->loadTableHierarchy(true));
        const std::optional<TableElement> here = tableWithId(allTableElements(tables->state().floorHierarchy), tableId);
        const std::optional<TableElement> there = tableWithId(allTableElements(other->state().floorHierarchy), tableId);
        EXPECT_TRUE(here && there) << "table " << tableId << " missing from a plan";
        return {here ? here->status : TableStatus::dirty, there ? there->status : TableStatus::dirty};
    }
    // The next table change answered 429, with a Retry-After of `seconds` when given.
    void busyOnce(std::optional<int> seconds) {
        QJsonObject rule{{"method", "PATCH"}, {"path", "^/tickets/[^/]+/table$"}, {"status", 429}, {"count", 1}};
        if (seconds) rule.insert("retryAfter", *seconds);
        hook("refuse", QJsonObject{{"routes", QJsonArray{rule}}});
    }
    void lose(const char* method, const char* path, const char* when) {
        hook("lose", QJsonObject{{"method", method}, {"path", path}, {"when", when}, {"count", 1}});
    }

    QTemporaryDir otherFolder;
    BoxStoreService otherBoxes{{otherFolder.filePath(QStringLiteral("support")), otherFolder.filePath(QStringLiteral("documents"))}};
    NetworkInfoService otherNetwork{std::make_unique<Wired>()};
    TableLocalDataSourceImpl otherLocal{otherBoxes};
    std::unique_ptr<TableRemoteDataSourceImpl> otherSource;
    std::unique_ptr<TableRepositoryImpl> otherRepo;
    std::unique_ptr<GetTableHierarchyUseCase> otherHierarchy;
    std::unique_ptr<GetTablesUseCase> otherTables;
    std::unique_ptr<TableNotifier> other;
};

TEST_F(TwoTills, ATicketMadeToGoLeavesItsTableOnBothTillsPlans) {
    struct Row {
        const char* name;
        qint64 table;
        TicketType type;
        bool offline;                     // the change is made without a connection
        std::function<void()> beforeChange;  // what the back office does to the next requests
        // Where the table stands on the other till before this till sends what it owes.
        TableStatus otherBeforeReplay;
    };
    const Row rows[] = {
        {"online, takeaway", 4, TicketType::TAKEAWAY, false, [] {}, TableStatus::free},
        {"online, delivery", 5, TicketType::DELIVERY, false, [] {}, TableStatus::free},
        {"offline, then replayed", 6, TicketType::TAKEAWAY, true, [] {}, TableStatus::occupied},
        {"the table's answer lost after it was left", 8, TicketType::TAKEAWAY, false,
         [&] { lose("PATCH", "^/tickets/[^/]+/table$", "after"); }, TableStatus::free},
        // Read back still at its table: not made, it goes once more at once.
        {"the table's request lost before it was handled", 12, TicketType::DELIVERY, false,
         [&] { lose("PATCH", "^/tickets/[^/]+/table$", "before"); }, TableStatus::free},
        // Read back set but still at its table: not made, it goes once more, with the table.
        {"the type's answer lost after it was set", 14, TicketType::TAKEAWAY, false,
         [&] { lose("PATCH", "^/tickets/[^/]+/fields$", "after"); }, TableStatus::free},
        {"the table refused with 503", 13, TicketType::TAKEAWAY, false,
         [&] { refuse("PATCH", "^/tickets/[^/]+/table$", 503, QJsonObject{{"message", "Busy"}}); }, TableStatus::occupied},
        // Busy once: read back still there, it goes once more at once; unless a wait was asked,
        // then it is owed and goes with the replay.
        {"the table answered 429 once", 15, TicketType::TAKEAWAY, false, [&] { busyOnce(std::nullopt); }, TableStatus::free},
        {"the table answered 429 once with a wait asked", 11, TicketType::DELIVERY, false, [&] { busyOnce(1); },
         TableStatus::occupied},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const TicketModel ticket = seated(row.table);
        ASSERT_FALSE(ticket.uuid.isEmpty());
        EXPECT_EQ(bothPlans(row.table), std::pair(TableStatus::occupied, TableStatus::occupied));

        connectivity->set(!row.offline);
        row.beforeChange();
        EXPECT_TRUE(run(tickets->changeTicketType(row.type)).value.value_or(false));
        hook("lose", QJsonObject{{"clear", true}});
        hook("refuse", QJsonObject{{"routes", QJsonArray()}});
        EXPECT_EQ(tickets->state().currentTicket->type, row.type);

        // This till's own plan shows the ticket gone from the table at once; the other till's
        // follows the back office.
        EXPECT_EQ(bothPlans(row.table), std::pair(TableStatus::free, row.otherBeforeReplay));

        // What was owed goes with the replay, once any wait the back office asked for is over.
        connectivity->set(true);
        const Got<Result<int>> replayed = run(ticketRepo->syncPendingTickets());
        ASSERT_TRUE(replayed.value);
        EXPECT_TRUE(replayed.value->has_value());
        if (ticketRepo->fieldEditWaits(ticket.uuid, QStringLiteral("type"))) {
            clock.advance(1000);
            EXPECT_TRUE(run(ticketRepo->syncPendingTickets()).value);
        }
        EXPECT_EQ(bothPlans(row.table), std::pair(TableStatus::free, TableStatus::free));
        EXPECT_FALSE(ticketRepo->waitsForReplay(ticket.uuid));
        // The ticket itself stays open at the back office, with its new type and no table.
        const Got<TicketModel> held = run(ticketRemote->getTicketById(ticket.uuid));
        ASSERT_TRUE(held.value);
        EXPECT_EQ(held.value->status, TicketStatus::OPEN);
        EXPECT_EQ(held.value->type, row.type);
        EXPECT_EQ(held.value->tableId.value_or(0), 0);
    }
}

}  // namespace
